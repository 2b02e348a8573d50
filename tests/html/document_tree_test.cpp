#include <gtest/gtest.h>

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
  // Unknown and foreign elements are lower case too.
  EXPECT_NE(find_element(tree, "mywidget"), kNoNode);
  EXPECT_NE(find_element(tree, "foreignobject"), kNoNode);
  bool comment = false;
  for (NodeId id = 0; id < tree.size(); ++id) comment |= tree.kind(id) == NodeKind::Comment && tree.text(id) == "c";
  EXPECT_TRUE(comment);
}

TEST(ParseDocument, TextContentSiblingsAndTemplates) {
  DocumentTree tree = parse_document(
      "<div id=d>a<!--x--><b>b<i>c</i></b> <template><p>hidden</p></template>d</div>");
  NodeId div = find_element(tree, "div");
  EXPECT_EQ(tree.text_content(div), "abc d");
  EXPECT_EQ(find_element(tree, "p"), kNoNode);  // template contents are not children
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

}  // namespace
}  // namespace vellumry::html
