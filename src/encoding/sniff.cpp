// Which character set a document is in, as a browser decides it: the
// byte-order mark, the transport's label, the <meta> prescan of the HTML
// Standard over the first 1,024 bytes, and where nothing is declared UTF-8
// when the bytes are UTF-8, else windows-1252.
#include <algorithm>
#include <string>
#include <vector>

#include "encoding/encoding.hpp"
#include "util/text.hpp"

namespace vellumry::encoding {

namespace {

constexpr std::size_t kPrescanBytes = 1024;

bool is_space(char c) { return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }
bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

// `at` must not exceed text.size(), or the subtraction wraps. `word` must be given in lower case,
// as only the text is folded.
bool starts_with_ci(std::string_view text, std::size_t at, std::string_view word) {
  if (text.size() - at < word.size()) return false;
  for (std::size_t i = 0; i < word.size(); ++i)
    if (lower(text[at + i]) != word[i]) return false;
  return true;
}

struct Attribute {
  std::string name;
  std::string value;
};

// The prescan's reader over the first bytes. Running past them ends the
// prescan with no answer, as the standard has it.
class Prescan {
 public:
  explicit Prescan(std::string_view bytes) : s_(bytes.substr(0, kPrescanBytes)) {}

  // Each branch starts at at_ and moves it forward, so the loop ends. Tags are read attribute by
  // attribute; comments and other markup are skipped to their end mark.
  std::optional<Encoding> run() {
    while (at_ < s_.size()) {
      if (s_.compare(at_, 4, "<!--") == 0) {
        // The dashes of "<!--" may end it too: "<!-->".
        const std::size_t end = s_.find("-->", at_ + 2);
        if (end == std::string_view::npos) return std::nullopt;
        at_ = end + 3;
      } else if (starts_with_ci(s_, at_, "<meta") && at_ + 5 < s_.size() &&
                 (is_space(s_[at_ + 5]) || s_[at_ + 5] == '/')) {
        at_ += 6;
        if (auto found = meta()) return found;
        // Without this flag, a meta element that declares nothing usable, after which the scan
        // goes on, would look the same as the end of the bytes.
        if (ran_out_) return std::nullopt;
      } else if (s_[at_] == '<' && at_ + 1 < s_.size() &&
                 (is_alpha(s_[at_ + 1]) || (s_[at_ + 1] == '/' && at_ + 2 < s_.size() && is_alpha(s_[at_ + 2])))) {
        at_ += s_[at_ + 1] == '/' ? 2 : 1;
        while (at_ < s_.size() && !is_space(s_[at_]) && s_[at_] != '>') ++at_;
        // Attributes are read only to get past them: in `<a title="<meta charset=koi8-r>">` the
        // quoted text must not be taken for a tag. The loop stops on the '>', which the last
        // branch of run() steps over.
        while (attribute()) {
        }
        if (ran_out_) return std::nullopt;
      } else if (s_.compare(at_, 2, "<!") == 0 || s_.compare(at_, 2, "</") == 0 || s_.compare(at_, 2, "<?") == 0) {
        const std::size_t end = s_.find('>', at_ + 2);
        if (end == std::string_view::npos) return std::nullopt;
        at_ = end + 1;
      } else {
        ++at_;
      }
    }
    return std::nullopt;
  }

 private:
  // The attributes of a meta element, and the encoding they declare.
  std::optional<Encoding> meta() {
    std::vector<std::string> seen;
    bool got_pragma = false;
    enum class Need { Unknown, Yes, No } need_pragma = Need::Unknown;
    std::optional<Encoding> charset;
    while (auto attr = attribute()) {
      // The first attribute of a name wins; repeats are ignored.
      if (std::find(seen.begin(), seen.end(), attr->name) != seen.end()) continue;
      seen.push_back(attr->name);
      if (attr->name == "http-equiv") {
        // attribute() has lower-cased the value, so "Content-Type" matches too.
        if (attr->value == "content-type") got_pragma = true;
      } else if (attr->name == "content") {
        if (auto declared = charset_from_meta_content(attr->value); declared && !charset) {
          charset = declared;
          need_pragma = Need::Yes;
        }
      } else if (attr->name == "charset") {
        // Replaces what a content attribute gave, even with nothing when the label is unknown, and
        // lifts the need for http-equiv. A later content attribute counts only if charset is still
        // empty.
        charset = encoding_for_label(attr->value);
        need_pragma = Need::No;
      }
    }
    ++at_;  // past the '>'
    // A charset taken from content needs http-equiv=content-type in the same element, before or
    // after it, which is why this is decided only once all attributes are read.
    if (ran_out_ || need_pragma == Need::Unknown || (need_pragma == Need::Yes && !got_pragma) || !charset)
      return std::nullopt;
    // A page that names UTF-16 in ASCII bytes is not UTF-16.
    if (*charset == Encoding::utf_16be || *charset == Encoding::utf_16le) return Encoding::utf_8;
    if (*charset == Encoding::x_user_defined) return Encoding::windows_1252;
    return charset;
  }

  // "Get an attribute": absent at the end of the tag or of the bytes.
  std::optional<Attribute> attribute() {
    while (at_ < s_.size() && (is_space(s_[at_]) || s_[at_] == '/')) ++at_;
    if (at_ >= s_.size()) return out_of_bytes();
    if (s_[at_] == '>') return std::nullopt;
    Attribute attr;
    for (;;) {
      if (at_ >= s_.size()) return out_of_bytes();
      const char c = s_[at_];
      // An '=' in first place belongs to the name: `=a=b` gives the name "=a" and the value "b".
      if (c == '=' && !attr.name.empty()) {
        ++at_;
        break;
      }
      if (is_space(c)) {
        while (at_ < s_.size() && is_space(s_[at_])) ++at_;
        if (at_ >= s_.size()) return out_of_bytes();
        // The name had no value; at_ is already on the next attribute or the end of the tag.
        if (s_[at_] != '=') return attr;
        ++at_;
        break;
      }
      // The '/' or '>' is left in place: the next call skips the one and stops at the other.
      if (c == '/' || c == '>') return attr;
      attr.name += lower(c);
      ++at_;
    }
    while (at_ < s_.size() && is_space(s_[at_])) ++at_;
    if (at_ >= s_.size()) return out_of_bytes();
    const char first = s_[at_];
    if (first == '"' || first == '\'') {
      // Only the same kind of quote closes the value, so it may hold '>', spaces and the other
      // quote.
      const std::size_t end = s_.find(first, at_ + 1);
      if (end == std::string_view::npos) return out_of_bytes();
      for (std::size_t i = at_ + 1; i < end; ++i) attr.value += lower(s_[i]);
      at_ = end + 1;
      return attr;
    }
    // As in `<meta charset=>`: the value is empty and the '>' stays for the next call to end the
    // tag.
    if (first == '>') return attr;
    while (at_ < s_.size() && !is_space(s_[at_]) && s_[at_] != '>') attr.value += lower(s_[at_++]);
    // An unquoted value that touches the end may have been cut short by the 1,024-byte limit, so
    // it isn't used.
    if (at_ >= s_.size()) return out_of_bytes();
    return attr;
  }

  // Returns absent like the end of a tag does, but sets the flag by which run() and meta() tell
  // the two apart.
  std::optional<Attribute> out_of_bytes() {
    ran_out_ = true;
    return std::nullopt;
  }

  std::string_view s_;
  std::size_t at_ = 0;
  bool ran_out_ = false;
};

}  // namespace

std::optional<Encoding> charset_from_meta_content(std::string_view s) {
  std::size_t at = 0;
  for (;;) {
    std::size_t found = std::string_view::npos;
    // The bound keeps seven characters available from `i`, as starts_with_ci requires.
    for (std::size_t i = at; i + 7 <= s.size(); ++i)
      if (starts_with_ci(s, i, "charset")) {
        found = i;
        break;
      }
    if (found == std::string_view::npos) return std::nullopt;
    at = found + 7;
    while (at < s.size() && is_space(s[at])) ++at;
    // A "charset" without '=' is passed over and the search resumes behind it: "charset
    // charset=utf-8" finds the second one.
    if (at >= s.size() || s[at] != '=') continue;
    ++at;
    while (at < s.size() && is_space(s[at])) ++at;
    if (at >= s.size()) return std::nullopt;
    if (s[at] == '"' || s[at] == '\'') {
      const std::size_t end = s.find(s[at], at + 1);
      // An opening quote that is never closed gives no encoding, rather than the rest of the
      // string.
      if (end == std::string_view::npos) return std::nullopt;
      return encoding_for_label(s.substr(at + 1, end - at - 1));
    }
    // Unquoted, the label ends at whitespace or ';': "text/html; charset=koi8-r; x" yields
    // "koi8-r".
    std::size_t end = at;
    while (end < s.size() && !is_space(s[end]) && s[end] != ';') ++end;
    return encoding_for_label(s.substr(at, end - at));
  }
}

std::optional<Encoding> prescan_meta(std::string_view bytes) { return Prescan(bytes).run(); }

Sniffed sniff(std::string_view bytes, std::optional<std::string_view> transport_label) {
  std::size_t bom = 0;
  if (auto by_bom = sniff_bom(bytes, bom)) return {*by_bom, Sniffed::Source::ByteOrderMark};
  // A transport label that names no known encoding is passed over, and the prescan is asked next.
  if (transport_label)
    if (auto declared = encoding_for_label(*transport_label)) return {*declared, Sniffed::Source::Transport};
  if (auto declared = prescan_meta(bytes)) return {*declared, Sniffed::Source::Meta};
  // This check gets the whole input, not just the prescanned part, so one malformed sequence far
  // down leads to windows-1252.
  if (text::is_valid_utf8(bytes)) return {Encoding::utf_8, Sniffed::Source::Utf8};
  return {Encoding::windows_1252, Sniffed::Source::Default};
}

// `sniffed` must come from sniff() on these same bytes: the copy below relies on its finding that
// they have no byte order mark and are valid UTF-8.
Decoded decode_document(std::string_view bytes, const Sniffed& sniffed) {
  // Bytes already in UTF-8 need no copy through the decoder.
  if (sniffed.encoding == Encoding::utf_8 && sniffed.source == Sniffed::Source::Utf8) {
    Decoded plain;
    plain.text.assign(bytes);
    return plain;
  }
  return decode_with_bom_sniff(bytes, sniffed.encoding);
}

bool looks_binary(std::string_view bytes) {
  std::size_t bom = 0;
  if (sniff_bom(bytes, bom)) return false;  // UTF-16 text holds NUL bytes
  return bytes.substr(0, kPrescanBytes).find('\0') != std::string_view::npos;
}

}  // namespace vellumry::encoding
