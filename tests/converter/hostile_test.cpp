// Pages written to attack the reader: nothing from their text or attributes
// may render as an element the converter did not write itself.
#include <gtest/gtest.h>

#include "converter/converter.hpp"
#include "converter/wrap.hpp"
#include "html/parse.hpp"
#include "support/markdown_render.hpp"

namespace vellumry::converter {
namespace {

struct Hostile {
  const char* html;
  // The elements of the rendering: those of the page's own structure only.
  std::vector<std::string> elements;
};

std::string convert(const std::string& html, bool heading_links) {
  ConverterOptions options;
  options.heading_links = heading_links;
  auto result = MarkdownConverter::convert(html::parse_document(html), options);
  EXPECT_TRUE(result.has_value());
  return result.value_or("<error>");
}

using E = std::vector<std::string>;

TEST(Hostile, NothingBecomesLiveHtml) {
  const Hostile cases[] = {
      {"<a title=\"&lt;img src=x onerror=alert(1)&gt;\">t</a>", E{"p"}},
      {"<a href=\"\" title=\"&lt;img src=x onerror=alert(1)&gt;\">t</a>", E{"p", "a"}},
      {"<img src=\"\" title=\"&lt;img src=x onerror=alert(1)&gt;\">", E{"p", "img"}},
      {"<a href=\"&lt;&lt;script&gt;alert(1)&lt;/script&gt;\">docs</a>", E{"p", "a"}},
      {"<a href=\"&lt;x&gt;\" title=\"&lt;script&gt;\">docs</a>", E{"p", "a"}},
      {"<img src=\"&lt;svg onload=alert(1)&gt;\" alt=\"a\">", E{"p", "img"}},
      {"<a href=\"a b&lt;c&gt;d(e\" title=\"x\">t</a> <a href=\"x&#1;&#127;y)\">u</a>", E{"p", "a", "a"}},
      {"<table><tr><td>\\&lt;img src=x onerror=alert(1)&gt;</td></tr></table>", E{"table", "thead", "tr", "th"}},
      {"<table><tr><td>\\\\\\&lt;img src=x onerror=alert(1)&gt;</td></tr></table>", E{"table", "thead", "tr", "th"}},
      {"<blockquote>\\&lt;img src=x onerror=alert(1)&gt;</blockquote>", E{"blockquote", "p"}},
      {"<p>Price list&#13;# HACKED&#13;- item</p>", E{"p"}},
      {"<table><tr><td>a&#13;| b</td><td>c</td></tr></table>", E{"table", "thead", "tr", "th", "th"}},
      {"<p><a href=\"u\">&lt;img src=x onerror=y&gt;</a> <img alt=\"&lt;img src=x&gt;\" src=\"s\"></p>",
       E{"p", "a", "img"}},
      {"<p><code>a\n\n&lt;script&gt;x()&lt;/script&gt;</code></p>", E{"p", "code"}},
      {"<h2>x<br>&lt;img src=x onerror=y&gt;</h2>", E{"h2"}},
      {"<ul><li>&lt;script&gt;alert(1)&lt;/script&gt;<ul><li>&lt;iframe&gt;</li></ul></li></ul>",
       E{"ul", "li", "ul", "li"}},
      {"<p>&lt;!-- c --&gt; &lt;?php x ?&gt; &lt;![CDATA[x]]&gt;</p>", E{"p"}},
      {"<p><b>&lt;i&gt;</b><i>&lt;/b&gt;</i></p>", E{"p", "strong", "em"}},
      {"<p><code></code> <code>T</code> <code>y&lt;d&gt;</code></p>", E{"p", "code", "code"}},
      {"<p><code> </code><code>`&lt;x&gt;</code></p>", E{"p", "code"}},
      // A td of foreign content is a cell outside any table: its text is
      // escaped as other text, and its addresses end as anywhere else.
      {"<svg><td>http://t<a href=\"\">&lt;e&gt;</a></td></svg>", E{"p", "a", "a"}},
      // A grave accent in a cell is escaped after words the renderer does not
      // link: "://" without a scheme, an unknown scheme, an empty host.
      {"<table><tr><td>://`<pre>&lt;t&gt;</pre></td></tr></table>", E{"table", "thead", "tr", "th", "code"}},
      {"<table><tr><td>t://` <code>&lt;v&gt;</code> http://` <code>&lt;w&gt;</code></td></tr></table>",
       E{"table", "thead", "tr", "th", "code", "code"}},
      // The renderer links no address after a bracket left open: a cell's
      // bracket is written as a reference, and the address stays linked.
      {"<table><tr><td>[http://a.b`<pre>&lt;g&gt;</pre></td></tr></table>",
       E{"table", "thead", "tr", "th", "a", "code"}},
      {"<table><tr><td>[a](javascript:x)</td></tr></table>", E{"table", "thead", "tr", "th"}},
      // Two parts of one emphasis joined across a row the parser moved out: the
      // address before the join is still ended before the code span.
      {"<table><i>http://l<code><d><tr><<e>v>", E{"p", "em", "a", "code"}},
      {"<table><i>><tr>http://l<code><d><tr><<e>v>", E{"p", "em", "a", "code"}},
      {"<p>www.&lt;b&gt; and www.&lt;</p>", E{"p", "a", "a"}},  // no "<www>" tag
      {"<table><tr><td>a`b <code>x</code> <code>&lt;d&gt;</code> c\\`d <code>&lt;i&gt;</code></td></tr></table>",
       E{"table", "thead", "tr", "th", "code", "code", "code"}},
      // Code written where the output is one line: a fence there would open a
      // code block that takes in the rest of the page.
      {"<h1>T<pre>x</pre></h1><p>&lt;b&gt;</p>", E{"h1", "code", "p"}},
      {"<h2>T<pre class=\"language-js\">a\n\n```\n&lt;b&gt;</pre>U</h2><p>&lt;i&gt;</p>", E{"h2", "code", "p"}},
      {"<div><a href=\"u\"><img src=\"s\"><pre>x\n&lt;b&gt;</pre></a></div><p>&lt;i&gt;</p>", E{"p", "a", "img", "code", "p"}},
      {"<table><tr><td><pre>a\n|&lt;b&gt;</pre></td></tr></table>", E{"table", "thead", "tr", "th", "code"}},
      // A bare address is linked by the renderer up to the next space: what is
      // written right after it must not join it.
      {"<p>see https://a.org/c<a href=\"#s\">x&lt;b&gt;</a></p>", E{"p", "a", "a"}},
      {"<p>see www.a.org/c<a href=\"#s\">x&lt;b&gt;</a></p>", E{"p", "a"}},
      {"<p>https://a.org/c<span>&lt;b&gt;</span></p>", E{"p", "a"}},
      {"<p><a href=\"u\"><img src=\"s\">https://a.org/c<b>&lt;i&gt;</b></a></p>", E{"p", "a", "img", "strong"}},
      {"<p>https://a.org.<a href=\"#s\">&lt;b&gt;</a></p>", E{"p", "a", "a"}},
      {"<p>https://a.org.&lt;b&gt;</p>", E{"p", "a"}},
      {"<table><tr><td>https://a.org/c&lt;b&gt;</td></tr></table>", E{"table", "thead", "tr", "th", "a"}},
      {"<p><b>https://a.org/c</b><i>&lt;b&gt;</i></p>", E{"p", "strong", "a", "em"}},
      // An address kept from being linked is ordinary text: its '`' must not
      // open a code span that swallows the escapes after it.
      {"<p>www.a.org/`x&lt;b&gt;` &lt;i&gt;` y</p>", E{"p"}},
      {"<p>see www.a.org/`c<b>&lt;i&gt;`</b> z`</p>", E{"p", "strong"}},
      // The same in table cells, whose text is written without Markdown
      // escapes: the address ends before the next element, and backslashes
      // at a text's end escape nothing that follows.
      {"<table><tr><td>https://a.org<span>&lt;b&gt;x</span></td></tr></table>", E{"table", "thead", "tr", "th", "a"}},
      {"<table><tr><td>https://a.org/x|y<span>z&lt;b&gt;</span></td></tr></table>",
       E{"table", "thead", "tr", "th", "a"}},
      {"<table><tr><td>www.a.org<span>x&lt;b&gt;</span></td></tr></table>", E{"table", "thead", "tr", "th"}},
      {"<table><tr><td><b>https://a.org</b><i>&lt;b&gt;</i></td></tr></table>",
       E{"table", "thead", "tr", "th", "strong", "a", "em"}},
      {"<table><tr><td>https://a.org<code>&lt;b&gt;</code></td></tr></table>",
       E{"table", "thead", "tr", "th", "a", "code"}},
      {"<table><tr><td>https://a.org&lt;i&gt;<code>&lt;b&gt;</code></td></tr></table>",
       E{"table", "thead", "tr", "th", "a", "code"}},
      {"<table><tr><td>https://a.org<a href=\"a b\">&lt;b&gt;</a><img alt=\"&lt;i&gt;\" src=s></td></tr></table>",
       E{"table", "thead", "tr", "th", "a", "a", "img"}},
      {"<table><tr><td>a\\<span>&lt;b&gt;</span> c\\<code>&lt;i&gt;</code></td></tr></table>",
       E{"table", "thead", "tr", "th", "code"}},
  };
  for (const auto& c : cases) {
    for (bool heading_links : {true, false}) {
      const std::string markdown = convert(c.html, heading_links);
      const std::string html = testing::render_gfm(markdown);
      EXPECT_EQ(testing::rendered_elements(html), c.elements)
          << c.html << "\nMarkdown: " << markdown << "HTML: " << html;
    }
  }
}

// Ids and names written into anchors stay inside their attribute.
TEST(Hostile, AnchorsHoldTheirIds) {
  const std::string markdown = convert("<p id='x\"><img src=x onerror=y>'>t</p><a name='\"><script>'></a>", false);
  const std::string html = testing::render_gfm(markdown);
  EXPECT_EQ(testing::rendered_elements(html), (E{"p", "a", "p", "a"})) << markdown << html;
}

// Re-flowed lines never break code spans, links or images, and never start
// with '<' (an HTML block).
TEST(Hostile, WrappingMakesNoHtml) {
  const char* pages[] = {
      "<p>text <code>a &lt;script&gt; b</code> and <a href=\"u\" title=\"a &lt;script&gt; b\">l</a> "
      "![x](<img src=y>)</p>",
      "<p>words &lt;script&gt;alert(1)&lt;/script&gt; more words <img alt=\"a &lt;b&gt; c\" src=\"i\"></p>",
      "<ul><li>item words &lt;iframe src=x&gt; here</li></ul>",
      // White space of the page's own that a reader does not end an address at.
      "<p>words\vwww.example.org more words</p>",
      "<p>see\vhttps://a.org/x\v&lt;b&gt;\v`c` words</p>",
      "<p>no&nbsp;www.example.org here</p>",
  };
  for (const char* page : pages) {
    const std::string plain = testing::render_gfm(convert(page, true));
    for (std::uint64_t width : {1u, 3u, 8u, 20u}) {
      const std::string wrapped = wrap_markdown(convert(page, true), width);
      const std::string html = testing::render_gfm(wrapped);
      EXPECT_EQ(testing::rendered_elements(html), testing::rendered_elements(plain))
          << page << " width " << width << "\nMarkdown: " << wrapped << "HTML: " << html;
    }
  }
}

}  // namespace
}  // namespace vellumry::converter
