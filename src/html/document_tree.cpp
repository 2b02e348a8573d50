#include "html/document_tree.hpp"

#include <algorithm>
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

Attribute DocumentTree::attribute_at(NodeId id, std::size_t k) const {
  const StoredAttribute& a = attributes_[nodes_[id].first_attribute + k];
  return {view(a.name), view(a.value)};
}

NodeId DocumentTree::template_contents(NodeId id) const {
  auto it = std::lower_bound(template_contents_.begin(), template_contents_.end(), std::pair(id, NodeId{0}));
  return it != template_contents_.end() && it->first == id ? it->second : kNoNode;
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

NodeId DocumentTree::create_node(NodeKind kind, std::string_view data) {
  if (nodes_.size() >= kNoNode - 1) throw std::length_error("document too large");
  auto id = static_cast<NodeId>(nodes_.size());
  Node n{};
  n.kind = kind;
  n.data = store(data);
  n.first_attribute = static_cast<std::uint32_t>(attributes_.size());
  nodes_.push_back(n);
  return id;
}

NodeId DocumentTree::append_node(NodeId parent, NodeKind kind, std::string_view data) {
  NodeId id = create_node(kind, data);
  insert_before(parent, id, kNoNode);
  return id;
}

NodeId DocumentTree::create_element(std::string_view local_name, Namespace ns) {
  NodeId id = create_node(NodeKind::Element, local_name);
  nodes_[id].ns = ns;
  return id;
}

NodeId DocumentTree::create_text(std::string_view text) { return create_node(NodeKind::Text, text); }

NodeId DocumentTree::create_comment(std::string_view text) { return create_node(NodeKind::Comment, text); }

NodeId DocumentTree::create_template_contents(NodeId template_element) {
  NodeId id = create_node(NodeKind::DocumentFragment, {});
  template_contents_.emplace_back(template_element, id);
  std::ranges::sort(template_contents_);  // almost always already in order
  return id;
}

NodeId DocumentTree::clone_element(NodeId element) {
  NodeId id = create_node(NodeKind::Element, {});
  Node& copy = nodes_[id];
  const Node& original = nodes_[element];
  copy.data = original.data;
  copy.ns = original.ns;
  copy.attribute_count = original.attribute_count;
  // The spans still point at the original's strings, which never change.
  for (std::uint32_t k = 0; k < original.attribute_count; ++k) {
    attributes_.push_back(attributes_[original.first_attribute + k]);
  }
  return id;
}

void DocumentTree::insert_before(NodeId parent, NodeId node, NodeId before) {
  Node& n = nodes_[node];
  n.parent = parent;
  n.next_sibling = before;
  if (before == kNoNode) {
    n.previous_sibling = nodes_[parent].last_child;
    nodes_[parent].last_child = node;
  } else {
    n.previous_sibling = nodes_[before].previous_sibling;
    nodes_[before].previous_sibling = node;
  }
  if (n.previous_sibling != kNoNode) {
    nodes_[n.previous_sibling].next_sibling = node;
  } else {
    nodes_[parent].first_child = node;
  }
}

void DocumentTree::detach(NodeId node) {
  Node& n = nodes_[node];
  if (n.parent == kNoNode) return;
  Node& parent = nodes_[n.parent];
  if (n.previous_sibling != kNoNode) {
    nodes_[n.previous_sibling].next_sibling = n.next_sibling;
  } else {
    parent.first_child = n.next_sibling;
  }
  if (n.next_sibling != kNoNode) {
    nodes_[n.next_sibling].previous_sibling = n.previous_sibling;
  } else {
    parent.last_child = n.previous_sibling;
  }
  n.parent = n.next_sibling = n.previous_sibling = kNoNode;
}

void DocumentTree::move_children(NodeId from, NodeId to) {
  NodeId first = nodes_[from].first_child;
  if (first == kNoNode) return;
  for (NodeId c = first; c != kNoNode; c = nodes_[c].next_sibling) nodes_[c].parent = to;
  NodeId last = nodes_[from].last_child;
  NodeId tail = nodes_[to].last_child;
  nodes_[first].previous_sibling = tail;
  if (tail != kNoNode) {
    nodes_[tail].next_sibling = first;
  } else {
    nodes_[to].first_child = first;
  }
  nodes_[to].last_child = last;
  nodes_[from].first_child = nodes_[from].last_child = kNoNode;
}

NodeId DocumentTree::append_element(NodeId parent, std::string_view local_name) {
  return append_node(parent, NodeKind::Element, local_name);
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

NodeId DocumentTree::append_doctype(NodeId parent, std::string_view name, std::optional<std::string_view> public_id,
                                    std::optional<std::string_view> system_id) {
  NodeId id = append_node(parent, NodeKind::Doctype, name);
  if (public_id) add_attribute(id, "public", *public_id);
  if (system_id) add_attribute(id, "system", *system_id);
  return id;
}

void DocumentTree::add_attribute(NodeId element, std::string_view name, std::string_view value) {
  Node& n = nodes_[element];
  if (n.first_attribute + n.attribute_count != attributes_.size()) {
    // A late attribute (as on a second <body> tag): the element's attributes
    // move to the end so that they stay together.
    auto first = static_cast<std::uint32_t>(attributes_.size());
    for (std::uint32_t k = 0; k < n.attribute_count; ++k) attributes_.push_back(attributes_[n.first_attribute + k]);
    n.first_attribute = first;
  }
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
