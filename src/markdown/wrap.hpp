#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace vellumry::markdown {

// Re-flows prose lines longer than width (in UTF-8 bytes); headings,
// quotations, list items, blank lines and fenced code stay as they are.
std::string wrap_markdown(std::string_view text, std::uint64_t width);

}  // namespace vellumry::markdown
