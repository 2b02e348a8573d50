#include "app/input.hpp"

#include "platform/io.hpp"
#include "util/text.hpp"

namespace vellumry::app {

namespace {

constexpr std::string_view kInvalidUtf8 = "stream did not contain valid UTF-8";

}  // namespace

bool is_http_url(std::string_view text) { return text.starts_with("http://") || text.starts_with("https://"); }

Result<std::string> read_standard_input(const Diagnostics& diagnostics) {
  diagnostics.progress("Reading from stdin...\n");
  auto data = platform::read_stdin();
  if (!data) return fail("Failed to read from stdin: " + data.error().message());
  if (!text::is_valid_utf8(*data)) return fail("Failed to read from stdin: " + std::string(kInvalidUtf8));
  return data;
}

Result<std::string> read_input_file(const std::string& path, const Diagnostics& diagnostics) {
  diagnostics.progress("Reading from file: " + path + "\n");
  auto data = platform::read_file(path);
  if (!data) return fail("Failed to read input file '" + path + "': " + data.error().message());
  if (!text::is_valid_utf8(*data)) return fail("Failed to read input file '" + path + "': " + std::string(kInvalidUtf8));
  return data;
}

Result<std::string> fetch_page(const std::string& url, const Diagnostics& diagnostics) {
  diagnostics.progress("Fetching from URL: " + url + "\n");
  return fail("Failed to fetch URL '" + url + "': fetching web pages is not available in this build yet");
}

}  // namespace vellumry::app
