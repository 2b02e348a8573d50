#pragma once
// Directory mode: every .html/.htm file below a directory becomes a .md file beside it.
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "util/diagnostics.hpp"
#include "util/error.hpp"

namespace vellumry::app {

// Converts one file's HTML; `source` is the file read, `target` the Markdown
// file it becomes (written by the batch, not by this function).
using BatchConvertFn = std::function<Result<std::string>(
    const std::string& html, const std::filesystem::path& source, const std::filesystem::path& target)>;

Result<int> convert_directory(const std::filesystem::path& directory, const Diagnostics& diagnostics,
                              const BatchConvertFn& convert);

// The HTML files below a directory, at any depth, in path-component order.
// A directory reached a second time (through a link) is not walked again.
Result<std::vector<std::filesystem::path>> collect_html_files(const std::filesystem::path& directory);

}  // namespace vellumry::app
