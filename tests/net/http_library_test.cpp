// The HTTP library is loaded only when a run fetches something: without it,
// local conversions work and a fetch fails with a clear message.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "support/process.hpp"

namespace vellumry {
namespace {

namespace fs = std::filesystem;
using testing::after_banner;
using testing::RunOptions;
using testing::RunResult;

TEST(HttpLibrary, UnloadableLibraryFailsOnlyTheFetch) {
  // A broken library of the same name, found first through the search path.
  const fs::path dir = fs::temp_directory_path() / ("vellumry-no-curl-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  std::ofstream(dir / "libcurl.so.4") << "not a library";
  std::ofstream(dir / "page.html") << "<p>Hello <b>world</b></p>";
  RunOptions options;
  options.env = {{"LD_LIBRARY_PATH", dir.string()}};

  RunResult local = testing::run_vellumry({"-i", (dir / "page.html").string()}, options);
  EXPECT_EQ(local.status, 0) << local.err;
  EXPECT_EQ(local.out, "Hello **world**\n");

  RunResult fetch = testing::run_vellumry({"-i", "http://127.0.0.1:9/page"}, options);
  EXPECT_EQ(fetch.status, 1);
  const std::string err = after_banner(fetch.err);
  EXPECT_TRUE(err.starts_with("Error: Failed to create HTTP client: cannot load the HTTP library (")) << err;
  EXPECT_NE(err.find("libcurl.so.4"), std::string::npos) << err;
  fs::remove_all(dir);
}

}  // namespace
}  // namespace vellumry
