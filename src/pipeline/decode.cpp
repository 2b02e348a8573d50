#include "pipeline/decode.hpp"

#include "util/text.hpp"

namespace vellumry::pipeline {

Result<DecodedPage> decode_page(std::string& data, const PageHints& hints) {
  using Source = encoding::Sniffed::Source;
  // A body the response declares UTF-16 holds NUL bytes as text does:
  // decoded as declared (a bare "utf-16" as UTF-16LE), byte-order mark or not.
  const std::optional<encoding::Encoding> declared =
      hints.transport ? encoding::encoding_for_label(*hints.transport) : std::nullopt;
  const bool wide = declared == encoding::Encoding::utf_16le || declared == encoding::Encoding::utf_16be;
  if (hints.refuse_binary && !wide && encoding::looks_binary(data)) return fail(std::string(kNotText));
  encoding::Sniffed sniffed = encoding::sniff(data, hints.transport);
  if (hints.undeclared && (sniffed.source == Source::Utf8 || sniffed.source == Source::Default))
    sniffed = {*hints.undeclared, Source::Meta};
  DecodedPage decoded{sniffed.source == Source::Default ? Decoding::Guessed : Decoding::AsDeclared};
  // Text that is UTF-8 already stays where it is, as does ASCII declared
  // (or guessed) in a single-byte encoding.
  const bool utf8_as_is = sniffed.encoding == encoding::Encoding::utf_8 &&
                          (sniffed.source == Source::Utf8 || text::is_valid_utf8(data));
  const bool ascii_as_is =
      encoding::is_single_byte(sniffed.encoding) && text::ascii_prefix_length(data) == data.size();
  if (utf8_as_is || ascii_as_is) {
    if (sniffed.source == Source::ByteOrderMark) data.erase(0, 3);
  } else {
    encoding::Decoded text = encoding::decode_document(data, sniffed);
    decoded.had_errors = text.had_errors;
    data = std::move(text.text);
  }
  return decoded;
}

Result<Decoding> decode_input(std::string& data, std::optional<std::string_view> transport) {
  auto decoded = decode_page(data, {.transport = transport});
  if (!decoded) return std::unexpected(decoded.error());
  return decoded->decoding;
}

std::string guessed_warning(std::string_view shown_name) {
  return "Warning: '" + std::string(shown_name) +
         "' declares no character set and is not UTF-8: read as windows-1252\n";
}

}  // namespace vellumry::pipeline
