// Where the pictures of a page point in the Markdown, through the built
// binary: at the page's address for a fetched page, at the stored copy with
// --download-images, and as written for files, batches and standard input.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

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

}  // namespace
}  // namespace vellumry
