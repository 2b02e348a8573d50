/*
 * Turns the text of a CSS selector list into compounds and combinators, or into an error that says
 * where it failed. parse_selector checks the encoding, then a recursive-descent Parser moves one
 * shared cursor, pos_, over the text: run splits at commas, parse_complex at combinators,
 * parse_compound collects the tests of one element and parse_attribute reads one bracketed test.
 * These steps return nothing on success, and the first Error ends the parse and is passed up
 * unchanged.
 */
#include "css/selector.hpp"

#include <optional>

#include "util/ascii.hpp"
#include "util/text.hpp"

namespace vellumry::css {

namespace {

constexpr bool is_css_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }
// Bytes from 0x80 up belong to multi-byte characters, so every non-ASCII character may start or
// continue a name.
constexpr bool is_name_start(unsigned char c) { return text::is_ascii_alpha(c) || c == '_' || c >= 0x80; }
constexpr bool is_name_char(unsigned char c) { return is_name_start(c) || text::is_ascii_digit(c) || c == '-'; }

class Parser {
 public:
  explicit Parser(std::string_view text) : s_(text) {}

  Result<SelectorList> run() {
    // A selector is required before the first comma and after each one, so an empty text and "a,"
    // both fail in parse_compound.
    SelectorList list;
    while (true) {
      skip_space();
      Complex complex;
      if (auto failed = parse_complex(complex)) return std::unexpected(*failed);
      list.selectors.push_back(std::move(complex));
      if (at_end()) return list;
      if (s_[pos_] != ',') return std::unexpected(unexpected_here());
      ++pos_;
    }
  }

 private:
  bool at_end() const { return pos_ >= s_.size(); }
  void skip_space() {
    while (!at_end() && is_css_space(s_[pos_])) ++pos_;
  }

  // Characters, not bytes, before `at`, plus one.
  std::size_t position(std::size_t at) const {
    // Counts the bytes that are not UTF-8 continuation bytes. In "é.1" the '1' is byte 3, but its
    // position is 3 as a character counted from 1, since the second byte of "é" is passed over.
    std::size_t count = 1;
    for (std::size_t k = 0; k < at && k < s_.size(); ++k)
      if ((static_cast<unsigned char>(s_[k]) & 0xC0) != 0x80) ++count;
    return count;
  }
  Error error_at(std::size_t at, std::string_view what) const {
    return Error(std::string(what) + " at position " + std::to_string(position(at)));
  }
  Error unexpected_here() const {
    if (at_end()) return error_at(pos_, "unexpected end");
    // Decodes a whole code point, so that a multi-byte character is shown complete and not as its
    // first byte.
    std::size_t p = pos_;
    std::string shown;
    text::append_utf8(shown, text::next_code_point(s_, p));
    return error_at(pos_, "unexpected '" + text::escape_controls(shown) + "'");
  }

  // Each combinator pushed sends the loop back for another compound, so on success there is
  // exactly one combinator fewer than compounds. Matching indexes combinators[k - 1] on the
  // strength of that. "a >" fails because the compound after '>' is missing.
  std::optional<Error> parse_complex(Complex& complex) {
    while (true) {
      Compound compound;
      if (auto failed = parse_compound(compound)) return failed;
      complex.compounds.push_back(std::move(compound));
      // White space may be a combinator or mere padding, and only what follows tells: "a b" is a
      // descendant, "a > b" a child, "a ,b" the end of this selector. With neither space nor '>',
      // as in "a*", the next character is an error.
      const std::size_t before_space = pos_;
      skip_space();
      if (at_end() || s_[pos_] == ',') return std::nullopt;
      if (s_[pos_] == '>') {
        ++pos_;
        skip_space();
        complex.combinators.push_back(Combinator::Child);
      } else if (pos_ > before_space) {
        complex.combinators.push_back(Combinator::Descendant);
      } else {
        return unexpected_here();
      }
    }
  }

  std::optional<Error> parse_compound(Compound& compound) {
    const std::size_t start = pos_;
    if (at_end() || s_[pos_] == ',') return error_at(pos_, "expected a selector");
    if (s_[pos_] == '*') {
      ++pos_;
    } else if (starts_identifier(pos_)) {
      compound.type = text::ascii_lower(identifier());
    }
    while (!at_end()) {
      const char c = s_[pos_];
      if (c == '.') {
        ++pos_;
        if (!starts_identifier(pos_)) return error_at(pos_, "expected a class name after '.'");
        compound.classes.push_back(identifier());
      } else if (c == '#') {
        ++pos_;
        // An id takes any name characters, while a class must start like an identifier: "#1a" is
        // accepted and ".1a" is refused.
        std::string name = name_chars();
        if (name.empty()) return error_at(pos_, "expected an id after '#'");
        compound.ids.push_back(std::move(name));
      } else if (c == '[') {
        ++pos_;
        AttributeTest test;
        if (auto failed = parse_attribute(test)) return failed;
        compound.attributes.push_back(std::move(test));
      } else {
        break;
      }
    }
    if (pos_ == start) return at_end() || is_css_space(s_[pos_]) ? error_at(pos_, "expected a selector") : unexpected_here();
    return std::nullopt;
  }

  std::optional<Error> parse_attribute(AttributeTest& test) {
    skip_space();
    if (!starts_identifier(pos_)) return error_at(pos_, "expected an attribute name");
    // Only the name is folded to lower case; the value keeps its case for the comparison.
    test.name = text::ascii_lower(identifier());
    skip_space();
    if (at_end()) return error_at(pos_, "expected ']'");
    // "[a]" has no operator, so test.op keeps its default, Exists.
    if (s_[pos_] == ']') {
      ++pos_;
      return std::nullopt;
    }
    const char c = s_[pos_];
    // Operators are two characters long, the second being '=', except for a plain '='.
    std::size_t length = 2;
    switch (c) {
      case '=': test.op = AttributeOp::Equals; length = 1; break;
      case '~': test.op = AttributeOp::Includes; break;
      case '^': test.op = AttributeOp::Prefix; break;
      case '$': test.op = AttributeOp::Suffix; break;
      case '*': test.op = AttributeOp::Substring; break;
      default: return unexpected_here();
    }
    if (length == 2 && (pos_ + 1 >= s_.size() || s_[pos_ + 1] != '=')) {
      return error_at(pos_ + 1, "expected '='");
    }
    pos_ += length;
    skip_space();
    if (at_end()) return error_at(pos_, "expected an attribute value");
    if (s_[pos_] == '"' || s_[pos_] == '\'') {
      if (auto failed = string_value(test.value)) return failed;
    } else if (starts_identifier(pos_)) {
      test.value = identifier();
    } else {
      return error_at(pos_, "expected an attribute value");
    }
    skip_space();
    if (at_end()) return error_at(pos_, "expected ']'");
    if (s_[pos_] != ']') return unexpected_here();
    ++pos_;
    return std::nullopt;
  }

  // A backslash before a line break, or as the last character, is no escape. string_value treats
  // the line break case on its own.
  bool is_escape(std::size_t at) const {
    return at + 1 < s_.size() && s_[at] == '\\' && s_[at + 1] != '\n' && s_[at + 1] != '\r' && s_[at + 1] != '\f';
  }
  // A leading '-' needs a name start, a second '-' or an escape after it: "-a" and "--x" pass,
  // "-1" does not.
  bool starts_identifier(std::size_t at) const {
    if (at >= s_.size()) return false;
    const auto c = static_cast<unsigned char>(s_[at]);
    if (c == '-') {
      if (at + 1 >= s_.size()) return false;
      const auto next = static_cast<unsigned char>(s_[at + 1]);
      return is_name_start(next) || next == '-' || is_escape(at + 1);
    }
    return is_name_start(c) || is_escape(at);
  }

  // An escape after its backslash: up to six hex digits and one white
  // space, or one character as itself.
  void escape(std::string& out) {
    // The cursor must be past the backslash and not at the end; both callers check that. In "\31
    // 23" the digits 31 give '1', the space is swallowed as the end of the escape, and the name
    // reads "123". Without the space all four digits would make one code point.
    if (text::is_ascii_hex_digit(s_[pos_])) {
      char32_t cp = 0;
      for (int k = 0; k < 6 && !at_end() && text::is_ascii_hex_digit(s_[pos_]); ++k, ++pos_)
        cp = cp * 16 + static_cast<char32_t>(text::hex_value(s_[pos_]));
      // A carriage return and line feed count as the one white space that may end the escape.
      if (!at_end() && s_[pos_] == '\r' && pos_ + 1 < s_.size() && s_[pos_ + 1] == '\n') {
        pos_ += 2;
      } else if (!at_end() && is_css_space(s_[pos_])) {
        ++pos_;
      }
      // Zero, surrogates and values above the Unicode range become U+FFFD, as they cannot stand
      // for a character here.
      if (cp == 0 || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) cp = 0xFFFD;
      text::append_utf8(out, cp);
      return;
    }
    text::append_utf8(out, text::next_code_point(s_, pos_));
  }

  // Name characters and escapes, as many as follow.
  std::string name_chars() {
    // May come back empty. Callers that need a name check starts_identifier first or test the
    // result.
    std::string out;
    while (!at_end()) {
      const auto c = static_cast<unsigned char>(s_[pos_]);
      if (is_escape(pos_)) {
        ++pos_;
        escape(out);
      } else if (is_name_char(c)) {
        if (c < 0x80) {
          out += static_cast<char>(c);
          ++pos_;
        } else {
          text::append_utf8(out, text::next_code_point(s_, pos_));
        }
      } else {
        break;
      }
    }
    return out;
  }
  std::string identifier() { return name_chars(); }

  std::optional<Error> string_value(std::string& out) {
    // An unterminated string is reported at its opening quote, not at the place where the text ran
    // out.
    const std::size_t start = pos_;
    const char quote = s_[pos_++];
    while (true) {
      if (at_end()) return error_at(start, "unterminated string");
      const char c = s_[pos_];
      if (c == quote) {
        ++pos_;
        return std::nullopt;
      }
      if (c == '\n' || c == '\r' || c == '\f') return error_at(start, "unterminated string");
      if (c == '\\') {
        ++pos_;
        // Going round once more lets the check at the top of the loop report the unterminated
        // string.
        if (at_end()) continue;
        // A backslash before a line break continues the string on the next line and adds nothing
        // to the value.
        if (s_[pos_] == '\n' || s_[pos_] == '\f') {
          ++pos_;
        } else if (s_[pos_] == '\r') {
          pos_ += pos_ + 1 < s_.size() && s_[pos_ + 1] == '\n' ? 2 : 1;
        } else {
          escape(out);
        }
        continue;
      }
      text::append_utf8(out, text::next_code_point(s_, pos_));
    }
  }

  // Views the caller's text, which must outlive the parser. Parsed parts are copied into strings,
  // so the finished list does not depend on it.
  std::string_view s_;
  std::size_t pos_ = 0;
};

}  // namespace

Result<SelectorList> parse_selector(std::string_view text) {
  // Needed before parsing: position() counts characters by their lead bytes, and name bytes from
  // 0x80 up are taken without further checks.
  if (!text::is_valid_utf8(text)) return fail("the selector is not UTF-8");
  return Parser(text).run();
}

}  // namespace vellumry::css
