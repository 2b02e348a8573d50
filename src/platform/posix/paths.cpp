#include "platform/paths.hpp"

namespace vellumry::platform {

// A POSIX path is bytes: the text is the path.
std::filesystem::path to_path(std::string_view text) { return std::filesystem::path(std::string(text)); }

std::string path_string(const std::filesystem::path& path) { return path.native(); }

char path_separator() { return '/'; }

bool file_names_ignore_case() { return false; }
std::string generic_path_string(const std::filesystem::path& path) { return path.native(); }

std::filesystem::path exact_path(const std::filesystem::path& path) { return path; }

std::optional<std::filesystem::path> program_directory() {
  std::error_code error;
  std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error || !program.is_absolute()) return std::nullopt;
  return program.parent_path();
}

}  // namespace vellumry::platform
