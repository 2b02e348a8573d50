#include "markdown/clean_up.hpp"

#include <cstring>

#include "util/text.hpp"

namespace vellumry::markdown {

void clean_up_in_place(std::string& markdown, std::span<const std::pair<size_t, size_t>> verbatim) {
  // One pass over the buffer itself: lines are moved down whole; at each line
  // feed the spaces and tabs before it are taken back, and a third line feed
  // in a row is not written.
  const std::string_view whole(markdown);
  const std::string_view trimmed_start = text::trim_white_space(whole);
  if (trimmed_start.empty()) {
    markdown.clear();
    return;
  }
  char* data = markdown.data();
  const size_t size = markdown.size();
  size_t read = static_cast<size_t>(trimmed_start.data() - whole.data());
  size_t written = 0;
  while (read < size) {
    const void* found = std::memchr(data + read, '\n', size - read);
    const size_t newline = found ? static_cast<size_t>(static_cast<const char*>(found) - data) : size;
    if (written != read) std::memmove(data + written, data + read, newline - read);
    written += newline - read;
    if (newline == size) break;
    while (!verbatim.empty() && verbatim.front().second <= newline) verbatim = verbatim.subspan(1);
    if (!verbatim.empty() && verbatim.front().first <= newline) {
      data[written++] = '\n';
      read = newline + 1;
      continue;
    }
    while (written > 0 && (data[written - 1] == ' ' || data[written - 1] == '\t')) --written;
    if (!(written >= 2 && data[written - 1] == '\n' && data[written - 2] == '\n')) data[written++] = '\n';
    read = newline + 1;
  }
  markdown.resize(written);
  markdown.resize(text::trim_white_space(markdown).size());
}

std::string clean_up(std::string_view markdown) {
  std::string out(markdown);
  clean_up_in_place(out);
  return out;
}

}  // namespace vellumry::markdown
