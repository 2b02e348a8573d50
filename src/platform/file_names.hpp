#pragma once
// Naming the files a run stores beside its Markdown (pictures and their
// directory), shared by the image step and help files.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vellumry::platform {

// The final component of a '/'-separated path: trailing separators and "."
// components do not count; empty when there is none or it is "..".
std::string_view final_component(std::string_view path);

// Eight random letters and digits, ".", and the extension of the final path
// component of `extension_from` ("png" when it has none), made safe.
std::string random_file_name(std::string_view extension_from);

// A name fit to store a picture under: control characters (C0, DEL, C1)
// become '_', and leading dots go, so that no picture becomes a hidden or
// configuration file (".htaccess"); "image" when nothing is left.
std::string safe_file_name(std::string_view name);

// --images-dir as written, else "<stem>.img" beside the output; absent when
// the Markdown goes to standard output and no directory was named.
std::optional<std::filesystem::path> images_directory(const std::optional<std::filesystem::path>& images_dir,
                                                      const std::optional<std::string>& output);

// A path's parent as a path reads it; absent for a bare root or empty path.
std::optional<std::filesystem::path> parent_of(const std::filesystem::path& path);

}  // namespace vellumry::platform
