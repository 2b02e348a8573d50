#include "platform/paths.hpp"

#include "platform/windows/win32.hpp"

namespace vellumry::platform {

// Windows names files in UTF-16: the text is converted, never read in the
// ANSI code page as a path's own narrow conversions would.
std::filesystem::path to_path(std::string_view text) { return std::filesystem::path(win32::widen(text)); }

std::string path_string(const std::filesystem::path& path) { return win32::narrow(path.native()); }

char path_separator() { return '\\'; }

bool file_names_ignore_case() { return true; }
std::string generic_path_string(const std::filesystem::path& path) { return win32::narrow(path.generic_wstring()); }

std::filesystem::path exact_path(const std::filesystem::path& path) {
  return std::filesystem::path(win32::system_path(path, true));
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
