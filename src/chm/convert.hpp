#pragma once
// The CHM run from start to end: unpack, table of contents, pages, links,
// images, output. The extraction directory is gone when it returns.
#include <string>

#include "chm/types.hpp"
#include "platform/diagnostics.hpp"
#include "util/error.hpp"

namespace vellumry::chm {

// Exit status 0, or the run's error.
Result<int> convert_chm(const std::string& input, const ChmOptions& options, const Diagnostics& diagnostics);

// The run after unpacking: table of contents, pages, links, images, output.
// `input` is the help file's path as the messages show it.
Result<int> convert_extracted(const std::string& input, const ExtractedChm& extracted, const ChmOptions& options,
                              const Diagnostics& diagnostics);

}  // namespace vellumry::chm
