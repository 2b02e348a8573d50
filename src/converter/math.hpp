#pragma once
// Mathematics in the TeX its page gives: MathML with a TeX annotation or an
// alttext, KaTeX's output, the source forms MathJax reads (\(...\) and \[...\]
// in an element of class "math", script elements of type math/tex).
#include <optional>
#include <string>

#include "html/document_tree.hpp"

namespace vellumry::converter {

struct MathSource {
  std::string tex;  // trimmed of whitespace at its ends
  bool display = false;
};

// The TeX that `element` stands for as a whole, or nothing: MathML without
// TeX, and elements of class "math" holding anything but such a source. The
// classes count on span and div elements only.
std::optional<MathSource> math_source(const html::DocumentTree& tree, html::NodeId element);

}  // namespace vellumry::converter
