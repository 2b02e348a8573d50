#include "platform/temp_dir.hpp"

#include <string>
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
    cleanup::locked([&] {
      made = ::CreateDirectoryW(win32::system_path(candidate).c_str(), nullptr) != 0;
      if (made) {
        cleanup::add_directory(candidate);
      } else {
        err = ::GetLastError();
      }
    });
    if (made) return TempDirectory(std::move(candidate));
    if (err != ERROR_ALREADY_EXISTS || attempt == 16) return win32::fail_with(err);
  }
}

TempDirectory::TempDirectory(TempDirectory&& other) noexcept : path_(std::move(other.path_)) { other.path_.clear(); }

TempDirectory& TempDirectory::operator=(TempDirectory&& other) noexcept {
  if (this != &other) {
    remove();
    path_ = std::move(other.path_);
    other.path_.clear();
  }
  return *this;
}

TempDirectory::~TempDirectory() { remove(); }

void TempDirectory::remove() {
  if (path_.empty()) return;
  cleanup::locked([&] {
    std::error_code ignored;
    // Named verbatim: a file called like a device (con.htm, conin$.gif) is
    // removed, not taken for the device, which would leave the directory.
    std::filesystem::remove_all(win32::system_path(path_, true), ignored);
    cleanup::remove_directory(path_);
  });
  path_.clear();
}

}  // namespace vellumry::platform
