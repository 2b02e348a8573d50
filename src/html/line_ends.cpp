/*
 * Normalizes line ends in one forward pass, skipping an LF right after a CR: "a\r\n\rb" becomes
 * "a\n\nb".
 */
#include "html/line_ends.hpp"

namespace vellumry::html::detail {

std::size_t normalize_line_ends(const char* in, std::size_t size, char* out) {
  std::size_t n = 0;
  for (std::size_t k = 0; k < size; ++k) {
    if (in[k] != '\r') {
      out[n++] = in[k];
    } else {
      out[n++] = '\n';
      if (k + 1 < size && in[k + 1] == '\n') ++k;
    }
  }
  return n;
}

}  // namespace vellumry::html::detail
