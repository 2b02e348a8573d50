// What pictures may cost a run on disk and in memory: a large picture used
// by many pages is stored once and never held whole, a run's new pictures
// are bounded, and a picture past the one-picture bound is refused before
// anything is copied.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "support/paths.hpp"
#include "support/process.hpp"

#ifndef _WIN32
#include <sys/stat.h>
#endif

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define VELLUMRY_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define VELLUMRY_SANITIZED 1
#endif
#endif

namespace vellumry {
namespace {

namespace fs = std::filesystem;
using testing::after_banner;
using testing::read_file;
using testing::RunOptions;
using testing::RunResult;
using testing::TempDir;
using testing::write_file;

const std::string kPngSignature("\x89PNG\r\n\x1A\n", 8);

// A picture of `size` bytes that takes next to no disk: a PNG signature, a
// hole, and a few bytes at the end. False when the file system cannot make
// it: a file extended on Windows (and under wine) takes the disk space of its
// whole size, which the disk may not have free.
[[nodiscard]] bool sparse_picture(const fs::path& path, std::uint64_t size) {
  {
    std::ofstream file(path, std::ios::binary);
    file << kPngSignature;
  }
  std::error_code error;
  fs::resize_file(path, size - 3, error);
  if (error) return false;
  std::ofstream tail(path, std::ios::binary | std::ios::app);
  tail << "end";
  return true;
}

RunResult run(const std::vector<std::string>& args, const fs::path& cwd, std::uint64_t address_space = 0) {
  RunOptions options;
  options.cwd = cwd;
  options.address_space_limit = address_space;
  return testing::run_vellumry(args, options);
}

// 256 MiB of picture used by 20 pages of a tree: one file on disk with 20
// names, copied without being read whole (the run stays within an address
// space far smaller than 20 copies, or one held whole per page).
TEST(PictureBounds, APictureManyPagesUseIsStoredOnceAndNeverHeldWhole) {
  VELLUMRY_SKIP_ON_WINDOWS("disk blocks and address-space limits are POSIX's");
#ifndef _WIN32
  TempDir dir;
  fs::create_directories(dir / "site/pics");
  const std::uint64_t size = std::uint64_t{256} << 20;
  ASSERT_TRUE(sparse_picture(dir / "site/pics/big.png", size));
  for (int i = 0; i < 20; ++i)
    write_file(dir / "site" / ("p" + std::to_string(100 + i).substr(1) + ".html"),
               "<h1>Page " + std::to_string(i) + "</h1><img src=\"pics/big.png\" alt=big>");
#ifdef VELLUMRY_SANITIZED
  const std::uint64_t address_space = 0;  // the sanitizers reserve terabytes of it
#else
  const std::uint64_t address_space = std::uint64_t{1} << 30;
#endif
  RunResult r = run({"-q", "-d", "site", "--download-images"}, dir.path(), address_space);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");

  std::set<std::pair<dev_t, ino_t>> inodes;
  std::uint64_t blocks = 0;
  for (int i = 0; i < 20; ++i) {
    const fs::path copy = dir / "site" / ("p" + std::to_string(100 + i).substr(1) + ".img") / "big.png";
    struct stat st {};
    ASSERT_EQ(::stat(copy.c_str(), &st), 0) << copy;
    EXPECT_EQ(static_cast<std::uint64_t>(st.st_size), size);
    EXPECT_EQ(st.st_nlink, 20u) << copy;
    if (inodes.insert({st.st_dev, st.st_ino}).second) blocks += static_cast<std::uint64_t>(st.st_blocks);
    EXPECT_EQ(read_file(dir / "site" / ("p" + std::to_string(100 + i).substr(1) + ".md")),
              "# Page " + std::to_string(i) + "\n\n![big](p" + std::to_string(100 + i).substr(1) + ".img/big.png)\n");
  }
  EXPECT_EQ(inodes.size(), 1u);
  // The copy keeps the source's holes: the pictures take next to no disk.
  EXPECT_LT(blocks * 512, std::uint64_t{16} << 20);
#endif
}

// A run stops storing pictures that would take its new bytes past
// --images-max-total, with a warning; pictures it holds already cost
// nothing and are still given to the pages that use them.
TEST(PictureBounds, ARunStoresNoMoreThanItsTotal) {
  TempDir dir;
  fs::create_directories(dir / "site");
  for (char name : std::string("abcd"))
    write_file(dir / "site" / (std::string(1, name) + ".png"), kPngSignature + std::string(992, name));
  write_file(dir / "site/one.html", "<img src=a.png><img src=b.png>");
  write_file(dir / "site/two.html", "<img src=c.png><img src=a.png><img src=d.png>");
  RunResult r = run({"-q", "-d", "site", "--download-images", "--images-max-total", "2K"}, dir.path());
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string refused = "not stored: its 1000 bytes would take the run's new pictures past 2 KiB (--images-max-total)";
  EXPECT_EQ(r.err, "Error downloading image 'c.png': " + refused + "\n" +
                       "Warning: pictures that would take the run's new files past 2 KiB (--images-max-total) are not "
                       "stored\n"
                       "Error downloading image 'd.png': " + refused + "\n" +
                       "Warning: 'site" + testing::kSeparator + "two.html': 2 image(s) failed to download\n");
  EXPECT_TRUE(fs::exists(dir / "site/one.img/a.png"));
  EXPECT_TRUE(fs::exists(dir / "site/one.img/b.png"));
  EXPECT_TRUE(fs::equivalent(dir / "site/one.img/a.png", dir / "site/two.img/a.png"));
  EXPECT_FALSE(fs::exists(dir / "site/two.img/c.png"));
  EXPECT_FALSE(fs::exists(dir / "site/two.img/d.png"));
  EXPECT_EQ(read_file(dir / "site/two.md"), "![](c.png)![](two.img/a.png)![](d.png)\n");
}

// What a picture that is not stored tells: the limit it passed before any
// byte was copied, why a copy failed, that an address names a folder.
TEST(PictureBounds, MessagesSayWhatHappened) {
  TempDir dir;
  if (!sparse_picture(dir / "huge.png", std::uint64_t{50'000'000'000}))
    GTEST_SKIP() << "the file system cannot make a file of 50 GB here (its disk has not that much free)";
  write_file(dir / "blocked.png", kPngSignature + "blocked");
  fs::create_directories(dir / "page.img/blocked.png");  // a folder where the copy must go
  write_file(dir / "page.html", "<img src=huge.png><img src=blocked.png><img src=page.img>");
  RunResult r = run({"-i", "page.html", "-o", "page.md", "--download-images"}, dir.path());
  ASSERT_EQ(r.status, 0) << r.err;
  const fs::path at = fs::canonical(dir.path());
  const fs::path images = "page.img";
  struct Line {
    std::string source;
    std::string why;  // empty: the system's words, which differ between systems
  };
  const Line lines[] = {
      {"huge.png", "the picture has 46.6 GiB, more than the 512 MiB one picture may have"},
      {"blocked.png", ""},
      {"page.img", ""},
  };
  std::string expected;
  for (const Line& line : lines) {
    expected += "Error downloading image '" + line.source + "': Failed to copy " + (at / line.source).string() +
                " to " + (images / line.source).string() + ": ";
#ifndef _WIN32
    expected += line.why.empty() ? "Is a directory (os error 21)" : line.why;
#else
    expected += line.why;
#endif
    expected += "\n";
  }
  expected += "Warning: 3 image(s) failed to download\n";
#ifndef _WIN32
  EXPECT_EQ(after_banner(r.err), expected);
#else
  // Each line says why, in the system's words.
  const std::string err = after_banner(r.err);
  for (const Line& line : lines) {
    const std::string start = "Error downloading image '" + line.source + "': Failed to copy " +
                              (at / line.source).string() + " to " + (images / line.source).string() + ": " + line.why;
    const size_t found = err.find(start);
    ASSERT_NE(found, std::string::npos) << err;
    if (line.why.empty()) EXPECT_NE(err[found + start.size()], '\n') << err;
  }
#endif
  // Nothing of the huge picture was written.
  EXPECT_FALSE(fs::exists(dir / "page.img/huge.png"));
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir / "page.img")) ++entries;
  EXPECT_EQ(entries, 1u);
}

}  // namespace
}  // namespace vellumry
