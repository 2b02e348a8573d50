#pragma once
// Unpacking a CHM with 7-Zip into a temporary directory and listing what
// came out: pages, pictures, the table of contents.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "chm/types.hpp"
#include "util/error.hpp"

namespace vellumry::chm {

struct ChmExtractor {
  std::string chm_path;  // as the command line gave it
  std::uint64_t size = 0;  // of the help file, in bytes
};

// What a help file's unpacked files may take, unless --chm-max-unpacked says
// otherwise: at most this many bytes, and at most this many times the help
// file's own size (help files compress their pages a few times over; a
// thousandfold file is a bomb, not a manual).
inline constexpr std::uint64_t kDefaultMaxUnpacked = std::uint64_t{1} << 30;
inline constexpr std::uint64_t kMaxUnpackRatio = 100;

#ifdef _WIN32
// The 7-Zip programs tried, in order, after 7z.exe beside the program (the
// zip and the installer put it there) and in the current folder: 7z on
// PATH, then the folders 7-Zip's installer uses.
inline constexpr std::string_view kSevenZipCandidates[] = {"7z", "C:\\Program Files\\7-Zip\\7z.exe",
                                                           "C:\\Program Files (x86)\\7-Zip\\7z.exe"};
inline constexpr bool kSevenZipBesideProgram = true;
// 7-Zip for Windows writes a file named like a device (CON.htm, aux.gif,
// prn.txt.htm) with a "_" in front of its name.
inline constexpr bool kSevenZipMarksDeviceNames = true;
#else
// The 7-Zip programs tried, in order. Current 7-Zip installs 7zz on Linux;
// 7za cannot open CHM files, so 7zz must be reached before it.
inline constexpr std::string_view kSevenZipCandidates[] = {"7z", "7zz", "7za", "C:\\Program Files\\7-Zip\\7z.exe"};
inline constexpr bool kSevenZipBesideProgram = false;
inline constexpr bool kSevenZipMarksDeviceNames = false;
#endif

// Succeeds for a file that begins as a help file does ("ITSF"): "CHM file
// not found: {}" when nothing is there, else why it is no help file.
Result<ChmExtractor> open_chm(const std::string& chm_path);

// The first candidate that can be started at all (with "--help"); its exit
// status and output do not matter. On Windows the message names every
// place looked in, the program's own folder first.
Result<std::string> find_7zip();

// The command line of the extraction. The CHM path can never be read as a
// switch ("./" goes before a relative path that begins with "-") nor as a
// wildcard pattern (-spd); "--" is never used, since 7-Zip reads every
// switch after it as a file name.
// 7-Zip is told the archive's type, so that it opens nothing else.
std::vector<std::string> extraction_command(const std::string& program, const std::string& chm_path,
                                            const std::filesystem::path& directory);
// The listing of the archive's files with their sizes, read before anything
// is unpacked.
std::vector<std::string> listing_command(const std::string& program, const std::string& chm_path);
// The total of the file sizes in such a listing (7-Zip writes each file at
// its listed size).
std::uint64_t listed_size(std::string_view listing);
// Why a help file whose files take `unpacked` bytes is not unpacked: past
// `max_unpacked` when given, else past either default limit; absent within.
std::optional<std::string> unpack_refusal(const ChmExtractor& extractor, std::uint64_t unpacked,
                                          std::optional<std::uint64_t> max_unpacked);
// Whether an error of extract is such a refusal (no failure of 7-Zip's).
bool is_unpack_refusal(const Error& error);

// Lists, checks the size, unpacks and lists the files; the temporary
// directory is removed on every failure.
Result<ExtractedChm> extract(const ChmExtractor& extractor, std::optional<std::uint64_t> max_unpacked = std::nullopt);

// The name an unpacked file has in the archive: `name` as 7-Zip wrote it,
// the "_" it puts before a device's name (CON, PRN, AUX, NUL, CLOCK$,
// COM1-9, LPT1-9, up to the first dot, any case) taken off where it does so.
std::string archive_name(std::string_view name);

// Walks the extraction directory into `into`: depth first in listing order,
// skipping the help file's "#" and "$" system files at the top.
Result<void> list_files(const std::filesystem::path& root, ExtractedChm& into);

}  // namespace vellumry::chm
