#pragma once
// Whole-file and whole-stream reads and writes with the system's error text.
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "util/error.hpp"

namespace vellumry::platform {

// The most a read returns: more is "file too large" ("input too large" for
// standard input), so that no document or picture exhausts memory.
inline constexpr std::size_t kMaxReadBytes = std::size_t{512} << 20;

// Error message: the system's description alone.
Result<std::string> read_file(const std::filesystem::path& path);
// The same into `data`, which keeps its capacity: one buffer serves many files.
Result<void> read_file_into(const std::filesystem::path& path, std::string& data);
Result<std::string> read_stdin();
// The content of a regular file. Devices, pipes and directories are refused
// without being read: reading one could block or never end.
Result<std::string> read_regular_file(const std::filesystem::path& path);
// Writes a document: through replace_file, so that a failure leaves the old
// file and a link at the path is replaced, not written through; devices and
// pipes (and /dev/stdout) are written into. Parent directories are not
// created.
Result<void> write_file(const std::filesystem::path& path, std::string_view content);
// Writes the bytes beside the destination under a fresh name, then renames
// them over it: a link already at the destination is replaced, never written
// through, and a failed write leaves the earlier file as it was. A regular
// file replaced keeps its permissions. An empty
// final component names the directory itself, which fails.
Result<void> replace_file(const std::filesystem::path& destination, std::string_view content);
// Writes everything to standard output; error message is the system's description.
Result<void> write_stdout(std::string_view content);

}  // namespace vellumry::platform
