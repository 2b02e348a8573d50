/*
 * Ownership of a directory moves with path_; an empty one owns nothing.
 */
#include "platform/temp_dir.hpp"

namespace vellumry::platform {

TempDirectory::TempDirectory(TempDirectory&& other) noexcept : path_(std::move(other.path_)) { other.path_.clear(); }

TempDirectory& TempDirectory::operator=(TempDirectory&& other) noexcept {
  if (this != &other) {
    // Once path_ is overwritten, nothing here could erase the old directory.
    remove();
    path_ = std::move(other.path_);
    // A moved-from path may keep its value, and other would erase this directory.
    other.path_.clear();
  }
  return *this;
}

TempDirectory::~TempDirectory() { remove(); }

void TempDirectory::remove() {
  if (path_.empty()) return;
  erase(path_);
  path_.clear();
}

}  // namespace vellumry::platform
