// The list of active formatting elements (with its Noah's Ark bound) and
// the adoption agency, which repairs misnested formatting end tags.
#include "html/tree_builder.hpp"

#include <cstring>

namespace vellumry::html::detail {

// Equal counts, and each attribute of `a` found in `b` with the same value, are enough for
// equality as long as a name occurs once per element. The order of the attributes plays no part.
bool TreeBuilder::same_attributes(NodeId a, NodeId b) const {
  std::size_t n = tree_.attribute_count(a);
  if (n != tree_.attribute_count(b)) return false;
  for (std::size_t k = 0; k < n; ++k) {
    Attribute x = tree_.attribute_at(a, k);
    auto y = tree_.attribute(b, x.name);
    if (!y || *y != x.value) return false;
  }
  return true;
}

namespace {

// Each step can be undone, so different inputs give different outputs. The shifts bring high bits
// down, which multiplication alone cannot do, since it carries changes only upwards.
std::uint64_t mix(std::uint64_t x) {
  x ^= x >> 31;
  x *= 0x7fb5d329728ea185ULL;
  x ^= x >> 27;
  x *= 0x81dadef4bc2dd44dULL;
  return x ^ (x >> 33);
}

// A hash of a name or value, eight bytes a step: every link on a page is
// signed, and its address is most of what is hashed.
std::uint64_t bytes_hash(std::string_view s) {
  // Starting from the size keeps a short tail, padded with zeros below, apart from a longer one
  // that really ends in zero bytes.
  std::uint64_t h = s.size() * 0x9e3779b97f4a7c15ULL;
  std::size_t k = 0;
  for (; k + 8 <= s.size(); k += 8) {
    std::uint64_t w;
    std::memcpy(&w, s.data() + k, 8);
    h = (h ^ w) * 0xff51afd7ed558ccdULL;
    h ^= h >> 32;
  }
  if (k < s.size()) {
    std::uint64_t w = 0;
    std::memcpy(&w, s.data() + k, s.size() - k);
    h = (h ^ w) * 0xc4ceb9fe1a85ec53ULL;
    h ^= h >> 29;
  }
  return h;
}

}  // namespace

// Equal elements get equal signatures, but equal signatures do not prove equal elements. The
// result can therefore rule a match out, while push_formatting still compares the elements
// themselves.
std::uint64_t TreeBuilder::signature(NodeId node) const {
  std::uint64_t sig = mix(bytes_hash(tree_.local_name(node)) + static_cast<std::uint64_t>(tree_.element_namespace(node)));
  // Summed: the order of the attributes does not matter.
  tree_.for_each_attribute(node, [&](std::string_view name, std::string_view value) {
    sig += mix(bytes_hash(name) * 31 + bytes_hash(value));
  });
  return sig;
}

// A signature counted fewer than three times cannot belong to three equal entries, so the list
// need not be searched. A higher count settles nothing: it may include entries before the last
// marker or a hash collision, and the search below decides.
void TreeBuilder::push_formatting(NodeId node) {
  const std::uint64_t sig = signature(node);
  std::uint32_t& count = signature_counts_[sig];
  if (count < 3) {
    count_formatting(node, count, sig);
    formatting_.push_back(node);
    return;
  }
  // Noah's Ark: at most three equal elements after the last marker.
  int equal = 0;
  // The search runs from newest to oldest, so the third match is the oldest of the three. With b1,
  // b2, b3 in the list and b4 coming in, `earliest` ends at 0 and the list becomes b2, b3, b4.
  long earliest = -1;
  for (long k = static_cast<long>(formatting_.size()) - 1; k >= 0; --k) {
    NodeId other = formatting_[k];
    if (other == kMarker) break;
    if (tag_of(other) == tag_of(node) && tree_.local_name(other) == tree_.local_name(node) &&
        tree_.element_namespace(other) == tree_.element_namespace(node) && same_attributes(other, node)) {
      ++equal;
      earliest = k;
      if (equal == 3) break;
    }
  }
  if (equal == 3) {
    uncount_formatting(formatting_[earliest]);
    formatting_.erase(formatting_.begin() + earliest);
  }
  count_formatting(node, count, sig);
  formatting_.push_back(node);
}

// The marker itself is removed but not uncounted, as markers have no signature. Without a marker
// the whole list is emptied.
void TreeBuilder::clear_formatting_to_marker() {
  while (!formatting_.empty()) {
    NodeId entry = formatting_.back();
    formatting_.pop_back();
    if (entry == kMarker) return;
    uncount_formatting(entry);
  }
}

// Reopens the entries after the last one that is a marker or still open. With a open and b and i
// closed, k goes back to b, then b and i are cloned in that order. Each clone is pushed before the
// next place is asked for, so i lands inside b.
void TreeBuilder::reconstruct_formatting() {
  if (formatting_.empty()) return;
  std::size_t k = formatting_.size() - 1;
  auto open = [&](NodeId e) { return e == kMarker || reader().parser_facts(e).on_stack; };
  if (open(formatting_[k])) return;
  while (k > 0 && !open(formatting_[k - 1])) --k;
  for (; k < formatting_.size(); ++k) {
    NodeId original = formatting_[k];
    Place place = appropriate_place();
    NodeId clone = tree_.clone_element(original);
    info(clone).tag = tag_of(original);
    insert_node(place, clone);
    push(clone);
    formatting_[k] = clone;
  }
}

// False tells the caller to treat the tag as any other end tag; true means it is dealt with, even
// if nothing changed. For <b><i><p>x</b> the result is <b><i></i></b><i><p><b>x</b></p></i>: i is
// cloned around p, and a clone of b takes p's children. A second round then finds no special
// element above that clone and closes it.
bool TreeBuilder::adoption_agency(Tag subject) {
  NodeId current = current_node();
  if (is(current, subject) && formatting_index(current) < 0) {
    pop();
    return true;
  }
  for (int outer = 0; outer < 8; ++outer) {
    long fe_list = -1;
    for (long k = static_cast<long>(formatting_.size()) - 1; k >= 0; --k) {
      if (formatting_[k] == kMarker) break;
      if (is(formatting_[k], subject)) {
        fe_list = k;
        break;
      }
    }
    if (fe_list < 0) return false;
    NodeId fe = formatting_[fe_list];
    long fe_stack = stack_index(fe);
    if (fe_stack < 0) {
      uncount_formatting(fe);
      formatting_.erase(formatting_.begin() + fe_list);
      return true;
    }
    if (fe_stack < static_cast<long>(boundaries_[kDefaultScope].back())) return true;  // not in scope
    // The special element nearest above the formatting element is the one to be moved out. If
    // there is none, popping is all that is needed.
    long fb_stack = -1;
    for (std::size_t k = static_cast<std::size_t>(fe_stack) + 1; k < open_.size(); ++k) {
      if (is_special(open_[k])) {
        fb_stack = static_cast<long>(k);
        break;
      }
    }
    if (fb_stack < 0) {
      while (open_.size() > static_cast<std::size_t>(fe_stack)) pop();
      uncount_formatting(fe);
      formatting_.erase(formatting_.begin() + fe_list);
      return true;
    }
    flush_text();
    NodeId furthest = open_[fb_stack];
    NodeId common_ancestor = open_[fe_stack - 1];
    // The list index where the clone of `fe` will go. It has to move down by one whenever an entry
    // before it is erased.
    long bookmark = fe_list;
    NodeId last = furthest;
    long node_index = fb_stack;
    for (int inner = 1;; ++inner) {
      --node_index;
      NodeId node = open_[node_index];
      if (node == fe) break;
      long node_list = formatting_index(node);
      if (inner > 3 && node_list >= 0) {
        uncount_formatting(node);
        formatting_.erase(formatting_.begin() + node_list);
        if (node_list < bookmark) --bookmark;
        node_list = -1;
      }
      if (node_list < 0) {
        // Removal shifts only the entries above this index, so the next decrement still reaches
        // the element below. It does make fb_stack stale, which is why `furthest` is looked up
        // again later.
        remove_from_stack(static_cast<std::size_t>(node_index));
        continue;
      }
      NodeId clone = tree_.clone_element(node);
      info(clone).tag = tag_of(node);
      formatting_[node_list] = clone;
      info(node).on_stack = false;
      info(clone).on_stack = true;
      open_[node_index] = clone;  // same tag, same place: the indexes stay right
      node = clone;
      if (last == furthest) bookmark = node_list + 1;
      tree_.detach(last);
      tree_.insert_before(node, last, kNoNode);
      info(last).depth = info(node).depth + 1;
      last = node;
    }
    tree_.detach(last);
    insert_node(appropriate_place(common_ancestor), last);
    NodeId element = tree_.clone_element(fe);
    info(element).tag = tag_of(fe);
    tree_.move_children(furthest, element);
    tree_.insert_before(furthest, element, kNoNode);
    info(element).depth = info(furthest).depth + 1;
    // In the example above the list is b, i and the bookmark 2. Erasing b at 0 lowers the bookmark
    // to 1, and the new b goes in after the clone of i.
    long fe_now = formatting_index(fe);
    formatting_.erase(formatting_.begin() + fe_now);
    if (fe_now < bookmark) --bookmark;
    formatting_.insert(formatting_.begin() + bookmark, element);
    remove_from_stack(static_cast<std::size_t>(stack_index(fe)));
    insert_into_stack(static_cast<std::size_t>(stack_index(furthest)) + 1, element);
    // The clones were numbered while detached and furthest's former children
    // moved one level down: without this, elements inserted into them could
    // nest past the cap.
    refresh_depths(static_cast<std::size_t>(fe_stack));
  }
  return true;
}

// Works upwards from `from`, because each depth builds on an open ancestor that must already be
// right. A node whose parent is closed and whose grandparent is open at depth 4 takes two hops and
// gets 6.
void TreeBuilder::refresh_depths(std::size_t from) {
  for (std::size_t k = from; k < open_.size(); ++k) {
    const NodeId node = open_[k];
    std::uint32_t hops = 1;
    NodeId p = tree_.parent(node);
    // Up to an open element below (already right), the document or a
    // template's contents (numbered as their template).
    while (p != kNoNode && p != DocumentTree::document() && !reader().parser_facts(p).on_stack &&
           tree_.kind(p) != NodeKind::DocumentFragment) {
      p = tree_.parent(p);
      ++hops;
    }
    info(node).depth = (p == kNoNode ? 0 : info(p).depth) + hops;
    if (NodeId contents = tree_.template_contents(node); contents != kNoNode) info(contents).depth = info(node).depth;
  }
}

}  // namespace vellumry::html::detail
