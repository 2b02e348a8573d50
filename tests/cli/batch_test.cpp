// Directory mode through the built binary.
#include <gtest/gtest.h>

#include "app/batch.hpp"
#include "support/paths.hpp"
#include "support/process.hpp"

namespace vellumry {
namespace {

using testing::run_vellumry;
using testing::TempDir;

using testing::kBanner;

testing::RunOptions cwd_options(const std::filesystem::path& cwd) {
  testing::RunOptions options;
  options.cwd = cwd;
  return options;
}

void put(const std::filesystem::path& path, const std::string& content = "<p>x</p>") {
  std::filesystem::create_directories(path.parent_path());
  testing::write_file(path, content);
}

TEST(Batch, CollectsHtmlFilesInComponentOrder) {
  TempDir dir;
  for (const char* name : {"sub.html", "sub/b.html", "sub/A.HTM", "PAGE.HTML", "page.Htm", "page.html",
                           ".hidden.html", "deep/er/still/x.htm", "page.xhtml", "page.html.bak", ".html", "notes.txt"})
    put(dir / name);
  std::filesystem::create_directory(dir / "dir.html");  // a directory is not a file
  std::filesystem::create_directory_symlink(dir.path(), dir / "sub" / "loop");  // a way back up
  std::filesystem::create_symlink(dir / "nowhere", dir / "broken.html");

  auto files = app::collect_html_files(dir.path());
  ASSERT_TRUE(files);
  std::vector<std::string> names;
  for (const auto& f : *files) names.push_back(f.lexically_relative(dir.path()).string());
  EXPECT_EQ(names, (std::vector<std::string>{".hidden.html", "PAGE.HTML", "deep/er/still/x.htm", "page.Htm",
                                             "page.html", "sub/A.HTM", "sub/b.html", "sub.html"}));

  auto missing = app::collect_html_files(dir / "absent");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), "No such file or directory (os error 2)");
}

TEST(Batch, OneFileQuietAndVerbose) {
  TempDir dir;
  put(dir / "report.tar.html", "<h1>R</h1>");
  auto quiet = run_vellumry({"-d", dir.path().string(), "-o", (dir / "ignored.md").string()});
  EXPECT_EQ(quiet.status, 0);
  EXPECT_EQ(quiet.out, "");
  EXPECT_EQ(quiet.err, kBanner);
  EXPECT_EQ(testing::read_file(dir / "report.tar.md"), "# R\n");
  EXPECT_FALSE(std::filesystem::exists(dir / "ignored.md"));

  const std::string d = dir.path().string();
  auto verbose = run_vellumry({"-v", "-d", d});
  EXPECT_EQ(verbose.status, 0);
  EXPECT_EQ(verbose.err, kBanner + "Processing directory: " + d + "\nFound 1 HTML file(s)\n[1/1] Processing: " + d +
                             "/report.tar.html -> " + d +
                             "/report.tar.md\nParsing HTML...\nConverting to Markdown...\n    Success\n");
}

TEST(Batch, PartialAndTotalFailure) {
  TempDir dir;
  const std::string d = dir.path().string();
  put(dir / "a.html", "<p>a</p>");
  put(dir / "b.html", "<p>\xff</p>");
  put(dir / "c.htm", "<p>c</p>");
  std::filesystem::create_directory(dir / "c.md");  // cannot be written as a file
  put(dir / "d.html", "<p>d</p>");
  testing::write_file(dir / "d.md", "old");

  auto run = run_vellumry({"-d", d});
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, kBanner + "[1/4] Processing: " + d + "/a.html -> " + d + "/a.md\n" + "[2/4] Processing: " + d +
                         "/b.html -> " + d + "/b.md\n    Error: Failed to read '" + d +
                         "/b.html': stream did not contain valid UTF-8\n" + "[3/4] Processing: " + d + "/c.htm -> " +
                         d + "/c.md\n    Error: Failed to write '" + d + "/c.md': Is a directory (os error 21)\n" +
                         "[4/4] Processing: " + d + "/d.html -> " + d + "/d.md\n" +
                         "\nSummary:\n  Total:   4\n  Success: 2\n  Failed:  2\n");
  EXPECT_EQ(testing::read_file(dir / "a.md"), "a\n");
  EXPECT_EQ(testing::read_file(dir / "d.md"), "d\n");
  EXPECT_FALSE(std::filesystem::exists(dir / "b.md"));

  TempDir bad;
  put(bad / "x.html", "\xfe");
  put(bad / "y.html", "\xfe");
  auto all_failed = run_vellumry({"-d", bad.path().string()});
  EXPECT_EQ(all_failed.status, 1);
  EXPECT_NE(all_failed.err.find("  Success: 0\n  Failed:  2\n"), std::string::npos);
}

TEST(Batch, EachFileGetsItsOwnImagesDirectory) {
  TempDir dir;
  put(dir / "pic.png", "GIF89a picture");
  put(dir / "a.html", "<img src=\"pic.png\" alt=\"A\">");
  put(dir / "sub" / "b.html", "<img src=\"../pic.png\" alt=\"B\"><img src=\"missing.png\">");
  auto run = run_vellumry({"-d", dir.path().string(), "--download-images"}, cwd_options(dir.path()));
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(testing::read_file(dir / "a.img" / "pic.png"), "GIF89a picture");
  EXPECT_EQ(testing::read_file(dir / "sub" / "b.img" / "pic.png"), "GIF89a picture");
  EXPECT_EQ(testing::read_file(dir / "a.md"), "![A](a.img/pic.png)\n");
  EXPECT_EQ(testing::read_file(dir / "sub" / "b.md"), "![B](b.img/pic.png)![](missing.png)\n");
  // A failed image is reported and counted; the file still succeeds.
  EXPECT_NE(run.err.find("Error downloading image 'missing.png': "), std::string::npos);
  EXPECT_NE(run.err.find("Warning: 1 image(s) failed to download\n"), std::string::npos);
  EXPECT_NE(run.err.find("  Success: 2\n  Failed:  0\n"), std::string::npos);
}

TEST(Batch, NothingToDoAndNotADirectory) {
  TempDir dir;
  put(dir / "notes.txt");
  auto empty = run_vellumry({"-d", dir.path().string()});
  EXPECT_EQ(empty.status, 0);
  EXPECT_EQ(empty.err, kBanner + "No HTML files found in directory: " + dir.path().string() + "\n");

  const std::string file = (dir / "notes.txt").string();
  auto not_dir = run_vellumry({"-d", file});
  EXPECT_EQ(not_dir.status, 1);
  EXPECT_EQ(not_dir.err, kBanner + "Error: Path '" + file + "' is not a directory\n");
}

}  // namespace
}  // namespace vellumry
