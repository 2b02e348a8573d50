#pragma once
// The conversion run: what the conversion thread does from start to end.
#include "cli/args.hpp"
#include "util/error.hpp"

namespace vellumry::app {

// The thread's outcome: an exit status, or an error printed as "Error: {}".
Result<int> run_conversion(cli::Args args);

}  // namespace vellumry::app
