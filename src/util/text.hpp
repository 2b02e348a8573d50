#pragma once
// UTF-8 and Unicode helpers shared by every module.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "util/ascii.hpp"

namespace vellumry::text {

// True when the bytes are well-formed UTF-8 (no surrogates, no overlongs).
bool is_valid_utf8(std::string_view bytes);

// How many bytes at the start are ASCII (below 0x80).
std::size_t ascii_prefix_length(std::string_view bytes);

// Decodes the code point starting at bytes[pos] of valid UTF-8 and advances pos.
// On a malformed byte returns U+FFFD and advances by one.
char32_t next_code_point(std::string_view bytes, size_t& pos);
// Decodes the code point that ends just before bytes[pos] and moves pos back to its start.
char32_t previous_code_point(std::string_view bytes, size_t& pos);

void append_utf8(std::string& out, char32_t cp);

// The text itself when it is valid UTF-8; otherwise each malformed byte becomes U+FFFD.
std::string to_valid_utf8(std::string_view bytes);

// Unicode White_Space.
bool is_white_space(char32_t cp);
// Punctuation as Markdown's delimiter rules read it: the ASCII punctuation
// characters and every character of the Unicode general categories P
// (punctuation) and S (symbols).
bool is_punctuation(char32_t cp);
// The same without the symbols: what a GFM renderer's address rules stop at.
bool is_punctuation_mark(char32_t cp);
// Unicode general category Zs (space separators).
bool is_space_separator(char32_t cp);

// Letters, marks, decimal digits, letter numbers and connector punctuation
// (U+005F and its kin): what regular expressions count as word characters.
bool is_word_character(char32_t cp);

// Removes leading and trailing Unicode White_Space.
std::string_view trim_white_space(std::string_view s);
// Removes leading and trailing ASCII whitespace (tab, LF, FF, CR, space).
std::string_view trim_ascii_whitespace(std::string_view s);

// The runs of non-White_Space characters of s, in order.
std::vector<std::string_view> split_white_space(std::string_view s);
// Those runs joined by one space each (a title as a reader sees it).
std::string collapse_white_space(std::string_view s);

// Full Unicode lower-casing (root locale).
std::string to_lower(std::string_view s);
// Simple Unicode case folding, code point by code point: two names that a
// case-insensitive file system takes for one fold to the same text.
std::string fold_case(std::string_view s);
// Lower-cases ASCII letters only.
std::string ascii_lower(std::string_view s);
bool ends_with_ascii_icase(std::string_view s, std::string_view suffix);

// A name as it may be printed on its own line: control characters become
// escapes (\n, \r, \t, \x1B..., \u009B for the C1 controls), so a file
// name cannot start a line of its own or move the cursor.
std::string escape_controls(std::string_view text);
// A whole message: the same, but its own line feeds and tabs stay.
std::string escape_message_controls(std::string_view text);

// Text about to be written out: every control character but tab and line
// feed (C0, DEL, C1) becomes U+FFFD, so that a page cannot send a terminal
// escape sequence (ESC, BEL, DCS...) to whoever views the output. Expects UTF-8.
void replace_controls(std::string& text);
// Whether `text` holds such a control character.
bool has_controls(std::string_view text);

}  // namespace vellumry::text
