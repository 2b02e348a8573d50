#include "app/batch.hpp"

#include <algorithm>
#include <set>
#include <utility>

#include "platform/directory.hpp"
#include "platform/io.hpp"
#include "util/text.hpp"

namespace vellumry::app {

namespace {

bool has_html_extension(const std::string& name) {
  auto dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return false;
  std::string_view ext = std::string_view(name).substr(dot + 1);
  return text::ascii_iequals(ext, "html") || text::ascii_iequals(ext, "htm");
}

using Visited = std::set<platform::FileIdentity>;

Result<void> collect(const std::filesystem::path& directory, Visited& visited,
                     std::vector<std::filesystem::path>& out) {
  if (auto self = platform::file_identity(directory); self && !visited.insert(*self).second) return {};
  // Links are followed; one that leads nowhere is neither a file nor a directory.
  auto entries = platform::list_directory(directory, platform::Links::Follow);
  if (!entries) return std::unexpected(entries.error());
  std::vector<std::filesystem::path> files;
  std::vector<std::filesystem::path> subdirectories;
  for (const platform::DirectoryEntry& entry : *entries) {
    if (entry.kind == platform::EntryKind::Directory) {
      subdirectories.push_back(directory / entry.name);
    } else if (entry.kind == platform::EntryKind::File && has_html_extension(entry.name)) {
      files.push_back(directory / entry.name);
    }
  }
  for (const auto& sub : subdirectories) {
    if (auto walked = collect(sub, visited, files); !walked) return walked;
  }
  // Component by component, each compared as bytes: sub/b.html before sub.html.
  std::sort(files.begin(), files.end(), [](const auto& a, const auto& b) { return a.compare(b) < 0; });
  out.insert(out.end(), std::make_move_iterator(files.begin()), std::make_move_iterator(files.end()));
  return {};
}

}  // namespace

Result<std::vector<std::filesystem::path>> collect_html_files(const std::filesystem::path& directory) {
  std::vector<std::filesystem::path> files;
  Visited visited;
  if (auto walked = collect(directory, visited, files); !walked) return std::unexpected(walked.error());
  return files;
}

Result<int> convert_directory(const std::filesystem::path& directory, const Diagnostics& diagnostics,
                              const BatchConvertFn& convert) {
  const std::string shown = directory.string();
  std::error_code ec;
  if (!std::filesystem::is_directory(directory, ec)) return fail("Path '" + shown + "' is not a directory");
  diagnostics.progress("Processing directory: " + shown + "\n");

  auto files = collect_html_files(directory);
  if (!files) return std::unexpected(files.error());
  if (files->empty()) {
    diagnostics.print("No HTML files found in directory: " + shown + "\n");
    return 0;
  }
  const size_t total = files->size();
  diagnostics.progress("Found " + std::to_string(total) + " HTML file(s)\n");
  const bool progress = total != 1 || diagnostics.verbose();

  std::uint32_t succeeded = 0;
  std::uint32_t failed = 0;
  for (size_t k = 0; k < total; ++k) {
    const std::filesystem::path& source = (*files)[k];
    std::filesystem::path target = source;
    target.replace_extension("md");
    if (progress) {
      std::string line = "[";
      line += std::to_string(k + 1) + "/" + std::to_string(total) + "] Processing: ";
      line += source.string() + " -> " + target.string() + "\n";
      diagnostics.print(line);
    }

    auto outcome = [&]() -> Result<void> {
      auto html = platform::read_file(source);
      if (html && !text::is_valid_utf8(*html)) html = fail("stream did not contain valid UTF-8");
      if (!html) return fail("Failed to read '" + source.string() + "': " + html.error().message());

      auto markdown = convert(*html, source, target);
      if (!markdown) return std::unexpected(markdown.error());

      if (auto written = platform::write_file(target, *markdown); !written)
        return fail("Failed to write '" + target.string() + "': " + written.error().message());
      return {};
    }();

    if (outcome) {
      ++succeeded;
      diagnostics.progress("    Success\n");
    } else {
      ++failed;
      diagnostics.print("    Error: " + outcome.error().message() + "\n");
    }
  }

  if (total != 1) {
    diagnostics.print("\nSummary:\n  Total:   " + std::to_string(total) + "\n  Success: " + std::to_string(succeeded) +
                      "\n  Failed:  " + std::to_string(failed) + "\n");
  }
  if (failed == 0) return 0;
  return succeeded == 0 ? 1 : 2;
}

}  // namespace vellumry::app
