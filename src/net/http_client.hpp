#pragma once
// Fetching one resource over HTTP(S): one GET, with a client made for the
// request and discarded after it.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace vellumry::url {
class Url;
}

namespace vellumry::net {

struct HttpResponse {
  long status = 0;
  std::optional<std::string> content_type;  // the Content-Type value as received
  std::string body;
  // The address the final response came from ("127.0.0.1", "::1"), as the
  // system connected to it; empty when it came through a proxy or the
  // backend cannot tell.
  std::string peer;
  std::uint16_t peer_port = 0;
};

enum class HttpErrorKind {
  ClientCreation,  // the client itself could not be set up
  Request,         // nothing usable arrived: bad URL, connection, TLS, redirects, time-out
  Status,          // the final response's status is outside 200-299
  Body,            // the final response head arrived but its body did not
  Refused,         // an address the request may not reach (HttpTimeouts::public_only)
};

struct HttpError {
  HttpErrorKind kind;
  // The client's own words (Request, Body, ClientCreation) or the status line
  // (Status). Never holds the password of the URL.
  std::string detail;
  long status = 0;  // for Status errors
};

// The most of a body a request keeps (after any decoding): beyond it the
// body fails as "response body too large", so that no answer, compressed or
// endless, exhausts memory. The same bound as for files read.
inline constexpr std::size_t kMaxBodyBytes = std::size_t{512} << 20;

// How long a request may go without a byte when its caller names no bound
// (the run's --timeout names its own).
inline constexpr std::chrono::milliseconds kDefaultSilence{30'000};

// The bounds of one request: how long it may go without a byte arriving
// (a slow but steady transfer runs as long as it needs), its body's size,
// and the addresses it may reach.
struct HttpTimeouts {
  // Silence before the head of the final response (connecting included).
  std::chrono::milliseconds response = kDefaultSilence;
  // Silence while the body arrives.
  std::chrono::milliseconds body = kDefaultSilence;
  std::size_t max_body = kMaxBodyBytes;
  // Connect to public addresses only: never to a loopback, private,
  // link-local or unspecified one, checked on the address each connection is
  // made to (every hop of a redirect), however the URL spells it or whatever
  // its name resolves to. Through a proxy, which resolves names itself, the
  // host as written is checked.
  bool public_only = false;
};

inline constexpr std::string_view kPageAccept =
    "text/html,application/xhtml+xml,application/xml;q=0.9,image/avif,image/webp,*/*;q=0.8";

// GETs the URL with the given Accept header, following up to 10 redirects
// (http and https only). Proxies come from http_proxy / https_proxy /
// all_proxy / no_proxy (either case, lower case first); on Windows, when
// none is set, from the system's proxy configuration. TLS trusts the system
// store, or on Linux SSL_CERT_FILE / SSL_CERT_DIR when set.
std::expected<HttpResponse, HttpError> http_get(std::string_view url, std::string_view accept,
                                                const HttpTimeouts& timeouts = {});

// "404 Not Found"; "599 <unknown status code>" for codes without a phrase.
std::string status_line(long code);

// The URL with its password replaced by "***" ("http://user:***@host/"), for
// anything that is printed. Text without a password comes back unchanged.
// The text is masked where it stands when that hides the password the URL
// parser finds in it (read against `base`, when given, as a reference on
// that page); otherwise, as for "ht<TAB>tp://u:pw@host/", the parsed URL is
// shown with its password masked. A network-path reference ("//u:pw@host/")
// is masked like a URL with a scheme.
std::string mask_url_password(std::string_view text, const url::Url* base = nullptr);

}  // namespace vellumry::net
