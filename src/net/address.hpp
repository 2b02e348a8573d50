#pragma once
// Telling apart the addresses a request may reach: public ones, and those of
// the machine itself or of its local networks.
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace vellumry::net {

// An IPv4 or IPv6 address as a URL's host or the system writes it
// ("127.0.0.1", "::1", "[::1]", "::ffff:127.0.0.1") as its 4 or 16 bytes;
// nothing for a name.
std::optional<std::vector<std::uint8_t>> address_bytes(std::string_view host);

// Whether the address lies in the network "a.b.c.d/n" or "x::/n".
bool in_network(std::span<const std::uint8_t> address, std::string_view network);

// What keeps an address from being public: "a loopback", "a private", "a
// link-local" or "an unspecified" (to stand before "address"); empty for
// a public one. An IPv4 address carried in an IPv6 one (mapped, compatible,
// NAT64, 6to4) counts as that IPv4 address. `port`: the port connected to,
// for the test hook below (0: none known).
std::string_view non_public_kind(std::span<const std::uint8_t> address, std::uint16_t port = 0);

// The same for a URL's host as written: an address, or "localhost" and the
// names below it (the machine itself by definition); empty for other names,
// whose addresses are known only once they are resolved.
std::string_view non_public_host(std::string_view host, std::uint16_t port = 0);

// Set by tests only, to a port number: 127.0.0.1 on that port counts as a
// public address, so that a test's server there can stand for a public web
// site whose pages lead to the test's other servers on 127.0.0.1 (which stay
// loopback addresses). Read once.
inline constexpr const char* kTestHookPublicPort = "VELLUMRY_TEST_HOOK_PUBLIC_PORT";

}  // namespace vellumry::net
