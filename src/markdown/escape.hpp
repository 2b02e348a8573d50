#pragma once
// Markdown escaping: document text written so that a renderer shows it as
// text, in running text, link texts, destinations, titles, HTML attributes
// and table cells.
#include <string>
#include <string_view>

#include "markdown/autolink.hpp"

namespace vellumry::markdown {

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
  // Inside a link's text the renderer links no bare address, so an address
  // there is text like any and its link syntax is escaped.
  bool link_text = false;
};
// Markdown escaping of a text node's text, its whitespace normalized on the way
// (normalized text comes out the same as it would from the text itself).
std::string escape_text(std::string_view t, const EscapeContext& context = {});
// Appends escape_text(t, context) to out; reports a trailing address.
void append_escaped_text(std::string& out, std::string_view t, const EscapeContext& context = {},
                         TrailingAddress* address_start = nullptr);
// "&name;", "&#123;" or "&#x1F;" at the start of `rest`: a character
// reference to a renderer.
bool starts_reference(std::string_view rest);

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
// backslashes end the cell's output so far; `link_text` whether it is the
// text of a link, whose closing bracket the text's own must not be.
void append_cell_text(std::string& out, std::string_view t, char before, size_t backslashes,
                      TrailingAddress* address, bool link_text = false);

// Where a name (a page's title from a help file's table of contents) is
// written: inside a link's text, as the text of a list item, or as a
// heading's text after its "#" marks.
enum class NamePlace { LinkText, LineStart, Heading };
// A name written as text on one line of Markdown: control characters become
// U+FFFD, line breaks and runs of blanks one space, and the rest is escaped as
// any document text is, so that a name spelling Markdown (links, HTML, list
// markers, a heading's closing "#") reads as it is written.
std::string escape_name(std::string_view name, NamePlace place);
// A file name or a path as a link destination: percent-encoded wherever it
// could read as anything but the name (blanks, parentheses, angle brackets,
// '%', '#', '?', '&', quotes, backslashes, control characters); bytes of
// non-ASCII characters stay as they are.
std::string escape_path(std::string_view path);

}  // namespace vellumry::markdown
