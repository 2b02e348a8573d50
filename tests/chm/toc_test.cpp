// Reading the table of contents and its replacement.
#include "chm/toc.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "html/parse.hpp"

namespace vellumry::chm {
namespace {

// An entry and its descendants as "level:title>local" lines.
void describe(const std::vector<TocEntry>& entries, std::string& out) {
  // Writing the entry's own line before recursing gives pre-order, so the level number alone shows
  // the nesting. A missing path leaves out the >, which tells it from an empty one.
  for (const TocEntry& e : entries) {
    out += std::to_string(e.level) + ":" + e.title + (e.local ? ">" + *e.local : "") + "\n";
    describe(e.children, out);
  }
}

std::string parsed(const std::string& hhc) {
  auto toc = parse_hhc(hhc);
  // Errors come back as text in the same string, so one table can hold both outcomes.
  if (!toc) return "error: " + toc.error().message();
  std::string out;
  describe(*toc, out);
  return out;
}

std::string item(const std::string& name, const std::string& local = "", const std::string& rest = "") {
  // The li is never closed here: the HTML parser ends it at the next li or at the end of the list.
  // Whatever is passed as rest therefore lands inside it, which is how a nested list becomes its
  // child.
  std::string li = R"(<li><object type="text/sitemap"><param name="Name" value=")" + name + "\">";
  // An empty local writes no Local param at all, so the case with a present but empty one has to
  // spell out its markup.
  if (!local.empty()) li += R"(<param name="Local" value=")" + local + "\">";
  return li + "</object>" + rest;
}

TEST(ParseHhc, Cases) {
  struct Case {
    const char* what;
    std::string hhc;
    std::string expected;
  };
  // An empty list is a valid result without entries, while input with no ul is an error. A nested
  // list belongs to the entry whose li holds it, so it is lost when that entry is dropped.
  const Case cases[] = {
      {"two entries, the second with a nested list",
       "<ul>" + item("A", "a.htm") + item("B", "b.htm", "<ul>" + item("C", "c.htm") + "</ul>") + "</ul>",
       "0:A>a.htm\n0:B>b.htm\n1:C>c.htm\n"},
      {"a group heading without Local stays", "<ul>" + item("Group", "", "<ul>" + item("P", "p.htm") + "</ul>") + "</ul>",
       "0:Group\n1:P>p.htm\n"},
      {"names and type in any letter case",
       R"(<UL><LI><OBJECT TYPE="Text/Sitemap"><PARAM NAME="NAME" VALUE="X"><param name="LOCAL" value="x.htm"></OBJECT></UL>)",
       "0:X>x.htm\n"},
      {"Local trimmed, leading slashes and backslashes dropped", "<ul>" + item("D", " /dir\\page.htm ") + "</ul>",
       "0:D>dir/page.htm\n"},
      {"fragment and query stay", "<ul>" + item("F", "a.htm?x#y") + "</ul>", "0:F>a.htm?x#y\n"},
      {"an empty name drops the entry with its nested list",
       "<ul>" + item("", "e.htm", "<ul>" + item("Inner", "i.htm") + "</ul>") + item("K", "k.htm") + "</ul>",
       "0:K>k.htm\n"},
      {"an empty Local is no Local", "<ul>" + item("G", "") + R"(<li><object type="text/sitemap"><param name="Name" value="H"><param name="Local" value=""></object></ul>)",
       "0:G\n0:H\n"},
      {"read from the first ul after other content",
       R"(<object type="text/site properties"><param name="X" value="1"></object><p>text</p><ul>)" + item("A", "a.htm") +
           "</ul>",
       "0:A>a.htm\n"},
      {"objects of another type are passed over",
       R"(<ul><li><object type="text/other"><param name="Name" value="No"></object><object type="text/sitemap"><param name="Name" value="Yes"></object></ul>)",
       "0:Yes\n"},
      {"a later Name replaces an earlier one",
       R"(<ul><li><object type="text/sitemap"><param name="Name" value="One"><param name="Name" value="Two"></object></ul>)",
       "0:Two\n"},
      {"an li without a sitemap object yields nothing", "<ul><li>plain</li>" + item("A", "a.htm") + "</ul>",
       "0:A>a.htm\n"},
      {"a list inside a div inside an li is nested",
       "<ul>" + item("A", "a.htm", "<div><ul>" + item("B", "b.htm") + "</ul></div>") + "</ul>",
       "0:A>a.htm\n1:B>b.htm\n"},
      {"no ul at all", R"(<object type="text/sitemap"><param name="Name" value="A"></object>)",
       "error: No UL element found in HHC file"},
      {"an empty list", "<ul></ul>", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(parsed(c.hhc), c.expected) << c.what;
}

TEST(ParseHhc, FlattenAndPageEntriesArePreOrder) {
  // B has no path, so page_entries leaves it out but still walks into it and finds C.
  auto toc = parse_hhc("<ul>" + item("A", "a.htm") + item("B", "", "<ul>" + item("C", "c.htm") + "</ul>") +
                       item("D", "d.htm") + "</ul>");
  ASSERT_TRUE(toc);
  std::string flat;
  for (const TocEntry* e : flatten(*toc)) flat += e->title;
  EXPECT_EQ(flat, "ABCD");
  std::string pages;
  for (const TocEntry* e : page_entries(*toc)) pages += e->title;
  EXPECT_EQ(pages, "ACD");
}

TEST(ParseHhc, DeepAndLongListsStayLinear) {
  // 250 nested levels and 20,000 siblings: a re-scan per entry would take minutes.
  std::string deep;
  // Neither the ul nor the li is closed, so each list falls inside the previous entry and i
  // becomes its level.
  for (int i = 0; i < 250; ++i) deep += "<ul>" + item("L" + std::to_string(i), "p" + std::to_string(i) + ".htm");
  auto nested = parse_hhc(deep);
  ASSERT_TRUE(nested);
  EXPECT_EQ(flatten(*nested).size(), 250u);
  EXPECT_EQ(flatten(*nested).back()->level, 249u);
  // Deeper than the HTML parser's depth cap (two tree levels per list level),
  // the lists come out flattened: an error, on which the run lists all pages,
  // instead of entries silently lost.
  for (int i = 250; i < 3000; ++i) deep += "<ul>" + item("L" + std::to_string(i), "p" + std::to_string(i) + ".htm");
  // At two tree levels per list, 3,000 lists need about 6,000 levels against the cap of 512; the
  // 250 above needed about 500 and still fitted.
  auto too_deep = parse_hhc(deep);
  ASSERT_FALSE(too_deep);
  EXPECT_EQ(too_deep.error().message(), "its lists nest deeper than 512 elements");

  std::string wide = "<ul>";
  for (int i = 0; i < 20000; ++i) wide += item("W", "w.htm");
  // All 20,000 entries have the same name and path, and all must stay: equal siblings are not
  // merged.
  auto flat = parse_hhc(wide + "</ul>");
  ASSERT_TRUE(flat);
  EXPECT_EQ(flat->size(), 20000u);
}

TEST(AlphabeticalToc, TitlesFromFileNamesInByteOrder) {
  struct Case {
    std::vector<std::string> paths;
    std::string expected;
  };
  // Titles drop the folder and the ending, turn _ and - into spaces and capitalise each word, so
  // getting-started.html gives Getting Started. Nothing before the ending gives Untitled, while a
  // name of separators only gives an empty title. A dot starts no new word, hence A..b, and a
  // leading ß is capitalised to SS.
  const Case cases[] = {
      {{"/b.htm", "/A_file.htm", "/c/getting-started.html"}, "A File>/A_file.htm|B>/b.htm|Getting Started>/c/getting-started.html|"},
      {{"/.htm"}, "Untitled>/.htm|"},
      {{"/_-_.htm"}, ">/_-_.htm|"},
      {{"/dir/no_ext"}, "No Ext>/dir/no_ext|"},
      {{"/ßtraße.htm", "/éclair.htm"}, "SStraße>/ßtraße.htm|Éclair>/éclair.htm|"},
      {{"/a..b.htm"}, "A..b>/a..b.htm|"},
  };
  for (const Case& c : cases) {
    std::string got;
    for (const TocEntry& e : alphabetical_toc(c.paths)) {
      // Folders do not nest the list: the page in /c also sits at level 0.
      EXPECT_EQ(e.level, 0u);
      got += e.title + ">" + e.local.value_or("") + "|";
    }
    EXPECT_EQ(got, c.expected);
  }
}

TEST(AnchorId, FromLocalOrTitle) {
  struct Case {
    std::optional<std::string> local;
    std::string title;
    std::string expected;
  };
  // With a path the title is ignored: slashes of both kinds become hyphens, a leading one and the
  // .htm ending go, and letter case and inner dots stay. Without one the title is lowercased, and
  // each run of spaces and punctuation between words leaves one hyphen. A title of punctuation
  // only gives an empty id.
  const Case cases[] = {
      {"/Intro.htm", "x", "Intro"},
      {"Topics/Getting.Started.htm", "x", "Topics-Getting.Started"},
      {"dir\\page", "x", "dir-page"},
      {std::nullopt, "Hello, World 2", "hello-world-2"},
      {std::nullopt, "Überblick — Äpfel", "überblick-äpfel"},
      {std::nullopt, "!!!", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(anchor_id(TocEntry{c.title, c.local, {}, 0}), c.expected) << c.title;
}

}  // namespace
}  // namespace vellumry::chm
