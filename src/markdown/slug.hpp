#pragma once
#include <string>
#include <string_view>

namespace vellumry::markdown {

// Heading text to the anchor id that Markdown renderers give the heading:
// lower-cased, word characters and '-' kept, each space a '-', everything
// else dropped. Repeats are told apart by the caller.
std::string heading_slug(std::string_view text);

}  // namespace vellumry::markdown
