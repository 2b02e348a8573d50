#pragma once
// The project's own compact document tree: nodes by index in a NodeStore
// (a large document's older nodes packed), links by index.
// Texts, comments and attribute values that the parser took unchanged from its
// input are views of that input; element names are stored once per distinct
// name; every other string is copied into an arena of blocks that never move,
// so that a view handed out stays valid for the tree's life. Built once
// by the HTML parser (which may still move nodes while it builds) and read only
// afterwards. A tree can be cleared and built again, keeping its capacity.
// Reading a packed node unpacks it into the tree's own cache: one tree is
// read by one thread at a time.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <stdexcept>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "html/node_store.hpp"
#include "html/tags.hpp"

namespace vellumry::html {

// DocumentFragment is only the contents of a template, which are kept out of
// the template's children.
enum class NodeKind : std::uint8_t { Document, Doctype, Comment, Text, Element, ProcessingInstruction, DocumentFragment };

enum class Namespace : std::uint8_t { Html, Svg, MathMl };

struct Attribute {
  std::string_view name;
  std::string_view value;
};

class DocumentTree {
 public:
  // A tree holding only the document node.
  DocumentTree();
  // Moving keeps the views of the input valid; a copy would not know its input.
  DocumentTree(DocumentTree&&) noexcept = default;
  DocumentTree& operator=(DocumentTree&&) noexcept = default;
  DocumentTree(const DocumentTree&) = delete;
  DocumentTree& operator=(const DocumentTree&) = delete;

  // Back to the document node alone, viewing `input` (which must stay alive and
  // unchanged while the tree is read, or until the next clear). Capacity is
  // kept for the next document.
  void clear(std::string_view input = {});
  // After a document: empties the tree, giving back each buffer that one
  // document grew past `keep_bytes`.
  void release_if_larger(std::size_t keep_bytes);
  // A buffer of `size` bytes kept by the tree, for input the caller cannot keep
  // as it is (line ends rewritten); fill it, then clear() with a view of it.
  char* owned_input_buffer(std::size_t size);

  static constexpr NodeId document() { return 0; }

  NodeKind kind(NodeId id) const { return kind_of(nodes_.read(id)); }
  bool is_element(NodeId id) const { return kind(id) == NodeKind::Element; }
  bool is_text(NodeId id) const { return kind(id) == NodeKind::Text; }
  // Element: local name, lower case for HTML elements (SVG and MathML names keep
  // their adjusted case, as "foreignObject"). Other kinds: empty.
  std::string_view local_name(NodeId id) const;
  // Text and comment: the character data. Doctype: its name. Others: empty.
  std::string_view text(NodeId id) const;
  // Absent and empty are different.
  std::optional<std::string_view> attribute(NodeId id, std::string_view name) const;
  std::vector<Attribute> attributes(NodeId id) const;
  std::size_t attribute_count(NodeId id) const { return attribute_range(id).count; }
  Attribute attribute_at(NodeId id, std::size_t k) const;
  // Calls f(name, value) for each attribute, in order.
  template <class F>
  void for_each_attribute(NodeId id, F&& f) const {
    const AttributeRange range = attribute_range(id);
    for (std::uint32_t k = 0; k < range.count; ++k) {
      const StoredAttribute& a = attributes_[range.first + k];
      f(view(a.name), view(a.value));
    }
  }
  Namespace element_namespace(NodeId id) const { return static_cast<Namespace>(nodes_.read(id).kind_ns >> 3); }
  // A template's contents (a DocumentFragment); kNoNode for other nodes.
  NodeId template_contents(NodeId id) const;
  // Doctype identifiers; absent and empty are different.
  std::optional<std::string_view> doctype_public_id(NodeId id) const { return attribute(id, "public"); }
  std::optional<std::string_view> doctype_system_id(NodeId id) const { return attribute(id, "system"); }

  NodeId parent(NodeId id) const { return nodes_.read(id).parent; }
  NodeId first_child(NodeId id) const { return nodes_.read(id).first_child; }
  NodeId last_child(NodeId id) const {
    NodeId first = nodes_.read(id).first_child;
    return first == kNoNode ? kNoNode : nodes_.read(first).previous_sibling;
  }
  NodeId next_sibling(NodeId id) const { return nodes_.read(id).next_sibling; }
  NodeId previous_sibling(NodeId id) const {
    const NodeId parent = nodes_.read(id).parent, previous = nodes_.read(id).previous_sibling;
    return parent == kNoNode || nodes_.read(parent).first_child == id ? kNoNode : previous;
  }

  // What the parser notes about each node while it builds (see ParserFacts).
  using ParserFacts = html::ParserFacts;
  // To change: valid until the next node is made. To read: a copy.
  ParserFacts& parser_facts(NodeId id) { return nodes_.write(id).facts; }
  ParserFacts parser_facts(NodeId id) const { return nodes_.read(id).facts; }

  // The texts of all descendant text nodes in document order, concatenated.
  std::string text_content(NodeId id) const;
  void append_text_content(NodeId id, std::string& out) const;

  std::size_t size() const { return nodes_.size(); }
  // Bytes of all names, texts and attributes: about the size of the source.
  std::size_t text_bytes() const { return text_bytes_; }
  // Whether `s` lies inside the input the tree views: stored, it stays a view.
  // (Asked for every text stored: defined here, where calls can be inlined.)
  bool in_input(std::string_view s) const {
    auto begin = reinterpret_cast<std::uintptr_t>(input_.data());
    auto at = reinterpret_cast<std::uintptr_t>(s.data());
    return !input_.empty() && at >= begin && at - begin <= input_.size() && s.size() <= input_.size() - (at - begin);
  }
  // Bytes the tree holds itself (nodes, attributes, arena), input not counted.
  std::size_t capacity_bytes() const;
  // A large document's older nodes are packed (see NodeStore) once it has
  // `nodes` nodes; tests pack from the first. Kept across clear().
  void pack_from(std::size_t nodes) { nodes_.pack_from(nodes); }
  std::size_t packed_chunks() const { return nodes_.packed_chunks(); }

  // Building. Names are stored as given; callers pass lower-case names.
  NodeId append_element(NodeId parent, std::string_view local_name);
  NodeId append_text(NodeId parent, std::string_view text);
  NodeId append_comment(NodeId parent, std::string_view text);
  NodeId append_doctype(NodeId parent, std::string_view name);
  NodeId append_doctype(NodeId parent, std::string_view name, std::optional<std::string_view> public_id,
                        std::optional<std::string_view> system_id);
  void add_attribute(NodeId element, std::string_view name, std::string_view value);
  // The attributes of an element just created, in one step.
  void add_attributes(NodeId element, std::span<const Attribute> attributes);
  // Extends the text of a text node (adjacent character data).
  void extend_text(NodeId text_node, std::string_view more);
  // Building out of order, as the parser needs: nodes created detached, then
  // inserted, moved or cloned.
  NodeId create_element(std::string_view local_name, Namespace ns, Tag tag = Tag::other);
  NodeId create_text(std::string_view text);
  NodeId create_comment(std::string_view text);
  NodeId create_template_contents(NodeId template_element);
  // A detached copy of an element with its attributes, without children.
  NodeId clone_element(NodeId element);
  // Inserts a detached node before `before` (a child of `parent`), or last when kNoNode.
  void insert_before(NodeId parent, NodeId node, NodeId before);
  void detach(NodeId node);
  // Moves all children of `from` to the end of `to`'s children.
  void move_children(NodeId from, NodeId to);

  // Expected sizes, to reserve once.
  void reserve(std::size_t nodes, std::size_t text_bytes);

  // Iteration over children: for (NodeId c : tree.children(id)).
  class ChildRange {
   public:
    class iterator {
     public:
      iterator(const DocumentTree* t, NodeId id) : tree_(t), id_(id) {}
      NodeId operator*() const { return id_; }
      iterator& operator++() {
        id_ = tree_->next_sibling(id_);
        return *this;
      }
      bool operator!=(const iterator& o) const { return id_ != o.id_; }

     private:
      const DocumentTree* tree_;
      NodeId id_;
    };
    ChildRange(const DocumentTree* t, NodeId first) : tree_(t), first_(first) {}
    iterator begin() const { return {tree_, first_}; }
    iterator end() const { return {tree_, kNoNode}; }

   private:
    const DocumentTree* tree_;
    NodeId first_;
  };
  ChildRange children(NodeId id) const { return {this, nodes_.read(id).first_child}; }

 private:
  // Items in blocks of one size that never move: growing costs no copy of
  // what is already stored, and the part of a block not yet filled is memory
  // not yet touched. Only the first block starts small and grows up to that
  // size by copying, so that a small document takes little.
  template <class T, unsigned Shift>
  class Blocks {
   public:
    Blocks() = default;
    Blocks(Blocks&& other) noexcept
        : blocks_(std::move(other.blocks_)), first_capacity_(other.first_capacity_), size_(other.size_) {
      other.blocks_.clear();
      other.first_capacity_ = other.size_ = 0;
    }
    Blocks& operator=(Blocks&& other) noexcept {
      if (this != &other) {
        release_from(0);
        blocks_.swap(other.blocks_);
        std::swap(first_capacity_, other.first_capacity_);
        std::swap(size_, other.size_);
      }
      return *this;
    }
    ~Blocks() { release_from(0); }

    T& operator[](std::size_t i) { return blocks_[i >> Shift][i & kMask]; }
    const T& operator[](std::size_t i) const { return blocks_[i >> Shift][i & kMask]; }
    std::size_t size() const { return size_; }
    void clear() { size_ = 0; }
    // By value: the item may be one of ours (a clone's attributes are copies
    // of the original's), and growing frees the first block.
    void push_back(T item) {
      if (size_ == capacity()) grow();
      (*this)[size_++] = item;
    }
    std::size_t capacity() const { return blocks_.size() <= 1 ? first_capacity_ : blocks_.size() << Shift; }
    std::size_t capacity_bytes() const { return capacity() * sizeof(T); }
    // Gives back all blocks when they hold more than `bytes`.
    void keep_bytes(std::size_t bytes) {
      if (capacity_bytes() > bytes) release_from(0);
    }

   private:
    static constexpr std::size_t kBlock = std::size_t{1} << Shift;
    static constexpr std::size_t kMask = kBlock - 1;
    static T* allocate(std::size_t n) { return static_cast<T*>(::operator new(n * sizeof(T))); }
    void grow() {
      if (blocks_.empty()) {
        first_capacity_ = 64;
        blocks_.push_back(allocate(first_capacity_));
      } else if (first_capacity_ < kBlock) {
        std::size_t bigger = std::min(2 * first_capacity_, kBlock);
        T* moved = allocate(bigger);
        std::memcpy(static_cast<void*>(moved), blocks_[0], size_ * sizeof(T));
        ::operator delete(blocks_[0]);
        blocks_[0] = moved;
        first_capacity_ = bigger;
      } else {
        blocks_.reserve(blocks_.size() + 1);
        blocks_.push_back(allocate(kBlock));
      }
    }
    void release_from(std::size_t keep) {
      while (blocks_.size() > keep) {
        ::operator delete(blocks_.back());
        blocks_.pop_back();
      }
      if (blocks_.empty()) first_capacity_ = 0;
      blocks_.shrink_to_fit();
      size_ = std::min(size_, capacity());
    }
    std::vector<T*> blocks_;
    std::size_t first_capacity_ = 0;
    std::size_t size_ = 0;
  };

  // Strings in blocks that never move: a stored string is never copied again
  // as more are stored (no moment with an old and a new buffer both alive),
  // and views of it stay valid until the next clear. The first blocks are
  // small, so that a small page takes little, and double up to one fixed
  // size; a large string that does not fit the current block gets a block of
  // its own. Regular blocks are kept for the next document; a string's
  // offset is its block's number in the high bits and its place below.
  class StringArena {
   public:
    static constexpr unsigned kShift = 18;
    static constexpr std::size_t kBlock = std::size_t{1} << kShift;  // 256 KiB
    static constexpr std::size_t kFirstBlock = 4096;

    StringArena() { clear(); }
    StringArena(StringArena&&) noexcept = default;
    StringArena& operator=(StringArena&&) noexcept = default;

    char* at(std::uint32_t offset) { return blocks_[offset >> kShift] + (offset & (kBlock - 1)); }
    const char* at(std::uint32_t offset) const { return blocks_[offset >> kShift] + (offset & (kBlock - 1)); }
    // Room for `size` bytes in one piece, not yet written: its offset.
    std::uint32_t allocate(std::size_t size);
    // Whether the string at `offset` of `length` bytes is the last one taken
    // from the current block and the block has `more` bytes left after it;
    // if so, those bytes are now the string's.
    bool grow_last(std::uint32_t offset, std::size_t length, std::size_t more);
    // Forgets every string; regular blocks stay for the next document.
    void clear();
    // Gives back regular blocks, last first, until at most `keep_bytes` remain.
    void keep_bytes(std::size_t keep_bytes);
    // A hint for a fresh arena: the size of its first block.
    void expect(std::size_t bytes);
    std::size_t capacity_bytes() const;

   private:
    struct Owned {
      std::unique_ptr<char[]> data;
      std::size_t size = 0;
    };
    std::uint32_t add_block(char* data);
    // This document's blocks by number; number 0 is an empty block that
    // empty strings point into.
    std::vector<char*> blocks_;
    std::vector<Owned> regular_;  // in the order documents take them
    std::vector<Owned> own_;      // a large string each, freed at clear
    std::size_t regular_used_ = 0;  // regular blocks taken by this document
    std::uint32_t current_ = 0;     // number of the block strings are taken from
    std::size_t used_ = 0;          // bytes of it taken
    std::size_t size_ = 0;          // its size
    std::size_t first_block_ = kFirstBlock;
  };

  // Offset and length in the arena, or in the input when the length's top bit is set.
  struct Span {
    std::uint32_t offset = 0;
    std::uint32_t length = 0;
  };
  static constexpr std::uint32_t kInInput = 0x80000000u;
  // A name or attribute count too large for its 16 bits is kept aside.
  static constexpr std::uint32_t kWide = 0xFFFF;
  using Node = NodeRecord;  // an element's a and b: see set_attribute_range; others: a Span
  struct StoredAttribute {
    Span name;
    Span value;
  };
  struct AttributeRange {
    std::uint32_t first = 0;
    std::uint32_t count = 0;
  };

  NodeId append_node(NodeId parent, NodeKind kind, std::string_view data);
  NodeId create_node(NodeKind kind, std::string_view data);
  // Every text and attribute the parser keeps is stored: a view of the input
  // where it lies there (defined here, where the calls are inlined).
  Span store(std::string_view s) {
    if (!s.empty() && in_input(s)) {
      text_bytes_ += s.size();
      return {static_cast<std::uint32_t>(s.data() - input_.data()), static_cast<std::uint32_t>(s.size()) | kInInput};
    }
    return store_in_arena(s);
  }
  Span store_in_arena(std::string_view s);
  std::string_view view(Span s) const {
    if (s.length & kInInput) return {input_.data() + s.offset, s.length & ~kInInput};
    return {strings_.at(s.offset), s.length};
  }
  static Span text_span(const Node& n) { return {n.a, n.b}; }
  static NodeKind kind_of(const Node& n) { return static_cast<NodeKind>(n.kind_ns & 7); }
  std::uint32_t name_number(std::string_view name, Namespace ns, Tag tag);
  // The number of a name the known-tag shortcut did not give, noted in `known` when not null.
  [[gnu::noinline]] std::uint32_t numbered_name(std::string_view name, std::uint32_t* known);
  AttributeRange attribute_range(NodeId id) const;
  void set_attribute_range(NodeId id, AttributeRange range);

  std::string_view input_;
  std::vector<char> owned_input_;  // a vector: moving the tree keeps input_ valid
  std::size_t text_bytes_ = 0;
  NodeStore nodes_;
  Blocks<StoredAttribute, 13> attributes_;
  std::vector<std::pair<NodeId, NodeId>> template_contents_;  // (template, fragment), by template
  std::vector<std::pair<NodeId, AttributeRange>> doctype_attributes_;
  StringArena strings_;
  // Element names, each stored once: views of the arena (which never moves)
  // by number, numbers by name, and the number last given to each known tag
  // in each namespace. Numbers by name: an open-addressing table of numbers
  // plus one (0: a free slot), at most half full, kept from one document to
  // the next.
  std::vector<std::string_view> names_;
  std::vector<std::uint32_t> name_slots_;
  static constexpr std::size_t kKeptNameSlots = 1024;
  void grow_name_slots();
  std::vector<std::uint32_t> tag_names_;
  std::unordered_map<NodeId, std::uint32_t> wide_names_;
  std::unordered_map<NodeId, std::uint32_t> wide_counts_;
  // Arena texts that moved to grow, with the bytes reserved for them: text
  // extended again and again (foster-parented runs, a text across many
  // blocks) grows in amortized linear time instead of being copied whole
  // each time, and stays in one piece.
  std::unordered_map<NodeId, std::uint32_t> room_;
};

}  // namespace vellumry::html
