// A tree converted as a set of pages: written under another directory with
// its links leading to the converted pages and their headings, kept as they
// are on request, and reported on.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/paths.hpp"
#include "support/json.hpp"
#include "support/markdown_render.hpp"
#include "support/paths.hpp"
#include "support/process.hpp"
#include "url/url.hpp"

namespace vellumry {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::write_file;

// Pages in nested folders linking each other in the spellings pages use, a
// PDF beside them, a picture three pages share, a link to nothing.
void make_tree(const fs::path& src) {
  // x and docs are siblings, so their pages reach each other and the root through "..". The folder
  // has to be named src, since one link of the index leaves it and comes back as ../src/x/b.html.
  // The index's other links to x/b.html differ in spelling, query or fragment and still mean that
  // one page, except x/B.HTML, which does so just where file names ignore case.
  fs::create_directories(src / "x");
  fs::create_directories(src / "docs");
  write_file(src / "index.html",
             "<title>Home</title><h1>Home</h1><p>"
             "<a href=\"x/b.html\">plain</a> <a href=\"./x/b.html\">dot</a> <a href=\"x/B.HTML\">upper</a> "
             "<a href=\"x/b.html?x=1\">query</a> <a href=\"docs/\">folder</a> <a href=\"manual.pdf\">pdf</a> "
             "<a href=\"missing.html\">gone</a> <a href=\"x/b.html#top\">heading id</a> "
             "<a href=\"x/b.html#sec\">section id</a> <a href=\"x/b.html#sp\">span id</a> "
             "<a href=\"https://example.com/\">outside</a> <a href=\"../src/x/b.html\">out and back in</a></p>"
             "<img src=\"logo.png\" alt=\"logo\"><iframe src=\"frame.html\"></iframe>");
  // The ids sit on three kinds of element: top on a heading, sec on a section around a heading, sp
  // on a span within a paragraph. A link to sp therefore needs a place to land in the middle of
  // running text. The link ../x/b.html#sp leaves the folder and returns to its own page.
  write_file(src / "x" / "b.html",
             "<title>Bee</title><h1 id=\"top\">Bee page</h1><section id=\"sec\"><h2>Second part</h2>"
             "<p>text <span id=\"sp\">here</span></p></section>"
             "<p><a href=\"../index.html\">home</a> <a href=\"../x/b.html#sp\">itself</a> "
             "<a href=\"../docs/index.html#d\">docs</a><img src=\"../logo.png\" alt=\"logo\"></p>");
  // There is no title here, so the joined document has to head this page in another way.
  write_file(src / "docs" / "index.html",
             "<h1>Docs</h1><h2 id=\"d\">Details</h2><p><a href=\"../x/b.html#top\">bee</a>"
             "<img src=\"../logo.png\" alt=\"logo\"></p>");
  write_file(src / "manual.pdf", "%PDF-1.4\n");
  // The length is given because the bytes hold zeros: 8 of signature, 4 with three zeros among
  // them, and 4 of IHDR make 16. Built from the bare literal, the string would end at the first
  // zero, after 8 bytes.
  write_file(src / "logo.png", std::string("\x89PNG\r\n\x1A\n\0\0\0\rIHDR", 16));
}

struct Landing {
  fs::path file;         // what the target reaches, or empty when it leaves the machine
  std::string fragment;  // without "#"
};

// Resolves a target as a reader of the page would, from the page's own folder. On out/x/b.md,
// ../docs/index.md#details gives the file out/docs/index.md and the fragment details. A query is
// not split off, so a target that still carried ?x=1 would name no file and count as dead.
Landing land(const fs::path& page, const std::string& target) {
  if (target.find("://") != std::string::npos) return {};
  // The split comes before the decoding, so a %23 in a file name stays part of the name. Without a
  // "#", hash is npos and substr takes the whole target.
  const size_t hash = target.find('#');
  const std::string path = target.substr(0, hash);
  Landing landing;
  // A bare fragment means the page itself. The joined path is normalized as text so that it can
  // equal the keys of the ids map in the mirror test, which are normalized the same way.
  landing.file = path.empty() ? page : (page.parent_path() / platform::to_path(url::percent_decode(path))).lexically_normal();
  if (hash != std::string::npos) landing.fragment = url::percent_decode(target.substr(hash + 1));
  return landing;
}

class SetTest : public ::testing::Test {
 protected:
  // gtest builds a new fixture for each test, so a test may change the tree or write into it
  // without touching the next one.
  void SetUp() override { make_tree(dir_ / "src"); }
  // Running in the temporary directory lets the tests pass short relative paths such as src and
  // out, and expect them in that form in messages and reports.
  testing::RunResult run(std::vector<std::string> args) {
    testing::RunOptions options;
    options.cwd = dir_.path();
    return testing::run_vellumry(args, options);
  }
  testing::TempDir dir_;
};

// The links are checked by rendering the Markdown and following them: the ids of the three pages
// are gathered first, then the targets are resolved against files and ids.
TEST_F(SetTest, MirrorWritesUnderTheOutputAndEveryLinkLands) {
  const auto result = run({"-d", "src", "-o", "out", "--report", "report.json"});
  ASSERT_EQ(result.status, 0) << result.err;
  // Nothing was written inside the tree.
  for (const auto& entry : fs::recursive_directory_iterator(dir_ / "src"))
    EXPECT_NE(entry.path().extension(), ".md") << entry.path();
  for (const char* page : {"out/index.md", "out/x/b.md", "out/docs/index.md"})
    EXPECT_TRUE(fs::exists(dir_ / page)) << page;
  // The index has eight links to pages besides x/B.HTML, x/b.html has two to other pages and
  // docs/index.html one, which makes 11; the link from x/b.html to itself is not in that number.
  // The PDF and the picture on three pages make the 4 other files. Where names ignore case,
  // x/B.HTML moves from the dead links to the pages: 12 and 1 instead of 11 and 2.
  const bool folds = platform::file_names_ignore_case();
  EXPECT_NE(result.err.find(std::string("Links: ") + (folds ? "12" : "11") + " between pages, 4 to other files, " +
                            (folds ? "1" : "2") + " lead nowhere\n"),
            std::string::npos)
      << result.err;

  // Filled for the three pages before a link is followed, since a page may point at an id of one
  // that comes later in the map.
  std::map<fs::path, std::set<std::string>> ids;
  for (const char* page : {"out/index.md", "out/x/b.md", "out/docs/index.md"})
    ids[(dir_ / page).lexically_normal()] = testing::rendered_ids(testing::render_gfm(read_file(dir_ / page)));
  std::set<std::string> dead;
  size_t landed = 0;
  for (const auto& [page, own] : ids) {
    for (const std::string& target : testing::rendered_targets(testing::render_gfm(read_file(page)))) {
      const Landing landing = land(page, target);
      if (landing.file.empty()) continue;
      if (!fs::exists(landing.file)) {
        // The target is kept as spelled in the Markdown, so the comparison after the loop also
        // shows that a link to nothing keeps what the source wrote.
        dead.insert(target);
        continue;
      }
      ++landed;
      // ids.at throws for a Markdown file that is not one of the three pages, so a fragment link
      // to a stray file fails the test too.
      if (landing.file.extension() == ".md" && !landing.fragment.empty())
        EXPECT_TRUE(ids.at(landing.file).contains(landing.fragment)) << page << ": " << target;
    }
  }
  // Guards against a loop that found nothing to check. Leaving out the pictures and x/B.HTML,
  // thirteen links land: nine from the index, three from x/b.md and one from docs/index.md.
  EXPECT_GT(landed, 12u);
  std::set<std::string> expected_dead{"missing.html"};
  if (!folds) expected_dead.insert("x/B.HTML");
  EXPECT_EQ(dead, expected_dead);

  const std::string index = read_file(dir_ / "out" / "index.md");
  // The PDF and the picture are reached where they lie.
  EXPECT_NE(index.find("[pdf](../src/manual.pdf)"), std::string::npos) << index;
  EXPECT_NE(index.find("![logo](../src/logo.png)"), std::string::npos) << index;
  // The source names just the folder docs/; the link has to lead to the index page converted from
  // it.
  EXPECT_NE(index.find("[folder](docs/index.md)"), std::string::npos) << index;
  EXPECT_NE(index.find("[out and back in](x/b.md)"), std::string::npos) << index;
  // The source says #d, but the id in the rendered page comes from the heading's text, Details, so
  // the fragment has to change with it.
  EXPECT_NE(read_file(dir_ / "out" / "x" / "b.md").find("[docs](../docs/index.md#details)"), std::string::npos);

  const testing::JsonValue report = testing::parse_json(read_file(dir_ / "report.json"));
  const testing::JsonValue* pages = report.find("pages");
  ASSERT_TRUE(pages && pages->is_array());
  bool found_dead = false, found_iframe = false;
  // Paths as printed: with the system's separator.
  const auto generic = [](std::string path) {
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
  };
  for (const testing::JsonValue& page : pages->as_array()) {
    // Other pages are passed over, so both flags stay false unless the index itself is reported
    // with the dead link and the iframe.
    if (generic(page.find("source")->as_string()) != "src/index.html") continue;
    EXPECT_EQ(generic(page.find("output")->as_string()), "out/index.md");
    for (const testing::JsonValue& link : page.find("links_nowhere")->as_array())
      found_dead |= link.find("target")->as_string() == "missing.html";
    found_iframe = page.find("elements_not_carried_over")->find("iframe") != nullptr;
  }
  EXPECT_TRUE(found_dead);
  EXPECT_TRUE(found_iframe);
  EXPECT_EQ(report.find("totals")->find("pages")->as_number(), 3);
}

TEST_F(SetTest, JoinedEveryLinkLandsInsideTheDocument) {
  const auto result = run({"-d", "src", "--join", "-o", "book.md"});
  ASSERT_EQ(result.status, 0) << result.err;
  const std::string book = read_file(dir_ / "book.md");
  // The root's index first, then the pages in path order, each under its title.
  const size_t home = book.find("\n# Home\n"), docs = book.find("\n## docs/index.html\n"), bee = book.find("\n## Bee\n");
  ASSERT_NE(home, std::string::npos) << book;
  EXPECT_LT(home, docs);
  EXPECT_LT(docs, bee);
  // The docs page is listed by its path, and its anchor drops the slash and the dot:
  // docs/index.html becomes #docsindexhtml. The other page goes by its title, Bee, and not by its
  // h1, Bee page.
  EXPECT_TRUE(book.starts_with("## Table of Contents\n\n- [Home](#home)\n  - [docs/index.html](#docsindexhtml)\n  - [Bee](#bee)\n"))
      << book;
  const std::string html = testing::render_gfm(book);
  const std::set<std::string> ids = testing::rendered_ids(html);
  std::set<std::string> dead;
  for (const std::string& target : testing::rendered_targets(html)) {
    // A fragment has to match an id of the one rendered document. Other relative targets are
    // resolved from the folder of book.md, where src/manual.pdf exists and missing.html does not.
    if (target.starts_with('#')) {
      EXPECT_TRUE(ids.contains(target.substr(1))) << target;
    } else if (target.find("://") == std::string::npos && !fs::exists(land(dir_ / "book.md", target).file)) {
      dead.insert(target);
    }
  }
  std::set<std::string> expected_dead{"missing.html"};
  // Where case counts, x/B.HTML names no page of the set and stays as written; elsewhere it is the
  // Bee page and must not turn up among the dead.
  if (!platform::file_names_ignore_case()) expected_dead.insert("x/B.HTML");
  EXPECT_EQ(dead, expected_dead);
  EXPECT_NE(book.find("[pdf](src/manual.pdf)"), std::string::npos);
  EXPECT_NE(result.err.find("Links: "), std::string::npos);

  // Without an output the document goes to standard output.
  const auto piped = run({"-q", "-d", "src", "--join"});
  ASSERT_EQ(piped.status, 0) << piped.err;
  // The two can be equal because book.md lies in the working directory, so paths such as
  // src/manual.pdf hold for both.
  EXPECT_EQ(piped.out, book);
}

TEST_F(SetTest, AJoinedDocumentHasOneFrontMatterFirst) {
  const auto result = run({"-q", "-d", "src", "--join", "--front-matter"});
  ASSERT_EQ(result.status, 0) << result.err;
  // The source is the folder, not one of its pages. The line feed before this title is at index 3,
  // so the search below starts at 4 to pass over it and find just a second one.
  EXPECT_TRUE(result.out.starts_with("---\ntitle: \"Home\"\nsource: \"src\"\n---\n\n## Table of Contents\n"))
      << result.out;
  // No page brings a block of its own into the document.
  EXPECT_EQ(result.out.find("\ntitle: ", 4), std::string::npos) << result.out;
}

TEST_F(SetTest, PicturesOfTheSetAreStoredOnce) {
  // The same picture under another name, beside the page that shows it.
  fs::copy_file(dir_ / "src" / "logo.png", dir_ / "src" / "x" / "copy.png");
  // The arguments are evaluated before the call, so the old page is read in full before its file
  // is written again with the extra picture.
  write_file(dir_ / "src" / "x" / "b.html", read_file(dir_ / "src" / "x" / "b.html") + "<img src=\"copy.png\" alt=\"copy\">");
  const auto result = run({"-d", "src", "-o", "out", "--download-images"});
  ASSERT_EQ(result.status, 0) << result.err;
  std::vector<fs::path> stored;
  for (const auto& entry : fs::directory_iterator(dir_ / "out" / "images")) stored.push_back(entry.path());
  // Two source files with the same bytes, shown four times on three pages, leave one file. Both go
  // by the name logo.png, and the pages in subfolders reach it through "..".
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_NE(read_file(dir_ / "out" / "index.md").find("![logo](images/logo.png)"), std::string::npos);
  EXPECT_NE(read_file(dir_ / "out" / "x" / "b.md").find("![logo](../images/logo.png)"), std::string::npos);
  EXPECT_NE(read_file(dir_ / "out" / "x" / "b.md").find("![copy](../images/logo.png)"), std::string::npos);
  EXPECT_NE(read_file(dir_ / "out" / "docs" / "index.md").find("![logo](../images/logo.png)"), std::string::npos);
}

TEST_F(SetTest, LinksKeptAsWrittenOnRequest) {
  const auto result = run({"-d", "src", "-o", "out", "--links", "keep"});
  ASSERT_EQ(result.status, 0) << result.err;
  const std::string index = read_file(dir_ / "out" / "index.md");
  // Read from out/, these targets do not lead to the converted page or to the PDF, which the first
  // test reaches as ../src/manual.pdf. Keeping them regardless is what the option asks for.
  EXPECT_NE(index.find("[plain](x/b.html)"), std::string::npos) << index;
  EXPECT_NE(index.find("[pdf](manual.pdf)"), std::string::npos) << index;
}

TEST_F(SetTest, BesideTheSourcesEveryPageIsItsSingleConversion) {
  // Without -o, src/index.html gives src/index.md. Links are left alone by default in this case,
  // unlike with -o, so a page can equal its conversion alone.
  const auto result = run({"-q", "-d", "src"});
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.err, "");
  for (const char* page : {"index", "x/b", "docs/index"}) {
    // A single page without -o goes to standard output, so this run does not replace the file it
    // is compared with.
    const auto single = run({"-q", "-i", std::string("src/") + page + ".html"});
    EXPECT_EQ(read_file(dir_ / "src" / (std::string(page) + ".md")), single.out) << page;
  }
  // Rewritten on request, beside the sources too.
  ASSERT_EQ(run({"-q", "-d", "src", "--links", "rewrite"}).status, 0);
  EXPECT_NE(read_file(dir_ / "src" / "index.md").find("[plain](x/b.md)"), std::string::npos);
}

TEST_F(SetTest, ASinglePageIsReportedToo) {
  // The form's input is not expected as an entry of its own beside the form. The list in the table
  // cell is there because a Markdown pipe table cannot hold one.
  write_file(dir_ / "page.html",
             "<h1>P</h1><iframe src=a></iframe><video src=v></video><form><input></form>"
             "<a href=\"javascript:go()\">go</a><table><tr><td><ul><li>x</ul></td></tr></table>");
  const auto result = run({"-q", "page.html", "-o", "page.md", "--report", "report.json"});
  ASSERT_EQ(result.status, 0) << result.err;
  const testing::JsonValue report = testing::parse_json(read_file(dir_ / "report.json"));
  const testing::JsonValue& page = report.find("pages")->as_array().at(0);
  EXPECT_EQ(page.find("source")->as_string(), "page.html");
  EXPECT_EQ(page.find("output")->as_string(), "page.md");
  std::map<std::string, double> dropped;
  for (const auto& [kind, count] : page.find("elements_not_carried_over")->as_object()) dropped[kind] = count.as_number();
  // The test does not fix how the table is written; it asks that the report name html_table
  // exactly when the page holds an HTML table.
  const bool html_table = read_file(dir_ / "page.md").find("<table") != std::string::npos;
  std::map<std::string, double> expected{{"iframe", 1}, {"media", 1}, {"form", 1}, {"script_link", 1}};
  if (html_table) expected["html_table"] = 1;
  // Whole maps are compared, so a kind beyond the expected ones fails as well as a missing one.
  EXPECT_EQ(dropped, expected);
}

TEST_F(SetTest, AnOutputInsideTheTreeIsNotWalked) {
  fs::create_directories(dir_ / "src" / "out");
  // If the walk entered the output folder, this page would raise the total to 4 and its Markdown
  // would go to src/out/out.
  write_file(dir_ / "src" / "out" / "old.html", "<p>left from before</p>");
  const auto result = run({"-d", "src", "-o", "src/out"});
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_NE(result.err.find("Total:   3\n"), std::string::npos) << result.err;
  EXPECT_FALSE(fs::exists(dir_ / "src" / "out" / "out"));
  EXPECT_TRUE(fs::exists(dir_ / "src" / "out" / "x" / "b.md"));
}

TEST_F(SetTest, AnOutputThatIsAFileIsRefused) {
  // A plain file takes the name the output folder needs; the run has to end with status 1 and
  // quote the path as typed.
  write_file(dir_ / "out", "x");
  const auto result = run({"-d", "src", "-o", "out"});
  EXPECT_EQ(result.status, 1);
  EXPECT_NE(result.err.find("Error: Output path 'out' exists but is not a directory"), std::string::npos) << result.err;
}

}  // namespace
}  // namespace vellumry
