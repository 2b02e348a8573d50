// Pointing the Markdown image references of stored sources at their copies.
#include <algorithm>
#include <functional>
#include <set>
#include <string_view>
#include <unordered_map>

#include "images/images.hpp"
#include "markdown/escape.hpp"
#include "markdown/references.hpp"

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
  struct Found {
    size_t end;  // just past the source
    size_t destination;
    std::string_view reference;
  };
  const auto match = [&](size_t, size_t closing) -> std::optional<Found> {
    if (text.substr(closing, 2) != "](") return std::nullopt;
    const size_t destination = closing + 2;
    for (size_t candidate : lengths) {
      const size_t end = destination + candidate;
      if (end >= text.size()) continue;
      if (text[end] != ')' && text.substr(end, 2) != " \"") continue;
      auto found = references.find(std::string(text.substr(destination, candidate)));
      if (found == references.end()) continue;
      return Found{end, destination, found->second};
    }
    return std::nullopt;
  };
  // The ")" or the title is copied with the text after it.
  return markdown::rewrite_references(text, "!", match, [&](size_t start, const Found& found) {
    std::string replaced(text.substr(start, found.destination - start));
    replaced += found.reference;
    return std::optional<std::string>(std::move(replaced));
  });
}

}  // namespace vellumry::images
