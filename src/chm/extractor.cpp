/*
 * Checks that a file begins like a help file, has 7-Zip list and unpack it into a temporary
 * directory, and sorts what came out into pages, pictures and the table of contents. open_chm
 * comes first and yields the path and size that extract works from. extract then keeps a fixed
 * order: find a 7-Zip program, list the archive, compare the listed total with the limits, unpack,
 * walk the directory.
 */
#include "chm/extractor.hpp"

#include <cstdio>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/directory.hpp"
#include "platform/io.hpp"
#include "platform/process.hpp"
#include "platform/paths.hpp"
#include "util/text.hpp"

namespace vellumry::chm {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kSignature = "ITSF";
// One constant both opens a refusal's message and identifies it in is_unpack_refusal. Any text put
// in front of it makes the error look like an ordinary failure.
constexpr std::string_view kUnpackRefused = "Refused to unpack '";

enum class FileClass { Hhc, Html, Image, Other };

// Expects a lower-cased name, since the endings are compared as they stand.
FileClass classify(std::string_view lower) {
  if (lower.ends_with(".hhc")) return FileClass::Hhc;
  if (lower.ends_with(".html") || lower.ends_with(".htm")) return FileClass::Html;
  for (std::string_view ext : {".png", ".jpg", ".jpeg", ".gif", ".bmp", ".svg"})
    if (lower.ends_with(ext)) return FileClass::Image;
  return FileClass::Other;
}

// Only the part before the first dot counts. "prn.txt.htm" gives "prn" and "com1.htm" gives
// "com1", which both match, while "com10" is a character too long and "com0" has a digit out of
// range.
bool is_device_name(std::string_view name) {
  const std::string base = text::ascii_lower(name.substr(0, name.find('.')));
  for (std::string_view device : {"con", "prn", "aux", "nul", "clock$"})
    if (base == device) return true;
  return base.size() == 4 && (base.starts_with("com") || base.starts_with("lpt")) && base[3] >= '1' && base[3] <= '9';
}

// Follows two paths at once: `directory` with the names on disk, needed to open the files, and
// `relative` with the names as the archive had them. They differ where archive_name takes a "_"
// off. A subdirectory that cannot be listed ends the whole walk with its error.
Result<void> walk(const fs::path& directory, const std::string& relative, ExtractedChm& into) {
  auto entries = platform::list_directory(directory, platform::Links::DoNotFollow);
  if (!entries) return std::unexpected(entries.error());
  for (const platform::DirectoryEntry& entry : *entries) {
    const std::string name = archive_name(entry.name);
    const std::string path_text = relative.empty() ? name : relative + "/" + name;
    if (entry.kind == platform::EntryKind::Directory) {
      if (auto walked = walk(directory / platform::to_path(entry.name), path_text, into); !walked) return walked;
      continue;
    }
    // Whatever is neither a directory nor a file is passed over.
    if (entry.kind != platform::EntryKind::File) continue;
    const std::string shown = text::to_valid_utf8(path_text);
    const std::string lower = text::to_lower(shown);
    // `lower` is the path from the root, so this catches "#SYSTEM" and every file below a top
    // folder such as "$x", but not "img/#a.png".
    if (lower.starts_with('#') || lower.starts_with('$')) continue;
    ChmFile file{"/" + shown, directory / platform::to_path(entry.name)};
    // The image step takes a file's name from after the last "/", so a backslash within an
    // unpacked name is turned into one.
    for (char& c : file.relative_path)
      if (c == '\\') c = '/';
    switch (classify(lower)) {
      // If there are several .hhc files, the last one walked replaces the others.
      case FileClass::Hhc: into.hhc = std::move(file.path); break;
      case FileClass::Html: into.html_files.push_back(std::move(file)); break;
      case FileClass::Image: into.images.push_back(std::move(file)); break;
      case FileClass::Other: break;
    }
  }
  return {};
}

}  // namespace

Result<ChmExtractor> open_chm(const std::string& chm_path) {
  std::error_code error;
  if (!fs::exists(platform::to_path(chm_path), error)) return fail("CHM file not found: " + chm_path);
  // Only a help file goes to 7-Zip, which would unpack any archive it reads.
  auto start = platform::read_file_start(platform::to_path(chm_path), kSignature.size());
  if (!start) return std::unexpected(Error("Cannot read '" + chm_path + "': " + start.error().message(), start.error()));
  // A file of fewer than four bytes cannot equal the signature and is turned down here too.
  if (start->bytes != kSignature)
    return fail("'" + chm_path + "' is not a CHM help file: it does not begin with \"ITSF\"");
  return ChmExtractor{chm_path, start->size};
}

Result<std::string> find_7zip() {
  auto starts = [](const std::string& program) { return platform::run_process({program, "--help"}).has_value(); };
  // Where it was looked for, as the message names the places.
  std::string places;
  if (kSevenZipBesideProgram) {
    // Beside the program first (the zip and the installer put it there),
    // then in the folder the user works in.
    std::vector<std::pair<std::string, fs::path>> folders;
    if (auto directory = platform::program_directory()) folders.emplace_back("in vellumry.exe's folder", *directory);
    std::error_code error;
    // A current folder that cannot be determined is left out of the search and of the message.
    if (fs::path here = fs::current_path(error); !error) folders.emplace_back("in the current folder", here);
    for (const auto& [what, folder] : folders) {
      const std::string program = platform::path_string(folder / "7z.exe");
      if (starts(program)) return program;
      places += what + " (" + text::to_valid_utf8(platform::path_string(folder)) + "), ";
    }
  }
  for (std::string_view candidate : kSevenZipCandidates) {
    const std::string program(candidate);
    if (starts(program)) return program;
    if (candidate.find_first_of("\\/") == std::string_view::npos) {
      places += "on PATH, ";
    } else {
      places += "in " + platform::path_string(platform::to_path(candidate).parent_path()) + ", ";
    }
  }
  if (!kSevenZipBesideProgram) return fail("7z not found in PATH or common locations");
  // Each place was added with a trailing ", ". "on PATH, in A, in B, " is first cut to "on PATH,
  // in A, in B" and then becomes "on PATH, in A and in B". The candidate list is not empty, so
  // there are always two characters to cut.
  places.resize(places.size() - 2);
  if (const std::size_t last = places.rfind(", "); last != std::string::npos) places.replace(last, 2, " and ");
  return fail("7z.exe not found: looked " + places);
}

namespace {

std::string archive_argument(const std::string& chm_path) {
  return chm_path.starts_with('-') ? "./" + chm_path : chm_path;
}

// "1073741824 bytes (1.0 GiB)".
std::string shown_size(std::uint64_t bytes) {
  static constexpr const char* kUnits[] = {"KiB", "MiB", "GiB", "TiB", "PiB", "EiB"};
  std::string out = std::to_string(bytes) + " bytes";
  if (bytes < 1024) return out;
  // The first division comes before the loop's test, which is what makes KiB unit 0. 1073741824
  // becomes 1048576 (KiB), 1024 (MiB) and then 1 (GiB), where the loop stops. The bound on `unit`
  // keeps the index within the table.
  double value = static_cast<double>(bytes);
  size_t unit = 0;
  for (value /= 1024; value >= 1024 && unit + 1 < std::size(kUnits); value /= 1024) ++unit;
  char shown[32];
  std::snprintf(shown, sizeof shown, " (%.1f %s)", value, kUnits[unit]);
  return out + shown;
}

}  // namespace

std::vector<std::string> extraction_command(const std::string& program, const std::string& chm_path,
                                            const fs::path& directory) {
  // "x" keeps the archive's folders, and "-y" answers 7-Zip's questions so that the process does
  // not wait for input.
  return {program, "x", archive_argument(chm_path), "-o" + platform::path_string(directory), "-y", "-spd", "-tchm"};
}

std::vector<std::string> listing_command(const std::string& program, const std::string& chm_path) {
  // -slt prints each property on a line of its own as "Name = value", the form listed_size
  // searches for.
  return {program, "l", "-slt", archive_argument(chm_path), "-spd", "-tchm"};
}

// The line break at the front of kSize ties the match to the start of a line, so "Packed Size = "
// is not counted. Files of 100 and 250 bytes and one with a blank size give 350.
std::uint64_t listed_size(std::string_view listing) {
  // The archive's own properties come first; its files follow the rule.
  constexpr std::string_view kRule = "\n----------";
  const size_t files = listing.find(kRule);
  if (files == std::string_view::npos) return 0;
  std::uint64_t total = 0;
  constexpr std::string_view kSize = "\nSize = ";
  for (size_t at = listing.find(kSize, files); at != std::string_view::npos; at = listing.find(kSize, at + 1)) {
    std::uint64_t size = 0;
    for (size_t i = at + kSize.size(); i < listing.size() && listing[i] >= '0' && listing[i] <= '9'; ++i)
      size = size > (UINT64_MAX - 9) / 10 ? UINT64_MAX : size * 10 + static_cast<std::uint64_t>(listing[i] - '0');
    // Like the digits above, the total stops at UINT64_MAX instead of wrapping round, so a huge
    // listing cannot come out as a small sum.
    total = total > UINT64_MAX - size ? UINT64_MAX : total + size;
  }
  return total;
}

// A limit given by the user replaces both defaults, the ratio included. Otherwise the tighter
// default decides: a 2 MiB help file may take 200 MiB, and from about 10.3 MiB on the 1 GiB limit
// is reached first. A total exactly at a limit still passes.
std::optional<std::string> unpack_refusal(const ChmExtractor& extractor, std::uint64_t unpacked,
                                          std::optional<std::uint64_t> max_unpacked) {
  const std::string start = std::string(kUnpackRefused) + extractor.chm_path + "': its files would take " +
                            shown_size(unpacked) + ", more than ";
  if (max_unpacked) {
    if (unpacked <= *max_unpacked) return std::nullopt;
    return start + "the " + shown_size(*max_unpacked) + " that --chm-max-unpacked allows";
  }
  constexpr std::string_view kRaise = "; --chm-max-unpacked SIZE sets another limit";
  if (unpacked > kDefaultMaxUnpacked)
    return start + "the limit of " + shown_size(kDefaultMaxUnpacked) + std::string(kRaise);
  // The division keeps size * kMaxUnpackRatio from overflowing. A help file too large for the
  // product needs no ratio test, since `unpacked` is at most 1 GiB by now.
  if (extractor.size <= UINT64_MAX / kMaxUnpackRatio && unpacked > extractor.size * kMaxUnpackRatio)
    return start + std::to_string(kMaxUnpackRatio) + " times the help file's own " + shown_size(extractor.size) +
           std::string(kRaise);
  return std::nullopt;
}

bool is_unpack_refusal(const Error& error) { return error.message().starts_with(kUnpackRefused); }

std::string archive_name(std::string_view name) {
  // "_con.htm" becomes "con.htm", but "_contents.htm" stays, as "contents" is no device name.
  if (kSevenZipMarksDeviceNames && name.starts_with('_') && is_device_name(name.substr(1)))
    return std::string(name.substr(1));
  return std::string(name);
}

Result<void> list_files(const fs::path& root, ExtractedChm& into) { return walk(root, "", into); }

Result<ExtractedChm> extract(const ChmExtractor& extractor, std::optional<std::uint64_t> max_unpacked) {
  auto directory = platform::TempDirectory::create("vellumry-chm-");
  if (!directory) return std::unexpected(Error("Failed to create temporary directory", directory.error()));
  // Takes the directory over at once, so that an early return below destroys it along with
  // whatever was unpacked.
  ExtractedChm extracted{std::move(*directory), {}, {}, std::nullopt};

  auto program = find_7zip();
  if (!program) return std::unexpected(program.error());
  // What the files would take is known before any is written: 7-Zip writes
  // each at its listed size.
  auto listing = platform::run_process(listing_command(*program, extractor.chm_path));
  if (!listing) return std::unexpected(Error("Failed to run 7z command", listing.error()));
  if (listing->exit_status != 0) return fail("7z extraction failed: " + text::to_valid_utf8(listing->err));
  if (auto refused = unpack_refusal(extractor, listed_size(listing->out), max_unpacked)) return fail(*refused);
  auto run = platform::run_process(extraction_command(*program, extractor.chm_path, extracted.directory.path()));
  if (!run) return std::unexpected(Error("Failed to run 7z command", run.error()));
  if (run->exit_status != 0) return fail("7z extraction failed: " + text::to_valid_utf8(run->err));

  // The files are named exactly: one called like a device (conout$.htm) is
  // the page it is, never the console.
  if (auto listed = list_files(platform::exact_path(extracted.directory.path()), extracted); !listed)
    return std::unexpected(listed.error());
  // A table of contents without pages gets past this test; convert_extracted then turns it down
  // with a message of its own.
  if (extracted.html_files.empty() && !extracted.hhc)
    return fail("Extracted CHM appears to be empty - no HTML content found");
  return extracted;
}

}  // namespace vellumry::chm
