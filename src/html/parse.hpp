#pragma once
#include <string_view>

#include "html/document_tree.hpp"

namespace vellumry::html {

// Parses a whole HTML text (UTF-8) as a document, the way browsers do; never
// fails. One leading U+FEFF is ignored, as the HTML input stream does.
DocumentTree parse_document(std::string_view html);

}  // namespace vellumry::html
