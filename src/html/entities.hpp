#pragma once
// Named character references.
#include <cstddef>
#include <string_view>

namespace vellumry::html {

// Finds the longest name of a named character reference at the start of `text`
// (which follows the '&'). On a match, `length` is the name's length (with its
// ';' if any) and `value` its replacement; otherwise `length` is 0.
void longest_entity(std::string_view text, std::size_t& length, std::string_view& value);

}  // namespace vellumry::html
