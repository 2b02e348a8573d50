#pragma once
// The project's own compact document tree: nodes in one array, links by index.
// Texts and attribute values that the parser took unchanged from its input are
// views of that input; every other string is copied into one arena. Built once
// by the HTML parser (which may still move nodes while it builds) and read only
// afterwards. A tree can be cleared and built again, keeping its capacity.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace vellumry::html {

// DocumentFragment is only the contents of a template, which are kept out of
// the template's children.
enum class NodeKind : std::uint8_t { Document, Doctype, Comment, Text, Element, ProcessingInstruction, DocumentFragment };

enum class Namespace : std::uint8_t { Html, Svg, MathMl };

using NodeId = std::uint32_t;
inline constexpr NodeId kNoNode = UINT32_MAX;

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

  NodeKind kind(NodeId id) const { return nodes_[id].kind; }
  bool is_element(NodeId id) const { return nodes_[id].kind == NodeKind::Element; }
  bool is_text(NodeId id) const { return nodes_[id].kind == NodeKind::Text; }
  // Element: local name, lower case for HTML elements (SVG and MathML names keep
  // their adjusted case, as "foreignObject"). Other kinds: empty.
  std::string_view local_name(NodeId id) const;
  // Text and comment: the character data. Doctype: its name. Others: empty.
  std::string_view text(NodeId id) const;
  // Absent and empty are different.
  std::optional<std::string_view> attribute(NodeId id, std::string_view name) const;
  std::vector<Attribute> attributes(NodeId id) const;
  std::size_t attribute_count(NodeId id) const { return nodes_[id].attribute_count; }
  Attribute attribute_at(NodeId id, std::size_t k) const;
  Namespace element_namespace(NodeId id) const { return nodes_[id].ns; }
  // A template's contents (a DocumentFragment); kNoNode for other nodes.
  NodeId template_contents(NodeId id) const;
  // Doctype identifiers; absent and empty are different.
  std::optional<std::string_view> doctype_public_id(NodeId id) const { return attribute(id, "public"); }
  std::optional<std::string_view> doctype_system_id(NodeId id) const { return attribute(id, "system"); }

  NodeId parent(NodeId id) const { return nodes_[id].parent; }
  NodeId first_child(NodeId id) const { return nodes_[id].first_child; }
  NodeId last_child(NodeId id) const { return nodes_[id].last_child; }
  NodeId next_sibling(NodeId id) const { return nodes_[id].next_sibling; }
  NodeId previous_sibling(NodeId id) const { return nodes_[id].previous_sibling; }

  // The texts of all descendant text nodes in document order, concatenated.
  std::string text_content(NodeId id) const;
  void append_text_content(NodeId id, std::string& out) const;

  std::size_t size() const { return nodes_.size(); }
  // Bytes of all names, texts and attributes: about the size of the source.
  std::size_t text_bytes() const { return text_bytes_; }
  // Whether `s` lies inside the input the tree views: stored, it stays a view.
  bool in_input(std::string_view s) const;
  // Bytes the tree holds itself (nodes, attributes, arena), input not counted.
  std::size_t capacity_bytes() const;

  // Building. Names are stored as given; callers pass lower-case names.
  NodeId append_element(NodeId parent, std::string_view local_name);
  NodeId append_text(NodeId parent, std::string_view text);
  NodeId append_comment(NodeId parent, std::string_view text);
  NodeId append_doctype(NodeId parent, std::string_view name);
  NodeId append_doctype(NodeId parent, std::string_view name, std::optional<std::string_view> public_id,
                        std::optional<std::string_view> system_id);
  void add_attribute(NodeId element, std::string_view name, std::string_view value);
  // Extends the text of a text node (adjacent character data).
  void extend_text(NodeId text_node, std::string_view more);
  // Building out of order, as the parser needs: nodes created detached, then
  // inserted, moved or cloned.
  NodeId create_element(std::string_view local_name, Namespace ns);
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
  ChildRange children(NodeId id) const { return {this, nodes_[id].first_child}; }

 private:
  // Offset and length in the arena, or in the input when the length's top bit is set.
  struct Span {
    std::uint32_t offset = 0;
    std::uint32_t length = 0;
  };
  static constexpr std::uint32_t kInInput = 0x80000000u;
  struct Node {
    NodeKind kind;
    Namespace ns = Namespace::Html;
    NodeId parent = kNoNode;
    NodeId first_child = kNoNode;
    NodeId last_child = kNoNode;
    NodeId next_sibling = kNoNode;
    NodeId previous_sibling = kNoNode;
    Span data;  // name of an element, text of the others
    std::uint32_t first_attribute = 0;
    std::uint32_t attribute_count = 0;
  };
  struct StoredAttribute {
    Span name;
    Span value;
  };

  NodeId append_node(NodeId parent, NodeKind kind, std::string_view data);
  NodeId create_node(NodeKind kind, std::string_view data);
  Span store(std::string_view s);
  Span store_in_arena(std::string_view s);
  std::string_view view(Span s) const {
    if (s.length & kInInput) return {input_.data() + s.offset, s.length & ~kInInput};
    return {strings_.data() + s.offset, s.length};
  }

  std::string_view input_;
  std::vector<char> owned_input_;  // a vector: moving the tree keeps input_ valid
  std::size_t text_bytes_ = 0;
  std::vector<Node> nodes_;
  std::vector<StoredAttribute> attributes_;
  std::vector<std::pair<NodeId, NodeId>> template_contents_;  // (template, fragment), by template
  std::string strings_;
  // Arena texts that grew out of place, with the bytes reserved for them:
  // text extended again and again (foster-parented runs) grows in amortized
  // linear time instead of being copied whole each time.
  std::unordered_map<NodeId, std::uint32_t> room_;
};

}  // namespace vellumry::html
