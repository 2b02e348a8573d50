#include "platform/temp_dir.hpp"

#include <string>
#include <string_view>
#include <system_error>

#include "platform/random.hpp"
#include "platform/windows/registry.hpp"

namespace vellumry::platform {

Result<TempDirectory> TempDirectory::create(std::string_view prefix) {
  // TMP, then TEMP, then the user's profile, as the system decides.
  wchar_t base[MAX_PATH + 2];
  const DWORD length = ::GetTempPathW(MAX_PATH + 2, base);
  if (length == 0 || length > MAX_PATH + 1) return win32::fail_last();
  const std::wstring wide_prefix = win32::widen(prefix);
  for (int attempt = 0;; ++attempt) {
    std::filesystem::path candidate =
        std::filesystem::path(std::wstring(base, length)) / (wide_prefix + win32::widen(random_token(10)));
    DWORD err = 0;
    bool made = false;
    // One lock covers creation and recording, so an interrupt can't fall between them and leave
    // the directory behind.
    cleanup::locked([&] {
      made = ::CreateDirectoryW(win32::system_path(candidate).c_str(), nullptr) != 0;
      if (made) {
        cleanup::add_directory(candidate);
      } else {
        err = ::GetLastError();
      }
    });
    if (made) return TempDirectory(std::move(candidate));
    // Only a name clash is tried again, up to the seventeenth attempt.
    if (err != ERROR_ALREADY_EXISTS || attempt == 16) return win32::fail_with(err);
  }
}

namespace {

// Removes a directory and everything in it by verbatim paths: a file named
// like a device (CON.html, which a help file may hold) is removed as the
// file it is, never opened as the device; a link or junction inside is
// removed, never followed.
void remove_tree(const std::wstring& directory) {
  WIN32_FIND_DATAW found{};
  const HANDLE listing = ::FindFirstFileW((directory + L"\\*").c_str(), &found);
  if (listing != INVALID_HANDLE_VALUE) {
    do {
      const std::wstring_view name = found.cFileName;
      if (name == L"." || name == L"..") continue;
      const std::wstring entry = directory + L"\\" + std::wstring(name);
      const DWORD attributes = found.dwFileAttributes;
      if ((attributes & FILE_ATTRIBUTE_READONLY) != 0)
        ::SetFileAttributesW(entry.c_str(), attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY));
      if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        ::DeleteFileW(entry.c_str());
      } else if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        ::RemoveDirectoryW(entry.c_str());
      } else {
        remove_tree(entry);
      }
    } while (::FindNextFileW(listing, &found));
    ::FindClose(listing);
  }
  ::RemoveDirectoryW(directory.c_str());
}

}  // namespace

void TempDirectory::erase(const std::filesystem::path& path) {
  cleanup::locked([&] {
    remove_tree(win32::system_path(path, true));
    cleanup::remove_directory(path);
  });
}

}  // namespace vellumry::platform
