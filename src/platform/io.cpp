/*
 * Reads and writes whole files and the standard streams with plain system calls. read_file and
 * write_file open and close their own descriptors, while the shared read_all and write_all loops
 * leave theirs open, so standard input and output can go through them too.
 */
#include "platform/io.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace vellumry::platform {

namespace {

Result<std::string> read_all(int fd, std::size_t size_hint) {
  std::string data;
  // The size is only a hint: reading goes on until read returns 0, so a file that reports size 0
  // is still read to its end.
  data.reserve(size_hint + 1);
  char buffer[1 << 16];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0) {
      data.append(buffer, static_cast<std::size_t>(n));
    } else if (n == 0) {
      return data;
    } else if (errno != EINTR) {
      return fail(system_message(errno));
    }
  }
}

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
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail(system_message(errno));
  struct stat st {};
  // Opening a directory for reading succeeds, so it is told apart here.
  if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(fd);
    return fail(system_message(EISDIR));
  }
  auto result = read_all(fd, st.st_size > 0 ? static_cast<std::size_t>(st.st_size) : 0);
  ::close(fd);
  return result;
}

Result<std::string> read_stdin() { return read_all(STDIN_FILENO, 0); }

Result<void> write_file(const std::filesystem::path& path, std::string_view content) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return fail(system_message(errno));
  auto written = write_all(fd, content);
  // A failing close is reported only when the write succeeded, so the first error is the one
  // returned.
  if (::close(fd) != 0 && written) return fail(system_message(errno));
  return written;
}

Result<void> write_stdout(std::string_view content) { return write_all(STDOUT_FILENO, content); }

}  // namespace vellumry::platform
