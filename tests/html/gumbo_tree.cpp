/*
 * Parses HTML with gumbo and rebuilds the result node by node as a DocumentTree. The entry
 * function runs the parse, appends the doctype, then hands the document node to a builder that
 * walks it with an explicit stack and appends to the tree in document order. Element names are
 * settled on the way, so known and unknown tags both come out in one form. Gumbo's output must
 * outlive the walk, as names, text and attribute values are read straight from it.
 */
#include "html/gumbo_tree.hpp"

#include <gumbo.h>

#include <memory>
#include <string>
#include <vector>

#include "util/text.hpp"

namespace vellumry::testing {

using html::DocumentTree;
using html::kNoNode;
using html::NodeId;

namespace {

struct GumboOutputDeleter {
  void operator()(GumboOutput* output) const { gumbo_destroy_output(&kGumboDefaultOptions, output); }
};

std::string element_name(const GumboElement& element) {
  // Known tags have a fixed name in gumbo's table. Only unknown ones need the source text, which
  // for `<My-Tag a=1>` is cut to `My-Tag` below and lowered to `my-tag`.
  if (element.tag != GUMBO_TAG_UNKNOWN) return gumbo_normalized_tagname(element.tag);
  // Unknown elements keep their source spelling in gumbo; names are lower case here.
  GumboStringPiece piece = element.original_tag;
  gumbo_tag_from_original_text(&piece);
  return text::ascii_lower(std::string_view(piece.data, piece.length));
}

class TreeBuilder {
 public:
  explicit TreeBuilder(DocumentTree& tree) : tree_(tree) {}

  // Copies gumbo's nodes below `from` into `into`, iteratively: nesting may be
  // arbitrarily deep.
  void copy_children(const GumboNode* from, NodeId into) {
    struct Frame {
      const GumboVector* children;
      unsigned int next;
      NodeId parent;
      // Text node last appended under this parent, or kNoNode before the first one.
      NodeId last_text;
    };
    std::vector<Frame> stack;
    stack.push_back({children_of(from), 0, into, kNoNode});
    while (!stack.empty()) {
      Frame& frame = stack.back();
      if (frame.children == nullptr || frame.next >= frame.children->length) {
        stack.pop_back();
        continue;
      }
      // The index moves on before any push, so the frame resumes at the next sibling once a
      // child's subtree is finished. A push may also reallocate the stack, so `frame` must not be
      // used after it.
      const auto* node = static_cast<const GumboNode*>(frame.children->data[frame.next++]);
      switch (node->type) {
        case GUMBO_NODE_TEXT:
        case GUMBO_NODE_WHITESPACE:
        case GUMBO_NODE_CDATA: {
          std::string_view text = node->v.text.text;
          // Adjacent character data is one text node, as in the DOM.
          if (frame.last_text != kNoNode && tree_.last_child(frame.parent) == frame.last_text) {
            tree_.extend_text(frame.last_text, text);
          } else {
            frame.last_text = tree_.append_text(frame.parent, text);
          }
          break;
        }
        case GUMBO_NODE_COMMENT:
          tree_.append_comment(frame.parent, node->v.text.text);
          break;
        case GUMBO_NODE_ELEMENT:
        case GUMBO_NODE_TEMPLATE: {
          const GumboElement& element = node->v.element;
          NodeId id = tree_.append_element(frame.parent, element_name(element));
          for (unsigned int k = 0; k < element.attributes.length; ++k) {
            const auto* attr = static_cast<const GumboAttribute*>(element.attributes.data[k]);
            tree_.add_attribute(id, attr->name, attr->value);
          }
          // Template contents belong to a separate fragment, not to the element.
          if (node->type == GUMBO_NODE_ELEMENT) {
            stack.push_back({&element.children, 0, id, kNoNode});
          }
          break;
        }
        case GUMBO_NODE_DOCUMENT:
          break;
      }
    }
  }

 private:
  static const GumboVector* children_of(const GumboNode* node) {
    if (node->type == GUMBO_NODE_DOCUMENT) return &node->v.document.children;
    if (node->type == GUMBO_NODE_ELEMENT) return &node->v.element.children;
    return nullptr;
  }

  DocumentTree& tree_;
};

}  // namespace

DocumentTree parse_with_gumbo(std::string_view html) {
  if (html.starts_with("\xEF\xBB\xBF")) html.remove_prefix(3);
  GumboOptions options = kGumboDefaultOptions;
  options.max_errors = 0;  // the parse errors themselves are of no use here
  // The deleter passes the default options while the parse used a copy; only max_errors differs,
  // so memory is freed by the matching deallocator.
  std::unique_ptr<GumboOutput, GumboOutputDeleter> output(
      gumbo_parse_with_options(&options, html.data(), html.size()));

  DocumentTree tree;
  tree.reserve(html.size() / 16 + 16, html.size() + 64);
  const GumboDocument& document = output->document->v.document;
  // Gumbo keeps the doctype in fields of the document, not among its children, so the walk below
  // would never meet it.
  if (document.has_doctype) tree.append_doctype(DocumentTree::document(), document.name);
  TreeBuilder(tree).copy_children(output->document, DocumentTree::document());
  return tree;
}

}  // namespace vellumry::testing
