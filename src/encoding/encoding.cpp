/*
 * Connects encoding labels, Encoding values and byte order marks with the decoders. A label found
 * in a document is normalised and searched in a sorted table, and name() gives the display name
 * for the resulting value. When bytes are decoded with sniffing, a byte order mark at their start
 * outranks the encoding the caller supplies and is cut off before decode() sees the rest. No state
 * is kept between calls.
 */
#include "encoding/encoding.hpp"

#include <algorithm>

#include "encoding/index_tables.hpp"
#include "util/text.hpp"

namespace vellumry::encoding {

std::string_view name(Encoding enc) {
  switch (enc) {
    case Encoding::utf_8: return "UTF-8";
    case Encoding::ibm866: return "IBM866";
    case Encoding::iso_8859_2: return "ISO-8859-2";
    case Encoding::iso_8859_3: return "ISO-8859-3";
    case Encoding::iso_8859_4: return "ISO-8859-4";
    case Encoding::iso_8859_5: return "ISO-8859-5";
    case Encoding::iso_8859_6: return "ISO-8859-6";
    case Encoding::iso_8859_7: return "ISO-8859-7";
    case Encoding::iso_8859_8: return "ISO-8859-8";
    case Encoding::iso_8859_8_i: return "ISO-8859-8-I";
    case Encoding::iso_8859_10: return "ISO-8859-10";
    case Encoding::iso_8859_13: return "ISO-8859-13";
    case Encoding::iso_8859_14: return "ISO-8859-14";
    case Encoding::iso_8859_15: return "ISO-8859-15";
    case Encoding::iso_8859_16: return "ISO-8859-16";
    case Encoding::koi8_r: return "KOI8-R";
    case Encoding::koi8_u: return "KOI8-U";
    case Encoding::macintosh: return "macintosh";
    case Encoding::windows_874: return "windows-874";
    case Encoding::windows_1250: return "windows-1250";
    case Encoding::windows_1251: return "windows-1251";
    case Encoding::windows_1252: return "windows-1252";
    case Encoding::windows_1253: return "windows-1253";
    case Encoding::windows_1254: return "windows-1254";
    case Encoding::windows_1255: return "windows-1255";
    case Encoding::windows_1256: return "windows-1256";
    case Encoding::windows_1257: return "windows-1257";
    case Encoding::windows_1258: return "windows-1258";
    case Encoding::x_mac_cyrillic: return "x-mac-cyrillic";
    case Encoding::gbk: return "GBK";
    case Encoding::gb18030: return "gb18030";
    case Encoding::big5: return "Big5";
    case Encoding::euc_jp: return "EUC-JP";
    case Encoding::iso_2022_jp: return "ISO-2022-JP";
    case Encoding::shift_jis: return "Shift_JIS";
    case Encoding::euc_kr: return "EUC-KR";
    case Encoding::replacement: return "replacement";
    case Encoding::utf_16be: return "UTF-16BE";
    case Encoding::utf_16le: return "UTF-16LE";
    case Encoding::x_user_defined: return "x-user-defined";
  }
  return "UTF-8";  // unreachable for valid enumerators
}

std::optional<Encoding> encoding_for_label(std::string_view label) {
  // Trimming comes before the length test, so padding around a label does not count against the
  // limit.
  label = text::trim_ascii_whitespace(label);
  // No label is longer than this; anything longer cannot match and is not worth copying.
  constexpr size_t longest = 32;
  if (label.empty() || label.size() > longest) return std::nullopt;
  char buffer[longest];
  for (size_t i = 0; i < label.size(); ++i) {
    char c = label[i];
    // Lowers A to Z by hand, independent of the locale; " UTF-8 " is looked up as utf-8.
    buffer[i] = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  }
  std::string_view key(buffer, label.size());
  const auto* begin = detail::label_table;
  const auto* end = detail::label_table + detail::label_count;
  // The binary search needs label_table sorted by bytes and written in lower case. An entry added
  // out of order could hide itself or others.
  const auto* it = std::lower_bound(begin, end, key,
                                    [](const detail::LabelEntry& e, std::string_view k) { return e.label < k; });
  // lower_bound gives the first label not less than the key, which may be a different one or the
  // end, so equality is checked separately.
  if (it == end || it->label != key) return std::nullopt;
  return it->encoding;
}

std::optional<Encoding> sniff_bom(std::string_view bytes, size_t& bom_length) {
  // Set first, so the caller reads 0 when no mark is found.
  bom_length = 0;
  if (bytes.starts_with("\xEF\xBB\xBF")) {
    bom_length = 3;
    return Encoding::utf_8;
  }
  if (bytes.starts_with("\xFE\xFF")) {
    bom_length = 2;
    return Encoding::utf_16be;
  }
  if (bytes.starts_with("\xFF\xFE")) {
    bom_length = 2;
    return Encoding::utf_16le;
  }
  return std::nullopt;
}

Decoded decode_with_bom_sniff(std::string_view bytes, Encoding fallback) {
  size_t bom_length = 0;
  // substr drops the mark, which would otherwise appear in the text as U+FEFF.
  if (auto sniffed = sniff_bom(bytes, bom_length)) return decode(bytes.substr(bom_length), *sniffed);
  return decode(bytes, fallback);
}

}  // namespace vellumry::encoding
