#pragma once
#include <string>
#include <string_view>

namespace vellumry::converter {

// Language of a code block from a class attribute value (the class names
// pages give highlighted code); empty when none.
std::string detect_language(std::string_view class_value);

}  // namespace vellumry::converter
