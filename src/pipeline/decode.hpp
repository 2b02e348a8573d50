#pragma once
// A page's bytes to its text: the one step every reader of pages shares
// (files, standard input, web pages, trees, help files, the library).
#include <optional>
#include <string>
#include <string_view>

#include "encoding/encoding.hpp"
#include "util/error.hpp"

namespace vellumry::pipeline {

// How a document's bytes became its text.
enum class Decoding { AsDeclared, Guessed };

// What a reader knows of a page besides its bytes.
struct PageHints {
  // The charset the transport declares (an HTTP Content-Type's).
  std::optional<std::string_view> transport = std::nullopt;
  // The encoding of a page that declares none, in place of the UTF-8 check
  // and the windows-1252 guess (a help file's language).
  std::optional<encoding::Encoding> undeclared = std::nullopt;
  // Bytes that are plainly no text (NUL bytes early on) are refused; a
  // container's pages are read whatever they hold.
  bool refuse_binary = true;
};

struct DecodedPage {
  Decoding decoding = Decoding::AsDeclared;
  bool had_errors = false;  // malformed bytes became U+FFFD
};

// Turns a document's bytes into its text in UTF-8, in place, by the
// encoding its byte-order mark, the transport's label or its <meta>
// declares; with none, the hints' encoding for undeclared pages, else UTF-8
// when the bytes are UTF-8 and windows-1252 when not (Guessed: the caller
// warns). Bytes that are plainly no text are refused with kNotText unless
// the hints take them.
Result<DecodedPage> decode_page(std::string& data, const PageHints& hints = {});
// The same for a reader that knows at most the transport's label.
Result<Decoding> decode_input(std::string& data, std::optional<std::string_view> transport = std::nullopt);
inline constexpr std::string_view kNotText = "stream did not contain valid UTF-8";
// The warning for a Guessed decoding of the named input.
std::string guessed_warning(std::string_view shown_name);

}  // namespace vellumry::pipeline
