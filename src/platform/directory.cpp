/*
 * Lists one directory through readdir and reports each entry's name, its kind and whether it is a
 * link. for_each_entry does the reading and hands entries out one at a time; list_directory
 * collects what it hands out, so the two agree on entries and order. file_identity stands apart:
 * it stats a path, following links, and returns the device and inode numbers.
 */
#include "platform/directory.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <memory>

namespace vellumry::platform {

namespace {

EntryKind kind_of(const struct stat& st) {
  if (S_ISDIR(st.st_mode)) return EntryKind::Directory;
  if (S_ISREG(st.st_mode)) return EntryKind::File;
  return EntryKind::Other;
}

}  // namespace

Result<void> for_each_entry(const std::filesystem::path& directory, Links links,
                            const std::function<void(std::string_view name, EntryKind kind, bool link)>& visit) {
  std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(directory.c_str()), ::closedir);
  if (!dir) return fail(system_message(errno));
  for (;;) {
    // readdir returns null both at the end and on an error, and only errno tells them apart, so it
    // is cleared before each call; visit may have left a value there.
    errno = 0;
    dirent* entry = ::readdir(dir.get());
    if (entry == nullptr) {
      if (errno != 0) return fail(system_message(errno));
      return {};
    }
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    // The kind the directory itself records saves a stat per entry (big
    // trees hold thousands); only links and file systems that record no kind
    // are asked.
    if (entry->d_type == DT_REG || entry->d_type == DT_DIR) {
      visit(name, entry->d_type == DT_REG ? EntryKind::File : EntryKind::Directory, false);
      continue;
    }
    if (entry->d_type != DT_LNK && entry->d_type != DT_UNKNOWN) {
      visit(name, EntryKind::Other, false);
      continue;
    }
    struct stat st {};
    int status = ::fstatat(::dirfd(dir.get()), entry->d_name, &st, AT_SYMLINK_NOFOLLOW);
    const bool link = status == 0 && S_ISLNK(st.st_mode);
    // A link to a directory is reported as Directory when followed and as Other when not, with
    // link true in both cases; a link whose target is missing fails this second call and becomes
    // Other.
    if (link && links == Links::Follow) status = ::fstatat(::dirfd(dir.get()), entry->d_name, &st, 0);
    visit(name, status == 0 ? kind_of(st) : EntryKind::Other, link);
  }
}

Result<std::vector<DirectoryEntry>> list_directory(const std::filesystem::path& directory, Links links) {
  std::vector<DirectoryEntry> entries;
  auto listed = for_each_entry(directory, links, [&](std::string_view name, EntryKind kind, bool link) {
    entries.push_back({std::string(name), kind, link});
  });
  if (!listed) return std::unexpected(listed.error());
  return entries;
}

std::optional<FileIdentity> file_identity(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return FileIdentity{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

}  // namespace vellumry::platform
