/*
 * Reads regular files, and replaces files by building the new one under a temporary name in the
 * destination's directory and renaming it over the destination. fresh_name creates that name and
 * records it for cleanup under one lock; commit, discard and replace_with_link take it off the
 * record in the same locked step that renames or unlinks it. A FileReplacement goes through begin,
 * write and commit; if it is dropped earlier, discard removes the temporary file.
 */
#include "platform/stream.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "platform/posix/registry.hpp"
#include "platform/random.hpp"

namespace vellumry::platform {

namespace {

// Device and inode together name one file, so two hard links to it compare as the same identity.
FileIdentity identity_of(const struct stat& st) {
  return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

bool all_zero(std::string_view piece) {
  return std::all_of(piece.begin(), piece.end(), [](char c) { return c == '\0'; });
}

// Pieces of zero bytes at least this long are skipped over instead of
// written: a sparse picture stays sparse in its copy.
constexpr std::size_t kHoleBytes = 4096;

// A bare "a.jpg" has an empty parent, which stands for the current directory.
std::filesystem::path directory_of(const std::filesystem::path& file) {
  std::filesystem::path directory = file.parent_path();
  return directory.empty() ? std::filesystem::path(".") : directory;
}

// A fresh name beside `destination`, made by `make` (which returns errno, 0
// on success, EEXIST to try another name) and recorded for the interrupt
// watcher in the same step.
Result<std::string> fresh_name(const std::filesystem::path& destination, const std::function<int(const std::string&)>& make) {
  const std::filesystem::path directory = directory_of(destination);
  for (int attempt = 0;; ++attempt) {
    // Staying in the destination's directory lets the later rename work within one file system.
    std::string temporary = (directory / (".vellumry-" + random_token(12) + ".part")).native();
    int err = 0;
    cleanup::locked([&] {
      err = make(temporary);
      if (err == 0) cleanup::add_file(AT_FDCWD, temporary);
    });
    if (err == 0) return temporary;
    // Only a name already taken is worth another try, and after attempts 0 to 16, 17 in all, that
    // fails too.
    if (err != EEXIST || attempt == 16) return fail(system_message(err));
  }
}

}  // namespace

Result<FileReader> FileReader::open(const std::filesystem::path& path) {
  // Without O_NONBLOCK, opening a named pipe would wait for a writer before the type check below
  // could refuse it. O_NOCTTY keeps a terminal from becoming the process's controlling one.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return fail(system_message(errno));
  FileReader reader;
  // The reader owns the descriptor from here, so the error returns below close it.
  reader.handle_ = fd;
  struct stat st {};
  if (::fstat(fd, &st) != 0) return fail(system_message(errno));
  if (!S_ISREG(st.st_mode)) return fail(S_ISDIR(st.st_mode) ? system_message(EISDIR) : "not a regular file");
  reader.size_ = static_cast<std::uint64_t>(st.st_size);
  reader.identity_ = identity_of(st);
  return reader;
}

FileReader::FileReader(FileReader&& other) noexcept
    : handle_(std::exchange(other.handle_, kNoHandle)), size_(other.size_), identity_(other.identity_) {}

FileReader& FileReader::operator=(FileReader&& other) noexcept {
  if (this != &other) {
    if (handle_ != kNoHandle) ::close(static_cast<int>(handle_));
    handle_ = std::exchange(other.handle_, kNoHandle);
    size_ = other.size_;
    identity_ = other.identity_;
  }
  return *this;
}

FileReader::~FileReader() {
  if (handle_ != kNoHandle) ::close(static_cast<int>(handle_));
}

// May return fewer bytes than asked for before the end, so callers go on until 0. A read
// interrupted by a signal is tried again.
Result<std::size_t> FileReader::read(char* buffer, std::size_t room) {
  for (;;) {
    ssize_t n = ::read(static_cast<int>(handle_), buffer, room);
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) return fail(system_message(errno));
  }
}

Result<FileReplacement> FileReplacement::begin(const std::filesystem::path& destination) {
  if (!destination.has_filename()) return fail(system_message(EISDIR));
  FileReplacement replacement;
  int fd = -1;
  auto name = fresh_name(destination, [&](const std::string& temporary) {
    // O_EXCL fails with EEXIST on a name already there, even a dangling link, and fresh_name then
    // tries another. The mode 0666 is narrowed by the process's umask.
    fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
    return fd < 0 ? errno : 0;
  });
  if (!name) return std::unexpected(name.error());
  replacement.handle_ = fd;
  replacement.temporary_ = std::move(*name);
  replacement.destination_ = destination;
  return replacement;
}

// Can be called in any state: after a commit that succeeded, or a second time, the handle is -1
// and the name empty, so nothing happens.
void FileReplacement::discard() {
  if (handle_ >= 0) ::close(static_cast<int>(handle_));
  handle_ = -1;
  if (temporary_.empty()) return;
  cleanup::locked([&] {
    ::unlink(temporary_.c_str());
    cleanup::remove_file(AT_FDCWD, temporary_);
  });
  temporary_.clear();
}

Result<void> FileReplacement::write(std::string_view piece) {
  const int fd = static_cast<int>(handle_);
  // The piece is judged as a whole: one byte other than zero in it and all of it is written out.
  if (piece.size() >= kHoleBytes && all_zero(piece)) {
    // Seeking moves the position but does not lengthen the file. After 4096 written bytes and 8192
    // skipped ones the file is still 4096 long, while written_ is 12288.
    if (::lseek(fd, static_cast<off_t>(piece.size()), SEEK_CUR) < 0) return fail(system_message(errno));
    written_ += piece.size();
    hole_at_end_ = true;
    return {};
  }
  while (!piece.empty()) {
    // The system may take only part of the piece; the loop sends the rest.
    ssize_t n = ::write(fd, piece.data(), piece.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(system_message(errno));
    }
    piece.remove_prefix(static_cast<std::size_t>(n));
    written_ += static_cast<std::uint64_t>(n);
  }
  hole_at_end_ = false;
  return {};
}

Result<FileIdentity> FileReplacement::commit() {
  const int fd = static_cast<int>(handle_);
  // Gives a file that ends in a hole its full length, 12288 in the example of write. An error up
  // to here leaves handle and name in place for discard to clean up.
  if (hole_at_end_ && ::ftruncate(fd, static_cast<off_t>(written_)) != 0) return fail(system_message(errno));
  struct stat st {};
  // Taken while the descriptor is open; the rename changes the name, not the device or inode.
  if (::fstat(fd, &st) != 0) return fail(system_message(errno));
  // Cleared before the close, whose outcome does not matter for ownership: discard must not close
  // the number again. The name is still set, so a failed close still gets the file removed.
  handle_ = -1;
  if (::close(fd) != 0) return fail(system_message(errno));
  Result<void> moved;
  cleanup::locked([&] {
    if (::rename(temporary_.c_str(), destination_.c_str()) != 0) {
      moved = fail(system_message(errno));
      ::unlink(temporary_.c_str());
    }
    cleanup::remove_file(AT_FDCWD, temporary_);
  });
  // The name is gone either way, by rename or unlink, so discard has nothing left to do.
  temporary_.clear();
  if (!moved) return std::unexpected(moved.error());
  return identity_of(st);
}

Result<void> replace_with_link(const std::filesystem::path& existing, const std::filesystem::path& destination) {
  if (!destination.has_filename()) return fail(system_message(EISDIR));
  // A hard link cannot be made over an existing name, so it is made under a fresh one and then
  // renamed over the destination.
  auto name = fresh_name(destination, [&](const std::string& temporary) {
    return ::link(existing.c_str(), temporary.c_str()) == 0 ? 0 : errno;
  });
  if (!name) return std::unexpected(name.error());
  Result<void> moved;
  cleanup::locked([&] {
    // A rename between two names of one file does nothing: the temporary
    // name is then removed as well.
    if (::rename(name->c_str(), destination.c_str()) != 0) moved = fail(system_message(errno));
    ::unlink(name->c_str());
    cleanup::remove_file(AT_FDCWD, *name);
  });
  return moved;
}

}  // namespace vellumry::platform
