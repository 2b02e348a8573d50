// Documents and the exact Markdown they must give, grouped by element family.
#include <gtest/gtest.h>

#include "converter/converter.hpp"
#include "html/parse.hpp"
#include "support/convert.hpp"

namespace vellumry::converter {
namespace {

struct Case {
  const char* html;
  const char* markdown;
};

enum class Mode { HeadingLinks, HtmlAnchors, HiddenAnchors, HeadingLinksNoGfm };

using testing::convert;

// The options of a mode and a base URL.
ConverterOptions options_for(Mode mode = Mode::HeadingLinks,
                             std::optional<std::string> base_url = std::nullopt) {
  ConverterOptions options;
  options.heading_links = mode == Mode::HeadingLinks || mode == Mode::HeadingLinksNoGfm;
  options.html_anchors_hidden = mode == Mode::HiddenAnchors;
  options.gfm = mode != Mode::HeadingLinksNoGfm;
  options.base_url = std::move(base_url);
  return options;
}

void check_all(const std::vector<Case>& cases, Mode mode = Mode::HeadingLinks) {
  for (const auto& c : cases) EXPECT_EQ(convert(c.html, options_for(mode)), c.markdown) << "input: " << c.html;
}

TEST(ConverterCore, TextSpacingEscapingAndCleanUp) {
  check_all({
      {"<html><head><title>T</title></head><body><p>Hello,\n   world!</p><p>Second *para*</p></body></html>",
       "Hello, world!\n\nSecond \\*para\\*\n"},
      {"<p>a <span>b</span> c</p>", "a b c\n"},
      {"<p># 1. x - y a_b [x] &lt;t&gt; | {z}</p>", "\\# 1\\. x - y a\\_b &#91;x&#93; \\<t\\> \\| {z}\n"},
      {"<p>- item</p><p>+ item</p><p>a - b</p>", "\\- item\n\n\\+ item\n\na - b\n"},
      {"<p>*</p>", "\\*\n"},
      {"<p>a<b>*</b></p>", "a<strong>\\*</strong>\n"},
      {"<p>back\\slash `tick` &gt; ! ( ) ~ = &amp; \"</p>", "back\\\\slash \\`tick\\` \\> ! ( ) ~ = & \"\n"},
      {"<p>a&nbsp;&nbsp;b</p>", "a\u00a0\u00a0b\n"},
      {"<p>&nbsp;a </p>", "a\n"},
      {"<p>a<br>b</p>", "a\\\nb\n"},
      {"<p>a<i>  </i>b</p>", "a b\n"},
      {"<p>x</p><!-- c --><p>y</p>", "x\n\ny\n"},
      {"<p>a<script>var x</script>b</p>", "ab\n"},
      {"<p>a<style>p{}</style><noscript>n</noscript><template>t</template>b</p>", "ab\n"},
      {"", ""},
      {"<body>  \n <!-- only a comment --> <script>x()</script></body>", ""},
      {"<p>tab\there\ttoo</p>", "tab here too\n"},
  });
}

TEST(ConverterCore, BlockGap) {
  check_all({
      {"<div>one</div><div>two</div>text<div>three</div>", "one\n\ntwo\n\ntext\n\nthree\n"},
      // Whitespace between blocks keeps the blank line the second block is owed.
      {"<div>one</div>\n<div>two</div>", "one\n\ntwo\n"},
      {"<section>a</section>\n  \n<article>b</article>\n<main>c</main>", "a\n\nb\n\nc\n"},
      {"<div>a</div> <span>b</span>", "a\n\nb\n"},
      {"<div>a</div> text", "a\n\ntext\n"},
      {"<p>para</p>\n<table><tr><td>x</td></tr></table>\n<p>after</p>", "para\n\n| x |\n| --- |\n\nafter\n"},
      {"<div><div><div>deep</div></div></div><div>next</div>", "deep\n\nnext\n"},
  });
}

TEST(ConverterCore, ChoosesTheBody) {
  html::DocumentTree tree;
  auto root = tree.append_element(html::DocumentTree::document(), "html");
  auto head = tree.append_element(root, "head");
  tree.append_text(head, "ignored");
  auto inner = tree.append_element(root, "html");
  auto body = tree.append_element(inner, "body");
  tree.append_text(body, "inside");
  EXPECT_EQ(MarkdownConverter::convert(tree, {}), "inside\n");

  html::DocumentTree no_body;
  auto only = no_body.append_element(html::DocumentTree::document(), "root");
  no_body.append_text(only, "whole root");
  EXPECT_EQ(MarkdownConverter::convert(no_body, {}), "whole root\n");
}

TEST(Headings, HeadingLinksMode) {
  check_all({
      {"<h2 id=\"intro\">Getting Started</h2><p id=\"p1\">Text</p><p><a href=\"#p1\">see</a> <a "
       "href=\"#intro\">top</a></p>",
       "## Getting Started\n\nText\n\n[see](#getting-started) [top](#getting-started)\n"},
      // An id further down counts as well as one above.
      {"<p><a href=\"#s\">go</a></p><h2 id=\"s\">Sec</h2>", "[go](#sec)\n\n## Sec\n"},
      // An id before any heading points at the top of the document.
      {"<p id=\"early\">x</p><h1>T</h1><p><a href=\"#early\">up</a></p>", "x\n\n# T\n\n[up](#)\n"},
      {"<h3>  <em>Note</em>: read</h3>", "### *Note*: read\n"},
      {"<a id=\"old\"></a><h2>New</h2><p><a href=\"#old\">x</a></p>", "## New\n\n[x](#new)\n"},
      {"<a id=\"old\"></a><!-- c -->\n<h2>New</h2><p><a href=\"#old\">x</a></p>",
       "## New\n\n[x](#new)\n"},
      {"<a id=\"old\"></a>text<h2>New</h2><p><a href=\"#old\">x</a></p>", "text\n\n## New\n\n[x](#)\n"},
      // A heading with an empty slug leaves the previous heading current.
      {"<h1>First</h1><h2>¿?</h2><p id=\"j\">x</p><p><a href=\"#j\">j</a></p>",
       "# First\n\n## ¿?\n\nx\n\n[j](#first)\n"},
      {"<div id=\"box\"><span id=\"s\">t</span></div><p><a href=\"#box\">b</a><a href=\"#s\">s</a></p>",
       "t\n\n[b](#)[s](#)\n"},
  });
}

TEST(Headings, HtmlAnchorModes) {
  const char* doc =
      "<h2 id=\"intro\">Getting Started</h2><p id=\"p1\">Text</p><p><a href=\"#p1\">see</a> <a "
      "href=\"#intro\">top</a></p>";
  EXPECT_EQ(convert(doc, options_for(Mode::HtmlAnchors)),
            "<a id=\"intro\"></a>\n\n## Getting Started\n\n<a id=\"p1\"></a>Text\n\n[see](#p1) [top](#intro)\n");
  EXPECT_EQ(convert(doc, options_for(Mode::HiddenAnchors)),
            "<a id=\"intro\">&#8203;</a>\n\n## Getting Started\n\n<a id=\"p1\">&#8203;</a>Text\n\n[see](#p1) "
            "[top](#intro)\n");
  EXPECT_EQ(convert(doc, options_for(Mode::HeadingLinksNoGfm)), "## Getting Started\n\nText\n\n[see](#) [top](#intro)\n");
  EXPECT_EQ(convert("<p>a</p><div id=\"d\">b</div>", options_for(Mode::HtmlAnchors)), "a\n\n<a id=\"d\"></a>\n\nb\n");
  EXPECT_EQ(convert("<span id=\"s1\">t</span>", options_for(Mode::HtmlAnchors)), "<a id=\"s1\"></a>t\n");
  // Ids are attribute-escaped so that they cannot leave the attribute.
  EXPECT_EQ(convert("<p id='a\"b&lt;c&gt;&amp;'>t</p>", options_for(Mode::HtmlAnchors)),
            "<a id=\"a&quot;b&lt;c&gt;&amp;\"></a>t\n");
  // Line breaks too: written raw, a quotation's "> " would join the value.
  EXPECT_EQ(convert("<blockquote><p id='a\nb\tc'>t</p></blockquote>", options_for(Mode::HiddenAnchors)),
            "> <a id=\"a&#10;b&#9;c\">&#8203;</a>t\n");
}

TEST(Lists, BulletsNumbersTasksAndNesting) {
  check_all({
      {"<ul><li>One</li><li>Two<ul><li>Sub</li></ul></li><li>Three</li></ul>", "- One\n- Two\n  - Sub\n\n- Three\n"},
      {"<ol><li>a</li><li>b</li></ol>", "1. a\n2. b\n"},
      // A renderer numbers on from the first item: an item's own value cannot be carried.
      {"<ol start=\"5\"><li>a</li><li value=\"9\">b</li></ol>", "5. a\n6. b\n"},
      {"<ol><li>a<ul><li>b</li></ul></li></ol>", "1. a\n   - b\n"},
      {"<ul><li><input type=\"checkbox\" checked> Done</li><li><input type=\"checkbox\"> Later</li></ul>",
       "- [x] Done\n- [ ] Later\n"},
      {"<ul><li><input type=\"text\"><input type=\"checkbox\" checked=\"\">x</li></ul>", "- [x] x\n"},
      {"<ul><li><input type=\"CHECKBOX\">x</li></ul>", "- x\n"},
      {"<ul><li><p>a</p></li></ul>", "- a\n"},
      {"<li>stray</li>", "- stray\n"},
      {"<p>before</p><ul><li>x</li></ul><p>after</p>", "before\n\n- x\n\nafter\n"},
  });
}

TEST(Lists, QuotationsBreaksDefinitionsFigures) {
  check_all({
      {"<blockquote>Quoted text</blockquote>", "> Quoted text\n"},
      {"<blockquote>a *b*</blockquote>", "> a \\*b\\*\n"},
      {"<blockquote>Quoted <b>text</b></blockquote>", "> Quoted **text**\n"},
      {"<blockquote><p>a</p></blockquote>", "> a\n"},
      {"<blockquote><blockquote>x</blockquote></blockquote>", "> > x\n"},
      {"<blockquote>&lt;img src=x onerror=alert(1)&gt;</blockquote>", "> \\<img src=x onerror=alert(1)\\>\n"},
      {"<p>a</p><hr><p>b</p>", "a\n\n---\n\nb\n"},
      {"<dl><dt>Term</dt><dd>Definition</dd></dl>", "Term\n:   Definition\n"},
      {"<figure><img src=\"a.png\" alt=\"A\"> <figcaption>Cap</figcaption></figure>", "![A](a.png) *Cap*\n"},
  });
}

TEST(Code, BlocksAndLanguages) {
  check_all({
      {"<pre><code class=\"language-python\">print(\"hi\")\n</code></pre>", "```python\nprint(\"hi\")\n```\n"},
      {"<pre class=\"ruby\"><code class=\"lang-go\">x</code></pre>", "```ruby\nx\n```\n"},
      {"<pre class=\"highlight\"><code class=\"js\">x</code></pre>", "```js\nx\n```\n"},
      {"<pre class=\"language-\"><code class=\"go\">x</code></pre>", "```go\nx\n```\n"},
      {"<pre class=\"Python\">x</pre>", "```\nx\n```\n"},
      {"<pre class=\"sourceCode python\">x</pre>", "```python\nx\n```\n"},
      {"<pre class=\"language-haskell\">x</pre>", "```haskell\nx\n```\n"},
      {"<pre>a ``` b</pre>", "~~~\na ``` b\n~~~\n"},
      {"<pre>a&#13;&#10;b&#13;c</pre>", "```\na\nb\nc\n```\n"},
      {"<pre></pre>", "```\n```\n"},
      {"<pre><span>fn</span> <b>main</b><br></pre>", "```\nfn main\n```\n"},
      {"<pre>outside<code>inside</code>more</pre>", "```\noutsideinsidemore\n```\n"},
      {"<pre>a\n\n\n\nb   \nc</pre>", "```\na\n\n\n\nb   \nc\n```\n"},
  });
}

TEST(Code, InlineSpans) {
  check_all({
      {"<p>Use <code>a*b</code> here</p>", "Use `a*b` here\n"},
      {"<code>`a`</code>", "`` `a` ``\n"},
      {"<code>x``y</code>", "```x``y```\n"},
      {"<code> x</code>", "`  x `\n"},
      // Nothing for an empty span: a bare "``" would upset the spans after it.
      {"<p>a<code></code>b</p>", "ab\n"},
      // Spans with nothing between are one span: "`a``b`" would close neither.
      {"<code>a</code><code>b</code>", "`ab`\n"},
      {"<code>a</code><code>`b</code> <code>c</code>", "``a`b`` `c`\n"},
      {"<code>a</code><b><code>b</code></b>", "`a`**`b`**\n"},
      {"<code>&lt;b&gt;</code>", "`<b>`\n"},
  });
}

// Document text must never turn into live HTML once the Markdown is rendered.
TEST(OutputSafety, CharacterDataStaysText) {
  check_all({
      // A blank line in a code span would end it: line endings become the spaces a span shows anyway.
      {"<p><code>a\n\n&lt;script&gt;x()&lt;/script&gt;</code></p>", "`a  <script>x()</script>`\n"},
      // A fence line inside the code cannot close a longer fence.
      {"<pre>```\n~~~\n&lt;b&gt;</pre>", "~~~~\n```\n~~~\n<b>\n~~~~\n"},
      {"<pre>a\n```\nb</pre>", "~~~\na\n```\nb\n~~~\n"},
      {"<pre>``` x\n   ~~~~ y</pre>", "~~~~~\n``` x\n   ~~~~ y\n~~~~~\n"},
      // Line breaks in attributes cannot end a link or its title early.
      {"<a href=\"a\n\n&lt;script&gt;\" title=\"t\n\n&lt;i&gt;\">x</a>", "[x](a%3Cscript%3E \"t  \\<i>\")\n"},
      {"<img src=\"p\tq\r\n.png\">", "![](pq.png)\n"},
  });
}

TEST(Tables, RowsCellsAndSpans) {
  check_all({
      {"<table><thead><tr><th>Name</th><th>Qty</th></tr></thead><tbody><tr><td>Apple</td><td>3</td></tr></tbody>"
       "</table>",
       "| Name | Qty |\n| --- | --- |\n| Apple | 3 |\n"},
      {"<table><tr><th>A</th><th>B</th></tr><tr><td colspan=\"2\">a|b</td></tr></table>",
       "| A | B |\n| --- | --- |\n| a\\|b | a\\|b |\n"},
      {"<table><tr><td>a</td><td colspan=\"0\">x</td><td colspan=\"2 \">b</td><td colspan=\"-1\">c</td><td "
       "colspan=\"two\">d</td><td colspan=\"+1\">e</td></tr></table>",
       "| a | b | c | d | e |\n| --- | --- | --- | --- | --- |\n"},
      {"<table><tr></tr><tr><td>x</td></tr></table>", "| x |\n"},
      // Several paragraphs in a cell of a one-row frame: the paragraphs themselves.
      {"<table><tr><td><p>a</p><p>b</p></td><td>x<br>y</td></tr></table>", "a\n\nb\n\nx\\\ny\n"},
      {"<table><tr><td><p>a</p></td><td>x<br>y</td></tr></table>", "| a | x<br>y |\n| --- | --- |\n"},
      {"<table><tr><td><b>bold</b> and <code>a|b</code></td></tr></table>",
       "| **bold** and `a\\|b` |\n| --- |\n"},
      {"<table><caption>Cap</caption><tr><td>x</td></tr></table>", "Cap\n\n| x |\n| --- |\n"},
      {"<p>a</p><table></table><p>b</p>", "a\n\nb\n"},
      {"<table><tfoot><tr><td>f</td></tr></tfoot><tbody><tr><td>b</td></tr></tbody></table>",
       "| f |\n| --- |\n| b |\n"},
      // Text in cells must not become live HTML, nor emphasis.
      {"<table><tr><td>&lt;b&gt; *x*</td></tr></table>", "| \\<b> \\*x\\* |\n| --- |\n"},
      // A frame around a table and text gives them as they are.
      {"<table><tr><td><table><tr><td>i</td></tr></table>a|b</td></tr></table>", "| i |\n| --- |\n\na\\|b\n"},
  });
}

TEST(Tables, ShortHeaderRowIsPadded) {
  check_all({
      {"<table><tr><th>h</th></tr><tr><td>a</td><td colspan=\"2\">b</td></tr><tr><td>c</td></tr></table>",
       "| h |  |  |\n| --- | --- | --- |\n| a | b | b |\n| c |\n"},
      // A header wider than the body rows is left alone.
      {"<table><tr><th>a</th><th>b</th><th>c</th></tr><tr><td>1</td></tr></table>",
       "| a | b | c |\n| --- | --- | --- |\n| 1 |\n"},
      // Spans count, a span of 0 counts nothing.
      {"<table><tr><th colspan=\"2\">h</th><th colspan=\"0\">z</th></tr><tr><td>1</td><td>2</td><td>3</td></tr>"
       "</table>",
       "| h | h |  |\n| --- | --- | --- |\n| 1 | 2 | 3 |\n"},
      // A header row without cells still gets no separator.
      {"<table><tr></tr><tr><td>1</td><td>2</td></tr></table>", "| 1 | 2 |\n"},
  });
}

TEST(Tables, PipesAreEscapedOnceAtAnyNesting) {
  check_all({
      // Frames around tables give the inner tables as they are, each escaping its own pipes.
      {"<table><tr><td><table><tr><td><table><tr><td>x</td></tr></table></td></tr></table></td></tr></table>",
       "| x |\n| --- |\n"},
      {"<table><tr><td>a\\|b a\\\\|c</td></tr></table>", "| a\\|b a\\\\\\|c |\n| --- |\n"},
      // Flattened as written, at every depth: spaces, empty cells, spans, escaped pipes.
      {"<table><tr><td><table><tr><td></td><td>a</td></tr></table></td></tr></table>", "|  | a |\n| --- | --- |\n"},
      {"<table><tr><td> <table><tr><td> x|y </td><td>&nbsp;a&nbsp;</td></tr></table> tail \\| </td><td colspan=2>b<br>c</td></tr></table>",
       "| x\\|y | a |\n| --- | --- |\n\ntail \\\\\\|\n\nb\\\nc\n"},
      {"<table><tr><td><table><tr><td colspan=3>z</td></tr><tr><td>1</td></tr></table></td><td>\\\\|</td></tr></table>",
       "| z | z | z |\n| --- | --- | --- |\n| 1 |\n\n\\\\\\\\\\|\n"},
      {"<table><tr><td><b> a </b><b>b</b></td><td><b></b></td><td>&nbsp;</td></tr></table>",
       "| **a** **b** |  |  |\n| --- | --- | --- |\n"},
  });
}

// Prefixes repeat on every line; past a generous depth they stop growing.
TEST(Lists, PrefixesStopGrowingAtAbsurdDepth) {
  std::string quotes;
  for (int k = 0; k < 2000; ++k) quotes += "<blockquote>";
  std::string markdown = convert(quotes + "x");
  std::string prefix;
  for (int k = 0; k < 256; ++k) prefix += "> ";
  EXPECT_NE(markdown.find(prefix + "x\n"), std::string::npos);
  EXPECT_EQ(markdown.find(prefix + "> "), std::string::npos);
  EXPECT_LT(markdown.size(), 2000u * (prefix.size() + 3));
  EXPECT_EQ(convert("<blockquote><blockquote>x</blockquote></blockquote>"), "> > x\n");
}

// Tables nested in spanning cells would multiply their text at every level:
// 85 bytes asked for 10^9 copies. The copies are bounded; the text stays.
TEST(Tables, SpanCopiesAreBounded) {
  std::string nested;
  for (int level = 0; level < 3; ++level) nested += "<table><tr><td colspan=1000>";
  nested += "X";
  std::string markdown = convert(nested);
  EXPECT_LT(markdown.size(), 64u << 20);
  EXPECT_NE(markdown.find('X'), std::string::npos);
  // Ordinary spans are written in full.
  EXPECT_EQ(convert("<table><tr><td colspan=\"3\">ab</td></tr></table>"), "| ab | ab | ab |\n| --- | --- | --- |\n");
}

// Spans are capped per table: thousands of cells each spanning 1000 columns
// asked for hundreds of megabytes. Every cell is still written once.
TEST(Tables, SpansAreCappedPerTable) {
  std::string html = "<table>";
  for (int row = 0; row < 2000; ++row) {
    html += "<tr>";
    for (int cell = 0; cell < 10; ++cell) html += "<td colspan=1000>c" + std::to_string(row * 10 + cell) + "</td>";
    html += "</tr>";
  }
  const std::string markdown = convert(html + "</table>");
  EXPECT_LT(markdown.size(), 1u << 20);
  for (int k : {0, 19999, 12345}) EXPECT_NE(markdown.find(" c" + std::to_string(k) + " |"), std::string::npos) << k;
  // Later rows are not padded to the width of the first.
  EXPECT_NE(markdown.find("\n| c19990 | c19991 |"), std::string::npos);
  // A table of ordinary spans is written in full, its header padded as before.
  const std::string full = convert("<table><tr><th>h</th></tr><tr><td colspan=\"1000\">x</td></tr></table>");
  size_t copies = 0;
  for (size_t at = full.find(" x |"); at != std::string::npos; at = full.find(" x |", at + 1)) ++copies;
  EXPECT_EQ(copies, 1000u);
  EXPECT_TRUE(full.starts_with("| h |  |")) << full.substr(0, 20);
}

TEST(Links, TargetsTitlesAndImages) {
  check_all({
      {"<p>See <a href=\"docs/a b.html\" title=\"The &quot;A&quot; page\">the [A] docs</a>.</p>",
       "See [the &#91;A&#93; docs](docs/a%20b.html \"The \\\"A\\\" page\").\n"},
      {"<a href=\"x.html\"><img src=\"i (1).png\" alt=\"Logo\"> Home</a>", "[![Logo](<i%20(1).png>) Home](x.html)\n"},
      {"<a href=\"y.html\">Read <b>more</b> <code>now</code></a>", "[Read **more** `now`](y.html)\n"},
      {"<a href=\"x\" title=\"\">t</a>", "[t](x \"\")\n"},
      {"<a href=\"x\">back\\slash</a>", "[back\\\\slash](x)\n"},
      {"<img>", "![]()\n"},
      {"<img src=\"a.png\" alt=\"[x]\\\" title=\"t\\&quot;\">", "![&#91;x&#93;\\\\](a.png \"t\\\\\\\"\")\n"},
      // Link and alt texts are not escaped as Markdown, but '<' must not open HTML.
      {"<a href=\"x\">&lt;script&gt;alert(1)&lt;/script&gt;</a>", "[\\<script>alert(1)\\</script>](x)\n"},
      {"<img alt=\"<img src=x onerror=y>\" src=\"a\">", "![\\<img src=x onerror=y>](a)\n"},
      // A grave accent in link or alt text would open a code span across the link.
      {"<a href=\"u\">a`b</a> <img alt=\"x`y\" src=\"i\"> `", "[a\\`b](u) ![x\\`y](i) \\`\n"},
      // An alt text's line breaks are spaces: a blank line would end the paragraph.
      {"<img alt=\"a\n\n\t\tb\r\nc\" src=\"i\">", "![a  \t\tb c](i)\n"},
  });
}

TEST(Links, ResolvedAgainstThePageAddress) {
  const std::string base = "https://example.org/docs/page.html";
  struct UrlCase {
    const char* html;
    const char* markdown;
  };
  for (const auto& c : std::vector<UrlCase>{
           {"<a href=\"other.html\">o</a>", "[o](https://example.org/docs/other.html)\n"},
           {"<a href=\"page.html#setup\">s</a>", "[s](#setup)\n"},
           {"<a href=\"#setup\">s</a>", "[s](#setup)\n"},
           {"<a href=\"page.html#\">s</a>", "[s](#)\n"},
           {"<a href=\"HTTPS://Other.example/A/../b\">x</a>", "[x](HTTPS://Other.example/A/../b)\n"},
           {"<a href=\"\">self</a>", "[self](https://example.org/docs/page.html)\n"},
           {"<a href=\"a b(1).html\">x</a>", "[x](<https://example.org/docs/a%20b(1).html>)\n"},
           // An unparsable target stays as written.
           {"<a href=\"http://[bad\">x</a>", "[x](http://[bad)\n"},
       }) {
    EXPECT_EQ(convert(c.html, options_for(Mode::HtmlAnchors, base)), c.markdown) << c.html;
  }
  // The same-page fragment then goes through the heading registry.
  EXPECT_EQ(convert("<h2 id=\"setup\">Installation</h2><p><a href=\"page.html#setup\">s</a></p>", options_for(Mode::HeadingLinks,
                    base)),
            "## Installation\n\n[s](#installation)\n");
  // A base that is not a URL leaves targets alone.
  EXPECT_EQ(convert("<a href=\"x.html\">x</a>", options_for(Mode::HeadingLinks, std::string("not a url"))), "[x](x.html)\n");
}

TEST(Inline, Markers) {
  check_all({
      {"<p>a <b>bold</b>, <em>it</em>, <del>gone</del>, H<sub>2</sub>O, x<sup>2</sup>, <mark>hi</mark>, "
       "<u>u</u></p>",
       "a **bold**, *it*, ~~gone~~, H<sub>2</sub>O, x<sup>2</sup>, ==hi==, u\n"},
      {"<b><i>x</i></b>", "***x***\n"},
      {"<p>a<b> x </b>b</p>", "a **x** b\n"},
      {"<b></b>", ""},
      {"<sup></sup>", ""},
      {"<b><p>x</p></b>", "**x**\n"},
      {"<b>a*b</b>", "**a\\*b**\n"},
      {"<strong>s</strong><s>t</s><strike>k</strike><i>i</i>", "**s**~~tk~~*i*\n"},
  });
  EXPECT_EQ(convert("<span id=\"s1\">t</span>"), "t\n");
}

}  // namespace
}  // namespace vellumry::converter
