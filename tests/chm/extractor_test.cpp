// The 7-Zip command line and the listing of an extraction directory.
#include "chm/extractor.hpp"

#include <gtest/gtest.h>

#include "support/paths.hpp"

namespace vellumry::chm {
namespace {

namespace fs = std::filesystem;

// A path that begins with "-" gets "./" in front, so 7-Zip reads it as a file rather than a
// switch. "/abs/-x.chm" begins with a slash and passes unchanged. "a*b.chm" also stays as it is,
// because -spd turns off wildcard matching.
TEST(ExtractionCommand, ThePathIsNeverASwitchOrAPattern) {
  const std::pair<const char*, const char*> cases[] = {
      {"help.chm", "help.chm"},
      {"-x.chm", "./-x.chm"},
      {"--", "./--"},
      {"/abs/-x.chm", "/abs/-x.chm"},
      {"a*b.chm", "a*b.chm"},
  };
  for (const auto& [path, passed] : cases) {
    EXPECT_EQ(extraction_command("7z", path, "/tmp/d"),
              (std::vector<std::string>{"7z", "x", passed, "-o/tmp/d", "-y", "-spd", "-tchm"}))
        << path;
    EXPECT_EQ(listing_command("7z", path), (std::vector<std::string>{"7z", "l", "-slt", passed, "-spd", "-tchm"}))
        << path;
  }
}

// The files' sizes after the rule; the archive's own (Physical Size) and
// empty or oversized values do not break the sum.
// 7-Zip for Windows writes a device's name with a "_" before it; the file
// keeps its archive name.
TEST(ArchiveName, DeviceNamesMarkedBySevenZip) {
  const std::pair<const char*, const char*> marked[] = {
      {"_CON.htm", "CON.htm"}, {"_prn.txt.htm", "prn.txt.htm"}, {"_com1.gif", "com1.gif"},
      {"_LPT9", "LPT9"},       {"_clock$.htm", "clock$.htm"},   {"_Aux.GIF", "Aux.GIF"},
  };
  // Matching ignores case, and only the leading "_" is dropped. Where kSevenZipMarksDeviceNames is
  // false, the underscore belongs to the archive's own name and must stay.
  for (const auto& [written, name] : marked) EXPECT_EQ(archive_name(written), kSevenZipMarksDeviceNames ? name : written);
  // These stay unchanged with either setting: the device name must fill the whole stem, so "_conx"
  // and "_con_" do not count, and "CON.htm" has no mark to remove.
  for (const char* name : {"_COM0.htm", "_conx.htm", "_con_.htm", "_index.htm", "CON.htm", "conout$.htm", "_"})
    EXPECT_EQ(archive_name(name), name);
}

TEST(ListedSize, SumsTheFilesOfTheListing) {
  // Only sizes below the dashed rule count: 4229 + 51 = 4280. The 10825 and 99 above it are left
  // out, and the folder's empty size adds nothing.
  const std::string listing =
      "Listing archive: a.chm\n\n--\nPath = a.chm\nType = Chm\nPhysical Size = 10825\nSize = 99\n\n----------\n"
      "Path = #SYSTEM\nSize = 4229\nMethod = Copy\n\nPath = dir\nSize = \nFolder = +\n\nPath = page.htm\nSize = 51\n";
  EXPECT_EQ(listed_size(listing), 4280u);
  EXPECT_EQ(listed_size("no rule\nSize = 5\n"), 0u);
  // The first size does not fit in 64 bits, so the sum stays at the maximum. Adding the 1 must not
  // wrap it round to a small total that would pass the limit.
  EXPECT_EQ(listed_size("\n----------\nSize = 99999999999999999999999\nSize = 1\n"), UINT64_MAX);
}

TEST(UnpackRefusal, SaysWhichLimitWasPassed) {
  const ChmExtractor small{"s.chm", 1000};
  // The bound is inclusive: 100 * 1000 = 100000 bytes pass, and one more is refused.
  EXPECT_EQ(unpack_refusal(small, 100'000, std::nullopt), std::nullopt);
  EXPECT_EQ(unpack_refusal(small, 100'001, std::nullopt),
            "Refused to unpack 's.chm': its files would take 100001 bytes (97.7 KiB), more than 100 times the help "
            "file's own 1000 bytes; --chm-max-unpacked SIZE sets another limit");
  // For a 1 GiB help file, 100 times its size is far above the default cap, so the cap decides
  // here.
  const ChmExtractor large{"l.chm", std::uint64_t{1} << 30};
  EXPECT_EQ(unpack_refusal(large, kDefaultMaxUnpacked, std::nullopt), std::nullopt);
  EXPECT_EQ(unpack_refusal(large, kDefaultMaxUnpacked + 1, std::nullopt),
            "Refused to unpack 'l.chm': its files would take 1073741825 bytes (1.0 GiB), more than the limit of "
            "1073741824 bytes (1.0 GiB); --chm-max-unpacked SIZE sets another limit");
  // A limit given replaces both.
  EXPECT_EQ(unpack_refusal(small, std::uint64_t{5} << 30, std::uint64_t{8} << 30), std::nullopt);
  // A given limit can also tighten: 2048 bytes would pass both defaults.
  EXPECT_EQ(unpack_refusal(large, 2048, 1024),
            "Refused to unpack 'l.chm': its files would take 2048 bytes (2.0 KiB), more than the 1024 bytes (1.0 KiB) "
            "that --chm-max-unpacked allows");
  // The Error is built from the message alone, so recognition depends on its text; a change of
  // wording must keep the two in step.
  EXPECT_TRUE(is_unpack_refusal(Error(*unpack_refusal(large, 2048, 1024))));
  EXPECT_FALSE(is_unpack_refusal(Error("7z extraction failed: ")));
}

TEST(ExtractionCommand, CandidatesReach7zzBefore7za) {
  // The whole list is compared, so adding or reordering a candidate fails here.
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
  // A leading "#" or "$" marks a system entry only at the top level: "#dir/x.htm" is skipped,
  // "sub/#notes.htm" is kept. Extensions match in either case.
  for (const char* name : {"Page.HTM", "#SYSTEM", "$OBJINST", "#dir/x.htm", "sub/#notes.htm", "sub/a.html",
                           "img/a.PNG", "img/b.jpeg", "img/c.svg", "toc.hhc", "index.hhk", "other.txt", "sub/last.hhc"}) {
    fs::create_directories((dir / name).parent_path());
    testing::write_file(dir / name, "x");
  }
  // The link has a page's extension but must not appear in the results.
  fs::create_symlink(dir / "Page.HTM", dir / "link.htm");
  auto made = platform::TempDirectory::create("vellumry-test-");
  ASSERT_TRUE(made);
  // The directory owned here is separate from the one scanned; list_files takes its root from the
  // argument.
  ExtractedChm extracted{std::move(*made), {}, {}, std::nullopt};
  ASSERT_TRUE(list_files(dir.path(), extracted));
  std::vector<std::string> html;
  for (const auto& f : extracted.html_files) {
    html.push_back(f.relative_path);
    // The leading slash is removed first, since joining a rooted path would discard dir.
    EXPECT_EQ(f.path, dir.path() / f.relative_path.substr(1));
  }
  // Directory iteration has no fixed order, so sort before comparing.
  std::sort(html.begin(), html.end());
  EXPECT_EQ(html, (std::vector<std::string>{"/Page.HTM", "/sub/#notes.htm", "/sub/a.html"}));
  std::vector<std::string> images;
  for (const auto& f : extracted.images) images.push_back(f.relative_path);
  std::sort(images.begin(), images.end());
  EXPECT_EQ(images, (std::vector<std::string>{"/img/a.PNG", "/img/b.jpeg", "/img/c.svg"}));
  ASSERT_TRUE(extracted.hhc);
  // With two .hhc files, either may be chosen, as the order of the scan is unspecified.
  EXPECT_TRUE(*extracted.hhc == dir / "toc.hhc" || *extracted.hhc == dir / "sub/last.hhc");
}

}  // namespace
}  // namespace vellumry::chm
