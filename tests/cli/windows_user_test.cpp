// What a Windows user meets around the conversion: the help asked for as
// Windows programs are, a start from Explorer, pictures on another drive,
// names Windows' own programs cannot handle, and messages in the system's
// own words. Where POSIX has no such thing, its program is shown to do as
// it always did.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "cli/parse.hpp"
#include "platform/io.hpp"
#include "platform/paths.hpp"
#include "platform/random.hpp"
#include "support/paths.hpp"
#include "support/process.hpp"

namespace vellumry {
namespace {

namespace fs = std::filesystem;
using testing::after_banner;
using testing::read_file;
using testing::RunOptions;
using testing::run_vellumry;
using testing::TempDir;
using testing::write_file;

RunOptions in(const fs::path& cwd) {
  RunOptions options;
  options.cwd = cwd;
  return options;
}

std::vector<std::string> names_in(const fs::path& directory) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(directory)) names.push_back(platform::path_string(entry.path().filename()));
  std::sort(names.begin(), names.end());
  return names;
}

TEST(WindowsUser, HelpAsWindowsProgramsAreAsked) {
  for (const char* asked : {"/?", "-?"}) {
    SCOPED_TRACE(asked);
    auto run = run_vellumry({asked});
#ifdef _WIN32
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_TRUE(run.out.starts_with("Vellumry 1.6.0: HTML to Markdown Converter")) << run.out;
    // Examples as typed in cmd and in PowerShell.
    EXPECT_NE(run.out.find("\n  type input.html | vellumry.exe\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("\n  vellumry.exe --directory .\\html_docs\n"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("cat input.html"), std::string::npos) << run.out;
#else
    // A POSIX shell's programs take neither: "-?" is an unknown option, "/?" a path.
    if (std::string_view(asked) == "-?") EXPECT_EQ(run.status, 2);
#endif
  }
}

// A single output under a name Windows' own programs could not open or
// delete is refused before anything is written; on POSIX such names are
// names like any other.
TEST(WindowsUser, OutputNamesWindowsCannotHandleAreRefused) {
  struct Case {
    const char* name;
    const char* why;  // empty: written
  };
  const std::string dot_or_space = "a name ending in a dot or a space, which Windows' own programs cannot open or delete";
  const Case cases[] = {
      {"trail.md.", "dot"},     {"notes .md ", "dot"},  {"CON", "device"},     {"nul.md", "device"},
      {"Aux .txt", "device"},   {"com1.md", "device"},  {"LPT9", "device"},    {"conin$", "device"},
      {"console.md", ""},       {"con-notes.md", ""},   {"com10.md", ""},      {"nul", "device"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    write_file(dir / "page.html", "<p>page</p>");
    auto run = run_vellumry({"-i", "page.html", "-o", c.name}, in(dir.path()));
#ifdef _WIN32
    const std::string why = std::string(c.why);
    if (!why.empty()) {
      EXPECT_EQ(run.status, 1);
      const std::string reason =
          why == "dot" ? dot_or_space : "'" + std::string(c.name) + "' names a device on Windows, never a file";
      EXPECT_EQ(after_banner(run.err), "Error: Failed to write output file '" + std::string(c.name) + "': " + reason + "\n");
      EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"page.html"});
      continue;
    }
#endif
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(read_file(dir / c.name), "page\n");
  }
}

// A single input named like a device is the file of that name, as in a tree.
TEST(WindowsUser, AnInputNamedLikeADeviceIsTheFile) {
  TempDir dir;
  fs::create_directory(dir / "dev");
  // (Made as the program makes files: a plain write would open the device.)
  ASSERT_TRUE(platform::replace_file(dir / "dev" / "CON.html", "<p>con page</p>"));
  ASSERT_TRUE(platform::replace_file(dir / "dev" / "aux.htm", "<p>aux page</p>"));
  const std::string& sep = testing::kSeparator;
  auto con = run_vellumry({"-q", "-i", "dev" + sep + "CON.html"}, in(dir.path()));
  EXPECT_EQ(con.status, 0) << con.err;
  EXPECT_EQ(con.out, "con page\n");
  auto aux = run_vellumry({"-q", "-i", "dev" + sep + "aux.htm", "-o", "aux-page.md"}, in(dir.path()));
  EXPECT_EQ(aux.status, 0) << aux.err;
  EXPECT_EQ(read_file(dir / "aux-page.md"), "aux page\n");
  // None there: an error, never the null device's empty page.
  auto nul = run_vellumry({"-q", "-i", "nul.htm"}, in(dir.path()));
  EXPECT_EQ(nul.status, 1);
  EXPECT_EQ(nul.out, "");
  EXPECT_EQ(nul.err, "Error: Failed to read input file 'nul.htm': " + testing::system_texts().missing_file + "\n");
}

// Errors in the system's own numbering: never a C library code that means
// something else to Windows (its error 21 is "The device is not ready").
TEST(WindowsUser, MessagesAreInTheSystemsOwnNumbering) {
  TempDir dir;
  fs::create_directory(dir / "afolder");
  auto run = run_vellumry({"-q", "-i", "afolder"}, in(dir.path()));
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "Error: Failed to read input file 'afolder': " + testing::system_texts().read_directory + "\n");
#ifdef _WIN32
  EXPECT_EQ(run.err.find("(os error 21)"), std::string::npos) << run.err;
#else
  EXPECT_EQ(run.err, "Error: Failed to read input file 'afolder': Is a directory (os error 21)\n");
#endif
}

// One separator between a folder and a name, however the folder was typed.
TEST(WindowsUser, AFolderTypedWithItsSeparatorKeepsOne) {
  TempDir dir;
  fs::create_directories(dir / "docs" / "dev");
  write_file(dir / "docs" / "dev" / "a.html", "<p>a</p>");
  write_file(dir / "docs" / "dev" / "b.html", "<p>b</p>");
  const std::string& sep = testing::kSeparator;
  const std::string folder = platform::path_string(dir / "docs" / "dev") + sep;
  auto run = run_vellumry({"-d", folder}, in(dir.path()));
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.err.find("[1/2] Processing: " + folder + "a.html -> " + folder + "a.md\n"), std::string::npos) << run.err;
  EXPECT_EQ(run.err.find(sep + sep), std::string::npos) << run.err;
}

// A console that shows escape sequences raw (Windows before 10) gets no
// styles, whatever --color says; a pipe asked for them gets them.
TEST(WindowsUser, NoStylesWhereTheConsoleShowsThemRaw) {
  using cli::Args;
  struct Case {
    Args::Color color;
    cli::Terminals terminals;
    bool out_styled;
    bool err_styled;
  };
  const cli::Terminals console{true, true, false, false, false};
  const cli::Terminals raw_console{true, true, false, true, true};
  const cli::Terminals pipes{false, false, false, false, false};
  const Case cases[] = {
      {Args::Color::Auto, console, true, true},      {Args::Color::Auto, raw_console, false, false},
      {Args::Color::Always, raw_console, false, false}, {Args::Color::Always, pipes, true, true},
      {Args::Color::Auto, pipes, false, false},
  };
  for (const Case& c : cases) {
    const cli::Styles styles = cli::styles_for(c.color, c.terminals);
    EXPECT_EQ(styles.stdout_styled, c.out_styled);
    EXPECT_EQ(styles.stderr_styled, c.err_styled);
  }
}

#ifdef _WIN32
// Started from Explorer the console window is the program's own: the stand-in
// for the console's process list says it holds this program alone.
RunOptions from_explorer(const fs::path& cwd) {
  RunOptions options = in(cwd);
  options.env = {{"VELLUMRY_TEST_CONSOLE_PROCESSES", "1"}};
  return options;
}
#endif

TEST(WindowsUser, StartedFromExplorer) {
  VELLUMRY_REQUIRE_WINDOWS("a console window of its own is a Windows thing");
#ifdef _WIN32
  constexpr std::string_view kPrompt = "\nPress any key to close this window . . .\n";
  TempDir dir;
  // A double click: the help, then a key.
  auto help = run_vellumry({}, from_explorer(dir.path()));
  EXPECT_EQ(help.status, 0);
  EXPECT_TRUE(help.out.starts_with("Vellumry 1.6.0: HTML to Markdown Converter")) << help.out;
  EXPECT_NE(help.out.find("type input.html | vellumry.exe"), std::string::npos);
  EXPECT_EQ(help.err, kPrompt);

  // A page, a folder and a help file's stand-in dropped on it: each beside itself.
  fs::create_directories(dir / "drop" / "site");
  write_file(dir / "drop" / "page.html", "<h1>Dropped</h1>");
  write_file(dir / "drop" / "site" / "a.html", "<p>a</p>");
  write_file(dir / "drop" / "site" / "b.htm", "<p>b</p>");
  const std::string page = platform::path_string(dir / "drop" / "page.html");
  const std::string site = platform::path_string(dir / "drop" / "site");
  const std::string missing = platform::path_string(dir / "drop" / "gone.html");
  auto dropped = run_vellumry({page, site}, from_explorer(dir.path()));
  EXPECT_EQ(dropped.status, 0) << dropped.err;
  EXPECT_EQ(dropped.out, "");
  EXPECT_EQ(read_file(dir / "drop" / "page.md"), "# Dropped\n");
  EXPECT_EQ(read_file(dir / "drop" / "site" / "a.md"), "a\n");
  EXPECT_EQ(read_file(dir / "drop" / "site" / "b.md"), "b\n");
  const std::string err = after_banner(dropped.err);
  EXPECT_TRUE(err.starts_with(page + " -> " + platform::path_string(dir / "drop" / "page.md") + "\n")) << err;
  EXPECT_TRUE(err.ends_with(std::string("\nSummary:\n  Total:   2\n  Success: 2\n  Failed:  0\n") + std::string(kPrompt)))
      << err;

  // One that fails is counted, and the window still waits.
  auto some = run_vellumry({missing, page}, from_explorer(dir.path()));
  EXPECT_EQ(some.status, 2);
  EXPECT_NE(some.err.find("Error: Failed to read input file '" + missing + "': "), std::string::npos) << some.err;
  EXPECT_TRUE(some.err.ends_with(std::string("\nSummary:\n  Total:   2\n  Success: 1\n  Failed:  1\n") +
                                 std::string(kPrompt)))
      << some.err;

  // A command line with options runs as typed, then waits.
  auto typed = run_vellumry({"-q", "-i", page}, from_explorer(dir.path()));
  EXPECT_EQ(typed.status, 0);
  EXPECT_EQ(typed.out, "# Dropped\n");
  EXPECT_EQ(typed.err, kPrompt);
#endif
}

// A picture stored on another drive than the Markdown has no relative path
// from it: the reference is a file URL.
TEST(WindowsUser, PicturesOnAnotherDrive) {
  VELLUMRY_REQUIRE_WINDOWS("drives are a Windows thing");
#ifdef _WIN32
  TempDir dir;
  write_file(dir / "red.png", std::string("\x89PNG\r\n\x1A\n-picture"));
  write_file(dir / "page.html", "<p><img src=red.png alt=red></p>");
  // Wine gives C: to its prefix and Z: to the whole file system.
  const std::string own = platform::path_string(dir.path().root_name());
  const fs::path other_root = platform::to_path(own == "C:" || own == "c:" ? "Z:\\" : "C:\\");
  if (!fs::exists(other_root)) GTEST_SKIP() << "no drive " << platform::path_string(other_root);
  const fs::path images = other_root / ("vellumry pictures-" + platform::random_token(8));
  auto run = run_vellumry({"-q", "-i", "page.html", "-o", "page.md", "--download-images", "--images-dir",
                           platform::path_string(images)},
                          in(dir.path()));
  std::error_code error;
  const bool stored = fs::exists(images / "red.png", error);
  fs::remove_all(images, error);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(stored);
  std::string url = "file:///" + platform::generic_path_string(images / "red.png");
  url.replace(url.find(' '), 1, "%20");
  EXPECT_EQ(read_file(dir / "page.md"), "![red](" + url + ")\n");
#endif
}

}  // namespace
}  // namespace vellumry
