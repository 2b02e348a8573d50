#include "platform/directory.hpp"

#include <dirent.h>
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

Result<std::vector<DirectoryEntry>> list_directory(const std::filesystem::path& directory, Links links) {
  std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(directory.c_str()), ::closedir);
  if (!dir) return fail(system_message(errno));
  std::vector<DirectoryEntry> entries;
  for (;;) {
    errno = 0;
    dirent* entry = ::readdir(dir.get());
    if (entry == nullptr) {
      if (errno != 0) return fail(system_message(errno));
      return entries;
    }
    std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    // The kind the directory itself records saves a stat per entry (big
    // trees hold thousands); only links and file systems that record no kind
    // are asked.
    if (entry->d_type == DT_REG || entry->d_type == DT_DIR) {
      entries.push_back({std::move(name), entry->d_type == DT_REG ? EntryKind::File : EntryKind::Directory, false});
      continue;
    }
    if (entry->d_type != DT_LNK && entry->d_type != DT_UNKNOWN) {
      entries.push_back({std::move(name), EntryKind::Other, false});
      continue;
    }
    const std::filesystem::path path = directory / name;
    struct stat st {};
    int status = ::lstat(path.c_str(), &st);
    const bool link = status == 0 && S_ISLNK(st.st_mode);
    if (link && links == Links::Follow) status = ::stat(path.c_str(), &st);
    entries.push_back({std::move(name), status == 0 ? kind_of(st) : EntryKind::Other, link});
  }
}

std::optional<FileIdentity> file_identity(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return FileIdentity{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

}  // namespace vellumry::platform
