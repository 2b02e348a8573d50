/*
 * Holds a parsed document as flat arrays: nodes link by index, and texts and attributes are spans
 * into the input or into an arena of blocks. clear() comes first and sets the input that later
 * spans refer to; nodes are then created, linked and given attributes, and readers turn spans back
 * into views. An element keeps its first attribute's index in `a` and packs attribute count and
 * name number into `b`, where other kinds keep a text span. The first child's previous link names
 * the last child, a rule that linking, detaching and moving maintain.
 */
#include "html/document_tree.hpp"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <stdexcept>

namespace vellumry::html {

namespace {
// What empty strings point into.
char empty_block[1] = {};
}  // namespace

// Offsets are 32 bits with 18 for the place in a block, which leaves 14 for the number: a block
// numbered 16384 would not fit, so the limit is checked before adding.
std::uint32_t DocumentTree::StringArena::add_block(char* data) {
  if (blocks_.size() >= (std::size_t{1} << (32 - kShift))) throw std::length_error("document too large");
  blocks_.push_back(data);
  return static_cast<std::uint32_t>(blocks_.size() - 1);
}

// Takes room from the current block, else from a block of its own, else from the next regular
// block. What is left of a block when the next one starts stays unused for this document.
std::uint32_t DocumentTree::StringArena::allocate(std::size_t size) {
  if (size <= size_ - used_) {
    // Byte 100 of block 2 gives 2 * 262144 + 100 = 524388.
    auto offset = static_cast<std::uint32_t>((std::size_t{current_} << kShift) | used_);
    used_ += size;
    return offset;
  }
  if (size > kBlock / 4) {
    // A block of its own: the current block's room stays for smaller strings.
    own_.push_back({std::make_unique_for_overwrite<char[]>(size), size});
    // The string starts at place 0, so it may be longer than the 18 bits of place can count.
    return add_block(own_.back().data.get()) << kShift;
  }
  if (regular_used_ == regular_.size()) {
    // Sizes run 4096, 8192 and so on up to 262144. A first string of 5000 bytes makes that block
    // 5000 instead, and the next one 10000.
    std::size_t wanted = regular_.empty() ? first_block_ : std::min(2 * regular_.back().size, kBlock);
    wanted = std::max(wanted, size);
    regular_.push_back({std::make_unique_for_overwrite<char[]>(wanted), wanted});
  }
  Owned& next = regular_[regular_used_];
  if (next.size < size) {
    // A kept block too small for this string (a first block sized for a small page).
    own_.push_back({std::make_unique_for_overwrite<char[]>(size), size});
    // `regular_used_` is left as it is, so the block passed over is still next in line for smaller
    // strings.
    return add_block(own_.back().data.get()) << kShift;
  }
  ++regular_used_;
  current_ = add_block(next.data.get());
  size_ = next.size;
  used_ = size;
  return current_ << kShift;
}

// With `used_` at 300, a string at place 280 of length 20 can grow, but one at 250 of length 20
// cannot. A string in a block of its own fails on the block number.
bool DocumentTree::StringArena::grow_last(std::uint32_t offset, std::size_t length, std::size_t more) {
  if ((offset >> kShift) != current_ || (offset & (kBlock - 1)) + length != used_ || more > size_ - used_)
    return false;
  used_ += more;
  return true;
}

// Nothing fits block 0, so the first non-empty string takes a regular block. Earlier views must
// not be read after this: large strings are freed here and regular blocks get overwritten.
void DocumentTree::StringArena::clear() {
  blocks_.assign(1, empty_block);
  own_.clear();
  regular_used_ = 0;
  current_ = 0;
  used_ = size_ = 0;
}

// Clears first, because the blocks given back may hold strings. With blocks of 4096, 8192 and
// 16384 and 16000 to keep, the total of 28672 falls to 12288 once the last one goes.
void DocumentTree::StringArena::keep_bytes(std::size_t keep_bytes) {
  clear();
  std::size_t total = 0;
  for (const Owned& block : regular_) total += block.size;
  while (!regular_.empty() && total > keep_bytes) {
    total -= regular_.back().size;
    regular_.pop_back();
  }
  if (regular_.empty()) {
    std::vector<Owned>().swap(regular_);
    // A size hint given for one document does not carry over to the next.
    first_block_ = kFirstBlock;
  }
}

// Rounds up to a power of two between 4096 and 262144: 5000 gives 8192, 100 gives 4096. Kept
// blocks are reused at their old size, so the hint then has no effect.
void DocumentTree::StringArena::expect(std::size_t bytes) {
  if (regular_.empty()) first_block_ = std::clamp(std::bit_ceil(bytes), kFirstBlock, kBlock);
}

std::size_t DocumentTree::StringArena::capacity_bytes() const {
  std::size_t total = 0;
  for (const Owned& block : regular_) total += block.size;
  for (const Owned& block : own_) total += block.size;
  return total;
}

DocumentTree::DocumentTree() { clear(); }

// Must run before nodes are built, as input spans are offsets from this input. `owned_input_` is
// left alone because `input` may be a view of it.
void DocumentTree::clear(std::string_view input) {
  // The top bit of a span's length marks the input, so sizes must stay below 2^31. Checked first,
  // so a refused input leaves the tree as it was.
  if (input.size() >= kInInput) throw std::length_error("document too large");
  input_ = input;
  text_bytes_ = 0;
  nodes_.clear();
  attributes_.clear();
  template_contents_.clear();
  doctype_attributes_.clear();
  strings_.clear();
  // A table a page with many names made large goes rather than being emptied
  // for every page after it.
  if (name_slots_.size() > kKeptNameSlots) {
    std::vector<std::uint32_t>().swap(name_slots_);
  } else if (!names_.empty()) {
    std::fill(name_slots_.begin(), name_slots_.end(), 0);
  }
  names_.clear();
  // One entry per tag and namespace, hence the 3; UINT32_MAX says that no name has been numbered
  // for the pair yet.
  tag_names_.assign(static_cast<std::size_t>(Tag::count_) * 3, UINT32_MAX);
  wide_names_.clear();
  wide_counts_.clear();
  room_.clear();
  // The document must be the first node pushed, since document() is the constant 0.
  Node document{};
  document.kind_ns = static_cast<std::uint8_t>(NodeKind::Document);
  nodes_.push_back(document);
}

// The limit applies to each buffer separately, so the tree as a whole may keep more than
// `keep_bytes`.
void DocumentTree::release_if_larger(std::size_t keep_bytes) {
  auto release = [keep_bytes](auto& v, std::size_t element_size) {
    if (v.capacity() * element_size > keep_bytes) std::remove_reference_t<decltype(v)>().swap(v);
  };
  nodes_.keep_bytes(keep_bytes);
  attributes_.keep_bytes(keep_bytes);
  release(template_contents_, sizeof(std::pair<NodeId, NodeId>));
  strings_.keep_bytes(keep_bytes);
  release(owned_input_, 1);
  // Comes last: the releases can free the buffer that `input_` views, and clear() drops that view
  // and makes the document node again.
  clear();
}

std::size_t DocumentTree::capacity_bytes() const {
  return nodes_.capacity_bytes() + attributes_.capacity_bytes() +
         template_contents_.capacity() * sizeof(std::pair<NodeId, NodeId>) + strings_.capacity_bytes() +
         owned_input_.capacity();
}

// Resizing may move the buffer, so views of its earlier content end here.
char* DocumentTree::owned_input_buffer(std::size_t size) {
  owned_input_.resize(size);
  return owned_input_.data();
}

std::string_view DocumentTree::local_name(NodeId id) const {
  const Node& n = nodes_.read(id);
  if (kind_of(n) != NodeKind::Element) return {};
  // A low half of 0xFFFF means the number is in `wide_names_`. Number 65535 itself is kept there
  // too, so the mark cannot be mistaken for a real number.
  std::uint32_t number = n.b & kWide;
  return names_[number == kWide ? wide_names_.at(id) : number];
}

std::string_view DocumentTree::text(NodeId id) const {
  const Node& n = nodes_.read(id);
  // An element's `a` and `b` are not a span, so elements must be answered before the two are read
  // as one.
  return kind_of(n) == NodeKind::Element ? std::string_view() : view(text_span(n));
}

DocumentTree::AttributeRange DocumentTree::attribute_range(NodeId id) const {
  const Node& n = nodes_.read(id);
  switch (kind_of(n)) {
    case NodeKind::Element: {
      std::uint32_t count = n.b >> 16;
      return {n.a, count == kWide ? wide_counts_.at(id) : count};
    }
    case NodeKind::Doctype:
      // A doctype's `a` and `b` hold its name, so its attribute range lives in a separate list
      // searched by id.
      for (const auto& [doctype, range] : doctype_attributes_) {
        if (doctype == id) return range;
      }
      // An empty range at the very end lets add_attribute() append without moving anything.
      return {static_cast<std::uint32_t>(attributes_.size()), 0};
    default:
      return {};
  }
}

void DocumentTree::set_attribute_range(NodeId id, AttributeRange range) {
  if (kind(id) == NodeKind::Element) {
    Node& n = nodes_.write(id);
    n.a = range.first;
    std::uint32_t count = range.count;
    if (count >= kWide) {
      wide_counts_[id] = count;
      count = kWide;
    }
    // Name number 5 with 2 attributes gives 0x00020005. The low half is preserved because the name
    // is numbered before attributes are set.
    n.b = (n.b & kWide) | (count << 16);
    return;
  }
  for (auto& [doctype, stored] : doctype_attributes_) {
    if (doctype == id) {
      stored = range;
      return;
    }
  }
  doctype_attributes_.emplace_back(id, range);
}

std::uint32_t DocumentTree::name_number(std::string_view name, Namespace ns, Tag tag) {
  std::uint32_t* known = nullptr;
  if (tag != Tag::other) {
    // Nearly every element is a known tag named as last time: the check is
    // done here, the names being a few letters, and the table is left alone.
    known = &tag_names_[static_cast<std::size_t>(tag) * 3 + static_cast<std::size_t>(ns)];
    if (*known != UINT32_MAX && names_[*known].size() == name.size()) {
      // The bytes are compared even for a known tag, because name and tag arrive separately and
      // the number must stand for the exact name given.
      const std::string_view last = names_[*known];
      std::size_t k = 0;
      while (k < name.size() && last[k] == name[k]) ++k;
      if (k == name.size()) return *known;
    }
  }
  return numbered_name(name, known);
}

// Looks the name up by linear probing and, when it is new, stores it under the next number.
std::uint32_t DocumentTree::numbered_name(std::string_view name, std::uint32_t* known) {
  // Keeps the table at most half full, so that probing always meets a free slot: with 64 slots,
  // the 33rd name doubles it. The size stays a power of two, which the mask needs.
  if (2 * (names_.size() + 1) > name_slots_.size()) grow_name_slots();
  const std::size_t mask = name_slots_.size() - 1;
  std::size_t at = std::hash<std::string_view>{}(name) & mask;
  while (name_slots_[at] != 0 && names_[name_slots_[at] - 1] != name) at = (at + 1) & mask;
  if (name_slots_[at] == 0) {
    Span span = store_in_arena(name);
    text_bytes_ -= name.size();  // counted once per element instead
    names_.push_back(view(span));
    // The size after the push is the number plus one: the first name is number 0 and its slot
    // holds 1.
    name_slots_[at] = static_cast<std::uint32_t>(names_.size());
  }
  const std::uint32_t number = name_slots_[at] - 1;
  if (known) *known = number;
  return number;
}

// Rebuilds the table from `names_`. Numbers do not change, so those held by elements stay right;
// the names are distinct, so probing needs no comparison.
void DocumentTree::grow_name_slots() {
  name_slots_.assign(std::max<std::size_t>(64, 2 * name_slots_.size()), 0);
  const std::size_t mask = name_slots_.size() - 1;
  for (std::size_t number = 0; number < names_.size(); ++number) {
    std::size_t at = std::hash<std::string_view>{}(names_[number]) & mask;
    while (name_slots_[at] != 0) at = (at + 1) & mask;
    name_slots_[at] = static_cast<std::uint32_t>(number + 1);
  }
}

// The first match in stored order wins, and bytes are compared, so case counts.
std::optional<std::string_view> DocumentTree::attribute(NodeId id, std::string_view name) const {
  AttributeRange range = attribute_range(id);
  for (std::uint32_t k = 0; k < range.count; ++k) {
    const StoredAttribute& a = attributes_[range.first + k];
    // Asked for each element the conversion meets: names of another length
    // are passed over without a look at their bytes, and the short names
    // asked for are compared here rather than in a library call.
    if ((a.name.length & ~kInInput) != name.size()) continue;
    const std::string_view stored = view(a.name);
    std::size_t j = 0;
    while (j < name.size() && stored[j] == name[j]) ++j;
    if (j == name.size()) return view(a.value);
  }
  return std::nullopt;
}

std::vector<Attribute> DocumentTree::attributes(NodeId id) const {
  AttributeRange range = attribute_range(id);
  std::vector<Attribute> out;
  out.reserve(range.count);
  for (std::uint32_t k = 0; k < range.count; ++k) {
    const StoredAttribute& a = attributes_[range.first + k];
    out.push_back({view(a.name), view(a.value)});
  }
  return out;
}

// `k` is not checked here and must be below attribute_count().
Attribute DocumentTree::attribute_at(NodeId id, std::size_t k) const {
  const StoredAttribute& a = attributes_[attribute_range(id).first + k];
  return {view(a.name), view(a.value)};
}

NodeId DocumentTree::template_contents(NodeId id) const {
  // The list is sorted by template, and 0 is the smallest possible fragment id, so the search
  // lands on the template's own pair if it has one.
  auto it = std::lower_bound(template_contents_.begin(), template_contents_.end(), std::pair(id, NodeId{0}));
  return it != template_contents_.end() && it->first == id ? it->second : kNoNode;
}

std::string DocumentTree::text_content(NodeId id) const {
  std::string out;
  append_text_content(id, out);
  return out;
}

// The text of `id` itself is not included, as the walk starts at its first child. Template
// contents are not linked as children and so do not appear.
void DocumentTree::append_text_content(NodeId id, std::string& out) const {
  // Iterative pre-order walk: documents may nest arbitrarily deep.
  NodeId node = first_child(id);
  while (node != kNoNode) {
    const Node& n = nodes_.read(node);
    if (kind_of(n) == NodeKind::Text) out.append(view(text_span(n)));
    // For children p (holding text a) and text b, the walk visits p and a, climbs to p, steps to
    // b, then climbs to `id` and stops.
    if (n.first_child != kNoNode) {
      node = n.first_child;
      continue;
    }
    while (node != id && nodes_.read(node).next_sibling == kNoNode) node = nodes_.read(node).parent;
    // Back at `id` its subtree is done; going on would read the siblings of `id`.
    if (node == id) break;
    node = nodes_.read(node).next_sibling;
  }
}

DocumentTree::Span DocumentTree::store_in_arena(std::string_view s) {
  if (s.size() >= kInInput) throw std::length_error("document too large");
  text_bytes_ += s.size();
  // An empty string takes no room: its zero span points into block 0, which clear() puts in place.
  if (s.empty()) return {};
  std::uint32_t offset = strings_.allocate(s.size());
  std::memcpy(strings_.at(offset), s.data(), s.size());
  return {offset, static_cast<std::uint32_t>(s.size())};
}

// The node is detached until insert_before() links it. Elements pass empty data, and their `a` and
// `b` are filled in afterwards.
NodeId DocumentTree::create_node(NodeKind kind, std::string_view data) {
  if (nodes_.size() >= kNoNode - 1) throw std::length_error("document too large");
  auto id = static_cast<NodeId>(nodes_.size());
  Node n{};
  n.kind_ns = static_cast<std::uint8_t>(kind);
  Span span = store(data);
  n.a = span.offset;
  n.b = span.length;
  nodes_.push_back(n);
  return id;
}

NodeId DocumentTree::append_node(NodeId parent, NodeKind kind, std::string_view data) {
  NodeId id = create_node(kind, data);
  insert_before(parent, id, kNoNode);
  return id;
}

NodeId DocumentTree::create_element(std::string_view local_name, Namespace ns, Tag tag) {
  NodeId id = create_node(NodeKind::Element, {});
  Node& n = nodes_.write(id);
  // The kind takes the low three bits and the namespace those above: an Svg element is 4 | (1 <<
  // 3) = 12.
  n.kind_ns = static_cast<std::uint8_t>(static_cast<unsigned>(NodeKind::Element) | (static_cast<unsigned>(ns) << 3));
  n.facts.tag = tag;
  // Attributes added before those of another node start here, which is what add_attributes()
  // checks for its short path.
  n.a = static_cast<std::uint32_t>(attributes_.size());
  std::uint32_t number = name_number(local_name, ns, tag);
  if (number >= kWide) {
    wide_names_[id] = number;
    number = kWide;
  }
  n.b = number;  // n is still ours: numbering a name makes no node
  // Counted for each element, which is why numbered_name() takes its own count back.
  text_bytes_ += local_name.size();
  return id;
}

NodeId DocumentTree::create_text(std::string_view text) { return create_node(NodeKind::Text, text); }

NodeId DocumentTree::create_comment(std::string_view text) { return create_node(NodeKind::Comment, text); }

// The fragment gets no parent; template_contents() is the way from the template to it.
NodeId DocumentTree::create_template_contents(NodeId template_element) {
  NodeId id = create_node(NodeKind::DocumentFragment, {});
  template_contents_.emplace_back(template_element, id);
  // Templates are made in order: sorting only when one is not keeps a page
  // of many templates linear.
  const auto n = template_contents_.size();
  if (n > 1 && template_contents_[n - 1] < template_contents_[n - 2]) std::ranges::sort(template_contents_);
  return id;
}

NodeId DocumentTree::clone_element(NodeId element) {
  // A copy, because making the new node may leave a reference into the store stale.
  const Node original = nodes_.read(element);
  NodeId id = create_node(NodeKind::Element, {});
  Node& copy = nodes_.write(id);
  copy.kind_ns = original.kind_ns;
  copy.facts.tag = original.facts.tag;
  copy.b = original.b & kWide;
  if (auto wide = wide_names_.find(element); wide != wide_names_.end()) wide_names_[id] = wide->second;
  text_bytes_ += local_name(element).size();
  // The spans still point at the original's strings, which never change.
  AttributeRange range = attribute_range(element);
  // The clone gets its own run at the end, so attributes added later to one element do not show on
  // the other.
  auto first = static_cast<std::uint32_t>(attributes_.size());
  for (std::uint32_t k = 0; k < range.count; ++k) attributes_.push_back(attributes_[range.first + k]);
  set_attribute_range(id, {first, range.count});
  return id;
}

// `node` must be detached, since its old neighbours are not updated. Appending needs no walk: with
// A and B present, A's previous link gives B, then B points on to C and A back to C.
void DocumentTree::insert_before(NodeId parent, NodeId node, NodeId before) {
  Node& n = nodes_.write(node);
  Node& p = nodes_.write(parent);
  n.parent = parent;
  n.next_sibling = before;
  NodeId first = p.first_child;
  if (first == kNoNode) {
    p.first_child = node;
    // An only child is also the last child, so it points back to itself.
    n.previous_sibling = node;
    return;
  }
  if (before == kNoNode) {
    Node& f = nodes_.write(first);
    NodeId last = f.previous_sibling;
    f.previous_sibling = node;
    nodes_.write(last).next_sibling = node;
    n.previous_sibling = last;
  } else {
    Node& b = nodes_.write(before);
    NodeId previous = b.previous_sibling;  // the last child when `before` is first
    n.previous_sibling = previous;
    b.previous_sibling = node;
    // Here `previous` is the last child, whose next link must stay kNoNode, so the parent's first
    // link changes instead.
    if (before == first) {
      p.first_child = node;
    } else {
      nodes_.write(previous).next_sibling = node;
    }
  }
}

// The node keeps its own children, so a whole subtree comes loose and can be inserted elsewhere.
void DocumentTree::detach(NodeId node) {
  Node& n = nodes_.write(node);
  if (n.parent == kNoNode) return;
  Node& parent = nodes_.write(n.parent);
  NodeId first = parent.first_child;
  if (node == first) {
    parent.first_child = n.next_sibling;
    // The new first child inherits the link to the last: removing A from A and B leaves B pointing
    // at itself.
    if (n.next_sibling != kNoNode) nodes_.write(n.next_sibling).previous_sibling = n.previous_sibling;
  } else {
    nodes_.write(n.previous_sibling).next_sibling = n.next_sibling;
    // When the last child goes, the first child's link must move back by one: removing C from A,
    // B, C sets A's previous link to B.
    nodes_.write(n.next_sibling != kNoNode ? n.next_sibling : first).previous_sibling = n.previous_sibling;
  }
  n.parent = n.next_sibling = n.previous_sibling = kNoNode;
}

// Each moved child's parent is rewritten, so the cost grows with their number; joining the two
// chains takes a few link changes. `from` and `to` must be different nodes.
void DocumentTree::move_children(NodeId from, NodeId to) {
  NodeId first = nodes_.write(from).first_child;
  if (first == kNoNode) return;
  for (NodeId c = first; c != kNoNode; c = nodes_.write(c).next_sibling) nodes_.write(c).parent = to;
  // Read before the join, which overwrites this link when `to` already has children.
  NodeId last = nodes_.write(first).previous_sibling;
  NodeId to_first = nodes_.write(to).first_child;
  if (to_first == kNoNode) {
    nodes_.write(to).first_child = first;
  } else {
    NodeId tail = nodes_.write(to_first).previous_sibling;
    nodes_.write(tail).next_sibling = first;
    nodes_.write(first).previous_sibling = tail;
    nodes_.write(to_first).previous_sibling = last;
  }
  nodes_.write(from).first_child = kNoNode;
}

NodeId DocumentTree::append_element(NodeId parent, std::string_view local_name) {
  NodeId id = create_element(local_name, Namespace::Html, tag_from_name(local_name));
  insert_before(parent, id, kNoNode);
  return id;
}

// Makes a new node even beside another text; extend_text() is what joins adjacent text.
NodeId DocumentTree::append_text(NodeId parent, std::string_view text) {
  return append_node(parent, NodeKind::Text, text);
}

NodeId DocumentTree::append_comment(NodeId parent, std::string_view text) {
  return append_node(parent, NodeKind::Comment, text);
}

NodeId DocumentTree::append_doctype(NodeId parent, std::string_view name) {
  return append_node(parent, NodeKind::Doctype, name);
}

// Identifiers are stored as attributes: an absent one adds nothing and an empty one adds an empty
// value, so readers can tell them apart.
NodeId DocumentTree::append_doctype(NodeId parent, std::string_view name, std::optional<std::string_view> public_id,
                                    std::optional<std::string_view> system_id) {
  NodeId id = append_node(parent, NodeKind::Doctype, name);
  if (public_id) add_attribute(id, "public", *public_id);
  if (system_id) add_attribute(id, "system", *system_id);
  return id;
}

// With 20 attributes stored and the element's two at index 10, those are copied to 20 and 21, the
// new one goes to 22 and the range becomes {20, 3}. Names already present are not looked for;
// attribute() returns the earlier one.
void DocumentTree::add_attribute(NodeId element, std::string_view name, std::string_view value) {
  AttributeRange range = attribute_range(element);
  if (range.first + range.count != attributes_.size()) {
    // A late attribute (as on a second <body> tag): the element's attributes
    // move to the end so that they stay together.
    auto first = static_cast<std::uint32_t>(attributes_.size());
    for (std::uint32_t k = 0; k < range.count; ++k) attributes_.push_back(attributes_[range.first + k]);
    range.first = first;
  }
  attributes_.push_back({store(name), store(value)});
  ++range.count;
  set_attribute_range(element, range);
}

void DocumentTree::add_attributes(NodeId element, std::span<const Attribute> list) {
  if (list.empty()) return;
  AttributeRange range = attribute_range(element);
  // The short path needs an empty range at the very end, as a new element has, and writes the
  // range once. Otherwise add_attribute() moves the range when needed.
  if (range.count != 0 || range.first != attributes_.size()) {
    for (const Attribute& a : list) add_attribute(element, a.name, a.value);
    return;
  }
  for (const Attribute& a : list) attributes_.push_back({store(a.name), store(a.value)});
  range.count = static_cast<std::uint32_t>(list.size());
  set_attribute_range(element, range);
}

void DocumentTree::extend_text(NodeId text_node, std::string_view more) {
  Node& n = nodes_.write(text_node);
  std::string_view now = view(text_span(n));
  if ((n.b & kInInput) != 0) {
    // Still one stretch of the input: the view grows.
    if (now.data() + now.size() == more.data() && in_input(more)) {
      // Adding to the length leaves the top bit set, because the joined piece lies within the
      // input, which is shorter than 2^31.
      n.b += static_cast<std::uint32_t>(more.size());
      text_bytes_ += more.size();
      return;
    }
  } else if (strings_.grow_last(n.a, n.b, more.size())) {
    // grow_last() has already taken these bytes, so no later string can be given them.
    std::memcpy(strings_.at(n.a) + n.b, more.data(), more.size());
    n.b += static_cast<std::uint32_t>(more.size());
    text_bytes_ += more.size();
    return;
  } else if (auto room = room_.find(text_node); room != room_.end() && std::size_t{n.b} + more.size() <= room->second) {
    // Uses room left by an earlier move: 40 bytes extended by 30 moved into a place of 140, and
    // further pieces land here until those are used up.
    std::memcpy(strings_.at(n.a) + n.b, more.data(), more.size());
    n.b += static_cast<std::uint32_t>(more.size());
    text_bytes_ += more.size();
    return;
  }
  // The text no longer fits where it is: it moves, once, to a place with as
  // much room again to grow in (the old place is never reused, so `now`
  // stays readable while it is copied).
  std::size_t joined = now.size() + more.size();
  if (joined >= kInInput) throw std::length_error("document too large");
  std::size_t room = std::max<std::size_t>(2 * joined, 64);
  std::uint32_t offset = strings_.allocate(room);
  char* to = strings_.at(offset);
  std::memcpy(to, now.data(), now.size());
  std::memcpy(to + now.size(), more.data(), more.size());
  n.a = offset;
  // The top bit is clear, so a text that was a view of the input is an arena string from now on.
  n.b = static_cast<std::uint32_t>(joined);
  text_bytes_ += more.size();
  // Fits 32 bits: `joined` is below 2^31, so twice that is below 2^32.
  room_[text_node] = static_cast<std::uint32_t>(room);
}

void DocumentTree::reserve(std::size_t, std::size_t text_bytes) {
  // Nodes and attributes grow by blocks, without copies; the arena's first
  // block is sized for the document.
  strings_.expect(text_bytes);
}

}  // namespace vellumry::html
