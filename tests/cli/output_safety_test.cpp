// What a run does to files already on disk: documents are replaced whole,
// never written through a link or left half-written; devices and standard
// output still work as destinations; oversized inputs fail clearly.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#endif

#include <algorithm>
#include <csignal>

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
  VELLUMRY_SKIP_ON_WINDOWS("it checks that POSIX permissions are kept");
#ifndef _WIN32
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
#endif
}

TEST(OutputSafety, DevicesAndStandardOutputAreWrittenInto) {
  VELLUMRY_SKIP_ON_WINDOWS("/dev/null and /dev/stdout are POSIX's");
#ifndef _WIN32
  TempDir dir;
  write_file(dir / "page.html", "<p>text</p>");
  auto null = run_vellumry({"-i", "page.html", "-o", "/dev/null"}, in(dir.path()));
  EXPECT_EQ(null.status, 0) << null.err;
  EXPECT_TRUE(fs::is_character_file("/dev/null"));
  auto out = run_vellumry({"-i", "page.html", "-o", "/dev/stdout"}, in(dir.path()));
  EXPECT_EQ(out.status, 0) << out.err;
  EXPECT_EQ(out.out, "text\n");
  EXPECT_TRUE(fs::is_symlink("/dev/stdout"));
#endif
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
#ifdef _WIN32
  // (Wine makes no sparse file of a terabyte: 8 GiB is also past every 32-bit size.)
  fs::resize_file(dir / "huge.html", std::uintmax_t{1} << 33);  // sparse
#else
  fs::resize_file(dir / "huge.html", std::uintmax_t{1} << 40);  // sparse
#endif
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

// An output that is the input, by any of its names, is refused before
// anything is read or written: the page stays.
TEST(OutputSafety, TheInputIsNeverItsOwnOutput) {
  VELLUMRY_REQUIRE_SYMLINKS();
  TempDir dir;
  write_file(dir / "b.html", "<p>page</p>");
  fs::create_symlink("b.html", dir / "link.html");
  fs::create_hard_link(dir / "b.html", dir / "hard.html");
  for (const char* output : {"b.html", "./b.html", "link.html", "hard.html"}) {
    SCOPED_TRACE(output);
    auto r = run_vellumry({"-i", "b.html", "-o", output}, in(dir.path()));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(after_banner(r.err), std::string("Error: Failed to write output file '") + output +
                                       "': the output is the input\n");
    EXPECT_EQ(read_file(dir / "b.html"), "<p>page</p>");
  }
  EXPECT_TRUE(fs::is_symlink(dir / "link.html"));
}

// A local picture is told by its first bytes: a huge file that is not one
// is refused without being read (sparse here: 500 MB of nothing).
TEST(OutputSafety, APictureIsToldByItsFirstBytes) {
  TempDir dir;
  for (const char* name : {"big1.png", "big2.png"}) {
    { std::ofstream create(dir / name); }
    fs::resize_file(dir / name, std::uintmax_t{500} << 20);
  }
  write_file(dir / "page.html", "<p><img src=big1.png><img src=big2.png></p>");
  auto r = run_vellumry({"-i", "page.html", "-o", "page.md", "--download-images"}, in(dir.path()));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(after_banner(r.err),
            "Error downloading image 'big1.png': not an image file\nError downloading image 'big2.png': not an image "
            "file\nWarning: 2 image(s) failed to download\n");
}

// A picture directory that is a link (planted beside a page of a tree) is
// refused for that page: nothing is written through it.
TEST(OutputSafety, APlantedImagesDirectoryLinkIsNotFollowed) {
  VELLUMRY_REQUIRE_SYMLINKS();
  TempDir dir;
  const fs::path tree = dir / "tree";
  fs::create_directories(tree);
  fs::create_directories(dir / "out7");
  write_file(dir / "out7" / "red.png", "theirs");
  write_file(tree / "red.png", "\x89PNG\r\n\x1A\nours");
  write_file(tree / "a.html", "<p><img src=red.png></p>");
  fs::create_directory_symlink("../out7", tree / "a.img");
  auto r = run_vellumry({"-d", tree.string(), "--download-images"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(after_banner(r.err), "    Error: Images directory '" + (tree / "a.img").string() +
                                     "' is a link: pictures are not written through one\n");
  EXPECT_EQ(read_file(dir / "out7" / "red.png"), "theirs");
  size_t entries = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir / "out7")) ++entries;
  EXPECT_EQ(entries, 1u);
}

// A run ended by a signal while it replaces an output leaves the old output
// whole and no temporary file beside it; a hang-up ends it as a termination.
TEST(OutputSafety, AnInterruptWhileReplacingLeavesNoTemporaryFile) {
  VELLUMRY_SKIP_ON_WINDOWS("signals are POSIX's (console events end the Windows program)");
#ifndef _WIN32
  TempDir dir;
  std::string page;
  for (int i = 0; i < 600000; ++i) page += "<p>paragraph " + std::to_string(i) + " of the long page</p>\n";
  write_file(dir / "page.html", page);
  const std::string binary = testing::binary_path().string();
  for (int signal_number : {SIGTERM, SIGHUP, SIGINT}) {
    SCOPED_TRACE(signal_number);
    const std::string input = (dir / "page.html").string();
    const std::string output = (dir / "page.md").string();
    std::vector<char*> argv{const_cast<char*>(binary.c_str()), const_cast<char*>("-i"),
                            const_cast<char*>(input.c_str()), const_cast<char*>("-o"),
                            const_cast<char*>(output.c_str()), nullptr};
    // The signal goes out as soon as the temporary file appears; a run that
    // writes faster than it is watched is tried again.
    bool seen = false;
    int status = 0;
    for (int attempt = 0; attempt < 20 && !seen; ++attempt) {
      write_file(dir / "page.md", "old");
      posix_spawn_file_actions_t actions;
      posix_spawn_file_actions_init(&actions);
      posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
      posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
      pid_t child = -1;
      ASSERT_EQ(posix_spawn(&child, binary.c_str(), &actions, nullptr, argv.data(), environ), 0);
      posix_spawn_file_actions_destroy(&actions);
      for (;;) {
        for (const auto& entry : fs::directory_iterator(dir.path()))
          if (entry.path().filename().string().starts_with(".vellumry-")) seen = true;
        if (seen) {
          ::kill(child, signal_number);
          ASSERT_EQ(::waitpid(child, &status, 0), child);
          break;
        }
        if (::waitpid(child, &status, WNOHANG) == child) break;
      }
    }
    ASSERT_TRUE(seen) << "every run ended before its temporary file was seen";
    // Ended by the signal, or finished when it came too late to stop the run.
    const bool signalled = WIFSIGNALED(status) && WTERMSIG(status) == signal_number;
    EXPECT_TRUE(signalled || (WIFEXITED(status) && WEXITSTATUS(status) == 0)) << status;
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir.path())) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"page.html", "page.md"}));
    const std::string kept = read_file(dir / "page.md");
    EXPECT_TRUE((signalled && kept == "old") || kept.starts_with("paragraph 0 of the long page\n\nparagraph 1"))
        << kept.size();
  }
#endif
}

}  // namespace
}  // namespace vellumry
