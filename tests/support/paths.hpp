#pragma once
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "platform/temp_dir.hpp"

namespace vellumry::testing {

// A path of the machine that built the tests (a file the build made), as
// the test sees it: the Windows tests run under wine.
// What the program puts between a directory as given and a name in it.
#ifdef _WIN32
inline const std::string kSeparator = "\\";
#else
inline const std::string kSeparator = "/";
#endif
std::filesystem::path build_path(std::string_view path);
// The built vellumry binary.
std::filesystem::path binary_path();
// The project's source tree (for fixtures under tests/fixtures).
std::filesystem::path source_dir();
std::filesystem::path fixture(const std::string& name);
// ../shared beside the project: conformance data and the corpus. May be absent.
std::filesystem::path shared_dir();

// A fresh empty directory, removed with its contents when the object dies.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
  std::optional<platform::TempDirectory> dir_;
};

// Whether symbolic links can be made here (wine makes none: it lacks
// CreateSymbolicLinkW; Windows itself asks for a privilege).
bool symlinks_work();

// What the system says, as the program shows it, when a file operation
// fails for these common causes: fixed texts on POSIX; on Windows those the
// system gives (wine's words differ from Windows'), asked of it once.
struct SystemTexts {
  std::string missing_file;     // reading a file that is not there
  std::string missing_folder;   // writing a file into a folder that is not there
  std::string read_directory;   // reading a directory as a file
  std::string write_directory;  // writing a file where a directory stands
  std::string list_missing;     // listing a directory that is not there
};
const SystemTexts& system_texts();

std::string read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, const std::string& content);
// Every file below `dir` with its content; a link is shown as "-> target".
std::map<std::string, std::string> tree_of(const std::filesystem::path& dir);

}  // namespace vellumry::testing

// Skips the current test on Windows, where what it needs is not there (a
// pseudo-terminal, a FIFO, /proc, POSIX permissions or signals): `why` says which.
#ifdef _WIN32
#define VELLUMRY_SKIP_ON_WINDOWS(why) GTEST_SKIP() << "not on Windows: " << (why)
#else
#define VELLUMRY_SKIP_ON_WINDOWS(why) \
  do {                                \
  } while (0)
#endif
// Skips the current test except on Windows: what it checks is Windows' own.
#ifdef _WIN32
#define VELLUMRY_REQUIRE_WINDOWS(why) \
  do {                                \
  } while (0)
#else
#define VELLUMRY_REQUIRE_WINDOWS(why) GTEST_SKIP() << "only on Windows: " << (why)
#endif

// Skips the current test when no symbolic link can be made (symlinks_work()).
#define VELLUMRY_REQUIRE_SYMLINKS()                                                              \
  do {                                                                                           \
    if (!::vellumry::testing::symlinks_work())                                                   \
      GTEST_SKIP() << "needs symbolic links, which this system cannot make (wine cannot at all)"; \
  } while (0)

// Skips the current test when ../shared/<sub> is not there (a clone elsewhere).
#define VELLUMRY_REQUIRE_SHARED(sub)                                                          \
  do {                                                                                        \
    if (!std::filesystem::exists(::vellumry::testing::shared_dir() / (sub)))                  \
      GTEST_SKIP() << "needs " << (::vellumry::testing::shared_dir() / (sub)).string()        \
                   << ", which is not present (the shared data lives beside the project)"; \
  } while (0)
