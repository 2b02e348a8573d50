#pragma once
// Finding the next occurrence of one character from positions that only grow,
// each part of the text read once: the Markdown scans of links and images
// stay linear however many "[" or "![" lead nowhere.
#include <string_view>

namespace vellumry::docset {

// `s` without the copies of `c` it starts with.
constexpr std::string_view strip_leading(std::string_view s, char c) {
  while (s.starts_with(c)) s.remove_prefix(1);
  return s;
}

class NextChar {
 public:
  NextChar(std::string_view text, char c) : text_(text), c_(c) {}
  // The first position at or after `from` holding the character, or npos;
  // `from` must not be smaller than in the previous call.
  size_t from(size_t pos) {
    if (!searched_ || (found_ != std::string_view::npos && found_ < pos)) {
      found_ = text_.find(c_, pos);
      searched_ = true;
    }
    return found_;
  }

 private:
  std::string_view text_;
  char c_;
  bool searched_ = false;
  size_t found_ = std::string_view::npos;
};

}  // namespace vellumry::docset
