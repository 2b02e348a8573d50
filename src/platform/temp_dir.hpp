#pragma once
// A fresh, uniquely named directory inside the system's temporary directory,
// removed with everything in it when its owner goes away, and by the
// interrupt watcher when the process is interrupted first.
#include <filesystem>
#include <string_view>

#include "util/error.hpp"

namespace vellumry::platform {

class TempDirectory {
 public:
  // Error: the system's description. TMPDIR is honoured.
  static Result<TempDirectory> create(std::string_view prefix);

  TempDirectory(TempDirectory&& other) noexcept;
  TempDirectory& operator=(TempDirectory&& other) noexcept;
  TempDirectory(const TempDirectory&) = delete;
  TempDirectory& operator=(const TempDirectory&) = delete;
  ~TempDirectory();

  const std::filesystem::path& path() const { return path_; }

 private:
  explicit TempDirectory(std::filesystem::path path) : path_(std::move(path)) {}
  void remove();
  // The directory and everything in it removed, and struck from the interrupt
  // watcher's record: the one step each system does its own way.
  static void erase(const std::filesystem::path& path);

  std::filesystem::path path_;
};

}  // namespace vellumry::platform
