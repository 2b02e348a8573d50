#pragma once
// Directory listing in the order the system returns entries.
#include <compare>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/error.hpp"

namespace vellumry::platform {

enum class EntryKind { File, Directory, Other };
enum class Links { Follow, DoNotFollow };

struct DirectoryEntry {
  std::string name;  // the entry's own name, as the system spells it
  EntryKind kind;    // File: a regular file; a link that leads nowhere is Other
  bool link = false;  // the entry itself is a symbolic link (kind is what it leads to when followed)
};

// Device and inode: tells a directory met a second time through a link.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  auto operator<=>(const FileIdentity&) const = default;
};

// The entries of a directory except "." and "..", unsorted. Error: the
// system's description.
Result<std::vector<DirectoryEntry>> list_directory(const std::filesystem::path& directory, Links links);
// The same entries handed to `visit` one by one as they are read (the name
// only lives during the call): nothing is kept for a big directory.
Result<void> for_each_entry(const std::filesystem::path& directory, Links links,
                            const std::function<void(std::string_view name, EntryKind kind, bool link)>& visit);

// Absent when nothing can be reached at the path; links are followed.
std::optional<FileIdentity> file_identity(const std::filesystem::path& path);

// A directory held open while it is listed and the files in it are read and
// written: a file is then named by its name alone, so the system looks up one
// name instead of the whole path, and a directory renamed or swapped for a
// link meanwhile cannot send the reads and writes elsewhere.
class OpenDirectory {
 public:
  OpenDirectory() = default;  // not open
  // The directory at `path`, links followed. Error: the system's description.
  static Result<OpenDirectory> open(const std::filesystem::path& path);
  // The entry `name` of an open directory. With Links::DoNotFollow, a link
  // found there (one swapped in since a listing) is refused.
  static Result<OpenDirectory> open_in(const OpenDirectory& parent, std::string_view name, Links links);
  // The directory at `path` when it is still the one `expected` names;
  // another one there (a directory swapped, a link put in its place since)
  // is refused with kDirectoryReplaced.
  static Result<OpenDirectory> open_same(const std::filesystem::path& path, const FileIdentity& expected);

  OpenDirectory(OpenDirectory&& other) noexcept;
  OpenDirectory& operator=(OpenDirectory&& other) noexcept;
  OpenDirectory(const OpenDirectory&) = delete;
  OpenDirectory& operator=(const OpenDirectory&) = delete;
  ~OpenDirectory();

  bool is_open() const { return handle_ != kNoHandle; }
  const FileIdentity& identity() const { return identity_; }
  // Where the directory is now, every link resolved; absent when the system
  // cannot tell.
  std::optional<std::filesystem::path> location() const;
  // The system's handle (a descriptor or a HANDLE), for the platform's own files.
  std::intptr_t handle() const { return handle_; }

 private:
  static constexpr std::intptr_t kNoHandle = -1;
  static Result<OpenDirectory> adopt(std::intptr_t handle);
  std::intptr_t handle_ = kNoHandle;
  FileIdentity identity_;
  // The path it was opened by, where the system's own name for it may not be
  // trusted (Windows: a name ending in a dot, which wine drops).
  std::filesystem::path opened_as_;
};

inline constexpr std::string_view kDirectoryReplaced = "the directory was replaced during the run";

// for_each_entry over a directory held open.
Result<void> for_each_entry(const OpenDirectory& directory, Links links,
                            const std::function<void(std::string_view name, EntryKind kind, bool link)>& visit);

}  // namespace vellumry::platform
