#pragma once
// Text transformations of the converter that need no converter state.
#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace vellumry::converter {

// Line feeds become spaces, runs of spaces and tabs one space, ends trimmed
// of Unicode White_Space.
std::string normalize_whitespace(std::string_view t);
// The same, into out (its old content replaced).
void normalize_whitespace_into(std::string_view t, std::string& out);
// Where a text node's text is written: at the start of a line (after any
// container prefixes), and the character written just before it (0 for none).
struct EscapeContext {
  bool line_start = true;
  char32_t before = 0;
};
// Markdown escaping of a text node's text, its whitespace normalized on the way
// (normalized text comes out the same as it would from the text itself).
std::string escape_text(std::string_view t, const EscapeContext& context = {});
// A web address a renderer links by itself is written unescaped. When the
// text ends in one (with nothing but non-space characters after it), what is
// written right after the text could join the renderer's link.
struct TrailingAddress {
  size_t start = std::string::npos;  // in the output
  size_t length = 0;
};
// Appends escape_text(t, context) to out; reports a trailing address.
void append_escaped_text(std::string& out, std::string_view t, const EscapeContext& context = {},
                         TrailingAddress* address_start = nullptr);
// "&name;", "&#123;" or "&#x1F;" at the start of `rest`: a character
// reference to a renderer.
bool starts_reference(std::string_view rest);
// An address that can be written in angle brackets, where it ends at the '>'.
bool is_bracketable_address(std::string_view address);
// Appends an address a renderer must not link: its ':' (or the '.' after
// "www") escaped, and every other ASCII punctuation character after it
// escaped too, since unlinked it is ordinary text where a '`' or '*' would be
// live. Pipes, and the backslash a table cell wrote before one, stay as they are.
void append_unlinked_address(std::string& out, std::string_view address);
// The final tidy-up: spaces and tabs before a line feed go, three or more line
// feeds become two, the ends are trimmed of Unicode White_Space.
std::string clean_up(std::string_view markdown);
// The same, done in the buffer itself. The line feeds inside the ranges of
// `verbatim` (begin and end offsets, in order: the bodies of code blocks) are
// left alone with the spaces before them, so code keeps its blank lines and
// trailing spaces.
void clean_up_in_place(std::string& markdown, std::span<const std::pair<size_t, size_t>> verbatim = {});

// Link text and alt text, link targets and image sources (returned or
// appended to `out`), titles.
void append_escaped_link_text(std::string& out, std::string_view t);
std::string escape_url(std::string_view t);
void append_escaped_url(std::string& out, std::string_view t);
std::string escape_title(std::string_view t);
// Ids written into HTML anchors: & " < > become entities.
std::string escape_attribute(std::string_view t);
// Document text written where the text escaping does not run: a '<' must not
// open live HTML, so it becomes "\<".
std::string escape_angle(std::string_view t);
void append_escaped_angle(std::string& out, std::string_view t);
// Text of a table cell, which is written without Markdown escapes: its '<' is
// made inert, backslashes that would escape what follows are doubled, and
// bare web addresses are handled as in other text (`address` as there).
// `before` is the character written just before it, `backslashes` how many
// backslashes end the cell's output so far.
void append_cell_text(std::string& out, std::string_view t, char before, size_t backslashes,
                      TrailingAddress* address);

// Heading text to the anchor id that Markdown renderers give the heading:
// lower-cased, word characters and '-' kept, each space a '-', everything
// else dropped. Repeats are told apart by the caller.
std::string heading_slug(std::string_view text);
// Language of a code block from a class attribute value; empty when none.
std::string detect_language(std::string_view class_value);

}  // namespace vellumry::converter
