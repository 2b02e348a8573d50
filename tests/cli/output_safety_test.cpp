// What a run does to files already on disk: documents are replaced whole,
// never written through a link or left half-written; devices and standard
// output still work as destinations; oversized inputs fail clearly.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <fstream>

#include "support/paths.hpp"
#include "support/process.hpp"

namespace vellumry {
namespace {

namespace fs = std::filesystem;
using testing::after_banner;
using testing::read_file;
using testing::run_vellumry;
using testing::TempDir;
using testing::write_file;

testing::RunOptions in(const fs::path& cwd) {
  testing::RunOptions options;
  options.cwd = cwd;
  return options;
}

TEST(OutputSafety, ALinkAtTheOutputIsReplacedAndPermissionsKept) {
  TempDir dir;
  write_file(dir / "page.html", "<p>new</p>");
  write_file(dir / "victim.txt", "keep me");
  fs::create_symlink("victim.txt", dir / "linked.md");
  write_file(dir / "private.md", "old");
  fs::permissions(dir / "private.md", fs::perms::owner_read | fs::perms::owner_write);

  for (const char* output : {"linked.md", "private.md"}) {
    auto r = run_vellumry({"-i", "page.html", "-o", output}, in(dir.path()));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_file(dir / output), "new\n");
  }
  EXPECT_FALSE(fs::is_symlink(dir / "linked.md"));
  EXPECT_EQ(read_file(dir / "victim.txt"), "keep me");
  EXPECT_EQ(fs::status(dir / "private.md").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  // Nothing is left behind beside them.
  size_t entries = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir.path())) ++entries;
  EXPECT_EQ(entries, 4u);
}

TEST(OutputSafety, DevicesAndStandardOutputAreWrittenInto) {
  TempDir dir;
  write_file(dir / "page.html", "<p>text</p>");
  auto null = run_vellumry({"-i", "page.html", "-o", "/dev/null"}, in(dir.path()));
  EXPECT_EQ(null.status, 0) << null.err;
  EXPECT_TRUE(fs::is_character_file("/dev/null"));
  auto out = run_vellumry({"-i", "page.html", "-o", "/dev/stdout"}, in(dir.path()));
  EXPECT_EQ(out.status, 0) << out.err;
  EXPECT_EQ(out.out, "text\n");
  EXPECT_TRUE(fs::is_symlink("/dev/stdout"));
}

// Markdown shown with cat: a page's terminal escape sequences reach neither
// standard output nor the files of a batch; each control is U+FFFD there.
TEST(OutputSafety, ControlCharactersAreReplacedInEveryOutput) {
  const std::string page = "<p>a\x1b]8;;http://evil\x07link\x1b]8;;\x07 \xc2\x9b" "2J</p><pre>b\x1b[31m</pre>";
  const std::string shown = "a\uFFFD&#93;8;;http://evil\uFFFDlink\uFFFD]8;;\uFFFD \uFFFD2J\n\n```\nb\uFFFD[31m\n```\n";
  TempDir dir;
  fs::create_directories(dir / "site");
  write_file(dir / "site/page.html", page);
  testing::RunOptions piped = in(dir.path());
  piped.stdin_data = page;
  auto out = run_vellumry({}, piped);
  EXPECT_EQ(out.status, 0) << out.err;
  EXPECT_EQ(out.out, shown);
  auto file = run_vellumry({"-i", "site/page.html", "-o", "page.md"}, in(dir.path()));
  EXPECT_EQ(file.status, 0) << file.err;
  EXPECT_EQ(read_file(dir / "page.md"), shown);
  auto batch = run_vellumry({"--directory", "site"}, in(dir.path()));
  EXPECT_EQ(batch.status, 0) << batch.err;
  EXPECT_EQ(read_file(dir / "site/page.md"), shown);
}

TEST(OutputSafety, AnOversizedInputIsAClearError) {
  TempDir dir;
  { std::ofstream create(dir / "huge.html"); }
  fs::resize_file(dir / "huge.html", std::uintmax_t{1} << 40);  // sparse
  write_file(dir / "notes.md", "old notes");
  auto r = run_vellumry({"-i", "huge.html", "-o", "notes.md"}, in(dir.path()));
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(after_banner(r.err), "Error: Failed to read input file 'huge.html': file too large\n");
  EXPECT_EQ(read_file(dir / "notes.md"), "old notes");

  // As a picture it is one failed image.
  fs::rename(dir / "huge.html", dir / "huge.png");
  write_file(dir / "page.html", "<p>x <img src=huge.png></p>");
  auto images = run_vellumry({"-i", "page.html", "-o", "page.md", "--download-images"}, in(dir.path()));
  EXPECT_EQ(images.status, 0) << images.err;
  EXPECT_NE(after_banner(images.err).find("Error downloading image 'huge.png': "), std::string::npos) << images.err;
  EXPECT_NE(after_banner(images.err).find("Warning: 1 image(s) failed to download\n"), std::string::npos);
  EXPECT_EQ(read_file(dir / "page.md"), "x ![](huge.png)\n");
}

}  // namespace
}  // namespace vellumry
