// The HTML parser alone, much faster per input than a whole conversion: the
// tree it builds must be well formed whatever the bytes. Every child's parent
// and sibling links agree with its parent's list, nothing nests deeper than
// the cap, names are what the tokenizer can produce, and all text is UTF-8.
// Parsed again with its nodes packed as it goes, the page gives the same tree.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "encoding/encoding.hpp"
#include "html/parse.hpp"
#include "tree_difference.hpp"
#include "util/text.hpp"

namespace {

using namespace vellumry;
using html::DocumentTree;
using html::NodeId;

constexpr std::size_t kAdoptionSlack = 16;

[[noreturn]] void fail(const char* what, std::string_view detail) {
  std::fprintf(stderr, "parse_fuzz: %s: [%.*s]\n", what, static_cast<int>(detail.size()), detail.data());
  std::abort();
}

bool has_ascii_upper(std::string_view s) {
  for (char c : s)
    if (c >= 'A' && c <= 'Z') return true;
  return false;
}

// A tag or attribute name ends at whitespace, '/' or '>'; it is never empty.
void check_name(std::string_view name, const char* what) {
  if (name.empty()) fail(what, "empty name");
  for (char c : name)
    if (c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == '/' || c == '>' || c == '\0')
      fail(what, name);
  if (!text::is_valid_utf8(name)) fail(what, "name is not UTF-8");
}

void check_node(const DocumentTree& tree, NodeId node) {
  switch (tree.kind(node)) {
    case html::NodeKind::Element: {
      const std::string_view name = tree.local_name(node);
      check_name(name, "element name");
      if (tree.element_namespace(node) == html::Namespace::Html && has_ascii_upper(name))
        fail("HTML element name with capitals", name);
      for (std::size_t k = 0; k < tree.attribute_count(node); ++k) {
        const html::Attribute a = tree.attribute_at(node, k);
        // Foreign attributes keep a prefix ("xlink:href"); that is still one name.
        check_name(a.name, "attribute name");
        if (!text::is_valid_utf8(a.value)) fail("attribute value is not UTF-8", a.value);
        for (std::size_t j = 0; j < k; ++j)
          if (tree.attribute_at(node, j).name == a.name) fail("attribute given twice", a.name);
      }
      break;
    }
    case html::NodeKind::Text:
      if (tree.text(node).empty()) fail("empty text node", "");
      [[fallthrough]];
    case html::NodeKind::Comment:
      if (!text::is_valid_utf8(tree.text(node))) fail("text is not UTF-8", tree.text(node));
      if (tree.first_child(node) != html::kNoNode) fail("character data with children", tree.text(node));
      break;
    default:
      break;
  }
}

// The same page parsed with older nodes packed as the parser goes (from the
// first chunk on) must give the same tree, node for node.
void check_packed_same(const std::string& input, const DocumentTree& whole) {
  DocumentTree packed;
  packed.pack_from(0);
  html::parse_document(input, packed);
  if (std::string difference = testing::tree_difference(packed, whole); !difference.empty())
    fail("packed tree differs", difference);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string input =
      encoding::decode(std::string_view(reinterpret_cast<const char*>(data), size), encoding::Encoding::utf_8).text;
  const DocumentTree tree = html::parse_document(input);
  check_packed_same(input, tree);

  // Depth-first from the document and from every template's contents.
  std::vector<std::pair<NodeId, std::size_t>> stack{{DocumentTree::document(), 0}};
  std::vector<bool> seen(tree.size(), false);
  while (!stack.empty()) {
    const auto [node, depth] = stack.back();
    stack.pop_back();
    if (node >= tree.size()) fail("node out of range", "");
    if (seen[node]) fail("node reached twice", tree.local_name(node));
    seen[node] = true;
    // Elements past the cap become children of the element at the cap; the
    // adoption agency may push a subtree at the cap a few levels further.
    if (depth > html::kMaxTreeDepth + kAdoptionSlack + (tree.is_element(node) ? 0 : 1))
      fail("deeper than the cap", tree.local_name(node));
    check_node(tree, node);
    NodeId previous = html::kNoNode;
    for (NodeId child = tree.first_child(node); child != html::kNoNode; child = tree.next_sibling(child)) {
      if (child >= tree.size()) fail("child out of range", tree.local_name(node));
      if (tree.parent(child) != node) fail("child's parent is another node", tree.local_name(child));
      if (tree.previous_sibling(child) != previous) fail("sibling links disagree", tree.local_name(child));
      if (tree.kind(child) == html::NodeKind::Document) fail("document as a child", "");
      previous = child;
      stack.push_back({child, depth + 1});
    }
    if (tree.last_child(node) != previous) fail("last child is not the last in the list", tree.local_name(node));
    if (NodeId contents = tree.template_contents(node); contents != html::kNoNode) {
      if (tree.kind(contents) != html::NodeKind::DocumentFragment) fail("template contents is no fragment", "");
      if (tree.parent(contents) != html::kNoNode) fail("template contents has a parent", "");
      // The contents count from the template's depth: the cap applies to them as to its children.
      stack.push_back({contents, depth});
    }
  }
  return 0;
}
