#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "html/parse.hpp"
#include "html/tree_dump.hpp"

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

TEST(ParseDocument, ManyDistinctNamesAndAttributes) {
  // More distinct element names, and more attributes on one element, than a
  // node's own small fields count: they stay exact, and a cloned element
  // (reopened after a misnested end tag) keeps all its attributes.
  const int n = 70000;
  std::string html = "<body><b";
  for (int k = 0; k < n; ++k) html += " a" + std::to_string(k);
  html += "><p>";
  for (int k = 0; k < n; ++k) html += "<x" + std::to_string(k) + "></x" + std::to_string(k) + ">";
  html += "</b>z</p>";
  DocumentTree tree = parse_document(html);
  std::vector<NodeId> bs;
  for (NodeId id = 0; id < tree.size(); ++id)
    if (tree.is_element(id) && tree.local_name(id) == "b") bs.push_back(id);
  ASSERT_EQ(bs.size(), 2u);
  for (NodeId b : bs) {
    EXPECT_EQ(tree.attribute_count(b), std::size_t(n));
    EXPECT_EQ(tree.attribute_at(b, n - 1).name, "a" + std::to_string(n - 1));
    EXPECT_TRUE(tree.attribute(b, "a0"));
  }
  NodeId last = find_element(tree, "x" + std::to_string(n - 1));
  ASSERT_NE(last, kNoNode);
  EXPECT_EQ(tree.local_name(tree.previous_sibling(last)), "x" + std::to_string(n - 2));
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
  const std::string with_nul("</p><table><td>a<tr><b>\0x", 22);
  DocumentTree broken = parse_document(with_nul);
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
  shallow += "x";
  DocumentTree small = parse_document(shallow);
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

TEST(ParseDocument, SelectedContentInsideItsOptionIsLeftAsItIs) {
  // The option's copy would go into the option itself, again and again.
  DocumentTree tree = parse_document("<select><option>a<selectedcontent>b</selectedcontent></option><option>c</select>");
  EXPECT_LT(tree.size(), 20u);
  EXPECT_EQ(tree.text_content(DocumentTree::document()), "abc");
}

std::size_t deepest_node(const DocumentTree& tree) {
  std::size_t deepest = 0;
  std::vector<std::pair<NodeId, std::size_t>> stack{{DocumentTree::document(), 0}};
  while (!stack.empty()) {
    const auto [node, depth] = stack.back();
    stack.pop_back();
    deepest = std::max(deepest, depth);
    for (NodeId child : tree.children(node)) stack.push_back({child, depth + 1});
  }
  return deepest;
}

TEST(ParseDocument, SelectedContentCopyStaysUnderTheCap) {
  // The selected option's contents are copied into a selectedcontent near
  // the cap: the copy is capped as its original was.
  std::string page;
  for (int k = 0; k < 400; ++k) page += "<div>";
  page += "<select><button>";
  for (int k = 0; k < 105; ++k) page += "<span>";
  page += "<selectedcontent></selectedcontent></button><option>";
  for (int k = 0; k < 100; ++k) page += "<span>";
  page += "deep</select>";
  DocumentTree tree = parse_document(page);
  EXPECT_LE(deepest_node(tree), kMaxTreeDepth + 2);
  EXPECT_EQ(tree.text_content(DocumentTree::document()), "deepdeep");
}

TEST(ParseDocument, TemplatesNestedPastTheCapStayNearIt) {
  // Template contents count from their template's depth. Past the cap, a
  // template inside another's contents joins the outermost contents there,
  // and keeps its text hidden from the document.
  std::string page;
  for (int k = 0; k < 600; ++k) page += "<div>";
  // Many, so that closing them at the end of the file would overflow a
  // stack that took a call per template.
  for (int k = 0; k < 100000; ++k) page += "<template>t";
  DocumentTree tree = parse_document(page);
  std::size_t deepest = 0, templates = 0;
  std::vector<std::pair<NodeId, std::size_t>> stack{{DocumentTree::document(), 0}};
  while (!stack.empty()) {
    const auto [node, depth] = stack.back();
    stack.pop_back();
    deepest = std::max(deepest, depth);
    templates += tree.is_element(node) && tree.local_name(node) == "template";
    for (NodeId child : tree.children(node)) stack.push_back({child, depth + 1});
    if (NodeId contents = tree.template_contents(node); contents != kNoNode) stack.push_back({contents, depth});
  }
  EXPECT_EQ(templates, 100000u);
  EXPECT_LE(deepest, kMaxTreeDepth + 3);
  EXPECT_EQ(tree.text_content(DocumentTree::document()), "");
}

bool inside(std::string_view part, std::string_view whole) {
  return std::less_equal<>()(whole.data(), part.data()) &&
         std::less_equal<>()(part.data() + part.size(), whole.data() + whole.size());
}

// The text of the body's first text node, or of the value of the first a's title.
struct ViewCase {
  std::string html;
  std::string text;
  bool viewed;  // the tree points into the input instead of holding a copy
};

std::string repeated(std::string_view s, int times) {
  std::string out;
  for (int k = 0; k < times; ++k) out += s;
  return out;
}

TEST(ParseDocument, UnchangedTextsAndValuesViewTheInput) {
  const ViewCase texts[] = {
      {"<p>plain words</p>", "plain words", true},
      {"<p>a < b and c & d</p>", "a < b and c & d", true},   // characters that start nothing
      {"<p>x &amp; y</p>", "x & y", false},                  // a reference changes the text
      {"<p>a<!---->b</p>", "a", true},                       // two text nodes
      {"<table>a<tr>b</table>", "ab", false},                // foster-parented runs join
      {"<table>\n  <tr><td>x</td></tr></table>", "\n  ", true},  // white space between a table's tags
      {std::string("<table>\n") + '\0' + " <tr></table>", "\n ", false},  // NUL dropped
      {"<table>" + repeated("ab<tr><td>c</td></tr>", 300), repeated("ab", 300), false},
      {"<pre>\nline</pre>", "line", true},                  // the first line feed dropped
      {"<p>a</p>", "a", true},
  };
  for (const ViewCase& c : texts) {
    DocumentTree tree = parse_document(c.html);
    NodeId text = kNoNode;
    for (NodeId id = 0; id < tree.size() && text == kNoNode; ++id)
      if (tree.is_text(id)) text = id;
    ASSERT_NE(text, kNoNode) << c.html;
    EXPECT_EQ(tree.text(text), c.text) << c.html;
    EXPECT_EQ(inside(tree.text(text), c.html), c.viewed) << c.html;
  }
  const ViewCase values[] = {
      {"<a title='x?a=1&b=2'>", "x?a=1&b=2", true},
      {"<a title=plain>", "plain", true},
      {"<a title='&lt;b&gt;'>", "<b>", false},
      {"<a title='&notit;'>", "&notit;", true},  // no reference inside a value's word
      {"<a title=''>", "", false},
  };
  for (const ViewCase& c : values) {
    DocumentTree tree = parse_document(c.html);
    auto title = tree.attribute(find_element(tree, "a"), "title");
    ASSERT_TRUE(title) << c.html;
    EXPECT_EQ(*title, c.text) << c.html;
    if (!title->empty()) {
      EXPECT_EQ(inside(*title, c.html), c.viewed) << c.html;
    }
  }
  const ViewCase comments[] = {
      {"<!-- note -->", " note ", true},
      {"<p><!--a -- b<!--c--></p>", "a -- b<!--c", true},
      {"<?xml version='1.0'?>", "?xml version='1.0'?", true},  // bogus comments too
      {"</3 x>", "3 x", true},
      {"<!--a--!>", "a", true},
      {"<!--unclosed", "unclosed", true},
      {std::string("<!--a") + '\0' + "b-->", "a\xEF\xBF\xBD" "b", false},  // NUL replaced
  };
  for (const ViewCase& c : comments) {
    DocumentTree tree = parse_document(c.html);
    NodeId comment = kNoNode;
    for (NodeId id = 0; id < tree.size() && comment == kNoNode; ++id)
      if (tree.kind(id) == NodeKind::Comment) comment = id;
    ASSERT_NE(comment, kNoNode) << c.html;
    EXPECT_EQ(tree.text(comment), c.text) << c.html;
    EXPECT_EQ(inside(tree.text(comment), c.html), c.viewed) << c.html;
  }
}

TEST(DocumentTree, ArenaTextsStayWholeAcrossBlocks) {
  // Texts that are not views of the input live in the arena. Two texts grow
  // by small pieces, in turns, past many of its blocks, among other strings
  // stored between the pieces: each stays one intact text, and what was
  // stored earlier is still there, at the place it was first seen.
  DocumentTree tree;
  const std::string input = "<input>";
  tree.clear(input);
  NodeId body = tree.append_element(DocumentTree::document(), "body");
  NodeId first = tree.append_text(body, std::string("head:"));
  NodeId second = tree.append_text(body, std::string("b"));
  NodeId early = tree.append_comment(body, std::string(70000, 'c'));  // a quarter block and more: its own
  std::string_view early_view = tree.text(early);
  std::string expected_first = "head:", expected_second = "b";
  for (int k = 0; k < 200000; ++k) {
    std::string piece = std::to_string(k) + ";";
    tree.extend_text(first, piece);
    expected_first += piece;
    if (k % 3 == 0) {
      tree.extend_text(second, "xy");
      expected_second += "xy";
    }
    if (k % 1000 == 0) {
      std::string number = std::to_string(k);
      NodeId e = tree.append_element(body, std::string(1, 'e').append(number));
      tree.add_attribute(e, std::string(1, 'n').append(number), std::string(k % 7000, 'v'));
    }
  }
  EXPECT_GT(expected_first.size(), std::size_t{4} << 18);  // four blocks of the largest size
  EXPECT_EQ(tree.text(first), expected_first);
  EXPECT_EQ(tree.text(second), expected_second);
  EXPECT_EQ(tree.text(early).data(), early_view.data());
  EXPECT_EQ(early_view, std::string(70000, 'c'));
  for (NodeId id = 0; id < tree.size(); ++id) {
    if (!tree.is_element(id) || tree.local_name(id) == "body") continue;
    std::string number(tree.local_name(id).substr(1));
    EXPECT_EQ(tree.attribute(id, std::string(1, 'n').append(number)), std::string(std::stoi(number) % 7000, 'v'));
  }
  EXPECT_EQ(tree.text_content(body), expected_first + expected_second);
  // The arena is reused for the next document and given back when asked.
  std::size_t grown = tree.capacity_bytes();
  tree.clear();
  EXPECT_LE(tree.capacity_bytes(), grown);
  tree.release_if_larger(0);
  EXPECT_LT(tree.capacity_bytes(), 4096u);
}

TEST(ParseDocument, LineEndsRewrittenInPlaceGiveTheSameTree) {
  const std::vector<std::string> pages = {
      "<!DOCTYPE html>\r\n<html>\r\n<body>\r\n<p title='a\r\nb\rc'>one\r\ntwo\rthree\n</p>\r\n</body>",
      "\xEF\xBB\xBF<pre>\r\n\r\nx\r\r\ny</pre><!-- c\r\nd -->\r",
      "<table>\r\n<tr>\r<td>a&amp;\r\nb</td>\r\n</table><textarea>\r\nt\r</textarea>",
      "\r\n\r\r\n<script>x\r\ny</script><svg><title>\r\nq</title></svg>\r",
  };
  for (const std::string& page : pages) {
    const DocumentTree copied = parse_document(page);
    std::string text = page;
    DocumentTree in_place;
    parse_document_in_place(text, in_place);
    EXPECT_EQ(testing::dump_tree(in_place), testing::dump_tree(copied)) << page;
    EXPECT_EQ(text.find('\r'), std::string::npos) << page;
    // The rewritten text is what the tree views, and parses to the same tree.
    NodeId body = find_element(in_place, "body");
    for (NodeId c = in_place.first_child(body); c != kNoNode; c = in_place.next_sibling(c))
      if (in_place.is_text(c)) {
        EXPECT_TRUE(inside(in_place.text(c), text)) << page;
      }
    EXPECT_EQ(testing::dump_tree(parse_document(text)), testing::dump_tree(copied)) << page;
  }
}

TEST(ParseDocument, OneTreeServesManyDocuments) {
  DocumentTree tree;
  // Line ends are rewritten in a copy the tree keeps; its texts view that copy.
  const std::string first = "<p title='t\r\nu'>one\r\ntwo\rthree</p>";
  parse_document(first, tree);
  NodeId p = find_element(tree, "p");
  EXPECT_EQ(tree.text_content(p), "one\ntwo\nthree");
  EXPECT_EQ(tree.attribute(p, "title"), std::optional<std::string_view>("t\nu"));
  DocumentTree moved = std::move(tree);
  EXPECT_EQ(moved.text_content(find_element(moved, "p")), "one\ntwo\nthree");

  const std::string second = "<div>other</div>";
  parse_document(second, moved);
  EXPECT_EQ(find_element(moved, "p"), kNoNode);
  EXPECT_EQ(moved.text_content(find_element(moved, "body")), "other");
  // Names a page before numbered do not leak into the next, however many.
  std::string many;
  for (int k = 0; k < 3000; ++k) many += "<x" + std::to_string(k) + ">";
  parse_document(many, moved);
  EXPECT_NE(find_element(moved, "x2999"), kNoNode);
  parse_document("<x7>a</x7><y>b</y>", moved);
  EXPECT_EQ(moved.text_content(find_element(moved, "x7")), "a");
  EXPECT_EQ(moved.text_content(find_element(moved, "y")), "b");
  EXPECT_EQ(find_element(moved, "x2999"), kNoNode);
  moved.release_if_larger(0);
  EXPECT_EQ(moved.size(), 1u);
  EXPECT_EQ(moved.capacity_bytes() < 4096, true);
}

}  // namespace
}  // namespace vellumry::html
