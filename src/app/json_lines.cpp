/*
 * Converts between lines of JSON and the fields of a stream record. One reader walks a line with a
 * single cursor, storing the members it knows and checking the form of the others before dropping
 * them, and each step leaves the cursor just past what it accepted. Base64 decoding and JSON
 * string writing are separate from that reader and keep no state between calls; parsing stores a
 * base64 member still encoded, so decoding it is a step for the caller.
 */
#include "app/json_lines.hpp"

#include <array>
#include <cstdint>

#include "util/text.hpp"

namespace vellumry::app {

namespace {

// Recursive descent over one line. The cursor never passes the end of the line, which the size
// subtraction and the substr calls rely on. One reader serves one line, since nothing resets the
// cursor.
class RecordReader {
 public:
  explicit RecordReader(std::string_view line) : s_(line) {}

  Result<void> read(StreamRecord& record) {
    skip_space();
    if (!take('{')) return fault("a record is a JSON object");
    skip_space();
    if (take('}')) return finish();
    for (;;) {
      skip_space();
      std::string key;
      if (auto read = string(key); !read) return read;
      skip_space();
      if (!take(':')) return fault("':' expected");
      skip_space();
      if (auto read = member(key, record); !read) return read;
      skip_space();
      // Going round again demands another key, so a comma right before the closing brace is a
      // fault.
      if (take(',')) continue;
      if (take('}')) return finish();
      return fault("',' or '}' expected");
    }
  }

 private:
  Result<void> finish() {
    skip_space();
    if (pos_ != s_.size()) return fault("text after the record");
    return {};
  }

  // Expects the cursor on the value's first byte, as read() leaves it; otherwise the id text would
  // start with spaces. When a key is repeated, the later member wins, and a later null clears an
  // earlier string.
  Result<void> member(const std::string& key, StreamRecord& record) {
    if (key == "id") {
      const size_t start = pos_;
      if (auto skipped = value(0); !skipped) return skipped;
      const std::string_view text = s_.substr(start, pos_ - start);
      // The id is cut raw from the line, escapes and quotes kept, so its bytes have not been
      // through the UTF-8 repair in string().
      record.id = text::is_valid_utf8(text) ? std::string(text) : text::to_valid_utf8(text);
      return {};
    }
    std::optional<std::string>* field = key == "url"            ? &record.url
                                        : key == "html"         ? &record.html
                                        : key == "html_base64"  ? &record.html_base64
                                        : key == "charset"      ? &record.charset
                                                                : nullptr;
    if (!field) return value(0);
    if (at_literal("null")) {
      pos_ += 4;
      field->reset();
      return {};
    }
    if (peek() != '"') return fault("\"" + key + "\" must be a string");
    // Read into a local first, so a string that breaks off leaves the field as it was.
    std::string text;
    if (auto read = string(text); !read) return read;
    *field = std::move(text);
    return {};
  }

  // Skips any JSON value, checking its form.
  Result<void> value(int depth) {
    // Each array or object inside another is one more recursive call; the bound turns extreme
    // nesting into a fault before the stack runs out.
    if (depth > 512) return fault("nested too deeply");
    skip_space();
    const char c = peek();
    if (c == '"') {
      std::string unused;
      return string(unused);
    }
    if (c == '{' || c == '[') {
      const char close = c == '{' ? '}' : ']';
      ++pos_;
      skip_space();
      if (take(close)) return {};
      for (;;) {
        skip_space();
        if (c == '{') {
          std::string unused;
          if (auto read = string(unused); !read) return read;
          skip_space();
          if (!take(':')) return fault("':' expected");
        }
        if (auto read = value(depth + 1); !read) return read;
        skip_space();
        if (take(',')) continue;
        if (take(close)) return {};
        return fault(c == '{' ? "',' or '}' expected" : "',' or ']' expected");
      }
    }
    for (std::string_view word : {"true", "false", "null"}) {
      if (at_literal(word)) {
        pos_ += word.size();
        return {};
      }
    }
    // Whatever is left must be a number, so a stray character such as 'x' is reported from there
    // as "a JSON value expected".
    return number();
  }

  Result<void> number() {
    take('-');
    if (!digits()) return fault(pos_ == s_.size() ? "the record ends early" : "a JSON value expected");
    if (take('.') && !digits()) return fault("a digit expected");
    if (take('e') || take('E')) {
      if (!take('+')) take('-');
      if (!digits()) return fault("a digit expected");
    }
    return {};
  }

  bool digits() {
    const size_t start = pos_;
    while (pos_ < s_.size() && s_[pos_] >= '0' && s_[pos_] <= '9') ++pos_;
    return pos_ > start;
  }

  // A JSON string into `out`, its escapes undone; bytes that are not UTF-8
  // become U+FFFD, and so does a lone surrogate escape.
  Result<void> string(std::string& out) {
    if (!take('"')) return fault("a string expected");
    out.clear();
    // Cleared by any raw byte from 0x80 up, so plain ASCII strings skip the validation at the end.
    // Escapes need no check, as append_utf8 is never given a surrogate.
    bool checked_utf8 = true;
    for (;;) {
      const size_t run = pos_;
      while (pos_ < s_.size() && s_[pos_] != '"' && s_[pos_] != '\\') {
        if (static_cast<unsigned char>(s_[pos_]) >= 0x80) checked_utf8 = false;
        ++pos_;
      }
      out.append(s_.substr(run, pos_ - run));
      if (pos_ >= s_.size()) return fault("the record ends inside a string");
      if (s_[pos_++] == '"') break;
      if (pos_ >= s_.size()) return fault("the record ends inside a string");
      const char e = s_[pos_++];
      switch (e) {
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        case '/': out += '/'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': {
          auto unit = hex4();
          if (!unit) return fault("\\u needs four hex digits");
          char32_t cp = *unit;
          if (cp >= 0xD800 && cp <= 0xDBFF && s_.substr(pos_, 2) == "\\u") {
            const size_t back = pos_;
            pos_ += 2;
            auto low = hex4();
            if (low && *low >= 0xDC00 && *low <= 0xDFFF) {
              cp = 0x10000 + ((cp - 0xD800) << 10) + (*low - 0xDC00);
            } else {
              pos_ = back;
            }
          }
          if (cp >= 0xD800 && cp <= 0xDFFF) cp = 0xFFFD;
          text::append_utf8(out, cp);
          break;
        }
        default: return fault("an unknown escape");
      }
    }
    if (!checked_utf8 && !text::is_valid_utf8(out)) out = text::to_valid_utf8(out);
    return {};
  }

  // Moves the cursor only when all four digits are good.
  std::optional<char32_t> hex4() {
    if (s_.size() - pos_ < 4) return std::nullopt;
    char32_t v = 0;
    for (int i = 0; i < 4; ++i) {
      const char c = s_[pos_ + i];
      int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
      if (d < 0) return std::nullopt;
      v = v * 16 + static_cast<char32_t>(d);
    }
    pos_ += 4;
    return v;
  }

  void skip_space() {
    while (pos_ < s_.size() && (s_[pos_] == ' ' || s_[pos_] == '\t' || s_[pos_] == '\r' || s_[pos_] == '\n')) ++pos_;
  }
  // The '\0' at the end of the line matches none of the characters callers test for, so they need
  // no bounds check.
  char peek() const { return pos_ < s_.size() ? s_[pos_] : '\0'; }
  bool take(char c) {
    if (pos_ < s_.size() && s_[pos_] == c) {
      ++pos_;
      return true;
    }
    return false;
  }
  bool at_literal(std::string_view word) const { return s_.substr(pos_, word.size()) == word; }

  // At the end of the line the specific message gives way to "the record ends early", as whatever
  // was expected there is simply cut off. Byte positions count from 0.
  std::unexpected<Error> fault(const std::string& what) const {
    if (pos_ >= s_.size() && what != "text after the record")
      return fail("invalid JSON: the record ends early (at byte " + std::to_string(pos_) + ")");
    return fail("invalid JSON: " + what + " at byte " + std::to_string(pos_));
  }

  std::string_view s_;
  size_t pos_ = 0;
};

constexpr std::array<std::int8_t, 256> base64_values() {
  std::array<std::int8_t, 256> values{};
  // Zero is the value of 'A', so bytes outside the alphabet need a mark of their own.
  for (auto& v : values) v = -1;
  constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (size_t i = 0; i < alphabet.size(); ++i) values[static_cast<unsigned char>(alphabet[i])] = static_cast<std::int8_t>(i);
  return values;
}

}  // namespace

Result<void> parse_record(std::string_view line, StreamRecord& record) { return RecordReader(line).read(record); }

std::optional<std::string> decode_base64(std::string_view text) {
  static constexpr auto kValues = base64_values();
  while (text.ends_with('=')) text.remove_suffix(1);
  // A single leftover character holds 6 bits, too few for a byte.
  if (text.size() % 4 == 1) return std::nullopt;
  std::string out;
  out.reserve(text.size() / 4 * 3 + 2);
  std::uint32_t bits = 0;
  int count = 0;
  for (const char c : text) {
    const int v = kValues[static_cast<unsigned char>(c)];
    if (v < 0) return std::nullopt;
    // Four characters fill 24 bits: "TWFu" is 19, 22, 5, 46, together 0x4D616E, which is "Man".
    bits = (bits << 6) | static_cast<std::uint32_t>(v);
    if (++count == 4) {
      out += static_cast<char>(bits >> 16);
      out += static_cast<char>(bits >> 8);
      out += static_cast<char>(bits);
      bits = 0;
      count = 0;
    }
  }
  // Two characters hold 12 bits, one byte and 4 spare; three hold 18, two bytes and 2 spare. The
  // shifts drop the spare bits: "TWE" gives "Ma".
  if (count == 2) {
    out += static_cast<char>(bits >> 4);
  } else if (count == 3) {
    out += static_cast<char>(bits >> 10);
    out += static_cast<char>(bits >> 2);
  }
  return out;
}

void append_json_string(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  // Start of the stretch not yet copied; unescaped text is appended in whole runs, the last one
  // after the loop.
  size_t run = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    // Unsigned, or bytes of multi-byte characters could compare as negative and be escaped as
    // controls.
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out.append(text.substr(run, i - run));
    run = i + 1;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        out += "\\u00";
        out += kHex[c >> 4];
        out += kHex[c & 15];
    }
  }
  out.append(text.substr(run));
  out += '"';
}

}  // namespace vellumry::app
