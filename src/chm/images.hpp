#pragma once
// The help file's own pictures: copied out of the extraction directory into
// the images directory, and every page's image references pointed at them.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "chm/types.hpp"
#include "platform/diagnostics.hpp"
#include "util/error.hpp"

namespace vellumry::chm {

// Leading "/", then leading "\", then leading "#" removed.
std::string_view trim_image_path(std::string_view path);
// The final component without its last extension; the text itself when it
// has no final component.
std::string_view path_stem(std::string_view path);

// The archive image for a source: the first whose path equals the source's
// (ignoring ASCII case) or, when none does, the first whose stem does.
const ChmFile* find_archive_image(std::string_view source, const std::vector<ChmFile>& images);

// The images directory of a CHM run: --images-dir, else "images" inside the
// split output directory, else "<stem>.img" beside the output file.
Result<std::filesystem::path> chm_images_directory(const ChmOptions& options);

Result<void> extract_chm_images(const ChmOptions& options, const ExtractedChm& extracted, std::vector<ChmPage>& pages,
                                const Diagnostics& diagnostics);

}  // namespace vellumry::chm
