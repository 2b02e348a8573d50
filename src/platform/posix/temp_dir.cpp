/*
 * Makes temporary directories and deletes them with their contents, keeping the interrupt
 * watcher's record in step under the cleanup lock.
 */
#include "platform/temp_dir.hpp"

#include <cerrno>
#include <cstdlib>
#include <string>
#include <system_error>

#include "platform/posix/registry.hpp"

namespace vellumry::platform {

Result<TempDirectory> TempDirectory::create(std::string_view prefix) {
  std::error_code error;
  std::filesystem::path base = std::filesystem::temp_directory_path(error);
  if (error) return fail(system_message(error.value()));
  // mkdtemp overwrites the six X's in place, so afterwards pattern holds the real path.
  std::string pattern = (base / (std::string(prefix) + "XXXXXX")).string();
  int err = 0;
  bool made = false;
  cleanup::locked([&] {
    made = ::mkdtemp(pattern.data()) != nullptr;
    if (made) {
      cleanup::add_directory(pattern);
    } else {
      // Saved at once, before leaving the lock can change errno.
      err = errno;
    }
  });
  if (!made) return fail(system_message(err));
  return TempDirectory(std::filesystem::path(pattern));
}

void TempDirectory::erase(const std::filesystem::path& path) {
  cleanup::locked([&] {
    std::error_code ignored;
    // Errors are dropped, and the directory leaves the record even if some of it could not be
    // deleted.
    std::filesystem::remove_all(path, ignored);
    cleanup::remove_directory(path);
  });
}

}  // namespace vellumry::platform
