#pragma once
// What the Windows implementation shares: the system headers, UTF-8 and
// UTF-16 conversions, the system's error texts, long paths and handles that
// close themselves. Private to platform/windows, and to the WinHTTP backend
// for its conversions.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "util/error.hpp"

namespace vellumry::platform::win32 {

// Invalid UTF-8 and lone surrogates become U+FFFD: a conversion never fails.
// Another code page (CP_ACP for the bytes of HTTP header lines) converts
// the same way.
std::wstring widen(std::string_view text, UINT code_page = CP_UTF8);
std::string narrow(std::wstring_view wide, UINT code_page = CP_UTF8);

// The system's text for a Win32 error code, "… (os error N)" as for errno values.
std::string message(DWORD code);
// The same, absent when the system has no text for the code.
std::optional<std::string> known_message(DWORD code);
inline std::unexpected<Error> fail_with(DWORD code) { return fail(message(code)); }
inline std::unexpected<Error> fail_last() { return fail_with(::GetLastError()); }

// The path as the system is given it: relative paths stay as they are while
// short; an absolute path past the old limit of 260 characters, or any path
// when `verbatim`, is made absolute and given the \\?\ prefix, which also
// keeps the system from reading a device name (aux.md) or dropping a
// trailing dot or space in it. A path with such a name in it is always
// given verbatim: it names the file, as in a tree.
std::wstring system_path(const std::filesystem::path& path, bool verbatim = false);
// A name ending in a dot or a space ("dir.", "notes "): the system drops the
// ending when it reads a path in the usual way, and names another file.
bool has_name_the_system_trims(const std::filesystem::path& path);
// A name the system reads as a device when a path is read in the usual way
// (CON, nul.txt, COM1.html, "aux .md"): the name before its first dot, less
// trailing spaces, is a device's, in any case.
bool is_device_name(std::wstring_view name);
bool has_device_name(const std::filesystem::path& path);
// A path the system gave back (\\?\C:\… or \\?\UNC\…) without its prefix,
// whatever its length: paths the program compares are all in one form, and
// system_path puts the prefix back where a call needs it.
std::filesystem::path user_path(std::wstring_view system);

class Handle {
 public:
  Handle() = default;
  explicit Handle(HANDLE handle) : handle_(handle == nullptr ? INVALID_HANDLE_VALUE : handle) {}
  Handle(Handle&& other) noexcept : handle_(other.release()) {}
  Handle& operator=(Handle&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() { reset(); }

  explicit operator bool() const { return handle_ != INVALID_HANDLE_VALUE; }
  HANDLE get() const { return handle_; }
  HANDLE release() {
    HANDLE h = handle_;
    handle_ = INVALID_HANDLE_VALUE;
    return h;
  }
  void reset(HANDLE handle = INVALID_HANDLE_VALUE) {
    if (handle_ != INVALID_HANDLE_VALUE) ::CloseHandle(handle_);
    handle_ = handle == nullptr ? INVALID_HANDLE_VALUE : handle;
  }

 private:
  HANDLE handle_ = INVALID_HANDLE_VALUE;
};

// Writes everything to a handle; to a console as UTF-16 text (a console
// shows bytes in its own code page otherwise), to anything else as bytes.
Result<void> write_handle(HANDLE handle, std::string_view content);
bool is_console(HANDLE handle);
// Asks the consoles at standard output and error for virtual-terminal
// processing, and records which took it (stdout_takes_escapes and its
// sibling answer from that record). Once, at the start of the process.
void turn_on_console_escapes();

}  // namespace vellumry::platform::win32
