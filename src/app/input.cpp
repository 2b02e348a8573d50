#include "app/input.hpp"

#include "encoding/encoding.hpp"
#include "encoding/mime.hpp"
#include "net/http_client.hpp"
#include "platform/io.hpp"
#include "platform/paths.hpp"
#include "url/url.hpp"
#include "util/text.hpp"

namespace vellumry::app {

namespace {

constexpr std::string_view kInvalidUtf8 = "stream did not contain valid UTF-8";

}  // namespace

bool is_http_url(std::string_view text) { return url::is_http_url(text); }

Result<std::string> read_standard_input(const Diagnostics& diagnostics) {
  diagnostics.progress("Reading from stdin...\n");
  auto data = platform::read_stdin();
  if (!data) return fail("Failed to read from stdin: " + data.error().message());
  if (!text::is_valid_utf8(*data)) return fail("Failed to read from stdin: " + std::string(kInvalidUtf8));
  return data;
}

Result<std::string> read_input_file(const std::string& path, const Diagnostics& diagnostics) {
  // A name that reads as an address of another kind ("ftp://user:pw@host/")
  // is shown with its password masked, as every address is.
  const std::string shown = net::mask_url_password(path);
  diagnostics.progress("Reading from file: " + shown + "\n");
  auto data = platform::read_file(platform::to_path(path));
  if (!data) return fail("Failed to read input file '" + shown + "': " + data.error().message());
  if (!text::is_valid_utf8(*data)) return fail("Failed to read input file '" + shown + "': " + std::string(kInvalidUtf8));
  return data;
}

Result<std::string> fetch_page(const std::string& url, const Diagnostics& diagnostics) {
  // A password in the URL is never printed.
  const std::string shown = net::mask_url_password(url);
  diagnostics.progress("Fetching from URL: " + shown + "\n");
  auto response = net::http_get(url, net::kPageAccept);
  if (!response) {
    const net::HttpError& e = response.error();
    switch (e.kind) {
      case net::HttpErrorKind::ClientCreation: return fail("Failed to create HTTP client: " + e.detail);
      case net::HttpErrorKind::Request: return fail("Failed to fetch URL '" + shown + "': " + e.detail);
      case net::HttpErrorKind::Status: return fail("HTTP request failed with status: " + e.detail);
      case net::HttpErrorKind::Body: return fail("Failed to read response body: " + e.detail);
    }
  }
  // The response's charset decides, UTF-8 without one or for an unknown label;
  // a byte-order mark overrides both.
  encoding::Encoding fallback = encoding::Encoding::utf_8;
  if (response->content_type) {
    if (auto label = encoding::charset_from_content_type(*response->content_type)) {
      if (auto found = encoding::encoding_for_label(*label)) fallback = *found;
    }
  }
  return encoding::decode_with_bom_sniff(response->body, fallback).text;
}

}  // namespace vellumry::app
