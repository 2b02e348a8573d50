// Shapes of real pages rendered as a reader's renderer shows the Markdown
// (cmark-gfm with the GFM extensions, raw HTML live): the rendering must be
// the page's own HTML for what Markdown can say.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "converter/converter.hpp"
#include "html/parse.hpp"
#include "support/markdown_render.hpp"

namespace vellumry::converter {
namespace {

struct Shown {
  const char* html;
  const char* rendered;  // the rendering of the Markdown
};

void check_shown(const std::vector<Shown>& cases, const ConverterOptions& options = {}) {
  for (const Shown& c : cases) {
    const std::string markdown = MarkdownConverter::convert(html::parse_document(c.html), options);
    EXPECT_EQ(testing::render_gfm(markdown), c.rendered) << c.html << "\nMarkdown:\n" << markdown;
  }
}

// Code, emphasis and the like inside a link are shown inside it; the spaces
// at the edges of its text stand beside it; a link holding blocks stands on
// its own, with a space between its blocks' words.
TEST(RenderPages, LinkTextsKeepTheirFormattingAndEdges) {
  check_shown({
      {"<p><a href=\"vec.html\"><code>Vec</code></a> and <a href=\"/url\"><em>foo</em> bar</a></p>",
       "<p><a href=\"vec.html\"><code>Vec</code></a> and <a href=\"/url\"><em>foo</em> bar</a></p>\n"},
      {"<p><a href=\"u\"><strong>b</strong><del>d</del>x<sup>2</sup><sub>i</sub></a></p>",
       "<p><a href=\"u\"><strong>b</strong><del>d</del>x<sup>2</sup><sub>i</sub></a></p>\n"},
      {"<p><a href=\"u\"><code>a]b</code> <em>*x*</em> [y]</a></p>",
       "<p><a href=\"u\"><code>a]b</code> <em>*x*</em> [y]</a></p>\n"},
      {"<p><a href=\"u\"><b>a </b>b</a>c</p>",
       "<p><a href=\"u\"><strong>a</strong> b</a>c</p>\n"},
      {"<p><a href=\"#a\">3.5 The </a><a href=\"#a\"><i>rflog</i></a><a href=\"#a\"> file</a></p>",
       "<p><a href=\"#a\">3.5 The</a> <a href=\"#a\"><em>rflog</em></a> <a href=\"#a\">file</a></p>\n"},
      {"<p>x<a href=\"u\"> y </a>z</p>",
       "<p>x <a href=\"u\">y</a> z</p>\n"},
      {"<nav><a href=\"/a\"><p>Intro</p></a><a href=\"/b\"><p>Quick</p></a></nav>",
       "<p><a href=\"/a\">Intro</a></p>\n<p><a href=\"/b\">Quick</a></p>\n"},
      {"<ul><li><a href=\"/a\"><h3>Title</h3><p>Text</p></a></li></ul>",
       "<ul>\n<li><a href=\"/a\">Title Text</a></li>\n</ul>\n"},
      {"<table><tr><th>h</th></tr><tr><td><a href=\"u\"> <code>c|d</code> </a>x</td></tr></table>",
       "<table>\n<thead>\n<tr>\n<th>h</th>\n</tr>\n</thead>\n<tbody>\n<tr>\n<td><a href=\"u\"><code>c|d</code></a> x</td>\n</tr>\n</tbody>\n</table>\n"},
      {"<p><a href=\"u\"><img src=\"i.png\" alt=\"i\"> <code>x</code></a></p>",
       "<p><a href=\"u\"><img src=\"i.png\" alt=\"i\" /> <code>x</code></a></p>\n"},
      {"<h2><a href=\"u\"><code>f()</code></a></h2>",
       "<h2><a href=\"u\"><code>f()</code></a></h2>\n"},
      {"<ul><li><a href=\"/a\"><h3>Title</h3><p>Text</p></a></li></ul>",
       "<ul>\n<li><a href=\"/a\">Title Text</a></li>\n</ul>\n"},
      {"<p>a<a href=\"u\"><p>b</p></a>c</p>",
       "<p>a<a href=\"u\"></a></p>\n<p><a href=\"u\">b</a></p>\n<p>c</p>\n"},
      // A link holding a block, alone in its item, leaves the list tight;
      // beside other content of its item it stands apart.
      {"<ul><li><a href=\"u\"><div>a</div></a></li><li><a href=\"v\"><div>b</div></a></li></ul>",
       "<ul>\n<li><a href=\"u\">a</a></li>\n<li><a href=\"v\">b</a></li>\n</ul>\n"},
      {"<ul><li><a href=\"u\"><div>a</div></a></li><li id=\"t\"><a href=\"v\"><div>b</div></a><button>Toggle</button></li></ul>",
       "<ul>\n<li>\n<p><a href=\"u\">a</a></p>\n</li>\n<li>\n<p><a href=\"v\">b</a></p>\n<p>Toggle</p>\n</li>\n</ul>\n"},
      // A link around a heading is the heading's text; a heading among other
      // content of a link's text is text.
      {"<a href=\"u\"><h2>A <em>linked</em> heading</h2></a><div><a href=\"v\"><img src=\"i.png\" alt=\"i\"> <h3>inside</h3></a></div>",
       "<h2><a href=\"u\">A <em>linked</em> heading</a></h2>\n<p><a href=\"v\"><img src=\"i.png\" alt=\"i\" /> inside</a></p>\n"},
  });
}

// Mathematics as GitHub and GitLab render it: $`...`$ inline, a fenced block
// of info string "math" for display, the TeX as the page gives it (no
// Markdown escaping inside); a picture standing in for it is not repeated,
// and MathML without TeX keeps its text.
TEST(RenderPages, MathematicsIsWrittenAsItsTeX) {
  struct Case {
    const char* html;
    const char* markdown;
  };
  for (const Case& c : std::vector<Case>{
      {"<p>Let <span class=\"math notranslate nohighlight\">\\(\\mathbf{A} = a_{ij}\\)</span> be.</p>",
       "Let $`\\mathbf{A} = a_{ij}`$ be.\n"},
      {"<div class=\"math notranslate nohighlight\">\\[\\begin{split}a &amp;= b\\\\\nc &amp;= d\\end{split}\\]</div><p>after</p>",
       "```math\n\\begin{split}a &= b\\\\\nc &= d\\end{split}\n```\n\nafter\n"},
      {"<p>x <math alttext=\"{\\displaystyle x^2}\"><semantics><mrow><msup><mi>x</mi><mn>2</mn></msup></mrow><annotation encoding=\"application/x-tex\">{\\displaystyle x^{2}}</annotation></semantics></math> y</p>",
       "x $`{\\displaystyle x^{2}}`$ y\n"},
      {"<p><span class=\"mwe-math-element\"><span class=\"mwe-math-mathml-inline\" style=\"display: none;\"><math alttext=\"{\\displaystyle \\pi }\"><semantics><mi>π</mi><annotation encoding=\"application/x-tex\">{\\displaystyle \\pi }</annotation></semantics></math></span><img src=\"pi.svg\" class=\"mwe-math-fallback-image-inline\" alt=\"{\\displaystyle \\pi }\"></span> is pi</p>",
       "$`{\\displaystyle \\pi }`$ is pi\n"},
      {"<p>Then</p><math display=\"block\" alttext=\"E = mc^2\"><mi>E</mi></math>",
       "Then\n\n```math\nE = mc^2\n```\n"},
      {"<p>a <script type=\"math/tex\">\\alpha_1</script> b</p><script type=\"math/tex; mode=display\">\\sum_{i=1}^n i</script>",
       "a $`\\alpha_1`$ b\n\n```math\n\\sum_{i=1}^n i\n```\n"},
      {"<p><span class=\"katex\"><span class=\"katex-mathml\"><math><semantics><mrow><mi>x</mi></mrow><annotation encoding=\"application/x-tex\">x + `y`</annotation></semantics></math></span><span class=\"katex-html\" aria-hidden=\"true\"><span class=\"mord\">x</span></span></span> z</p>",
       "$`` x + `y` ``$ z\n"},
      {"<span class=\"katex-display\"><span class=\"katex\"><span class=\"katex-mathml\"><math display=\"block\"><semantics><mi>y</mi><annotation encoding=\"application/x-tex\">y = |x|</annotation></semantics></math></span><span class=\"katex-html\">y</span></span></span>",
       "```math\ny = |x|\n```\n"},
      {"<p>plain <math><mi>x</mi><mo>+</mo><mn>1</mn></math> math</p>",
       "plain x+1 math\n"},
      {"<table><tr><th>f</th></tr><tr><td><span class=\"math\">\\(|x|\\)</span></td></tr></table>",
       "| f |\n| --- |\n| $`\\|x\\|`$ |\n"},
      {"<h2>Area <span class=\"math\">\\(\\pi r^2\\)</span></h2>",
       "## Area $`\\pi r^2`$\n"},
      {"<ul><li>item<div class=\"math\">\\[x*y_z\\]</div></li></ul>",
       "- item\n\n  ```math\n  x*y_z\n  ```\n"},
      {"<p><a href=\"u\"><span class=\"math\">\\(a_b\\)</span></a> and <span class=\"math\">\\(not\\) math</span></p>",
       "[$`a_b`$](u) and \\\\(not\\\\) math\n"},
      {"<div class=\"math\">\\[\n```\na\n\\]</div>",
       "````math\n```\na\n````\n"},
       }) {
    const std::string markdown = MarkdownConverter::convert(html::parse_document(c.html), {});
    EXPECT_EQ(markdown, c.markdown) << c.html;
    // The TeX reaches the renderer as code: a span between dollars, or a math block.
    const std::string rendered = testing::render_gfm(markdown);
    if (markdown.find('$') != std::string::npos || markdown.find("```math") != std::string::npos) {
      EXPECT_TRUE(rendered.find("$<code>") != std::string::npos || rendered.find("language-math") != std::string::npos)
          << rendered;
    }
  }
}

// A cell spanning rows is repeated down in its columns, so the cells beside
// and below it stay under their headers; rowspan="0" and spans past the end
// reach to the end of the row group.
TEST(RenderPages, RowSpansKeepCellsInTheirColumns) {
  check_shown({
      {"<table><tr><th>a</th><th>b</th><th>c</th></tr><tr><td rowspan=\"2\">r</td><td>1</td><td>2</td></tr><tr><td>3</td><td>4</td></tr></table>",
       "<table>\n<thead>\n<tr>\n<th>a</th>\n<th>b</th>\n<th>c</th>\n</tr>\n</thead>\n<tbody>\n<tr>\n<td>r</td>\n<td>1</td>\n<td>2</td>\n</tr>\n<tr>\n<td>r</td>\n<td>3</td>\n<td>4</td>\n</tr>\n</tbody>\n</table>\n"},
      {"<table><tr><th>a</th><th>b</th><th>c</th></tr><tr><td>1</td><td rowspan=\"0\">mid</td><td>2</td></tr><tr><td>3</td><td>4</td></tr><tr><td>5</td></tr></table>",
       "<table>\n<thead>\n<tr>\n<th>a</th>\n<th>b</th>\n<th>c</th>\n</tr>\n</thead>\n<tbody>\n<tr>\n<td>1</td>\n<td>mid</td>\n<td>2</td>\n</tr>\n<tr>\n<td>3</td>\n<td>mid</td>\n<td>4</td>\n</tr>\n<tr>\n<td>5</td>\n<td>mid</td>\n<td></td>\n</tr>\n</tbody>\n</table>\n"},
      {"<table><tr><th rowspan=2 colspan=2>x</th><th>y</th></tr><tr><td>z</td></tr><tr><td rowspan=\"99\">a</td><td>b</td><td>c</td></tr></table>",
       "<table>\n<thead>\n<tr>\n<th>x</th>\n<th>x</th>\n<th>y</th>\n</tr>\n</thead>\n<tbody>\n<tr>\n<td>x</td>\n<td>x</td>\n<td>z</td>\n</tr>\n<tr>\n<td>a</td>\n<td>b</td>\n<td>c</td>\n</tr>\n</tbody>\n</table>\n"},
      {"<table><thead><tr><th rowspan=3>h</th><th>k</th></tr></thead><tbody><tr><td>1</td><td>2</td></tr></tbody></table>",
       "<table>\n<thead>\n<tr>\n<th>h</th>\n<th>k</th>\n</tr>\n</thead>\n<tbody>\n<tr>\n<td>1</td>\n<td>2</td>\n</tr>\n</tbody>\n</table>\n"},
      {"<table><tr><th>a</th><th>b</th><th>c</th></tr><tr><td>a</td><td>b</td><td rowspan=2>c|d</td></tr><tr><td>e</td></tr></table>",
       "<table>\n<thead>\n<tr>\n<th>a</th>\n<th>b</th>\n<th>c</th>\n</tr>\n</thead>\n<tbody>\n<tr>\n<td>a</td>\n<td>b</td>\n<td>c|d</td>\n</tr>\n<tr>\n<td>e</td>\n<td></td>\n<td>c|d</td>\n</tr>\n</tbody>\n</table>\n"},
      {"<table><tr><th>h</th><th>i</th></tr><tr><td rowspan=\"x\">1</td><td rowspan=\" 2\">2</td></tr><tr><td>3</td></tr></table>",
       "<table>\n<thead>\n<tr>\n<th>h</th>\n<th>i</th>\n</tr>\n</thead>\n<tbody>\n<tr>\n<td>1</td>\n<td>2</td>\n</tr>\n<tr>\n<td>3</td>\n<td>2</td>\n</tr>\n</tbody>\n</table>\n"},
  });
  // What the copies add stays bounded: a wide cell spanning every row of a
  // long table is written once when its copies would outgrow the document.
  std::string rows = "<table><tr><td colspan=1000 rowspan=0>x</td></tr>";
  for (int r = 0; r < 5000; ++r) rows += "<tr><td>y</td></tr>";
  rows += "</table>";
  const std::string markdown = MarkdownConverter::convert(html::parse_document(rows), {});
  EXPECT_LT(markdown.size(), 1u << 20);
}

// Lazy and responsive pictures show what a browser (or the page's script)
// loads: the real source beside a placeholder, the largest candidate of a
// srcset, a picture's first source where its img names none.
TEST(RenderPages, PicturesShowWhatABrowserLoads) {
  check_shown({
      {"<p><img data-src=\"real.png\" src=\"data:image/gif;base64,R0l\" alt=\"r\"> <img srcset=\"a-1x.png 1x, a-2x.png 2x\" alt=\"s\"></p>",
       "<p><img src=\"real.png\" alt=\"r\" /> <img src=\"a-2x.png\" alt=\"s\" /></p>\n"},
      {"<p><picture><source srcset=\"w.webp 640w, x.webp 1280w\"><img alt=\"p\"></picture> <picture><source srcset=\"w.webp\"><img src=\"j.jpg\" alt=\"j\"></picture></p>",
       "<p><img src=\"x.webp\" alt=\"p\" /> <img src=\"j.jpg\" alt=\"j\" /></p>\n"},
      {"<p><a href=\"u\"><picture><img src=\"i.png\" alt=\"in a link\"></picture></a></p>",
       "<p><a href=\"u\"><img src=\"i.png\" alt=\"in a link\" /></a></p>\n"},
  });
}

// Empty blocks render as the page's empty elements, and link targets keep
// their parentheses, paired or not, without letting what follows a ')' out
// of the link.
TEST(RenderPages, EmptyBlocksAndParenthesesComeBackAsThePageHasThem) {
  check_shown({
      {"<pre></pre><pre><code class=\"language-rust\"></code></pre>",
       "<pre><code></code></pre>\n<pre><code class=\"language-rust\"></code></pre>\n"},
      {"<blockquote><pre><code></code></pre></blockquote><ul><li><pre></pre></li></ul>",
       "<blockquote>\n<pre><code></code></pre>\n</blockquote>\n<ul>\n<li>\n<pre><code></code></pre>\n</li>\n</ul>\n"},
      {"<blockquote></blockquote>", "<blockquote>\n</blockquote>\n"},
      {"<p>a</p><blockquote> </blockquote><p>b</p>", "<p>a</p>\n<blockquote>\n</blockquote>\n<p>b</p>\n"},
      {"<blockquote><blockquote>\n</blockquote></blockquote>",
       "<blockquote>\n<blockquote>\n</blockquote>\n</blockquote>\n"},
      {"<ul><li><blockquote></blockquote></li><li>x</li></ul>",
       "<ul>\n<li>\n<blockquote>\n</blockquote>\n</li>\n<li>x</li>\n</ul>\n"},
      {"<p><a href=\"Python_(language)\">p</a> <a href=\"b)c\">q</a> <a href=\"(x\" title=\"t (x)\">r</a></p>",
       "<p><a href=\"Python_(language)\">p</a> <a href=\"b)c\">q</a> <a href=\"(x\" title=\"t (x)\">r</a></p>\n"},
      {"<p><a href=\"foo(and(bar))\">a</a><img src=\"a (1).png\" alt=\"i\"></p>",
       "<p><a href=\"foo(and(bar))\">a</a><img src=\"a%20(1).png\" alt=\"i\" /></p>\n"},
      {"<h2><a href=\"f(x)\">f</a></h2><ul><li><a href=\"f(x\">g</a></li></ul>",
       "<h2><a href=\"f(x)\">f</a></h2>\n<ul>\n<li><a href=\"f(x\">g</a></li>\n</ul>\n"},
      {"<table><tr><th>h</th></tr><tr><td><a href=\"a(1)|b\">x</a></td></tr></table>",
       "<table>\n<thead>\n<tr>\n<th>h</th>\n</tr>\n</thead>\n<tbody>\n<tr>\n<td><a href=\"a(1)%7Cb\">x</a></td>\n</tr>\n</tbody>\n</table>\n"},
      {"<p><a href=\"x)<img src=x onerror=alert(1)>\">t</a></p>",
       "<p><a href=\"x)%3Cimg%20src=x%20onerror=alert(1)%3E\">t</a></p>\n"},
  });
}

}  // namespace
}  // namespace vellumry::converter
