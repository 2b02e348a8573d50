// What the systems' file streams share: moving a replacement in the making.
#include "platform/stream.hpp"

#include <utility>

namespace vellumry::platform {

// The source is left with handle -1 and an empty name, so its destructor neither closes nor
// unlinks what now belongs here.
FileReplacement::FileReplacement(FileReplacement&& other) noexcept
    : handle_(std::exchange(other.handle_, -1)),
      destination_(std::move(other.destination_)),
      temporary_(std::exchange(other.temporary_, {})),
      written_(other.written_),
      hole_at_end_(other.hole_at_end_) {}

// A replacement already under way here is given up first, its temporary file removed.
FileReplacement& FileReplacement::operator=(FileReplacement&& other) noexcept {
  if (this != &other) {
    discard();
    handle_ = std::exchange(other.handle_, -1);
    destination_ = std::move(other.destination_);
    temporary_ = std::exchange(other.temporary_, {});
    written_ = other.written_;
    hole_at_end_ = other.hole_at_end_;
  }
  return *this;
}

// Does nothing after a successful commit.
FileReplacement::~FileReplacement() { discard(); }

}  // namespace vellumry::platform
