// Text of the page must render as the same text: no line of it opens a
// block, no character reference or delimiter in it changes meaning, and
// emphasis renders wherever the page has it.
#include <gtest/gtest.h>

#include "converter/converter.hpp"
#include "html/parse.hpp"
#include "support/convert.hpp"
#include "support/markdown_render.hpp"

namespace vellumry::converter {
namespace {

using testing::convert;

using testing::Rendering;

void check_renderings(const std::vector<Rendering>& cases) {
  for (const auto& c : cases) testing::expect_rendering(c, convert(c.html));
}

using E = std::vector<std::string>;

TEST(TextStaysText, NoLineOpensABlock) {
  check_renderings({
      {"<p>~~~</p><p>rest of the page</p><h2>Later</h2>", E{"p", "p", "h2"}, "~~~ rest of the page Later"},
      {"<p>```</p><p>rest</p>", E{"p", "p"}, "``` rest"},
      {"<p>---</p>", E{"p"}, "---"},
      {"<p>***</p><p>_ _ _</p>", E{"p", "p"}, "*** _ _ _"},
      {"<p>* not a list</p>", E{"p"}, "* not a list"},
      {"<p>+ not a list</p><p>- not a list</p>", E{"p", "p"}, "+ not a list - not a list"},
      {"<p>1) not a list</p><p>2. nor this</p>", E{"p", "p"}, "1) not a list 2. nor this"},
      {"<p>*</p><p>-</p><p>1.</p>", E{"p", "p", "p"}, "* - 1."},
      {"<p>a<br>===</p>", E{"p", "br"}, "a ==="},
      {"<p>a<br>---</p>", E{"p", "br"}, "a ---"},
      {"<p>a<br>:--</p><p>b<br>--: <br>:-:</p>", E{"p", "br", "p", "br", "br"}, "a :-- b --: :-:"},
      {"<p>a<br>- b<br># c<br>1) d<br>&gt; e</p>", E{"p", "br", "br", "br", "br"}, "a - b # c 1) d > e"},
      {"<ul><li>- x</li><li>1. y</li><li>* z</li></ul>", E{"ul", "li", "li", "li"}, "- x 1. y * z"},
      {"<blockquote>- x</blockquote>", E{"blockquote", "p"}, "- x"},
      {"<ul><li>a<ul><li></li></ul></li></ul>", E{"ul", "li", "p", "ul", "li"}, "a"},
  });
}

TEST(TextStaysText, NoDelimiterChangesMeaning) {
  check_renderings({
      {"<p>~~not struck~~</p>", E{"p"}, "~~not struck~~"},
      {"<p>a~b~c</p>", E{"p"}, "a~b~c"},
      {"<p>Write &amp;copy; for the sign, &amp;#169; or &amp;#xA9; too</p>", E{"p"},
       "Write &copy; for the sign, &#169; or &#xA9; too"},
      {"<p>R&amp;D &amp; more</p>", E{"p"}, "R&D & more"},
      {"<p>*a* _b_ `c` [d](e) &lt;f&gt; \\g</p>", E{"p"}, "*a* _b_ `c` [d](e) <f> \\g"},
      {"<p>x<b>*</b>y</p>", E{"p", "strong"}, "x*y"},
  });
}

TEST(TextStaysText, WebAddressesStayWorking) {
  check_renderings({
      {"<p>https://example.com/a_b_c</p>", E{"p", "a"}, "https://example.com/a_b_c"},
      {"<p>See www.example.com/x_y*z, then (https://example.org/p_(q)).</p>", E{"p", "a", "a"},
       "See www.example.com/x_y*z, then (https://example.org/p_(q))."},
      {"<p>ftp://files.example.net/~user/a_b;</p>", E{"p", "a"}, "ftp://files.example.net/~user/a_b;"},
      // A renderer's link runs across no-break spaces and vertical tabs (it
      // shows no vertical tab); the page's address ends at the former.
      {"<p>see https://example.com&nbsp;for it, www.example.com\u3000next</p>", E{"p", "a"},
       "see https://example.com\u00a0for it, www.example.com\u3000next"},
      // (The vertical tabs, control characters, are shown as U+FFFD.)
      {"<p>https://a.org\v&lt;b&gt;x and a\vwww.a.org</p>", E{"p"}, "https://a.org\uFFFD<b>x and a\uFFFDwww.a.org"},
  });
  // The address a reader follows is the page's.
  const std::string html = testing::render_gfm(convert("<p>https://example.com/a_b_c</p>"));
  EXPECT_NE(html.find("href=\"https://example.com/a_b_c\""), std::string::npos) << html;
  const std::string spaced = testing::render_gfm(convert("<p>https://example.com&nbsp;for</p>"));
  EXPECT_NE(spaced.find("href=\"https://example.com\""), std::string::npos) << spaced;
  EXPECT_EQ(convert("<p>Go to https://example.com/a_b.</p>"), "Go to https://example.com/a_b.\n");
}

// Words a renderer would link only once escaped, or not at all after a tag,
// are written unlinked: their text, escapes and link syntax included, is the page's.
TEST(TextStaysText, WordsThatAreNoAddressStayText) {
  check_renderings({
      {"<p>https://a_b&lt;img src=x&gt; and www.e_x.com&lt;i&gt;</p>", E{"p"},
       "https://a_b<img src=x> and www.e_x.com<i>"},
      {"<p>(www.e.com_x*y* www.*z www. x</p>", E{"p", "a"}, "(www.e.com_x*y* www.*z www. x"},
      {"<p>http://&#8220;a`b <code>c</code></p>", E{"p", "code"}, "http://\u201ca`b c"},
      {"<p>www.:<span>p://a.b</span><code>&lt;c&gt;</code></p>", E{"p", "code"}, "www.:p://a.b<c>"},
      {"<p><b>www.e.com[x](javascript:y)</b>w <sup>www.e.com[x](z)</sup></p>", E{"p", "strong", "sup"},
       "www.e.com[x](javascript:y)w www.e.com[x](z)"},
      {"<table><tr><td>[<i>www.x</i>&lt;b&gt;</td></tr></table>", E{"table", "thead", "tr", "th", "em"}, "[www.x<b>"},
      // Still linked: underscores before the domain's last two labels, and in the path.
      {"<p>www._x.e.com/a_b&lt;i&gt; https://e.com/_x</p>", E{"p", "a"}, "www._x.e.com/a_b<i> https://e.com/_x"},
  });
}

TEST(TextStaysText, TaskBoxesStayBeforeTheirBlocks) {
  check_renderings({
      {"<ul><li><input type=\"checkbox\" checked><pre>x</pre></li><li><input type=\"checkbox\">y</li></ul>",
       E{"ul", "li", "p", "pre", "code", "li", "input", "p"}, "[x] x y"},
      {"<ol><li><input type=\"checkbox\"><blockquote>q</blockquote></li></ol>", E{"ol", "li", "p", "blockquote", "p"},
       "[ ] q"},
  });
}

TEST(TextStaysText, EmphasisRenders) {
  check_renderings({
      {"<p><b>a</b><b>b</b></p>", E{"p", "strong"}, "ab"},
      {"<p><b><a href=\"u\">x</a></b>psi</p>", E{"p", "strong", "a"}, "xpsi"},
      {"<p>a<b><del>x</del></b></p>", E{"p", "strong", "del"}, "ax"},
      {"<p><b>x.</b>y <i>(z)</i>w</p>", E{"p", "strong", "em"}, "x.y (z)w"},
      {"<p><del><s>x</s></del> <del>a</del><del>b</del></p>", E{"p", "del", "del", "del"}, "x ab"},
      {"<p><b>Note:</b> text <em>it</em>, <b></b><i> </i>end</p>", E{"p", "strong", "em"}, "Note: text it, end"},
      {"<p>a<b>\u201cq\u201d</b></p>", E{"p", "strong"}, "a\u201cq\u201d"},
      {"<p><del>a</del><b><del>b</del></b></p>", E{"p", "del", "strong", "del"}, "ab"},
  });
  EXPECT_EQ(convert("<p><b>a</b><b>b</b></p>"), "**ab**\n");
  EXPECT_EQ(convert("<p><b><a href=\"u\">x</a></b>psi</p>"), "<strong>[x](u)</strong>psi\n");
  EXPECT_EQ(convert("<p><b>Note:</b> text</p>"), "**Note:** text\n");
}

// Line breaks, tabs and runs of spaces in the page are one space to a reader:
// they must not change what is escaped around them.
TEST(TextStaysText, SourceWhitespaceIsOneSpace) {
  const std::pair<const char*, const char*> cases[] = {
      {"<p>\n 1.\n</p>", "<p>1.</p>"},
      {"<p>-\t\r\nx</p>", "<p>- x</p>"},
      {"<p>a 1.\r\nb</p>", "<p>a 1. b</p>"},
      {"<p>*\n\n*\t*</p>", "<p>* * *</p>"},
      {"<p>a *\nb _\tc</p>", "<p>a * b _ c</p>"},
      {"<p>x ~\n~y</p>", "<p>x ~ ~y</p>"},
      {"<p>+\n</p><p>=\n=</p>", "<p>+</p><p>= =</p>"},
      {"<p>www.a.bc/d\n&lt;x</p>", "<p>www.a.bc/d &lt;x</p>"},
      {"<p>see http://a.bc/d\t\t</p>", "<p>see http://a.bc/d</p>"},
      {"<p>&nbsp;\n#&nbsp;</p>", "<p>#</p>"},
      {"<ul><li>\n  a\n  b  <b>\n c </b>\n</li></ul>", "<ul><li>a b <b>c</b></li></ul>"},
  };
  for (const auto& [spaced, plain] : cases) EXPECT_EQ(convert(spaced), convert(plain)) << spaced;
}

}  // namespace
}  // namespace vellumry::converter
