#pragma once
// Unpacking a CHM with 7-Zip into a temporary directory and listing what
// came out: pages, pictures, the table of contents.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "chm/types.hpp"
#include "util/error.hpp"

namespace vellumry::chm {

struct ChmExtractor {
  std::string chm_path;  // as the command line gave it
};

#ifdef _WIN32
// The 7-Zip programs tried, in order, after 7z.exe beside the program (the
// zip and the installer put it there) and in the current folder: 7z on
// PATH, then the folders 7-Zip's installer uses.
inline constexpr std::string_view kSevenZipCandidates[] = {"7z", "C:\\Program Files\\7-Zip\\7z.exe",
                                                           "C:\\Program Files (x86)\\7-Zip\\7z.exe"};
inline constexpr bool kSevenZipBesideProgram = true;
#else
// The 7-Zip programs tried, in order. Current 7-Zip installs 7zz on Linux;
// 7za cannot open CHM files, so 7zz must be reached before it.
inline constexpr std::string_view kSevenZipCandidates[] = {"7z", "7zz", "7za", "C:\\Program Files\\7-Zip\\7z.exe"};
inline constexpr bool kSevenZipBesideProgram = false;
#endif

// Succeeds when something exists at the path: "CHM file not found: {}".
Result<ChmExtractor> open_chm(const std::string& chm_path);

// The first candidate that can be started at all (with "--help"); its exit
// status and output do not matter. On Windows the message names every
// place looked in, the program's own folder first.
Result<std::string> find_7zip();

// The command line of the extraction. The CHM path can never be read as a
// switch ("./" goes before a relative path that begins with "-") nor as a
// wildcard pattern (-spd); "--" is never used, since 7-Zip reads every
// switch after it as a file name.
std::vector<std::string> extraction_command(const std::string& program, const std::string& chm_path,
                                            const std::filesystem::path& directory);

// Unpacks and lists; the temporary directory is removed on every failure.
Result<ExtractedChm> extract(const ChmExtractor& extractor);

// Walks the extraction directory into `into`: depth first in listing order,
// skipping the help file's "#" and "$" system files at the top.
Result<void> list_files(const std::filesystem::path& root, ExtractedChm& into);

}  // namespace vellumry::chm
