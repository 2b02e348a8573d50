#include "platform/paths.hpp"

#include <cerrno>

#include "platform/windows/win32.hpp"
#include "util/error.hpp"

namespace vellumry::platform {

// Windows names files in UTF-16: the text is converted, never read in the
// ANSI code page as a path's own narrow conversions would.
std::filesystem::path to_path(std::string_view text) { return std::filesystem::path(win32::widen(text)); }

std::string path_string(const std::filesystem::path& path) { return win32::narrow(path.native()); }

char path_separator() { return '\\'; }

bool file_names_ignore_case() { return true; }
std::string generic_path_string(const std::filesystem::path& path) { return win32::narrow(path.generic_wstring()); }

std::optional<std::string> unusable_file_name(const std::filesystem::path& path) {
  const std::filesystem::path name = path.has_filename() ? path.filename() : path.parent_path().filename();
  const std::wstring& text = name.native();
  if (text.empty() || text == L"." || text == L"..") return std::nullopt;
  if (text.back() == L'.' || text.back() == L' ')
    return std::string("a name ending in a dot or a space, which Windows' own programs cannot open or delete");
  if (win32::is_device_name(text))
    return "'" + win32::narrow(text) + "' names a device on Windows, never a file";
  return std::nullopt;
}

std::filesystem::path exact_path(const std::filesystem::path& path) {
  return std::filesystem::path(win32::system_path(path, true));
}

std::filesystem::path absolute_path(const std::filesystem::path& path) {
  // The verbatim form is made from the working directory and the path's own
  // parts alone; without its prefix it is the usual absolute path.
  return win32::user_path(win32::system_path(path, true));
}

std::filesystem::path canonical_path(const std::filesystem::path& path, std::error_code& error) {
  error.clear();
  const std::wstring system = win32::system_path(path, true);
  // Opened for its attributes only: whether something is there, links
  // followed. The library does not resolve links on Windows either, so the
  // absolute path stands as the file's name; its identity tells files apart.
  win32::Handle handle(::CreateFileW(system.c_str(), FILE_READ_ATTRIBUTES,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                     FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!handle) {
    error = std::error_code(static_cast<int>(::GetLastError()), std::system_category());
    return {};
  }
  return win32::user_path(system);
}

std::string with_path_limits(std::string message, const std::filesystem::path& path) {
  // In the verbatim form the program uses for long paths, the system takes
  // 32,767 UTF-16 units, and 255 in a name.
  if (message.find(win32::message(ERROR_FILENAME_EXCED_RANGE)) == std::string::npos &&
      message.find(system_message(ENAMETOOLONG)) == std::string::npos)
    return message;
  constexpr std::size_t kLongestPath = 32767 - 7, kLongestName = 255;
  const std::wstring& whole = path.native();
  if (whole.size() > kLongestPath)
    return message + ": its path is " + std::to_string(whole.size()) + " characters long, more than the " +
           std::to_string(kLongestPath) + " the system takes in one path";
  for (const std::filesystem::path& part : path)
    if (part.native().size() > kLongestName)
      return message + ": a name in its path is " + std::to_string(part.native().size()) +
             " characters long, more than the " + std::to_string(kLongestName) + " a name may have";
  return message;
}

std::optional<std::filesystem::path> program_directory() {
  std::wstring name(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = ::GetModuleFileNameW(nullptr, name.data(), static_cast<DWORD>(name.size()));
    if (length == 0) return std::nullopt;
    // A name that filled the buffer may have been cut.
    if (length < name.size()) {
      name.resize(length);
      return win32::user_path(name).parent_path();
    }
    name.resize(name.size() * 2);
  }
}

}  // namespace vellumry::platform
