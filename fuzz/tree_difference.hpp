#pragma once
// The first difference between two trees built from one page, node for node
// (kind, namespace, name, text, attributes, every link, template contents,
// parser facts), or "" when they are the same. Used by the parse fuzz target
// and the tests to hold a tree built with packed nodes against one built whole.
#include <string>

#include "html/document_tree.hpp"

namespace vellumry::testing {

inline std::string describe_node(const html::DocumentTree& tree, html::NodeId id) {
  return "node " + std::to_string(id) + " <" + std::string(tree.local_name(id)) + "> [" +
         std::string(tree.text(id).substr(0, 40)) + "]";
}

inline std::string tree_difference(const html::DocumentTree& a, const html::DocumentTree& b) {
  if (a.size() != b.size()) return "sizes differ";
  for (html::NodeId id = 0; id < b.size(); ++id) {
    const html::ParserFacts af = a.parser_facts(id), bf = b.parser_facts(id);
    const bool same = a.kind(id) == b.kind(id) && a.element_namespace(id) == b.element_namespace(id) &&
                      a.local_name(id) == b.local_name(id) && a.text(id) == b.text(id) &&
                      a.parent(id) == b.parent(id) && a.first_child(id) == b.first_child(id) &&
                      a.last_child(id) == b.last_child(id) && a.next_sibling(id) == b.next_sibling(id) &&
                      a.previous_sibling(id) == b.previous_sibling(id) &&
                      a.template_contents(id) == b.template_contents(id) && af.tag == bf.tag &&
                      af.depth == bf.depth && af.on_stack == bf.on_stack &&
                      af.html_integration_point == bf.html_integration_point;
    if (!same) return describe_node(a, id) + " differs from " + describe_node(b, id);
    const std::size_t count = b.attribute_count(id);
    if (a.attribute_count(id) != count) return "attribute counts differ at " + describe_node(b, id);
    for (std::size_t k = 0; k < count; ++k) {
      if (a.attribute_at(id, k).name != b.attribute_at(id, k).name ||
          a.attribute_at(id, k).value != b.attribute_at(id, k).value)
        return "attributes differ at " + describe_node(b, id);
    }
  }
  if (a.text_content(html::DocumentTree::document()) != b.text_content(html::DocumentTree::document()))
    return "text content differs";
  return "";
}

}  // namespace vellumry::testing
