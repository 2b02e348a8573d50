// Pages written to attack the reader: nothing from their text or attributes
// may render as an element the converter did not write itself.
#include <gtest/gtest.h>

#include "converter/converter.hpp"
#include "html/parse.hpp"
#include "support/convert.hpp"
#include "markdown/wrap.hpp"
#include "support/markdown_render.hpp"

namespace vellumry::converter {
namespace {

struct Hostile {
  const char* html;
  // The elements of the rendering: those of the page's own structure only.
  std::vector<std::string> elements;
};

using testing::convert;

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
      {"<table><tr><td>://`<code>&lt;t&gt;</code></td></tr></table>", E{"table", "thead", "tr", "th", "code"}},
      // A frame around a code block is no table: the code is a block after the text.
      {"<table><tr><td>://`<pre>&lt;t&gt;</pre></td></tr></table>", E{"p", "pre", "code"}},
      {"<table><tr><td>t://` <code>&lt;v&gt;</code> http://` <code>&lt;w&gt;</code></td></tr></table>",
       E{"table", "thead", "tr", "th", "code", "code"}},
      // The renderer links no address after a bracket left open: a cell's
      // bracket is written as a reference, and the address stays linked.
      {"<table><tr><td>[http://a.b`<code>&lt;g&gt;</code></td></tr></table>",
       E{"table", "thead", "tr", "th", "a", "code"}},
      {"<table><tr><td>[http://a.b`<pre>&lt;g&gt;</pre></td></tr></table>", E{"p", "a", "pre", "code"}},
      {"<table><tr><td>[a](javascript:x)</td></tr></table>", E{"table", "thead", "tr", "th"}},
      // Two parts of one emphasis joined across a row the parser moved out: the
      // address before the join is still ended before the code span.
      {"<table><i>http://l<code><d><tr><<e>v>", E{"p", "em", "a", "code"}},
      {"<table><i>><tr>http://l<code><d><tr><<e>v>", E{"p", "em", "a", "code"}},
      // "www." alone is no address: not linked (the renderer would link "www"
      // and take what follows into it), and no "<www>" tag.
      {"<p>www.&lt;b&gt; and www.&lt;</p>", E{"p"}},
      {"<table><tr><td>a`b <code>x</code> <code>&lt;d&gt;</code> c\\`d <code>&lt;i&gt;</code></td></tr></table>",
       E{"table", "thead", "tr", "th", "code", "code", "code"}},
      // Code written where the output is one line: a fence there would open a
      // code block that takes in the rest of the page.
      {"<h1>T<pre>x</pre></h1><p>&lt;b&gt;</p>", E{"h1", "code", "p"}},
      {"<h2>T<pre class=\"language-js\">a\n\n```\n&lt;b&gt;</pre>U</h2><p>&lt;i&gt;</p>", E{"h2", "code", "p"}},
      {"<div><a href=\"u\"><img src=\"s\"><pre>x\n&lt;b&gt;</pre></a></div><p>&lt;i&gt;</p>", E{"p", "a", "img", "code", "p"}},
      {"<table><tr><td><pre>a\n|&lt;b&gt;</pre></td></tr></table>", E{"pre", "code"}},
      {"<table><tr><th>h</th></tr><tr><td><pre>a\n|&lt;b&gt;</pre></td></tr></table>",
       E{"table", "tbody", "tr", "th", "p", "tr", "td", "pre", "code"}},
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
      // An escape the text writes after a word the renderer links would join
      // the link: where its own characters keep the renderer from linking the
      // word (an underscore in the domain's last labels, "www." alone, a
      // punctuation mark after "://"), the escaped word would be linked.
      {"<p>https://a_b&lt;img src=x onerror=alert(1)&gt;</p>", E{"p"}},
      {"<p>www.e.com_x&lt;img src=x onerror=alert(1)&gt;</p>", E{"p"}},
      {"<p>www.e_x.com&lt;img src=x onerror=alert(1)&gt;</p>", E{"p"}},
      {"<p>(www.e.com_x&lt;img src=x onerror=alert(1)&gt;</p>", E{"p"}},
      {"<p>www.*&lt;img src=x onerror=alert(1)&gt;</p>", E{"p"}},
      {"<p>http://&#8220;a`b <code>&lt;img src=x onerror=alert(1)&gt;</code></p>", E{"p", "code"}},
      {"<p>www.:<span>p://a.b</span><code>&lt;img src=x onerror=alert(1)&gt;</code></p>", E{"p", "code"}},
      {"<table><tr><td>[<i>www.x</i>&lt;img src=x onerror=alert(1)&gt;</td></tr></table>",
       E{"table", "thead", "tr", "th", "em"}},
      {"<table><tr><td>https://a_b&lt;img src=x&gt; <b>www.e_x.com</b>&lt;img src=x&gt;</td></tr></table>",
       E{"table", "thead", "tr", "th", "strong"}},
      // Angle brackets make no link of an address that does not start with its
      // scheme: it is written unlinked, its link syntax escaped.
      {"<p>(www.e?[x](javascript:alert(1))p://a.b<code>c</code></p>", E{"p", "code"}},
      // An address ended before the next one is written moves the output: the
      // next one is ended where it then stands.
      {"<table><tr><td><s><i>www.e/com</i>www.e</s>&lt;img src=x onerror=alert(1)&gt;</td></tr></table>",
       E{"table", "thead", "tr", "th", "del", "em"}},
      // "www" that ends an address written unlinked, with a '.' after it.
      {"<p><em>(www.e[~www.&lt;img src=x onerror=alert(1)&gt;</em> \"[(www.e~www._<code>&lt;img src=x&gt;</code></p>",
       E{"p", "em", "code"}},
      // A marker's opener stands between a cell's backslashes and its text.
      {"<table><tr><td>www.x\\<s>&lt;img src=x onerror=alert(1)&gt;</s></td></tr></table>",
       E{"table", "thead", "tr", "th", "del"}},
      // An address written unlinked once the next text joins it escapes its
      // own backslash: the next '<' and pipe are escaped against that.
      {"<table><tr><td>www.a\\<span>&lt;img src=x onerror=alert(1)&gt;</span></td></tr></table>",
       E{"table", "thead", "tr", "th"}},
      {"<table><tr><td>www.a\\<span>|x</span></td></tr></table>", E{"table", "thead", "tr", "th"}},
      // After a tag the renderer links no "www." address: its characters are
      // text, where link syntax must not be live.
      {"<p><b>www.e.com[x](javascript:alert(1))</b>w</p>", E{"p", "strong"}},
      {"<p><sup>www.e.com[x](javascript:alert(1))</sup>w <sub>www.e.com[x](javascript:alert(1))</sub></p>",
       E{"p", "sup", "sub"}},
      {"<p><mark>www.e.com[x](javascript:alert(1))</mark>w</p>", E{"p"}},
      {"<table><tr><td><sup>www.e.com[x](javascript:alert(1))</sup> <b>www.e.com[x](javascript:y)</b>w</td></tr></table>",
       E{"table", "thead", "tr", "th", "sup", "strong"}},
      // Inside a link's text the renderer links no address: a grave accent or
      // bracket in one would open a code span or a link there.
      {"<p><a href=\"u\">http://a` <code>&lt;d&gt;</code></a></p>", E{"p", "a", "code"}},
      {"<p><a href=\"u\"><sup>(www.`</sup> <code>&lt;m&gt;</code> www.e.com[x](javascript:y)</a></p>",
       E{"p", "a", "sup", "code"}},
      {"<div><a href=\"u\">(www.`<pre>&lt;i&gt;</pre></a></div>", E{"p", "a", "code"}},
      // A ']' in one would end the link's text before it.
      {"<a href=\"#x\"><b>www.](javascript:alert(1))</b></a>", E{"p", "a", "strong"}},
      {"<a href=\"#x\"><s>www.](javascript:alert(1))&nbsp;</s></a>", E{"p", "a", "del"}},
      {"<a href=\"#x\"><i>https://a.b/[x](javascript:alert(1))</i> www.e.com_x&lt;img src=x&gt;</a>",
       E{"p", "a", "em"}},
      // An opener rewritten as a tag there leaves the text as it was written,
      // and a cell's text in a link keeps its ']' and backslashes from the link.
      {"<a href=\"u\"><b>www.&lt;i o=&gt;</b>w</a>", E{"p", "a", "strong"}},
      {"<a href=\"u\"><s>www.&lt;g s=<s>&gt;</s></s></a>", E{"p", "a", "del", "del"}},
      {"<table><tr><td><a href=\"u\"><b>www.x&lt;i&gt;</b>w</a></td></tr></table>",
       E{"table", "thead", "tr", "th", "a", "strong"}},
      {"<table><tr><td><a href=\"u\"><b>a</b>www.x\\<i>[x](javascript:alert(1))</i></a></td></tr></table>",
       E{"table", "thead", "tr", "th", "a", "strong", "em"}},
      {"<table><tr><td><a href=\"u\">x<i>]</i>](javascript:alert(1))</a></td></tr></table>",
       E{"table", "thead", "tr", "th", "a", "em"}},
      // A marker waiting after a space in a cell stands right before the text,
      // where the renderer links no address.
      {"<table><tr><td>a<mark> www.[](javascript:alert(1))</mark></td></tr></table>", E{"table", "thead", "tr", "th"}},
      {"<table><tr><td>&gt; <sup>www.[](javascript:alert(1)) t</sup></td></tr></table>",
       E{"table", "thead", "tr", "th", "sup"}},
      // Nor after a marker a cell writes as a tag, or an address it brackets.
      {"<table><tr><td><del><del>www.[](javascript:alert(1)) l</del></del></td></tr></table>",
       E{"table", "thead", "tr", "th", "del", "del"}},
      {"<table><tr><td>ftp://q(<l>www.[](javascript:alert(1)) e</l></td></tr></table>",
       E{"table", "thead", "tr", "th", "a"}},
      // A picture whose text starts with a caret is read as a link, and the
      // link around it then as text.
      {"<a href=\"[](javascript:alert(1))\"><img src=\"s\" alt=\"^\"></a>", E{"p", "a", "img"}},
      // A lone backslash before an address a cell brackets would escape its '<'.
      {"<table><tr><td>\\ftp://q.<s>&lt;s&gt;</s></td></tr></table>", E{"table", "thead", "tr", "th", "a", "del"}},
      // A row outside any table, in a heading, stays on the heading's line.
      {"<h2><a href=\"u\"><math><tr><em><a><code>&lt;n&gt;</code></a></em></tr></math></a></h2>",
       E{"h2", "a", "em", "code"}},
      // A task box before a block that must begin its line would make the
      // block text.
      {"<ul><li><pre>&lt;img src=x onerror=alert(1)&gt;</pre><input type=\"checkbox\"></li></ul>",
       E{"ul", "li", "p", "pre", "code"}},
      {"<blockquote><ul><li><input type=\"checkbox\" checked><pre>&lt;img src=x&gt;</pre></li></ul></blockquote>",
       E{"blockquote", "ul", "li", "p", "pre", "code"}},
      {"<div><ol><li><div><pre>&lt;img src=x&gt;</pre></div><input type=\"checkbox\"></li></ol></div>",
       E{"ol", "li", "p", "pre", "code"}},
      {"<ul><li><input type=\"checkbox\"><span> </span><h2>&lt;img src=x&gt;</h2></li></ul>", E{"ul", "li", "p", "h2"}},
  };
  for (const auto& c : cases) {
    for (bool heading_links : {true, false}) {
      const std::string markdown = convert(c.html, testing::heading_links(heading_links));
      const std::string html = testing::render_gfm(markdown);
      EXPECT_EQ(testing::rendered_elements(html), c.elements)
          << c.html << "\nMarkdown: " << markdown << "HTML: " << html;
    }
  }
}

// Bytes a terminal acts on: C0 controls but tab and line feed, DEL, and the
// C1 controls (U+0080..U+009F, two bytes in UTF-8).
bool has_control(std::string_view s) {
  for (size_t i = 0; i < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if ((c < 0x20 && c != '\t' && c != '\n') || c == 0x7F) return true;
    if (c == 0xC2 && i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) < 0xA0) return true;
  }
  return false;
}

// Markdown shown with cat in a terminal: a page's escape sequences (ESC ] 8
// makes a live link, ESC [ 2 J clears the screen, DCS and OSC as C1 controls)
// reach the reader as U+FFFD, wherever the page put them.
TEST(Hostile, ControlCharactersAreReplaced) {
  struct Case {
    const char* html;
    const char* seen;  // in the rendered text
  };
  const Case cases[] = {
      {"<p>a&#27;]8;;http://evil&#7;b&#27;]8;;&#7;</p>", "evil\uFFFDb\uFFFD]8;;\uFFFD"},
      {"<p>raw \x1b[2J and \x01\x08 and DEL&#127;</p>", "raw \uFFFD[2J and \uFFFD\uFFFD and DEL\uFFFD"},
      {"<p>C1 DCS&#x90;q OSC&#x9d;0;t \xc2\x9b" "31m</p>", "C1 DCS\uFFFDq OSC\uFFFD0;t \uFFFD31m"},
      // A carriage return in text is a space already.
      {"<p>CR&#13;here</p>", "CR here"},
      {"<pre>code&#27;[31m\nline&#7;</pre>", "code\uFFFD[31m line\uFFFD"},
      {"<p><code>a&#27;b</code></p>", "a\uFFFDb"},
      {"<table><tr><td>cell&#27;[2J</td><td>&#x9d;x</td></tr></table>", "cell\uFFFD[2J \uFFFDx"},
      {"<h2 id=\"i&#27;d\">T&#7;</h2>", "T\uFFFD"},
      {"<p><a href=\"u\" title=\"t&#27;]8;;\">l&#7;</a> <img alt=\"a&#27;\" src=\"s\" title=\"&#x90;\"></p>", "l\uFFFD"},
      {"<ul><li>item&#27;<blockquote>q&#x9d;</blockquote></li></ul>", "item\uFFFD q\uFFFD"},
  };
  for (const auto& c : cases) {
    for (bool heading_links : {true, false}) {
      const std::string markdown = convert(c.html, testing::heading_links(heading_links));
      EXPECT_FALSE(has_control(markdown)) << c.html << "\nMarkdown: " << markdown;
      const std::string text = testing::rendered_text(testing::render_gfm(markdown));
      EXPECT_NE(text.find(c.seen), std::string::npos) << c.html << "\nText: " << text;
    }
  }
}

// The destinations of links and pictures in a rendering, in order.
std::vector<std::string> destinations(std::string_view html) {
  std::vector<std::string> found;
  for (size_t at = 0; (at = html.find("=\"", at)) != std::string_view::npos; at += 2) {
    const std::string_view before = html.substr(0, at);
    if (!before.ends_with(" href") && !before.ends_with(" src")) continue;
    const size_t end = html.find('"', at + 2);
    found.emplace_back(html.substr(at + 2, end - at - 2));
  }
  return found;
}

// A link that would run script when followed is written as its text, its
// scheme read as a browser reads it; data URLs are kept for pictures other
// than SVG only. A picture whose source is script is its alt text. Targets
// and sources lose the spaces and controls around them, as URL parsing does.
TEST(Hostile, ScriptLinksAreTextAndTargetsAreTrimmed) {
  struct Case {
    std::string html;
    std::vector<std::string> elements;
    const char* text;
    std::vector<std::string> targets;
  };
  using D = std::vector<std::string>;
  const Case cases[] = {
      {"<a href=\"javascript:alert(1)\">x</a>", E{"p"}, "x", D{}},
      {"<a href=\"JaVaScRiPt:alert(1)\">x</a>", E{"p"}, "x", D{}},
      {"<a href=\"j" + std::string(300, '\t') + "avascript:alert(1)\">x</a>", E{"p"}, "x", D{}},
      {"<a href=\" &#1;java&#9;scr&#10;ipt&#13;:alert(1)&#31; \">x</a>", E{"p"}, "x", D{}},
      {"<a href=\"vbscript:msgbox(1)\">x <b>y</b></a>", E{"p", "strong"}, "x y", D{}},
      {"<a href=\"data:text/html,&lt;script&gt;alert(1)&lt;/script&gt;\">x</a>", E{"p"}, "x", D{}},
      {"<a href=\"DATA: Text/HTML;base64,PHNjcmlwdD4=\">x</a>", E{"p"}, "x", D{}},
      {"<a href=\"data:image/svg+xml,&lt;svg onload=alert(1)&gt;\">x</a>", E{"p"}, "x", D{}},
      {"<a href=\"data:application/xhtml+xml,x\">x</a> <a href=\"data:,x\">y</a>", E{"p"}, "x y", D{}},
      {"<a href=\"javascript:x\"><img src=\"i.png\" alt=\"a\"></a>", E{"p", "img"}, "", D{"i.png"}},
      {"<table><tr><td><a href=\"javascript:x\">c|d</a></td></tr></table>", E{"table", "thead", "tr", "th"}, "c|d", D{}},
      {"<img src=\"javascript:alert(1)\" alt=\"a *b* [c] &lt;i&gt;\">", E{"p"}, "a *b* [c] <i>", D{}},
      {"<p>x<img src=\" VBSCRIPT:x\" alt=\"\">y</p>", E{"p"}, "xy", D{}},
      // Kept: pictures as data, names that only begin like a scheme.
      {"<a href=\"data:image/png;base64,AA\">x</a>", E{"p", "a"}, "x", D{"data:image/png;base64,AA"}},
      {"<img src=\"data:image/svg+xml,x\" alt=\"s\">", E{"p", "img"}, "", D{"data:image/svg+xml,x"}},
      {"<a href=\"javascript-guide.html\">g</a> <a href=\"no-javascript:x\">h</a>", E{"p", "a", "a"}, "g h",
       D{"javascript-guide.html", "no-javascript:x"}},
      // Trimmed as URL parsing trims.
      {"<a href=\" http://x/ \">t</a>", E{"p", "a"}, "t", D{"http://x/"}},
      {"<img src=\"  http://h/x.png  \" alt=\"p\">", E{"p", "img"}, "", D{"http://h/x.png"}},
      {"<a href=\"&#1; #s &#31;\">t</a>", E{"p", "a"}, "t", D{"#s"}},
  };
  for (const auto& c : cases) {
    for (bool heading_links : {true, false}) {
      const std::string markdown = convert(c.html, testing::heading_links(heading_links));
      const std::string html = testing::render_gfm(markdown);
      EXPECT_EQ(testing::rendered_elements(html), c.elements) << c.html << "\nMarkdown: " << markdown;
      EXPECT_EQ(testing::rendered_text(html), c.text) << c.html << "\nMarkdown: " << markdown;
      EXPECT_EQ(destinations(html), c.targets) << c.html << "\nMarkdown: " << markdown;
    }
  }
  // A trimmed relative target is resolved against the page's address.
  ConverterOptions options;
  options.base_url = "http://h/d/page.html";
  const auto markdown = MarkdownConverter::convert(html::parse_document("<a href=\" next.html\t\">n</a>"), options);
  EXPECT_EQ(markdown, "[n](http://h/d/next.html)\n");
}

std::string repeat(std::string_view s, size_t n) {
  std::string out;
  out.reserve(s.size() * n);
  for (size_t k = 0; k < n; ++k) out += s;
  return out;
}

// Pages that ask for far more output than they hold: every page's Markdown
// stays within ten times its size and a megabyte, and its text is still there.
TEST(Hostile, OutputStaysWithinTenTimesThePage) {
  struct Case {
    const char* what;
    std::string html;
    const char* kept;
  };
  const Case cases[] = {
      // Past the nesting cap each item was a line carrying the cap's 767 spaces.
      {"ordered lists 20,000 deep", repeat("<ol><li>", 20'000) + "bottom", "bottom"},
      {"many lines inside lists just under the cap", repeat("<ol><li>", 250) + repeat("x<br>", 20'000) + "bottom",
       "bottom"},
      {"a long code block inside deep lists", repeat("<ul><li>", 200) + "<pre>" + repeat("a\n", 20'000) + "end</pre>",
       "end"},
      {"paragraphs inside deep quotations", repeat("<blockquote>", 200) + repeat("<p>x", 10'000) + "<p>bottom",
       "bottom"},
      {"rows inside deep lists", repeat("<ul><li>", 200) + "<table>" + repeat("<tr><td>x", 10'000) + "<tr><td>end",
       "end"},
      // Each link wrote the heading's slug again.
      {"links to a long heading", "<h1 id=x>" + repeat("w", 5'000) + "</h1>" + repeat("<a href=#x>l</a>", 2'000),
       "[l](#x)"},
      // Each table took its thousand columns: the allowance was per table only.
      {"small tables each spanning 1000 columns",
       repeat("<table><tr><td colspan=1000>x<tr><td>y</table>", 1'000) + "<p>bottom", "bottom"},
  };
  for (const auto& c : cases) {
    const std::string markdown = convert(c.html);
    EXPECT_LE(markdown.size(), 10 * c.html.size() + (1u << 20)) << c.what;
    EXPECT_NE(markdown.find(c.kept), std::string::npos) << c.what;
  }
}

// Ids and names written into anchors stay inside their attribute.
TEST(Hostile, AnchorsHoldTheirIds) {
  const std::string markdown =
      convert("<p id='x\"><img src=x onerror=y>'>t</p><a name='\"><script>'></a>", testing::heading_links(false));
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
    const std::string plain = testing::render_gfm(convert(page));
    for (std::uint64_t width : {1u, 3u, 8u, 20u}) {
      const std::string wrapped = markdown::wrap_markdown(convert(page), width);
      const std::string html = testing::render_gfm(wrapped);
      EXPECT_EQ(testing::rendered_elements(html), testing::rendered_elements(plain))
          << page << " width " << width << "\nMarkdown: " << wrapped << "HTML: " << html;
    }
  }
}

}  // namespace
}  // namespace vellumry::converter
