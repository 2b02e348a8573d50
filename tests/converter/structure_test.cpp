// Containers, block boundaries, markers, named anchors and code blocks: the
// Markdown must render with the structure the page has.
#include <gtest/gtest.h>

#include "converter/converter.hpp"
#include "html/parse.hpp"
#include "support/convert.hpp"
#include "support/markdown_render.hpp"

namespace vellumry::converter {
namespace {

// Converts HTML fragments to Markdown and checks the result in two ways. Tables of Case pair an
// input with the exact text expected, closing newline included, and check_all converts each with a
// chosen setting for heading links. Where exact text is not enough, the Markdown goes on through
// render_gfm and the element names of the resulting HTML are compared, which catches output that
// looks right but parses differently. The tests share no state, so cases can be added or moved
// freely.
struct Case {
  const char* html;
  const char* markdown;
};

using testing::convert;

// A mismatch is reported with its input and the loop goes on, so one run shows each failing case.
// The parameter hides the function of the same name, so the call has to keep its testing:: prefix.
void check_all(const std::vector<Case>& cases, bool heading_links = true) {
  for (const auto& c : cases)
    EXPECT_EQ(convert(c.html, testing::heading_links(heading_links)), c.markdown) << "input: " << c.html;
}

// The first block in a container shares the marker's line, and later lines repeat a quotation's
// ">" or are indented by the width of the list marker. "10. " is four characters wide, so the
// second block of item ten is indented by four spaces where items one to nine would need three. A
// blank line keeps the ">" without a trailing space, but has no indentation when only lists
// surround it. Nested containers add their prefixes from the outside in, as in "  > ".
TEST(Containers, PrefixesOnEveryLine) {
  check_all({
      {"<blockquote><p>a</p></blockquote>", "> a\n"},
      {"<blockquote><p>a</p><p>b</p></blockquote>", "> a\n>\n> b\n"},
      {"<blockquote><blockquote>x</blockquote></blockquote>", "> > x\n"},
      {"<blockquote><p>a</p><blockquote><p>b</p><p>c</p></blockquote></blockquote>", "> a\n>\n> > b\n> >\n> > c\n"},
      {"<blockquote>Quoted <b>text</b> here</blockquote>", "> Quoted **text** here\n"},
      {"<blockquote>Quoted text</blockquote>", "> Quoted text\n"},
      {"<blockquote>a<br>b</blockquote>", "> a\\\n> b\n"},
      {"<p>x</p><blockquote>q</blockquote><p>y</p>", "x\n\n> q\n\ny\n"},
      {"<ul><li><p>a</p></li></ul>", "- a\n"},
      {"<ol><li><h3>T</h3></li></ol>", "1. ### T\n"},
      {"<ul><li><hr>x</li></ul>", "- ***\n\n  x\n"},
      {"<ul><li><blockquote>q</blockquote></li></ul>", "- > q\n"},
      {"<ul><li><p>a</p><p>b</p></li></ul>", "- a\n\n  b\n"},
      {"<ul><li>x<br>y</li></ul>", "- x\\\n  y\n"},
      {"<ol><li>a<ul><li>b</li></ul></li></ol>", "1. a\n   - b\n"},
      {"<ul><li>One</li><li>Two<ul><li>Sub</li></ul></li><li>Three</li></ul>", "- One\n- Two\n  - Sub\n\n- Three\n"},
      {"<ol><li>a</li><li>b</li><li>c</li><li>d</li><li>e</li><li>f</li><li>g</li><li>h</li><li>i</li><li>j<p>k</p>"
       "</li></ol>",
       "1. a\n2. b\n3. c\n4. d\n5. e\n6. f\n7. g\n8. h\n9. i\n10. j\n\n    k\n"},
      {"<ul><li><pre>code\n\n  more</pre></li></ul>", "- ```\n  code\n\n    more\n  ```\n"},
      {"<blockquote><pre>a\n\nb</pre></blockquote>", "> ```\n> a\n>\n> b\n> ```\n"},
      {"<ul><li><table><tr><th>h</th></tr><tr><td>c</td></tr></table></li></ul>", "- | h |\n  | --- |\n  | c |\n"},
      {"<blockquote><table><tr><td><p>a</p><p>b</p></td></tr></table></blockquote>", "> a\n>\n> b\n"},
      {"<blockquote><table><tr><td><p>a</p><p>b</p></td><td>c</td></tr><tr><td>d</td></tr></table></blockquote>",
       "> <table>\n> <tbody>\n> <tr>\n> <td>\n>\n> a\n>\n> b\n>\n> </td>\n> <td>\n>\n> c\n>\n> </td>\n> </tr>\n> <tr>\n"
       "> <td>\n>\n> d\n>\n> </td>\n> </tr>\n> </tbody>\n> </table>\n"},
      {"<ul><li><blockquote><p>a</p><p>b</p></blockquote></li></ul>", "- > a\n  >\n  > b\n"},
      {"<ul><li><blockquote><ol><li>x<p>z</p></li></ol><p>y</p></blockquote></li></ul>",
       "- > 1. x\n  >\n  >    z\n  >\n  > y\n"},
      {"<ul><li><input type=\"checkbox\" checked><p>done</p><p>more</p></li></ul>", "- [x] done\n\n  more\n"},
  });
}

// Text next to a block needs a blank line whichever of the two comes first. Headings and link text
// must stay on one line, so a block or line break inside them becomes a space. In the Four case
// the HTML parser moves the stray "t" out in front of the table, which is why it joins the word as
// "Fourt" while the cells follow with spaces between them.
TEST(BlockGap, BothDirections) {
  check_all({
      {"<div>one</div><div>two</div>text<div>three</div>", "one\n\ntwo\n\ntext\n\nthree\n"},
      {"<ul><li>A<ul><li>a1</li></ul>tail</li></ul>", "- A\n  - a1\n\n  tail\n"},
      {"<table><tr><td>x</td></tr></table>after", "| x |\n| --- |\n\nafter\n"},
      {"<h4>fn f(x: T)<div>where T: Copy</div></h4>", "#### fn f(x: T) where T: Copy\n"},
      {"<h2>a<br>b</h2>", "## a b\n"},
      {"<figure><img src=\"a.png\" alt=\"A\"><figcaption>Cap</figcaption></figure>", "![A](a.png)*Cap*\n"},
      {"<a href=\"u\"><img src=\"i.png\" alt=\"\"><div>text</div></a>", "[![](i.png) text](u)\n"},
      // A table there gives its cells as words: rows would end the line.
      {"<h4>Four<table>t<th>x</th><tr><td><b>y</b><table><td>z</table></table>end</h4>", "#### Fourt x **y** z end\n"},
      {"<a href=\"u\"><img src=\"i\"><table><tr><td>x</td><td>y</td></tr></table></a>", "[![](i) x y](u)\n"},
      {"<div>a</div><b>b</b>", "a\n\n**b**\n"},
  });
}

// A Markdown delimiter with a space on its inner side does not open or close emphasis, so spaces
// at the edges move outside: "a<em> b </em>c" gives "a *b* c". An element holding only a space
// leaves that space, and an empty one leaves nothing. Emphasis cannot span blocks either, so a
// bold element around two paragraphs is written once inside each.
TEST(Markers, HugTheirText) {
  check_all({
      {"<b>Remark:  </b>text", "**Remark:** text\n"},
      {"<p>a<em> b </em>c</p>", "a *b* c\n"},
      {"<p>a<b> </b>c</p>", "a c\n"},
      {"<p>a<del></del>c</p>", "ac\n"},
      {"<p>H<sub> 2 </sub>O</p>", "H <sub>2</sub> O\n"},
      {"<p>x<mark> hi</mark></p>", "x ==hi==\n"},
      {"<b><p>a</p><p>b</p></b>", "**a**\n\n**b**\n"},
      {"<em><ul><li>a</li><li>b</li></ul></em>", "- *a*\n- *b*\n"},
      {"<b><h2>T</h2></b>", "## **T**\n"},
  });
}

TEST(NamedAnchors, AreAnchorsNotLinks) {
  // With heading links off, the anchor itself is written, and an id wins over a name when the
  // element has both.
  check_all(
      {
          {"<p><a id=\"note1\"></a>Footnote</p>", "<a id=\"note1\"></a>Footnote\n"},
          {"<p><a name=\"n2\">Named</a> text</p>", "<a id=\"n2\"></a>Named text\n"},
          {"<a id=\"i\" name=\"n\"><b>x</b></a>", "<a id=\"i\"></a>**x**\n"},
      },
      false);
  // With heading links on, the anchor is dropped and links to it go to a heading instead. An
  // anchor inside text takes the heading above it, so "#note1" becomes "#top", while one standing
  // directly before a heading takes that heading, so "#old" becomes "#new".
  check_all({
      {"<h1>Top</h1><p><a id=\"note1\"></a>Footnote</p><p><a href=\"#note1\">1</a></p>",
       "# Top\n\nFootnote\n\n[1](#top)\n"},
      {"<h1>Top</h1><a name=\"old\"></a><h2>New</h2><p><a href=\"#old\">x</a></p>", "# Top\n\n## New\n\n[x](#new)\n"},
      // An empty anchor with nothing written before the next heading marks that heading.
      {"<h1>Top</h1><p><a id=\"old\"></a></p><!-- c --><h2>New</h2><p><a href=\"#old\">x</a></p>",
       "# Top\n\n## New\n\n[x](#new)\n"},
  });
}

// Text in a pre outside its code element is kept too, and neighbouring code elements are joined
// with nothing between them. The language comes from a "language-" class or a bare class name. A
// backtick fence may not have a backtick in its info string, so "x`y" calls for a fence of tildes.
TEST(CodeBlocks, KeepAllTheirText) {
  check_all({
      {"<pre>SELECT format('%s', 'x');\n<code>x</code>\n</pre>", "```\nSELECT format('%s', 'x');\nx\n```\n"},
      {"<pre>\n  <code class=\"language-sql\">SELECT 1;</code>\n</pre>", "```sql\nSELECT 1;\n```\n"},
      {"<pre><code class=\"rust\">a</code><code>b</code></pre>", "```rust\nab\n```\n"},
      {"<pre class=\"language-x`y\">code\n# not a heading</pre>", "~~~x`y\ncode\n# not a heading\n~~~\n"},
  });
  // Rendered, the language stays in the info string and the code stays code.
  const std::string html = testing::render_gfm(convert("<pre class=\"language-x`y\">a\n&lt;b&gt;</pre>"));
  // With a backtick fence the first line would be read as a paragraph, and the <b> could turn up
  // as an element of its own.
  EXPECT_EQ(testing::rendered_elements(html), (std::vector<std::string>{"pre", "code"})) << html;
}

// Every case above renders with the structure of its HTML: the words of list
// items and quotations stay inside them.
TEST(Containers, RenderedStructure) {
  struct Rendered {
    const char* html;
    // Element names in the order their tags open, without depth. A p inside an li shows that the
    // list rendered as loose; a tight list has none, as in the second case.
    std::vector<std::string> elements;
  };
  const Rendered cases[] = {
      {"<ul><li><p>a</p><p>b</p></li></ul>", {"ul", "li", "p", "p"}},
      {"<ol><li>a<ul><li>b</li></ul></li></ol>", {"ol", "li", "ul", "li"}},
      {"<blockquote><p>a</p><p>b</p></blockquote>", {"blockquote", "p", "p"}},
      {"<ul><li>A<ul><li>a1</li></ul>tail</li></ul>", {"ul", "li", "p", "ul", "li", "p"}},
      {"<ul><li><pre>x\n\ny</pre></li></ul>", {"ul", "li", "pre", "code"}},
      {"<blockquote><ul><li>a</li><li>b<blockquote>c</blockquote></li></ul></blockquote>",
       {"blockquote", "ul", "li", "p", "li", "p", "blockquote", "p"}},
      // An item inside a dt of an earlier item goes on numbering that list, so
      // it begins a nested list at 2, which cannot interrupt the text above.
      {"<ol><li>c<dt><li>x<dt><li>y<p>z</p></ol>", {"ol", "li", "p", "ol", "li", "p", "ol", "li", "p", "p"}},
  };
  for (const auto& c : cases) {
    // Both the input and the rendered HTML are printed on failure, since the list of names alone
    // does not show where the nesting went wrong.
    const std::string html = testing::render_gfm(convert(c.html));
    EXPECT_EQ(testing::rendered_elements(html), c.elements) << c.html << "\n" << html;
  }
}

}  // namespace
}  // namespace vellumry::converter
