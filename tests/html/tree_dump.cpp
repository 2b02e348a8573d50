/*
 * Prints a parsed tree as indented text that can be compared with an expected dump. The public
 * function starts at the document node with depth 0, and the recursive walk below it appends to
 * one shared string in document order. An element is followed by its attributes, then by its
 * template contents if it has them, then by its children.
 */
#include "html/tree_dump.hpp"

#include <algorithm>
#include <string_view>
#include <utility>
#include <vector>

namespace vellumry::testing {

namespace {

using html::DocumentTree;
using html::Namespace;
using html::NodeId;
using html::NodeKind;

// Attributes of foreign elements that live in another namespace print with its prefix.
std::string attribute_display_name(std::string_view name, bool foreign) {
  if (foreign) {
    // Names must match the list exactly: "xlink:href" prints as "xlink href", while an unlisted
    // "xlink:other" keeps its colon.
    static constexpr std::string_view kPrefixed[] = {"xlink:actuate", "xlink:arcrole", "xlink:href", "xlink:role",
                                                     "xlink:show",    "xlink:title",   "xlink:type", "xml:lang",
                                                     "xml:space",     "xmlns:xlink"};
    for (std::string_view p : kPrefixed) {
      if (p == name) {
        std::string out(name);
        out[out.find(':')] = ' ';
        return out;
      }
    }
    if (name == "xmlns") return "xmlns xmlns";
  }
  return std::string(name);
}

// Recurses once per tree level, so very deep trees need as much stack.
void dump(const DocumentTree& tree, NodeId parent, int depth, std::string& out) {
  for (NodeId n : tree.children(parent)) {
    std::string indent = "| " + std::string(static_cast<std::size_t>(depth) * 2, ' ');
    out += indent;
    switch (tree.kind(n)) {
      case NodeKind::Doctype: {
        out += "<!DOCTYPE " + std::string(tree.text(n));
        auto pub = tree.doctype_public_id(n);
        auto sys = tree.doctype_system_id(n);
        // When only one identifier is present both are still printed, the absent one as an empty
        // pair of quotes.
        if (pub || sys) out += " \"" + std::string(pub.value_or("")) + "\" \"" + std::string(sys.value_or("")) + "\"";
        out += ">\n";
        break;
      }
      case NodeKind::Comment:
        out += "<!-- " + std::string(tree.text(n)) + " -->\n";
        break;
      case NodeKind::Text:
        // Line feeds inside the text are written as they are, so its later lines carry no indent.
        out += "\"" + std::string(tree.text(n)) + "\"\n";
        break;
      case NodeKind::Element: {
        Namespace ns = tree.element_namespace(n);
        out += "<";
        if (ns == Namespace::Svg) out += "svg ";
        if (ns == Namespace::MathMl) out += "math ";
        out += std::string(tree.local_name(n)) + ">\n";
        std::vector<std::pair<std::string, std::string>> attributes;
        for (std::size_t k = 0; k < tree.attribute_count(n); ++k) {
          html::Attribute a = tree.attribute_at(n, k);
          attributes.emplace_back(attribute_display_name(a.name, ns != Namespace::Html), std::string(a.value));
        }
        // Sorting comes after the renaming, so the order follows the printed names.
        std::sort(attributes.begin(), attributes.end());
        for (const auto& [name, value] : attributes) out += indent + "  " + name + "=\"" + value + "\"\n";
        // Template contents hang from a node of their own, not among the children. The "content"
        // line sits one level below the element, and what it holds two levels below.
        NodeId contents = tree.template_contents(n);
        if (contents != html::kNoNode) {
          out += indent + "  content\n";
          dump(tree, contents, depth + 2, out);
        }
        dump(tree, n, depth + 1, out);
        break;
      }
      default:
        out += "?\n";
        break;
    }
  }
}

}  // namespace

std::string dump_tree(const DocumentTree& tree) {
  std::string out;
  dump(tree, DocumentTree::document(), 0, out);
  return out;
}

}  // namespace vellumry::testing
