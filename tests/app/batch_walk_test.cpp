// The batch's walk in the process: which files it collects, and a tree
// changed under it while it runs.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "app/batch.hpp"
#include "pipeline/pipeline.hpp"
#include "platform/diagnostics.hpp"
#include "support/paths.hpp"

namespace vellumry {
namespace {

using testing::TempDir;
using testing::tree_of;

// Parent directories are made on the way, so a test can name a nested file directly.
void put(const std::filesystem::path& path, const std::string& content = "<p>x</p>") {
  std::filesystem::create_directories(path.parent_path());
  testing::write_file(path, content);
}

// The extension counts in any letter case, and hidden files count too, but ".html" is a bare name
// without an extension. Neither the directory link nor the broken link adds an entry.
TEST(Batch, CollectsHtmlFilesInComponentOrder) {
  VELLUMRY_REQUIRE_SYMLINKS();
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
  // Paths are compared component by component: "sub" sorts before "sub.html", so the directory's
  // files come first. As plain strings "sub.html" would lead, since '.' is below '/'.
  EXPECT_EQ(names, (std::vector<std::string>{".hidden.html", "PAGE.HTML", "deep/er/still/x.htm", "page.Htm",
                                             "page.html", "sub/A.HTM", "sub/b.html", "sub.html"}));

  auto missing = app::collect_html_files(dir / "absent");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(),
            "Failed to read directory '" + (dir / "absent").string() + "': " + testing::system_texts().list_missing);
}

TEST(Batch, ADirectorySwappedDuringTheRunIsNotFollowed) {
  VELLUMRY_REQUIRE_SYMLINKS();
  // Both worker counts must give the same messages in the same order. Each round builds a new
  // tree, because the swap leaves the old one changed.
  for (std::size_t workers : {0, 2}) {
    SCOPED_TRACE(workers);
    TempDir dir;
    const std::filesystem::path tree = dir / "t";
    put(tree / "a.html", "<p>a</p>");
    put(tree / "zsub" / "s1.html", "<p>inside</p>");
    put(dir / "victim" / "s1.html", "<p>victim</p>");
    put(dir / "victim" / "s1.md", "victim's own");
    app::BatchSteps steps;
    // Returning the input keeps the converter out of the test.
    steps.convert = [](std::string_view html, std::string_view, const Diagnostics&, pipeline::Workspace&,
                       const pipeline::TreeFn&) {
      return std::string(html);
    };
    // The expected messages still count zsub/s1.html, so the swap has to come after the walk has
    // listed it. The link's target is relative to the tree, so "../victim" is the directory beside
    // it.
    steps.begin = [&](const auto&) {
      std::filesystem::rename(tree / "zsub", dir / "moved");
      std::filesystem::create_directory_symlink("../victim", tree / "zsub");
    };
    std::string err;
    Diagnostics diagnostics(false, &err);
    auto status = app::convert_directory(tree, diagnostics, steps, workers);
    // A file that fails does not make the call an error; it shows in the status, 2 here with one
    // success and one failure.
    ASSERT_TRUE(status);
    EXPECT_EQ(*status, 2);
    const std::string t = tree.string();
    EXPECT_EQ(err, "[1/2] Processing: " + t + testing::kSeparator + "a.html -> " + t + testing::kSeparator +
                       "a.md\n[2/2] Processing: " + t + testing::kSeparator + "zsub/s1.html -> " + t +
                       testing::kSeparator + "zsub/s1.md\n    Error: Failed to read '" + t + testing::kSeparator +
                       "zsub/s1.html': the directory was replaced during the run\n\nSummary:\n  Total:   2\n"
                       "  Success: 1\n  Failed:  1\n");
    // The victim holds both names the run would touch, s1.html to read and s1.md to write, so
    // output written through the link would show here as a changed s1.md.
    EXPECT_EQ(tree_of(dir / "victim"), (std::map<std::string, std::string>{{"s1.html", "<p>victim</p>"},
                                                                            {"s1.md", "victim's own"}}));
  }
}

}  // namespace
}  // namespace vellumry
