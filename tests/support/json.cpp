/*
 * Parses JSON text into a tree of JsonValue by recursive descent, in one forward pass over a
 * shared cursor, pos_. parse_value() picks the kind from the first non-blank character and calls
 * itself for elements and members, while parse_string() serves both keys and values. Errors leave
 * as exceptions that name the byte offset reached, so a caller never gets a partial tree. Arrays
 * and objects are held by shared_ptr, so copies of a value share their contents.
 */
#include "support/json.hpp"

#include <cstdlib>
#include <stdexcept>

#include "util/text.hpp"

namespace vellumry::testing {

// Scans in source order, so the first of several equal keys wins. The pointer refers into the
// object's own storage and must not outlive it.
const JsonValue* JsonValue::find(std::string_view key) const {
  if (!is_object()) return nullptr;
  for (const auto& [k, v] : as_object())
    if (k == key) return &v;
  return nullptr;
}

namespace {

class Parser {
 public:
  explicit Parser(std::string_view s) : s_(s) {}

  // Only whitespace may follow the value: "{} x" is rejected.
  JsonValue parse_document() {
    JsonValue v = parse_value();
    skip_ws();
    if (pos_ != s_.size()) error("trailing characters");
    return v;
  }

 private:
  [[noreturn]] void error(const char* what) {
    throw std::runtime_error(std::string("JSON: ") + what + " at offset " + std::to_string(pos_));
  }
  void skip_ws() {
    while (pos_ < s_.size() && (s_[pos_] == ' ' || s_[pos_] == '\n' || s_[pos_] == '\r' || s_[pos_] == '\t')) ++pos_;
  }
  // Moves the cursor past whitespace as well as looking, so afterwards pos_ is exactly on the
  // returned character and callers can consume it with ++pos_.
  char peek() {
    skip_ws();
    if (pos_ >= s_.size()) error("unexpected end");
    return s_[pos_];
  }
  void expect(char c) {
    if (peek() != c) error("unexpected character");
    ++pos_;
  }
  // The cursor moves only on a match, which lets parse_value() try one word after another from the
  // same place.
  bool literal(std::string_view word) {
    if (s_.substr(pos_, word.size()) == word) {
      pos_ += word.size();
      return true;
    }
    return false;
  }

  JsonValue parse_value() {
    char c = peek();
    JsonValue v;
    if (c == '{') {
      ++pos_;
      auto obj = std::make_shared<JsonValue::Object>();
      if (peek() == '}') {
        ++pos_;
      } else {
        for (;;) {
          if (peek() != '"') error("expected key");
          JsonValue key = parse_string();
          expect(':');
          obj->emplace_back(key.as_string(), parse_value());
          if (peek() == ',') {
            ++pos_;
            // After a comma the loop insists on another key, so {"a":1,} fails with "expected
            // key".
            continue;
          }
          expect('}');
          break;
        }
      }
      v.value = obj;
    } else if (c == '[') {
      ++pos_;
      auto arr = std::make_shared<JsonValue::Array>();
      if (peek() == ']') {
        ++pos_;
      } else {
        for (;;) {
          arr->push_back(parse_value());
          if (peek() == ',') {
            ++pos_;
            continue;
          }
          expect(']');
          break;
        }
      }
      v.value = arr;
    } else if (c == '"') {
      v = parse_string();
    } else if (literal("true")) {
      v.value = true;
    } else if (literal("false")) {
      v.value = false;
    } else if (literal("null")) {
      v.value = nullptr;
    } else {
      const char* begin = s_.data() + pos_;
      char* end = nullptr;
      // end reports how far the number reached: for "12]" the value is 12 and the cursor is left
      // on the bracket. No progress means that the character starts no known value.
      double d = std::strtod(begin, &end);
      if (end == begin) error("bad value");
      pos_ += static_cast<size_t>(end - begin);
      v.value = d;
    }
    return v;
  }

  unsigned hex4() {
    if (pos_ + 4 > s_.size()) error("short escape");
    unsigned v = 0;
    for (int i = 0; i < 4; ++i) {
      char c = s_[pos_++];
      v <<= 4;
      if (c >= '0' && c <= '9') v |= static_cast<unsigned>(c - '0');
      else if (c >= 'a' && c <= 'f') v |= static_cast<unsigned>(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F') v |= static_cast<unsigned>(c - 'A' + 10);
      else error("bad hex");
    }
    return v;
  }

  // The cursor must be on the opening quote, which is skipped unchecked. Bytes outside escapes are
  // copied as they are, so UTF-8 input stays UTF-8.
  JsonValue parse_string() {
    ++pos_;  // opening quote
    std::string out;
    bool lone = false;
    for (;;) {
      if (pos_ >= s_.size()) error("unterminated string");
      char c = s_[pos_++];
      if (c == '"') break;
      if (c != '\\') {
        out.push_back(c);
        continue;
      }
      if (pos_ >= s_.size()) error("bad escape");
      char e = s_[pos_++];
      switch (e) {
        case '"': out.push_back('"'); break;
        case '\\': out.push_back('\\'); break;
        case '/': out.push_back('/'); break;
        case 'b': out.push_back('\b'); break;
        case 'f': out.push_back('\f'); break;
        case 'n': out.push_back('\n'); break;
        case 'r': out.push_back('\r'); break;
        case 't': out.push_back('\t'); break;
        case 'u': {
          unsigned cp = hex4();
          if (cp >= 0xD800 && cp <= 0xDBFF && s_.substr(pos_, 2) == "\\u") {
            size_t save = pos_;
            pos_ += 2;
            unsigned lo = hex4();
            if (lo >= 0xDC00 && lo <= 0xDFFF) {
              cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
            } else {
              // The second escape was no low surrogate. Going back lets the next turn decode it by
              // itself, while the high one is handled as lone below.
              pos_ = save;
            }
          }
          // Encoded by hand as three bytes: 0xD800 becomes ED A0 80.
          if (cp >= 0xD800 && cp <= 0xDFFF) {
            lone = true;
            out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
          } else {
            text::append_utf8(out, cp);
          }
          break;
        }
        default: error("bad escape");
      }
    }
    JsonValue v;
    v.value = std::move(out);
    v.has_lone_surrogate = lone;
    return v;
  }

  std::string_view s_;
  size_t pos_ = 0;
};

}  // namespace

JsonValue parse_json(std::string_view text) { return Parser(text).parse_document(); }

}  // namespace vellumry::testing
