/*
 * Gets a page's HTML as one string from standard input, a file or a web address. Each reader
 * follows the same path: a progress line, the raw bytes, then decode_input on that same buffer,
 * which is what the caller gets back. Failure at either step becomes a message naming the source
 * or the step, and an encoding that had to be guessed gives a warning while the text is still
 * returned.
 */
#include "app/input.hpp"

#include "encoding/encoding.hpp"
#include "encoding/mime.hpp"
#include "net/address.hpp"
#include "net/http_client.hpp"
#include "platform/io.hpp"
#include "platform/paths.hpp"
#include "url/url.hpp"
#include "util/text.hpp"

namespace vellumry::app {

Result<std::string> read_standard_input(const Diagnostics& diagnostics) {
  diagnostics.progress("Reading from stdin...\n");
  auto data = platform::read_stdin();
  if (!data) return fail("Failed to read from stdin: " + data.error().message());
  auto decoded = decode_input(*data);
  if (!decoded) return fail("Failed to read from stdin: " + decoded.error().message());
  if (*decoded == Decoding::Guessed) diagnostics.print(guessed_warning("standard input"));
  return data;
}

Result<std::string> read_input_file(const std::string& path, const Diagnostics& diagnostics) {
  // A name that reads as an address of another kind ("ftp://user:pw@host/")
  // is shown with its password masked, as every address is.
  const std::string shown = net::mask_url_password(path);
  diagnostics.progress("Reading from file: " + shown + "\n");
  auto data = platform::read_file(platform::to_path(path));
  if (!data)
    return fail(platform::with_path_limits("Failed to read input file '" + shown + "': " + data.error().message(),
                                           platform::to_path(path)));
  auto decoded = decode_input(*data);
  if (!decoded) return fail("Failed to read input file '" + shown + "': " + decoded.error().message());
  if (*decoded == Decoding::Guessed) diagnostics.print(guessed_warning(text::escape_controls(shown)));
  return data;
}

namespace {

// Whether the page's answer came from a public address: the one connected
// to, or through a proxy the host as written.
bool is_public_origin(const std::string& url, const std::string& peer, std::uint16_t port) {
  // With a peer address at hand the URL's host is not looked at, and a peer that does not parse
  // counts as not public.
  if (!peer.empty()) {
    auto bytes = net::address_bytes(peer);
    return bytes && net::non_public_kind(*bytes, port).empty();
  }
  // A URL that does not parse is not public either; one without a port is judged with port 0.
  auto parsed = url::Url::parse(url);
  return parsed && net::non_public_host(parsed->hostname(), parsed->port().value_or(0)).empty();
}

}  // namespace

Result<std::string> fetch_page(const std::string& url, const net::HttpTimeouts& limits, const Diagnostics& diagnostics,
                               bool* from_public_address) {
  // A password in the URL is never printed.
  const std::string shown = net::mask_url_password(url);
  diagnostics.progress("Fetching from URL: " + shown + "\n");
  auto response = net::http_get(url, net::kPageAccept, limits);
  if (!response) {
    const net::HttpError& e = response.error();
    // Each case returns, so the code below may use the response. A new error kind needs its own
    // case here, or control would run on without a response.
    switch (e.kind) {
      case net::HttpErrorKind::ClientCreation: return fail("Failed to create HTTP client: " + e.detail);
      case net::HttpErrorKind::Request: return fail("Failed to fetch URL '" + shown + "': " + e.detail);
      case net::HttpErrorKind::Status: return fail("HTTP request failed with status: " + e.detail);
      case net::HttpErrorKind::Body: return fail("Failed to read response body: " + e.detail);
      case net::HttpErrorKind::Refused: return fail("Failed to fetch URL '" + shown + "': " + e.detail);
    }
  }
  // Set only once a response has arrived, and before decoding: a failed fetch leaves the caller's
  // flag as it was, while a decoding error comes after it has been written. Null means the caller
  // does not ask.
  if (from_public_address) *from_public_address = is_public_origin(url, response->peer, response->peer_port);
  // The response's charset decides, then the page's own <meta>; a byte-order
  // mark overrides both.
  std::optional<std::string> label;
  // The label is kept in a local because decode_input gets only a view of it. Without a
  // Content-Type header it stays empty and nullopt is passed.
  if (response->content_type) label = encoding::charset_from_content_type(*response->content_type);
  std::string data = std::move(response->body);
  auto decoded = decode_input(data, label ? std::optional<std::string_view>(*label) : std::nullopt);
  if (!decoded) return fail("Failed to read response body: " + decoded.error().message());
  if (*decoded == Decoding::Guessed) diagnostics.print(guessed_warning(shown));
  return data;
}

}  // namespace vellumry::app
