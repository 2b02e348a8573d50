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

}  // namespace vellumry::platform
