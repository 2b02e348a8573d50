// Whether a local file is a picture, by its first bytes: local copies are
// made only of pictures, so that a page cannot make the run copy any file it
// names (a key, the environment of a process) into the images directory.
#include <array>
#include <cstdint>
#include <string_view>

#include "images/internal.hpp"

namespace vellumry::images {

namespace {

uint32_t little_endian_32(std::string_view bytes, size_t at) {
  return static_cast<uint32_t>(static_cast<unsigned char>(bytes[at])) |
         static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + 1])) << 8 |
         static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + 2])) << 16 |
         static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + 3])) << 24;
}

uint32_t big_endian_32(std::string_view bytes, size_t at) {
  return static_cast<uint32_t>(static_cast<unsigned char>(bytes[at])) << 24 |
         static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + 1])) << 16 |
         static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + 2])) << 8 |
         static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + 3]));
}

bool is_bmp(std::string_view bytes) {
  // "BM" alone starts too many texts: the size of the header that follows
  // the file header must be one of the defined ones as well.
  if (bytes.size() < 18 || !bytes.starts_with("BM")) return false;
  static constexpr std::array<uint32_t, 7> kInfoHeaderSizes{12, 40, 52, 56, 64, 108, 124};
  uint32_t size = little_endian_32(bytes, 14);
  for (uint32_t known : kInfoHeaderSizes)
    if (size == known) return true;
  return false;
}

bool is_ico(std::string_view bytes) {
  // Reserved 0, type 1 (icon), and at least one image.
  return bytes.size() >= 6 && bytes.substr(0, 4) == std::string_view("\0\0\1\0", 4) &&
         (bytes[4] != 0 || bytes[5] != 0);
}

// An ISO media file whose leading "ftyp" box names AVIF as its major or a
// compatible brand.
bool is_avif(std::string_view bytes) {
  if (bytes.size() < 16 || bytes.substr(4, 4) != "ftyp") return false;
  uint32_t box = big_endian_32(bytes, 0);
  if (box < 16 || box % 4 != 0) return false;
  size_t end = std::min<size_t>(box, bytes.size());
  for (size_t at = 8; at + 4 <= end; at += 4) {
    if (at == 12) continue;  // the minor version
    std::string_view brand = bytes.substr(at, 4);
    if (brand == "avif" || brand == "avis") return true;
  }
  return false;
}

bool is_xml_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// An SVG document: after an optional byte-order mark and XML declaration,
// and any comments, processing instructions and document type declaration,
// the root element is "svg".
bool is_svg(std::string_view bytes) {
  if (bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
  size_t at = 0;
  for (;;) {
    while (at < bytes.size() && is_xml_space(bytes[at])) ++at;
    std::string_view rest = bytes.substr(at);
    if (rest.starts_with("<?")) {
      size_t end = rest.find("?>");
      if (end == std::string_view::npos) return false;
      at += end + 2;
    } else if (rest.starts_with("<!--")) {
      size_t end = rest.find("-->", 4);
      if (end == std::string_view::npos) return false;
      at += end + 3;
    } else if (rest.starts_with("<!DOCTYPE")) {
      // An internal subset in brackets may hold '>' of its own.
      size_t i = 9;
      int depth = 0;
      for (; i < rest.size(); ++i) {
        if (rest[i] == '[') ++depth;
        else if (rest[i] == ']' && depth > 0) --depth;
        else if (rest[i] == '>' && depth == 0) break;
      }
      if (i >= rest.size()) return false;
      at += i + 1;
    } else {
      if (!rest.starts_with("<svg") || rest.size() < 5) return false;
      char next = rest[4];
      return is_xml_space(next) || next == '>' || next == '/';
    }
  }
}

}  // namespace

bool is_image_file_content(std::string_view bytes) {
  return bytes.starts_with("\x89PNG\r\n\x1A\n") || bytes.starts_with("\xFF\xD8\xFF") || bytes.starts_with("GIF87a") ||
         bytes.starts_with("GIF89a") || (bytes.size() >= 12 && bytes.starts_with("RIFF") && bytes.substr(8, 4) == "WEBP") ||
         is_bmp(bytes) || is_ico(bytes) || bytes.starts_with(std::string_view("II*\0", 4)) ||
         bytes.starts_with(std::string_view("MM\0*", 4)) || is_avif(bytes) || is_svg(bytes);
}

}  // namespace vellumry::images
