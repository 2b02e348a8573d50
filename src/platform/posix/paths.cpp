#include "platform/paths.hpp"

namespace vellumry::platform {

// A POSIX path is bytes: the text is the path.
std::filesystem::path to_path(std::string_view text) { return std::filesystem::path(std::string(text)); }

std::string path_string(const std::filesystem::path& path) { return path.native(); }

}  // namespace vellumry::platform
