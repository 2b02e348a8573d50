#pragma once
// Starts tests/support/http_server.py on 127.0.0.1 (a port of its own) for
// the life of the object; see that file for its routes. Every request it
// receives is recorded and can be read back with requests().
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/paths.hpp"

// Skips the current test where the test server cannot be started from the
// test itself (VELLUMRY_TEST_HTTP, set in tests/CMakeLists.txt: a Windows test
// under wine cannot start the Python server; tests/windows/compare_http.py
// runs the Windows program's web requests against servers it starts).
#define VELLUMRY_REQUIRE_HTTP()                                                                         \
  do {                                                                                                  \
    if (!VELLUMRY_TEST_HTTP)                                                                            \
      GTEST_SKIP() << "needs the test HTTP server, which this build's tests cannot start (the Windows " \
                      "program's web requests are compared by tests/windows/compare_http.py)";          \
  } while (0)

namespace vellumry::testing {

struct RecordedRequest {
  std::string request_line;  // "GET /echo HTTP/1.1"
  std::string method;
  std::string target;  // origin form, or absolute form when sent to a proxy
  std::vector<std::pair<std::string, std::string>> headers;  // in the order received

  // The first header of that name, whatever its case.
  std::optional<std::string> header(std::string_view name) const;
};

struct TestHttpServerOptions {
  // Serve HTTPS with a certificate for 127.0.0.1 and localhost, signed by a
  // CA made for this server alone (ca_file()).
  bool tls = false;
};

// Every byte but letters, digits and "-._~" percent-encoded: a value fit
// for any query parameter of the routes.
std::string percent_encode(std::string_view text);

class TestHttpServer {
 public:
  explicit TestHttpServer(TestHttpServerOptions options = {});
  ~TestHttpServer();
  TestHttpServer(const TestHttpServer&) = delete;
  TestHttpServer& operator=(const TestHttpServer&) = delete;

  std::uint16_t port() const { return port_; }
  // "http://127.0.0.1:PORT" (https with TLS).
  std::string origin() const;
  // origin() + path, e.g. url("/echo").
  std::string url(std::string_view path) const;
  // The CA certificate (PEM) that signed the TLS server's certificate.
  const std::filesystem::path& ca_file() const { return ca_file_; }
  // Every request received so far, oldest first.
  std::vector<RecordedRequest> requests() const;

 private:
  void stop();

  TempDir dir_;
  bool tls_;
  std::filesystem::path ca_file_;
  int pid_ = -1;
  int stdin_fd_ = -1;  // closing it makes the server exit
  int stdout_fd_ = -1;
  std::uint16_t port_ = 0;
};

}  // namespace vellumry::testing
