#pragma once
// The CHM run from start to end: unpack, table of contents, pages, links,
// images, output. The extraction directory is gone when it returns.
#include <string>

#include "chm/types.hpp"
#include "util/diagnostics.hpp"
#include "util/error.hpp"

namespace vellumry::chm {

// Exit status 0, or the run's error.
Result<int> convert_chm(const std::string& input, const ChmOptions& options, const Diagnostics& diagnostics);

}  // namespace vellumry::chm
