#pragma once
// Directory mode: every .html/.htm file below a directory becomes a .md file beside it.
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "cli/args.hpp"
#include "util/diagnostics.hpp"
#include "util/error.hpp"

namespace vellumry::app {

// Converts one file's HTML with the per-file options.
using BatchConvertFn = std::function<Result<std::string>(const std::string& html, const cli::Args& file_args)>;

Result<int> convert_directory(const std::filesystem::path& directory, const cli::Args& args, bool heading_links,
                              const Diagnostics& diagnostics, const BatchConvertFn& convert);

// The HTML files below a directory, at any depth, in path-component order.
// A directory reached a second time (through a link) is not walked again.
Result<std::vector<std::filesystem::path>> collect_html_files(const std::filesystem::path& directory);

}  // namespace vellumry::app
