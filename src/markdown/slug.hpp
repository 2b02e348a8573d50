#pragma once
#include <cstdint>
#include <string>
#include <unordered_map>
#include <string_view>

namespace vellumry::markdown {

// Heading text to the anchor id that Markdown renderers give the heading:
// lower-cased, word characters and '-' kept, each space a '-', everything
// else dropped. Repeats are told apart by the caller.
std::string heading_slug(std::string_view text);

// The ids a renderer gives the headings of one document, in order: a
// heading's slug, or the slug with "-1", "-2", ... when an earlier heading
// has it. Each slug given is tried at most once by the one it extends, so
// numbering stays linear over the document.
class HeadingIds {
 public:
  std::string next(std::string slug);

 private:
  std::unordered_map<std::string, std::uint64_t> counts_;
};

}  // namespace vellumry::markdown
