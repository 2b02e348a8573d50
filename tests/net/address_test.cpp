// Which addresses count as public, in every way they are written.
#include "net/address.hpp"

#include <gtest/gtest.h>

#include <string>

namespace vellumry::net {
namespace {

TEST(NonPublicAddresses, AreToldByTheirBytesHoweverWritten) {
  struct Case {
    const char* host;
    const char* kind;  // "" for a public address
  };
  const Case cases[] = {
      {"127.0.0.1", "a loopback"},
      {"127.255.0.9", "a loopback"},
      {"[::1]", "a loopback"},
      {"::ffff:127.0.0.1", "a loopback"},     // IPv4-mapped, dotted
      {"[::ffff:7f00:1]", "a loopback"},      // IPv4-mapped, as URLs serialise it
      {"::127.0.0.1", "a loopback"},          // IPv4-compatible
      {"64:ff9b::7f00:1", "a loopback"},      // NAT64
      {"2002:7f00:1::", "a loopback"},        // 6to4
      {"0.0.0.0", "an unspecified"},
      {"0.1.2.3", "an unspecified"},
      {"[::]", "an unspecified"},
      {"10.1.2.3", "a private"},
      {"172.16.0.1", "a private"},
      {"172.31.255.255", "a private"},
      {"192.168.1.1", "a private"},
      {"100.64.0.1", "a private"},
      {"fd12:3456::1", "a private"},
      {"fec0::1", "a private"},
      {"::ffff:10.0.0.1", "a private"},
      {"169.254.169.254", "a link-local"},
      {"fe80::1%eth0", "a link-local"},
      {"[fe80::abcd]", "a link-local"},
      {"localhost", "a loopback"},
      {"LOCALHOST.", "a loopback"},
      {"api.localhost", "a loopback"},
      // Public ones.
      {"8.8.8.8", ""},
      {"172.32.0.1", ""},
      {"172.15.255.255", ""},
      {"100.128.0.1", ""},
      {"2001:db8::1", ""},
      {"::ffff:8.8.8.8", ""},
      {"2002:808:808::", ""},
      {"example.com", ""},
      {"localhost.example.com", ""},
      {"notlocalhost", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(non_public_host(c.host), c.kind) << c.host;
}

TEST(NonPublicAddresses, MalformedAddressesAreNames) {
  for (const char* text : {"1.2.3", "1.2.3.4.5", "256.1.1.1", "::1::2", "1:2:3:4:5:6:7:8:9", "12345::", "::ffff:1.2.3"})
    EXPECT_FALSE(address_bytes(text)) << text;
  EXPECT_EQ(address_bytes("1:2:3:4:5:6:1.2.3.4")->size(), 16u);
}

}  // namespace
}  // namespace vellumry::net
