#include "html/document_tree.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <stdexcept>

namespace vellumry::html {

DocumentTree::DocumentTree() { clear(); }

void DocumentTree::clear(std::string_view input) {
  if (input.size() >= kInInput) throw std::length_error("document too large");
  input_ = input;
  text_bytes_ = 0;
  nodes_.clear();
  attributes_.clear();
  template_contents_.clear();
  strings_.clear();
  room_.clear();
  Node document{};
  document.kind = NodeKind::Document;
  nodes_.push_back(document);
}

void DocumentTree::release_if_larger(std::size_t keep_bytes) {
  auto release = [keep_bytes](auto& v, std::size_t element_size) {
    if (v.capacity() * element_size > keep_bytes) std::remove_reference_t<decltype(v)>().swap(v);
  };
  release(nodes_, sizeof(Node));
  release(attributes_, sizeof(StoredAttribute));
  release(template_contents_, sizeof(std::pair<NodeId, NodeId>));
  release(strings_, 1);
  release(owned_input_, 1);
  clear();
}

std::size_t DocumentTree::capacity_bytes() const {
  return nodes_.capacity() * sizeof(Node) + attributes_.capacity() * sizeof(StoredAttribute) +
         template_contents_.capacity() * sizeof(std::pair<NodeId, NodeId>) + strings_.capacity() +
         owned_input_.capacity();
}

char* DocumentTree::owned_input_buffer(std::size_t size) {
  owned_input_.resize(size);
  return owned_input_.data();
}

bool DocumentTree::in_input(std::string_view s) const {
  auto begin = reinterpret_cast<std::uintptr_t>(input_.data());
  auto at = reinterpret_cast<std::uintptr_t>(s.data());
  return !input_.empty() && at >= begin && at - begin <= input_.size() && s.size() <= input_.size() - (at - begin);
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
  if (!s.empty() && in_input(s)) {
    text_bytes_ += s.size();
    return {static_cast<std::uint32_t>(s.data() - input_.data()), static_cast<std::uint32_t>(s.size()) | kInInput};
  }
  return store_in_arena(s);
}

DocumentTree::Span DocumentTree::store_in_arena(std::string_view s) {
  if (strings_.size() + s.size() >= kInInput) throw std::length_error("document too large");
  Span span{static_cast<std::uint32_t>(strings_.size()), static_cast<std::uint32_t>(s.size())};
  strings_.append(s);
  text_bytes_ += s.size();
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
  std::string_view now = view(n.data);
  if ((n.data.length & kInInput) != 0) {
    // Still one stretch of the input: the view grows.
    if (now.data() + now.size() == more.data() && in_input(more)) {
      n.data.length += static_cast<std::uint32_t>(more.size());
      text_bytes_ += more.size();
      return;
    }
  } else if (n.data.offset + n.data.length == strings_.size()) {
    store_in_arena(more);
    n.data.length += static_cast<std::uint32_t>(more.size());
    return;
  } else if (auto room = room_.find(text_node);
             room != room_.end() && std::size_t{n.data.length} + more.size() <= room->second) {
    std::memmove(strings_.data() + n.data.offset + n.data.length, more.data(), more.size());
    n.data.length += static_cast<std::uint32_t>(more.size());
    text_bytes_ += more.size();
    return;
  }
  // The text no longer matches one place: it moves to the end of the arena,
  // with as much room again to grow in place.
  std::string joined(now);
  joined.append(more);
  std::size_t room = std::max<std::size_t>(2 * joined.size(), 64);
  if (strings_.size() + room >= kInInput) throw std::length_error("document too large");
  text_bytes_ -= now.size();
  n.data = store_in_arena(joined);
  strings_.append(room - joined.size(), '\0');
  room_[text_node] = static_cast<std::uint32_t>(room);
}

void DocumentTree::reserve(std::size_t nodes, std::size_t text_bytes) {
  nodes_.reserve(nodes);
  strings_.reserve(text_bytes);
}

}  // namespace vellumry::html
