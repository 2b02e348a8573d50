#include "chm/language.hpp"

#include "platform/io.hpp"
#include "platform/paths.hpp"

namespace vellumry::chm {

namespace {

std::uint32_t little_endian(std::string_view bytes, size_t at, size_t size) {
  std::uint32_t value = 0;
  for (size_t k = size; k-- > 0;) value = value << 8 | static_cast<unsigned char>(bytes[at + k]);
  return value;
}

}  // namespace

std::optional<std::uint32_t> system_language(std::string_view system_file) {
  // A version, then records: a 16-bit code, a 16-bit length, the data.
  size_t at = 4;
  while (at + 4 <= system_file.size()) {
    const std::uint32_t code = little_endian(system_file, at, 2);
    const size_t length = little_endian(system_file, at + 2, 2);
    at += 4;
    if (at + length > system_file.size()) break;
    if (code == 4 && length >= 4) return little_endian(system_file, at, 4);
    at += length;
  }
  return std::nullopt;
}

std::optional<std::uint32_t> header_language(std::string_view header) {
  if (header.size() < 24 || !header.starts_with("ITSF")) return std::nullopt;
  return little_endian(header, 20, 4);
}

std::optional<encoding::Encoding> code_page_of(std::uint32_t lcid) {
  using encoding::Encoding;
  const std::uint32_t language = lcid & 0x3FF;
  const std::uint32_t sublanguage = (lcid >> 10) & 0x3F;
  switch (language) {
    case 0x04:  // Chinese: Taiwan, Hong Kong and Macao write Big5; the mainland and Singapore GBK
      return sublanguage == 1 || sublanguage == 3 || sublanguage == 5 ? Encoding::big5 : Encoding::gbk;
    case 0x11: return Encoding::shift_jis;
    case 0x12: return Encoding::euc_kr;
    case 0x1E: return Encoding::windows_874;
    case 0x19:  // Russian
    case 0x22:  // Ukrainian
    case 0x23:  // Belarusian
    case 0x02:  // Bulgarian
    case 0x2F:  // Macedonian
    case 0x3F:  // Kazakh
    case 0x40:  // Kyrgyz
    case 0x44:  // Tatar
    case 0x50:  // Mongolian
      return Encoding::windows_1251;
    case 0x1A:  // Croatian, Serbian and Bosnian: Cyrillic Serbian and Bosnian write 1251
      return sublanguage == 3 || sublanguage == 7 || sublanguage == 8 ? Encoding::windows_1251 : Encoding::windows_1250;
    case 0x05:  // Czech
    case 0x0E:  // Hungarian
    case 0x15:  // Polish
    case 0x18:  // Romanian
    case 0x1B:  // Slovak
    case 0x1C:  // Albanian
    case 0x24:  // Slovenian
      return Encoding::windows_1250;
    case 0x08: return Encoding::windows_1253;
    case 0x1F:  // Turkish
    case 0x2C:  // Azeri
    case 0x43:  // Uzbek
      return Encoding::windows_1254;
    case 0x0D: return Encoding::windows_1255;
    case 0x01:  // Arabic
    case 0x20:  // Urdu
    case 0x29:  // Farsi
      return Encoding::windows_1256;
    case 0x25:  // Estonian
    case 0x26:  // Latvian
    case 0x27:  // Lithuanian
      return Encoding::windows_1257;
    case 0x2A: return Encoding::windows_1258;
    case 0x00: return std::nullopt;  // no language given
    default: return Encoding::windows_1252;
  }
}

std::optional<encoding::Encoding> language_encoding(const ExtractedChm& extracted, const std::string& chm_path) {
  std::optional<std::uint32_t> lcid;
  if (auto system = platform::read_regular_file(extracted.directory.path() / "#SYSTEM")) lcid = system_language(*system);
  if (!lcid) {
    // Only the header is read, however large the file.
    std::string header;
    (void)platform::read_regular_file(platform::to_path(chm_path), 24, [&](std::string_view first) -> Result<void> {
      header = first;
      return fail("header read");
    });
    lcid = header_language(header);
  }
  if (!lcid) return std::nullopt;
  return code_page_of(*lcid);
}

}  // namespace vellumry::chm
