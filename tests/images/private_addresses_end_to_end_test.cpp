// The pictures of a page from a public address are never fetched from the
// machine itself or its local networks, whatever the spelling, name or
// redirect that leads there. The test's "public" site is a server on
// 127.0.0.1 that the program's test hook counts as public; the services it
// must not reach are a second server on 127.0.0.1.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/http_server.hpp"
#include "support/paths.hpp"
#include "support/process.hpp"

#ifndef _WIN32
#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace vellumry {
namespace {

namespace fs = std::filesystem;
using testing::after_banner;
using testing::percent_encode;
using testing::read_file;
using testing::RunOptions;
using testing::RunResult;
using testing::TempDir;
using testing::TestHttpServer;

// This machine's own name when it resolves to 127.0.0.1 only: a name (no
// address as written) that leads to the loopback address.
std::optional<std::string> loopback_host_name() {
#ifdef _WIN32
  // With no name given here, the two cases that need one are left out on Windows.
  return std::nullopt;
#else
  char name[256] = "";
  // The zeroed buffer and the length one short of its size keep a terminator at the end even if a
  // long name is cut off.
  if (::gethostname(name, sizeof name - 1) != 0 || std::string_view(name).empty()) return std::nullopt;
  addrinfo hints{};
  // One socket type gives one entry per address instead of one per type. The family stays
  // unspecified, so IPv6 addresses are listed too, and a name that also leads to ::1 is ruled out
  // below.
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (::getaddrinfo(name, nullptr, &hints, &found) != 0) return std::nullopt;
  bool loopback = found != nullptr;
  for (addrinfo* entry = found; entry; entry = entry->ai_next) {
    char host[64] = "";
    ::getnameinfo(entry->ai_addr, entry->ai_addrlen, host, sizeof host, nullptr, 0, NI_NUMERICHOST);
    if (std::string_view(host) != "127.0.0.1") loopback = false;
  }
  ::freeaddrinfo(found);
  if (!loopback) return std::nullopt;
  return std::string(name);
#endif
}

// Each test gets its own two servers and folder, so request counts and stored pictures start from
// nothing. Both servers share one address and differ only by port, which is what lets one of them
// count as public.
class PrivateAddresses : public ::testing::Test {
 protected:
  // The output name page.md decides that pictures land in page.img, the folder stored() reads.
  // Proxy variables are unset so that a proxy of the surrounding environment takes no part in the
  // requests.
  RunResult run(const std::string& page, std::vector<std::string> extra = {}, bool hook = true) {
    std::vector<std::string> args{"-i", page, "-o", "page.md", "--download-images"};
    args.insert(args.end(), extra.begin(), extra.end());
    RunOptions options;
    options.cwd = dir_.path();
    options.unset_env = testing::kProxyVariables;
    // Only the port of site_ is named, so service_ stays a loopback address to the program.
    if (hook) options.env = {{"VELLUMRY_TEST_HOOK_PUBLIC_PORT", std::to_string(site_.port())}};
    return testing::run_vellumry(args, options);
  }

  // The HTML travels in the query and comes back as the page. It must be encoded, or an & or # in
  // it would end the parameter early.
  std::string page_at(const TestHttpServer& server, const std::string& html) const {
    return server.url("/pictures/page.html?type=text/html&body=" + percent_encode(html));
  }

  // Maps file names to contents, so one comparison finds missing, extra and wrong pictures.
  // Without a page.img folder the map is empty; iterating over a missing folder would throw.
  std::map<std::string, std::string> stored() const {
    std::map<std::string, std::string> files;
    if (!fs::exists(dir_ / "page.img")) return files;
    for (const auto& entry : fs::directory_iterator(dir_ / "page.img"))
      files[entry.path().filename().string()] = read_file(entry.path());
    return files;
  }

  TestHttpServer site_;     // the public web site (by the test hook)
  TestHttpServer service_;  // a service on the loopback address
  TempDir dir_;
};

TEST_F(PrivateAddresses, APublicPageGetsNoPicturesFromThem) {
  VELLUMRY_REQUIRE_HTTP();
#if VELLUMRY_TEST_HTTP
  const std::string port = std::to_string(service_.port());
  const std::string site = site_.origin();
  struct Case {
    std::string source;
    std::string why;
  };
  std::vector<Case> cases = {
      {"http://127.0.0.1:" + port + "/pictures/a.png", "127.0.0.1 is a loopback address"},
      {"http://0x7f.1:" + port + "/pictures/b.png", "127.0.0.1 is a loopback address"},
      {"http://2130706433:" + port + "/pictures/c.png", "127.0.0.1 is a loopback address"},
      {"http://0177.0.0.1:" + port + "/pictures/d.png", "127.0.0.1 is a loopback address"},
      {"http://[::ffff:127.0.0.1]:" + port + "/pictures/e.png", "[::ffff:7f00:1] is a loopback address"},
      {"http://[::1]:" + port + "/pictures/f.png", "[::1] is a loopback address"},
      {"http://[::]:" + port + "/pictures/g.png", "[::] is an unspecified address"},
      {"http://0.0.0.0:" + port + "/pictures/h.png", "0.0.0.0 is an unspecified address"},
      {"http://LocalHost.:" + port + "/pictures/i.png", "localhost. is a loopback address"},
      {"http://10.0.0.1:" + port + "/pictures/j.png", "10.0.0.1 is a private address"},
      {"http://169.254.169.254/latest/meta-data", "169.254.169.254 is a link-local address"},
      {site + "/redirect-to?location=" + percent_encode("http://127.0.0.1:" + port + "/pictures/k.png"),
       "redirected to http://127.0.0.1:" + port + "/pictures/k.png: 127.0.0.1 is a loopback address"},
  };
  if (auto name = loopback_host_name()) {
    // Known only once the name is resolved: refused at the connection.
    cases.push_back({"http://" + *name + ":" + port + "/pictures/l.png", *name + " leads to 127.0.0.1, a loopback address"});
    // Here the first request goes to the public site, so the refusal has to come while following
    // its redirect.
    cases.push_back({site + "/redirect-to?location=" + percent_encode("http://" + *name + ":" + port + "/pictures/m.png"),
                     "redirected to http://" + *name + ":" + port + "/pictures/m.png: " + *name +
                         " leads to 127.0.0.1, a loopback address"});
  } else {
    std::cerr << "note: this machine's name does not resolve to 127.0.0.1 alone; the case of a name is left out\n";
  }
  // A picture of the site itself, which must still arrive: it shows that downloading works and
  // that only the other sources are refused.
  std::string html = "<p><img src=\"/pictures/own.png\" alt=own>";
  for (const Case& c : cases) html += "<img src=\"" + c.source + "\">";
  html += "</p>";

  RunResult r = run(page_at(site_, html));
  ASSERT_EQ(r.status, 0) << r.err;
  std::string expected;
  // Warnings are expected in page order, each quoting the source as the page wrote it, then one
  // total: 12 cases, or 14 with the host name.
  for (const Case& c : cases)
    expected += "Warning: image '" + c.source + "' not fetched: " + c.why +
                "; the page is on a public address (--allow-private-images fetches it)\n";
  expected += "Warning: " + std::to_string(cases.size()) + " image(s) failed to download\n";
  EXPECT_EQ(after_banner(r.err), expected);
  // The warnings alone would not prove that no request was sent; the server's own record does.
  EXPECT_EQ(service_.requests().size(), 0u) << "a picture was fetched from the loopback service";
  EXPECT_EQ(stored(), (std::map<std::string, std::string>{{"own.png", "GIF89a/pictures/own.png"}}));
  // The refused pictures keep their addresses.
  const std::string markdown = read_file(dir_ / "page.md");
  EXPECT_NE(markdown.find("![own](page.img/own.png)"), std::string::npos) << markdown;
  EXPECT_NE(markdown.find("/pictures/a.png"), std::string::npos) << markdown;

  // The user may allow them.
  fs::remove_all(dir_ / "page.img");
  const std::string allowed = "<img src=\"http://127.0.0.1:" + port + "/pictures/a.png\"><img src=\"" + site +
                              "/redirect-to?location=" + percent_encode("http://0x7f.1:" + port + "/pictures/k.png") +
                              "\">";
  // The hook is still set, so the page still counts as public and the option alone makes the
  // difference.
  r = run(page_at(site_, allowed), {"--allow-private-images"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(after_banner(r.err), "");
  // The redirected picture is named after the address in the page, redirect-to, while its bytes
  // come from the target, k.png.
  EXPECT_EQ(stored(), (std::map<std::string, std::string>{{"a.png", "GIF89a/pictures/a.png"},
                                                          {"redirect-to", "GIF89a/pictures/k.png"}}));
#endif
}

// A page that is itself on such an address may use pictures there.
TEST_F(PrivateAddresses, APageOnOneMayUseThem) {
  VELLUMRY_REQUIRE_HTTP();
#if VELLUMRY_TEST_HTTP
  const std::string port = std::to_string(service_.port());
  const std::string html = "<img src=\"http://127.0.0.1:" + port + "/pictures/a.png\"><img src=\"http://0x7f.1:" +
                           std::to_string(site_.port()) + "/pictures/b.png\">";
  // The page comes from the port the hook does not name, so it counts as a loopback page, and its
  // pictures are expected without the option.
  RunResult r = run(page_at(service_, html));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(after_banner(r.err), "");
  EXPECT_EQ(stored(), (std::map<std::string, std::string>{{"a.png", "GIF89a/pictures/a.png"},
                                                          {"b.png", "GIF89a/pictures/b.png"}}));
#endif
}

}  // namespace
}  // namespace vellumry
