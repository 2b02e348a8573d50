#include "chm/extractor.hpp"

#include <system_error>
#include <utility>
#include <vector>

#include "platform/directory.hpp"
#include "platform/process.hpp"
#include "platform/paths.hpp"
#include "util/text.hpp"

namespace vellumry::chm {

namespace fs = std::filesystem;

namespace {

enum class FileClass { Hhc, Html, Image, Other };

FileClass classify(std::string_view lower) {
  if (lower.ends_with(".hhc")) return FileClass::Hhc;
  if (lower.ends_with(".html") || lower.ends_with(".htm")) return FileClass::Html;
  for (std::string_view ext : {".png", ".jpg", ".jpeg", ".gif", ".bmp", ".svg"})
    if (lower.ends_with(ext)) return FileClass::Image;
  return FileClass::Other;
}

Result<void> walk(const fs::path& directory, const std::string& relative, ExtractedChm& into) {
  auto entries = platform::list_directory(directory, platform::Links::DoNotFollow);
  if (!entries) return std::unexpected(entries.error());
  for (const platform::DirectoryEntry& entry : *entries) {
    const std::string path_text = relative.empty() ? entry.name : relative + "/" + entry.name;
    if (entry.kind == platform::EntryKind::Directory) {
      if (auto walked = walk(directory / platform::to_path(entry.name), path_text, into); !walked) return walked;
      continue;
    }
    if (entry.kind != platform::EntryKind::File) continue;
    const std::string shown = text::to_valid_utf8(path_text);
    const std::string lower = text::to_lower(shown);
    if (lower.starts_with('#') || lower.starts_with('$')) continue;
    ChmFile file{"/" + shown, directory / platform::to_path(entry.name)};
    for (char& c : file.relative_path)
      if (c == '\\') c = '/';
    switch (classify(lower)) {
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
  return ChmExtractor{chm_path};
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
  places.resize(places.size() - 2);
  if (const std::size_t last = places.rfind(", "); last != std::string::npos) places.replace(last, 2, " and ");
  return fail("7z.exe not found: looked " + places);
}

std::vector<std::string> extraction_command(const std::string& program, const std::string& chm_path,
                                            const fs::path& directory) {
  std::string archive = chm_path.starts_with('-') ? "./" + chm_path : chm_path;
  return {program, "x", std::move(archive), "-o" + platform::path_string(directory), "-y", "-spd"};
}

Result<void> list_files(const fs::path& root, ExtractedChm& into) { return walk(root, "", into); }

Result<ExtractedChm> extract(const ChmExtractor& extractor) {
  auto directory = platform::TempDirectory::create("vellumry-chm-");
  if (!directory) return std::unexpected(Error("Failed to create temporary directory", directory.error()));
  ExtractedChm extracted{std::move(*directory), {}, {}, std::nullopt};

  auto program = find_7zip();
  if (!program) return std::unexpected(program.error());
  auto run = platform::run_process(extraction_command(*program, extractor.chm_path, extracted.directory.path()));
  if (!run) return std::unexpected(Error("Failed to run 7z command", run.error()));
  if (run->exit_status != 0) return fail("7z extraction failed: " + text::to_valid_utf8(run->err));

  if (auto listed = list_files(extracted.directory.path(), extracted); !listed) return std::unexpected(listed.error());
  if (extracted.html_files.empty() && !extracted.hhc)
    return fail("Extracted CHM appears to be empty - no HTML content found");
  return extracted;
}

}  // namespace vellumry::chm
