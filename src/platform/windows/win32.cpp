/*
 * Converts text between bytes and UTF-16, words system errors, rewrites paths for system calls and
 * writes to handles. An error code goes through known_message, which uses narrow, and message adds
 * a general text when the system has none. system_path consults the name checks before choosing
 * between the path as given, a normalised one and a verbatim one; user_path takes the verbatim
 * prefix off again.
 */
#include "platform/windows/win32.hpp"

#include <algorithm>

namespace vellumry::platform::win32 {

std::wstring widen(std::string_view text, UINT code_page) {
  std::wstring wide;
  if (text.empty()) return wide;
  // Text longer than an int is converted in pieces, in UTF-8 cut before a
  // lead byte.
  while (!text.empty()) {
    std::size_t take = std::min<std::size_t>(text.size(), 1 << 30);
    while (code_page == CP_UTF8 && take < text.size() && take > 0 &&
           (static_cast<unsigned char>(text[take]) & 0xC0) == 0x80)
      --take;
    const int size = static_cast<int>(take);
    // The first call only measures, the second writes behind what earlier pieces left in wide. A
    // failed measure counts as 0, so that piece adds nothing.
    const int need = ::MultiByteToWideChar(code_page, 0, text.data(), size, nullptr, 0);
    const std::size_t at = wide.size();
    wide.resize(at + static_cast<std::size_t>(std::max(need, 0)));
    if (need > 0) ::MultiByteToWideChar(code_page, 0, text.data(), size, wide.data() + at, need);
    text.remove_prefix(take);
  }
  return wide;
}

std::string narrow(std::wstring_view wide, UINT code_page) {
  std::string text;
  while (!wide.empty()) {
    std::size_t take = std::min<std::size_t>(wide.size(), 1 << 28);
    // A low surrogate at the cut belongs to the unit before it. Converted apart, both halves would
    // become U+FFFD, so the cut moves back one unit and the pair goes whole into the next piece.
    if (take < wide.size() && take > 0 && wide[take] >= 0xDC00 && wide[take] <= 0xDFFF) --take;
    const int size = static_cast<int>(take);
    const int need = ::WideCharToMultiByte(code_page, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
    const std::size_t at = text.size();
    text.resize(at + static_cast<std::size_t>(std::max(need, 0)));
    if (need > 0) ::WideCharToMultiByte(code_page, 0, wide.data(), size, text.data() + at, need, nullptr, nullptr);
    wide.remove_prefix(take);
  }
  return text;
}

std::optional<std::string> known_message(DWORD code) {
  wchar_t* text = nullptr;
  // With ALLOCATE_BUFFER the buffer argument is the address of a pointer, hence the cast, and the
  // block must go back through LocalFree. IGNORE_INSERTS leaves placeholders such as %1 alone,
  // since no arguments are passed for them.
  const DWORD length = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
      MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string described;
  if (length > 0 && text != nullptr) {
    std::wstring_view view(text, length);
    // The system ends its texts with a line break.
    while (!view.empty() && (view.back() == L'\r' || view.back() == L'\n' || view.back() == L' ')) view.remove_suffix(1);
    described = narrow(view);
  }
  if (text != nullptr) ::LocalFree(text);
  if (described.empty()) return std::nullopt;
  return described + " (os error " + std::to_string(code) + ")";
}

std::string message(DWORD code) {
  if (auto known = known_message(code)) return *known;
  return "Unknown error (os error " + std::to_string(code) + ")";
}

namespace {

constexpr std::wstring_view kVerbatim = L"\\\\?\\";
constexpr std::wstring_view kVerbatimUnc = L"\\\\?\\UNC\\";
// MAX_PATH less room for a name the system adds (a directory's "\*", a 8.3 name).
constexpr std::size_t kShortPath = 240;

}  // namespace

bool has_name_the_system_trims(const std::filesystem::path& path) {
  for (const auto& part : path) {
    const std::wstring& name = part.native();
    // "." and ".." end in a dot but are navigation, not names to protect. A trailing separator
    // yields an empty part, on which back() would be undefined.
    if (name.empty() || name == L"." || name == L"..") continue;
    if (name.back() == L'.' || name.back() == L' ') return true;
  }
  return false;
}

bool is_device_name(std::wstring_view name) {
  static constexpr std::wstring_view kDevices[] = {L"CON", L"PRN", L"AUX", L"NUL", L"CONIN$", L"CONOUT$"};
  // Without a dot, find gives npos and substr takes the whole name. "com1 .txt" is cut to "com1 "
  // and then "com1", a device; "console.log" leaves "console", which matches nothing.
  std::wstring_view stem = name.substr(0, name.find(L'.'));
  while (!stem.empty() && stem.back() == L' ') stem.remove_suffix(1);
  auto upper = [](wchar_t c) { return c >= L'a' && c <= L'z' ? static_cast<wchar_t>(c - L'a' + L'A') : c; };
  auto same = [&](std::wstring_view a, std::wstring_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [&](wchar_t x, wchar_t y) {
             return upper(x) == upper(y);
           });
  };
  for (std::wstring_view device : kDevices)
    if (same(stem, device)) return true;
  // COM0-COM9 and LPT0-LPT9, with the superscript digits ¹ ² ³ too.
  if (stem.size() == 4 && (same(stem.substr(0, 3), L"COM") || same(stem.substr(0, 3), L"LPT"))) {
    const wchar_t digit = stem[3];
    return (digit >= L'0' && digit <= L'9') || digit == L'\u00b9' || digit == L'\u00b2' || digit == L'\u00b3';
  }
  return false;
}

bool has_device_name(const std::filesystem::path& path) {
  for (const auto& part : path.relative_path())
    if (is_device_name(part.native())) return true;
  return false;
}

std::wstring system_path(const std::filesystem::path& path, bool verbatim) {
  const std::wstring& given = path.native();
  if (given.starts_with(kVerbatim) || given.starts_with(L"\\\\.\\")) return given;
  verbatim = verbatim || has_name_the_system_trims(path) || has_device_name(path);
  if (!verbatim && given.size() < kShortPath && path.is_relative()) return given;
  std::filesystem::path whole = path;
  if (!whole.is_absolute()) {
    std::error_code error;
    std::filesystem::path here = std::filesystem::current_path(error);
    if (error) return given;
    whole = here / path;
  }
  // The system does not resolve "." and ".." in a verbatim path; a name's
  // trailing dots and spaces stay as they are.
  whole = whole.lexically_normal();
  whole.make_preferred();
  std::wstring text = whole.native();
  // Absolute paths, and relative ones of 240 units or more, get here without verbatim. The length
  // is judged after normalising, which may have shortened the path: C:/docs/../x.md is returned as
  // C:\x.md, with no prefix.
  if (!verbatim && text.size() < kShortPath) return text;
  // A network path trades its two leading backslashes for the UNC prefix: \\server\share\a becomes
  // \\?\UNC\server\share\a, while C:\a becomes \\?\C:\a.
  if (text.starts_with(L"\\\\")) return std::wstring(kVerbatimUnc) + text.substr(2);
  return std::wstring(kVerbatim) + text;
}

std::filesystem::path user_path(std::wstring_view system) {
  std::wstring text;
  // The UNC form is tested first because it also begins with the plain prefix; otherwise
  // \\?\UNC\server\share would come out as the relative path UNC\server\share.
  if (system.starts_with(kVerbatimUnc)) {
    text = L"\\\\" + std::wstring(system.substr(kVerbatimUnc.size()));
  } else if (system.starts_with(kVerbatim)) {
    text = std::wstring(system.substr(kVerbatim.size()));
  } else {
    return std::filesystem::path(std::wstring(system));
  }
  return std::filesystem::path(text);
}

bool is_console(HANDLE handle) {
  DWORD mode = 0;
  return handle != INVALID_HANDLE_VALUE && handle != nullptr && ::GetConsoleMode(handle, &mode) != 0;
}

Result<void> write_handle(HANDLE handle, std::string_view content) {
  if (is_console(handle)) {
    std::wstring wide = widen(content);
    std::wstring_view rest = wide;
    while (!rest.empty()) {
      DWORD written = 0;
      const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(rest.size(), 1 << 14));
      if (!::WriteConsoleW(handle, rest.data(), chunk, &written, nullptr)) return fail_last();
      if (written == 0) break;
      rest.remove_prefix(written);
    }
    return {};
  }
  while (!content.empty()) {
    DWORD written = 0;
    // WriteFile counts in a DWORD, so larger content takes several rounds. A piece may end inside
    // a character, since the bytes pass through unconverted.
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(content.size(), 1 << 30));
    if (!::WriteFile(handle, content.data(), chunk, &written, nullptr)) return fail_last();
    content.remove_prefix(written);
  }
  return {};
}

}  // namespace vellumry::platform::win32
