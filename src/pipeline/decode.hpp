#pragma once
// A page's bytes to its text: the one step every reader of pages shares
// (files, standard input, web pages, trees, the library).
#include <optional>
#include <string>
#include <string_view>

#include "util/error.hpp"

namespace vellumry::pipeline {

// How a document's bytes became its text.
enum class Decoding { AsDeclared, Guessed };
// Turns a document's bytes into its text in UTF-8, in place, by the
// encoding its byte-order mark, the transport's label (`transport`) or its
// <meta> declares; with none, UTF-8 when the bytes are UTF-8, else
// windows-1252 (Guessed: the caller warns). Bytes that are plainly no text
// (NUL bytes early on) are refused with kNotText.
Result<Decoding> decode_input(std::string& data, std::optional<std::string_view> transport = std::nullopt);
inline constexpr std::string_view kNotText = "stream did not contain valid UTF-8";
// The warning for a Guessed decoding of the named input.
std::string guessed_warning(std::string_view shown_name);

}  // namespace vellumry::pipeline
