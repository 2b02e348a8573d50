// Secrets a run is given (passwords in page, image and proxy URLs) never
// reach standard error or the Markdown, through the built binary.
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "support/http_server.hpp"
#include "support/paths.hpp"
#include "support/process.hpp"

namespace vellumry {
namespace {

using testing::after_banner;
using testing::RunOptions;
using testing::RunResult;
using testing::percent_encode;
using testing::TestHttpServer;

RunOptions without_proxies(std::vector<std::pair<std::string, std::string>> env = {}) {
  RunOptions options;
  options.unset_env = testing::kProxyVariables;
  options.env = std::move(env);
  return options;
}

TEST(Secrets, ProxyPasswordsAreMaskedInErrors) {
  VELLUMRY_REQUIRE_HTTP();
#if VELLUMRY_TEST_HTTP
  const std::pair<std::string, std::string> cases[] = {
      {"bogus://pu:ProxyPw@x", "Couldn't connect to server: Unsupported proxy scheme for 'bogus://***@x'"},
      {"pu:ProxyPw@[bad", "Unsupported proxy syntax in '***@[bad'"},
  };
  for (const auto& [proxy, shown] : cases) {
    SCOPED_TRACE(proxy);
    RunResult r = testing::run_vellumry({"-i", "http://vellumry.invalid/page"}, without_proxies({{"http_proxy", proxy}}));
    EXPECT_EQ(r.status, 1);
    const std::string err = after_banner(r.err);
    EXPECT_TRUE(err.starts_with("Error: Failed to fetch URL 'http://vellumry.invalid/page': ")) << err;
    EXPECT_NE(err.find(shown), std::string::npos) << err;
    EXPECT_EQ(err.find("ProxyPw"), std::string::npos) << err;
  }
#endif
}

// A tab or line feed inside the scheme or the slashes hides nothing: the
// password is masked on the URL as the parser reads it.
TEST(Secrets, ImageSourcePasswordsAreMaskedHoweverWritten) {
  VELLUMRY_REQUIRE_HTTP();
#if VELLUMRY_TEST_HTTP
  TestHttpServer server;
  const std::string host = "127.0.0.1:" + std::to_string(server.port());
  const std::string html = "<img src=\"ht&#9;tp://user:S3cr3t@" + host + "/fixed?status=404\"><img src=\"http:/&#10;/user:S3cr3t@" + host + "/fixed?status=404\">";
  const std::string masked = "http://user:***@" + host + "/fixed?status=404";

  // From a fetched page the sources resolve against its address and are requested.
  const std::string page = server.url("/files/page.html?type=text/html&body=" + percent_encode(html));
  testing::TempDir dir;
  RunResult fetched = testing::run_vellumry({"-v", "-i", page, "-o", (dir / "page.md").string(), "--download-images"},
                                            without_proxies());
  EXPECT_EQ(fetched.status, 0) << fetched.err;
  const std::string from_fetch = fetched.err.substr(fetched.err.find("Images will be saved"));
  EXPECT_EQ(from_fetch.find("S3cr3t"), std::string::npos) << from_fetch;
  EXPECT_NE(from_fetch.find("Processing image: " + masked + "\nError downloading image '" + masked +
                            "': HTTP request failed with status: 404 Not Found\n"),
            std::string::npos)
      << from_fetch;
  EXPECT_EQ(server.requests().size(), 3u);

  // From a local file they are local paths, and the errors still mask them.
  testing::write_file(dir / "local.html", html);
  RunResult local = testing::run_vellumry(
      {"-v", "-i", (dir / "local.html").string(), "-o", (dir / "local.md").string(), "--download-images"},
      without_proxies());
  EXPECT_EQ(local.status, 0) << local.err;
  EXPECT_EQ(local.err.find("S3cr3t"), std::string::npos) << local.err;
  EXPECT_NE(local.err.find("Processing image: " + masked + "\nError downloading image '" + masked +
                           "': Failed to resolve local path: " + masked + "\n"),
            std::string::npos)
      << local.err;
#endif
}

// The page's credentials are for fetching it, not for the document: links
// and pictures resolve against its address without them.
TEST(Secrets, LinksOfAPageFetchedWithCredentialsCarryNone) {
  VELLUMRY_REQUIRE_HTTP();
#if VELLUMRY_TEST_HTTP
  TestHttpServer server;
  const std::string host = "127.0.0.1:" + std::to_string(server.port());
  const std::string html = "<a href=other.html>next</a> <a href=/top#x>top</a> <img src=pic.png alt=p>";
  const std::string path = "/files/site/page.html?type=text/html&body=" + percent_encode(html);
  RunResult r = testing::run_vellumry({"-i", "http://user:pa55word@" + host + path}, without_proxies());
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "[next](http://" + host + "/files/site/other.html) [top](http://" + host + "/top#x) ![p](http://" + host +
                       "/files/site/pic.png)\n");
  EXPECT_EQ(r.err.find("pa55word"), std::string::npos) << r.err;
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(server.requests()[0].header("Authorization"), "Basic dXNlcjpwYTU1d29yZA==");
#endif
}

}  // namespace
}  // namespace vellumry
