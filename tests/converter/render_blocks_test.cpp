// List numbering, lists side by side, tables whose cells hold blocks and
// table captions, each rendered as a reader's renderer would: the rendering
// must show the page's text, structure and code, and no element the page
// lacks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "converter/converter.hpp"
#include "html/parse.hpp"
#include "support/convert.hpp"
#include "support/markdown_render.hpp"

namespace vellumry::converter {
namespace {

using testing::convert;

// The code of every code block of a rendering, references decoded.
std::vector<std::string> rendered_code(std::string_view html) {
  std::vector<std::string> codes;
  for (size_t at = html.find("<pre><code"); at != std::string_view::npos; at = html.find("<pre><code", at)) {
    const size_t start = html.find('>', at + 5) + 1;
    const size_t end = html.find("</code></pre>", start);
    std::string code;
    for (size_t i = start; i < end; ++i) {
      static const std::pair<std::string_view, char> refs[] = {
          {"&lt;", '<'}, {"&gt;", '>'}, {"&amp;", '&'}, {"&quot;", '"'}};
      bool replaced = false;
      for (const auto& [ref, c] : refs) {
        if (html.substr(i, ref.size()) == ref) {
          code += c;
          i += ref.size() - 1;
          replaced = true;
          break;
        }
      }
      if (!replaced) code += html[i];
    }
    codes.push_back(std::move(code));
    at = end;
  }
  return codes;
}

using E = std::vector<std::string>;
using S = std::vector<std::string>;

struct Rendering {
  std::string html;
  // The elements of the rendering in order, and its text.
  E elements;
  std::string text;
  // Pieces of the rendered HTML that must be there (attributes such as start
  // and colspan), and the code of its code blocks, in order.
  S contains = {};
  S code = {};
};

void check_renderings(const std::vector<Rendering>& cases, bool heading_links = true) {
  for (const auto& c : cases) {
    const std::string markdown = convert(c.html, testing::heading_links(heading_links));
    const std::string html = testing::render_gfm(markdown);
    const std::string where = c.html + "\nMarkdown:\n" + markdown + "HTML:\n" + html;
    EXPECT_EQ(testing::rendered_elements(html), c.elements) << where;
    EXPECT_EQ(testing::rendered_text(html), c.text) << where;
    for (const auto& piece : c.contains) EXPECT_NE(html.find(piece), std::string::npos) << piece << "\n" << where;
    EXPECT_EQ(rendered_code(html), c.code) << where;
  }
}

TEST(RenderBlocks, OrderedListsKeepTheirStart) {
  check_renderings({
      {"<ol start=\"3\"><li>c</li><li>d</li></ol>", E{"ol", "li", "li"}, "c d", S{"<ol start=\"3\">"}},
      {"<ol start=\"0\"><li>z</li><li>o</li></ol>", E{"ol", "li", "li"}, "z o", S{"<ol start=\"0\">"}},
      // Read as a browser reads an integer: whitespace, sign, digits, the rest ignored.
      {"<ol start=\" +7th\"><li>s</li></ol>", E{"ol", "li"}, "s", S{"<ol start=\"7\">"}},
      {"<ol start=\"x\"><li>a</li></ol>", E{"ol", "li"}, "a", S{"<ol>"}},
      // A marker carries no sign and at most nine digits: the nearest number it can carry.
      {"<ol start=\"-2\"><li>m</li></ol>", E{"ol", "li"}, "m", S{"<ol start=\"0\">"}},
      {"<ol start=\"999999998\"><li>a</li><li>b</li><li>c</li></ol>", E{"ol", "li", "li", "li"}, "a b c",
       S{"<ol start=\"999999998\">"}},
      {"<ol start=\"1234567890\"><li>a</li></ol>", E{"ol", "li"}, "a", S{"<ol start=\"999999999\">"}},
      // Beyond what a browser holds the attribute counts as absent.
      {"<ol start=\"99999999999\"><li>a</li></ol>", E{"ol", "li"}, "a", S{"<ol>"}},
      // A list starting at another number cannot interrupt the text above it.
      {"<ol><li>a<ol start=\"3\"><li>b</li><li>c</li></ol></li></ol>", E{"ol", "li", "p", "ol", "li", "li"}, "a b c",
       S{"<ol start=\"3\">"}},
      {"<ul><li>a<ol start=\"0\"><li>b</li></ol></li></ul>", E{"ul", "li", "p", "ol", "li"}, "a b",
       S{"<ol start=\"0\">"}},
      {"<ol start=\"4\">text<li>a</li></ol>", E{"p", "ol", "li"}, "text a", S{"<ol start=\"4\">"}},
      {"<blockquote>q<ol start=\"2\"><li>a</li></ol></blockquote>", E{"blockquote", "p", "ol", "li"}, "q a",
       S{"<ol start=\"2\">"}},
      // Text standing in the list between its items ends it for the renderer.
      {"<ol start=\"7\"><li><p>x</p><p>y</p></li>t<li>a<pre>code</pre>b</li></ol>",
       E{"ol", "li", "p", "p", "p", "ol", "li", "p", "pre", "code", "p"}, "x y t a code b",
       S{"<ol start=\"7\">", "<ol start=\"8\">"}, S{"code\n"}},
      // Starting at 1 changes nothing.
      {"<ol><li>a<ol><li>b</li></ol></li></ol>", E{"ol", "li", "ol", "li"}, "a b"},
  });
}

TEST(RenderBlocks, AdjacentListsStayApart) {
  check_renderings({
      {"<ul><li>a</li></ul><ul><li>b</li></ul>", E{"ul", "li", "ul", "li"}, "a b"},
      {"<ul><li>a</li></ul><ul><li>b</li></ul><ul><li>c</li></ul>", E{"ul", "li", "ul", "li", "ul", "li"}, "a b c"},
      {"<ol><li>a</li></ol><ol start=\"5\"><li>b</li></ol>", E{"ol", "li", "ol", "li"}, "a b",
       S{"<ol start=\"5\">"}},
      {"<ol><li>a</li></ol><!-- c --><div> </div><ol><li>b</li></ol>", E{"ol", "li", "ol", "li"}, "a b"},
      {"<ul><li>a</li></ul><ol><li>b</li></ol><ul><li>c</li></ul>", E{"ul", "li", "ol", "li", "ul", "li"}, "a b c"},
      {"<blockquote><ol><li>a</li></ol><ol><li>b</li></ol></blockquote>", E{"blockquote", "ol", "li", "ol", "li"},
       "a b"},
      {"<ul><li>a<ul><li>x</li></ul><ul><li>y</li></ul></li></ul>", E{"ul", "li", "p", "ul", "li", "ul", "li"},
       "a x y"},
      // A list of the other bullet is still one for a thematic break in it.
      {"<ul><li>a</li></ul><ul><li><hr>b</li></ul>", E{"ul", "li", "ul", "li", "hr"}, "a b"},
      // Lists apart in the page that were apart anyway keep their bullets.
      {"<ul><li>a</li></ul><p>x</p><ul><li>b</li></ul>", E{"ul", "li", "p", "ul", "li"}, "a x b"},
      {"<ul><li>One</li><li>Two<ul><li>Sub</li></ul></li><li>Three</li></ul>",
       E{"ul", "li", "p", "li", "p", "ul", "li", "li", "p"}, "One Two Sub Three"},
  });
  // Bullets of lists opening together share one line; three of one kind
  // with nothing after them would be a thematic break.
  check_renderings({
      {"<ul><li><ul><li><ul><li></li><li></li></ul></li></ul></li></ul>", E{"ul", "li", "ul", "li", "ul", "li", "li"}, ""},
      {"<ol><li><ul><li><ul><li><ul><li></li></ul></li></ul></li></ul></li></ol>",
       E{"ol", "li", "ul", "li", "ul", "li", "ul", "li"}, ""},
      {"<blockquote><ul><li><ul><li><ul><li>a</li><li>b</li></ul></li></ul></li></ul></blockquote>",
       E{"blockquote", "ul", "li", "ul", "li", "ul", "li", "li"}, "a b"},
  });
  // Only the list that would join its neighbour changes.
  EXPECT_EQ(convert("<ul><li>a</li></ul><ul><li>b</li></ul>"), "- a\n\n+ b\n");
  EXPECT_EQ(convert("<ol><li>a</li></ol><ol><li>b</li></ol>"), "1. a\n\n1) b\n");
  EXPECT_EQ(convert("<ul><li>a</li></ul><p>x</p><ul><li>b</li></ul>"), "- a\n\nx\n\n- b\n");
}

TEST(RenderBlocks, FramesAroundBlocksAreUnwrapped) {
  check_renderings({
      // Texinfo's example: an empty cell for the margin, the code beside it.
      {"<table class=\"cartouche\"><tr><td>&nbsp;</td><td><pre class=\"example\">line1\nline2</pre></td></tr></table>",
       E{"pre", "code"}, "line1 line2", S{}, S{"line1\nline2\n"}},
      {"<p>See:</p><table><tr><td><pre>a &lt;b&gt; | c</pre></td></tr></table><p>after</p>", E{"p", "pre", "code", "p"},
       "See: a <b> | c after", S{}, S{"a <b> | c\n"}},
      // A note frame of one column: each row's blocks in order.
      {"<table class=\"note\"><tr><td><h3>Note</h3></td></tr><tr><td><p>One</p><p>Two</p></td></tr>"
       "<tr><td><ul><li>x</li><li>y</li></ul></td></tr></table>",
       E{"h3", "p", "p", "ul", "li", "li"}, "Note One Two x y"},
      // A page header of one row.
      {"<table><tr><td><h1>Manual</h1></td><td><blockquote>motto</blockquote></td></tr></table>",
       E{"h1", "blockquote", "p"}, "Manual motto"},
      {"<table><tr><td>flags</td><td><p>One of:</p><ul><li>A</li><li>B</li></ul></td></tr></table>",
       E{"p", "p", "ul", "li", "li"}, "flags One of: A B"},
      // Frames inside frames.
      {"<table><tr><td><table><tr><td><pre>x</pre></td></tr></table></td></tr></table>", E{"pre", "code"}, "x", S{},
       S{"x\n"}},
  });
}

TEST(RenderBlocks, TablesHoldingBlocksAreHtmlTables) {
  check_renderings({
      {"<table><tr><th>Name</th><th>Meaning</th></tr><tr><td>flags</td><td><p>One of:</p><ul><li>A</li><li>B</li>"
       "</ul></td></tr></table>",
       E{"table", "tbody", "tr", "th", "p", "th", "p", "tr", "td", "p", "td", "p", "ul", "li", "li"},
       "Name Meaning flags One of: A B"},
      {"<table><thead><tr><th>Op</th><th>Code</th></tr></thead><tbody><tr><td>add</td><td><pre>a + b\n  c</pre></td>"
       "</tr><tr><td>sub</td><td><h2>T</h2></td></tr></tbody></table>",
       E{"table", "thead", "tr", "th", "p", "th", "p", "tbody", "tr", "td", "p", "td", "pre", "code", "tr", "td", "p",
         "td", "h2"},
       "Op Code add a + b c sub T", S{}, S{"a + b\n  c\n"}},
      // Spans are kept as attributes; an empty cell stays empty.
      {"<table><tr><td colspan=\"2\" rowspan=\"3\"><blockquote>q</blockquote></td><td></td></tr><tr><td>x</td>"
       "<td>y</td></tr></table>",
       E{"table", "tbody", "tr", "td", "blockquote", "p", "td", "tr", "td", "p", "td", "p"}, "q x y",
       S{"<td colspan=\"2\" rowspan=\"3\">", "<td></td>"}},
      // A nested table makes the outer one hold blocks; an inner one of words is a pipe table.
      {"<table><tr><td>a</td><td>b</td></tr><tr><td><table><tr><td>c|d</td><td>e</td></tr></table></td><td>f</td>"
       "</tr></table>",
       E{"table", "tbody", "tr", "td", "p", "td", "p", "tr", "td", "table", "thead", "tr", "th", "th", "td", "p"},
       "a b c|d e f"},
      {"<table><tr><td>a</td><td>b</td></tr><tr><td><table><tr><td>c</td><td><pre>d</pre></td></tr><tr><td>e</td>"
       "</tr></table></td><td>f</td></tr></table>",
       E{"table", "tbody", "tr", "td", "p", "td", "p", "tr", "td", "table", "tbody", "tr", "td", "p", "td", "pre",
         "code", "tr", "td", "p", "td", "p"},
       "a b c d e f", S{}, S{"d\n"}},
      // A header cell makes even one column a table.
      {"<table><tr><th>Only</th></tr><tr><td><pre>x</pre></td></tr></table>",
       E{"table", "tbody", "tr", "th", "p", "tr", "td", "pre", "code"}, "Only x", S{}, S{"x\n"}},
      // The cells' text is text: tags spelled in it, pipes and markup characters show as written.
      {"<table><tr><td>&lt;/td&gt;&lt;td&gt; *a* | b</td><td><p>&lt;/table&gt;</p><p>&lt;script&gt;x</p></td></tr>"
       "<tr><td>`c`</td></tr></table>",
       E{"table", "tbody", "tr", "td", "p", "td", "p", "p", "tr", "td", "p"},
       "</td><td> *a* | b </table> <script>x `c`"},
      // Inside containers every line carries their prefixes.
      {"<ul><li>item<table><tr><td>a</td><td><pre>x</pre></td></tr><tr><td>b</td><td>c</td></tr></table></li>"
       "<li>next</li></ul>",
       E{"ul", "li", "p", "table", "tbody", "tr", "td", "p", "td", "pre", "code", "tr", "td", "p", "td", "p", "li",
         "p"},
       "item a x b c next", S{}, S{"x\n"}},
      {"<blockquote><table><tr><td><p>a</p><p>b</p></td><td>c</td></tr><tr><td>d</td></tr></table></blockquote>",
       E{"blockquote", "table", "tbody", "tr", "td", "p", "p", "td", "p", "tr", "td", "p"}, "a b c d"},
      // Phrase elements and lists around the table play no part inside it.
      {"<ol><li><b>x<table><tr><td><ol start=\"4\"><li>a</li></ol></td><td>d</td></tr><tr><td>e</td></tr></table>"
       "y</b></li></ol>",
       E{"ol", "li", "p", "strong", "table", "tbody", "tr", "td", "ol", "li", "td", "p", "tr", "td", "p", "p",
         "strong"},
       "x a d e y", S{"<ol start=\"4\">"}},
  });
}

TEST(RenderBlocks, CaptionsAreWritten) {
  check_renderings({
      {"<table><caption>Table 3: limits</caption><tr><th>Name</th><th>Max</th></tr><tr><td>a</td><td>1</td></tr>"
       "</table>",
       E{"p", "table", "thead", "tr", "th", "th", "tbody", "tr", "td", "td"}, "Table 3: limits Name Max a 1"},
      // Written before the table wherever it stands in it; an empty one writes nothing.
      {"<table><tr><td>x</td></tr><caption>late</caption></table>", E{"p", "table", "thead", "tr", "th"}, "late x"},
      {"<table><caption> </caption><tr><td>x</td></tr></table>", E{"table", "thead", "tr", "th"}, "x"},
      {"<table><caption>Cap <b>*1*</b></caption><tr><th>h</th></tr><tr><td><ul><li>i</li></ul></td></tr></table>",
       E{"table", "caption", "p", "strong", "tbody", "tr", "th", "p", "tr", "td", "ul", "li"}, "Cap *1* h i"},
      // Where everything is one line the caption is words too.
      {"<h2>T<table><caption>C</caption><tr><td>x</td></tr></table></h2>", E{"h2"}, "T C x"},
  });
  EXPECT_EQ(convert("<table><caption>Cap</caption><tr><td>x</td></tr></table>"), "Cap\n\n| x |\n| --- |\n");
}

TEST(RenderBlocks, InlineTablesStayPipeTables) {
  // Cells of words, phrase elements, code spans, links and line breaks.
  const std::string html =
      "<table><tr><th>A</th><th colspan=\"2\">B|C</th></tr><tr><td><b>bold</b> <code>x</code></td><td><a "
      "href=\"u\">l</a></td><td>x<br>y</td></tr><tr><td><p>one</p></td></tr></table>";
  EXPECT_EQ(convert(html),
            "| A | B\\|C | B\\|C |\n| --- | --- | --- |\n| **bold** `x` | [l](u) | x<br>y |\n| one |\n");
}

TEST(RenderBlocks, NestedBlockTablesStayWithinBounds) {
  // Tables holding blocks nested deeply, inside lists and quotations: linear
  // output within the converter's bounds, and the walk takes no machine stack.
  std::string page;
  for (int i = 0; i < 3000; ++i)
    page += i % 3 == 0 ? "<table><tr><td>a</td><td>b</td></tr><tr><td>c</td><td><pre>p</pre>"
            : i % 3 == 1 ? "<ul><li>"
                         : "<blockquote>";
  page += "end";
  const std::string markdown = convert(page);
  EXPECT_LE(markdown.size(), 10 * page.size() + (1u << 20));
  EXPECT_NE(markdown.find("end"), std::string::npos);
  EXPECT_NE(markdown.find("<table>"), std::string::npos);

  std::string wide = "<table><tr><td><pre>p</pre>";
  for (int i = 0; i < 20000; ++i) wide += i % 100 == 0 ? "<tr><td colspan=\"1000\" rowspan=\"99999\">" : "<td>";
  const std::string wide_markdown = convert(wide);
  EXPECT_LE(wide_markdown.size(), 10 * wide.size() + (1u << 20));
  EXPECT_NE(wide_markdown.find("<td colspan=\"1000\" rowspan=\"65534\"></td>"), std::string::npos);
}

TEST(RenderBlocks, AnchorModesAgree) {
  // Ids in cells written as anchors are the converter's own HTML inside the cell's Markdown.
  check_renderings(
      {
          {"<table><tr><td><p id=\"x\">a</p><p>b</p></td><td>c</td></tr><tr><td>d</td></tr></table>",
           E{"table", "tbody", "tr", "td", "p", "a", "p", "td", "p", "tr", "td", "p"}, "a b c d",
           S{"<a id=\"x\"></a>"}},
      },
      false);
}

}  // namespace
}  // namespace vellumry::converter
