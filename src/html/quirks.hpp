#pragma once
// Quirks mode: whether a document's doctype (or its lack) asks for the
// rendering of old browsers, which changes how tables close paragraphs.
#include "html/tokenizer.hpp"

namespace vellumry::html::detail {

// Whether the doctype token `t` puts the document in quirks mode.
bool quirky_doctype(const Token& t);

}  // namespace vellumry::html::detail
