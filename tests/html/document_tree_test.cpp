#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "html/parse.hpp"

namespace vellumry::html {
namespace {

NodeId find_element(const DocumentTree& tree, std::string_view name) {
  for (NodeId id = 0; id < tree.size(); ++id)
    if (tree.is_element(id) && tree.local_name(id) == name) return id;
  return kNoNode;
}

TEST(ParseDocument, NamesAttributesAndKinds) {
  DocumentTree tree = parse_document(
      "<!DOCTYPE html><P Class=\"x\" data-B=\"\" id=q>t</P><MyWidget Foo=1>w</MyWidget><!--c--><svg><foreignObject/>"
      "</svg>");
  EXPECT_EQ(tree.kind(tree.first_child(DocumentTree::document())), NodeKind::Doctype);
  NodeId p = find_element(tree, "p");
  ASSERT_NE(p, kNoNode);
  auto attributes = tree.attributes(p);
  ASSERT_EQ(attributes.size(), 3u);
  EXPECT_EQ(attributes[0].name, "class");
  EXPECT_EQ(attributes[1].name, "data-b");
  EXPECT_EQ(attributes[2].name, "id");
  EXPECT_EQ(tree.attribute(p, "data-b"), std::optional<std::string_view>(""));
  EXPECT_EQ(tree.attribute(p, "missing"), std::nullopt);
  // Unknown elements are lower case too; SVG and MathML names keep the case the
  // standard gives them, and their namespace.
  EXPECT_NE(find_element(tree, "mywidget"), kNoNode);
  NodeId foreign = find_element(tree, "foreignObject");
  ASSERT_NE(foreign, kNoNode);
  EXPECT_EQ(tree.element_namespace(foreign), Namespace::Svg);
  EXPECT_EQ(tree.element_namespace(p), Namespace::Html);
  bool comment = false;
  for (NodeId id = 0; id < tree.size(); ++id) comment |= tree.kind(id) == NodeKind::Comment && tree.text(id) == "c";
  EXPECT_TRUE(comment);
}

TEST(ParseDocument, TextContentSiblingsAndTemplates) {
  DocumentTree tree = parse_document(
      "<div id=d>a<!--x--><b>b<i>c</i></b> <template><p>hidden</p></template>d</div>");
  NodeId div = find_element(tree, "div");
  EXPECT_EQ(tree.text_content(div), "abc d");
  // Template contents are not children: they hang off the template apart.
  NodeId p = find_element(tree, "p");
  NodeId contents = tree.template_contents(find_element(tree, "template"));
  ASSERT_NE(contents, kNoNode);
  EXPECT_EQ(tree.parent(p), contents);
  EXPECT_EQ(tree.text_content(div).find("hidden"), std::string::npos);
  NodeId b = find_element(tree, "b");
  EXPECT_EQ(tree.kind(tree.previous_sibling(b)), NodeKind::Comment);
  EXPECT_EQ(tree.parent(b), div);
  // Whitespace-only text between elements stays in the tree.
  EXPECT_TRUE(tree.is_text(tree.next_sibling(b)));
  EXPECT_EQ(tree.text(tree.next_sibling(b)), " ");
}

TEST(ParseDocument, LeadingByteOrderMarkAndBrokenMarkup) {
  DocumentTree tree = parse_document("\xEF\xBB\xBF<p>x</p>");
  NodeId body = find_element(tree, "body");
  EXPECT_EQ(tree.text_content(body), "x");
  // Only one mark is ignored; a second one is text.
  DocumentTree twice = parse_document("\xEF\xBB\xBF\xEF\xBB\xBFx");
  EXPECT_EQ(twice.text_content(find_element(twice, "body")), "\xEF\xBB\xBFx");
  // Anything parses: stray end tags, unclosed tags, NUL bytes.
  DocumentTree broken = parse_document(std::string("</p><table><td>a<tr><b>\0x", 22));
  EXPECT_NE(find_element(broken, "tbody"), kNoNode);
}

std::size_t depth_of(const DocumentTree& tree, NodeId id) {
  std::size_t depth = 0;
  for (; id != DocumentTree::document(); id = tree.parent(id)) ++depth;
  return depth;
}

TEST(ParseDocument, DepthIsCappedLikeBrowsers) {
  // Below the cap the tree nests as written: <html> is 1, <body> 2, the divs 3 on.
  std::string shallow;
  for (int k = 0; k < 100; ++k) shallow += "<div>";
  DocumentTree small = parse_document(shallow + "x");
  NodeId text = small.size() - 1;
  ASSERT_TRUE(small.is_text(text));
  EXPECT_EQ(depth_of(small, small.parent(text)), 102u);

  // Deeper elements become the last children of the element at the cap; nothing is lost.
  std::string deep;
  for (int k = 0; k < 3000; ++k) deep += "<div>" + std::to_string(k % 10);
  DocumentTree tree = parse_document(deep);
  std::size_t divs = 0, deepest = 0;
  for (NodeId id = 0; id < tree.size(); ++id) {
    if (!tree.is_element(id)) continue;
    divs += tree.local_name(id) == "div";
    deepest = std::max(deepest, depth_of(tree, id));
  }
  EXPECT_EQ(divs, 3000u);
  EXPECT_EQ(deepest, kMaxTreeDepth + 1);
  EXPECT_EQ(tree.text_content(DocumentTree::document()).size(), 3000u);
}

}  // namespace
}  // namespace vellumry::html
