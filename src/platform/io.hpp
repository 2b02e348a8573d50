#pragma once
// Whole-file and whole-stream reads and writes with the system's error text.
#include <filesystem>
#include <string>
#include <string_view>

#include "util/error.hpp"

namespace vellumry::platform {

// Error message: the system's description alone.
Result<std::string> read_file(const std::filesystem::path& path);
Result<std::string> read_stdin();
// Creates or truncates; parent directories are not created.
Result<void> write_file(const std::filesystem::path& path, std::string_view content);
// Writes everything to standard output; error message is the system's description.
Result<void> write_stdout(std::string_view content);

}  // namespace vellumry::platform
