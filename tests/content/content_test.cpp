// What --content main, --include and --exclude keep of a page, through the
// pipeline as every kind of run converts it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "content/content.hpp"
#include "css/selector.hpp"
#include "html/parse.hpp"
#include "pipeline/pipeline.hpp"

namespace vellumry::content {
namespace {

// Pairs the Markdown with the warning text of the same run, so a test can check that a page
// converted as expected and also that nothing was reported.
struct Converted {
  std::string markdown;
  std::string warnings;
};

// Runs one page through the whole pipeline with the given mode and selectors. Include and exclude
// are lists of selector strings, and each string may itself hold a comma-separated group. The
// strings must be valid selectors, as each parse result is dereferenced directly.
Converted convert(const std::string& html, Mode mode, const std::vector<std::string>& include = {},
                  const std::vector<std::string>& exclude = {}) {
  pipeline::ConvertOptions options;
  options.content.mode = mode;
  for (const auto& s : include) options.content.include.push_back(*css::parse_selector(s));
  for (const auto& s : exclude) options.content.exclude.push_back(*css::parse_selector(s));
  Converted out;
  // Diagnostics is given the address of out.warnings, so out has to be declared before it and stay
  // in place until the conversion ends.
  const Diagnostics diagnostics(false, &out.warnings);
  out.markdown = pipeline::convert_html(html, options, diagnostics);
  return out;
}

// Plain prose with no links and no character that Markdown would escape. The same string can
// therefore stand in the HTML and in the expected output.
const std::string kLorem =
    "The converter reads the page once, builds its tree, and writes the Markdown in one walk, "
    "keeping headings, lists, tables and code as they were written.";

// A site's page around its content: a header with navigation, a sidebar, a
// footer, a cookie banner and a skip link.
std::string site(const std::string& content_open, const std::string& content_close) {
  // Only the wrapper around the content varies between callers; everything else is fixed. Inside
  // the wrapper stand three things that must also vanish: a permalink after the h1's text, an
  // aria-hidden one before the h2's text, and the "Edit this page" link.
  return "<html><head><title>T</title></head><body>"
         "<a class=skip href='#content'>Skip to content</a>"
         "<header><a href='/'>Home</a> <a href='/docs'>Docs</a> <a href='/blog'>Blog</a></header>"
         "<div class=cookie-banner>We use cookies. <button>Accept</button></div>"
         "<div class=layout><div class=sidebar><ul><li><a href='/a'>Getting started</a></li>"
         "<li><a href='/b'>Configuration</a></li><li><a href='/c'>Reference</a></li></ul></div>" +
         content_open + "<h1 id=intro>Introduction<a class=headerlink href='#intro'>¶</a></h1><p>" + kLorem +
         "</p><h2 id=use><a href='#use' aria-hidden=true><svg></svg></a>Use</h2><p>" + kLorem + "</p>" +
         "<p><a href='https://example.com/edit/page.md'>Edit this page</a></p>" + content_close +
         "</div><footer><p>Copyright 2026, the authors. <a href='/privacy'>Privacy</a></p></footer>"
         "<form><input name=q><button>Search</button></form></body></html>";
}

// What must remain of site() for each wrapper that is recognised. It is built from kLorem during
// initialisation, so it has to stay below it: globals of one source file are initialised in the
// order they are written.
const std::string kArticle = "# Introduction\n\n" + kLorem + "\n\n## Use\n\n" + kLorem + "\n";

// Each case is checked twice: once for the Markdown and silence of the full conversion, and once
// for the route by which the content was found. A page could give the right text by the wrong
// route, and the second check catches that.
TEST(Content, MainContentByMarkupOrByDensity) {
  struct Case {
    const char* name;
    std::string html;
    std::string markdown;
    // Markup where an element or attribute of the page names the content, Density where the choice
    // rests on how the text is spread. The "page" class in the "density alone" case does not count
    // as markup.
    Found found;
  };
  const Case cases[] = {
      {"main element", site("<main>", "</main>"), kArticle, Found::Markup},
      {"role=main", site("<div role=main>", "</div>"), kArticle, Found::Markup},
      {"one article", site("<article>", "</article>"), kArticle, Found::Markup},
      {"articleBody", site("<div itemprop=articleBody>", "</div>"), kArticle, Found::Markup},
      {"density alone", site("<div class=page>", "</div>"), kArticle, Found::Density},
      // main holds the site's sidebar and outline too: the article inside it is the content.
      {"main around sidebars",
       "<body><main><div class=md-sidebar><nav><a href=/a>A</a> <a href=/b>B</a> <a href=/c>C</a> <a href=/d>Dee</a>"
       "</nav></div><div class=md-content><article><h1>Title</h1><p>" + kLorem + "</p></article></div>"
       "<div class=toc><a href=#x>On this page: one</a> <a href=#y>two</a></div></main></body>",
       "# Title\n\n" + kLorem + "\n", Found::Markup},
      {"table and code in the main block",
       "<body><nav><a href=/>Home</a></nav><main><h2>Options</h2><table><tr><th>name</th><th>value</th></tr>"
       "<tr><td>wrap</td><td>80</td></tr></table><pre><code class=language-sh>vellumry -i a.html</code></pre>"
       "<figure><img src=a.png alt=A><figcaption>A figure</figcaption></figure><ul><li>one</li></ul></main></body>",
       "## Options\n\n| name | value |\n| --- | --- |\n| wrap | 80 |\n\n```sh\nvellumry -i a.html\n```\n\n"
       "![A](a.png)*A figure*\n\n- one\n",
       Found::Markup},
      // A page of the fpdoc kind: the content straight in the body under a bar of links.
      {"bar of links above the body's content",
       "<body><table class=bar><tr><td>[<a href=a.html>Overview</a>][<a href=b.html>Constants</a>]"
       "[<a href=c.html>Types</a>]</td></tr></table><h1>Abort</h1><p>" + kLorem + "</p></body>",
       "# Abort\n\n" + kLorem + "\n", Found::Density},
  };
  for (const Case& c : cases) {
    const Converted out = convert(c.html, Mode::Main);
    EXPECT_EQ(out.markdown, c.markdown) << c.name;
    EXPECT_EQ(out.warnings, "") << c.name;
    // The conversion returns only text, so the page is parsed again to ask the finder directly
    // which route it took.
    html::DocumentTree tree = html::parse_document(c.html);
    EXPECT_EQ(find_main_content(tree).found, c.found) << c.name;
  }
}

// A wiki's page: main holds a header with the title, a table of contents
// button and a long language menu, then the tools, then the article's body.
std::string wiki(const std::string& title, const std::string& body_heading) {
  // Builds the language menu, eight list items that each hold one link. It sits in the same header
  // as the title, so taking the whole header along with the title would show up in the output at
  // once.
  std::string languages;
  for (const char* l : {"Deutsch", "Español", "Français", "Italiano", "Nederlands", "Polski", "Português", "Suomi"})
    languages += std::string("<li><a href='https://example.org/") + l + "' lang=x>" + l + "</a></li>";
  // The title goes into the header beside the menus, while body_heading goes at the top of the
  // article's body; either may be empty. The h2 has an edit link next to it rather than inside it,
  // and that link must not reach the output either.
  return "<body><div class=vector-header><a href=/>Wiki</a></div><main id=content class=mw-body>"
         "<header class='mw-body-header vector-page-titlebar'><nav class=vector-toc-landmark><button>Contents</button>"
         "</nav>" + title + "<div id=p-lang-btn class='vector-dropdown mw-portlet'><label>8 languages</label>"
         "<div class=vector-dropdown-content><ul>" + languages + "</ul></div></div></header>"
         "<div class=vector-page-toolbar><nav><a href=/a>Article</a> <a href=/t>Talk</a></nav>"
         "<nav><a href=/r>Read</a> <a href=/e>Edit</a> <a href=/h>View history</a></nav></div>"
         "<div id=bodyContent><div id=contentSub></div><div id=mw-content-text>"
         "<div class=mw-parser-output>" + body_heading + "<p>" + kLorem + "</p><div class='mw-heading mw-heading2'>"
         "<h2 id=Use>Use</h2><span class=mw-editsection>[<a href='/edit?section=1'>edit</a>]</span></div><p>" +
         kLorem + "</p></div></div></div></main><footer><a href=/privacy>Privacy</a></footer></body>";
}

// The content narrowed to the article's body leaves the page's title above
// it: the heading comes along, the menus and tools beside it do not.
TEST(Content, TheTitleLeftAboveTheArticleComesAlone) {
  struct Case {
    const char* name;
    std::string html;
    std::string markdown;
  };
  // The article without any title. Cases that expect one put it in front; those that expect
  // exactly this string show that a heading was rightly left behind.
  const std::string body = kLorem + "\n\n## Use\n\n" + kLorem + "\n";
  // An h1 in the header is taken only as the page's title. One whose whole text links to the
  // site's root is treated as the site's name, and one inside a nav as part of a menu, so both
  // give the bare body.
  const Case cases[] = {
      {"the title heading", wiki("<h1 id=firstHeading><span class=mw-page-title-main>Order (<i>biology</i>)</span></h1>", ""),
       "# Order (*biology*)\n\n" + body},
      {"with its permalink", wiki("<h1 id=t>Order<a href='#t'>¶</a></h1>", ""), "# Order\n\n" + body},
      // The article's own h1 is its title: the header's does not come too.
      {"the body's own h1", wiki("<h1>Order</h1>", "<h1>Order, the rank</h1>"), "# Order, the rank\n\n" + body},
      {"a site's name", wiki("<h1><a href=/>The wiki</a></h1>", ""), body},
      {"a heading in the menu", wiki("<nav><h1>Languages</h1></nav>", ""), body},
      {"no heading", wiki("", ""), body},
  };
  for (const Case& c : cases) {
    const Converted out = convert(c.html, Mode::Main);
    EXPECT_EQ(out.markdown, c.markdown) << c.name;
    EXPECT_EQ(out.warnings, "") << c.name;
  }
  // The selectors see the title kept as any other part of the content.
  EXPECT_EQ(convert(wiki("<h1 id=t>Order</h1>", ""), Mode::Main, {"h1, h2"}).markdown, "# Order\n\n## Use\n");
  EXPECT_EQ(convert(wiki("<h1 id=t>Order</h1>", ""), Mode::Main, {}, {"#t"}).markdown, body);
}

// When no block wins, the output must equal that of Mode::All, and the user is told by a warning.
// Comparing the two modes avoids spelling out the Markdown of each page.
TEST(Content, NothingClearlyTheContentConvertsTheWholePage) {
  // The second column is longer by just the ten characters of " And more.", so picking the longest
  // block would choose it. So slim a lead must not decide.
  const std::string two_columns = "<body><div class=a><div><p>" + kLorem + "</p></div></div><div class=b><div><p>" +
                                  kLorem + " And more.</p></div></div></body>";
  const std::string links = "<body><div><a href=/1>One page</a> <a href=/2>Another page</a></div>"
                            "<div><a href=/3>A third page</a> <a href=/4>The last page</a></div></body>";
  // The same div of links without the nav is a single block and counts as Whole in the next test.
  // The nav beside it is what turns the result into Unclear.
  const std::string links_beside_navigation =
      "<body><nav><a href=/>Home</a></nav><div><a href=/1>One page</a> <a href=/2>Another page</a></div></body>";
  const std::string tiny = "<body><p>Hello</p><p>World</p></body>";
  for (const std::string& page : {two_columns, links, links_beside_navigation, tiny}) {
    const Converted out = convert(page, Mode::Main);
    EXPECT_EQ(out.markdown, convert(page, Mode::All).markdown) << page;
    EXPECT_EQ(out.warnings,
              "Warning: no block of the page is clearly its main content; the whole page is converted\n")
        << page;
    html::DocumentTree tree = html::parse_document(page);
    EXPECT_EQ(find_main_content(tree).found, Found::Unclear) << page;
  }
}

// A page whose text stands in one block has nothing to leave out: it is
// converted whole and nothing warns (a generator's popup of links, a lone
// paragraph, an empty page).
TEST(Content, APageThatIsOneBlockIsAllContent) {
  // None of these pages has a rival block, however short or full of links it is. One paragraph
  // alone is Whole, whereas the two paragraphs of the tiny page above are Unclear.
  const char* const pages[] = {
      "<body><div><a href=/1>One page</a> <a href=/2>Another page</a></div></body>",
      "<body><p>Hello</p></body>",
      "<body><table><tr><td colspan=3><p><tt><b><a href=eabort.html>EAbort</a></b></tt></p></td></tr>"
      "<tr><td><p>&nbsp;</p></td><td></td><td><p><a href=exception.message.html>Message</a></p></td></tr>"
      "<tr><td><p>&nbsp;</p></td><td></td><td><p><a href=exception.create.html>Create</a></p></td></tr></table></body>",
      "<body><table cellpadding=0>\n</table></body>",
      "<body><div><div><ul><li><a href=/1>One</a></li><li><a href=/2>Two</a></li></ul></div></div></body>",
  };
  for (const char* page : pages) {
    const Converted out = convert(page, Mode::Main);
    EXPECT_EQ(out.markdown, convert(page, Mode::All).markdown) << page;
    // Whole and Unclear both convert the entire page, so the Markdown cannot tell them apart. The
    // missing warning and the Found value do.
    EXPECT_EQ(out.warnings, "") << page;
    html::DocumentTree tree = html::parse_document(page);
    EXPECT_EQ(find_main_content(tree).found, Found::Whole) << page;
  }
}

// An API reference whose every name links to its entry is mostly links, yet
// its headings make it a document: the site's bar of links goes, it stays.
TEST(Content, AReferenceOfLinksUnderHeadingsIsContent) {
  std::string page = "<body><table class=navigation><tr><td><a href=index.html>Home</a></td>"
                     "<td><a href=up.html>Up</a></td></tr></table><h2>Synopsis</h2><pre>";
  // Nearly all the text of each line is inside links. The first has 14 characters in
  // "exsltFunction0" and 10 in "xmlContext", against 5 outside: a space, two brackets, a semicolon
  // and the line break.
  for (int i = 0; i < 12; ++i)
    page += "<a href=#f" + std::to_string(i) + ">exsltFunction" + std::to_string(i) + "</a> (<a href=#t>xmlContext</a>);\n";
  page += "</pre><h2>Description</h2><p>The functions of the library, each of which takes the context it works in as its only argument.</p></body>";
  html::DocumentTree tree = html::parse_document(page);
  EXPECT_EQ(find_main_content(tree).found, Found::Density);
  const Converted out = convert(page, Mode::Main);
  EXPECT_EQ(out.warnings, "");
  // The navigation table comes first in the page, so "Home" or "Up" would stand ahead of this
  // heading if the bar had been kept. The rest of the output is not compared.
  EXPECT_TRUE(out.markdown.starts_with("## Synopsis\n")) << out.markdown;
}

TEST(Content, HeadingPermalinksGoOnlyWhenTheyLeadToTheirHeading) {
  struct Case {
    const char* html;
    const char* markdown;
  };
  // The target may be the heading's own id, that of the section around it, a named anchor inside
  // it, or a heading right after the link. The last three links stay: one leads to another id, one
  // has words for its text, and one is in a paragraph. The kept words also count towards the
  // heading's slug, which gives "#a-a-itself".
  const Case cases[] = {
      {"<main><h2 id=a>A<a href='#a'>#</a></h2></main>", "## A\n"},
      {"<main><h2 id=a>A <a href='#a'>§</a></h2></main>", "## A\n"},
      {"<main><h2 id=a><a href='#a'>🔗</a> A</h2></main>", "## A\n"},
      {"<main><section id=a><h2>A<a href='#a' title='Link to this heading'>¶</a></h2></section></main>", "## A\n"},
      {"<main><h2><a name=a></a>A<a href='#a'>¶</a></h2></main>", "## A\n"},
      {"<main><a class=anchor href='#a'>​</a><h2 id=a>A</h2></main>", "## A\n"},
      {"<main><h2 id=a>A<a href='#b'>¶</a></h2></main>", "## A[¶](#b)\n"},
      {"<main><h2 id=a>A <a href='#a'>A itself</a></h2></main>", "## A [A itself](#a-a-itself)\n"},
      {"<main><p id=a>A<a href='#a'>¶</a></p></main>", "A[¶](#)\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(convert(c.html, Mode::Main).markdown, c.markdown) << c.html;
  // Only --content main takes them out.
  EXPECT_EQ(convert("<main><h2 id=a>A<a href='#a'>#</a></h2></main>", Mode::All).markdown, "## A[#](#a)\n");
}

TEST(Content, IncludeAndExcludeAfterTheMainContent) {
  // The class "keep" occurs in the nav, directly in main and inside the ad, so the paragraphs that
  // survive show which step removed the others.
  const std::string page = "<body><nav><p class=keep>nav text</p></nav><main><h1>T</h1><p class=keep>one</p>"
                           "<div class=ad><p class=keep>ad</p></div><p>two</p><pre>code</pre></main></body>";
  struct Case {
    Mode mode;
    std::vector<std::string> include, exclude;
    const char* markdown;
  };
  // Exclusion wins over inclusion: with ".ad, h1" included and ".ad" excluded, only the h1 is
  // left. "main > p" drops "one" and "two" but spares the ad's paragraph, whose parent is the div.
  // Excluding the body empties the output without a warning.
  const Case cases[] = {
      {Mode::All, {".keep"}, {}, "nav text\n\none\n\nad\n"},
      {Mode::Main, {".keep"}, {}, "one\n\nad\n"},
      {Mode::Main, {".keep", "pre"}, {}, "one\n\nad\n\n```\ncode\n```\n"},
      {Mode::Main, {}, {".ad", "pre"}, "# T\n\none\n\ntwo\n"},
      {Mode::All, {"main"}, {"main > p"}, "# T\n\nad\n\n```\ncode\n```\n"},
      {Mode::All, {".ad, h1"}, {".ad"}, "# T\n"},
      {Mode::All, {}, {"body"}, ""},
      // The selectors see the page as parsed: ancestors left out still count.
      {Mode::Main, {"body main > h1"}, {}, "# T\n"},
  };
  for (const Case& c : cases) {
    const Converted out = convert(page, c.mode, c.include, c.exclude);
    EXPECT_EQ(out.markdown, c.markdown) << c.include.size() << " " << c.exclude.size();
    EXPECT_EQ(out.warnings, "");
  }
  // An include that matches nothing does not fall back to the main content or the whole page. The
  // output is empty, and the warning tells the user why.
  const Converted none = convert(page, Mode::Main, {"table"});
  EXPECT_EQ(none.markdown, "");
  EXPECT_EQ(none.warnings, "Warning: no element matches --include\n");
}

TEST(Content, AllIsThePageAsItIs) {
  const std::string page = site("<main>", "</main>");
  // Left untouched on purpose of the comparison below: default options must give the same Markdown
  // as Mode::All, so a changed default mode would fail here.
  pipeline::ConvertOptions options;
  const Diagnostics quiet(false, nullptr);
  std::string warnings;
  EXPECT_EQ(convert(page, Mode::All).markdown, pipeline::convert_html(page, options, Diagnostics(false, &warnings)));
}

TEST(Content, PageFacts) {
  // The input is untidy in several ways: spaces around the language, line breaks in the title and
  // description, a capital in the meta name, a second description and a title inside an svg. The
  // h3 stands before the h1, so the first heading goes by document order and not by rank.
  const html::DocumentTree tree = html::parse_document(
      "<html lang=' de-CH '><head><title> A\n  title </title><meta name=Description content='What\nit is'>"
      "<meta name=description content=second></head><body><svg><title>not this</title></svg>"
      "<div><h3>First <b>heading</b></h3><h1>Later</h1></div></body></html>");
  const PageFacts facts = page_facts(tree);
  EXPECT_EQ(facts.title, "A title");
  EXPECT_EQ(facts.first_heading, "First heading");
  EXPECT_EQ(facts.description, "What it is");
  EXPECT_EQ(facts.lang, "de-CH");
  // A page without a title gives an empty string; the paragraph's text is not used in its place.
  EXPECT_EQ(page_facts(html::parse_document("<p>none</p>")).title, "");
}

}  // namespace
}  // namespace vellumry::content
