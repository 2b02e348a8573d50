/*
 * Runs a Python HTTP server as a child process and reads back the requests it logged. The POSIX
 * constructor makes certificates when TLS is asked for, forks the server and blocks until the
 * child prints its port, from which origin() and url() are built. The child writes its log into
 * the object's temporary directory, and requests() parses it there. The process id and the two
 * pipe ends are the state that stop() releases, both on destruction and after a failed start. On
 * Windows the constructor starts nothing and the port stays 0.
 */
#include "support/http_server.hpp"

#ifndef _WIN32
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <cctype>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <stdexcept>

#include "support/json.hpp"
#include "support/process.hpp"
#include "util/text.hpp"

namespace vellumry::testing {

namespace {

#ifndef _WIN32
// Runs in dir, so the bare file names in args are read and written there. args must not be empty,
// as its first element names the subcommand in the error.
void openssl(const std::vector<std::string>& args, const std::filesystem::path& dir) {
  std::vector<std::string> argv{"/usr/bin/openssl"};
  argv.insert(argv.end(), args.begin(), args.end());
  RunOptions options;
  options.cwd = dir;
  options.timeout = std::chrono::seconds(60);
  RunResult run = run_program(argv, options);
  if (run.status != 0) throw std::runtime_error("openssl " + args.front() + " failed: " + run.err);
}

// A CA of our own and a server certificate signed by it, so the client's
// trust can be given and withheld without touching the system's store.
void make_certificates(const std::filesystem::path& dir) {
  // With -noenc the private keys are stored without a passphrase, so no later step stops to ask
  // for one.
  const std::vector<std::string> ec_key{"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-noenc"};
  std::vector<std::string> ca{"req", "-x509", "-days", "2", "-subj", "/CN=Vellumry test CA", "-keyout", "ca.key",
                              "-out", "ca.pem", "-addext", "basicConstraints=critical,CA:TRUE", "-addext",
                              "keyUsage=critical,keyCertSign,cRLSign"};
  // The key options go in after "req -x509" here, but after "req" alone in the server's request,
  // which has no -x509 and so yields a signing request instead of a certificate.
  ca.insert(ca.begin() + 2, ec_key.begin(), ec_key.end());
  openssl(ca, dir);
  std::vector<std::string> request{"req", "-subj", "/CN=localhost", "-keyout", "server.key", "-out", "server.csr"};
  request.insert(request.begin() + 1, ec_key.begin(), ec_key.end());
  openssl(request, dir);
  write_file(dir / "server.ext",
             "subjectAltName=IP:127.0.0.1,DNS:localhost\nbasicConstraints=CA:FALSE\n"
             "keyUsage=critical,digitalSignature\nextendedKeyUsage=serverAuth\n");
  // This has to come last: it needs ca.pem and ca.key from the first call and server.csr from the
  // second.
  openssl({"x509", "-req", "-days", "2", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-set_serial",
           "1", "-extfile", "server.ext", "-out", "server.pem"},
          dir);
}

// Call it directly on the result of the system call, because the message is read from errno, which
// a call in between could change.
void check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string(what) + ": " + std::strerror(errno));
}
#endif

}  // namespace

std::optional<std::string> RecordedRequest::header(std::string_view name) const {
  for (const auto& [key, value] : headers)
    if (text::ascii_iequals(key, name)) return value;
  return std::nullopt;
}

#ifdef _WIN32
// The server is a Linux program, which a Windows test cannot start and read
// under wine: until it is started from the Linux side, nothing listens here
// (the tests that need it skip: VELLUMRY_REQUIRE_HTTP).
TestHttpServer::TestHttpServer(TestHttpServerOptions options) : tls_(options.tls) {}

TestHttpServer::~TestHttpServer() = default;

void TestHttpServer::stop() {}
#else
TestHttpServer::TestHttpServer(TestHttpServerOptions options) : tls_(options.tls) {
  std::vector<std::string> argv{"python3", (source_dir() / "tests" / "support" / "http_server.py").string(),
                                "--log", (dir_ / "requests.jsonl").string()};
  if (tls_) {
    make_certificates(dir_.path());
    ca_file_ = dir_ / "ca.pem";
    argv.insert(argv.end(), {"--cert", (dir_ / "server.pem").string(), "--key", (dir_ / "server.key").string()});
  }

  // Close-on-exec, so that no other child of the test holds the server's
  // standard input open after the test is gone.
  int in_pipe[2], out_pipe[2];
  check(::pipe2(in_pipe, O_CLOEXEC) == 0, "pipe");
  check(::pipe2(out_pipe, O_CLOEXEC) == 0, "pipe");
  pid_t pid = ::fork();
  check(pid >= 0, "fork");
  // dup2 leaves close-on-exec off on the copies, so descriptors 0 and 1 survive the exec while the
  // four original pipe ends close.
  if (pid == 0) {
    ::dup2(in_pipe[0], STDIN_FILENO);
    ::dup2(out_pipe[1], STDOUT_FILENO);
    std::vector<char*> args;
    for (auto& arg : argv) args.push_back(arg.data());
    args.push_back(nullptr);
    ::execvp(args[0], args.data());
    // Reached only when execvp fails. _exit skips the exit handlers and the buffered output
    // inherited from the test; the parent sees its pipe end and reports the failed start.
    _exit(127);
  }
  // The parent must drop its copy of the write end below, or a child that dies early would never
  // show up as end of file in the reading loop.
  pid_ = pid;
  ::close(in_pipe[0]);
  ::close(out_pipe[1]);
  stdin_fd_ = in_pipe[1];
  stdout_fd_ = out_pipe[0];

  // The first line of its output is the port it listens on.
  std::string line;
  while (line.find('\n') == std::string::npos) {
    pollfd pfd{stdout_fd_, POLLIN, 0};
    int ready = ::poll(&pfd, 1, 30000);
    if (ready < 0 && errno == EINTR) continue;
    char buffer[64];
    // A timeout and a poll error both count as 0 bytes, so they take the same failure path as end
    // of file.
    ssize_t got = ready > 0 ? ::read(stdout_fd_, buffer, sizeof buffer) : 0;
    if (got <= 0) {
      // The destructor does not run for an object whose constructor throws, so the child and the
      // pipes are released here.
      stop();
      throw std::runtime_error("the test HTTP server did not start");
    }
    line.append(buffer, static_cast<size_t>(got));
  }
  // stoi stops at the newline: "8123\n" gives 8123.
  port_ = static_cast<std::uint16_t>(std::stoi(line));
}

// The body runs before dir_ is destroyed, so the child has ended before its log and keys are
// removed.
TestHttpServer::~TestHttpServer() { stop(); }

// Each value is reset to -1 once released, so a second call does nothing. waitpid reaps the child
// and is retried when a signal interrupts it.
void TestHttpServer::stop() {
  if (stdin_fd_ >= 0) ::close(stdin_fd_);
  if (stdout_fd_ >= 0) ::close(stdout_fd_);
  stdin_fd_ = stdout_fd_ = -1;
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
  }
}

#endif

std::string TestHttpServer::origin() const {
  return std::string(tls_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_);
}

std::string TestHttpServer::url(std::string_view path) const { return origin() + std::string(path); }

// Reads the whole log again on each call; a log that does not exist yet gives an empty list. Each
// line needs all four keys, as find() returns nullptr for a missing one.
std::vector<RecordedRequest> TestHttpServer::requests() const {
  std::vector<RecordedRequest> out;
  std::ifstream log(dir_ / "requests.jsonl");
  for (std::string line; std::getline(log, line);) {
    if (line.empty()) continue;
    JsonValue entry = parse_json(line);
    RecordedRequest request;
    request.request_line = entry.find("request_line")->as_string();
    request.method = entry.find("method")->as_string();
    request.target = entry.find("target")->as_string();
    for (const JsonValue& pair : entry.find("headers")->as_array())
      request.headers.emplace_back(pair.as_array().at(0).as_string(), pair.as_array().at(1).as_string());
    out.push_back(std::move(request));
  }
  return out;
}

std::string percent_encode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  // The bytes are taken as unsigned so that the shift gives an index from 0 to 15: byte 0xC3 has
  // halves 12 and 3 and becomes "%C3".
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

}  // namespace vellumry::testing
