// URL parsing: "input" alone, or "input\0base". Every URL that parses must
// serialise to printable ASCII and parse back to itself, also against a base.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "url/url.hpp"

namespace {

using vellumry::url::Url;

// Each entry must itself parse, since the entry point dereferences the result without a check.
constexpr std::string_view kBases[] = {
    "http://example.org/foo/bar?q#f", "https://user:pw@h:8443/a/b/", "file:///C:/dir/file", "file://host/share/x",
    "sc://h/p/q",                     "sc:opaque",                     "about:blank",         "data:text/plain,x",
    "ws://[::1]:80/",                 "ftp://1.2.3.4/",
};

// The input is a view with no terminating NUL, hence the explicit length. A base text that
// contains a NUL is printed only up to it.
[[noreturn]] void fail(const char* what, std::string_view input, const std::string& href, const std::string& again) {
  std::fprintf(stderr, "url_fuzz: %s\n  input: %.*s\n  href:  %s\n  again: %s\n", what, static_cast<int>(input.size()),
               input.data(), href.c_str(), again.c_str());
  std::abort();
}

// other_base need not be the base the URL was parsed with. An href is absolute, so parsing it
// against an unrelated base must change nothing.
void check(const Url& url, std::string_view input, const Url& other_base) {
  const std::string& href = url.href();
  for (unsigned char c : href)
    if (c < 0x20 || c > 0x7E) fail("href is not printable ASCII", input, href, "");
  if (url.serialize(false) != href) fail("serialize(false) differs from href", input, href, url.serialize(false));
  if (!href.starts_with(url.serialize(true))) fail("serialize(true) is not a prefix", input, href, url.serialize(true));

  auto again = Url::parse(href);
  if (!again) fail("href does not parse again", input, href, "(failed)");
  if (again->href() != href) fail("href is not stable", input, href, again->href());
  auto against = Url::parse(href, other_base);
  if (!against || against->href() != href)
    fail("href parses differently against a base", input, href, against ? against->href() : "(failed)");

  // Every accessor on every URL.
  (void)url.username();
  (void)url.password();
  (void)url.includes_credentials();
  (void)url.host();
  (void)url.host_and_port();
  (void)url.port();
  (void)url.port_string();
  (void)url.path_segments();
  (void)url.pathname();
  (void)url.query();
  (void)url.fragment();
  (void)url.search();
  (void)url.hash();
  (void)url.protocol();
  // The URL is const here, so the fragment is removed from a copy.
  Url copy = url;
  copy.remove_fragment();
  if (copy.href() != url.serialize(true)) fail("remove_fragment differs from serialize(true)", input, href, copy.href());
  if (copy.fragment()) fail("fragment left after remove_fragment", input, href, copy.href());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::size_t nul = bytes.find('\0');
  // Without a NUL, nul is npos and substr takes all the bytes.
  const std::string_view input = bytes.substr(0, nul);
  const Url fixed_base = *Url::parse(kBases[size % std::size(kBases)]);

  if (auto url = Url::parse(input)) check(*url, input, fixed_base);
  if (auto url = Url::parse(input, fixed_base)) check(*url, input, fixed_base);
  if (nul != std::string_view::npos) {
    const std::string_view base_text = bytes.substr(nul + 1);
    if (auto base = Url::parse(base_text)) {
      // The base is a parsed URL too and must pass the same checks before the input is resolved
      // against it.
      check(*base, base_text, fixed_base);
      if (auto url = Url::parse(input, *base)) check(*url, input, fixed_base);
    }
  }
  (void)vellumry::url::domain_to_ascii(input, false);
  (void)vellumry::url::domain_to_ascii(input, true);
  std::string decoded = vellumry::url::percent_decode(input);
  // Decoding turns three bytes such as "%41" into one and can never lengthen the text.
  if (decoded.size() > input.size()) fail("percent_decode grew", input, decoded, "");
  return 0;
}
