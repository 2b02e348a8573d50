#pragma once
// The three readers of a single document: standard input, a local file, a web page.
#include <optional>
#include <string>
#include <string_view>

#include "platform/diagnostics.hpp"
#include "util/error.hpp"

namespace vellumry::app {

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

Result<std::string> read_standard_input(const Diagnostics& diagnostics);
Result<std::string> read_input_file(const std::string& path, const Diagnostics& diagnostics);
// `from_public_address`, when given, learns whether the page came from a
// public address (not loopback, private, link-local or unspecified): its
// pictures may then come from public addresses only.
Result<std::string> fetch_page(const std::string& url, const Diagnostics& diagnostics,
                               bool* from_public_address = nullptr);

}  // namespace vellumry::app
