/*
 * Flattens a table of contents into lists and derives the anchors its entries use. Both lists come
 * from one pre-order walk and hold pointers into the caller's vectors, which must outlive them
 * unchanged. An entry with a local gets its anchor from page_anchor, so contents links and pages
 * agree.
 */
#include "docset/toc.hpp"

#include <unicode/uchar.h>

#include <algorithm>
#include <utility>

#include "util/text.hpp"

namespace vellumry::docset {

namespace {

// Pre-order without recursion.
template <typename Visit>
void preorder(const std::vector<TocEntry>& entries, Visit&& visit) {
  // Each item is a list and the index of its next entry.
  std::vector<std::pair<const std::vector<TocEntry>*, size_t>> stack{{&entries, 0}};
  while (!stack.empty()) {
    auto& [list, next] = stack.back();
    if (next == list->size()) {
      stack.pop_back();
      continue;
    }
    // The index moves on before the push below, which may reallocate the stack and leave `list`
    // and `next` dangling; `entry` lies in the tree and stays valid.
    const TocEntry& entry = (*list)[next++];
    visit(entry);
    if (!entry.children.empty()) stack.push_back({&entry.children, 0});
  }
}

bool is_alphanumeric(char32_t cp) {
  const auto c = static_cast<UChar32>(cp);
  if (u_hasBinaryProperty(c, UCHAR_ALPHABETIC)) return true;
  const auto type = u_charType(c);
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

// A run of other characters becomes one dash, with none at either end: " Getting, Started!" gives
// getting-started.
std::string title_slug(std::string_view title) {
  const std::string lower = text::to_lower(title);
  std::string out;
  bool dash = false;
  for (size_t pos = 0; pos < lower.size();) {
    const size_t start = pos;
    const char32_t cp = text::next_code_point(lower, pos);
    if (!is_alphanumeric(cp)) {
      dash = true;
      continue;
    }
    if (dash && !out.empty()) out += '-';
    dash = false;
    out.append(lower, start, pos - start);
  }
  return out;
}

}  // namespace

std::vector<const TocEntry*> flatten(const std::vector<TocEntry>& toc) {
  std::vector<const TocEntry*> out;
  preorder(toc, [&](const TocEntry& e) { out.push_back(&e); });
  return out;
}

std::vector<const TocEntry*> page_entries(const std::vector<TocEntry>& toc) {
  std::vector<const TocEntry*> out = flatten(toc);
  std::erase_if(out, [](const TocEntry* e) { return !e->local; });
  return out;
}

std::string page_anchor(std::string_view local) {
  while (local.starts_with('/')) local.remove_prefix(1);
  std::string out(local);
  std::replace(out.begin(), out.end(), '/', '-');
  std::replace(out.begin(), out.end(), '\\', '-');
  if (size_t dot = out.rfind('.'); dot != std::string::npos) out.resize(dot);
  return out;
}

std::string anchor_id(const TocEntry& entry) {
  return entry.local ? page_anchor(*entry.local) : title_slug(entry.title);
}

}  // namespace vellumry::docset
