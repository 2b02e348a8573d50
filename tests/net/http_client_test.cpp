// The HTTP client against the local test server: what goes on the wire,
// what comes back, and how each kind of failure is reported.
#include "net/http_client.hpp"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/http_server.hpp"
#include "support/json.hpp"
#include "support/process.hpp"

namespace vellumry::net {
namespace {

using testing::RecordedRequest;
using testing::TestHttpServer;

constexpr std::array kManagedVariables{"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY",
                                       "all_proxy",  "ALL_PROXY",  "no_proxy",    "NO_PROXY",
                                       "SSL_CERT_FILE", "SSL_CERT_DIR"};

// Every test starts without proxy or trust-store variables (whatever the
// machine has set) and gets the originals back afterwards.
class HttpClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : kManagedVariables) {
      if (const char* value = std::getenv(name)) saved_[name] = value;
      ::unsetenv(name);
    }
  }
  void TearDown() override {
    for (const char* name : kManagedVariables) {
      auto it = saved_.find(name);
      if (it != saved_.end()) {
        ::setenv(name, it->second.c_str(), 1);
      } else {
        ::unsetenv(name);
      }
    }
  }
  static void set_env(const std::map<std::string, std::string>& values) {
    for (const char* name : kManagedVariables) ::unsetenv(name);
    for (const auto& [name, value] : values) ::setenv(name.c_str(), value.c_str(), 1);
  }

 private:
  std::map<std::string, std::string> saved_;
};

std::string kind_name(HttpErrorKind kind) {
  switch (kind) {
    case HttpErrorKind::ClientCreation: return "ClientCreation";
    case HttpErrorKind::Request: return "Request";
    case HttpErrorKind::Status: return "Status";
    case HttpErrorKind::Body: return "Body";
    case HttpErrorKind::Refused: return "Refused";
  }
  return "?";
}

// The request as the echo route saw it.
RecordedRequest echoed(const HttpResponse& response) {
  testing::JsonValue json = testing::parse_json(response.body);
  RecordedRequest request;
  request.request_line = json.find("request_line")->as_string();
  request.target = json.find("target")->as_string();
  for (const auto& pair : json.find("headers")->as_array())
    request.headers.emplace_back(pair.as_array().at(0).as_string(), pair.as_array().at(1).as_string());
  return request;
}

std::vector<std::string> header_names(const RecordedRequest& request) {
  std::vector<std::string> names;
  for (const auto& [name, value] : request.headers) names.push_back(name);
  return names;
}

std::string basic_credentials(const RecordedRequest& request) {
  std::optional<std::string> header = request.header("Authorization");
  if (!header) return "<none>";
  std::string_view value = *header;
  if (!value.starts_with("Basic ")) return "<not basic: " + *header + ">";
  // Decoded with a throw-away decoder so that the client's encoder is checked
  // by something other than itself.
  std::string decoded;
  unsigned buffer = 0;
  int bits = 0;
  for (char c : value.substr(6)) {
    std::string_view digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    size_t digit = digits.find(c);
    if (digit == std::string_view::npos) break;
    buffer = (buffer << 6) | static_cast<unsigned>(digit);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      decoded += static_cast<char>((buffer >> bits) & 0xFF);
    }
  }
  return decoded;
}

// A port on which nothing listens: bound once, then released.
int unused_port() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(fd);
  return ntohs(address.sin_port);
}

TEST_F(HttpClientTest, SendsOnlyItsOwnThreeHeadersBesidesHost) {
  TestHttpServer server;
  for (std::string_view accept : {kPageAccept, std::string_view("image/avif,image/webp,*/*;q=0.8")}) {
    auto response = http_get(server.url("/echo?x=1"), accept);
    ASSERT_TRUE(response) << response.error().detail;
    RecordedRequest request = echoed(*response);
    EXPECT_EQ(request.request_line, "GET /echo?x=1 HTTP/1.1");
    EXPECT_EQ(header_names(request),
              (std::vector<std::string>{"Host", "Accept", "Accept-Language", "User-Agent"}));
    EXPECT_EQ(request.header("Host"), "127.0.0.1:" + std::to_string(server.port()));
    EXPECT_EQ(request.header("Accept"), std::string(accept));
    EXPECT_EQ(request.header("Accept-Language"), "en-US,en;q=0.5");
    EXPECT_EQ(request.header("User-Agent"),
              "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
              "Chrome/120.0.0.0 Safari/537.36");
  }
}

TEST_F(HttpClientTest, ReturnsStatusContentTypeAndBodyBytesAsReceived) {
  struct Case {
    std::string query;
    long status;
    std::optional<std::string> content_type;
    std::string body;
  };
  const Case cases[] = {
      {"type=text/html;charset=shift_jis&body_hex=82a082a200ff", 200, "text/html;charset=shift_jis",
       std::string("\x82\xa0\x82\xa2\x00\xff", 6)},
      {"status=203&type=text/plain&body=hello", 203, "text/plain", "hello"},
      {"body=untyped", 200, std::nullopt, "untyped"},
      {"status=204", 204, std::nullopt, ""},
      // The first of two Content-Type headers, as sent, spaces around it trimmed.
      {"header=Content-Type:%20%20image/png%20&header=Content-Type:text/plain&body_hex=89504e47", 200, "image/png",
       "\x89PNG"},
  };
  TestHttpServer server;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    auto response = http_get(server.url("/fixed?" + c.query), kPageAccept);
    ASSERT_TRUE(response) << response.error().detail;
    EXPECT_EQ(response->status, c.status);
    EXPECT_EQ(response->content_type, c.content_type);
    EXPECT_EQ(response->body, c.body);
  }
}

TEST_F(HttpClientTest, FinalStatusOutsideSuccessIsStatusError) {
  struct Case {
    std::string path;
    long status;
    std::string detail;
  };
  const Case cases[] = {
      {"/fixed?status=404&body=gone", 404, "404 Not Found"},
      {"/fixed?status=500", 500, "500 Internal Server Error"},
      {"/fixed?status=599", 599, "599 <unknown status code>"},
      // Not a redirect we follow: 304 and a redirect without a location.
      {"/fixed?status=304", 304, "304 Not Modified"},
      {"/redirect-to?status=302&location=", 302, "302 Found"},
      // After a redirect, the final response counts.
      {"/redirect-to?location=/fixed%3Fstatus%3D418", 418, "418 I'm a teapot"},
  };
  TestHttpServer server;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    auto response = http_get(server.url(c.path), kPageAccept);
    ASSERT_FALSE(response);
    EXPECT_EQ(kind_name(response.error().kind), "Status");
    EXPECT_EQ(response.error().status, c.status);
    EXPECT_EQ(response.error().detail, c.detail);
  }
}

TEST_F(HttpClientTest, FollowsUpToTenRedirects) {
  TestHttpServer server;
  for (int hops : {3, 10}) {
    size_t before = server.requests().size();
    auto response = http_get(server.url("/redirect/" + std::to_string(hops)), kPageAccept);
    ASSERT_TRUE(response) << response.error().detail;
    EXPECT_EQ(response->body, "end of the redirects");
    EXPECT_EQ(response->content_type, "text/plain");
    std::vector<RecordedRequest> requests = server.requests();
    ASSERT_EQ(requests.size() - before, static_cast<size_t>(hops + 1));
    EXPECT_EQ(requests.back().target, "/redirect/0");
    // Every hop carries the same headers as the first request.
    EXPECT_EQ(requests.back().header("Accept"), std::string(kPageAccept));
  }
}

TEST_F(HttpClientTest, RefusedRedirectsAreRequestErrors) {
  struct Case {
    std::string path;
    std::string detail_part;
  };
  const Case cases[] = {
      {"/redirect/11", "too many redirects"},
      {"/loop", "too many redirects"},
      {"/redirect-to?location=ftp://127.0.0.1/file", "'ftp'"},
      {"/redirect-to?location=file:///etc/passwd&status=301", "'file'"},
      {"/redirect-to?location=gopher://127.0.0.1/x&status=307", "'gopher'"},
      {"/redirect-to?location=http://[oops", "invalid redirect location"},
  };
  TestHttpServer server;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    auto response = http_get(server.url(c.path), kPageAccept);
    ASSERT_FALSE(response);
    EXPECT_EQ(kind_name(response.error().kind), "Request");
    EXPECT_NE(response.error().detail.find(c.detail_part), std::string::npos) << response.error().detail;
  }
  for (const RecordedRequest& request : server.requests())
    EXPECT_TRUE(request.target.starts_with("/")) << request.target;
}

TEST_F(HttpClientTest, SendsUrlCredentialsAsBasicAuthorization) {
  struct Case {
    std::string userinfo;
    std::string expected;  // user:password as the server decodes them
  };
  const Case cases[] = {
      {"alice:s3cret", "alice:s3cret"},
      {"us%40er:p%C3%A4ss%3Aword%25", "us@er:p\xC3\xA4ss:word%"},
      {"bob", "bob:"},
      {"bob:", "bob:"},
      {":only-password", ":only-password"},
  };
  TestHttpServer server;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.userinfo);
    std::string url = "http://" + c.userinfo + "@127.0.0.1:" + std::to_string(server.port()) + "/auth";
    auto response = http_get(url, kPageAccept);
    ASSERT_TRUE(response) << response.error().detail;
    RecordedRequest request = server.requests().back();
    EXPECT_EQ(request.request_line, "GET /auth HTTP/1.1");
    EXPECT_EQ(basic_credentials(request), c.expected);
  }
}

// The request goes out as the URL parser serialises it, the same parser that
// resolves the page's links.
TEST_F(HttpClientTest, RequestsTheWhatwgSerialisation) {
  TestHttpServer server;
  const std::string authority = "127.0.0.1:" + std::to_string(server.port());
  struct Case {
    std::string url;
    std::string request_line;
    std::string credentials;
  };
  const Case cases[] = {
      {"http://u:p@ss@" + authority + "/auth", "GET /auth HTTP/1.1", "u:p@ss"},
      {"http://" + authority + "/echo?a b", "GET /echo?a%20b HTTP/1.1", "<none>"},
      {"http://" + authority + "/x/%2e%2E/echo#frag", "GET /echo HTTP/1.1", "<none>"},
      {"http://" + authority + "/echo?q=\xC3\xA9&t=<b>", "GET /echo?q=%C3%A9&t=%3Cb%3E HTTP/1.1", "<none>"},
      {"HTTP://" + authority + "/e{c}ho", "GET /e%7Bc%7Dho HTTP/1.1", "<none>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    (void)http_get(c.url, kPageAccept);
    ASSERT_FALSE(server.requests().empty());
    RecordedRequest request = server.requests().back();
    EXPECT_EQ(request.request_line, c.request_line);
    EXPECT_EQ(basic_credentials(request), c.credentials);
  }
}

TEST_F(HttpClientTest, CredentialsStayWithTheirOrigin) {
  TestHttpServer first;
  TestHttpServer second;
  std::string userinfo = "alice:s3cret@";
  std::string base = "http://" + userinfo + "127.0.0.1:" + std::to_string(first.port());

  // A redirect within the same origin keeps them.
  ASSERT_TRUE(http_get(base + "/redirect/1", kPageAccept));
  EXPECT_EQ(basic_credentials(first.requests().back()), "alice:s3cret");

  // One to another origin does not take them along.
  std::string elsewhere = second.url("/echo");
  auto response = http_get(base + "/redirect-to?location=" + elsewhere, kPageAccept);
  ASSERT_TRUE(response) << response.error().detail;
  EXPECT_EQ(basic_credentials(first.requests().back()), "alice:s3cret");
  EXPECT_EQ(basic_credentials(second.requests().back()), "<none>");
}

TEST_F(HttpClientTest, ErrorDetailsNeverShowThePassword) {
  TestHttpServer server;
  std::string base = "http://user:hunter2@127.0.0.1:" + std::to_string(server.port());
  const std::string paths[] = {
      "/redirect-to?location=http://user:hunter2@[oops/",
      "/redirect-to?location=http://user:hunter2@127.0.0.1:1/",
      "/redirect-to?location=ftp://user:hunter2@127.0.0.1/",
  };
  for (const std::string& path : paths) {
    SCOPED_TRACE(path);
    auto response = http_get(base + path, kPageAccept);
    ASSERT_FALSE(response);
    EXPECT_EQ(response.error().detail.find("hunter2"), std::string::npos) << response.error().detail;
  }
}

// curl quotes a proxy setting it cannot use; its credentials never show,
// also when the value does not parse.
TEST_F(HttpClientTest, ProxyErrorsNeverShowTheProxyPassword) {
  const std::pair<std::string, std::string> cases[] = {
      {"bogus://pu:ProxyPw@x", "bogus://***@x"},
      {"pu:ProxyPw@[bad", "***@[bad"},
      {"http://pu:Proxy%50w@x:99999", "http://***@x:99999"},
      {"http://pu:ProxyPw@host.invalid:1", "host.invalid"},
  };
  for (const auto& [proxy, shown] : cases) {
    SCOPED_TRACE(proxy);
    set_env({{"http_proxy", proxy}});
    auto response = http_get("http://127.0.0.1:1/", kPageAccept);
    ASSERT_FALSE(response);
    const std::string& detail = response.error().detail;
    EXPECT_NE(detail.find(shown), std::string::npos) << detail;
    EXPECT_EQ(detail.find("ProxyPw"), std::string::npos) << detail;
    EXPECT_EQ(detail.find("Proxy%50w"), std::string::npos) << detail;
  }
}

TEST_F(HttpClientTest, TakesTheProxyFromTheEnvironment) {
  TestHttpServer origin;
  TestHttpServer proxy_a;
  TestHttpServer proxy_b;
  std::string a = proxy_a.origin();
  std::string b = proxy_b.origin();
  struct Case {
    std::map<std::string, std::string> env;
    std::string expected;  // "a", "b" or "direct"
  };
  const Case cases[] = {
      {{{"HTTP_PROXY", a}}, "a"},
      {{{"http_proxy", a}}, "a"},
      {{{"http_proxy", a}, {"HTTP_PROXY", b}}, "a"},
      {{{"http_proxy", ""}, {"HTTP_PROXY", b}}, "b"},
      {{{"ALL_PROXY", a}}, "a"},
      {{{"all_proxy", a}, {"ALL_PROXY", b}}, "a"},
      {{{"HTTP_PROXY", a}, {"ALL_PROXY", b}}, "a"},
      {{{"HTTPS_PROXY", a}, {"https_proxy", b}}, "direct"},
      {{{"HTTP_PROXY", a}, {"NO_PROXY", "127.0.0.1"}}, "direct"},
      {{{"http_proxy", a}, {"no_proxy", "localhost,127.0.0.0/8"}}, "direct"},
      {{{"ALL_PROXY", a}, {"NO_PROXY", "*"}}, "direct"},
      {{{"HTTP_PROXY", a}, {"no_proxy", "example.org"}, {"NO_PROXY", "127.0.0.1"}}, "a"},
  };
  std::string target = origin.url("/echo");
  for (const Case& c : cases) {
    std::string trace;
    for (const auto& [name, value] : c.env) trace += name + "=" + value + " ";
    SCOPED_TRACE(trace);
    set_env(c.env);
    size_t seen_by_origin = origin.requests().size();
    size_t seen_by_a = proxy_a.requests().size();
    size_t seen_by_b = proxy_b.requests().size();
    auto response = http_get(target, kPageAccept);
    ASSERT_TRUE(response) << response.error().detail;
    std::map<std::string, size_t> counts{{"direct", origin.requests().size() - seen_by_origin},
                                         {"a", proxy_a.requests().size() - seen_by_a},
                                         {"b", proxy_b.requests().size() - seen_by_b}};
    for (const auto& [route, count] : counts) EXPECT_EQ(count, route == c.expected ? 1u : 0u) << route;
    RecordedRequest request = echoed(*response);
    if (c.expected == "direct") {
      EXPECT_EQ(request.target, "/echo");
    } else {
      // A proxy gets the absolute form, and nothing more from us than a
      // direct request would.
      EXPECT_EQ(request.request_line, "GET " + target + " HTTP/1.1");
      EXPECT_EQ(header_names(request),
                (std::vector<std::string>{"Host", "Accept", "Accept-Language", "User-Agent"}));
    }
  }
}

// With public_only, a loopback address is refused before anything is sent,
// also through a proxy; a name through a proxy is the proxy's to resolve,
// and the proxy itself may be anywhere.
TEST_F(HttpClientTest, PublicOnlyRefusesLoopbackAddressesEvenThroughAProxy) {
  TestHttpServer origin;
  TestHttpServer proxy;
  HttpTimeouts limits;
  limits.public_only = true;
  const std::string port = std::to_string(origin.port());
  for (bool proxied : {false, true}) {
    SCOPED_TRACE(proxied ? "through a proxy" : "direct");
    set_env(proxied ? std::map<std::string, std::string>{{"http_proxy", proxy.origin()}}
                    : std::map<std::string, std::string>{});
    for (const std::string& url : {"http://127.0.0.1:" + port + "/echo", "http://0x7f.1:" + port + "/echo",
                                   "http://[::1]:" + port + "/echo", "http://localhost:" + port + "/echo"}) {
      auto response = http_get(url, kPageAccept, limits);
      ASSERT_FALSE(response) << url;
      EXPECT_EQ(response.error().kind, HttpErrorKind::Refused) << url;
      EXPECT_TRUE(response.error().detail.ends_with(" is a loopback address")) << response.error().detail;
    }
    EXPECT_EQ(origin.requests().size(), 0u);
    EXPECT_EQ(proxy.requests().size(), 0u);
  }
  // Through the proxy (on the loopback address itself) a name goes to it.
  auto response = http_get("http://pictures.example/echo", kPageAccept, limits);
  ASSERT_TRUE(response) << response.error().detail;
  EXPECT_EQ(proxy.requests().size(), 1u);
  EXPECT_TRUE(response->peer.empty()) << response->peer;
  // Without the check the same request goes through and names its peer.
  set_env({});
  response = http_get(origin.url("/echo"), kPageAccept);
  ASSERT_TRUE(response) << response.error().detail;
  EXPECT_EQ(response->peer, "127.0.0.1");
  EXPECT_EQ(response->peer_port, origin.port());
}

TEST_F(HttpClientTest, HttpsTrustsWhatSslCertFileOrSslCertDirNames) {
  TestHttpServer server({.tls = true});
  set_env({{"SSL_CERT_FILE", server.ca_file().string()}});
  auto response = http_get(server.url("/echo"), kPageAccept);
  ASSERT_TRUE(response) << response.error().detail;
  EXPECT_EQ(echoed(*response).target, "/echo");

  // A hashed directory holding the CA, as SSL_CERT_DIR, works too.
  testing::TempDir ca_dir;
  std::filesystem::copy_file(server.ca_file(), ca_dir / "test-ca.pem");
  ASSERT_EQ(testing::run_program({"/usr/bin/openssl", "rehash", ca_dir.path().string()}).status, 0);
  set_env({{"SSL_CERT_DIR", ca_dir.path().string()}});
  response = http_get(server.url("/echo"), kPageAccept);
  ASSERT_TRUE(response) << response.error().detail;

  // A CA file that is not there trusts nothing.
  set_env({{"SSL_CERT_FILE", (ca_dir / "none.pem").string()}});
  ASSERT_FALSE(http_get(server.url("/echo"), kPageAccept));

  // The system's store alone does not know our CA.
  set_env({});
  auto refused = http_get(server.url("/echo"), kPageAccept);
  ASSERT_FALSE(refused);
  EXPECT_EQ(kind_name(refused.error().kind), "Request");
  EXPECT_NE(refused.error().detail.find("certificate"), std::string::npos) << refused.error().detail;
}

TEST_F(HttpClientTest, UnreachableOrUnusableUrlsAreRequestErrors) {
  const std::string refused = "http://127.0.0.1:" + std::to_string(unused_port()) + "/";
  const std::string urls[] = {
      refused,
      "",
      "not a url",
      "example.com/page",
      "http://",
      "http://[::1",
      "http://127.0.0.1:99999/",
      "ftp://127.0.0.1/file",
      "file:///etc/passwd",
      std::string("http://127.0.0.1/\0x", 19),
      "http://\xff\xfe/",
      "https://user:pass@/",
  };
  for (const std::string& url : urls) {
    SCOPED_TRACE(url);
    auto response = http_get(url, kPageAccept);
    ASSERT_FALSE(response);
    EXPECT_EQ(kind_name(response.error().kind), "Request");
    EXPECT_FALSE(response.error().detail.empty());
  }
  auto response = http_get(refused, kPageAccept);
  EXPECT_NE(response.error().detail.find("connect"), std::string::npos) << response.error().detail;
}

TEST_F(HttpClientTest, FailuresBeforeTheHeadAreRequestErrorsAndAfterItBodyErrors) {
  struct Case {
    std::string path;
    std::string kind;
    std::string detail_part;
  };
  const Case cases[] = {
      {"/stall-head?seconds=30", "Request", "timed out after 300 ms without data waiting for the response"},
      {"/stall-body?seconds=30", "Body", "timed out after 300 ms without data reading the response body"},
      {"/drop-body", "Body", "partial"},
      // Silence on any hop of a redirect chain counts.
      {"/redirect-to?location=/stall-head%3Fseconds%3D30", "Request", "waiting for the response"},
  };
  TestHttpServer server;
  HttpTimeouts short_timeouts{.response = std::chrono::milliseconds(300), .body = std::chrono::milliseconds(300)};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    auto response = http_get(server.url(c.path), kPageAccept, short_timeouts);
    ASSERT_FALSE(response);
    EXPECT_EQ(kind_name(response.error().kind), c.kind);
    EXPECT_NE(response.error().detail.find(c.detail_part), std::string::npos) << response.error().detail;
  }
}

TEST_F(HttpClientTest, TimeOutsCountSilenceNotTotalTime) {
  // The body stalls for longer than the response's bound but well within
  // the body's own: one bound over the whole exchange would fail here.
  TestHttpServer server;
  HttpTimeouts timeouts{.response = std::chrono::milliseconds(500), .body = std::chrono::seconds(20)};
  auto response = http_get(server.url("/stall-body?seconds=1.5&finish=1"), kPageAccept, timeouts);
  ASSERT_TRUE(response) << response.error().detail;
  EXPECT_EQ(response->body.size(), 1000u);

  // A page sent a byte at a time over twice the bound arrives whole: only
  // silence ends a request.
  HttpTimeouts short_silence{.response = std::chrono::milliseconds(600), .body = std::chrono::milliseconds(600)};
  auto slow = http_get(server.url("/trickle?count=12&every=0.1"), kPageAccept, short_silence);
  ASSERT_TRUE(slow) << slow.error().detail;
  EXPECT_EQ(slow->body, "<p>xxxxx</p>\n");
}

}  // namespace
}  // namespace vellumry::net
