#include "html/document_tree.hpp"

#include <stdexcept>

namespace vellumry::html {

DocumentTree::DocumentTree() {
  Node document{};
  document.kind = NodeKind::Document;
  nodes_.push_back(document);
}

std::string_view DocumentTree::local_name(NodeId id) const {
  const Node& n = nodes_[id];
  return n.kind == NodeKind::Element ? view(n.data) : std::string_view();
}

std::string_view DocumentTree::text(NodeId id) const {
  const Node& n = nodes_[id];
  return n.kind == NodeKind::Element ? std::string_view() : view(n.data);
}

std::optional<std::string_view> DocumentTree::attribute(NodeId id, std::string_view name) const {
  const Node& n = nodes_[id];
  for (std::uint32_t k = 0; k < n.attribute_count; ++k) {
    const StoredAttribute& a = attributes_[n.first_attribute + k];
    if (view(a.name) == name) return view(a.value);
  }
  return std::nullopt;
}

std::vector<Attribute> DocumentTree::attributes(NodeId id) const {
  const Node& n = nodes_[id];
  std::vector<Attribute> out;
  out.reserve(n.attribute_count);
  for (std::uint32_t k = 0; k < n.attribute_count; ++k) {
    const StoredAttribute& a = attributes_[n.first_attribute + k];
    out.push_back({view(a.name), view(a.value)});
  }
  return out;
}

std::string DocumentTree::text_content(NodeId id) const {
  std::string out;
  append_text_content(id, out);
  return out;
}

void DocumentTree::append_text_content(NodeId id, std::string& out) const {
  // Iterative pre-order walk: documents may nest arbitrarily deep.
  NodeId node = first_child(id);
  while (node != kNoNode) {
    const Node& n = nodes_[node];
    if (n.kind == NodeKind::Text) out.append(view(n.data));
    if (n.first_child != kNoNode) {
      node = n.first_child;
      continue;
    }
    while (node != id && nodes_[node].next_sibling == kNoNode) node = nodes_[node].parent;
    if (node == id) break;
    node = nodes_[node].next_sibling;
  }
}

DocumentTree::Span DocumentTree::store(std::string_view s) {
  if (strings_.size() + s.size() > UINT32_MAX) throw std::length_error("document too large");
  Span span{static_cast<std::uint32_t>(strings_.size()), static_cast<std::uint32_t>(s.size())};
  strings_.append(s);
  return span;
}

NodeId DocumentTree::append_node(NodeId parent, NodeKind kind, std::string_view data) {
  if (nodes_.size() >= kNoNode) throw std::length_error("document too large");
  auto id = static_cast<NodeId>(nodes_.size());
  Node n{};
  n.kind = kind;
  n.parent = parent;
  n.data = store(data);
  n.previous_sibling = nodes_[parent].last_child;
  nodes_.push_back(n);
  if (n.previous_sibling != kNoNode) {
    nodes_[n.previous_sibling].next_sibling = id;
  } else {
    nodes_[parent].first_child = id;
  }
  nodes_[parent].last_child = id;
  return id;
}

NodeId DocumentTree::append_element(NodeId parent, std::string_view local_name) {
  NodeId id = append_node(parent, NodeKind::Element, local_name);
  nodes_[id].first_attribute = static_cast<std::uint32_t>(attributes_.size());
  return id;
}

NodeId DocumentTree::append_text(NodeId parent, std::string_view text) {
  return append_node(parent, NodeKind::Text, text);
}

NodeId DocumentTree::append_comment(NodeId parent, std::string_view text) {
  return append_node(parent, NodeKind::Comment, text);
}

NodeId DocumentTree::append_doctype(NodeId parent, std::string_view name) {
  return append_node(parent, NodeKind::Doctype, name);
}

void DocumentTree::add_attribute(NodeId element, std::string_view name, std::string_view value) {
  Node& n = nodes_[element];
  // Attributes are added right after their element, before any other node's.
  if (n.first_attribute + n.attribute_count != attributes_.size())
    throw std::logic_error("attributes must be added right after their element");
  attributes_.push_back({store(name), store(value)});
  ++n.attribute_count;
}

void DocumentTree::extend_text(NodeId text_node, std::string_view more) {
  Node& n = nodes_[text_node];
  if (n.data.offset + n.data.length == strings_.size()) {
    store(more);
    n.data.length += static_cast<std::uint32_t>(more.size());
  } else {
    std::string joined(view(n.data));
    joined.append(more);
    n.data = store(joined);
  }
}

void DocumentTree::reserve(std::size_t nodes, std::size_t text_bytes) {
  nodes_.reserve(nodes);
  strings_.reserve(text_bytes);
}

}  // namespace vellumry::html
