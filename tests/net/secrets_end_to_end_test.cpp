// Secrets a run is given (passwords in page, image and proxy URLs) never
// reach standard error or the Markdown, through the built binary.
#include <gtest/gtest.h>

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
using testing::TestHttpServer;

RunOptions without_proxies(std::vector<std::pair<std::string, std::string>> env = {}) {
  RunOptions options;
  for (const char* name :
       {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY", "no_proxy", "NO_PROXY"})
    options.unset_env.push_back(name);
  options.env = std::move(env);
  return options;
}

TEST(Secrets, ProxyPasswordsAreMaskedInErrors) {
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
}

}  // namespace
}  // namespace vellumry
