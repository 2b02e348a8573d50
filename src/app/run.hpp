#pragma once
// The conversion run: what the conversion thread does from start to end.
#include <cstddef>
#include <filesystem>

#include "cli/args.hpp"
#include "platform/diagnostics.hpp"
#include "util/error.hpp"

namespace vellumry::app {

// The thread's outcome: an exit status, or an error printed as "Error: {}".
Result<int> run_conversion(cli::Args args);

// Directory mode with the run's options, converting on `workers` threads
// (0: one file after another on the calling thread).
Result<int> directory_run(const std::filesystem::path& directory, const cli::Args& args, bool heading_links,
                          const Diagnostics& diagnostics, std::size_t workers);

}  // namespace vellumry::app
