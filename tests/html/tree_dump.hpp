#pragma once
// The tree in the html5lib test format ("| <html>", two spaces per level,
// attributes sorted, "content" for template contents).
#include <string>

#include "html/document_tree.hpp"

namespace vellumry::testing {

std::string dump_tree(const html::DocumentTree& tree);

}  // namespace vellumry::testing
