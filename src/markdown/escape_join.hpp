#pragma once
// Escapes that what is written next calls for in what was written before it:
// two texts that seen apart make no character reference, web address or
// closing sequence may make one joined. Each tells where in the Markdown a
// backslash goes (npos: nowhere); the writer puts it there.
#include <cstddef>
#include <string_view>

namespace vellumry::markdown {

// The character at `at` is escaped: an odd run of backslashes stands before it.
bool escaped_at(std::string_view md, std::size_t at);
// Text starting with `first` written at `join` completes a character
// reference begun before it on the line (from `line_start`): its '&'.
std::size_t reference_across_join(std::string_view md, std::size_t line_start, std::size_t join, char first);
// ... or a web address split between the texts ("http" and "://a.b", "ww"
// and "w.a.b"), which the renderer would link and could run on into what
// follows: its ':' (or the '.' after "www"), which keeps it from linking.
std::size_t address_across_join(std::string_view md, std::size_t line_start, std::size_t join);
// A heading's text (from `text_start` to the end) ending in a space and '#'
// characters, which a renderer takes for its closing sequence: the first '#'.
std::size_t closing_hashes(std::string_view md, std::size_t text_start);

}  // namespace vellumry::markdown
