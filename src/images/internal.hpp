#pragma once
// Small helpers shared by the image step's sources.
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "images/images.hpp"
#include "util/error.hpp"

namespace vellumry::images {

// A source or address as it may be printed: any password the URL parser
// finds in it (as a reference on the page, when there is a page address)
// masked.
std::string shown_url(std::string_view text, const std::optional<std::string>& page_address = std::nullopt);

// The bytes begin as a picture does: PNG, JPEG, GIF, WebP, BMP, ICO, TIFF,
// AVIF, or an SVG document (an "svg" root element after an optional XML
// prolog).
bool is_image_file_content(std::string_view bytes);
// How much of a local file is read to tell whether it is a picture: every
// signature lies in its first bytes, an SVG's root element after a prologue
// of at most this much.
inline constexpr std::size_t kSignatureBytes = 64 * 1024;

// A directory as the run tells directories apart: absolute, links resolved
// as far as it exists.
std::filesystem::path normalised_directory(const std::filesystem::path& directory);

// A path as UTF-8 text; bytes that are not UTF-8 become U+FFFD.
std::string path_text(const std::filesystem::path& path);

// GETs a picture's URL with the image request headers (the body as it
// came); with `public_only`, from public addresses only.
FetchedImage fetch_image(const ImageSource& source, const net::HttpTimeouts& limits);

}  // namespace vellumry::images
