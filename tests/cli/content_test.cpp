// --content, --include, --exclude and --front-matter through the built
// binary: a single page, a tree, pictures.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/paths.hpp"
#include "support/process.hpp"

namespace vellumry {
namespace {

namespace fs = std::filesystem;
using testing::after_banner;
using testing::run_vellumry;
using testing::TempDir;

// Each test writes small HTML pages into a temporary directory, runs the built binary on them and
// compares exit status, error output and Markdown text. This page is shared by the single-page and
// the tree test, so its details are all load-bearing: the quoted title exercises escaping, the
// head supplies description and language, and nav, footer, the `¶` link and the `.ad` paragraph
// are what the filters must drop or keep. Changing it means updating the expected strings in both
// tests.
const std::string kPage =
    "<html lang=en><head><title>Guide: \"start\"</title><meta name=description content='How to begin'></head>"
    "<body><nav><a href=index.html>Home</a> <a href=other.html>Other</a></nav>"
    "<main><h1 id=start>Start<a class=headerlink href='#start'>¶</a></h1><p>First steps.</p>"
    "<p class=ad>Buy now.</p><img src=pic.png alt=Pic></main><footer>Footer text</footer></body></html>";

// A path as front matter quotes it (Windows paths hold backslashes).
std::string yaml_path(const fs::path& path) {
  std::string out = "\"";
  for (const char c : path.string()) {
    // The backslash goes in before the character it protects, so `C:\a` comes out as `"C:\\a"`;
    // other characters pass through unchanged.
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  return out + "\"";
}

// Parent directories are created first, so a test can write `guide/setup.html` without preparing
// `guide`; directories that already exist are no error.
void put(const fs::path& path, const std::string& content) {
  fs::create_directories(path.parent_path());
  testing::write_file(path, content);
}

TEST(ContentRun, SinglePageWithEveryOption) {
  TempDir dir;
  put(dir / "page.html", kPage);
  const std::string page = (dir / "page.html").string();
  const auto all = run_vellumry({"-q", page});
  EXPECT_EQ(all.status, 0);
  // Asking for `all` must give the same output as leaving the option out, which pins the default.
  EXPECT_EQ(run_vellumry({"-q", page, "--content", "all"}).out, all.out);
  const auto main = run_vellumry({"-q", page, "--content", "main", "--exclude", ".ad", "--front-matter"});
  EXPECT_EQ(main.status, 0) << main.err;
  EXPECT_EQ(main.err, "");
  // Main content loses nav, footer and the heading's `¶` link, while `--exclude` removes the
  // advert. A single page gets no `toc` or `order` keys.
  EXPECT_EQ(main.out, "---\ntitle: \"Guide: \\\"start\\\"\"\nsource: " + yaml_path(page) +
                          "\ndescription: \"How to begin\"\nlang: \"en\"\n---\n\n# Start\n\nFirst steps.\n\n![Pic](pic.png)\n");
  // Repeated `--include` options add up, so both elements appear. Here the `¶` link inside the
  // heading survives, unlike with `--content main`.
  const auto only = run_vellumry({"-q", page, "--include", "h1", "--include", "p.ad"});
  EXPECT_EQ(only.out, "# Start[¶](#start)\n\nBuy now.\n");
}

TEST(ContentRun, RefusalsAndWarnings) {
  TempDir dir;
  put(dir / "page.html", "<p>tiny</p><p>page</p>");
  const std::string page = (dir / "page.html").string();
  const auto bad = run_vellumry({page, "--exclude", "div >"});
  EXPECT_EQ(bad.status, 2);
  EXPECT_EQ(bad.out, "");
  // `div >` has five characters, so position 6, counted from 1, is just past the end, where the
  // right-hand selector is still expected.
  EXPECT_TRUE(bad.err.starts_with("error: invalid value 'div >' for '--exclude <SELECTOR>': expected a selector at "
                                  "position 6\n"))
      << bad.err;
  const auto mode = run_vellumry({page, "--content", "article"});
  EXPECT_EQ(mode.status, 2);
  EXPECT_TRUE(mode.err.starts_with("error: invalid value 'article' for '--content <WHAT>': possible values: main, all"))
      << mode.err;
  // Unlike `--include`, `--content` may be given only once, even when both values are valid.
  EXPECT_EQ(run_vellumry({page, "--content", "main", "--content", "all"}).status, 2);
  const auto unclear = run_vellumry({page, "--content", "main"});
  EXPECT_EQ(unclear.status, 0);
  EXPECT_EQ(unclear.out, "tiny\n\npage\n");
  // This run has no `-q`, so the banner has to be cut from the error output before an exact
  // comparison.
  EXPECT_EQ(after_banner(unclear.err),
            "Warning: no block of the page is clearly its main content; the whole page is converted\n");
}

TEST(ContentRun, ATreeGivesEachPageItsPlace) {
  TempDir dir;
  const fs::path tree = dir / "docs";
  put(tree / "index.html", kPage);
  // With no `<title>`, the front matter title has to come from the `h1`. Description and language
  // are absent too, and their keys are then left out instead of written empty.
  put(tree / "guide" / "setup.html",
      "<body><div class=sidebar><a href=../index.html>Home</a></div><main><h1>Setup</h1><p>Install it.</p>"
      "<img src=../pic.png alt=P></main></body>");
  // These eight bytes are just the PNG signature, with no image data after it.
  put(tree / "pic.png", "\x89PNG\r\n\x1a\n");
  const auto run = run_vellumry({"-q", "-d", tree.string(), "--content", "main", "--front-matter", "--download-images"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  const std::string setup = testing::read_file(tree / "guide" / "setup.md");
  // `toc` holds the directory followed by the page title, and `guide/setup.html` is numbered
  // before `index.html`. The match stops at `![P](`, leaving the picture's destination unchecked.
  EXPECT_TRUE(setup.starts_with("---\ntitle: \"Setup\"\nsource: " + yaml_path(tree / "guide" / "setup.html") +
                                "\ntoc:\n  - \"guide\"\n  - \"Setup\"\norder: 1\n---\n\n# Setup\n\nInstall it.\n\n![P]("))
      << setup;
  // The sidebar is a plain `div` outside `main`, so its link must not reach the output.
  EXPECT_EQ(setup.find("Home"), std::string::npos);
  const std::string index = testing::read_file(tree / "index.md");
  // A page at the top of the tree has only its own title in `toc`.
  EXPECT_TRUE(index.starts_with("---\ntitle: \"Guide: \\\"start\\\"\"\nsource: " + yaml_path(tree / "index.html") +
                                "\ndescription: \"How to begin\"\nlang: \"en\"\ntoc:\n  - \"Guide: \\\"start\\\"\"\n"
                                "order: 2\n---\n\n# Start\n"))
      << index;
}

// In a tree each warning names its page; a page that is all one block (a
// generator's popup of links) is its own content and warns of nothing.
TEST(ContentRun, TreeWarningsNameTheirPage) {
  TempDir dir;
  const fs::path tree = dir / "api";
  put(tree / "popup.html",
      "<body><table><tr><td><p><a href=eabort.html>EAbort</a></p></td></tr>"
      "<tr><td><p>&nbsp;</p></td><td><p><a href=exception.html>Exception</a></p></td></tr></table></body>");
  // The table has no rows, yet this page must stay silent under `--content main`; it warns only in
  // the `--include` run below.
  put(tree / "empty.html", "<body><table>\n</table></body>");
  // Two blocks of nearly equal length leave neither one clearly the main content, which triggers
  // the warning.
  put(tree / "sub" / "columns.html",
      "<body><div><p>The left column of the page, as long as the right one.</p></div>"
      "<div><p>The right column of the page, as long as the left one.</p></div></body>");
  const std::string shown = (tree / "sub").string() + testing::kSeparator + "columns.html";
  const std::string unclear = "Warning: '" + shown + "': no block of the page is clearly its main content; "
                              "the whole page is converted\n";
  // The same pages are converted beside their sources first, then into a separate directory; the
  // warning must be identical and name the source path both times.
  for (const bool mirrored : {false, true}) {
    SCOPED_TRACE(mirrored);
    std::vector<std::string> args{"-q", "-d", tree.string(), "--content", "main"};
    if (mirrored) args.insert(args.end(), {"-o", (dir / "out").string()});
    const auto run = run_vellumry(args);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "");
    // Exact equality also proves that the popup and the empty page produced no warning.
    EXPECT_EQ(run.err, unclear);
    const fs::path written = mirrored ? dir / "out" : tree;
    // The first row has one cell and the second has two, so the header row is padded to two
    // columns. The cell holding only `&nbsp;` becomes empty.
    EXPECT_EQ(testing::read_file(written / "popup.md"),
              "| [EAbort](eabort.html) |  |\n| --- | --- |\n|  | [Exception](exception.html) |\n");
  }
  const auto none = run_vellumry({"-q", "-d", tree.string(), "--include", "pre"});
  EXPECT_EQ(none.status, 0) << none.err;
  const std::string page = tree.string() + testing::kSeparator;
  // None of the pages has a `pre`, so each one warns, in path order with the subdirectory last,
  // and the exit status is still 0.
  EXPECT_EQ(none.err, "Warning: '" + page + "empty.html': no element matches --include\nWarning: '" + page +
                          "popup.html': no element matches --include\nWarning: '" + shown +
                          "': no element matches --include\n");
}

// A tree written elsewhere has its links rewritten; the front matter is
// added after, and a title that reads like a link stays as it was.
TEST(ContentRun, ATreeWrittenElsewhereRewritesItsLinksNotItsFrontMatter) {
  TempDir dir;
  const fs::path tree = dir / "site";
  // The title deliberately has the same `b.html#s` target as the real link in the body, so a
  // rewrite that touched the front matter would show up.
  put(tree / "index.html",
      "<head><title>[b](b.html#s)</title></head><body><nav><a href=b.html>B</a></nav>"
      "<main><h1>Index</h1><p>See <a href='b.html#s'>the section</a>.</p></main></body>");
  put(tree / "b.html", "<main><h1>B</h1><h2 id=s>Section</h2><p>Text.</p></main>");
  const auto run = run_vellumry({"-q", "-d", tree.string(), "-o", (dir / "out").string(), "--content", "main",
                                 "--front-matter"});
  EXPECT_EQ(run.status, 0) << run.err;
  const std::string index = testing::read_file(dir / "out" / "index.md");
  // In the body `b.html#s` becomes `b.md#section`: the extension changes, and the id `s` gives way
  // to the anchor made from the heading text "Section". Title and `toc` keep the original text,
  // and `source` names the input file, not the copy under `out`.
  EXPECT_TRUE(index.starts_with("---\ntitle: \"[b](b.html#s)\"\nsource: " + yaml_path(tree / "index.html") +
                                "\ntoc:\n  - \"[b](b.html#s)\"\norder: 2\n---\n\n# Index\n\nSee [the section](b.md#section).\n"))
      << index;
}

}  // namespace
}  // namespace vellumry
