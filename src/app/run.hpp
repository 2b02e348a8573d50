#pragma once
// The conversion run: what the conversion thread does from start to end.
#include <optional>
#include <string>

#include "cli/args.hpp"
#include "util/diagnostics.hpp"
#include "util/error.hpp"

namespace vellumry::app {

// The thread's outcome: an exit status, or an error printed as "Error: {}".
Result<int> run_conversion(cli::Args args);

// Parses, converts and (with --wrap) re-flows one HTML text.
Result<std::string> convert_html(const std::string& html, const cli::Args& args,
                                 const std::optional<std::string>& base_url, bool heading_links,
                                 const Diagnostics& diagnostics);

// Writes the Markdown to Args.output, or to standard output when it is absent.
Result<void> write_output(const std::string& markdown, const cli::Args& args, const Diagnostics& diagnostics);

}  // namespace vellumry::app
