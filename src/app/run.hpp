#pragma once
// The conversion run: what the conversion thread does from start to end.
#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include "cli/args.hpp"
#include "platform/diagnostics.hpp"
#include "util/error.hpp"

namespace vellumry::app {

// The thread's outcome: an exit status, or an error printed as "Error: {}".
Result<int> run_conversion(cli::Args args);

// Files and folders dropped on the program in Explorer, each converted as
// typed on its own: a page to the .md beside it, a folder as with
// --directory, a help file joined into the .md beside it; then a summary.
// The status is a batch's: 0 all converted, 1 none, 2 some.
Result<int> run_dropped(const std::vector<std::string>& paths);

// Directory mode with the run's options, converting on `workers` threads
// (0: one file after another on the calling thread).
Result<int> directory_run(const std::filesystem::path& directory, const cli::Args& args, bool heading_links,
                          const Diagnostics& diagnostics, std::size_t workers);

}  // namespace vellumry::app
