#pragma once
// Web URLs as browsers parse them: absolute or against a base, with hosts
// normalised (IDNA, IPv4 number forms, IPv6 compression) and every component
// percent-encoded the way a browser would serialise it.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vellumry::url {

// A parsed URL. It is kept as its serialisation plus offsets into it, so
// that the many links of one page cost one string each.
class ParseBuffers;

class Url {
 public:
  // Parses an absolute URL; std::nullopt on failure.
  static std::optional<Url> parse(std::string_view input);
  // Parses input relative to base; std::nullopt on failure.
  static std::optional<Url> parse(std::string_view input, const Url& base);
  // The same with the working buffers of whoever parses many addresses.
  static std::optional<Url> parse(std::string_view input, ParseBuffers& buffers);
  static std::optional<Url> parse(std::string_view input, const Url& base, ParseBuffers& buffers);

  // The full serialisation.
  const std::string& href() const { return href_; }
  std::string serialize(bool exclude_fragment) const;

  // Components come as views into href(); the getters named after the
  // browser URL API (protocol, hostname, pathname, search, ...) return owned
  // strings, as that API does.

  // Scheme without the ':' (always lower case).
  std::string_view scheme() const { return std::string_view(href_).substr(0, scheme_end_); }
  // Scheme with the ':'.
  std::string protocol() const { return href_.substr(0, scheme_end_ + 1); }
  // http, https, ws, wss, ftp or file.
  bool is_special() const { return special_; }

  std::string_view username() const;
  std::string_view password() const;
  bool includes_credentials() const { return !username().empty() || !password().empty(); }

  // The serialised host; absent for a URL without one (mailto:x, sc:/p).
  std::optional<std::string> host() const;
  // The serialised host, empty when absent.
  std::string hostname() const { return std::string(slice(host_begin_, host_end_)); }
  // The serialised host followed by ":port" when the URL has a port.
  std::string host_and_port() const;
  // Absent when the URL has none or it is the scheme's default.
  std::optional<uint16_t> port() const;
  // The port in decimal, or empty.
  std::string port_string() const;

  // True for URLs such as mailto:x or data:... whose path is one opaque string.
  bool has_opaque_path() const { return opaque_path_; }
  // The path's segments, percent-encoded; empty for an opaque path.
  std::vector<std::string> path_segments() const;
  std::string pathname() const { return std::string(path_view()); }

  // The query without '?'; absent differs from empty ("x?" has an empty query).
  std::optional<std::string_view> query() const;
  // The fragment without '#'; absent differs from empty.
  std::optional<std::string_view> fragment() const;
  // "?query", or empty when the query is absent or empty.
  std::string search() const;
  // "#fragment", or empty when the fragment is absent or empty.
  std::string hash() const;

  void remove_fragment();
  // Drops user name and password (and the '@'), leaving the rest as it was.
  void remove_credentials();

  friend bool operator==(const Url& a, const Url& b) { return a.href_ == b.href_; }

 private:
  friend struct Assembler;
  static constexpr uint32_t kNone = UINT32_MAX;

  std::string_view slice(uint32_t begin, uint32_t end) const {
    return std::string_view(href_).substr(begin, end - begin);
  }
  uint32_t path_end() const;
  std::string_view hostname_view() const { return slice(host_begin_, host_end_); }
  std::string_view path_view() const { return slice(path_begin_, path_end()); }

  std::string href_;
  uint32_t scheme_end_ = 0;        // the ':' after the scheme
  uint32_t username_end_ = 0;      // ':' before a password, '@', or host_begin_
  uint32_t host_begin_ = 0;
  uint32_t host_end_ = 0;
  uint32_t path_begin_ = 0;        // after any "/." that keeps "//" from reading as a host
  uint32_t query_begin_ = kNone;   // the '?'
  uint32_t fragment_begin_ = kNone;  // the '#'
  int32_t port_ = -1;
  bool has_host_ = false;
  bool opaque_path_ = false;
  bool special_ = false;
};

// The working buffers of parsing, kept from one address to the next by
// whoever holds them (the pipeline's workspace, which lends them to the
// converter); a parse without them uses its own.
class ParseBuffers {
 public:
  ParseBuffers();
  ParseBuffers(const ParseBuffers&) = delete;
  ParseBuffers& operator=(const ParseBuffers&) = delete;
  ~ParseBuffers();
  struct Parts;

 private:
  friend struct Assembler;
  std::unique_ptr<Parts> parts_;
};

// Domain to ASCII as the host parser uses it (IDNA with the browser options);
// std::nullopt on failure. The result may still hold characters a host
// cannot have; the host parser rejects those.
std::optional<std::string> domain_to_ascii(std::string_view domain, bool be_strict = false);

// Percent-decodes bytes; malformed escapes stay as they are.
std::string percent_decode(std::string_view input);

// An attribute's URL as parsing reads it: without the C0 controls and spaces
// at either end.
std::string_view trim_c0_and_spaces(std::string_view input);
// Whether the text is an http or https address as a browser would take it:
// the scheme in any case, after trim_c0_and_spaces.
bool is_http_url(std::string_view text);

}  // namespace vellumry::url
