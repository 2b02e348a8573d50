// Status lines and password masking: texts that end up in messages.
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "net/http_client.hpp"
#include "url/url.hpp"

namespace vellumry::net {
namespace {

TEST(StatusLine, HasTheReasonPhraseOrSaysItIsUnknown) {
  const std::pair<long, std::string> cases[] = {
      {200, "200 OK"},
      {103, "103 Early Hints"},
      {301, "301 Moved Permanently"},
      {404, "404 Not Found"},
      {418, "418 I'm a teapot"},
      {421, "421 Misdirected Request"},
      {425, "425 Too Early"},
      {429, "429 Too Many Requests"},
      {431, "431 Request Header Fields Too Large"},
      {451, "451 Unavailable For Legal Reasons"},
      {511, "511 Network Authentication Required"},
      {306, "306 <unknown status code>"},
      {420, "420 <unknown status code>"},
      {599, "599 <unknown status code>"},
  };
  for (const auto& [code, line] : cases) EXPECT_EQ(status_line(code), line);
}

TEST(MaskUrlPassword, ReplacesOnlyThePassword) {
  const std::pair<std::string, std::string> cases[] = {
      {"http://user:secret@example.com/path?q=1#f", "http://user:***@example.com/path?q=1#f"},
      {"https://user:p%40ss@example.com:8443/", "https://user:***@example.com:8443/"},
      // The last '@' before the path ends the user-info; the first ':' splits it.
      {"http://user:pa@ss:word@example.com/", "http://user:***@example.com/"},
      {"HTTP://u:pw@host", "HTTP://u:***@host"},
      {"http:\\\\u:pw@host\\path", "http:\\\\u:***@host\\path"},
      {"  http://u:pw@host/", "  http://u:***@host/"},
      {"http://:pw@host/", "http://:***@host/"},
      // Nothing to mask.
      {"http://user@example.com/", "http://user@example.com/"},
      {"http://user:@example.com/", "http://user:@example.com/"},
      {"http://example.com/a:b@c", "http://example.com/a:b@c"},
      {"http://example.com/?u=a:b@c", "http://example.com/?u=a:b@c"},
      {"mailto:someone:x@example.com", "mailto:someone:x@example.com"},
      {"not a url at all: x@y", "not a url at all: x@y"},
      {"", ""},
  };
  for (const auto& [url, masked] : cases) EXPECT_EQ(mask_url_password(url), masked) << url;
}

// What the URL parser reads as a password is masked, however the text hides it.
TEST(MaskUrlPassword, MasksWhatTheParserFinds) {
  const auto page = url::Url::parse("http://pageuser:pagepw@site.test/dir/page.html");
  ASSERT_TRUE(page);
  struct Case {
    std::string text;
    bool on_page;
    std::string masked;
  };
  const Case cases[] = {
      {"ht\ttp://user:S3cr3t@host/a.png", false, "http://user:***@host/a.png"},
      {"http:/\n/user:S3c\tr3t@host/a.png", false, "http://user:***@host/a.png"},
      {"ht\ttp://user:S3cr3t@host/a.png", true, "http://user:***@host/a.png"},
      {"//user:S3cr3t@host/a.png", false, "//user:***@host/a.png"},
      {"\\\\user:S3cr3t@host/a.png", true, "\\\\user:***@host/a.png"},
      {"/\t/user:S3cr3t@host/a.png", true, "http://user:***@host/a.png"},
      // A relative reference shows nothing of the page's own credentials.
      {"pics/a.png", true, "pics/a.png"},
      {"pics/a:b@c.png", true, "pics/a:b@c.png"},
      {"http://user:S3cr3t@host/a.png", true, "http://user:***@host/a.png"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(mask_url_password(c.text, c.on_page ? &*page : nullptr), c.masked) << c.text;
  }
}

}  // namespace
}  // namespace vellumry::net
