#pragma once
// Files read and written piece by piece, and second names for files: a
// picture is copied without being held whole, and stored once however many
// folders hold it.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/directory.hpp"
#include "util/error.hpp"

namespace vellumry::platform {

// A regular file open for reading. Devices, pipes and directories are
// refused without being read, as read_regular_file refuses them.
class FileReader {
 public:
  FileReader() = default;  // not open
  // Error: the system's description ("not a regular file" for a device or pipe).
  static Result<FileReader> open(const std::filesystem::path& path);

  FileReader(FileReader&& other) noexcept;
  FileReader& operator=(FileReader&& other) noexcept;
  FileReader(const FileReader&) = delete;
  FileReader& operator=(const FileReader&) = delete;
  ~FileReader();

  // The size and identity the file had when it was opened.
  std::uint64_t size() const { return size_; }
  const FileIdentity& identity() const { return identity_; }
  // Up to `room` bytes into `buffer`; 0 at the end of the file.
  Result<std::size_t> read(char* buffer, std::size_t room);

 private:
  static constexpr std::intptr_t kNoHandle = -1;
  std::intptr_t handle_ = kNoHandle;
  std::uint64_t size_ = 0;
  FileIdentity identity_;
};

// A file written piece by piece beside its destination under a fresh name,
// then moved over the destination by commit(): a link at the destination is
// replaced, never written through, and a file given up uncommitted (a
// failure, an interrupt) leaves no trace and the earlier file as it was.
// Runs of zero bytes may be left as holes where the file system keeps them.
class FileReplacement {
 public:
  FileReplacement() = default;  // nothing begun
  // An empty final component names the directory itself, which fails.
  static Result<FileReplacement> begin(const std::filesystem::path& destination);

  FileReplacement(FileReplacement&& other) noexcept;
  FileReplacement& operator=(FileReplacement&& other) noexcept;
  FileReplacement(const FileReplacement&) = delete;
  FileReplacement& operator=(const FileReplacement&) = delete;
  ~FileReplacement();

  Result<void> write(std::string_view piece);
  // The identity of the file written, now at the destination.
  Result<FileIdentity> commit();

 private:
  void discard();
  std::intptr_t handle_ = -1;
  std::filesystem::path destination_;
  std::string temporary_;   // as the system was given it
  std::uint64_t written_ = 0;
  bool hole_at_end_ = false;  // the last piece was skipped over: the size is set at commit
};

// Gives the file at `existing` a second name, `destination` (a hard link):
// whatever stood at the destination is replaced, a link there included,
// never written through. Fails where the file system keeps no such names,
// or across file systems; the caller then copies.
Result<void> replace_with_link(const std::filesystem::path& existing, const std::filesystem::path& destination);

}  // namespace vellumry::platform
