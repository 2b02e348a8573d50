#pragma once
// Web addresses that a GFM renderer links by itself (its extended
// autolinks), and how text around them is written so that the link a reader
// gets is the address and no more.
#include <optional>
#include <string>
#include <string_view>

namespace vellumry::markdown {

// White space as a GFM renderer reads it around addresses, and the
// whitespace the text escaping collapses into one space: a form feed or a
// vertical tab neither ends a bare address nor may come before a "www." one.
inline bool is_markdown_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The length of the web address at the start of `rest` that a renderer links
// as it stands, or 0. `before` is the character written just before it (0
// for none).
size_t linked_address_length(std::string_view rest, char before);
// Whether the text written so far ends with "www" where a renderer begins
// linking "www." (after a space, '*', '_', '~' or '('): a '.' written next
// must be escaped. `before` is the character written before `written` (0
// for none).
bool ends_with_linkable_www(std::string_view written, char before);
// An address that can be written in angle brackets, where it ends at the '>'.
bool is_bracketable_address(std::string_view address);
// Appends an address a renderer must not link: its ':' (or the '.' after
// "www") escaped, and every other ASCII punctuation character after it
// escaped too, since unlinked it is ordinary text where a '`' or '*' would be
// live. Pipes, and the backslash a table cell wrote before one, stay as they are.
void append_unlinked_address(std::string& out, std::string_view address);

// A web address a renderer links by itself is written unescaped. When the
// text ends in one (with nothing but non-space characters after it), what is
// written right after the text could join the renderer's link.
struct TrailingAddress {
  size_t start = std::string::npos;  // in the output
  size_t length = 0;
};

// The bare addresses of one text as it is written to `out`. An address is
// written as it is, but a renderer's link takes in the whole run of non-space
// characters it starts (but for trailing punctuation), so an escape written
// in that run would become part of the address: the address is ended where
// it was written (in angle brackets, or not linked) before any escape.
class AddressWriter {
 public:
  // `trailing`, when given, learns of an address that ends the text.
  AddressWriter(std::string& out, TrailingAddress* trailing) : out_(out), trailing_(trailing) {}

  // Writes the address at the start of `rest` (the rest of the text), if a
  // renderer would link one there, and returns its length (0 for none).
  // `before` is the character written just before it (0 for none).
  size_t write(std::string_view rest, char before);
  // Before an escape is written: the address in the current run is ended.
  void end_run();
  // At whitespace: the run is over, the address in it stays as written.
  void leave_run() { run_.reset(); }

 private:
  struct Run {
    size_t start;
    size_t length;
    bool reported;
  };
  std::string& out_;
  TrailingAddress* trailing_;
  std::optional<Run> run_;
};

}  // namespace vellumry::markdown
