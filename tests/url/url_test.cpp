// The Url interface the converter relies on, beyond what the shared data checks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "url/url.hpp"

namespace vellumry::url {
namespace {

// The exception ends a test whose own address does not parse, so callers use the Url without
// checking.
Url must_parse(std::string_view input) {
  auto url = Url::parse(input);
  if (!url) throw std::runtime_error("does not parse: " + std::string(input));
  return *url;
}

TEST(Url, FragmentAndQueryTellAbsentFromEmpty) {
  struct Case {
    const char* input;
    std::optional<std::string_view> query, fragment;
    const char* search;
    const char* hash;
  };
  const Case cases[] = {
      {"https://a.test/p", std::nullopt, std::nullopt, "", ""},
      {"https://a.test/p?#", "", "", "", ""},
      {"https://a.test/p?q=1#top", "q=1", "top", "?q=1", "#top"},
      {"mailto:x@y.test#", std::nullopt, "", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    Url url = must_parse(c.input);
    EXPECT_EQ(url.query(), c.query);
    EXPECT_EQ(url.fragment(), c.fragment);
    EXPECT_EQ(url.search(), c.search);
    EXPECT_EQ(url.hash(), c.hash);
  }
}

TEST(Url, RemoveFragmentLeavesTheRestAlone) {
  Url url = must_parse("https://user:pw@a.test:8080/p/q?x=1#frag");
  url.remove_fragment();
  EXPECT_EQ(url.href(), "https://user:pw@a.test:8080/p/q?x=1");
  EXPECT_EQ(url.fragment(), std::nullopt);
  EXPECT_EQ(url.query(), "x=1");
  EXPECT_EQ(url.pathname(), "/p/q");
  EXPECT_EQ(url.password(), "pw");
  EXPECT_EQ(url.port(), 8080);

  // An empty fragment goes too, and a second call changes nothing.
  Url empty = must_parse("https://a.test/#");
  empty.remove_fragment();
  empty.remove_fragment();
  EXPECT_EQ(empty.href(), "https://a.test/");

  // The space before '#' in an opaque path stays encoded, so nothing trails.
  Url opaque = must_parse("data:text/plain,a #b");
  opaque.remove_fragment();
  EXPECT_EQ(opaque.href(), "data:text/plain,a%20");

  // serialize(true) leaves the fragment out of the text but not out of the object: the second call
  // still finds "#y".
  Url same = must_parse("https://a.test/x#y");
  EXPECT_EQ(same.serialize(true), "https://a.test/x");
  EXPECT_EQ(same.serialize(false), "https://a.test/x#y");
}

TEST(Url, RemoveCredentialsLeavesTheRestAlone) {
  // A user alone or a password alone takes its '@' along when it goes. An '@' in a path marks no
  // credentials, nor does "u:p@" in a mailto address, whose path is opaque, so the last two come
  // back unchanged.
  const std::pair<const char*, const char*> cases[] = {
      {"https://user:pw@a.test:8080/p/q?x=1#frag", "https://a.test:8080/p/q?x=1#frag"},
      {"http://user@a.test/", "http://a.test/"},
      {"http://:pw@a.test/", "http://a.test/"},
      {"http://a.test/x@y", "http://a.test/x@y"},
      {"mailto:u:p@a.test", "mailto:u:p@a.test"},
  };
  for (const auto& [input, expected] : cases) {
    SCOPED_TRACE(input);
    Url url = must_parse(input);
    url.remove_credentials();
    EXPECT_EQ(url.href(), expected);
    EXPECT_FALSE(url.includes_credentials());
    // The parts keep their places: the result reads back the same.
    Url again = must_parse(expected);
    EXPECT_EQ(url.hostname(), again.hostname());
    EXPECT_EQ(url.port(), again.port());
    EXPECT_EQ(url.pathname(), again.pathname());
    EXPECT_EQ(url.query(), again.query());
    EXPECT_EQ(url.fragment(), again.fragment());
  }
}

TEST(Url, PathSegments) {
  struct Case {
    const char* input;
    std::vector<std::string> segments;
    const char* pathname;
  };
  const Case cases[] = {
      {"https://a.test", {""}, "/"},
      {"https://a.test/a/b/../c/./d/", {"a", "c", "d", ""}, "/a/c/d/"},
      {"https://a.test/%7Bx%7D/ y", {"%7Bx%7D", "%20y"}, "/%7Bx%7D/%20y"},
      {"sc://h", {}, ""},
      {"sc:/.//p", {"", "p"}, "//p"},
      {"file:///C:/../x", {"C:", "x"}, "/C:/x"},
      {"mailto:someone@a.test", {}, "someone@a.test"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    Url url = must_parse(c.input);
    EXPECT_EQ(url.path_segments(), c.segments);
    EXPECT_EQ(url.pathname(), c.pathname);
  }
  // Both addresses have no segments above; has_opaque_path() tells a path kept as plain text from
  // an empty one.
  EXPECT_TRUE(must_parse("mailto:someone@a.test").has_opaque_path());
  EXPECT_FALSE(must_parse("sc://h").has_opaque_path());
}

TEST(Url, ParseAgainstBase) {
  const Url base = must_parse("https://user@www.example.test:8443/docs/guide/page.html?v=2#intro");
  struct Case {
    const char* input;
    const char* href;  // nullptr: failure
  };
  // A reference keeps the base's parts up to the first one it brings itself: "?v=3" keeps the
  // path, "" keeps path and query but not "#intro", and "//cdn.test/x.js" drops even user and
  // port. "http:page" names another scheme than the base, so it is parsed on its own, with "page"
  // as host.
  const Case cases[] = {
      {"other.html", "https://user@www.example.test:8443/docs/guide/other.html"},
      {"../img/a.png", "https://user@www.example.test:8443/docs/img/a.png"},
      {"/root", "https://user@www.example.test:8443/root"},
      {"//cdn.test/x.js", "https://cdn.test/x.js"},
      {"?v=3", "https://user@www.example.test:8443/docs/guide/page.html?v=3"},
      {"#top", "https://user@www.example.test:8443/docs/guide/page.html?v=2#top"},
      {"", "https://user@www.example.test:8443/docs/guide/page.html?v=2"},
      {"  \t\nother.html  ", "https://user@www.example.test:8443/docs/guide/other.html"},
      {"http:page", "http://page/"},
      {"mailto:a@b.test", "mailto:a@b.test"},
      {"https://[::1", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    auto url = Url::parse(c.input, base);
    if (c.href == nullptr) {
      EXPECT_FALSE(url.has_value());
    } else {
      ASSERT_TRUE(url.has_value());
      EXPECT_EQ(url->href(), c.href);
    }
  }
  // A relative reference needs a base, and a base with an opaque path takes
  // nothing but a fragment.
  EXPECT_FALSE(Url::parse("other.html").has_value());
  const Url opaque = must_parse("mailto:x@y.test");
  EXPECT_FALSE(Url::parse("z", opaque).has_value());
  EXPECT_EQ(Url::parse("#f", opaque)->href(), "mailto:x@y.test#f");
}

// Buffers kept from one address to the next (as a conversion keeps them for
// a page's links) parse every address as fresh ones do: nothing of a long
// or failed address before shows in the next.
TEST(Url, ReusedBuffersParseAsFreshOnes) {
  const Url base = must_parse("https://www.example.test/docs/guide/page.html?v=2#intro");
  const std::string long_path = "https://long.test/" + std::string(100'000, 'p') + "?" + std::string(50'000, 'q') + "#f";
  struct Case {
    std::string input;
    bool relative;
  };
  // The order matters: the address of over 150,000 characters comes first, so leftovers would show
  // in the short one after it, and a failed parse stands before one with credentials, a port and a
  // non-ASCII host.
  const Case cases[] = {
      {long_path, false},
      {"other.html", true},
      {"https://[::1", false},
      {"https://user:pw@h\u00e9.test:8080/a/../b?x#y", false},
      {"../img/a.png?s=1", true},
      {"data:text/plain," + std::string(70'000, 'd'), false},
      {"#top", true},
      {"mailto:a@b.test", false},
      {"HTTP://EXAMPLE.TEST/%7euser/ÿ", false},
  };
  ParseBuffers buffers;
  // The second round parses the first address again with buffers that the last one has used.
  for (int round = 0; round < 2; ++round) {
    for (const auto& c : cases) {
      SCOPED_TRACE(c.input.substr(0, 60));
      const auto fresh = c.relative ? Url::parse(c.input, base) : Url::parse(c.input);
      const auto reused = c.relative ? Url::parse(c.input, base, buffers) : Url::parse(c.input, buffers);
      // Both must agree on failure before either is dereferenced; checking fresh then covers
      // reused.
      ASSERT_EQ(reused.has_value(), fresh.has_value());
      if (fresh) EXPECT_EQ(reused->href(), fresh->href());
    }
  }
}

TEST(Url, HostAndPortGetters) {
  struct Case {
    const char* input;
    std::optional<std::string> host;
    std::optional<uint16_t> port;
    const char* host_and_port;
  };
  const Case cases[] = {
      {"HTTP://EXAMPLE.test:80/", "example.test", std::nullopt, "example.test"},
      {"https://example.test:8443/", "example.test", 8443, "example.test:8443"},
      {"http://0x7f.1/", "127.0.0.1", std::nullopt, "127.0.0.1"},
      {"http://[0:0:0:0:0:ffff:192.168.0.1]:81/", "[::ffff:c0a8:1]", 81, "[::ffff:c0a8:1]:81"},
      {"https://Bücher.example/", "xn--bcher-kva.example", std::nullopt, "xn--bcher-kva.example"},
      {"file:///tmp/x", "", std::nullopt, ""},
      {"mailto:x@y.test", std::nullopt, std::nullopt, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    Url url = must_parse(c.input);
    EXPECT_EQ(url.host(), c.host);
    EXPECT_EQ(url.port(), c.port);
    EXPECT_EQ(url.host_and_port(), c.host_and_port);
  }
}

TEST(Url, DomainToAscii) {
  EXPECT_EQ(domain_to_ascii("Example.COM"), "example.com");
  // The 'ß' is kept and encoded, not mapped to "ss".
  EXPECT_EQ(domain_to_ascii("faß.de"), "xn--fa-hia.de");
  EXPECT_EQ(domain_to_ascii("xn--a"), "xn--a");  // ASCII is kept even when IDNA would refuse it
  EXPECT_EQ(domain_to_ascii("\xE2\x80\x8D.example"), std::nullopt);  // a lone joiner
  EXPECT_EQ(domain_to_ascii("-x.ß"), "-x.xn--zca");                  // hyphens are not checked...
  EXPECT_EQ(domain_to_ascii("-x.ß", true), std::nullopt);            // ...unless strict
}

TEST(Url, MalformedUtf8BecomesReplacementCharacter) {
  // The '(' cuts the sequence begun by C3 short and survives, so one U+FFFD stands before it. ED
  // A0 80 would encode a surrogate; A0 cannot follow ED, so the three bytes are replaced one by
  // one.
  auto url = Url::parse("https://a.test/\xC3(\xFF?\x80#\xED\xA0\x80");
  ASSERT_TRUE(url.has_value());
  EXPECT_EQ(url->href(), "https://a.test/%EF%BF%BD(%EF%BF%BD?%EF%BF%BD#%EF%BF%BD%EF%BF%BD%EF%BF%BD");
  // In a host, U+FFFD is refused, whether raw or percent-encoded.
  EXPECT_FALSE(Url::parse("https://a\xFF.test/").has_value());
  // The host is percent-decoded before it is checked, so %FF turns into the same malformed byte.
  EXPECT_FALSE(Url::parse("https://a%FF.test/").has_value());
}

TEST(Url, LongHostileInputStaysLinear) {
  // Inputs that would take quadratic time in a naive parser finish quickly
  // enough here for the test run to be unaffected.
  const size_t n = 200'000;
  std::string dots = "https://a.test/";
  // Each "../" meets a path already at the root and must leave it there.
  for (size_t i = 0; i < n; ++i) dots += "../";
  EXPECT_EQ(Url::parse(dots)->href(), "https://a.test/");

  // Only the last '@' ends the credentials; the ones before it belong to them, so the host is "h".
  std::string ats = "https://" + std::string(n, '@') + "h/";
  auto url = Url::parse(ats);
  ASSERT_TRUE(url.has_value());
  EXPECT_EQ(url->hostname(), "h");

  std::string colons = "http://[" + std::string(n, ':') + "]/";
  EXPECT_FALSE(Url::parse(colons).has_value());

  // Letters alone could be a scheme up to the very end, where no ':' follows. Without a base that
  // fails; with one the whole text is a relative path.
  std::string no_scheme(n, 'a');
  EXPECT_FALSE(Url::parse(no_scheme).has_value());
  EXPECT_TRUE(Url::parse(no_scheme, must_parse("https://a.test/")).has_value());
}

}  // namespace
}  // namespace vellumry::url
