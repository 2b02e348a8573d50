// Pointing the Markdown image references of stored sources at their copies.
#include <algorithm>
#include <functional>
#include <set>
#include <string_view>
#include <unordered_map>

#include "images/images.hpp"
#include "markdown/escape.hpp"

namespace vellumry::images {

// One pass over the Markdown for all sources together: at each "![alt](",
// the longest stored source that is followed by ")" or by a title is
// replaced. A source is looked for as the page wrote it and as the converter
// writes it (spaces and parentheses percent-encoded), so such pictures point
// at their copies too. The alt text runs to the first "]", as "[^\]]*" would
// take it.
std::string rewrite_image_references(std::string markdown, const StoredImages& stored) {
  if (stored.empty()) return markdown;
  std::unordered_map<std::string, std::string_view> references;
  std::set<size_t, std::greater<>> lengths;  // longest first
  for (const auto& [source, reference] : stored) {
    if (source.empty()) continue;
    for (std::string key : {std::string(source), markdown::escape_url(source)}) {
      if (key.empty()) continue;
      lengths.insert(key.size());
      references.emplace(std::move(key), reference);
    }
  }
  const std::string_view text = markdown;
  std::string out;
  size_t copied = 0;
  size_t closing = 0;  // the first ']' at or after the current "![", once found
  for (size_t start = text.find("!["); start != std::string_view::npos; start = text.find("![", start + 1)) {
    if (closing < start + 2) {
      closing = text.find(']', start + 2);
      if (closing == std::string_view::npos) break;  // no later "![" can close either
    }
    if (text.substr(closing, 2) != "](") continue;
    const size_t destination = closing + 2;
    const std::string_view* reference = nullptr;
    size_t length = 0;
    for (size_t candidate : lengths) {
      const size_t end = destination + candidate;
      if (end >= text.size()) continue;
      if (text[end] != ')' && text.substr(end, 2) != " \"") continue;
      auto found = references.find(std::string(text.substr(destination, candidate)));
      if (found == references.end()) continue;
      reference = &found->second;
      length = candidate;
      break;
    }
    if (reference == nullptr) continue;
    out.append(text, copied, destination - copied);
    out.append(*reference);
    copied = destination + length;  // the ')' is copied with the text after it
    start = copied;
  }
  if (copied == 0) return markdown;
  out.append(text, copied);
  return out;
}

}  // namespace vellumry::images
