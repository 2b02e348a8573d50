#include "platform/io.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <optional>
#include <string_view>
#include <system_error>
#include <utility>

#include "platform/posix/registry.hpp"
#include "platform/random.hpp"

namespace vellumry::platform {

std::string error_message(const std::error_code& error) { return system_message(error.value()); }
std::string errno_message(int errnum) { return system_message(errnum); }

namespace {

// Reads to the end, refusing more than kMaxReadBytes: a document is held
// whole, several times over while it is converted, and a sparse or endless
// file must end in a message rather than in exhausted memory.
// `exact_size`: the hint is a regular file's size.
Result<void> read_all_into(int fd, std::size_t size_hint, bool exact_size, std::string_view too_large,
                           std::string& data) {
  if (size_hint > kMaxReadBytes) return fail(std::string(too_large));
  data.clear();
  try {
    data.reserve(size_hint + 1);
    for (;;) {
      if (data.capacity() == data.size()) data.reserve(std::max<std::size_t>(data.capacity() * 2, 1 << 16));
      // Straight into the buffer, which keeps its capacity from file to file.
      ssize_t n = 0;
      const std::size_t used = data.size();
      data.resize_and_overwrite(data.capacity(), [&](char* p, std::size_t room) {
        n = ::read(fd, p + used, room - used);
        return used + (n > 0 ? static_cast<std::size_t>(n) : 0);
      });
      if (n > 0) {
        if (data.size() > kMaxReadBytes) return fail(std::string(too_large));
        // A regular file read as far as its size ends there: no read to learn it.
        if (exact_size && data.size() == size_hint) return {};
      } else if (n == 0) {
        return {};
      } else if (errno != EINTR) {
        return fail(system_message(errno));
      }
    }
  } catch (const std::bad_alloc&) {
    return fail(std::string(too_large));
  }
}

Result<std::string> read_all(int fd, std::size_t size_hint, bool exact_size, std::string_view too_large) {
  std::string data;
  if (auto done = read_all_into(fd, size_hint, exact_size, too_large, data); !done) return std::unexpected(done.error());
  return data;
}

constexpr std::string_view kFileTooLarge = "file too large";

Result<void> write_all(int fd, std::string_view content) {
  while (!content.empty()) {
    ssize_t n = ::write(fd, content.data(), content.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(system_message(errno));
    }
    content.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

}  // namespace

Result<std::string> read_file(const std::filesystem::path& path) {
  std::string data;
  if (auto done = read_file_into(path, data); !done) return std::unexpected(done.error());
  return data;
}

namespace {

// `at`: AT_FDCWD or an open directory that `name` is relative to.
Result<void> read_at(int at, const char* name, std::string& data) {
  int fd = ::openat(at, name, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail(system_message(errno));
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(fd);
    return fail(system_message(EISDIR));
  }
  const std::size_t size = st.st_size > 0 ? static_cast<std::size_t>(st.st_size) : 0;
  auto result = read_all_into(fd, size, S_ISREG(st.st_mode) && size > 0, kFileTooLarge, data);
  ::close(fd);
  return result;
}

}  // namespace

Result<void> read_file_into(const std::filesystem::path& path, std::string& data) {
  return read_at(AT_FDCWD, path.c_str(), data);
}

Result<void> read_file_into(FileIn file, std::string& data) {
  if (!file.directory.is_open()) return read_at(AT_FDCWD, file.path, data);
  return read_at(static_cast<int>(file.directory.handle()), file.name, data);
}

Result<std::string> read_stdin() { return read_all(STDIN_FILENO, 0, false, "input too large"); }

Result<std::size_t> read_stdin_some(char* buffer, std::size_t size) {
  for (;;) {
    const ssize_t n = ::read(STDIN_FILENO, buffer, size);
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) return fail(system_message(errno));
  }
}

Result<std::string> read_regular_file(const std::filesystem::path& path) { return read_regular_file(path, 0, {}); }

namespace {

// A regular file open for reading, with its size. Devices, pipes and
// directories are refused without being read: reading one could block or
// never end (opening does not block: no pipe waits for its writer).
struct RegularFile {
  int fd = -1;
  std::uint64_t size = 0;
  RegularFile() = default;
  RegularFile(const RegularFile&) = delete;
  RegularFile& operator=(const RegularFile&) = delete;
  ~RegularFile() {
    if (fd >= 0) ::close(fd);
  }
};

Result<void> open_regular(const std::filesystem::path& path, RegularFile& file) {
  file.fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (file.fd < 0) return fail(system_message(errno));
  struct stat st {};
  if (::fstat(file.fd, &st) != 0) return fail(system_message(errno));
  if (!S_ISREG(st.st_mode)) return fail(S_ISDIR(st.st_mode) ? system_message(EISDIR) : "not a regular file");
  file.size = static_cast<std::uint64_t>(st.st_size);
  return {};
}

}  // namespace

Result<std::string> read_regular_file(const std::filesystem::path& path, std::size_t head,
                                      const std::function<Result<void>(std::string_view first)>& check) {
  RegularFile file;
  if (auto opened = open_regular(path, file); !opened) return std::unexpected(opened.error());
  const int fd = file.fd;
  const std::size_t size = static_cast<std::size_t>(file.size);
  if (size > kMaxReadBytes) return fail(std::string(kFileTooLarge));
  if (check) {
    std::string first(std::min(head, size), '\0');
    std::size_t got = 0;
    while (got < first.size()) {
      ssize_t n = ::read(fd, first.data() + got, first.size() - got);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return fail(system_message(errno));
      if (n == 0) break;
      got += static_cast<std::size_t>(n);
    }
    first.resize(got);
    if (auto accepted = check(first); !accepted) return std::unexpected(accepted.error());
    if (::lseek(fd, 0, SEEK_SET) != 0) return fail(system_message(errno));
  }
  return read_all(fd, size, size > 0, kFileTooLarge);
}

Result<FileStart> read_file_start(const std::filesystem::path& path, std::size_t count) {
  RegularFile file;
  if (auto opened = open_regular(path, file); !opened) return std::unexpected(opened.error());
  const int fd = file.fd;
  FileStart start;
  start.size = file.size;
  start.bytes.resize(static_cast<std::size_t>(std::min<std::uint64_t>(count, start.size)));
  std::size_t got = 0;
  while (got < start.bytes.size()) {
    ssize_t n = ::read(fd, start.bytes.data() + got, start.bytes.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(system_message(errno));
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  start.bytes.resize(got);
  return start;
}

namespace {

// Where a destination is: its name and its directory's, both relative to
// `at` (the working directory, or a directory held open), and its whole path.
struct Place {
  int at;
  const char* target;
  std::filesystem::path directory;
  const char* whole;
};

Place place_of(const std::filesystem::path& target) {
  std::filesystem::path directory = target.parent_path();
  if (directory.empty()) directory = ".";
  return {AT_FDCWD, target.c_str(), std::move(directory), target.c_str()};
}

// Devices and pipes (/dev/null, /dev/stdout on a terminal or pipe) are
// written into: there is no file to replace, and replacing the node would
// break it for everyone. So is a link into /proc (/dev/stdout when standard
// output is a file), which names an open stream, not a document.
bool written_through(const Place& place, const struct stat* own) {
  if (own == nullptr) return false;
  if (!S_ISLNK(own->st_mode)) return !S_ISREG(own->st_mode) && !S_ISDIR(own->st_mode);
  struct stat target {};
  if (::fstatat(place.at, place.target, &target, 0) == 0 && !S_ISREG(target.st_mode) && !S_ISDIR(target.st_mode))
    return true;
  std::error_code error;
  std::filesystem::path resolved = std::filesystem::canonical(place.whole, error);
  return !error && resolved.native().starts_with("/proc/");
}

// The permission bits a file created with 0666 gets, read once; none when the
// process mask cannot be read without changing it.
std::optional<mode_t> default_file_mode() {
  static const std::optional<mode_t> mode = []() -> std::optional<mode_t> {
    auto status = read_file("/proc/self/status");
    if (!status) return std::nullopt;
    const std::size_t at = status->find("\nUmask:");
    if (at == std::string::npos) return std::nullopt;
    const char* p = status->c_str() + at + 8;
    while (*p == ' ' || *p == '\t') ++p;
    mode_t mask = 0;
    if (*p < '0' || *p > '7') return std::nullopt;
    for (; *p >= '0' && *p <= '7'; ++p) mask = static_cast<mode_t>(mask * 8 + static_cast<mode_t>(*p - '0'));
    return static_cast<mode_t>(0666 & ~mask);
  }();
  return mode;
}

// Whether the destination already holds exactly `content` as a file that a
// replacement would give the same bytes, mode, owner and group (one name, this
// user's, in a directory this user could write the replacement into). A
// re-run writing the same text then touches the file's times instead:
// replacing a file costs the file system a flush of the new data and the
// freeing of the old, by far the dearest part of writing a small output.
bool holds_already(const Place& place, std::string_view content, const struct stat* previous) {
  // Asked once: each is a system call, and the program never changes them.
  static const uid_t user = ::geteuid();
  static const gid_t group = ::getegid();
  if (previous == nullptr || !S_ISREG(previous->st_mode) || previous->st_nlink != 1 || previous->st_uid != user ||
      previous->st_gid != group ||
      static_cast<std::size_t>(previous->st_size) != content.size())
    return false;
  if (::faccessat(place.at, place.directory.c_str(), W_OK | X_OK, AT_EACCESS) != 0) return false;
  int fd = ::openat(place.at, place.target, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat now {};
  bool same = ::fstat(fd, &now) == 0 && now.st_dev == previous->st_dev && now.st_ino == previous->st_ino &&
              static_cast<std::size_t>(now.st_size) == content.size();
  char chunk[1 << 16];
  for (std::string_view rest = content; same && !rest.empty();) {
    ssize_t n = ::read(fd, chunk, std::min(rest.size(), sizeof chunk));
    if (n < 0 && errno == EINTR) continue;
    same = n > 0 && std::memcmp(chunk, rest.data(), static_cast<std::size_t>(n)) == 0;
    if (same) rest.remove_prefix(static_cast<std::size_t>(n));
  }
  // The times a write would have given.
  same = same && ::futimens(fd, nullptr) == 0;
  ::close(fd);
  return same;
}

enum class Created { Whole, NoUnnamedFile, NotLinked };

// A file without a name in the destination's directory, open for writing; -1
// when the system or the file system has none.
int open_unnamed([[maybe_unused]] const Place& place) {
#if defined(O_TMPFILE)
  return ::openat(place.at, place.directory.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
#else
  return -1;
#endif
}

std::optional<WrittenAhead> unnamed_with(const Place& place, std::string_view content) {
  const int fd = open_unnamed(place);
  if (fd < 0) return std::nullopt;
  WrittenAhead ahead(fd);
  if (!write_all(fd, content)) return std::nullopt;
  return ahead;
}

// A destination that does not exist yet gets a file written without a name
// and then linked in under the destination's: it appears whole, as a renamed
// one does, at the cost of one directory entry instead of three changes (the
// temporary name made, then moved). Not created when the file system cannot
// do that or the destination appeared meanwhile: the caller then takes the
// way through a named temporary file, which also reports any failure.
// `ahead`: the file already written, to be linked in.
Created create_whole(const Place& place, std::string_view content, WrittenAhead* ahead) {
  int fd = ahead ? static_cast<int>(ahead->release()) : -1;
  bool linked = fd >= 0;
  if (fd < 0) {
    fd = open_unnamed(place);
    if (fd < 0) return Created::NoUnnamedFile;
    linked = static_cast<bool>(write_all(fd, content));
  }
  if (linked) {
    linked = ::linkat(fd, "", place.at, place.target, AT_EMPTY_PATH) == 0;
    if (!linked && errno == ENOENT) {
      // Linking a descriptor itself needs a privilege; its /proc name does not.
      const std::string own = "/proc/self/fd/" + std::to_string(fd);
      linked = ::linkat(AT_FDCWD, own.c_str(), place.at, place.target, AT_SYMLINK_FOLLOW) == 0;
    }
  }
  ::close(fd);
  return linked ? Created::Whole : Created::NotLinked;
}

// `previous`: what lstat says of the destination, null when it does not exist.
// `unnamed`: whether a file without a name may be tried for a new destination.
Result<void> replace_with(const Place& place, std::string_view content, const struct stat* previous,
                          bool unnamed = true, WrittenAhead* ahead = nullptr) {
  if (holds_already(place, content, previous)) return {};
  if (previous == nullptr && unnamed && create_whole(place, content, ahead) == Created::Whole) return {};
  std::string temporary;
  int fd = -1;
  for (int attempt = 0; fd < 0; ++attempt) {
    temporary = (place.directory / (".vellumry-" + random_token(12) + ".part")).native();
    int err = 0;
    // Made and recorded in one step: an interrupt removes it, whenever it comes.
    cleanup::locked([&] {
      fd = ::openat(place.at, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
      err = errno;
      if (fd >= 0) cleanup::add_file(place.at, temporary);
    });
    if (fd < 0 && (err != EEXIST || attempt == 16)) return fail(system_message(err));
  }
  // The replacement keeps the permissions of the file it replaces.
  if (previous != nullptr && S_ISREG(previous->st_mode) && (previous->st_mode & 07777) != default_file_mode())
    ::fchmod(fd, previous->st_mode & 07777);
  auto written = write_all(fd, content);
  if (::close(fd) != 0 && written) written = fail(system_message(errno));
  cleanup::locked([&] {
    if (written && ::renameat(place.at, temporary.c_str(), place.at, place.target) != 0)
      written = fail(system_message(errno));
    if (!written) ::unlinkat(place.at, temporary.c_str(), 0);
    cleanup::remove_file(place.at, temporary);
  });
  return written;
}

Result<void> write_into(const Place& place, std::string_view content) {
  int fd = ::openat(place.at, place.target, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY, 0666);
  if (fd < 0) return fail(system_message(errno));
  auto written = write_all(fd, content);
  if (::close(fd) != 0 && written) return fail(system_message(errno));
  return written;
}

enum class Devices { WrittenInto, Replaced };

// write_file at a place whose name is not empty.
Result<void> write_at(const Place& place, std::string_view content, Devices devices, bool unnamed = true,
                      WrittenAhead* ahead = nullptr) {
  struct stat own {};
  const bool exists = ::fstatat(place.at, place.target, &own, AT_SYMLINK_NOFOLLOW) == 0;
  if (devices == Devices::WrittenInto && written_through(place, exists ? &own : nullptr))
    return write_into(place, content);
  return replace_with(place, content, exists ? &own : nullptr, unnamed, ahead);
}

// Where a document in a tree goes: by name in its open directory, else by its path.
Place place_in(FileIn file) {
  if (file.directory.is_open()) return Place{static_cast<int>(file.directory.handle()), file.name, ".", file.path};
  std::filesystem::path parent = std::filesystem::path(file.path).parent_path();
  if (parent.empty()) parent = ".";
  return Place{AT_FDCWD, file.path, std::move(parent), file.path};
}

}  // namespace

WrittenAhead& WrittenAhead::operator=(WrittenAhead&& other) noexcept {
  if (this != &other) {
    if (handle_ >= 0) ::close(static_cast<int>(handle_));
    handle_ = std::exchange(other.handle_, -1);
  }
  return *this;
}

WrittenAhead::~WrittenAhead() {
  if (handle_ >= 0) ::close(static_cast<int>(handle_));
}

Result<void> write_file(const std::filesystem::path& path, std::string_view content, WrittenAhead* ahead) {
  if (!path.has_filename()) return replace_file(path, content);
  const Place place = place_of(path);
  if (!ahead) return write_at(place, content, Devices::WrittenInto);
  // Written ahead while the name was free: linked in without asking about the
  // name again; should something have taken it since, it is written as said.
  const Created created = create_whole(place, content, ahead);
  if (created == Created::Whole) return {};
  return write_at(place, content, Devices::WrittenInto, created != Created::NoUnnamedFile);
}

Result<void> write_file(FileIn file, std::string_view content, bool listed_absent, WrittenAhead* ahead) {
  const Place place = place_in(file);
  if (!listed_absent) return write_at(place, content, Devices::Replaced, true, ahead);
  // Linking the new file in fails when the name has been taken since.
  const Created created = create_whole(place, content, ahead);
  if (created == Created::Whole) return {};
  return write_at(place, content, Devices::Replaced, created != Created::NoUnnamedFile);
}

std::optional<WrittenAhead> write_ahead(const std::filesystem::path& path, std::string_view content) {
  if (!path.has_filename()) return std::nullopt;
  const Place place = place_of(path);
  struct stat own {};
  if (::fstatat(place.at, place.target, &own, AT_SYMLINK_NOFOLLOW) == 0 || errno != ENOENT) return std::nullopt;
  return unnamed_with(place, content);
}

std::optional<WrittenAhead> write_ahead(FileIn file, std::string_view content) {
  if (!file.directory.is_open()) return std::nullopt;
  return unnamed_with(place_in(file), content);
}

Result<void> replace_file(const std::filesystem::path& destination, std::string_view content) {
  const std::filesystem::path target = destination.has_filename() ? destination : destination.parent_path();
  struct stat previous {};
  const bool exists = ::lstat(target.c_str(), &previous) == 0;
  return replace_with(place_of(target), content, exists ? &previous : nullptr);
}

Result<StdoutWrite> write_stdout(std::string_view content) {
  auto written = write_all(STDOUT_FILENO, content);
  if (written) return StdoutWrite::Written;
  if (written.error().message() == system_message(EPIPE)) return StdoutWrite::ReaderGone;
  return std::unexpected(written.error());
}

}  // namespace vellumry::platform
