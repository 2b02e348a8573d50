#pragma once
// The three readers of a single document: standard input, a local file, a web page.
#include <string>
#include <string_view>

#include "platform/diagnostics.hpp"
#include "util/error.hpp"

namespace vellumry::app {

// True when the text begins with "http://" or "https://" (case-sensitive).
bool is_http_url(std::string_view text);

Result<std::string> read_standard_input(const Diagnostics& diagnostics);
Result<std::string> read_input_file(const std::string& path, const Diagnostics& diagnostics);
Result<std::string> fetch_page(const std::string& url, const Diagnostics& diagnostics);

}  // namespace vellumry::app
