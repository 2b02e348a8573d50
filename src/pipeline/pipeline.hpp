#pragma once
// The steps every kind of run shares: one HTML text to Markdown, and the
// finished Markdown to its destination.
#include <cstdint>
#include <optional>
#include <string>

#include "converter/converter.hpp"
#include "util/diagnostics.hpp"
#include "util/error.hpp"

namespace vellumry::pipeline {

struct ConvertOptions {
  converter::ConverterOptions converter;
  std::uint64_t wrap = 0;  // 0: no re-flow
};

// Parses, converts and (with a wrap width) re-flows one HTML text.
Result<std::string> convert_html(const std::string& html, const ConvertOptions& options,
                                 const Diagnostics& diagnostics);

// Writes the Markdown to the output file, or to standard output when there is none.
Result<void> write_output(const std::string& markdown, const std::optional<std::string>& output,
                          const Diagnostics& diagnostics);

}  // namespace vellumry::pipeline
