// Links inside a page reach the heading or anchor they name, above or below
// the link; headings get the ids Markdown renderers give them; pictures of a
// fetched page name their address.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "converter/converter.hpp"
#include "html/parse.hpp"
#include "support/convert.hpp"

namespace vellumry::converter {
namespace {

// The three ways a page's ids can come out. With HeadingLinks a link is rewritten to the slug of a
// heading and no anchor is written; with HtmlAnchors the link keeps its fragment and an empty
// anchor element carrying the id stands at the target; HiddenAnchors differs from that only by a
// zero-width space reference inside each anchor.
enum class Mode { HeadingLinks, HtmlAnchors, HiddenAnchors };

using testing::convert;

// The options of a mode, a base URL and whether picture sources resolve.
ConverterOptions options_for(Mode mode, std::optional<std::string> base_url = std::nullopt,
                             bool resolve_image_sources = true) {
  // Both mode flags are assigned on each call, so HtmlAnchors is simply the state where the two
  // are false. Fields not named here keep whatever ConverterOptions starts with.
  ConverterOptions options;
  options.heading_links = mode == Mode::HeadingLinks;
  options.html_anchors_hidden = mode == Mode::HiddenAnchors;
  // No value means the page has no known address, and then relative targets cannot be resolved and
  // stay as written.
  options.base_url = std::move(base_url);
  options.resolve_image_sources = resolve_image_sources;
  return options;
}

// One page and the complete Markdown expected for it, compared character for character, so blank
// lines and the final newline count. The two expectations share one input, which shows what
// changes between the modes and what must not.
struct AnchorCase {
  const char* what;
  const char* html;
  const char* heading_links;
  const char* html_anchors;  // --html-anchors-hidden: the same with "&#8203;" in each anchor
};

// Converts each page three times, once per mode. The third expectation is derived from the second
// instead of being written out, so the two anchor modes cannot drift apart in the case tables.
void check_anchor_modes(const std::vector<AnchorCase>& cases) {
  for (const AnchorCase& c : cases) {
    // The expectations below are shared by all cases, so a failure would otherwise not tell which
    // page it belongs to. The trace lasts for one pass of the loop.
    SCOPED_TRACE(c.what);
    EXPECT_EQ(convert(c.html, options_for(Mode::HeadingLinks)), c.heading_links);
    EXPECT_EQ(convert(c.html, options_for(Mode::HtmlAnchors)), c.html_anchors);
    std::string hidden = c.html_anchors;
    // Finds the end of an empty anchor, moves two characters on past the quote and the bracket,
    // and inserts there. For the id s2 at the start of the text the match is at 9 and the
    // insertion at 11. The next search starts at the inserted reference, behind the quote just
    // matched, so no anchor is changed twice. Expected text must not contain this character
    // sequence for any other purpose.
    for (size_t at = hidden.find("\"></a>"); at != std::string::npos; at = hidden.find("\"></a>", at))
      hidden.insert(at += 2, "&#8203;");
    EXPECT_EQ(convert(c.html, options_for(Mode::HiddenAnchors)), hidden);
  }
}

// A link may come before its target is known, so each case checks that the target is still filled
// in once the heading has been met. Where an id occurs twice the direction matters: the link above
// both headings takes #one, the link below them takes #two. With HTML anchors both keep #d, and
// both anchors are written.
TEST(InPageLinks, ForwardAndBackwardInEveryAnchorMode) {
  // Some cases depend on detail. In the slug length case #a grows to #a-longer-heading while
  // #verylongid shrinks to #v, so a later link would be damaged if replacing one target misplaced
  // the next. Fragments are decoded only for the lookup: %3A matches a colon in the id, yet the
  // anchor modes write %3A back. The fragment with %FF matches no id and stays. A pipe in a target
  // is escaped, since it would otherwise end the table cell.
  const std::vector<AnchorCase> cases = {
      {"a heading id before and after the link",
       "<p><a href=\"#s2\">forward</a></p><h2 id=\"s2\">Beta</h2><p><a href=\"#s2\">back</a></p>",
       "[forward](#beta)\n\n## Beta\n\n[back](#beta)\n",
       "[forward](#s2)\n\n<a id=\"s2\"></a>\n\n## Beta\n\n[back](#s2)\n"},
      {"a table of contents at the top",
       "<ul><li><a href=\"#a\">A</a></li><li><a href=\"#p\">P</a></li></ul><h2 id=\"a\">Alpha</h2><p id=\"p\">text</p>",
       "- [A](#alpha)\n- [P](#alpha)\n\n## Alpha\n\ntext\n",
       "- [A](#a)\n- [P](#p)\n\n<a id=\"a\"></a>\n\n## Alpha\n\n<a id=\"p\"></a>text\n"},
      {"a paragraph id below a later heading", "<p><a href=\"#p2\">x</a></p><h2>Two</h2><p id=\"p2\">y</p>",
       "[x](#two)\n\n## Two\n\ny\n", "[x](#p2)\n\n## Two\n\n<a id=\"p2\"></a>y\n"},
      {"a named anchor that the heading after it claims",
       "<p><a href=\"#old\">x</a></p><a name=\"old\"></a><h2>New</h2>", "[x](#new)\n\n## New\n",
       "[x](#old)\n\n<a id=\"old\"></a>\n\n## New\n"},
      {"a repeated id: forward to the first, backward to the last",
       "<p><a href=\"#d\">f</a></p><h2 id=\"d\">One</h2><h2 id=\"d\">Two</h2><p><a href=\"#d\">b</a></p>",
       "[f](#one)\n\n## One\n\n## Two\n\n[b](#two)\n",
       "[f](#d)\n\n<a id=\"d\"></a>\n\n## One\n\n<a id=\"d\"></a>\n\n## Two\n\n[b](#d)\n"},
      {"an id on a repeated heading", "<p><a href=\"#second\">s</a></p><h2>Intro</h2><h2 id=\"second\">Intro</h2>",
       "[s](#intro-1)\n\n## Intro\n\n## Intro\n", "[s](#second)\n\n## Intro\n\n<a id=\"second\"></a>\n\n## Intro\n"},
      {"links in a table cell and a quotation",
       "<table><tr><th><a href=\"#z\">z</a></th><th><a href=\"#a|b\">p</a></th></tr></table>"
       "<blockquote><p><a href=\"#z\">q</a></p></blockquote><h2 id=\"z\">Zed</h2>",
       "| [z](#zed) | [p](#a\\|b) |\n| --- | --- |\n\n> [q](#zed)\n\n## Zed\n",
       "| [z](#z) | [p](#a\\|b) |\n| --- | --- |\n\n> [q](#z)\n\n<a id=\"z\"></a>\n\n## Zed\n"},
      {"slugs longer and shorter than the ids named",
       "<p><a href=\"#a\">1</a> <a href=\"#verylongid\">2</a> <a href=\"#b\">3</a></p><h2 id=\"a\">A longer "
       "heading</h2><h2 id=\"verylongid\">V</h2><h2 id=\"b\">Bee heading here</h2>",
       "[1](#a-longer-heading) [2](#v) [3](#bee-heading-here)\n\n## A longer heading\n\n## V\n\n## Bee heading "
       "here\n",
       "[1](#a) [2](#verylongid) [3](#b)\n\n<a id=\"a\"></a>\n\n## A longer heading\n\n<a id=\"verylongid\"></a>"
       "\n\n## V\n\n<a id=\"b\"></a>\n\n## Bee heading here\n"},
      {"a fragment naming its id percent-encoded, as browsers read it",
       "<p><a href=\"#opt%3AFu\">f</a></p><h2>Options</h2><p><a id=\"opt:Fu\"></a>x <span id=\"caf\u00e9\">y</span> "
       "<a href=\"#opt%3AFu\">b</a> <a href=\"#caf%C3%A9\">c</a> <a href=\"#bad%FF\">z</a></p>",
       "[f](#options)\n\n## Options\n\nx y [b](#options) [c](#options) [z](#bad%FF)\n",
       "[f](#opt%3AFu)\n\n## Options\n\n<a id=\"opt:Fu\"></a>x <a id=\"caf\u00e9\"></a>y [b](#opt%3AFu) "
       "[c](#caf%C3%A9) [z](#bad%FF)\n"},
      {"ids never met and a bare fragment stay",
       "<p><a href=\"#nowhere\">n</a> <a href=\"#\">top</a> <a href=\"#x\" title=\"t\">t</a></p><h2>X</h2>",
       "[n](#nowhere) [top](#) [t](#x \"t\")\n\n## X\n", "[n](#nowhere) [top](#) [t](#x \"t\")\n\n## X\n"},
  };
  check_anchor_modes(cases);
}

// Any element's id is a place links reach: with HTML anchors it gets its
// anchor where the element's content starts (before a block, before a link
// for what its text holds); with heading links it leads to the heading the
// element opens with, or else to the nearest heading above it.
TEST(InPageLinks, EveryElementsIdLeadsToItsPlace) {
  // Where an anchor cannot stand at the element itself it moves: a row's anchor goes into its
  // first cell, before the cell's own, and one from inside a code block goes above the fence,
  // where it is not shown as code. In the quotation case the heading is Q, so with heading links
  // all four targets become #q, which is the heading's slug and not the quotation's id.
  check_anchor_modes({
      {"a section that opens with its heading, linked before and after it",
       "<h1>Top</h1><p><a href=\"#b\">to b</a></p><section id=\"b\"><h2>Bee</h2><p>x</p></section><p><a href=\"#b\">back</a></p>",
       "# Top\n\n[to b](#bee)\n\n## Bee\n\nx\n\n[back](#bee)\n",
       "# Top\n\n[to b](#b)\n\n<a id=\"b\"></a>\n\n## Bee\n\nx\n\n[back](#b)\n"},
      {"references: an id on a list item and on a sup",
       "<h2>Refs</h2><ol><li id=\"cite_note-1\">One <a href=\"#cite_ref-1\">^</a></li></ol><p>Text<sup id=\"cite_ref-1\"><a href=\"#cite_note-1\">[1]</a></sup></p>",
       "## Refs\n\n1. One [^](#refs)\n\nText<sup>[&#91;1&#93;](#refs)</sup>\n",
       "## Refs\n\n1. <a id=\"cite_note-1\"></a>One [^](#cite_ref-1)\n\nText<a id=\"cite_ref-1\"></a><sup>[&#91;1&#93;](#cite_note-1)</sup>\n"},
      {"definition terms and descriptions",
       "<h2>Data</h2><dl><dt id=\"object.__new__\">new</dt><dd id=\"dd1\">makes</dd></dl><p><a href=\"#object.__new__\">n</a> <a href=\"#dd1\">d</a></p>",
       "## Data\n\nnew\n:   makes\n\n[n](#data) [d](#data)\n",
       "## Data\n\n<a id=\"object.__new__\"></a>new\n:   <a id=\"dd1\"></a>makes\n\n[n](#object.__new__) [d](#dd1)\n"},
      {"a figure and its caption",
       "<h2>Listings</h2><figure id=\"listing-4-1\"><pre>code</pre><figcaption id=\"cap\">Listing 4-1</figcaption></figure><p><a href=\"#listing-4-1\">L</a> <a href=\"#cap\">c</a></p>",
       "## Listings\n\n```\ncode\n```\n\n*Listing 4-1*\n\n[L](#listings) [c](#listings)\n",
       "## Listings\n\n<a id=\"listing-4-1\"></a>\n\n```\ncode\n```\n\n<a id=\"cap\"></a>*Listing 4-1*\n\n[L](#listing-4-1) [c](#cap)\n"},
      {"an id on a link inside its heading",
       "<h3>Event <code>close</code><a class=\"mark\" href=\"#event-close_1\" id=\"event-close_1\">#</a></h3><p><a href=\"#event-close_1\">e</a></p>",
       "### Event `close`[#](#event-close)\n\n[e](#event-close)\n",
       "### Event `close`<a id=\"event-close_1\"></a>[#](#event-close_1)\n\n[e](#event-close_1)\n"},
      {"ids on a table, its row and its cell",
       "<p><a href=\"#t\">t</a> <a href=\"#r\">r</a> <a href=\"#c\">c</a></p><h2>Tab</h2><table id=\"t\"><tr id=\"r\"><th id=\"c\">h</th></tr><tr><td>v</td></tr></table>",
       "[t](#tab) [r](#tab) [c](#tab)\n\n## Tab\n\n| h |\n| --- |\n| v |\n",
       "[t](#t) [r](#r) [c](#c)\n\n## Tab\n\n<a id=\"t\"></a>\n\n| <a id=\"r\"></a><a id=\"c\"></a>h |\n| --- |\n| v |\n"},
      {"ids on a named anchor, code, a picture and emphasis",
       "<h2>Sig</h2><p><a id=\"v:fail\" class=\"def\">fail</a> :: <code id=\"c1\">m a</code> <img id=\"i1\" src=\"x.png\"> <em id=\"e1\">x</em></p><p><a href=\"#v:fail\">f</a> <a href=\"#c1\">c</a> <a href=\"#i1\">i</a> <a href=\"#e1\">e</a></p>",
       "## Sig\n\nfail :: `m a` ![](x.png) *x*\n\n[f](#sig) [c](#sig) [i](#sig) [e](#sig)\n",
       "## Sig\n\n<a id=\"v:fail\"></a>fail :: <a id=\"c1\"></a>`m a` <a id=\"i1\"></a>![](x.png) <a id=\"e1\"></a>*x*\n\n[f](#v:fail) [c](#c1) [i](#i1) [e](#e1)\n"},
      {"a heading deep inside containers, after a comment",
       "<div id=\"wrap\"><div class=\"inner\"><!-- c --> <h2>Deep</h2></div></div><p><a href=\"#wrap\">w</a></p>",
       "## Deep\n\n[w](#deep)\n",
       "<a id=\"wrap\"></a>\n\n## Deep\n\n[w](#wrap)\n"},
      {"ids on a link and inside its text",
       "<h2>Links</h2><p><a href=\"#in\">i</a> <a href=\"u\" id=\"lk\">x <span id=\"in\">y</span></a> <a href=\"#lk\">l</a></p>",
       "## Links\n\n[i](#links) [x y](u) [l](#links)\n",
       "## Links\n\n[i](#in) <a id=\"lk\"></a><a id=\"in\"></a>[x y](u) [l](#lk)\n"},
      {"ids on a quotation, a list, code and a rule",
       "<h2>Q</h2><blockquote id=\"q\"><p>q</p></blockquote><ul id=\"l\"><li>a</li></ul><pre id=\"p\">x</pre><hr id=\"h\"><p><a href=\"#q\">q</a> <a href=\"#l\">l</a> <a href=\"#p\">p</a> <a href=\"#h\">h</a></p>",
       "## Q\n\n> q\n\n- a\n\n```\nx\n```\n\n---\n\n[q](#q) [l](#q) [p](#q) [h](#q)\n",
       "## Q\n\n<a id=\"q\"></a>\n\n> q\n\n<a id=\"l\"></a>\n\n- a\n\n<a id=\"p\"></a>\n\n```\nx\n```\n\n<a id=\"h\"></a>\n\n---\n\n[q](#q) [l](#l) [p](#p) [h](#h)\n"},
      {"a link around a heading, pointing at itself",
       "<p><a href=\"#g:2\">toc</a></p><a href=\"#g:2\" id=\"g:2\"><h1>Converting to <code>String</code></h1></a><p>x <a href=\"#g:2\">back</a></p>",
       "[toc](#converting-to-string)\n\n# [Converting to `String`](#converting-to-string)\n\nx [back](#converting-to-string)\n",
       "[toc](#g:2)\n\n<a id=\"g:2\"></a>\n\n# [Converting to `String`](#g:2)\n\nx [back](#g:2)\n"},
      {"ids inside code, which holds no anchor",
       "<h2>G</h2><pre id=\"p\"><strong id=\"g1\">expr</strong> ::= x</pre><p><a href=\"#g1\">e</a> <a href=\"#c1\">c</a> <code>a<span id=\"c1\">b</span></code></p>",
       "## G\n\n```\nexpr ::= x\n```\n\n[e](#g) [c](#g) `ab`\n",
       "## G\n\n<a id=\"p\"></a>\n\n<a id=\"g1\"></a>\n\n```\nexpr ::= x\n```\n\n[e](#g1) [c](#c1) <a id=\"c1\"></a>`ab`\n"},
  });
}

// A target that names the page itself counts as a link inside it. Resolved against the base,
// page.html#setup is the page's own address, so only the fragment remains and becomes the slug of
// the heading below. The target in other.html leaves the page, so it is written as a full address
// with its fragment untouched.
TEST(InPageLinks, SamePageTargetOfAFetchedPageReachesAHeadingBelow) {
  const std::string base = "https://example.org/docs/page.html";
  EXPECT_EQ(convert("<p><a href=\"page.html#setup\">s</a> <a href=\"other.html#setup\">o</a></p>"
                    "<h2 id=\"setup\">Installation</h2>", options_for(Mode::HeadingLinks, base)),
            "[s](#installation) [o](https://example.org/docs/other.html#setup)\n\n## Installation\n");
}

// A slug already taken gets the first free number, and a numbered slug counts as taken too. In the
// second case the third heading reads Intro-1, but intro-1 went to the repeat before it, so it
// becomes intro-1-1; the fourth heading then gets intro-2. In the third case the first repeat
// skips intro-1 for the same reason.
TEST(HeadingSlugs, RepeatsAreNumberedAndStayUnique) {
  struct Case {
    const char* what;
    std::vector<const char*> headings;
    // Must list exactly one parenthesised target per heading, because the expected line of links
    // is built from this string alone.
    const char* slugs;  // the links to the headings' ids, in order
  };
  for (const Case& c : std::vector<Case>{
           {"a repeat", {"Intro", "Intro"}, "(#intro)(#intro-1)"},
           {"a heading that reads like a numbered repeat",
            {"Intro", "Intro", "Intro-1", "Intro"},
            "(#intro)(#intro-1)(#intro-1-1)(#intro-2)"},
           {"the numbered one first", {"Intro-1", "Intro", "Intro"}, "(#intro-1)(#intro)(#intro-2)"},
           {"different texts, one slug", {"a.b", "ab", "A B", "a-b"}, "(#ab)(#ab-1)(#a-b)(#a-b-1)"},
       }) {
    SCOPED_TRACE(c.what);
    std::string html;
    std::string links;
    // Heading i gets the id h followed by i, and the link to it stands at the same place in the
    // line. The ids differ from every slug, so a link left unresolved cannot pass by accident.
    for (size_t i = 0; i < c.headings.size(); ++i) {
      html += "<h2 id=\"h" + std::to_string(i) + "\">" + c.headings[i] + "</h2>";
      links += "<a href=\"#h" + std::to_string(i) + "\">x</a>";
    }
    // Links above and below the headings agree.
    const std::string markdown = convert("<p>" + links + "</p>" + html + "<p>" + links + "</p>", options_for(Mode::HeadingLinks));
    // Turns the compact list into the line the links should produce: (#intro)(#intro-1) becomes
    // [x](#intro)[x](#intro-1).
    const std::string expected = [&] {
      std::string out;
      // The condition moves the position to the next opening parenthesis, and the increment steps
      // past it so that the same one is not found again. For the first target of
      // (#intro)(#intro-1) the position is 0 and the closing one 7, so 8 characters are copied,
      // both parentheses included.
      for (size_t at = 0; (at = std::string_view(c.slugs).find('(', at)) != std::string_view::npos; ++at) {
        const size_t close = std::string_view(c.slugs).find(')', at);
        out += "[x]" + std::string(c.slugs + at, close - at + 1);
      }
      return out;
    }();
    // The extra character takes in the newline, so the first paragraph must end right after the
    // expected links and not merely begin with them.
    EXPECT_EQ(markdown.substr(0, expected.size() + 1), expected + "\n") << markdown;
    // The same links once more, now below the headings, as the page's last line.
    EXPECT_TRUE(markdown.ends_with(expected + "\n")) << markdown;
  }
  // A heading without a slug names nothing and numbers nothing.
  EXPECT_EQ(convert("<h2>Intro</h2><h2>\u00bf?</h2><p id=\"q\">t</p><h2>\u00bf?</h2><h2>Intro</h2>"
                    "<p><a href=\"#q\">q</a></p>", options_for(Mode::HeadingLinks)),
            "## Intro\n\n## \u00bf?\n\nt\n\n## \u00bf?\n\n## Intro\n\n[q](#intro)\n");
  // The heading's text as a renderer shows its line: whitespace spaced as
  // written, a line break one space, a picture no text between its spaces,
  // code as it is, scripts nothing.
  EXPECT_EQ(convert("<h2 id=\"w\">Two\n\t words<br>next <img alt=\"p\"> <code>a  b</code><script>s</script></h2>"
                    "<p><a href=\"#w\">w</a></p>", options_for(Mode::HeadingLinks)),
            "## Two words next ![p]() `a  b`\n\n[w](#two-words-next--a--b)\n");
}

// Builds large test pages from one piece; a count of zero gives an empty string.
std::string repeat(std::string_view s, size_t n) {
  std::string out;
  for (size_t k = 0; k < n; ++k) out += s;
  return out;
}

// Resolving a target or a source makes it longer; what all of a page's links
// and pictures add together stays bounded, also for links settled after the walk.
TEST(InPageLinks, GrowthStaysWithinTheDocumentsBudget) {
  // 400 words of five characters make a heading of 2000, and a slug nearly as long. With 20000
  // links to it, writing the slug out each time would take about 40 million characters.
  const std::string long_text = repeat("Long ", 400);
  const std::string forward =
      repeat("<a href=\"#h\">x</a>", 20000) + "<h2 id=\"h\">" + long_text + "</h2>";
  const std::string markdown = convert(forward, options_for(Mode::HeadingLinks));
  // The limit is 2 MiB, 2097152 characters, far below the size with all links resolved.
  EXPECT_LT(markdown.size(), 2u << 20);
  // The first links are still resolved, so the bound is not met by leaving all of them alone.
  EXPECT_TRUE(markdown.starts_with("[x](#long-long-")) << markdown.substr(0, 80);
  // Once the budget is spent a link keeps the target the page gave it, here #h, and is neither
  // dropped nor cut short. The last character of the text is taken off because the heading loses
  // its trailing space.
  EXPECT_TRUE(markdown.ends_with("[x](#h)\n\n## " + std::string(long_text.substr(0, long_text.size() - 1)) + "\n"));

  // The same check for pictures: a base of about 2000 characters would be put before each of 20000
  // short sources.
  const std::string base = "http://example.org/" + repeat("d/", 1000) + "page.html";
  const std::string pictures = convert(repeat("<img src=\"a.png\">", 20000), options_for(Mode::HeadingLinks, base));
  EXPECT_LT(pictures.size(), 2u << 20);
  // Nine is the length of page.html, so this leaves the directory part, against which a.png is
  // resolved.
  EXPECT_TRUE(pictures.starts_with("![](" + base.substr(0, base.size() - 9) + "a.png)"));
  // The last picture falls outside the budget and keeps its source as written.
  EXPECT_TRUE(pictures.ends_with("![](a.png)\n"));
}

// Relative sources are joined to the page's directory, so ../ from /dir/ leads to the root, a
// leading slash starts at the host, and a double slash takes only the scheme from the base. A
// space becomes %20, as it would end a Markdown target. Unlike a link, a picture whose source
// names the page itself keeps the full address.
TEST(PictureSources, ResolvedAgainstTheAddressOfAFetchedPage) {
  const std::string base = "http://host/dir/page.html";
  struct Case {
    const char* html;
    const char* markdown;
  };
  for (const Case& c : std::vector<Case>{
           {"<img src=\"img/red.png\" alt=\"r\">", "![r](http://host/dir/img/red.png)\n"},
           {"<img src=\"/top.png\">", "![](http://host/top.png)\n"},
           {"<img src=\"//cdn.example/x.png\">", "![](http://cdn.example/x.png)\n"},
           {"<img src=\"../up one.png\" title=\"t\">", "![](http://host/up%20one.png \"t\")\n"},
           // As the page wrote them: absolute sources, data, fragments, nothing.
           {"<img src=\"HTTPS://Other.example/A/../b.png\">", "![](HTTPS://Other.example/A/../b.png)\n"},
           {"<img src=\"data:image/png;base64,AA\">", "![](data:image/png;base64,AA)\n"},
           {"<img src=\"#frag\">", "![](#frag)\n"},
           {"<img src=\"page.html#frag\">", "![](http://host/dir/page.html#frag)\n"},
           {"<img src=\"\">", "![]()\n"},
       }) {
    // Both settings that matter are on: a base is given and resolving is left at its default of
    // true.
    EXPECT_EQ(convert(c.html, options_for(Mode::HeadingLinks, base)), c.markdown) << c.html;
  }
  // Without an address (files, standard input, help files), or when the image
  // step stores the pictures, sources stay as written.
  EXPECT_EQ(convert("<img src=\"img/red.png\">", options_for(Mode::HeadingLinks)), "![](img/red.png)\n");
  // The base is present in this call, so the flag alone must keep the source from being resolved.
  EXPECT_EQ(convert("<img src=\"img/red.png\">", options_for(Mode::HeadingLinks, base, false)), "![](img/red.png)\n");
}

}  // namespace
}  // namespace vellumry::converter
