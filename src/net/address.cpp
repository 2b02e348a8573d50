/*
 * Parses textual IPv4 and IPv6 addresses into bytes in network order and sorts them by the address
 * ranges they fall in. A host goes through address_bytes first; if that yields bytes,
 * non_public_kind compares them with fixed networks by way of in_network, which parses each
 * network's text with the same address_bytes. IPv6 forms that carry an IPv4 address are handed to
 * the IPv4 rules. Only a host that does not parse is compared as a name, and no name is resolved
 * here.
 */
#include "net/address.hpp"

#include <charconv>
#include <cstdlib>
#include <string>

#include "util/text.hpp"

namespace vellumry::net {

namespace {

// Takes exactly four decimal pieces of 0 to 255: "127.1" ends with two bytes and is refused, and a
// fifth piece fails the size test.
std::optional<std::vector<std::uint8_t>> ipv4_bytes(std::string_view host) {
  std::vector<std::uint8_t> bytes;
  for (size_t start = 0;;) {
    size_t dot = std::min(host.find('.', start), host.size());
    unsigned value = 256;
    auto piece = host.substr(start, dot - start);
    auto [end, error] = std::from_chars(piece.data(), piece.data() + piece.size(), value);
    if (piece.empty() || error != std::errc() || end != piece.data() + piece.size() || value > 255 || bytes.size() == 4)
      return std::nullopt;
    bytes.push_back(static_cast<std::uint8_t>(value));
    if (dot == host.size()) break;
    start = dot + 1;
  }
  if (bytes.size() != 4) return std::nullopt;
  return bytes;
}

std::optional<std::vector<std::uint8_t>> ipv6_bytes(std::string_view host) {
  // A zone ("fe80::1%eth0") names the interface, not the address.
  host = host.substr(0, std::min(host.find('%'), host.size()));
  // The last 32 bits may be written as an IPv4 address.
  std::optional<std::vector<std::uint8_t>> tail_ipv4;
  if (size_t colon = host.rfind(':'); colon != std::string_view::npos && host.find('.', colon) != std::string_view::npos) {
    tail_ipv4 = ipv4_bytes(host.substr(colon + 1));
    if (!tail_ipv4) return std::nullopt;
    host = host.substr(0, colon + 1);
    if (!host.ends_with("::")) host.remove_suffix(1);
  }
  // Groups of hex digits, one "::" for a run of zero groups.
  std::vector<unsigned> head, tail;
  bool gap = false;
  size_t pos = 0;
  if (host.starts_with("::")) {
    gap = true;
    pos = 2;
  }
  // Groups before the "::" go to head, those after it to tail: "fe80::1" gives head {fe80} and
  // tail {1}. An empty piece, as in "1:::2", is refused.
  while (pos < host.size()) {
    size_t colon = std::min(host.find(':', pos), host.size());
    auto piece = host.substr(pos, colon - pos);
    unsigned value = 0x10000;
    auto [end, error] = std::from_chars(piece.data(), piece.data() + piece.size(), value, 16);
    if (piece.empty() || piece.size() > 4 || error != std::errc() || end != piece.data() + piece.size())
      return std::nullopt;
    (gap ? tail : head).push_back(value);
    if (colon == host.size()) break;
    pos = colon + 1;
    if (pos < host.size() && host[pos] == ':') {
      // With two gaps nothing would tell how many zero groups belong to each.
      if (gap) return std::nullopt;
      gap = true;
      ++pos;
    }
  }
  const size_t groups = tail_ipv4 ? 6 : 8;
  if (head.size() + tail.size() > groups || (!gap && head.size() != groups)) return std::nullopt;
  // Zeros fill the gap: for "fe80::1" head grows to seven groups, then the tail's one makes eight.
  head.resize(groups - tail.size(), 0);
  head.insert(head.end(), tail.begin(), tail.end());
  std::vector<std::uint8_t> bytes;
  for (unsigned group : head) {
    bytes.push_back(static_cast<std::uint8_t>(group >> 8));
    bytes.push_back(static_cast<std::uint8_t>(group & 0xFF));
  }
  if (tail_ipv4) bytes.insert(bytes.end(), tail_ipv4->begin(), tail_ipv4->end());
  return bytes;
}

std::string_view ipv4_kind(std::span<const std::uint8_t> a) {
  if (in_network(a, "0.0.0.0/8")) return "an unspecified";
  if (in_network(a, "127.0.0.0/8")) return "a loopback";
  if (in_network(a, "169.254.0.0/16")) return "a link-local";
  // The networks RFC 1918 keeps for private use, and the one carriers share
  // among their customers (RFC 6598).
  if (in_network(a, "10.0.0.0/8") || in_network(a, "172.16.0.0/12") || in_network(a, "192.168.0.0/16") ||
      in_network(a, "100.64.0.0/10"))
    return "a private";
  return {};
}

// The hook's port, 0 when unset.
std::uint16_t public_test_port() {
  // Initialised on the first call and kept for the process. An unset, malformed or too large value
  // gives 0, which non_public_kind never matches.
  static const std::uint16_t port = [] {
    const char* value = std::getenv(kTestHookPublicPort);
    unsigned number = 0;
    if (value == nullptr) return std::uint16_t{0};
    std::string_view text(value);
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (error != std::errc() || end != text.data() + text.size() || number > 65535) return std::uint16_t{0};
    return static_cast<std::uint16_t>(number);
  }();
  return port;
}

}  // namespace

std::optional<std::vector<std::uint8_t>> address_bytes(std::string_view host) {
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  if (host.find(':') == std::string_view::npos) return ipv4_bytes(host);
  return ipv6_bytes(host);
}

// Compares the leading bits, high bit first. Without a "/n" the whole address must be equal; an
// IPv4 address is never in an IPv6 network, or the reverse, because the lengths differ.
bool in_network(std::span<const std::uint8_t> address, std::string_view entry) {
  size_t slash = entry.find('/');
  auto network = address_bytes(entry.substr(0, slash));
  if (!network || network->size() != address.size()) return false;
  unsigned bits = static_cast<unsigned>(address.size() * 8);
  if (slash != std::string_view::npos) {
    auto digits = entry.substr(slash + 1);
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), bits);
    if (error != std::errc() || bits > address.size() * 8) return false;
  }
  for (unsigned bit = 0; bit < bits; ++bit) {
    unsigned mask = 0x80u >> (bit % 8);
    if ((address[bit / 8] & mask) != ((*network)[bit / 8] & mask)) return false;
  }
  return true;
}

std::string_view non_public_kind(std::span<const std::uint8_t> a, std::uint16_t port) {
  if (port != 0 && port == public_test_port() && a.size() == 4 && a[0] == 127 && a[1] == 0 && a[2] == 0 && a[3] == 1)
    return {};
  if (a.size() == 4) return ipv4_kind(a);
  if (a.size() != 16) return {};
  if (in_network(a, "::/128")) return "an unspecified";
  if (in_network(a, "::1/128")) return "a loopback";
  // IPv4 mapped (::ffff:a.b.c.d), compatible (::a.b.c.d) and translated
  // (64:ff9b::a.b.c.d) addresses reach the IPv4 address in their last bytes.
  if (in_network(a, "::ffff:0:0/96") || in_network(a, "::/96") || in_network(a, "64:ff9b::/96"))
    return ipv4_kind(a.subspan(12, 4));
  // 6to4 (2002:a.b.c.d::/48) carries one in its second and third groups.
  if (in_network(a, "2002::/16")) return ipv4_kind(a.subspan(2, 4));
  if (in_network(a, "fe80::/10")) return "a link-local";
  // Unique local addresses, and the site-local ones they replaced.
  if (in_network(a, "fc00::/7") || in_network(a, "fec0::/10")) return "a private";
  return {};
}

std::string_view non_public_host(std::string_view host, std::uint16_t port) {
  if (auto bytes = address_bytes(host)) return non_public_kind(*bytes, port);
  std::string name = text::ascii_lower(host);
  // "LocalHost." names the same host as "localhost". The dot in ".localhost" keeps a name such as
  // "mylocalhost" from matching.
  if (name.ends_with('.')) name.pop_back();
  if (name == "localhost" || name.ends_with(".localhost")) return "a loopback";
  return {};
}

}  // namespace vellumry::net
