// Where the pictures of a page point in the Markdown, through the built
// binary: at the page's address for a fetched page, at the stored copy with
// --download-images, and as written for files, batches and standard input;
// pictures named like Windows devices are files like any other.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/paths.hpp"
#include "support/http_server.hpp"
#include "support/paths.hpp"
#include "support/process.hpp"

namespace vellumry {
namespace {

namespace fs = std::filesystem;
using testing::after_banner;
using testing::read_file;
using testing::RunOptions;
using testing::RunResult;
using testing::TempDir;
using testing::percent_encode;
using testing::TestHttpServer;
using testing::write_file;

constexpr const char* kPage = "<p><img src=\"img/red.png\" alt=\"r\"> <a href=\"other.html\">l</a></p>";

RunResult run(const std::vector<std::string>& args, const fs::path& cwd,
              std::optional<std::string> stdin_data = std::nullopt) {
  RunOptions options;
  options.cwd = cwd;
  options.stdin_data = std::move(stdin_data);
  options.unset_env = testing::kProxyVariables;
  return testing::run_vellumry(args, options);
}

TEST(FetchedPagePictures, OfAFetchedPageNameItsAddress) {
  VELLUMRY_REQUIRE_HTTP();
  TestHttpServer server;
  TempDir dir;
  const std::string page = server.url("/pictures/dir/page.html?type=text/html&body=" + percent_encode(kPage));
  const std::string at = server.origin() + "/pictures/dir/";

  RunResult r = run({"-i", page}, dir.path());
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "![r](" + at + "img/red.png) [l](" + at + "other.html)\n");
  EXPECT_EQ(after_banner(r.err), "");
  // The picture is named, not fetched.
  EXPECT_EQ(server.requests().size(), 1u);

  // Stored pictures are pointed at their copies, as before.
  r = run({"-i", page, "-o", "page.md", "--download-images"}, dir.path());
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(read_file(dir / "page.md"), "![r](page.img/red.png) [l](" + at + "other.html)\n");
  EXPECT_EQ(read_file(dir / "page.img" / "red.png"), "GIF89a/pictures/dir/img/red.png");
}

TEST(FetchedPagePictures, OfFilesBatchesAndStandardInputStayAsWritten) {
  TempDir dir;
  fs::create_directories(dir / "site");
  write_file(dir / "site" / "page.html", kPage);
  const std::string as_written = "![r](img/red.png) [l](other.html)\n";

  RunResult r = run({"-i", (dir / "site" / "page.html").string()}, dir.path());
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, as_written);

  r = run({"-i", "-"}, dir.path(), kPage);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, as_written);

  r = run({"--directory", (dir / "site").string()}, dir.path());
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(read_file(dir / "site" / "page.md"), as_written);
}

// Pictures named like devices (conin$.gif, con.png, nul.jpg, COMn, LPTn)
// are the files beside the page on every system, for a single page and for
// the pages of a tree: copied as any other, never the console or the null
// device, and the run neither waits on them nor leaves a temporary folder.
TEST(DeviceNamedPictures, AreFilesOfThePageOnEverySystem) {
  TempDir dir;
  const std::vector<std::string> names = {"conin$.gif", "conout$.png", "con.png", "aux.gif",
                                          "nul.jpg",    "com1.gif",    "lpt1.gif"};
  // Made and read in their exact form: on Windows the usual one is the device.
  const auto exact = [&](const fs::path& path) { return platform::exact_path(dir.path() / path); };
  const auto content = [](const std::string& name) {
    const std::string kind = name.substr(name.find('.') + 1);
    const std::string head = kind == "png" ? std::string("\x89PNG\r\n\x1A\n", 8) : kind == "jpg" ? "\xFF\xD8\xFF" : "GIF89a";
    return head + " " + name;
  };
  fs::create_directories(dir.path() / "site/sub");
  fs::create_directories(dir.path() / "tmp");
  std::string page, markdown_of_page, markdown_of_sub;
  for (const std::string& name : names) {
    write_file(exact("site/" + name), content(name));
    page += "<img src=\"" + name + "\" alt=\"" + name + "\">";
    markdown_of_page += "![" + name + "](page.img/" + name + ")";
    markdown_of_sub += "![" + name + "](more.img/" + name + ")";
  }
  write_file(dir.path() / "site/page.html", "<p>" + page + "</p>");
  std::string sub_page;
  for (const std::string& name : names) sub_page += "<img src=\"../" + name + "\" alt=\"" + name + "\">";
  write_file(dir.path() / "site/sub/more.html", "<p>" + sub_page + "</p>");

  RunOptions options;
  options.cwd = dir.path();
  options.timeout = std::chrono::seconds(60);
  options.env = {{"TMPDIR", platform::path_string(dir.path() / "tmp")},
                 {"TMP", platform::path_string(dir.path() / "tmp")},
                 {"TEMP", platform::path_string(dir.path() / "tmp")}};
  struct Case {
    std::vector<std::string> args;
    fs::path markdown;   // the page's Markdown
    fs::path pictures;   // where its pictures are stored
    std::string expected;
  };
  const Case cases[] = {
      {{"-q", "-i", "site/page.html", "-o", "page.md", "--download-images"}, "page.md", "page.img",
       markdown_of_page + "\n"},
      {{"-q", "-d", "site", "--download-images"}, "site/page.md", "site/page.img", markdown_of_page + "\n"},
      {{"-q", "-d", "site", "--download-images"}, "site/sub/more.md", "site/sub/more.img", markdown_of_sub + "\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.markdown.string());
    RunResult r = testing::run_vellumry(c.args, options);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(read_file(dir.path() / c.markdown), c.expected);
    std::vector<std::string> stored;
    for (const auto& entry : fs::directory_iterator(dir.path() / c.pictures)) stored.push_back(platform::path_string(entry.path().filename()));
    std::sort(stored.begin(), stored.end());
    std::vector<std::string> sorted = names;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(stored, sorted);
    for (const std::string& name : names) EXPECT_EQ(read_file(exact(c.pictures / name)), content(name)) << name;
    EXPECT_TRUE(fs::is_empty(dir.path() / "tmp"));
  }
}

}  // namespace
}  // namespace vellumry
