// Pointing the Markdown image references of stored sources at their copies.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <algorithm>
#include <memory>

#include "images/images.hpp"

namespace vellumry::images {

namespace {

struct CodeDeleter {
  void operator()(pcre2_code* code) const { pcre2_code_free(code); }
};
struct MatchDataDeleter {
  void operator()(pcre2_match_data* data) const { pcre2_match_data_free(data); }
};

// Every character the engine could read as syntax gets a backslash; a
// backslash before any other punctuation is harmless, so the list may be
// generous.
std::string regex_escape(std::string_view text) {
  static constexpr std::string_view kSpecial = "\\.+*?()|[]{}^$#&-~";
  std::string out;
  out.reserve(text.size() * 2);
  for (char c : text) {
    if (kSpecial.find(c) != std::string_view::npos) out += '\\';
    out += c;
  }
  return out;
}

// One pass over the text for one source. The reference goes in literally:
// a "$" in it is part of the file name, not a group reference.
void rewrite_one(std::string& markdown, std::string_view source, std::string_view reference) {
  const std::string pattern = "!\\[([^\\]]*)\\]\\(" + regex_escape(source) + "\\)";
  int error_code = 0;
  PCRE2_SIZE error_offset = 0;
  // Byte mode: the pattern is literal apart from the alt-text group, and
  // matching from an offset then needs no UTF-8 check of the whole text.
  std::unique_ptr<pcre2_code, CodeDeleter> code(pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()),
                                                              pattern.size(), 0, &error_code, &error_offset, nullptr));
  if (!code) return;  // e.g. a source too long for the engine: left as it is
  std::unique_ptr<pcre2_match_data, MatchDataDeleter> match(pcre2_match_data_create_from_pattern(code.get(), nullptr));
  if (!match) return;

  const auto* subject = reinterpret_cast<PCRE2_SPTR>(markdown.data());
  std::string out;
  size_t copied = 0;
  bool matched = false;
  while (copied <= markdown.size()) {
    int rc = pcre2_match(code.get(), subject, markdown.size(), copied, 0, match.get(), nullptr);
    if (rc < 0) break;  // no further match (or a resource limit): the rest stays
    const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(match.get());
    out.append(markdown, copied, ovector[0] - copied);
    out += "![";
    out.append(markdown, ovector[2], ovector[3] - ovector[2]);
    out += "](";
    out += reference;
    out += ')';
    copied = ovector[1];  // a match is never empty, so this always advances
    matched = true;
  }
  if (!matched) return;
  out.append(markdown, copied);
  markdown = std::move(out);
}

}  // namespace

std::string rewrite_image_references(std::string markdown, const StoredImages& stored) {
  std::vector<const StoredImages::value_type*> order;
  order.reserve(stored.size());
  for (const auto& entry : stored) order.push_back(&entry);
  // Longer sources first; equal lengths keep the order they were stored in.
  std::stable_sort(order.begin(), order.end(),
                   [](const auto* a, const auto* b) { return a->first.size() > b->first.size(); });
  for (const auto* entry : order) rewrite_one(markdown, entry->first, entry->second);
  return markdown;
}

}  // namespace vellumry::images
