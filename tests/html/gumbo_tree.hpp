#pragma once
// gumbo's parse copied into a DocumentTree: the parser the project used before
// its own, kept for the tests only, to compare the two on real pages.
#include <string_view>

#include "html/document_tree.hpp"

namespace vellumry::testing {

html::DocumentTree parse_with_gumbo(std::string_view html);

}  // namespace vellumry::testing
