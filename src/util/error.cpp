#include "util/error.hpp"

#include <cstring>

namespace vellumry {

std::string system_message(int errnum) {
  char buffer[256];
  // GNU strerror_r returns the message, which may or may not live in buffer.
  const char* text = strerror_r(errnum, buffer, sizeof buffer);
  return std::string(text) + " (os error " + std::to_string(errnum) + ")";
}

}  // namespace vellumry
