#pragma once
// Character encodings of web content: label lookup, byte-order-mark sniffing
// and decoding to UTF-8 with replacement of malformed input.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vellumry::encoding {

// Every encoding a web page may be labelled with. The order is the one of the
// label table the generator reads; `encoding_count` follows the last one.
enum class Encoding : uint8_t {
  utf_8,
  ibm866,
  iso_8859_2,
  iso_8859_3,
  iso_8859_4,
  iso_8859_5,
  iso_8859_6,
  iso_8859_7,
  iso_8859_8,
  iso_8859_8_i,
  iso_8859_10,
  iso_8859_13,
  iso_8859_14,
  iso_8859_15,
  iso_8859_16,
  koi8_r,
  koi8_u,
  macintosh,
  windows_874,
  windows_1250,
  windows_1251,
  windows_1252,
  windows_1253,
  windows_1254,
  windows_1255,
  windows_1256,
  windows_1257,
  windows_1258,
  x_mac_cyrillic,
  gbk,
  gb18030,
  big5,
  euc_jp,
  iso_2022_jp,
  shift_jis,
  euc_kr,
  replacement,
  utf_16be,
  utf_16le,
  x_user_defined,
};

inline constexpr size_t encoding_count = static_cast<size_t>(Encoding::x_user_defined) + 1;

// Canonical name, e.g. "windows-1252", "Shift_JIS", "UTF-8".
std::string_view name(Encoding enc);

// The encoding a label stands for ("latin1", " UTF8\n", ...): ASCII
// case-insensitive, surrounding ASCII whitespace ignored. Absent for unknown
// labels.
std::optional<Encoding> encoding_for_label(std::string_view label);

struct Decoded {
  std::string text;  // always well-formed UTF-8
  bool had_errors = false;  // some input was malformed and became U+FFFD
};

// Decodes `bytes` as `enc`, replacing each malformed sequence with U+FFFD.
// A byte order mark is decoded like any other character (see
// decode_with_bom_sniff). Linear in the input size.
Decoded decode(std::string_view bytes, Encoding enc);

// One of the single-byte encodings (windows-1252, the ISO 8859 family, ...),
// all of which read ASCII bytes as ASCII: ASCII text is its own decoding.
bool is_single_byte(Encoding enc);

// UTF-8 (EF BB BF), UTF-16LE (FF FE) or UTF-16BE (FE FF) when the input starts
// with that byte order mark; bom_length is set to its size (0 when absent).
std::optional<Encoding> sniff_bom(std::string_view bytes, size_t& bom_length);

// Decodes as a browser decodes a page: a byte order mark overrides
// `fallback` and is dropped; otherwise `fallback` is used.
Decoded decode_with_bom_sniff(std::string_view bytes, Encoding fallback);

// The encoding a <meta> element within the first 1,024 bytes declares, found
// by the HTML Standard's prescan (comments, other tags and their attributes
// skipped; a content attribute counts only beside http-equiv=content-type).
std::optional<Encoding> prescan_meta(std::string_view bytes);
// The encoding named by "charset=" in a meta element's content attribute.
std::optional<Encoding> charset_from_meta_content(std::string_view content);

// How a document's encoding was decided, in the order the sources are asked.
struct Sniffed {
  Encoding encoding;
  enum class Source {
    ByteOrderMark,
    Transport,  // the charset of an HTTP Content-Type
    Meta,       // the <meta> prescan
    Utf8,       // nothing declared, and the bytes are UTF-8
    Default,    // nothing declared, and they are not: windows-1252
  } source;
};
// The byte-order mark; the transport's label when it names an encoding; the
// <meta> prescan; UTF-8 when the bytes are valid UTF-8; else windows-1252.
Sniffed sniff(std::string_view bytes, std::optional<std::string_view> transport_label = std::nullopt);
// The document's text in UTF-8 (a byte-order mark dropped).
Decoded decode_document(std::string_view bytes, const Sniffed& sniffed);
// NUL bytes among the first 1,024 without a byte-order mark: not a text.
bool looks_binary(std::string_view bytes);

}  // namespace vellumry::encoding
