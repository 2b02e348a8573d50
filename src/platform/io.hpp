#pragma once
// Whole-file and whole-stream reads and writes with the system's error text.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

#include "platform/directory.hpp"
#include "util/error.hpp"

namespace vellumry::platform {

// The most a read returns: more is "file too large" ("input too large" for
// standard input), so that no document or picture exhausts memory.
inline constexpr std::size_t kMaxReadBytes = std::size_t{512} << 20;

// The system's description of an error of the standard library's file
// functions ("… (os error N)"), in whichever numbering it comes: the C
// library's, or on Windows also the system's own.
std::string error_message(const std::error_code& error);
// The same for an errno value of the C library. On Windows it is told in the
// system's own numbering and words: the number of the system's error that
// means the same (EISDIR is not Windows' error 21), or the C library's text
// alone where there is none.
std::string errno_message(int errnum);

// Error message: the system's description alone.
Result<std::string> read_file(const std::filesystem::path& path);
// The same into `data`, which keeps its capacity: one buffer serves many files.
Result<void> read_file_into(const std::filesystem::path& path, std::string& data);
Result<std::string> read_stdin();
// Reads what standard input has, at most `size` bytes, waiting for some:
// how many were read, 0 at its end (a stream read piece by piece).
Result<std::size_t> read_stdin_some(char* buffer, std::size_t size);
// The content of a regular file. Devices, pipes and directories are refused
// without being read: reading one could block or never end.
Result<std::string> read_regular_file(const std::filesystem::path& path);
// The same, but the first `head` bytes (all of a smaller file) go to `check`
// before the rest is read: a file refused by its first bytes costs those
// bytes only, however large it is. `check`'s error is returned as it is.
Result<std::string> read_regular_file(const std::filesystem::path& path, std::size_t head,
                                      const std::function<Result<void>(std::string_view first)>& check);
// The first `count` bytes of a regular file (all of a smaller one) and its
// size, the rest left unread: a file's kind told by its start, however large
// it is. Refused as read_regular_file refuses.
struct FileStart {
  std::string bytes;
  std::uint64_t size = 0;
};
Result<FileStart> read_file_start(const std::filesystem::path& path, std::size_t count);
// A new document's bytes written ahead, on any thread, into a file of its
// destination's directory that has no name yet. write_file given it names it
// in one step while the destination is still absent (and writes as it would
// without it otherwise): the bytes of many outputs are written at once and
// the outputs still appear one by one, each whole. Dropped unused, the file
// is gone with it.
class WrittenAhead {
 public:
  WrittenAhead() = default;
  explicit WrittenAhead(std::intptr_t handle) : handle_(handle) {}
  WrittenAhead(WrittenAhead&& other) noexcept : handle_(std::exchange(other.handle_, -1)) {}
  WrittenAhead& operator=(WrittenAhead&& other) noexcept;
  WrittenAhead(const WrittenAhead&) = delete;
  WrittenAhead& operator=(const WrittenAhead&) = delete;
  ~WrittenAhead();
  // The open file, now the caller's; -1 when there is none.
  std::intptr_t release() { return std::exchange(handle_, -1); }

 private:
  std::intptr_t handle_ = -1;
};

// Writes a document: through replace_file, so that a failure leaves the old
// file and a link at the path is replaced, not written through; devices and
// pipes (and /dev/stdout) are written into. Parent directories are not
// created. `ahead`: the same bytes, written ahead for this path.
Result<void> write_file(const std::filesystem::path& path, std::string_view content, WrittenAhead* ahead = nullptr);
// Writes the bytes beside the destination under a fresh name, then renames
// them over it: a link already at the destination is replaced, never written
// through, and a failed write leaves the earlier file as it was. A regular
// file replaced keeps its permissions. An empty
// final component names the directory itself, which fails.
Result<void> replace_file(const std::filesystem::path& destination, std::string_view content);
// A file in an open directory by its name there, with its whole path, which
// names it when the directory is not open.
struct FileIn {
  const OpenDirectory& directory;
  const char* name;
  const char* path;
};

// read_file_into for a file in a directory.
Result<void> read_file_into(FileIn file, std::string& data);
// write_file for a document in a tree: whatever stands at the name (a link
// to a device, a pipe or /proc, a pipe or device itself) is replaced by a
// regular file, never opened for writing, as a tree's outputs are files of
// their own. `listed_absent`: a listing of the directory taken during this
// run did not hold the name, so the file is created without asking about
// the name first; should something be there after all, it is replaced as
// said.
Result<void> write_file(FileIn file, std::string_view content, bool listed_absent, WrittenAhead* ahead = nullptr);
// `content` written ahead for a path, or for a file in a directory, that
// write_file is to be given later. None where the system has no files
// without names, the directory cannot hold one, or (for a path) something
// stands at the destination already.
std::optional<WrittenAhead> write_ahead(const std::filesystem::path& path, std::string_view content);
std::optional<WrittenAhead> write_ahead(FileIn file, std::string_view content);
// Writes everything to standard output; error message is the system's
// description. The reader having gone (a closed pipe, as `| head` leaves it)
// is no failure of the run: it is told apart, and the run ends quietly.
enum class StdoutWrite { Written, ReaderGone };
Result<StdoutWrite> write_stdout(std::string_view content);

}  // namespace vellumry::platform
