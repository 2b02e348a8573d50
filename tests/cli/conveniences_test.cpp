// What a command-line tool is expected to do for the people who script it:
// a version, quiet and colour switches, progress on a terminal, clean pipes,
// "-" as standard output, the input as an argument, options that do nothing
// named, and time-outs that count silence.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "support/http_server.hpp"
#include "support/paths.hpp"
#include "support/process.hpp"

namespace vellumry {
namespace {

namespace fs = std::filesystem;
using testing::after_banner;
using testing::kBanner;
using testing::RunOptions;
using testing::run_program;
using testing::run_vellumry;
using testing::TempDir;

RunOptions in(const fs::path& cwd) {
  RunOptions options;
  options.cwd = cwd;
  return options;
}

TEST(Conveniences, VersionQuietAndStandardOutput) {
  TempDir dir;
  testing::write_file(dir / "page.html", "<h1>T</h1>");
  for (const char* flag : {"--version", "-V"}) {
    auto version = run_vellumry({flag});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "vellumry " VELLUMRY_VERSION "\n");
    EXPECT_EQ(version.err, "");
  }
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string out;
    std::string err;  // after nothing: -q prints no banner
  };
  const Case cases[] = {
      {{"-q", "page.html"}, 0, "# T\n", ""},
      {{"-q", "-i", "page.html", "-o", "-"}, 0, "# T\n", ""},
      {{"-q", "missing.html"}, 1, "",
       "Error: Failed to read input file 'missing.html': " + testing::system_texts().missing_file + "\n"},
      {{"page.html", "-o", "-"}, 0, "# T\n", kBanner},
      {{"-q", "page.html", "--images-dir", "x", "--chm-split", "--chm-heading-offset", "9"}, 0, "# T\n",
       "Warning: --images-dir has no effect without --download-images\n"
       "Warning: --chm-split has no effect: the input is not a CHM file\n"
       "Warning: --chm-heading-offset 9 is outside 1-6\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    auto run = run_vellumry(c.args, in(dir.path()));
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.err, c.err);
  }
  EXPECT_FALSE(fs::exists(dir / "-"));

  // A quiet batch shows only the files that failed, with their progress line.
  const fs::path tree = dir / "tree";
  fs::create_directories(tree);
  testing::write_file(tree / "a.html", "<p>a</p>");
  testing::write_file(tree / "b.html", std::string("\0\x01", 2));
  auto batch = run_vellumry({"-q", "-d", tree.string()});
  EXPECT_EQ(batch.status, 2);
  // (A batch names its files by the directory as given and the system's separator.)
  const std::string t = tree.string();
  EXPECT_EQ(batch.err, "[2/2] Processing: " + t + testing::kSeparator + "b.html -> " + t + testing::kSeparator +
                           "b.md" + "\n    Error: Failed to read '" + t + testing::kSeparator +
                           "b.html': stream did not contain valid UTF-8\n");
}

// A reader that stops early (`| head -1`) ends the run quietly.
TEST(Conveniences, AClosedPipeEndsTheRunQuietly) {
  VELLUMRY_SKIP_ON_WINDOWS("it closes the pipe from a POSIX shell");
#ifndef _WIN32
  TempDir dir;
  std::string page;
  for (int i = 0; i < 100000; ++i) page += "<p>line " + std::to_string(i) + "</p>";
  testing::write_file(dir / "big.html", page);
  auto run = run_program({"/bin/sh", "-c", "\"$0\" -i \"$1\" | head -1", testing::binary_path().string(),
                          (dir / "big.html").string()});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "line 0\n");
  EXPECT_EQ(run.err, kBanner);
#endif
}

// Colours follow --color, then NO_COLOR, then whether the stream is a terminal.
TEST(Conveniences, ColoursFollowTheSwitchTheEnvironmentAndTheTerminal) {
  struct Case {
    std::vector<std::string> args;
    bool terminal;
    bool no_color;
    bool styled;
  };
  const Case cases[] = {
      {{"--bogus"}, true, false, true},
      {{"--bogus"}, true, true, false},
      {{"--bogus"}, false, false, false},
      {{"--color=never", "--bogus"}, true, false, false},
      {{"--color", "always", "--bogus"}, false, true, true},
      {{"--bogus", "--color=always"}, false, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args) + (c.terminal ? " terminal" : "") + (c.no_color ? " NO_COLOR" : ""));
#ifdef _WIN32
    if (c.terminal) continue;  // (no pseudo-terminals to stand in for the console)
#endif
    RunOptions options;
    options.stderr_terminal = c.terminal;
    if (c.no_color) {
      options.env = {{"NO_COLOR", "1"}};
    } else {
      options.unset_env = {"NO_COLOR"};
    }
    auto run = run_vellumry(c.args, options);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err.find("\x1b["), c.styled ? 0u : std::string::npos) << run.err;
  }
}

// On a terminal a batch shows one line that changes in place and is gone at
// the end; through a pipe it prints the lines it always printed.
TEST(Conveniences, ProgressOnATerminalIsOneLine) {
  VELLUMRY_SKIP_ON_WINDOWS("it needs a pseudo-terminal");
#ifndef _WIN32
  TempDir dir;
  for (const char* name : {"a", "b", "c"}) testing::write_file(dir / (std::string(name) + ".html"), "<p>x</p>");
  const std::string d = dir.path().string();
  RunOptions terminal;
  terminal.stderr_terminal = true;
  auto shown = run_vellumry({"-d", d}, terminal);
  EXPECT_EQ(shown.status, 0);
  EXPECT_EQ(shown.err.find("Processing"), std::string::npos) << shown.err;
  // Every line the terminal receives: the banner's three, the summary's five,
  // and none between them, where only the status line is redrawn.
  EXPECT_EQ(std::count(shown.err.begin(), shown.err.end(), '\n'), 8) << shown.err;
  for (const char* name : {"a", "b", "c"})
    EXPECT_NE(shown.err.find("] " + d + testing::kSeparator + "" + name + ".html ("), std::string::npos);
  EXPECT_NE(shown.err.find("\r\x1b[K[1/3] "), std::string::npos) << shown.err;
  EXPECT_TRUE(shown.err.ends_with("\r\x1b[K\nSummary:\n  Total:   3\n  Success: 3\n  Failed:  0\n")) << shown.err;

  auto piped = run_vellumry({"-d", d});
  EXPECT_EQ(after_banner(piped.err), "[1/3] Processing: " + d + testing::kSeparator + "a.html -> " + d +
                                         testing::kSeparator + "a.md\n[2/3] Processing: " + d + testing::kSeparator +
                                         "b.html -> " + d + testing::kSeparator + "b.md\n[3/3] Processing: " + d +
                                         testing::kSeparator + "c.html -> " + d + testing::kSeparator +
                                         "c.md\n\nSummary:\n  Total:   3\n  Success: 3\n  Failed:  0\n");
#endif
}

// A request ends after so long without a byte (--timeout), however long a
// steady transfer takes.
TEST(Conveniences, TimeOutsCountSilence) {
  VELLUMRY_REQUIRE_HTTP();
#if VELLUMRY_TEST_HTTP
  testing::TestHttpServer server;
  RunOptions options;
  options.unset_env = {"http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY"};
  auto slow = run_vellumry({"-q", "--timeout", "1", server.url("/trickle?count=16&every=0.2")}, options);
  EXPECT_EQ(slow.status, 0) << slow.err;
  EXPECT_EQ(slow.out, "xxxxxxxxx\n");
  auto stalled = run_vellumry({"-q", "--timeout", "1", server.url("/stall-head?seconds=20")}, options);
  EXPECT_EQ(stalled.status, 1);
  EXPECT_EQ(stalled.err, "Error: Failed to fetch URL '" + server.url("/stall-head?seconds=20") +
                             "': timed out after 1 second without data waiting for the response\n");
#endif
}

// Pictures are fetched within the run's --timeout too: of a single page, and
// of the pages of a tree (fetched ahead on the workers or by the page's step).
TEST(Conveniences, PicturesTimeOutAsThePageDoes) {
  VELLUMRY_REQUIRE_HTTP();
#if VELLUMRY_TEST_HTTP
  testing::TestHttpServer server;
  RunOptions options;
  options.unset_env = {"http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY"};
  TempDir dir;
  const std::string picture = server.url("/stall-head?seconds=20");
  const std::string expected = "Error downloading image '" + picture +
                               "': timed out after 1 second without data waiting for the response\n"
                               "Warning: ";
  fs::create_directory(dir / "site");
  testing::write_file(dir / "site/page.html", "<p>x</p><img src=\"" + picture + "\">");
  const struct {
    const char* what;
    std::vector<std::string> args;
    std::string page;  // as the warning names it
  } cases[] = {
      {"one page", {"-q", "--timeout", "1", "--download-images", (dir / "site/page.html").string(), "-o",
                    (dir / "page.md").string()}, ""},
      {"a tree", {"-q", "--timeout", "1", "--download-images", "-d", (dir / "site").string(), "-o",
                  (dir / "out").string()}, "'" + (dir / "site").string() + testing::kSeparator + "page.html': "},
  };
  for (const auto& c : cases) {
    auto run = run_vellumry(c.args, options);
    EXPECT_EQ(run.status, 0) << c.what << ": " << run.err;
    EXPECT_EQ(run.err, expected + c.page + "1 image(s) failed to download\n") << c.what;
  }
#endif
}

}  // namespace
}  // namespace vellumry
