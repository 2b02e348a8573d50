/*
 * Makes names for stored pictures and picks the directory they go in. A random name takes its
 * extension from a path's last component, then gets the same cleaning as any other name. The
 * directory is the given one or is derived from the output path.
 */
#include "platform/file_names.hpp"

#include <algorithm>

#include "platform/paths.hpp"
#include "platform/random.hpp"
#include "util/text.hpp"

namespace vellumry::platform {

namespace fs = std::filesystem;

// Strips one character at a time, so "a/b/./" passes through "a/b/." and "a/b/" to "a/b" and gives
// "b". The result points into the caller's text.
std::string_view final_component(std::string_view path) {
  for (;;) {
    if (path.ends_with('/')) {
      path.remove_suffix(1);
    } else if (path == "." || path.ends_with("/.")) {
      path.remove_suffix(1);
    } else {
      break;
    }
  }
  size_t slash = path.rfind('/');
  std::string_view last = slash == std::string_view::npos ? path : path.substr(slash + 1);
  return last == ".." ? std::string_view() : last;
}

std::string random_file_name(std::string_view extension_from) {
  // A Windows path (C:\…) ends its components with either slash.
  std::string slashed;
  if (to_path(extension_from).has_root_name()) {
    slashed.assign(extension_from);
    std::replace(slashed.begin(), slashed.end(), '\\', '/');
    // The views below point into slashed, so it is declared outside this block.
    extension_from = slashed;
  }
  std::string_view name = final_component(extension_from);
  std::string_view extension = "png";
  // "a.tar.gz" gives "gz"; ".htaccess", whose only dot leads, keeps "png".
  size_t dot = name.rfind('.');
  if (dot != std::string_view::npos && dot != 0 && text::is_valid_utf8(name.substr(dot + 1)))
    extension = name.substr(dot + 1);
  std::string out = random_token(8);
  out += '.';
  out += extension;
  return safe_file_name(out);
}

std::string safe_file_name(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  for (size_t i = 0; i < name.size(); ++i) {
    const unsigned char byte = static_cast<unsigned char>(name[i]);
    if (byte < 0x20 || byte == 0x7F) {
      out += '_';
    } else if (byte == 0xC2 && i + 1 < name.size() && static_cast<unsigned char>(name[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(name[i + 1]) <= 0x9F) {
      out += '_';  // U+0080 to U+009F
      ++i;
    } else {
      out += name[i];
    }
  }
  // With dots alone the search yields npos, which erases everything and leads to "image".
  out.erase(0, out.find_first_not_of('.'));
  return out.empty() ? "image" : out;
}

std::optional<fs::path> parent_of(const fs::path& path) {
  // A bare "/" stops here, while "a.md" returns an empty path, not an absent one.
  if (path.relative_path().empty()) return std::nullopt;
  return path.parent_path();
}

std::optional<fs::path> images_directory(const std::optional<fs::path>& images_dir,
                                         const std::optional<std::string>& output_text) {
  if (images_dir) return *images_dir;
  if (!output_text) return std::nullopt;
  const fs::path output = to_path(*output_text);
  const fs::path file_name = output.filename();
  // "out/a.md" gives "out/a.img"; "out/" has no file name and gives "out/output.img".
  std::string stem = file_name.empty() || file_name == "." || file_name == ".." ? "output" : path_string(output.stem());
  fs::path name = to_path(stem + ".img");
  auto parent = parent_of(output);
  return parent ? *parent / name : name;
}

}  // namespace vellumry::platform
