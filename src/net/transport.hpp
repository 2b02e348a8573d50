#pragma once
// What one HTTP backend (libcurl on Linux, WinHTTP on Windows) gives the
// shared client: reading URLs the way the backend will request them, and one
// request/response exchange. Everything above that (the redirect loop, proxy
// choice, credentials, deadlines, status and body handling, messages) is the
// shared client's (net/http_client.cpp), so that both systems behave alike.
#include <chrono>
#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "net/http_client.hpp"

namespace vellumry::net::transport {

// A response whose head passes what the client reads of one (curl: a line of
// more than 100 KiB; WinHTTP: a head of more than its limit): said as such.
inline constexpr std::string_view kHeaderTooLarge =
    "Response header too large: the server sent a header line longer than 100 KiB, or a header larger than a "
    "response's may be";

using Clock = std::chrono::steady_clock;

// The backend's own form of a URL (a parsed URL of libcurl or of our URL
// module), which only the backend defines: the shared client carries it
// from one request to the next without reading it.
struct NativeAddress;

// A URL as the backend reads it, with its user-info taken out: the request
// goes without it, and the shared client sends it as a header instead.
struct Address {
  std::string scheme;  // lower case
  std::string host;
  std::string port;      // in decimal; the scheme's default when the URL names none
  std::string user;      // as written, percent-encoded
  std::string password;  // as written, percent-encoded
  std::string href;      // the URL without user-info, as the backend will request it
  std::shared_ptr<NativeAddress> native{};  // the backend's own form of it
};

// Reads an absolute URL; the error is the backend's description of what is
// wrong with it.
std::expected<Address, std::string> parse_address(std::string_view text);
// Reads the target of a redirect against the URL that answered with it.
std::expected<Address, std::string> resolve_address(const Address& base, std::string_view location);

// One request of a redirect chain.
struct Request {
  const Address* address = nullptr;
  // Header lines in the order they go out ("Name: value"; "Name:" alone
  // sends the header with an empty value). The backend adds Host before
  // them.
  std::vector<std::string> headers;
  // The proxy the environment names for this URL ("" for none), and
  // whether no_proxy sends this host past it.
  std::string proxy;
  bool bypass_proxy = false;
  std::string no_proxy;  // the variable's value, for a backend that checks it itself too
  const HttpTimeouts* timeouts = nullptr;  // with public_only: refuse to connect to a non-public address
};

// The shared client's side of an exchange: the backend hands on each part
// of the response as it arrives.
class Receiver {
 public:
  virtual ~Receiver() = default;
  // Anything arrived (a deadline counts silence, not total time).
  virtual void touch() = 0;
  // A response head begins (an interim 1xx head may come before the final).
  virtual void head_begins() = 0;
  // One field line of the head, without its line break.
  virtual void head_field(std::string_view line) = 0;
  // The head with this status (200 or more) is complete. False: stop the
  // exchange here (a redirect, a failing status, a body that cannot be
  // decoded).
  virtual bool head_ends(long status) = 0;
  // Whether the final head has arrived, after which body bytes come.
  virtual bool head_done() const = 0;
  // A piece of the body as it came over the wire. False: stop the exchange.
  virtual bool body(std::string_view piece) = 0;
  // When the exchange gives up if nothing more arrives.
  virtual Clock::time_point deadline() const = 0;
};

struct Outcome {
  enum class Kind {
    Completed,  // the exchange ended, or the receiver stopped it
    TimedOut,   // a deadline passed without data
    Failed,     // the transfer failed: detail says why
    Setup,      // the client could not be set up for this request: detail says why
  };
  Kind kind = Kind::Completed;
  std::string detail{};
  // Whether the detail may quote the URL or the proxy (their passwords are
  // then masked in it).
  bool quotes_input = true;
  // A connection refused for public_only: the address and its kind
  // ("127.0.0.1", "a loopback").
  std::string refused_address{};
  std::string_view refused_kind{};
  // The address the response came from, when connected to directly.
  std::string peer{};
  std::uint16_t peer_port = 0;
};

// One client for a whole redirect chain, so that a connection can be used
// again for the next hop.
class Session {
 public:
  virtual ~Session() = default;
  virtual Outcome exchange(const Request& request, Receiver& receiver) = 0;
};

// "Basic <base64 of user:password>", the value of an Authorization or
// Proxy-Authorization header (user and password as they are sent, decoded).
std::string basic_credentials(std::string_view user, std::string_view password);

// The error is why no client can be made (the library missing, no memory).
std::expected<std::unique_ptr<Session>, std::string> open_session();

}  // namespace vellumry::net::transport
