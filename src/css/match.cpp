#include "css/match.hpp"

#include <algorithm>
#include <cstdint>

#include "util/ascii.hpp"

namespace vellumry::css {

namespace {

using html::DocumentTree;
using html::NodeId;
using html::kNoNode;

constexpr bool is_html_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

bool has_word(std::string_view list, std::string_view word) {
  if (word.empty()) return false;
  std::size_t pos = 0;
  while (pos < list.size()) {
    while (pos < list.size() && is_html_space(list[pos])) ++pos;
    std::size_t end = pos;
    while (end < list.size() && !is_html_space(list[end])) ++end;
    if (end > pos && list.substr(pos, end - pos) == word) return true;
    pos = end;
  }
  return false;
}

bool attribute_holds(const DocumentTree& tree, NodeId element, const AttributeTest& test) {
  const auto value = tree.attribute(element, test.name);
  if (!value) return false;
  const std::string_view v = *value, want = test.value;
  switch (test.op) {
    case AttributeOp::Exists: return true;
    case AttributeOp::Equals: return v == want;
    case AttributeOp::Includes:
      return std::none_of(want.begin(), want.end(), is_html_space) && has_word(v, want);
    case AttributeOp::Prefix: return !want.empty() && v.starts_with(want);
    case AttributeOp::Suffix: return !want.empty() && v.ends_with(want);
    case AttributeOp::Substring: return !want.empty() && v.find(want) != std::string_view::npos;
  }
  return false;
}

bool compound_holds(const DocumentTree& tree, NodeId element, const Compound& compound) {
  if (!compound.type.empty() && !text::ascii_iequals(tree.local_name(element), compound.type)) return false;
  if (!compound.ids.empty()) {
    const auto id = tree.attribute(element, "id");
    if (!id) return false;
    for (const std::string& want : compound.ids)
      if (*id != want) return false;
  }
  if (!compound.classes.empty()) {
    const auto classes = tree.attribute(element, "class");
    if (!classes) return false;
    for (const std::string& want : compound.classes)
      if (!has_word(*classes, want)) return false;
  }
  for (const AttributeTest& test : compound.attributes)
    if (!attribute_holds(tree, element, test)) return false;
  return true;
}

// Each compound of each selector of the list has a bit. An element's
// "here" bits say which prefixes of a selector (its compounds up to that
// bit) match with the last one at this element; its "within" bits say the
// same of the element or any of its ancestors. A child's bits follow from
// its parent's alone.
class States {
 public:
  explicit States(const SelectorList& list) : list_(list) {
    std::size_t bits = 0;
    for (const Complex& complex : list.selectors) bits += complex.compounds.size();
    words_ = (bits + 63) / 64;
    levels_.assign(2 * words_, 0);  // above the document: nothing matches
  }

  // Pushes the element's level below the current one; true when a whole
  // selector matches it.
  bool enter(const DocumentTree& tree, NodeId element) {
    const std::size_t parent = levels_.size() - 2 * words_;
    levels_.resize(levels_.size() + 2 * words_, 0);
    const std::size_t here = levels_.size() - 2 * words_;
    bool matched = false;
    std::size_t bit = 0;
    for (const Complex& complex : list_.selectors) {
      for (std::size_t k = 0; k < complex.compounds.size(); ++k, ++bit) {
        bool holds = false;
        if (k == 0) {
          holds = true;
        } else {
          const bool child = complex.combinators[k - 1] == Combinator::Child;
          holds = get(parent + (child ? 0 : words_), bit - 1);
        }
        if (holds && compound_holds(tree, element, complex.compounds[k])) {
          set(here, bit);
          if (k + 1 == complex.compounds.size()) matched = true;
        }
      }
    }
    for (std::size_t w = 0; w < words_; ++w)
      levels_[here + words_ + w] = levels_[parent + words_ + w] | levels_[here + w];
    return matched;
  }
  // A node that is not an element: its children see its parent's "within"
  // bits and no "here" bits.
  void enter_other() {
    const std::size_t parent = levels_.size() - 2 * words_;
    levels_.resize(levels_.size() + 2 * words_, 0);
    const std::size_t here = levels_.size() - 2 * words_;
    for (std::size_t w = 0; w < words_; ++w) levels_[here + words_ + w] = levels_[parent + words_ + w];
  }
  void leave() { levels_.resize(levels_.size() - 2 * words_); }

 private:
  bool get(std::size_t at, std::size_t bit) const { return (levels_[at + bit / 64] >> (bit % 64)) & 1; }
  void set(std::size_t at, std::size_t bit) { levels_[at + bit / 64] |= std::uint64_t{1} << (bit % 64); }

  const SelectorList& list_;
  std::size_t words_ = 0;
  std::vector<std::uint64_t> levels_;
};

// Enters the ancestors of `node`, outermost first.
void enter_ancestors(const DocumentTree& tree, NodeId node, States& states) {
  std::vector<NodeId> path;
  for (NodeId n = tree.parent(node); n != kNoNode; n = tree.parent(n)) path.push_back(n);
  for (auto it = path.rbegin(); it != path.rend(); ++it) {
    if (tree.is_element(*it)) {
      states.enter(tree, *it);
    } else {
      states.enter_other();
    }
  }
}

}  // namespace

bool matches(const DocumentTree& tree, NodeId element, const SelectorList& list) {
  if (!tree.is_element(element)) return false;
  States states(list);
  enter_ancestors(tree, element, states);
  return states.enter(tree, element);
}

std::vector<NodeId> select_all(const DocumentTree& tree, NodeId root, const SelectorList& list) {
  std::vector<NodeId> found;
  if (list.selectors.empty()) return found;
  States states(list);
  enter_ancestors(tree, root, states);
  NodeId node = root;
  while (true) {
    if (tree.is_element(node)) {
      if (states.enter(tree, node)) found.push_back(node);
    } else {
      states.enter_other();
    }
    if (const NodeId child = tree.first_child(node); child != kNoNode) {
      node = child;
      continue;
    }
    // Leave this node and every ancestor whose last child it ends.
    while (true) {
      states.leave();
      if (node == root) return found;
      if (const NodeId next = tree.next_sibling(node); next != kNoNode) {
        node = next;
        break;
      }
      node = tree.parent(node);
    }
  }
}

}  // namespace vellumry::css
