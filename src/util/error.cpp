#include "util/error.hpp"

#include <system_error>

namespace vellumry {

std::string system_message(int errnum) {
  // The C library's text for the number, as strerror gives it, on every system.
  return std::generic_category().message(errnum) + " (os error " + std::to_string(errnum) + ")";
}

}  // namespace vellumry
