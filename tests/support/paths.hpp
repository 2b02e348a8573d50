#pragma once
#include <filesystem>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "platform/temp_dir.hpp"

namespace vellumry::testing {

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

std::string read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, const std::string& content);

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

// Skips the current test when ../shared/<sub> is not there (a clone elsewhere).
#define VELLUMRY_REQUIRE_SHARED(sub)                                                          \
  do {                                                                                        \
    if (!std::filesystem::exists(::vellumry::testing::shared_dir() / (sub)))                  \
      GTEST_SKIP() << "needs " << (::vellumry::testing::shared_dir() / (sub)).string()        \
                   << ", which is not present (the shared data lives beside the project)"; \
  } while (0)
