// Decoding in every encoding, byte-order-mark sniffing, labels and
// Content-Type charsets: the text that comes out is always UTF-8.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "encoding/encoding.hpp"
#include "encoding/mime.hpp"
#include "util/text.hpp"

namespace {

using namespace vellumry;
using encoding::Encoding;

// Aborting is what makes the fuzzer keep the input as a crash; the name is printed with an
// explicit length because a string view need not end in a null.
[[noreturn]] void fail(const char* what, Encoding enc) {
  std::fprintf(stderr, "encoding_fuzz: %s (%.*s)\n", what, static_cast<int>(encoding::name(enc).size()),
               encoding::name(enc).data());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);

  // The cast relies on the enumerators running from 0 to encoding_count - 1 without gaps.
  for (std::size_t i = 0; i < encoding::encoding_count; ++i) {
    const auto enc = static_cast<Encoding>(i);
    const encoding::Decoded d = encoding::decode(bytes, enc);
    if (!text::is_valid_utf8(d.text)) fail("decode: output is not UTF-8", enc);
    switch (enc) {
      case Encoding::utf_8:
        // Well-formed input passes through untouched.
        if (text::is_valid_utf8(bytes) && (d.had_errors || d.text != bytes)) fail("decode: valid UTF-8 changed", enc);
        if (!text::is_valid_utf8(bytes) && !d.had_errors) fail("decode: malformed UTF-8 not reported", enc);
        break;
      case Encoding::replacement:
        // Any non-empty input, one byte or a thousand, gives exactly one U+FFFD (EF BF BD); empty
        // input gives empty text.
        if (d.text != (bytes.empty() ? "" : "\xEF\xBF\xBD")) fail("decode: replacement output", enc);
        break;
      case Encoding::x_user_defined:
        // Every byte has a code point in this encoding, so no input can be malformed.
        if (d.had_errors) fail("decode: x-user-defined reported an error", enc);
        break;
      default:
        break;
    }
  }

  // Taken from the input's size, so replaying an input picks the same fallback.
  const auto fallback = static_cast<Encoding>(size % encoding::encoding_count);
  const encoding::Decoded sniffed = encoding::decode_with_bom_sniff(bytes, fallback);
  if (!text::is_valid_utf8(sniffed.text)) fail("decode_with_bom_sniff: output is not UTF-8", fallback);
  std::size_t bom_length = 0;
  if (auto bom = encoding::sniff_bom(bytes, bom_length)) {
    // Checked before the substr below, which throws when the offset lies past the end.
    if (bom_length == 0 || bom_length > bytes.size()) fail("sniff_bom: bad length", *bom);
    // A byte order mark overrides the fallback and is dropped from the text: EF BB BF 41 must
    // decode as 41 alone does in UTF-8.
    if (sniffed.text != encoding::decode(bytes.substr(bom_length), *bom).text) fail("bom sniff differs", *bom);
  } else if (bom_length != 0) {
    fail("sniff_bom: length without a BOM", fallback);
  }

  if (auto enc = encoding::encoding_for_label(bytes)) {
    // A label such as "latin1" leads to windows-1252, whose own name must lead there again.
    if (*enc != Encoding::replacement && encoding::encoding_for_label(encoding::name(*enc)) != enc)
      fail("label: the canonical name does not map back", *enc);
  }
  if (auto charset = encoding::charset_from_content_type(bytes)) (void)encoding::encoding_for_label(*charset);
  if (auto mime = encoding::parse_mime_type(bytes)) {
    if (mime->type.empty() || mime->subtype.empty()) fail("mime: empty type or subtype", fallback);
    (void)mime->essence();
    (void)mime->parameter("charset");
  }
  return 0;
}
