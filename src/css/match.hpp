#pragma once
// Selectors matched against a DocumentTree.
#include <vector>

#include "css/selector.hpp"
#include "html/document_tree.hpp"

namespace vellumry::css {

// Whether the element matches any selector of the list.
bool matches(const html::DocumentTree& tree, html::NodeId element, const SelectorList& list);

// Every element of `root`'s subtree (root included) that matches, in
// document order. Linear in the subtree's size whatever the selector: each
// element's state is worked out from its parent's, never by searching
// the ancestors again.
std::vector<html::NodeId> select_all(const html::DocumentTree& tree, html::NodeId root, const SelectorList& list);

}  // namespace vellumry::css
