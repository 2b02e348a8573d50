#pragma once
// The names of foreign content as the tokenizer cannot give them: it lowers
// every name, while SVG and MathML have names in mixed case.
#include <string_view>

#include "html/document_tree.hpp"

namespace vellumry::html::detail {

// An SVG element's name in its own case ("clippath" becomes "clipPath").
std::string_view adjusted_svg_tag_name(std::string_view name);
// An attribute's name on an SVG or MathML element in its own case
// ("viewbox" becomes "viewBox"); other names are returned as they are.
std::string_view adjusted_foreign_attribute_name(Namespace ns, std::string_view name);

}  // namespace vellumry::html::detail
