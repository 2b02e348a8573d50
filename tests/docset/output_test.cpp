// The joined document and the split files' names and index.
#include "docset/output.hpp"

#include <gtest/gtest.h>

#include "docset/anchors.hpp"
#include "docset/links.hpp"
#include "docset/toc.hpp"
#include "markdown/escape.hpp"
#include "support/markdown_render.hpp"

namespace vellumry::docset {
namespace {

// Only a lower-case .htm or .html ending gives way to .md; any other name has .md added, so
// readme.txt and Page.HTM keep their own endings. Directories are cut off first: "/a/b/c.htm"
// gives "c.md", and "dir/" leaves an empty last part and so ".md".
TEST(SplitFileName, Cases) {
  const std::pair<const char*, const char*> cases[] = {
      {"html/intro.htm", "intro.md"}, {"Setup.html", "Setup.md"},   {"readme.txt", "readme.txt.md"},
      {"Page.HTM", "Page.HTM.md"},    {"/a/b/c.htm", "c.md"},       {"dir/", ".md"},
      {"..", "...md"},                {"a.b.html", "a.b.md"},       {"noext", "noext.md"},
  };
  for (const auto& [local, name] : cases) EXPECT_EQ(split_file_name(local), name) << local;
}

TEST(IndexMarkdown, GroupsArePlainItems) {
  // An entry with std::nullopt in place of a path has no page to lead to, so its title becomes a
  // plain item.
  TocEntry group{"Group <x>", std::nullopt, {}, 0};
  group.children.push_back(TocEntry{"One", "a/one.htm", {}, 1});
  group.children.push_back(TocEntry{"Two", "two.txt", {}, 1});
  group.children.push_back(TocEntry{"Gone", "gone.htm", {}, 1});
  AnchorMaps maps;
  // The values are bare file names, and index_markdown puts the "./" in front. "gone.htm" has no
  // key here, which is what marks it as not written.
  maps.page_anchors = {{"a/one.htm", "one.md"}, {"two.txt", "two.txt.md"}};
  std::string out;
  index_markdown(group, maps, out);
  // A page that was not written is named without a link.
  EXPECT_EQ(out, "- Group \\<x\\>\n  - [One](./one.md)\n  - [Two](./two.txt.md)\n  - Gone\n");
}

// The first body already holds its final "#" link, because the tests that use these pages skip
// link_pages and expect joined_document to copy bodies as they are.
std::vector<Page> two_pages() {
  return {Page{"Intro", "intro.htm", "See [usage](#Getting_Started).\n", {}, 0},
          Page{"Getting Started", "Getting_Started.htm", "Body.\n", {}, 0}};
}

// The links of the joined document to each of its pages.
AnchorMaps joined_maps(const std::vector<Page>& pages) {
  AnchorMaps maps;
  // Keys are normalized paths and values whole link targets, "#" included: "intro.htm" leads to
  // "#intro". When two pages normalize to one key, try_emplace keeps the first.
  for (const Page& page : pages)
    maps.page_anchors.try_emplace(normalize_path(page.local), "#" + markdown::escape_path(page_anchor(page.local)));
  return maps;
}

TEST(JoinedDocument, HtmlAnchors) {
  std::vector<TocEntry> toc = {TocEntry{"Intro", "intro.htm", {}, 0},
                               TocEntry{"Getting Started", "Getting_Started.htm", {}, 0}};
  toc[0].children.push_back(TocEntry{"Group", std::nullopt, {}, 1});
  WriteOptions options;
  // Without heading links each page is led by an element with its own id, taken from the file name
  // with its letter case kept, hence "Getting_Started".
  options.heading_links = false;
  EXPECT_EQ(joined_document(two_pages(), toc, options, joined_maps(two_pages())),
            "## Table of Contents\n\n- [Intro](#intro)\n  - [Group](#group)\n- [Getting Started](#Getting_Started)\n"
            "\n\n<a id=\"intro\"></a>\n\n# Intro\n\nSee [usage](#Getting_Started).\n"
            "\n\n---\n\n<a id=\"Getting_Started\"></a>\n\n# Getting Started\n\nBody.\n");
  // The hidden form puts a zero-width space inside the anchor element. An empty table of contents
  // and empty maps are enough here, since the id is made from the page's own path.
  options.html_anchors_hidden = true;
  EXPECT_NE(joined_document(two_pages(), {}, options, {}).find("<a id=\"intro\">&#8203;</a>\n\n# Intro"),
            std::string::npos);
}

TEST(JoinedDocument, HeadingLinksLeadToTheTitlesIds) {
  // The body links by file name this time, so that link_pages has something to rewrite.
  std::vector<Page> pages = {Page{"Intro", "intro.htm", "See [usage](Getting_Started.htm).\n", {}, 0},
                             Page{"Getting Started", "Getting_Started.htm", "Body.\n", {}, 0}};
  const std::vector<TocEntry> toc = {TocEntry{"Getting Started", "Getting_Started.htm", {}, 0}};
  WriteOptions options;
  // link_pages has to run before joined_document: it rewrites the links in the pages' Markdown in
  // place, and the maps it returns are handed on to the joining step. It takes one PageAnchors for
  // each page, in the same order, here all empty.
  const AnchorMaps maps = link_pages(pages, std::vector<PageAnchors>(pages.size()), {}, toc, options);
  const std::string doc = joined_document(pages, toc, options, maps);
  EXPECT_EQ(doc,
            "## Table of Contents\n\n- [Getting Started](#getting-started)\n\n\n"
            "# Intro\n\nSee [usage](#getting-started).\n\n\n---\n\n# Getting Started\n\nBody.\n");
}

// Every link of a joined document lands on an id the renderer gives it:
// titles slugged as GitHub slugs them, repeats numbered across the pages,
// and a page's links to its own headings following its headings' new ids.
TEST(JoinedDocument, EveryLinkLandsOnARenderedId) {
  struct Case {
    std::vector<Page> pages;
    std::vector<PageAnchors> anchors;
    std::vector<std::string> expected;  // in the document
  };
  // Describes b.htm of the second case as it stands alone: id "s" lies under the first of two
  // headings called Usage. Their slugs differ by the "-1", while their bases, the slugs before
  // numbering, are equal.
  PageAnchors usage;
  usage.ids = {"s"};
  usage.sections = {{"s", "usage"}};
  usage.heading_slugs = {"usage", "usage-1"};
  usage.heading_bases = {"usage", "usage"};
  // In the second case "b.htm#s" goes by way of section "usage" to the page's first heading, now
  // usage-2. The page's own "#usage-1" means its second heading, now usage-3, although usage-1 has
  // become the id of the second title.
  const Case cases[] = {
      {{Page{"-v: increase verbosity", "v.htm", "[v](v.htm) [g](g.htm)\n", {}, 0},
        Page{"GUID_NULL", "g.htm", "[v](v.htm)\n", {}, 0}},
       {{}, {}},
       {"[v](#-v-increase-verbosity) [g](#guid_null)", "- [GUID\\_NULL](#guid_null)"}},
      {{Page{"Usage", "a.htm", "[b](b.htm#s)\n", {}, 0},
        Page{"Usage", "b.htm", "## Usage\n\n<span id=\"s\"></span>[again](#usage-1)\n\n## Usage\n", {}, 0}},
       {{}, usage},
       // The second title is usage-1, its headings usage-2 and usage-3.
       {"[b](#usage-2)", "[again](#usage-3)", "- [Usage](#usage-1)"}},
  };
  for (const Case& c : cases) {
    // A copy, because link_pages changes the pages and the cases are const.
    std::vector<Page> pages = c.pages;
    std::vector<TocEntry> toc;
    for (const Page& page : pages) toc.push_back(TocEntry{page.title, page.local, {}, 0});
    WriteOptions options;
    const AnchorMaps maps = link_pages(pages, c.anchors, {}, toc, options);
    const std::string doc = joined_document(pages, toc, options, maps);
    for (const std::string& part : c.expected) EXPECT_NE(doc.find(part), std::string::npos) << part << "\n" << doc;
    // The ids come from rendering the finished document, so the slugs written into links are
    // checked against the headings as they come out, not against the code that made them.
    const std::string html = testing::render_gfm(doc);
    const std::set<std::string> ids = testing::rendered_ids(html);
    for (const std::string& target : testing::rendered_targets(html)) {
      // A link still leading to a file, such as "g.htm", fails here. The assertion must precede
      // substr(1), which throws on an empty target.
      ASSERT_TRUE(target.starts_with('#')) << target;
      EXPECT_TRUE(ids.contains(target.substr(1))) << target << "\n" << doc;
    }
  }
}

TEST(JoinedDocument, TitlesAndAnchorsNeverOpenHtml) {
  // The 7 asks for a heading deeper than Markdown has; the title still gets six number signs.
  std::vector<Page> pages = {Page{"<script>alert(1)</script>", "a\"b<i>.htm", "x\n", {}, 7}};
  const std::vector<TocEntry> toc = {TocEntry{"<img src=x onerror=y>", "a\"b<i>.htm", {}, 0}};
  WriteOptions options;
  options.heading_links = false;
  const std::string doc = joined_document(pages, toc, options, joined_maps(pages));
  EXPECT_NE(doc.find("###### \\<script\\>"), std::string::npos) << doc;
  // One anchor is written in two ways: percent-encoded in the link target, and with character
  // references in the id attribute below. Both stand for a"b<i>.
  EXPECT_NE(doc.find("- [\\<img src=x onerror=y\\>](#a%22b%3Ci%3E)\n"), std::string::npos) << doc;
  EXPECT_NE(doc.find("<a id=\"a&quot;b&lt;i&gt;\"></a>"), std::string::npos) << doc;
  // Rendering shows whether any escaped text still turns into an element. "i" is in the list
  // because of the path.
  const std::vector<std::string> elements = testing::rendered_elements(testing::render_gfm(doc));
  for (const std::string& name : elements) EXPECT_TRUE(name != "script" && name != "img" && name != "i") << name;
}

// A page's first heading that repeats the title the joined document writes
// above it (a section number aside) goes, and what led to it leads to the
// page; any other heading, or one inside code, stays.
TEST(DropRepeatedTitle, OnlyTheFirstHeadingThatSaysTheTitle) {
  struct Case {
    const char* what;
    const char* title;
    const char* markdown;
    const char* kept;  // the page's Markdown afterwards
  };
  // The comparison undoes Markdown escapes and ignores letter case. A section number is passed
  // over only when a space follows it, so "1.Intro" does not match "Intro". Only the first heading
  // counts: after "Welcome", a later "Intro" stays.
  const Case cases[] = {
      {"a numbered repeat", "Output formats", "#### 1.1 Output formats\n\nText [up](#11-output-formats).\n",
       "Text [up](#11-output-formats).\n"},
      {"after a navigation bar", "Abort", "[Up](x.htm)\n\n##### Abort\n\nBody\n", "[Up](x.htm)\n\nBody\n"},
      {"escapes and letter case", "Non_breaking hyphens", "### non\\_breaking Hyphens\n", ""},
      {"a different first heading", "Intro", "### Welcome\n\n### Intro\n", "### Welcome\n\n### Intro\n"},
      {"a heading inside code", "Intro", "```\n# Intro\n```\n", "```\n# Intro\n```\n"},
      {"a number without a space", "Intro", "### 1.Intro\n", "### 1.Intro\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Page page{c.title, "guide/formats.htm", c.markdown, {}, 0};
    PageAnchors anchors;
    // Every case gets the same anchors, whatever its Markdown holds, so they are checked only for
    // the first case, whose heading they match.
    anchors.heading_slugs = {"11-output-formats", "other"};
    anchors.heading_bases = anchors.heading_slugs;
    anchors.sections = {{"a", "11-output-formats"}, {"b", "other"}};
    const bool dropped = drop_repeated_title(page, anchors, true);
    EXPECT_EQ(page.markdown, c.kept);
    // The result must be true exactly when the Markdown changed. The string_view makes this
    // compare characters; two const char pointers would compare addresses.
    EXPECT_EQ(dropped, std::string_view(c.markdown) != c.kept);
    if (std::string_view(c.what) == "a numbered repeat") {
      // Ids under the heading lead to the page now; the rest stay.
      EXPECT_EQ(anchors.heading_slugs, std::vector<std::string>{"other"});
      // Slugs and bases are parallel lists, so both lose the entry of the dropped heading.
      EXPECT_EQ(anchors.heading_bases, std::vector<std::string>{"other"});
      // An empty slug stands for the page itself.
      EXPECT_EQ(anchors.sections.at("a"), "");
      EXPECT_EQ(anchors.sections.at("b"), "other");
      // The slug of the dropped heading is kept so that links written to it can still be
      // recognized.
      EXPECT_EQ(anchors.title_heading, "11-output-formats");
      // Once linked into the document, the page's link leads to its title.
      std::vector<Page> pages{page};
      // "#11-output-formats" matches title_heading and becomes the slug of the page's title,
      // "#output-formats".
      link_pages(pages, {anchors}, {}, {}, WriteOptions{});
      EXPECT_EQ(pages[0].markdown, "Text [up](#output-formats).\n");
    }
  }
}

}  // namespace
}  // namespace vellumry::docset
