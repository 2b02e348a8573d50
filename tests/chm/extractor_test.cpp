// The 7-Zip command line and the listing of an extraction directory.
#include "chm/extractor.hpp"

#include <gtest/gtest.h>

#include "support/paths.hpp"

namespace vellumry::chm {
namespace {

namespace fs = std::filesystem;

TEST(ExtractionCommand, ThePathIsNeverASwitchOrAPattern) {
  const std::pair<const char*, const char*> cases[] = {
      {"help.chm", "help.chm"},
      {"-x.chm", "./-x.chm"},
      {"--", "./--"},
      {"/abs/-x.chm", "/abs/-x.chm"},
      {"a*b.chm", "a*b.chm"},
  };
  for (const auto& [path, passed] : cases)
    EXPECT_EQ(extraction_command("7z", path, "/tmp/d"),
              (std::vector<std::string>{"7z", "x", passed, "-o/tmp/d", "-y", "-spd"}))
        << path;
}

TEST(ExtractionCommand, CandidatesReach7zzBefore7za) {
  const std::vector<std::string_view> order(std::begin(kSevenZipCandidates), std::end(kSevenZipCandidates));
#ifdef _WIN32
  // (On Windows 7z.exe beside the program comes first, outside this list.)
  EXPECT_EQ(order, (std::vector<std::string_view>{"7z", "C:\\Program Files\\7-Zip\\7z.exe",
                                                  "C:\\Program Files (x86)\\7-Zip\\7z.exe"}));
#else
  EXPECT_EQ(order, (std::vector<std::string_view>{"7z", "7zz", "7za", "C:\\Program Files\\7-Zip\\7z.exe"}));
#endif
}

TEST(ListFiles, ClassifiesAndSkipsSystemFiles) {
  VELLUMRY_REQUIRE_SYMLINKS();
  testing::TempDir dir;
  for (const char* name : {"Page.HTM", "#SYSTEM", "$OBJINST", "#dir/x.htm", "sub/#notes.htm", "sub/a.html",
                           "img/a.PNG", "img/b.jpeg", "img/c.svg", "toc.hhc", "index.hhk", "other.txt", "sub/last.hhc"}) {
    fs::create_directories((dir / name).parent_path());
    testing::write_file(dir / name, "x");
  }
  fs::create_symlink(dir / "Page.HTM", dir / "link.htm");
  auto made = platform::TempDirectory::create("vellumry-test-");
  ASSERT_TRUE(made);
  ExtractedChm extracted{std::move(*made), {}, {}, std::nullopt};
  ASSERT_TRUE(list_files(dir.path(), extracted));
  std::vector<std::string> html;
  for (const auto& f : extracted.html_files) {
    html.push_back(f.relative_path);
    EXPECT_EQ(f.path, dir.path() / f.relative_path.substr(1));
  }
  std::sort(html.begin(), html.end());
  EXPECT_EQ(html, (std::vector<std::string>{"/Page.HTM", "/sub/#notes.htm", "/sub/a.html"}));
  std::vector<std::string> images;
  for (const auto& f : extracted.images) images.push_back(f.relative_path);
  std::sort(images.begin(), images.end());
  EXPECT_EQ(images, (std::vector<std::string>{"/img/a.PNG", "/img/b.jpeg", "/img/c.svg"}));
  ASSERT_TRUE(extracted.hhc);
  EXPECT_TRUE(*extracted.hhc == dir / "toc.hhc" || *extracted.hhc == dir / "sub/last.hhc");
}

}  // namespace
}  // namespace vellumry::chm
