// Input acquisition through the built binary: standard input, local files
// and web pages, with what the server received and what the user sees.
#ifndef _WIN32
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "support/http_server.hpp"
#include "support/paths.hpp"
#include "support/process.hpp"
#include "util/text.hpp"

namespace vellumry {
namespace {

using testing::after_banner;
using testing::RecordedRequest;
using testing::run_vellumry;
using testing::RunOptions;
using testing::RunResult;
using testing::TempDir;
using testing::TestHttpServer;

constexpr const char* kAccept = "text/html,application/xhtml+xml,application/xml;q=0.9,image/avif,image/webp,*/*;q=0.8";
constexpr const char* kAcceptLanguage = "en-US,en;q=0.5";
constexpr const char* kUserAgent =
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0.0.0 "
    "Safari/537.36";


// Network runs must not depend on proxies the machine happens to set.
RunOptions network_options(std::vector<std::pair<std::string, std::string>> env = {}) {
  RunOptions options;
  for (const std::string& name : testing::kProxyVariables) {
    bool set_by_case = false;
    for (const auto& [key, value] : env) set_by_case = set_by_case || key == name;
    if (!set_by_case) options.unset_env.push_back(name);
  }
  options.env = std::move(env);
  return options;
}

RunResult fetch(const std::string& url, std::vector<std::string> extra_args = {},
                RunOptions options = network_options()) {
  std::vector<std::string> args{"-i", url};
  args.insert(args.end(), extra_args.begin(), extra_args.end());
  return run_vellumry(args, options);
}

// Header names (lower case) to values; a repeated header shows as a clash.
std::map<std::string, std::string> headers_of(const RecordedRequest& request) {
  std::map<std::string, std::string> out;
  for (const auto& [name, value] : request.headers) {
    auto [at, fresh] = out.emplace(text::ascii_lower(name), value);
    if (!fresh) at->second += " <and again> " + value;
  }
  return out;
}

std::map<std::string, std::string> page_headers(const std::string& host) {
  return {{"accept", kAccept}, {"accept-language", kAcceptLanguage}, {"host", host}, {"user-agent", kUserAgent}};
}

// Percent-encodes a value for the test server's query.
std::string query_value(std::string_view text) {
  std::string out;
  for (unsigned char ch : text) {
    if (std::isalnum(ch) || std::string_view("-._~/").find(static_cast<char>(ch)) != std::string_view::npos) {
      out += static_cast<char>(ch);
    } else {
      char escaped[4];
      std::snprintf(escaped, sizeof escaped, "%%%02X", ch);
      out += escaped;
    }
  }
  return out;
}

#if VELLUMRY_TEST_HTTP
std::string host_of(const TestHttpServer& server) { return "127.0.0.1:" + std::to_string(server.port()); }

// A port on which nothing listens: bound, never listened on, then released.
int closed_port() {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  EXPECT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length), 0);
  ::close(fd);
  return ntohs(address.sin_port);
}

// Answers every request with the same HTML page, whatever its path: the
// shared test server keeps its pages at /fixed, and link resolution needs a
// page inside a directory.
class PageServer {
 public:
  explicit PageServer(const std::string& html) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener_, 8) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
      throw std::runtime_error("PageServer cannot listen");
    port_ = ntohs(address.sin_port);
    std::string response =
        "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " + std::to_string(html.size()) +
        "\r\nConnection: close\r\n\r\n" + html;
    thread_ = std::thread([this, response] {
      // shutdown() in the destructor makes accept() fail and ends the loop.
      for (int client; (client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC)) >= 0; ::close(client)) {
        std::string request;
        char buffer[4096];
        for (ssize_t got;
             request.find("\r\n\r\n") == std::string::npos && (got = ::read(client, buffer, sizeof buffer)) > 0;)
          request.append(buffer, static_cast<size_t>(got));
        for (size_t sent = 0; sent < response.size();) {
          ssize_t put = ::write(client, response.data() + sent, response.size() - sent);
          if (put <= 0) break;
          sent += static_cast<size_t>(put);
        }
      }
    });
  }
  ~PageServer() {
    ::shutdown(listener_, SHUT_RDWR);
    thread_.join();
    ::close(listener_);
  }
  PageServer(const PageServer&) = delete;
  PageServer& operator=(const PageServer&) = delete;

  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

 private:
  int listener_ = -1;
  int port_ = 0;
  std::thread thread_;
};
#endif

// ---------------------------------------------------------------- web pages

TEST(InputFetch, SendsExactlyThePageHeaders) {
  VELLUMRY_REQUIRE_HTTP();
#if VELLUMRY_TEST_HTTP
  TestHttpServer server;
  const std::string target = "/fixed?type=text/html&body=" + query_value("<p>hello</p>");
  RunResult run = fetch(server.url(target));
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "hello\n");
  EXPECT_EQ(after_banner(run.err), "");
  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].request_line, "GET " + target + " HTTP/1.1");
  // Nothing more: no Accept-Encoding, no Connection, no Authorization.
  EXPECT_EQ(headers_of(requests[0]), page_headers(host_of(server)));
#endif
}

TEST(InputFetch, ResponseCharsetAndByteOrderMarkDecideTheDecoding) {
  VELLUMRY_REQUIRE_HTTP();
#if VELLUMRY_TEST_HTTP
  struct Case {
    const char* name;
    const char* content_type;  // nullptr: no Content-Type header
    const char* body_hex;
    const char* markdown;
  };
  const Case cases[] = {
      // The WHATWG table maps this label to windows-1252: 0x80 is the euro sign there.
      {"latin1 label", "text/html; charset=ISO-8859-1", "3c703e80e93c2f703e", "\u20ac\u00e9\n"},
      {"quoted label in capitals", "text/html; charset=\"WINDOWS-1252\"", "3c703e80e93c2f703e", "\u20ac\u00e9\n"},
      {"shift_jis", "text/html; charset=shift_jis", "3c703e93fa967b8cea3c2f703e", "\u65e5\u672c\u8a9e\n"},
      {"unknown label is UTF-8", "text/html; charset=x-no-such-thing", "3c703ec3a93c2f703e", "\u00e9\n"},
      {"unknown label, not UTF-8: windows-1252", "text/html; charset=x-no-such-thing", "3c703ee93c2f703e",
       "\u00e9\n"},
      {"no charset is UTF-8", "text/html", "3c703ec3a93c2f703e", "\u00e9\n"},
      {"no Content-Type is UTF-8", nullptr, "3c703ec3a93c2f703e", "\u00e9\n"},
      // Without a charset in the header the page's own meta counts; with one, not.
      {"meta charset", "text/html",
       "3c6d65746120636861727365743d2277696e646f77732d31323532223e3c703ee93c2f703e", "\u00e9\n"},
      {"header beats meta", "text/html; charset=utf-8",
       "3c6d65746120636861727365743d2277696e646f77732d31323532223e3c703ec3a93c2f703e", "\u00e9\n"},
      {"UTF-8 mark beats the label", "text/html; charset=windows-1252", "efbbbf3c703ec3a93c2f703e", "\u00e9\n"},
      {"UTF-16LE mark", "text/html; charset=utf-8", "fffe3c0070003e00680069002000ac203c002f0070003e00", "hi \u20ac\n"},
      {"UTF-16BE mark", "text/html", "feff003c0070003e00680069002020ac003c002f0070003e", "hi \u20ac\n"},
      // Declared without a mark: read as declared, a bare utf-16 as UTF-16LE.
      {"utf-16 label, no mark", "text/html; charset=utf-16", "3c0070003e00680069002000ac203c002f0070003e00",
       "hi \u20ac\n"},
      {"utf-16le label, no mark", "text/html; charset=UTF-16LE", "3c0070003e00680069002000ac203c002f0070003e00",
       "hi \u20ac\n"},
      {"utf-16be label, no mark", "text/html; charset=utf-16be", "003c0070003e00680069002020ac003c002f0070003e",
       "hi \u20ac\n"},
  };
  TestHttpServer server;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = std::string("/fixed?body_hex=") + c.body_hex;
    if (c.content_type) path += std::string("&type=") + query_value(c.content_type);
    RunResult run = fetch(server.url(path));
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, c.markdown);
  }
#endif
}

TEST(InputFetch, LinksResolveAgainstTheInputUrl) {
  VELLUMRY_REQUIRE_HTTP();
#if VELLUMRY_TEST_HTTP
  PageServer page(
      "<p><a href=\"sub/x.html\">rel</a> <a href=\"../up.html\">up</a> <a href=\"/root.html\">root</a> "
      "<a href=\"page.html#intro\">self</a> <a href=\"#top\">frag</a> <a href=\"https://other.example/A\">ext</a></p>");
  TestHttpServer server;
  const std::string page_url = page.url("/dir/page.html");
  const std::string page_site = page.url(""), first_site = server.origin();
  const std::pair<std::string, std::string> cases[] = {
      {page_url, "[rel](" + page_site + "/dir/sub/x.html) [up](" + page_site + "/up.html) [root](" + page_site +
                     "/root.html) [self](#intro) [frag](#top) [ext](https://other.example/A)\n"},
      // Through a redirect the base is still the URL the user gave, not
      // where the page was finally found.
      {server.url("/redirect-to?location=" + query_value(page_url)),
       "[rel](" + first_site + "/sub/x.html) [up](" + first_site + "/up.html) [root](" + first_site +
           "/root.html) [self](" + first_site + "/page.html#intro) [frag](#top) [ext](https://other.example/A)\n"},
  };
  for (const auto& [url, markdown] : cases) {
    SCOPED_TRACE(url);
    RunResult run = fetch(url);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, markdown);
  }
#endif
}

TEST(InputFetch, FailingStatusesEndTheRun) {
  VELLUMRY_REQUIRE_HTTP();
#if VELLUMRY_TEST_HTTP
  struct Case {
    std::string query;
    const char* status_text;
  };
  const Case cases[] = {
      {"status=404&type=text/html&body=" + query_value("<h1>Missing</h1>"), "404 Not Found"},
      {"status=500&type=text/html&body=oops", "500 Internal Server Error"},
      {"status=599", "599 <unknown status code>"},
      // A redirect status with nowhere to go is a final answer.
      {"status=302&type=text/html&body=moved", "302 Found"},
      {"status=204", nullptr},  // any 2xx is accepted, empty or not
  };
  TestHttpServer server;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    RunResult run = fetch(server.url("/fixed?" + c.query));
    if (c.status_text == nullptr) {
      EXPECT_EQ(run.status, 0) << run.err;
      EXPECT_EQ(run.out, "");
      continue;
    }
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(after_banner(run.err), std::string("Error: HTTP request failed with status: ") + c.status_text + "\n");
  }
#endif
}

TEST(InputFetch, RedirectsUpToTenHttpOnly) {
  VELLUMRY_REQUIRE_HTTP();
#if VELLUMRY_TEST_HTTP
  struct Case {
    const char* path;
    size_t requests;  // how many the server saw
    bool ok;
  };
  const Case cases[] = {
      {"/redirect/3", 4, true},
      {"/redirect/10", 11, true},
      {"/redirect/11", 11, false},
      {"/loop", 11, false},
      {"/redirect-to?location=ftp://127.0.0.1/x", 1, false},
      {"/redirect-to?location=file:///etc/hostname", 1, false},
  };
  TestHttpServer server;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const std::string url = server.url(c.path);
    size_t before = server.requests().size();
    RunResult run = fetch(url);
    EXPECT_EQ(server.requests().size() - before, c.requests);
    if (c.ok) {
      EXPECT_EQ(run.status, 0) << run.err;
      EXPECT_EQ(run.out, "end of the redirects\n");
      EXPECT_EQ(after_banner(run.err), "");
    } else {
      EXPECT_EQ(run.status, 1);
      EXPECT_EQ(run.out, "");
      // One line: the client's own text follows the URL.
      std::string shown = after_banner(run.err);
      EXPECT_TRUE(shown.starts_with("Error: Failed to fetch URL '" + url + "': ")) << run.err;
      EXPECT_EQ(std::count(shown.begin(), shown.end(), '\n'), 1) << run.err;
    }
  }
#endif
}

TEST(InputFetch, CredentialsTravelAsBasicAuthAndAreNeverShown) {
  VELLUMRY_REQUIRE_HTTP();
#if VELLUMRY_TEST_HTTP
  struct Case {
    const char* userinfo;
    const char* authorization;
    const char* shown;  // the authority as the verbose line prints it
  };
  const Case cases[] = {
      {"alice:s%3Acr%40t", "Basic YWxpY2U6czpjckB0", "alice:***"},  // alice:s:cr@t
      {"j%C3%B6rg:p%20w", "Basic asO2cmc6cCB3", "j%C3%B6rg:***"},   // jörg:p w
      {"bob", "Basic Ym9iOg==", "bob"},                             // bob: (no password)
  };
  TestHttpServer server;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.userinfo);
    const std::string url = "http://" + std::string(c.userinfo) + "@" + host_of(server) + "/echo";
    size_t before = server.requests().size();
    RunResult run = fetch(url, {"-v"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(after_banner(run.err).starts_with("Fetching from URL: http://" + std::string(c.shown) + "@" +
                                                  host_of(server) + "/echo\n"))
        << run.err;
    auto requests = server.requests();
    ASSERT_EQ(requests.size(), before + 1);
    EXPECT_EQ(requests.back().target, "/echo");
    auto expected = page_headers(host_of(server));
    expected["authorization"] = c.authorization;
    EXPECT_EQ(headers_of(requests.back()), expected);
  }

  // Neither form of the password shows on any outcome, verbose or not; an
  // error that names the URL names it masked.
  const std::string userinfo = "alice:s%3Acr%40t";
  struct Outcome {
    std::string url;
    int status;
    bool names_url;
  };
  const Outcome outcomes[] = {
      {server.url("/echo"), 0, false},
      {server.url("/fixed?status=404"), 1, false},
      {server.url("/loop"), 1, true},
      {server.url("/redirect-to?location=gopher://127.0.0.1/"), 1, true},
      {"http://127.0.0.1:" + std::to_string(closed_port()) + "/page", 1, true},
      {"http://127.0.0.1:99999/page", 1, true},
  };
  for (const Outcome& o : outcomes) {
    std::string url = o.url;
    url.insert(url.find("//") + 2, userinfo + "@");
    std::string masked = o.url;
    masked.insert(masked.find("//") + 2, "alice:***@");
    for (bool verbose : {false, true}) {
      SCOPED_TRACE(url + (verbose ? " -v" : ""));
      RunResult run = fetch(url, verbose ? std::vector<std::string>{"-v"} : std::vector<std::string>{});
      EXPECT_EQ(run.status, o.status) << run.err;
      for (const std::string& stream : {run.out, run.err}) {
        EXPECT_EQ(stream.find("s%3Acr%40t"), std::string::npos) << stream;
        EXPECT_EQ(stream.find("s:cr@t"), std::string::npos) << stream;
      }
      std::string shown = after_banner(run.err);
      if (verbose) {
        EXPECT_TRUE(shown.starts_with("Fetching from URL: " + masked + "\n")) << run.err;
      }
      if (o.names_url) {
        EXPECT_NE(shown.find("Error: Failed to fetch URL '" + masked + "': "), std::string::npos) << run.err;
      }
    }
  }
#endif
}

TEST(InputFetch, ProxiesComeFromTheEnvironment) {
  VELLUMRY_REQUIRE_HTTP();
#if VELLUMRY_TEST_HTTP
  TestHttpServer proxy;
  const std::string dead = "http://127.0.0.1:" + std::to_string(closed_port());
  struct Case {
    std::vector<std::pair<std::string, std::string>> env;
    std::string url;
    std::string target;  // as the test server received it
    std::string host;
  };
  const std::string direct = proxy.url("/echo");
  const Case cases[] = {
      {{{"HTTP_PROXY", proxy.origin()}},
       "http://vellumry.invalid/page?q=1",
       "http://vellumry.invalid/page?q=1",
       "vellumry.invalid"},
      {{{"http_proxy", proxy.origin()}}, "http://vellumry.invalid/a", "http://vellumry.invalid/a", "vellumry.invalid"},
      {{{"ALL_PROXY", proxy.origin()}}, "http://vellumry.invalid/b", "http://vellumry.invalid/b", "vellumry.invalid"},
      // A proxy for https only leaves http alone.
      {{{"HTTPS_PROXY", dead}}, direct, "/echo", host_of(proxy)},
      {{{"HTTP_PROXY", dead}, {"NO_PROXY", "127.0.0.1"}}, direct, "/echo", host_of(proxy)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.env.front().first + " " + c.url);
    size_t before = proxy.requests().size();
    RunResult run = fetch(c.url, {}, network_options(c.env));
    EXPECT_EQ(run.status, 0) << run.err;
    auto requests = proxy.requests();
    ASSERT_EQ(requests.size(), before + 1);
    EXPECT_EQ(requests.back().target, c.target);
    // No Proxy-Connection or anything else added on the way.
    EXPECT_EQ(headers_of(requests.back()), page_headers(c.host));
  }
#endif
}

TEST(InputFetch, HttpsTrustsOnlyTheConfiguredStore) {
  VELLUMRY_REQUIRE_HTTP();
#if VELLUMRY_TEST_HTTP
  TestHttpServer server({.tls = true});
  const std::string url = server.url("/fixed?type=text/html&body=" + query_value("<em>secure</em>"));
  ASSERT_TRUE(url.starts_with("https://"));

  RunOptions with_ca = network_options({{"SSL_CERT_FILE", server.ca_file().string()}});
  with_ca.unset_env.push_back("SSL_CERT_DIR");
  RunResult trusted = fetch(url, {}, with_ca);
  EXPECT_EQ(trusted.status, 0) << trusted.err;
  EXPECT_EQ(trusted.out, "*secure*\n");

  RunOptions system_store = network_options();
  system_store.unset_env.insert(system_store.unset_env.end(), {"SSL_CERT_FILE", "SSL_CERT_DIR"});
  RunResult refused = fetch(url, {}, system_store);
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.out, "");
  EXPECT_TRUE(after_banner(refused.err).starts_with("Error: Failed to fetch URL '" + url + "': ")) << refused.err;
#endif
}

TEST(InputFetch, TransportFailuresEndTheRun) {
  VELLUMRY_REQUIRE_HTTP();
#if VELLUMRY_TEST_HTTP
  TestHttpServer server;
  const std::string refused = "http://127.0.0.1:" + std::to_string(closed_port()) + "/page.html";
  const std::pair<std::string, std::string> cases[] = {
      {refused, "Error: Failed to fetch URL '" + refused + "': "},
      // The head arrived, then the server hung up in the middle of the body.
      {server.url("/drop-body"), "Error: Failed to read response body: "},
      // A head line of 10 MiB: said as such, not as memory run out.
      {server.url("/big-header"), "Error: Failed to fetch URL '" + server.url("/big-header") +
                                      "': Response header too large: the server sent a header line longer than 100 "
                                      "KiB, or a header larger than a response's may be\n"},
  };
  for (const auto& [url, message] : cases) {
    SCOPED_TRACE(url);
    RunResult run = fetch(url);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_TRUE(after_banner(run.err).starts_with(message)) << run.err;
  }
#endif
}

// ------------------------------------------------- standard input and files

TEST(InputLocal, StandardInputWithAndWithoutDash) {
  struct Case {
    std::string stdin_data;
    std::string markdown;
  };
  const Case cases[] = {
      {"<h1>Title</h1><p>body</p>", "# Title\n\nbody\n"},
      // The mark reaches the parser, which does not make text of it.
      {"\xEF\xBB\xBF<h1>Title</h1>", "# Title\n"},
      {"", ""},
  };
  for (const Case& c : cases) {
    for (const std::vector<std::string>& args : {std::vector<std::string>{}, std::vector<std::string>{"-i", "-"}}) {
      SCOPED_TRACE(::testing::PrintToString(c.stdin_data) + (args.empty() ? " piped" : " -i -"));
      RunOptions options;
      options.stdin_data = c.stdin_data;
      RunResult run = run_vellumry(args, options);
      EXPECT_EQ(run.status, 0) << run.err;
      EXPECT_EQ(run.out, c.markdown);
      EXPECT_EQ(after_banner(run.err), "");
    }
  }
}

TEST(InputLocal, ByteOrderMarkFileConverts) {
  TempDir dir;
  testing::write_file(dir / "bom.html", "\xEF\xBB\xBF<h1>Title</h1><p>caf\xC3\xA9</p>");
  RunResult run = run_vellumry({"-i", (dir / "bom.html").string()});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "# Title\n\ncaf\u00e9\n");
}

// A page is read in the character set it declares (byte-order mark, then
// <meta>); undeclared, as UTF-8 when it is UTF-8 and else as windows-1252,
// with a warning. Bytes that are plainly no text are refused.
TEST(InputLocal, PagesAreReadInTheirCharacterSet) {
  struct Case {
    const char* what;
    std::string bytes;
    const char* markdown;  // nullptr: refused
    bool warned;
  };
  const Case cases[] = {
      {"declared windows-1252", "<meta charset=\"windows-1252\"><p>Caf\xE9 \x93quoted\x94 \x80 price</p>",
       "Caf\u00e9 \u201cquoted\u201d \u20ac price\n", false},
      {"declared by http-equiv", "<meta http-equiv=Content-Type content=\"text/html; charset=koi8-r\"><p>\xF0\xD2</p>",
       "\u041f\u0440\n", false},
      {"undeclared UTF-8", "<p>caf\xC3\xA9</p>", "caf\u00e9\n", false},
      {"undeclared, not UTF-8", "<p>caf\xE9</p>", "caf\u00e9\n", true},
      {"overlong, undeclared", "<p>\xC0\xAF</p>", "\u00c0\u00af\n", true},
      {"UTF-16LE by its mark", std::string("\xFF\xFE<\0p\0>\0h\0i\0", 12), "hi\n", false},
      {"UTF-8 mark beats meta", "\xEF\xBB\xBF<meta charset=koi8-r><p>\xC3\xA9</p>", "\u00e9\n", false},
      {"NUL bytes: no text", std::string("<p>\0\x01\x02</p>", 11), nullptr, false},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = (dir / "page.html").string();
    testing::write_file(path, c.bytes);
    RunResult from_file = run_vellumry({"-i", path});
    RunOptions options;
    options.stdin_data = c.bytes;
    RunResult from_stdin = run_vellumry({}, options);
    if (c.markdown == nullptr) {
      EXPECT_EQ(from_file.status, 1);
      EXPECT_EQ(after_banner(from_file.err),
                "Error: Failed to read input file '" + path + "': stream did not contain valid UTF-8\n");
      EXPECT_EQ(from_stdin.status, 1);
      EXPECT_EQ(after_banner(from_stdin.err), "Error: Failed to read from stdin: stream did not contain valid UTF-8\n");
      continue;
    }
    EXPECT_EQ(from_file.status, 0);
    EXPECT_EQ(from_file.out, c.markdown);
    EXPECT_EQ(from_stdin.out, c.markdown);
    EXPECT_EQ(after_banner(from_file.err),
              c.warned ? "Warning: '" + path + "' declares no character set and is not UTF-8: read as windows-1252\n"
                       : "");
    EXPECT_EQ(after_banner(from_stdin.err),
              c.warned ? "Warning: 'standard input' declares no character set and is not UTF-8: read as "
                         "windows-1252\n"
                       : "");
  }
}

// An address is taken as a browser takes it: the scheme in any case, spaces
// and controls around it dropped. A password never shows, whichever reader
// the input reaches.
TEST(InputLocal, AddressesAreTakenAsABrowserTakesThem) {
  VELLUMRY_REQUIRE_HTTP();
#if VELLUMRY_TEST_HTTP
  TestHttpServer server;
  const std::string page = "/fixed?body=" + query_value("<p>fetched</p>");
  for (const std::string& url : {"HTTP://" + host_of(server) + page, "Https://" + host_of(server) + page,
                                 " http://" + host_of(server) + page + "\t "}) {
    SCOPED_TRACE(url);
    RunResult run = run_vellumry({"-i", url}, network_options());
    if (url.starts_with("Https")) {
      // The server speaks plain HTTP: the attempt itself shows the address was taken as one.
      EXPECT_EQ(run.status, 1);
      EXPECT_TRUE(after_banner(run.err).starts_with("Error: Failed to fetch URL 'Https://")) << run.err;
      continue;
    }
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "fetched\n");
  }
  for (const std::string& input : {"HTTP://user:secret@127.0.0.1:1/x", " http://user:secret@127.0.0.1:1/x",
                                   "ftp://user:secret@127.0.0.1/x"}) {
    SCOPED_TRACE(input);
    RunResult run = run_vellumry({"-v", "-i", input}, network_options());
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err.find("secret"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("user:***@"), std::string::npos) << run.err;
  }
#endif
}

TEST(InputLocal, VerboseNamesTheSourceAsGiven) {
  VELLUMRY_REQUIRE_HTTP();
#if VELLUMRY_TEST_HTTP
  TempDir dir;
  testing::write_file(dir / "page.html", "<p>x</p>");
  TestHttpServer server;
  const std::string url = server.url("/fixed?body=" + query_value("<p>x</p>"));
  struct Case {
    std::vector<std::string> args;
    const char* first_line;
  };
  const Case cases[] = {
      {{"-v"}, "Reading from stdin...\n"},
      {{"-v", "-i", "-"}, "Reading from stdin...\n"},
      {{"-v", "-i", "page.html"}, "Reading from file: page.html\n"},
      {{"-v", "-i", "./page.html"}, "Reading from file: ./page.html\n"},
      {{"-v", "-i", url}, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    RunOptions options = network_options();
    options.cwd = dir.path();
    options.stdin_data = "<p>x</p>";
    RunResult run = run_vellumry(c.args, options);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "x\n");
    const std::string first = c.first_line ? c.first_line : "Fetching from URL: " + url + "\n";
    EXPECT_EQ(after_banner(run.err), first + "Parsing HTML...\nConverting to Markdown...\n");
  }
#endif
}

}  // namespace
}  // namespace vellumry
