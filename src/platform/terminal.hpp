#pragma once

namespace vellumry::platform {

bool stdin_is_terminal();
bool stdout_is_terminal();
bool stderr_is_terminal();

}  // namespace vellumry::platform
