/*
 * Answers questions about path text, file names and program location under POSIX rules, mostly by
 * handing back what it was given. Functions that ask the system report failure in their own ways:
 * a fallback path, an error code for the caller, or an empty optional.
 */
#include "platform/paths.hpp"

#include <cerrno>
#include <climits>

#include "util/error.hpp"

namespace vellumry::platform {

// A POSIX path is bytes: the text is the path.
std::filesystem::path to_path(std::string_view text) { return std::filesystem::path(std::string(text)); }

std::string path_string(const std::filesystem::path& path) { return path.native(); }

char path_separator() { return '/'; }

bool file_names_ignore_case() { return false; }
std::string generic_path_string(const std::filesystem::path& path) { return path.native(); }

std::optional<std::string> unusable_file_name(const std::filesystem::path&) { return std::nullopt; }
std::filesystem::path exact_path(const std::filesystem::path& path) { return path; }

std::filesystem::path absolute_path(const std::filesystem::path& path) {
  // On failure the path comes back as given, so a caller may still hold a relative one.
  std::error_code error;
  std::filesystem::path absolute = std::filesystem::absolute(path, error);
  return error ? path : absolute;
}

std::filesystem::path canonical_path(const std::filesystem::path& path, std::error_code& error) {
  return std::filesystem::canonical(path, error);
}

std::string with_path_limits(std::string message, const std::filesystem::path& path) {
  // Only a message holding the system's own text for ENAMETOOLONG is extended; another one passes
  // through unchanged.
  if (message.find(system_message(ENAMETOOLONG)) == std::string::npos) return message;
  const std::string& whole = path.native();
  // PATH_MAX counts the closing null byte. Where it is 4096, a path of 4096 bytes is already too
  // long and the message names 4095 as the most.
  if (whole.size() >= PATH_MAX)
    return message + ": its path is " + std::to_string(whole.size()) + " bytes long, more than the " +
           std::to_string(PATH_MAX - 1) + " bytes the system takes in one path";
  for (const std::filesystem::path& part : path)
    if (part.native().size() > NAME_MAX)
      return message + ": a name in its path is " + std::to_string(part.native().size()) + " bytes long, more than the " +
             std::to_string(NAME_MAX) + " bytes a name may have";
  return message;
}

std::optional<std::filesystem::path> program_directory() {
  std::error_code error;
  // The link names the running executable itself, whatever argv[0] or the current folder say.
  std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error || !program.is_absolute()) return std::nullopt;
  return program.parent_path();
}

}  // namespace vellumry::platform
