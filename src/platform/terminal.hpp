#pragma once
#include <cstddef>

namespace vellumry::platform {

bool stdin_is_terminal();
bool stdout_is_terminal();
bool stderr_is_terminal();
// The columns of the terminal standard error is shown in; 80 when it cannot tell.
std::size_t stderr_width();

}  // namespace vellumry::platform
