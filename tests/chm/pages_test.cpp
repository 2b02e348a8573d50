// Every page of a help file, written once, and links between pages that land:
// the page files' names, what a page's tree tells about its anchors, and runs
// of the built binary on the "pages" project (two folders with an index.htm
// each, a root index.htm, pages outside the table of contents, a page listed
// twice, links to files outside the help file, a picture it lacks).
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "chm/fixtures.hpp"
#include "docset/output.hpp"
#include "chm/page.hpp"
#include "html/parse.hpp"
#include "markdown/slug.hpp"
#include "support/json.hpp"
#include "support/paths.hpp"
#include "support/process.hpp"

namespace vellumry {
namespace {

namespace fs = std::filesystem;
using testing::after_banner;
using testing::entries_of;
using testing::RunResult;
using testing::TempDir;

TEST(UniqueFileNames, FirstKeepsTheNameThenFoldersThenNumbers) {
  struct Case {
    std::vector<std::string> locals;
    std::vector<std::string> names;
  };
  const Case cases[] = {
      {{"a/intro.htm", "b/intro.htm", "c/d/intro.htm"}, {"intro.md", "b-intro.md", "c-d-intro.md"}},
      // index.md is the table of contents': a page called index never takes it.
      {{"index.htm", "a/index.htm", "/b/index.html"}, {"index-2.md", "a-index.md", "b-index.md"}},
      // Letter case does not tell files apart on every system.
      {{"Intro.htm", "INTRO.HTM", "x/intro.htm", "X-intro.htm"}, {"Intro.md", "INTRO.HTM.md", "x-intro.md", "X-intro-2.md"}},
      {{"p.htm", "p.htm", "p.htm", "p-2.htm"}, {"p.md", "p-2.md", "p-3.md", "p-2-2.md"}},
      {{"a\\b.htm", "c/a\\b.htm"}, {"a\\b.md", "c-a\\b.md"}},
  };
  for (const Case& c : cases) {
    std::vector<chm::ChmPage> pages;
    for (const std::string& local : c.locals) pages.push_back({"", local, "", {}, 0});
    EXPECT_EQ(docset::unique_file_names(pages), c.names) << c.locals.front();
  }
}

TEST(TreeFacts, IdsLieUnderTheHeadingAboveThem) {
  const html::DocumentTree tree = html::parse_document(
      "<title> Two\n words </title><p id=top>x</p><h1 id=h>Getting Started</h1><p id=p><a name=n></a>"
      "<img src=a.png><img alt=no-src></p><h2>  </h2><div id=d></div><h2>Next</h2><span id=p>again</span>"
      "<h2>Next</h2><p id=q>q</p>");
  chm::ConvertedFile facts;
  chm::collect_tree_facts(tree, facts);
  EXPECT_EQ(facts.title, "Two words");
  EXPECT_EQ(facts.images, std::vector<std::string>{"a.png"});
  // Where the converter puts the headings, repeats numbered as renderers do:
  // an id before every heading lies under none; an empty heading moves
  // nothing; the first element of an id counts.
  converter::ConverterOptions options;
  options.heading_links = true;
  converter::HeadingAnchors anchors;
  converter::MarkdownConverter::convert(tree, options, std::string(), anchors);
  EXPECT_EQ(anchors.slugs, (std::vector<std::string>{"getting-started", "next", "next-1"}));
  for (const auto& [id, section] : std::vector<std::pair<std::string, std::string>>{
           {"top", ""}, {"h", "getting-started"}, {"p", "getting-started"}, {"n", "getting-started"},
           {"d", "getting-started"}, {"q", "next-1"}}) {
    ASSERT_TRUE(anchors.sections.contains(id)) << id;
    EXPECT_EQ(anchors.sections.at(id), section) << id;
  }
  // A section that opens with its heading lies under that heading, however
  // deep; an id met again later keeps its first place.
  converter::MarkdownConverter::convert(
      html::parse_document("<h1>A</h1><section id=s><div><h2>B</h2></div><p id=p>x</p></section>"
                           "<h2>C</h2><section id=p><h3>D</h3></section>"),
      options, std::string(), anchors);
  EXPECT_EQ(anchors.sections.at("s"), "b");
  EXPECT_EQ(anchors.sections.at("p"), "b");
}

// The anchors a reader's renderer finds in a Markdown file: the ids of its
// headings and its HTML anchors.
std::set<std::string> anchors_of(const std::string& markdown) {
  std::set<std::string> anchors;
  size_t pos = 0;
  while (pos < markdown.size()) {
    size_t end = markdown.find('\n', pos);
    if (end == std::string::npos) end = markdown.size();
    const std::string line = markdown.substr(pos, end - pos);
    if (line.starts_with('#')) {
      // Repeats numbered as renderers number them.
      const std::string slug = markdown::heading_slug(line.substr(line.find_first_not_of('#')));
      std::string given = slug;
      for (int n = 1; anchors.contains(given); ++n) given = slug + "-" + std::to_string(n);
      anchors.insert(given);
    }
    pos = end + 1;
  }
  for (size_t at = markdown.find("<a id=\""); at != std::string::npos; at = markdown.find("<a id=\"", at + 1)) {
    const size_t start = at + 7;
    anchors.insert(markdown.substr(start, markdown.find('"', start) - start));
  }
  return anchors;
}

// Every link target of a Markdown text, pictures' sources included.
std::vector<std::string> targets_of(const std::string& markdown) {
  std::vector<std::string> targets;
  for (size_t at = markdown.find("]("); at != std::string::npos; at = markdown.find("](", at + 1)) {
    const size_t start = at + 2;
    targets.push_back(markdown.substr(start, markdown.find_first_of(") ", start) - start));
  }
  return targets;
}

// Targets outside the help file, which stay as the pages have them.
const std::set<std::string> kKept = {"../outside/other.htm#x", "notthere.htm", "pics/nothere.png"};

size_t count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t pos = text.find(what); pos != std::string::npos; pos = text.find(what, pos + 1)) ++n;
  return n;
}

// Each page's own text, which stands once in the output.
const char* const kPageTexts[] = {"See [alpha]", "Alpha's end.", "Back [home]", "The tail, ", "Zeta, [home]",
                                  "A page whose name the folder rule also makes."};

class PagesRun : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(tmp_);
    fs::copy_file(testing::compiled_chm("pages"), work_ / "pages.chm");
  }
  void TearDown() override { EXPECT_EQ(entries_of(tmp_), std::vector<std::string>{}) << "temporary files left"; }
  RunResult run(const std::vector<std::string>& args) { return testing::run_chm(args, tmp_, work_.path()); }
  std::string read(const std::string& name) { return testing::read_file(work_ / name); }

  TempDir work_;
  TempDir tmp_holder_;
  fs::path tmp_ = tmp_holder_ / "tmp";
};

// The report names each page by its path in the help file and what it lost.
TEST_F(PagesRun, TheReportListsTheLinksThatLeadNowhere) {
  RunResult r = run({"-q", "-i", "pages.chm", "-o", "book.md", "--report", "report.json"});
  ASSERT_EQ(r.status, 0) << r.err;
  const testing::JsonValue report = testing::parse_json(read("report.json"));
  std::map<std::string, std::vector<std::string>> nowhere;
  for (const testing::JsonValue& page : report.find("pages")->as_array()) {
    EXPECT_EQ(page.find("output")->as_string(), "book.md");
    for (const testing::JsonValue& link : page.find("links_nowhere")->as_array())
      nowhere[page.find("source")->as_string()].push_back(link.find("target")->as_string());
  }
  EXPECT_EQ(nowhere, (std::map<std::string, std::vector<std::string>>{
                         {"index.htm", {"../outside/other.htm#x", "notthere.htm"}}}));
  const testing::JsonValue* totals = report.find("totals");
  EXPECT_EQ(totals->find("pages")->as_number(), 6);
  EXPECT_EQ(totals->find("links_between_pages")->as_number(), 10);
  EXPECT_EQ(totals->find("links_nowhere")->as_number(), 2);
}

TEST_F(PagesRun, SplitOutputWritesEveryPageOnceAndItsLinksLand) {
  for (const char* mode : {"", "--html-anchors"}) {
    const std::string out = std::string("out") + mode;
    std::vector<std::string> args = {"-i", "pages.chm", "-o", out, "--chm-split"};
    if (*mode) args.push_back(mode);
    RunResult r = run(args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(after_banner(r.err), "Conversion complete!\n  Generated 6 page file(s) in: " + out +
                                       "\n  See index.md for the table of contents\n"
                                       // Two links lead outside the help file or to a page it lacks.
                                       "Links: 10 between pages, 0 to other files, 2 lead nowhere\n");
    const std::vector<std::string> files = entries_of(work_ / out);
    EXPECT_EQ(files, (std::vector<std::string>{"a-index.md", "b-index-2.md", "b-index.md", "extra.md", "index-2.md",
                                               "index.md", "zeta.md"}));
    EXPECT_EQ(read(out + "/index.md"),
              "# Table of Contents\n\n- [Home](./index-2.md)\n  - [Alpha](./a-index.md)\n  - [Beta](./b-index.md)\n"
              "- [Alpha again](./a-index.md)\n\n## Pages not in the table of contents\n\n"
              "- [Extra page](./extra.md)\n- [B Index](./b-index-2.md)\n- [Zeta](./zeta.md)\n");
    std::map<std::string, std::string> texts;
    std::string all;
    for (const std::string& file : files) all += texts[file] = read(out + "/" + file);
    for (const char* text : kPageTexts) EXPECT_EQ(count(all, text), 1u) << mode << text;
    size_t landed = 0;
    for (const auto& [file, text] : texts) {
      for (const std::string& target : targets_of(text)) {
        if (kKept.contains(target)) continue;
        const size_t hash = target.find('#');
        std::string name = target.substr(0, hash);
        if (name.starts_with("./")) name.erase(0, 2);
        if (name.empty()) name = file;
        ASSERT_TRUE(texts.contains(name)) << mode << " " << file << " links to " << target;
        if (hash != std::string::npos) {
          EXPECT_TRUE(anchors_of(texts[name]).contains(target.substr(hash + 1))) << mode << " " << file << ": " << target;
        }
        ++landed;
      }
    }
    EXPECT_EQ(landed, 18u) << mode;  // index.md's seven and the pages' eleven
    // Links inside a page stay in-page; those to another page's element name its file.
    EXPECT_NE(texts["a-index.md"].find("[below](#below)"), std::string::npos) << texts["a-index.md"];
    // The second heading of that name: numbered, as renderers number it.
    const std::string part_two = *mode ? "b-index.md#part2" : "b-index.md#part-two-1";
    EXPECT_NE(texts["index-2.md"].find("[beta's part two](" + part_two + ")"), std::string::npos) << texts["index-2.md"];
    EXPECT_NE(texts["index-2.md"].find("[another help file](../outside/other.htm#x) and [a page never packed]"
                                       "(notthere.htm).\n\n![missing](pics/nothere.png)\n"),
              std::string::npos)
        << texts["index-2.md"];
  }
}

TEST_F(PagesRun, JoinedDocumentHoldsEveryPageOnceAndItsLinksLand) {
  for (const char* mode : {"", "--html-anchors"}) {
    std::vector<std::string> args = {"-v", "-i", "pages.chm", "-o", "book.md"};
    if (*mode) args.push_back(mode);
    RunResult r = run(args);
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string err = after_banner(r.err);
    EXPECT_NE(err.find("Found 6 HTML files\nParsing table of contents...\nSuccessfully parsed TOC with 4 entries\n"
                       "Converting 6 pages to Markdown...\nConverting page 1/6: Home\n"),
              std::string::npos)
        << err;
    EXPECT_NE(err.find("Converting page 6/6: /b/zeta.htm\nSuccessfully converted 6 page(s)\n"), std::string::npos) << err;
    EXPECT_TRUE(err.ends_with("  Pages: 6\nLinks: 10 between pages, 0 to other files, 2 lead nowhere\n")) << err;
    const std::string doc = read("book.md");
    for (const char* text : kPageTexts) EXPECT_EQ(count(doc, text), 1u) << mode << text;
    // The pages the table of contents does not list come after its last
    // entry's page, in path order, each under its own heading.
    const size_t beta = doc.find("Back [home]"), extra = doc.find("\n# Extra page\n"),
                 dash = doc.find("\n# B Index\n"), zeta = doc.find("\n# Zeta\n");
    EXPECT_LT(beta, extra);
    EXPECT_LT(extra, dash);
    EXPECT_LT(dash, zeta);
    const std::set<std::string> anchors = anchors_of(doc);
    size_t landed = 0;
    for (const std::string& target : targets_of(doc)) {
      if (kKept.contains(target)) continue;
      ASSERT_TRUE(target.starts_with('#')) << mode << " " << target;
      EXPECT_TRUE(anchors.contains(target.substr(1))) << mode << " " << target;
      ++landed;
    }
    EXPECT_EQ(landed, 15u) << mode;  // the table of contents' four and the pages' eleven
  }
}

}  // namespace
}  // namespace vellumry
