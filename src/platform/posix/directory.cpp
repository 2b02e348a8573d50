/*
 * Lists directories and holds them open by descriptor. Both for_each_entry overloads obtain a DIR
 * stream, one from a path and one from an OpenDirectory, and share list_open for the reading. The
 * OpenDirectory factories all pass through adopt, which takes over the descriptor and records the
 * device and inode found on it; open_same compares that identity with the one expected. One object
 * owns one descriptor: moves pass it on and the destructor closes it.
 */
#include "platform/directory.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <unistd.h>

#include <cerrno>
#include <memory>
#include <string>

namespace vellumry::platform {

namespace {

EntryKind kind_of(const struct stat& st) {
  if (S_ISDIR(st.st_mode)) return EntryKind::Directory;
  if (S_ISREG(st.st_mode)) return EntryKind::File;
  return EntryKind::Other;
}

using Visit = std::function<void(std::string_view name, EntryKind kind, bool link)>;

// Takes ownership of the stream and closes it on every return. A null stream is the caller's
// failed opendir, so errno must still be the one opendir set.
Result<void> list_open(DIR* opened, Links links, const Visit& visit) {
  std::unique_ptr<DIR, int (*)(DIR*)> dir(opened, ::closedir);
  if (!dir) return fail(system_message(errno));
  for (;;) {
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
    // Follow asks again about the target: a link to a regular file becomes File, a dangling one
    // fails here and becomes Other. link stays true in both cases.
    if (link && links == Links::Follow) status = ::fstatat(::dirfd(dir.get()), entry->d_name, &st, 0);
    visit(name, status == 0 ? kind_of(st) : EntryKind::Other, link);
  }
}

FileIdentity identity_of(const struct stat& st) {
  return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

}  // namespace

Result<void> for_each_entry(const std::filesystem::path& directory, Links links, const Visit& visit) {
  return list_open(::opendir(directory.c_str()), links, visit);
}

Result<void> for_each_entry(const OpenDirectory& directory, Links links, const Visit& visit) {
  // A descriptor of its own for the listing: the held one keeps its position.
  int fd = ::openat(static_cast<int>(directory.handle()), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return fail(system_message(errno));
  // fdopendir takes over fd when it succeeds, so list_open's closedir closes it; when it fails, fd
  // is still ours to close, and errno is saved first because close may change it.
  DIR* dir = ::fdopendir(fd);
  if (dir == nullptr) {
    const int err = errno;
    ::close(fd);
    return fail(system_message(err));
  }
  return list_open(dir, links, visit);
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
  return identity_of(st);
}

// Accepts the raw result of open or openat, failure included: a negative handle becomes the error
// in errno, so no other call may come between.
Result<OpenDirectory> OpenDirectory::adopt(std::intptr_t handle) {
  const int fd = static_cast<int>(handle);
  if (fd < 0) return fail(system_message(errno));
  OpenDirectory directory;
  // Owned before fstat runs, so a failure there closes the descriptor through the destructor.
  directory.handle_ = fd;
  struct stat st {};
  if (::fstat(fd, &st) != 0) return fail(system_message(errno));
  directory.identity_ = identity_of(st);
  return directory;
}

Result<OpenDirectory> OpenDirectory::open(const std::filesystem::path& path) {
  return adopt(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

Result<OpenDirectory> OpenDirectory::open_in(const OpenDirectory& parent, std::string_view name, Links links) {
  // A string_view need not end in a null byte, which openat requires.
  const std::string own(name);
  const int no_follow = links == Links::DoNotFollow ? O_NOFOLLOW : 0;
  return adopt(::openat(static_cast<int>(parent.handle_), own.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | no_follow));
}

Result<OpenDirectory> OpenDirectory::open_same(const std::filesystem::path& path, const FileIdentity& expected) {
  auto opened = open(path);
  // The identity was read from the opened descriptor, so what is compared is what the caller gets,
  // whatever happens at the path afterwards. On a mismatch the destructor of opened closes it.
  if (opened && opened->identity() != expected) return fail(std::string(kDirectoryReplaced));
  return opened;
}

OpenDirectory::OpenDirectory(OpenDirectory&& other) noexcept : handle_(other.handle_), identity_(other.identity_) {
  other.handle_ = kNoHandle;
}

OpenDirectory& OpenDirectory::operator=(OpenDirectory&& other) noexcept {
  // Without this test a self-move would close the handle it is meant to keep.
  if (this != &other) {
    if (is_open()) ::close(static_cast<int>(handle_));
    handle_ = other.handle_;
    identity_ = other.identity_;
    other.handle_ = kNoHandle;
  }
  return *this;
}

OpenDirectory::~OpenDirectory() {
  if (is_open()) ::close(static_cast<int>(handle_));
}

std::optional<std::filesystem::path> OpenDirectory::location() const {
  if (!is_open()) return std::nullopt;
  // The kernel's name for what the descriptor holds: no path is looked up
  // again, so nothing swapped in since can change the answer.
  std::error_code error;
  std::filesystem::path at = std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(handle_), error);
  if (error || !at.is_absolute()) return std::nullopt;
  return at;
}

}  // namespace vellumry::platform
