// What a reader's renderer makes of the Markdown must be the page: code as
// the pre holds it, line breaks where the page breaks its lines, and text
// that stays text next to links, addresses, headings and other text nodes.
#include <gtest/gtest.h>

#include "converter/converter.hpp"
#include "html/parse.hpp"
#include "support/convert.hpp"
#include "markdown/wrap.hpp"
#include "support/markdown_render.hpp"

namespace vellumry::converter {
namespace {

using testing::convert;

// The renderer's escaping of text undone.
std::string unescape_html(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    bool replaced = false;
    for (const auto& [entity, c] : {std::pair{"&lt;", '<'}, {"&gt;", '>'}, {"&amp;", '&'}, {"&quot;", '"'}}) {
      if (s.substr(i).starts_with(entity)) {
        out.push_back(c);
        i += std::string_view(entity).size() - 1;
        replaced = true;
        break;
      }
    }
    if (!replaced) out.push_back(s[i]);
  }
  return out;
}

// The text of each code block of a rendering, in order.
std::vector<std::string> rendered_code_blocks(std::string_view html) {
  std::vector<std::string> blocks;
  for (size_t at = html.find("<pre><code"); at != std::string_view::npos; at = html.find("<pre><code", at + 1)) {
    const size_t start = html.find('>', at + 5) + 1;
    const size_t end = html.find("</code></pre>", start);
    blocks.push_back(unescape_html(html.substr(start, end - start)));
  }
  return blocks;
}

// The value of the first `name` attribute of a rendering.
std::string rendered_attribute(std::string_view html, std::string_view name) {
  const std::string key = " " + std::string(name) + "=\"";
  const size_t at = html.find(key);
  if (at == std::string_view::npos) return "<none>";
  const size_t start = at + key.size();
  return unescape_html(html.substr(start, html.find('"', start) - start));
}

using E = std::vector<std::string>;

using testing::Rendering;

void check_renderings(const std::vector<Rendering>& cases) {
  for (const auto& c : cases) testing::expect_rendering(c, convert(c.html));
}

TEST(RenderText, CodeKeepsThePreTextByteForByte) {
  struct Code {
    const char* html;
    const char* code;  // the pre's text, with the line feed the renderer ends it with
  };
  const Code cases[] = {
      {"<pre>a\n\n\n\nb</pre>", "a\n\n\n\nb\n"},
      {"<pre>x  \ny</pre>", "x  \ny\n"},
      {"<pre>\tif (x)\n\t\ty();\t\n</pre>", "\tif (x)\n\t\ty();\t\n"},
      {"<pre>a\n   \n\n \t\nb   </pre>", "a\n   \n\n \t\nb   \n"},
      {"<pre><code class=\"language-c\">int x;  \n\n\n\nreturn;\n</code></pre>", "int x;  \n\n\n\nreturn;\n"},
      {"<ul><li><pre>a  \n\n\n\nb</pre></li></ul>", "a  \n\n\n\nb\n"},
      {"<ul><li>item<pre>x  \n\n\ny</pre></li></ul>", "x  \n\n\ny\n"},
      {"<blockquote><pre>q  \n\n\n\nr\t</pre></blockquote>", "q  \n\n\n\nr\t\n"},
      {"<p>text  </p><pre>\n\n\nstart</pre><p>after</p>", "\n\nstart\n"},
  };
  for (const auto& c : cases) {
    const std::string markdown = convert(c.html);
    // Re-flowing the lines around the code leaves the code alone.
    for (const std::string& md : {markdown, markdown::wrap_markdown(markdown, 10)}) {
      const std::string html = testing::render_gfm(md);
      EXPECT_EQ(rendered_code_blocks(html), std::vector<std::string>{c.code}) << c.html << "\nMarkdown: " << md;
    }
  }
  // Long lines of a code block that starts on an item's marker line are not re-flowed.
  const std::string long_line(60, 'x');
  const std::string item = convert("<ul><li><pre>" + long_line + " " + long_line + "</pre></li></ul>");
  EXPECT_EQ(rendered_code_blocks(testing::render_gfm(markdown::wrap_markdown(item, 20))),
            std::vector<std::string>{long_line + " " + long_line + "\n"});
}

TEST(RenderText, LineBreaksStayBreaks) {
  check_renderings({
      {"<p>12 Main St<br>Springfield</p>", E{"p", "br"}, "12 Main St Springfield"},
      {"<ul><li>x<br>y</li></ul>", E{"ul", "li", "br"}, "x y"},
      {"<ol><li>x<br><b>y</b></li></ol>", E{"ol", "li", "br", "strong"}, "x y"},
      {"<blockquote>a<br>b</blockquote>", E{"blockquote", "p", "br"}, "a b"},
      {"<blockquote><p>a<br>b</p></blockquote>", E{"blockquote", "p", "br"}, "a b"},
      {"<dl><dt>Term</dt><dd>one<br>two</dd></dl>", E{"p", "br"}, "Term : one two"},
      {"<p>a<br><br>b</p>", E{"p", "br", "br"}, "a b"},
      {"<p><b>a<br></b>c</p>", E{"p", "strong", "br"}, "a c"},
      {"<p>see http://a.b<br>next</p>", E{"p", "a", "br"}, "see http://a.b next"},
      // In a table cell the break is the element; in headings and link texts a space.
      {"<table><tr><th>h</th></tr><tr><td>a<br>b</td></tr></table>",
       E{"table", "thead", "tr", "th", "tbody", "tr", "td", "br"}, "h a b"},
      {"<table><tr><td><br>a<br></td></tr></table>", E{"table", "thead", "tr", "th"}, "a"},
      {"<h2>a<br>b</h2>", E{"h2"}, "a b"},
      {"<p><a href=\"u\">a<br>b</a></p>", E{"p", "a"}, "a b"},
      // A break that breaks nothing leaves no backslash and no empty item.
      {"<p>a<br></p><p>b<br> <br></p>", E{"p", "p"}, "a b"},
      {"<p><br>a</p>", E{"p"}, "a"},
      {"<blockquote>a<br></blockquote><p>b</p>", E{"blockquote", "p", "p"}, "a b"},
      {"<ul><li>a<br><ul><li>b</li></ul></li></ul>", E{"ul", "li", "ul", "li"}, "a b"},
      {"<ul><li>a<ul><li><br>b</li></ul></li></ul>", E{"ul", "li", "ul", "li"}, "a b"},
      {"<ol><li>a<ol><li><br>b</li></ol></li></ol>", E{"ol", "li", "ol", "li"}, "a b"},
      {"<ul><li><br></li><li>c</li></ul>", E{"ul", "li", "li"}, "c"},
      {"<dl><dt>T</dt><dd><br>d</dd></dl>", E{"p"}, "T : d"},
  });
  // Re-flowed lines keep their breaks.
  for (const char* page : {"<p>one two three four<br>five six seven</p>", "<ul><li>first item text<br>more</li></ul>",
                           "<blockquote>quoted words here<br>next</blockquote>"}) {
    const std::string markdown = convert(page);
    EXPECT_EQ(testing::rendered_elements(testing::render_gfm(markdown::wrap_markdown(markdown, 6))),
              testing::rendered_elements(testing::render_gfm(markdown)))
        << page << "\nMarkdown: " << markdown;
  }
  // Where the break is a space, the words stay apart.
  for (const char* page :
       {"<h2>a<br>b</h2>", "<p><a href=\"u\">a<br>b</a></p>", "<p><a href=\"u\"><img src=\"i\">a<br>b</a></p>"})
    EXPECT_EQ(testing::rendered_text(testing::render_gfm(convert(page))), "a b") << page;
}

TEST(RenderText, NoTextTurnsIntoSyntax) {
  check_renderings({
      // A '!' before a link's bracket.
      {"<p>Wow!<a href=\"/u\">x</a></p>", E{"p", "a"}, "Wow!x"},
      {"<p>a\\!<a href=\"/u\">x</a> http://a.b/!<a href=\"/v\">y</a></p>", E{"p", "a", "a", "a"},
       "a\\!x http://a.b/!y"},
      // A heading's closing sequence.
      {"<h2>Issue ##</h2>", E{"h2"}, "Issue ##"},
      {"<h2>Issue #  </h2><h3>C#</h3><h4>#</h4><h5>a \\#</h5>", E{"h2", "h3", "h4", "h5"}, "Issue # C# # a \\#"},
      // Nothing right after a bare address joins its link.
      {"<p>http://a.b/v1. x</p>", E{"p", "a"}, "http://a.b/v1. x"},
      {"<p>http://a.b/c_ x</p>", E{"p", "a"}, "http://a.b/c_ x"},
      {"<p>http://a.b/c* x and http://a.b/d&amp;copy;</p>", E{"p", "a", "a"},
       "http://a.b/c* x and http://a.b/d&copy;"},
      {"<table><tr><td>http://a.b/c* x</td></tr></table>", E{"table", "thead", "tr", "th", "a"}, "http://a.b/c* x"},
      // A backslash of the text before an address that must be bracketed
      // stays a backslash: it must not escape the bracket.
      {"<p>\\http://a.b/c&lt;b&gt;</p>", E{"p", "a"}, "\\http://a.b/c<b>"},
      {"<table><tr><td>\\http://a.b/c&lt;b&gt; a\\\\\\http://a.b/d&lt;b&gt;</td></tr></table>",
       E{"table", "thead", "tr", "th", "a", "a"}, "\\http://a.b/c<b> a\\\\\\http://a.b/d<b>"},
      // Backslashes in a cell stay as many as the text has.
      {"<table><tr><td>a\\\\b \\\\\\c C:\\d\\e</td></tr></table>", E{"table", "thead", "tr", "th"},
       "a\\\\b \\\\\\c C:\\d\\e"},
      // References and delimiters across text nodes.
      {"<p>&amp;<span>copy;</span></p>", E{"p"}, "&copy;"},
      {"<p>&amp;co<i></i>py; &amp;#<span>169;</span> &amp;copy<b></b>;</p>", E{"p"}, "&copy; &#169; &copy;"},
      {"<p>a *<span>x</span><em>y</em></p>", E{"p", "em"}, "a *xy"},
      {"<p>a _<span>x</span> b_</p>", E{"p"}, "a _x b_"},
      // ... and in cells, link texts, alt texts and titles.
      {"<table><tr><td>&amp;copy; *x*</td><td>a_b _c_ ~d~ C:\\*e\\</td></tr></table>",
       E{"table", "thead", "tr", "th", "th"}, "&copy; *x* a_b _c_ ~d~ C:\\*e\\"},
      {"<table><tr><td>&amp;<span>copy;</span></td></tr></table>", E{"table", "thead", "tr", "th"}, "&copy;"},
      {"<p><a href=\"u\">&amp;copy; *x* _y_ a_b ~~z~~</a></p>", E{"p", "a"}, "&copy; *x* _y_ a_b ~~z~~"},
      // A control character in an address's domain is a letter of it to the
      // renderer (as the U+FFFD it becomes): a code span after it stays code.
      {"<p>http://\x0e<code>&lt;t&gt;</code></p>", E{"p", "code"}, "http://\ufffd<t>"},
      {"<p>see http://a\x01<code>&lt;t&gt;</code></p>", E{"p", "code"}, "see http://a\ufffd<t>"},
      // An address split between text nodes is linked by none of them.
      {"<p>http<span>://a.b</span><code>&lt;p&gt;</code></p>", E{"p", "code"}, "http://a.b<p>"},
      {"<p>ww<i></i>w.a.b<code>&lt;p&gt;</code> (h<b></b>ttps:<span>//c</span><code>&lt;q&gt;</code></p>",
       E{"p", "code", "code"}, "www.a.b<p> (https://c<q>"},
      // A link in the text of another (a table puts it there) is its text:
      // the outer link stays a link and its address text, apart from what
      // follows it since it holds a block.
      {"<a href=http://t><table><td><a href=u>x</a></td><img src=i.png></table></a><img alt=\"&lt;b&gt;\">",
       E{"p", "a", "img", "p", "img"}, "x"},
  });
  // No delimiter of more than 80 backticks makes a code span: code holding
  // such a run is text, and its '<' stays text too.
  const std::string ticks(80, '`');
  const std::pair<std::string, E> long_runs[] = {
      {"<p><code>" + ticks + "&lt;b&gt;</code></p>", E{"p"}},
      {"<h2><pre>" + ticks + "&lt;b&gt;</pre></h2>", E{"h2"}},
      // The span after it is a span of its own.
      {"<p><code>" + ticks + "</code><code>&lt;b&gt;</code></p>", E{"p", "code"}},
  };
  for (const auto& [page, elements] : long_runs)
    testing::expect_rendering({page.c_str(), elements, (ticks + "<b>").c_str()}, convert(page));
  const std::pair<const char*, std::pair<const char*, const char*>> attributes[] = {
      {"<p><img src=\"i.png\" alt=\"&amp;copy; *y* _z_\"></p>", {"alt", "&copy; *y* _z_"}},
      {"<p><a href=\"u\" title=\"&amp;copy; &amp;&amp;amp; *t*\">x</a></p>", {"title", "&copy; &&amp; *t*"}},
      {"<p><img src=\"i.png\" alt=\"\" title=\"&amp;#169;\"></p>", {"title", "&#169;"}},
      {"<p>http://a.b/v1. x</p>", {"href", "http://a.b/v1"}},
      {"<p>http://a.b/c_ x</p>", {"href", "http://a.b/c"}},
      {"<p>see http://a.b<br>next</p>", {"href", "http://a.b"}},
  };
  for (const auto& [page, attribute] : attributes) {
    const std::string markdown = convert(page);
    EXPECT_EQ(rendered_attribute(testing::render_gfm(markdown), attribute.first), attribute.second)
        << page << "\nMarkdown: " << markdown;
  }
}

// Closing and opening markers next to punctuation outside ASCII: the
// delimiter rules read Unicode's punctuation and symbols.
TEST(RenderText, EmphasisNextToUnicodePunctuation) {
  check_renderings({
      {"<p><em>x\u055c</em>y</p>", E{"p", "em"}, "x\u055cy"},
      {"<p><b>x\u060c</b>y</p>", E{"p", "strong"}, "x\u060cy"},
      {"<p>x<em>\u2e3ay</em></p>", E{"p", "em"}, "x\u2e3ay"},
      {"<p><em>x\u20ac</em>y and a<b>\u00a7</b>b</p>", E{"p", "em", "strong"}, "x\u20acy and a\u00a7b"},
      {"<p><del>x\u3001</del>y</p>", E{"p", "del"}, "x\u3001y"},
  });
}

}  // namespace
}  // namespace vellumry::converter
