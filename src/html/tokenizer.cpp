/*
 * Splits a page into tokens with a state machine and hands each one to a TokenSink. The
 * constructor settles the input, then run() steps through the states, with pos_ at the next byte
 * to read, until emit_eof sets done_. Text gathers across states and goes out as one Characters
 * token just before a token of another kind. Text, comments and attribute parts are views of the
 * input while their bytes match it, and come from scratch buffers once they differ. Those buffers
 * are reused from token to token, and TokenizerBuffers can carry them on to the next tokenizer.
 */
#include "html/tokenizer.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <unordered_set>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "html/entities.hpp"
#include "html/line_ends.hpp"
#include "util/ascii.hpp"
#include "util/kept.hpp"
#include "util/text.hpp"

namespace vellumry::html {

namespace {

// Outside the range of a byte: peek() returns bytes as 0 to 255, so a 0xFF in the input is not
// taken for the end.
constexpr int kEof = -1;
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// No '\r' here: the constructor has already normalized line ends, so the states do not meet one in
// the input.
bool is_space(int c) { return c == '\t' || c == '\n' || c == '\f' || c == ' '; }
using text::is_ascii_alnum;
using text::is_ascii_alpha;
using text::is_ascii_digit;
using text::is_ascii_hex_digit;
using text::is_ascii_upper;
char lower(int c) { return static_cast<char>(is_ascii_upper(c) ? c + 0x20 : c); }

// Bytes that end a run in each kind of text.
struct StopTable {
  std::array<bool, 256> stop{};
  // Up to three stop bytes are also kept as a list, for the wide scan.
  std::array<char, 3> few{};
  // Stays zero for a set of more than three bytes, which run_length takes as the sign to skip the
  // wide scan.
  std::size_t few_count = 0;
  constexpr StopTable(std::string_view chars) {
    // The cast matters where char is signed: a byte above 0x7F would otherwise give a negative
    // index.
    for (char c : chars) stop[static_cast<unsigned char>(c)] = true;
    if (chars.size() <= few.size()) {
      for (char c : chars) few[few_count++] = c;
    }
  }
};
// The lengths are spelled out because the sets contain NUL, at which a view built from the bare
// literal would end. A byte added to a set needs its length raised too.
constexpr StopTable kDataStops(std::string_view("<&\0", 3));
constexpr StopTable kRawStops(std::string_view("<\0", 2));
// Upper-case letters are stops in tag and attribute names, so a run can be appended as it is and
// only the stop byte needs lower().
constexpr StopTable kTagNameStops(std::string_view("\t\n\f />\0ABCDEFGHIJKLMNOPQRSTUVWXYZ", 33));
constexpr StopTable kAttrNameStops(std::string_view("\t\n\f />=\0ABCDEFGHIJKLMNOPQRSTUVWXYZ", 34));
constexpr StopTable kDoubleQuotedStops(std::string_view("\"&\0", 3));
constexpr StopTable kSingleQuotedStops(std::string_view("'&\0", 3));
// A '/' is not a stop here, so in <a href=x/> the value is "x/" and the tag is not self-closing.
constexpr StopTable kUnquotedStops(std::string_view("\t\n\f &>\0", 7));
constexpr StopTable kCommentStops(std::string_view("<-\0", 3));
constexpr StopTable kNulStops(std::string_view("\0", 1));
constexpr StopTable kEscapedStops(std::string_view("-<\0", 3));
constexpr StopTable kBogusCommentStops(std::string_view(">\0", 2));
constexpr StopTable kCdataStops(std::string_view("]", 1));

// Length of the run from `from` up to the first stop byte.
std::size_t run_length(const char* in, std::size_t from, std::size_t size, const StopTable& table) {
  // `k` is an absolute offset while the result counts from `from`. With no stop byte before `size`
  // the result is size - from, so adding it to pos_ never passes the end.
  std::size_t k = from;
#if defined(__SSE2__)
  // Text runs are long: sixteen bytes at a time against each stop byte
  // (a table of one or two repeats its first byte).
  if (table.few_count > 0 && k + 16 <= size) {
    const __m128i a = _mm_set1_epi8(table.few[0]);
    const __m128i b = _mm_set1_epi8(table.few[table.few_count > 1 ? 1 : 0]);
    const __m128i c = _mm_set1_epi8(table.few[table.few_count - 1]);
    // The loop needs sixteen whole bytes, so a load does not read past `size`; the shorter tail is
    // left to the loops below.
    for (; k + 16 <= size; k += 16) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + k));
      const __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, a), _mm_cmpeq_epi8(v, b)), _mm_cmpeq_epi8(v, c));
      // Each bit of the mask is one byte of the block, lowest first, so the count of trailing
      // zeros is the offset of the first hit. A mask of 0b1000 at k = 16 means the stop byte is at
      // 19.
      if (const int mask = _mm_movemask_epi8(hit); mask != 0) return k + static_cast<std::size_t>(__builtin_ctz(mask)) - from;
    }
  }
#endif
  // Takes the tail of the wide scan, or the whole run for the larger sets. The four tests go in
  // order, so the earliest stop byte wins.
  while (k + 4 <= size) {
    if (table.stop[static_cast<unsigned char>(in[k])]) return k - from;
    if (table.stop[static_cast<unsigned char>(in[k + 1])]) return k + 1 - from;
    if (table.stop[static_cast<unsigned char>(in[k + 2])]) return k + 2 - from;
    if (table.stop[static_cast<unsigned char>(in[k + 3])]) return k + 3 - from;
    k += 4;
  }
  while (k < size && !table.stop[static_cast<unsigned char>(in[k])]) ++k;
  return k - from;
}

// Numeric references to C1 controls mean the windows-1252 characters.
char32_t c1_replacement(char32_t c) {
  // Indexed by c - 0x80, so the caller must have checked that c lies in 0x80 to 0x9F. &#150; is
  // 0x96, entry 22, which gives U+2013; a code without a counterpart, such as 0x81, maps to
  // itself.
  static constexpr char32_t table[32] = {
      0x20AC, 0x81,   0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
      0x2039, 0x0152, 0x8D,   0x017D, 0x8F,   0x90,   0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
      0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x9D,   0x017E, 0x0178};
  return table[c - 0x80];
}

}  // namespace

// Valid for tag tokens, the ones emit_current_tag gives the attribute pointers, and for k below
// the number of attributes. The view points into the input or into a buffer that the next tag
// clears.
std::string_view Token::attribute_name(std::size_t k) const {
  const AttributeSpan& a = (*attributes_)[k];
  if (a.name_in_input) return {input_ + a.name_input_offset, a.name_length};
  return std::string_view(*attribute_text_).substr(a.name_offset, a.name_length);
}

std::string_view Token::attribute_value(std::size_t k) const {
  // value_offset counts from the start of the input or of attribute_text_, depending on
  // value_in_input. A name has two separate offsets instead, because its copy in attribute_text_
  // stays in use for the duplicate check.
  const AttributeSpan& a = (*attributes_)[k];
  if (a.value_in_input) return {input_ + a.value_offset, a.value_length};
  return std::string_view(*attribute_text_).substr(a.value_offset, a.value_length);
}

// Pairs each kept buffer with the member it belongs to, so that the constructor and destructor
// cannot disagree about the list. A buffer left out here is simply not reused.
template <class F>
void Tokenizer::each_buffer(TokenizerBuffers& kept, F f) {
  f(kept.chars, chars_);
  f(kept.name, name_);
  f(kept.comment, comment_);
  f(kept.temp, temp_);
  f(kept.public_id, public_id_);
  f(kept.system_id, system_id_);
  f(kept.last_start_tag, last_start_tag_);
  f(kept.attribute_text, attribute_text_);
  f(kept.attributes, attributes_);
}

// Gives the scratch buffers back for the next tokenizer, so the TokenizerBuffers must outlive this
// object. Views into these buffers end here.
Tokenizer::~Tokenizer() {
  if (!kept_) return;
  each_buffer(*kept_, [](auto& kept, auto& own) {
    clear_kept(own, kKeptScratchBytes);
    kept = std::move(own);
  });
}

Tokenizer::Tokenizer(std::string_view input, TokenSink& sink, TokenizerBuffers* kept) : kept_(kept), sink_(sink) {
  if (kept_) {
    // Moving takes over the allocated memory, and the clear drops any old content while leaving
    // the capacity. last_start_tag_ is among them, so it starts out empty.
    each_buffer(*kept_, [](auto& kept, auto& own) {
      own = std::move(kept);
      own.clear();
    });
  }
  // Input without '\r' is not copied: in_ then points at the caller's memory, which must stay
  // valid while the tokenizer and any views of the input are in use. Otherwise in_ points at
  // normalized_, and offsets count in the normalized text.
  if (input.find('\r') != std::string_view::npos) {
    normalized_.resize(input.size());
    normalized_.resize(detail::normalize_line_ends(input.data(), input.size(), normalized_.data()));
    input = normalized_;
  }
  in_ = input.data();
  size_ = input.size();
}

int Tokenizer::peek() const { return pos_ < size_ ? static_cast<unsigned char>(in_[pos_]) : kEof; }

// Consumes `word` at pos_ whole or not at all, so callers can try one word after another. With
// ignore_case the word itself must be lower case, since only the input byte is lowered.
bool Tokenizer::consume_if(std::string_view word, bool ignore_case) {
  if (size_ - pos_ < word.size()) return false;
  for (std::size_t k = 0; k < word.size(); ++k) {
    char c = in_[pos_ + k];
    if (ignore_case ? lower(static_cast<unsigned char>(c)) != word[k] : c != word[k]) return false;
  }
  pos_ += word.size();
  return true;
}

// Finds where the input holds the bytes of `s`, so that a view can grow instead of being copied. A
// run that already has text can grow only at its end, `end`; an empty run may start anywhere. npos
// means the caller has to copy.
std::size_t Tokenizer::input_position(std::string_view s, bool empty, std::size_t end) const {
  constexpr std::size_t npos = std::string_view::npos;
  std::size_t at = end;
  if (empty) {
    // Addresses are compared as integers because `s` may be a literal or another buffer, and
    // ordering pointers into different objects is not defined.
    auto begin = reinterpret_cast<std::uintptr_t>(in_);
    auto data = reinterpret_cast<std::uintptr_t>(s.data());
    if (data >= begin && data - begin <= size_) {
      at = data - begin;
    } else if (pos_ >= s.size()) {
      at = pos_ - s.size();  // most often the characters just consumed
    } else {
      return npos;
    }
  }
  // `at` is still a guess for text from elsewhere, so the range is checked first and then the
  // bytes. The pointer test spares the comparison when `s` is that very stretch of the input.
  if (at > size_ || s.size() > size_ - at) return npos;
  if (in_ + at != s.data() && std::memcmp(in_ + at, s.data(), s.size()) != 0) return npos;
  return at;
}

// In "1 < 2" the run "1 ", the literal "<" and the run " 2" each match the input where the last
// one ended, so the token is one view of five bytes. In "a</>b" the "b" does not follow "a"
// directly, so the text moves to chars_ and becomes "ab".
void Tokenizer::append_chars(std::string_view s) {
  if (s.empty()) return;
  if (!chars_copied_) {
    std::size_t at = input_position(s, chars_length_ == 0, chars_from_ + chars_length_);
    if (at != std::string_view::npos) {
      if (chars_length_ == 0) chars_from_ = at;
      chars_length_ += s.size();
      return;
    }
    // What was viewed so far must be copied before `s` is appended. From here until
    // emit_characters resets the flag, all text goes to chars_, even where it matches the input
    // again.
    chars_.assign(in_ + chars_from_, chars_length_);
    chars_copied_ = true;
  }
  chars_.append(s);
}

// Every other emit function calls this first, which keeps text ahead of the token that follows it.
// With no pending text it sends nothing, so the sink gets no empty Characters token.
void Tokenizer::emit_characters() {
  if (chars_copied_ ? chars_.empty() : chars_length_ == 0) return;
  Token t;
  t.type = TokenType::Characters;
  t.data = chars_copied_ ? std::string_view(chars_) : std::string_view(in_ + chars_from_, chars_length_);
  sink_.process_token(t);
  // Cleared only after the sink returns, since t.data may view chars_. The sink has to copy such
  // text if it keeps it.
  chars_.clear();
  chars_length_ = 0;
  chars_copied_ = false;
}

// Resets what the last tag left behind. It runs when the first letter is seen but not consumed, so
// the name state reads that letter again.
void Tokenizer::start_tag_token(bool end) {
  is_end_tag_ = end;
  self_closing_ = false;
  name_.clear();
  attributes_.clear();
  // Swapped with an empty set rather than cleared, which also frees the buckets a tag with very
  // many attributes left.
  if (!many_names_.empty()) std::unordered_set<std::string>().swap(many_names_);
  attribute_text_.clear();
  drop_attribute_ = false;
}

void Tokenizer::start_attribute() {
  // The bytes appended next to attribute_text_ become the name. Names and copied values share this
  // one string and are told apart by offset and length.
  auto offset = static_cast<std::uint32_t>(attribute_text_.size());
  attributes_.push_back({offset, 0, 0, 0, true});
  drop_attribute_ = false;
  value_target_ = nullptr;
}

// Must run once the whole name is in attribute_text_ and before pos_ moves past the byte that
// ended it. It settles both whether the attribute counts and where its name is viewed.
void Tokenizer::finish_attribute_name() {
  Token::AttributeSpan& a = attributes_.back();
  a.name_length = static_cast<std::uint32_t>(attribute_text_.size()) - a.name_offset;
  std::string_view name = std::string_view(attribute_text_).substr(a.name_offset, a.name_length);
  std::size_t count = attributes_.size() - 1;
  // Up to 64 earlier names are compared one by one without allocating; the 65th attribute is the
  // first to use the set.
  if (count < 64) {
    for (std::size_t k = 0; k < count; ++k) {
      const Token::AttributeSpan& b = attributes_[k];
      if (std::string_view(attribute_text_).substr(b.name_offset, b.name_length) == name) {
        drop_attribute_ = true;
        break;
      }
    }
  } else {
    // Many attributes: a set of the names so far, filled once per tag and
    // kept while the tag lasts, keeps the duplicate check linear.
    if (many_names_.empty()) {
      for (std::size_t k = 0; k < count; ++k) {
        const Token::AttributeSpan& b = attributes_[k];
        many_names_.emplace(std::string_view(attribute_text_).substr(b.name_offset, b.name_length));
      }
    }
    // emplace reports false for a name already in the set. The set owns copies, so it is not
    // disturbed when attribute_text_ grows and moves.
    drop_attribute_ = !many_names_.emplace(name).second;
  }
  if (drop_attribute_) {
    // The value is parsed but forgotten: only the first of equal names counts.
    attribute_text_.resize(a.name_offset);
    attributes_.pop_back();
    return;
  }
  // The name ends right before pos_; where the input holds the same bytes
  // there, the name is viewed in the input.
  if (pos_ >= name.size() && std::memcmp(in_ + pos_ - name.size(), name.data(), name.size()) == 0) {
    a.name_in_input = true;
    a.name_input_offset = static_cast<std::uint32_t>(pos_ - name.size());
  }
}

void Tokenizer::append_to_attribute_value(std::string_view s) {
  // After a duplicate was dropped, attributes_.back() is the attribute before it, or there is
  // none, so this test must come before the access.
  if (drop_attribute_ || s.empty()) return;
  // For x="a&lt;b" the "a" is first a view of the input. The "<" does not match the '&' that
  // follows, so "a" is copied behind the name and the text grows to "xa<b". The value then has
  // offset 1 and length 4 - 1 = 3.
  Token::AttributeSpan& a = attributes_.back();
  if (a.value_in_input) {
    std::size_t at = input_position(s, a.value_length == 0, std::size_t{a.value_offset} + a.value_length);
    if (at != std::string_view::npos) {
      if (a.value_length == 0) a.value_offset = static_cast<std::uint32_t>(at);
      a.value_length += static_cast<std::uint32_t>(s.size());
      return;
    }
    // The value differs from the input from here on: it moves behind its name.
    std::size_t from = a.value_offset;
    a.value_offset = static_cast<std::uint32_t>(attribute_text_.size());
    a.value_in_input = false;
    attribute_text_.append(in_ + from, a.value_length);
  }
  attribute_text_.append(s);
  a.value_length = static_cast<std::uint32_t>(attribute_text_.size()) - a.value_offset;
}

// Raw text ends only at the end tag of the element that opened it. While last_start_tag_ is empty,
// no end tag closes raw text.
bool Tokenizer::appropriate_end_tag() const { return !last_start_tag_.empty() && name_ == last_start_tag_; }

// run() sets state_ before it calls this, so a state chosen while the sink handles the tag is not
// overwritten afterwards. The name and attributes are views that last until the next tag starts.
void Tokenizer::emit_current_tag() {
  emit_characters();
  Token t;
  t.type = is_end_tag_ ? TokenType::EndTag : TokenType::StartTag;
  t.name = name_;
  t.self_closing = self_closing_;
  t.attributes_ = &attributes_;
  t.attribute_text_ = &attribute_text_;
  t.input_ = in_;
  sink_.process_token(t);
}

// comment_start_ must be the offset where the comment's text begins. Held-back closing dashes are
// not in comment_, so <!--a--> compares just "a" at offset 4. A replaced NUL makes the bytes
// differ, and the token then views comment_.
void Tokenizer::emit_comment() {
  emit_characters();
  Token t;
  t.type = TokenType::Comment;
  t.data = comment_;
  // Most comments are their stretch of the input unchanged: then the token
  // views the input, which the tree keeps as a view instead of a copy.
  if (comment_start_ <= size_ && comment_.size() <= size_ - comment_start_ &&
      std::memcmp(in_ + comment_start_, comment_.data(), comment_.size()) == 0)
    t.data = std::string_view(in_ + comment_start_, comment_.size());
  sink_.process_token(t);
}

// name_ is shared with tags, so it has to be emptied here as well. The has_ flags tell an absent
// identifier from an empty one: PUBLIC "" sets has_public_ and leaves public_id_ empty.
void Tokenizer::start_doctype() {
  name_.clear();
  public_id_.clear();
  system_id_.clear();
  has_public_ = has_system_ = force_quirks_ = has_doctype_name_ = false;
}

void Tokenizer::emit_doctype() {
  emit_characters();
  Token t;
  t.type = TokenType::Doctype;
  t.name = name_;
  t.has_name = has_doctype_name_;
  t.has_public_id = has_public_;
  t.has_system_id = has_system_;
  t.public_id = public_id_;
  t.system_id = system_id_;
  t.force_quirks = force_quirks_;
  sink_.process_token(t);
}

// Sets done_, which ends the loop in run(). An unfinished tag is dropped, because the states
// inside a tag come here without calling emit_current_tag; comments and doctypes are emitted first
// by their own states.
void Tokenizer::emit_eof() {
  emit_characters();
  Token t;
  t.type = TokenType::EndOfFile;
  sink_.process_token(t);
  done_ = true;
}

// Called with pos_ right behind the '&'. It consumes the reference and appends its character, or
// appends a plain "&" and leaves what follows to the calling state.
void Tokenizer::consume_character_reference(bool in_attribute) {
  auto out = [&](std::string_view s) {
    if (in_attribute) {
      append_to_attribute_value(s);
    } else {
      append_chars(s);
    }
  };
  int c = peek();
  if (is_ascii_alnum(c)) {
    std::size_t length = 0;
    std::string_view value;
    longest_entity(std::string_view(in_ + pos_, size_ - pos_), length, value);
    if (length == 0) {
      out("&");  // the alphanumerics that follow are plain text
      return;
    }
    // In an attribute, a name without ';' that runs on into '=' or an alphanumeric stays as
    // written, so a link such as "?a&copy=1" keeps its parameter.
    std::string_view name(in_ + pos_, length);
    int next = pos_ + length < size_ ? static_cast<unsigned char>(in_[pos_ + length]) : kEof;
    if (in_attribute && name.back() != ';' && (next == '=' || is_ascii_alnum(next))) {
      out("&");
      out(name);
    } else {
      out(value);
    }
    // Moved only after the appends: for an empty run, input_position looks for the "&" just before
    // pos_, and so the text can remain a view.
    pos_ += length;
    return;
  }
  if (c != '#') {
    out("&");
    return;
  }
  // Remembers the '#', because "&#x;" is known to have no digits only after the 'x' has been
  // consumed.
  std::size_t start = pos_;
  ++pos_;
  bool hex = false;
  if (peek() == 'x' || peek() == 'X') {
    hex = true;
    ++pos_;
  }
  if (hex ? !is_ascii_hex_digit(peek()) : !is_ascii_digit(peek())) {
    // No digits: the text stays as it was.
    pos_ = start;
    out("&");
    return;
  }
  char32_t code = 0;
  while (hex ? is_ascii_hex_digit(peek()) : is_ascii_digit(peek())) {
    int d = peek();
    // Setting bit 0x20 folds upper case to lower: 'F' becomes 'f', which gives 5 + 10 = 15.
    int digit = is_ascii_digit(d) ? d - '0' : (d | 0x20) - 'a' + 10;
    code = code * (hex ? 16 : 10) + static_cast<char32_t>(digit);
    // Capping at 0x110000 leaves at most 0x110000 * 16 + 15 for the next step, which fits in 32
    // bits however many digits follow.
    if (code > 0x10FFFF) code = 0x110000;  // stays out of range without overflowing
    ++pos_;
  }
  if (peek() == ';') ++pos_;
  // NUL, surrogates and values above 0x10FFFF cannot stand as text and become U+FFFD. The range is
  // tested before c1_replacement, which needs a code from 0x80 to 0x9F.
  if (code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
    code = 0xFFFD;
  } else if (code >= 0x80 && code <= 0x9F) {
    code = c1_replacement(code);
  }
  std::string encoded;
  text::append_utf8(encoded, code);
  out(encoded);
}

// Collects a possible end tag in raw text, lowered in name_ for comparison and as written in
// temp_. If "</Tit " turns up while "title" is open, "</Tit" goes back as text, and the space is
// left for `fallback` to read.
void Tokenizer::raw_end_tag_name(TokenizerState fallback) {
  int c = peek();
  if (is_space(c) && appropriate_end_tag()) {
    ++pos_;
    state_ = TokenizerState::BeforeAttributeName;
  } else if (c == '/' && appropriate_end_tag()) {
    ++pos_;
    state_ = TokenizerState::SelfClosingStartTag;
  } else if (c == '>' && appropriate_end_tag()) {
    ++pos_;
    state_ = TokenizerState::Data;
    emit_current_tag();
  } else if (is_ascii_alpha(c)) {
    ++pos_;
    name_.push_back(lower(c));
    temp_.push_back(static_cast<char>(c));
  } else {
    append_chars("</");
    append_chars(temp_);
    state_ = fallback;
  }
}

// Each pass does one step of the current state. A branch that changes state_ without moving pos_
// lets the new state read the same byte again. States with no case for the end of input pass it on
// this way to one that has; the loop ends only through emit_eof.
void Tokenizer::run() {
  using S = TokenizerState;
  while (!done_) {
    int c;
    switch (state_) {
      case S::Data: {
        std::size_t n = run_length(in_, pos_, size_, kDataStops);
        append_input(pos_, n);
        pos_ += n;
        c = peek();
        if (c == kEof) {
          emit_eof();
          break;
        }
        ++pos_;
        if (c == '&') {
          consume_character_reference(false);
        } else if (c == '<') {
          state_ = S::TagOpen;
        } else {
          // A NUL reaches the sink unchanged from here, while the RCDATA, raw text, script and
          // plaintext states replace it with U+FFFD.
          append_chars('\0');
        }
        break;
      }
      case S::Rcdata: {
        std::size_t n = run_length(in_, pos_, size_, kDataStops);
        append_input(pos_, n);
        pos_ += n;
        c = peek();
        if (c == kEof) {
          emit_eof();
          break;
        }
        ++pos_;
        if (c == '&') {
          consume_character_reference(false);
        } else if (c == '<') {
          state_ = S::RcdataLessThan;
        } else {
          append_chars(kReplacement);
        }
        break;
      }
      case S::Rawtext:
      case S::ScriptData: {
        // '&' is not among the stops, so character references in raw text and scripts stay as
        // written.
        std::size_t n = run_length(in_, pos_, size_, kRawStops);
        append_input(pos_, n);
        pos_ += n;
        c = peek();
        if (c == kEof) {
          emit_eof();
          break;
        }
        ++pos_;
        if (c == '<') {
          state_ = state_ == S::Rawtext ? S::RawtextLessThan : S::ScriptDataLessThan;
        } else {
          append_chars(kReplacement);
        }
        break;
      }
      // No branch leaves this state, so everything up to the end of the input is text.
      case S::Plaintext: {
        std::size_t n = run_length(in_, pos_, size_, kNulStops);
        append_input(pos_, n);
        pos_ += n;
        if (peek() == kEof) {
          emit_eof();
          break;
        }
        ++pos_;
        append_chars(kReplacement);
        break;
      }
      case S::TagOpen:
        c = peek();
        if (c == '!') {
          ++pos_;
          state_ = S::MarkupDeclarationOpen;
        } else if (c == '/') {
          ++pos_;
          state_ = S::EndTagOpen;
        } else if (is_ascii_alpha(c)) {
          start_tag_token(false);
          state_ = S::TagName;
        } else if (c == '?') {
          comment_.clear();
          // pos_ still stands on the '?', which therefore belongs to the comment: <?x?> gives
          // "?x?".
          comment_start_ = pos_;
          state_ = S::BogusComment;
        } else {
          append_chars('<');
          state_ = S::Data;
        }
        break;
      case S::EndTagOpen:
        c = peek();
        if (is_ascii_alpha(c)) {
          start_tag_token(true);
          state_ = S::TagName;
        } else if (c == '>') {
          ++pos_;
          state_ = S::Data;
        } else if (c == kEof) {
          append_chars("</");
          state_ = S::Data;
        } else {
          comment_.clear();
          comment_start_ = pos_;
          state_ = S::BogusComment;
        }
        break;
      case S::TagName: {
        std::size_t n = run_length(in_, pos_, size_, kTagNameStops);
        name_.append(in_ + pos_, n);
        pos_ += n;
        c = peek();
        if (c == kEof) {
          emit_eof();
          break;
        }
        ++pos_;
        if (is_space(c)) {
          state_ = S::BeforeAttributeName;
        } else if (c == '/') {
          state_ = S::SelfClosingStartTag;
        } else if (c == '>') {
          state_ = S::Data;
          emit_current_tag();
        } else if (c == 0) {
          name_.append(kReplacement);
        } else {
          name_.push_back(lower(c));
        }
        break;
      }
      case S::RcdataLessThan:
      case S::RawtextLessThan: {
        bool rcdata = state_ == S::RcdataLessThan;
        if (peek() == '/') {
          ++pos_;
          // temp_ must be empty before the end tag name is collected, since raw_end_tag_name only
          // adds to it.
          temp_.clear();
          state_ = rcdata ? S::RcdataEndTagOpen : S::RawtextEndTagOpen;
        } else {
          append_chars('<');
          state_ = rcdata ? S::Rcdata : S::Rawtext;
        }
        break;
      }
      case S::RcdataEndTagOpen:
      case S::RawtextEndTagOpen:
      case S::ScriptDataEndTagOpen:
      case S::ScriptDataEscapedEndTagOpen: {
        S next = state_ == S::RcdataEndTagOpen     ? S::RcdataEndTagName
                 : state_ == S::RawtextEndTagOpen  ? S::RawtextEndTagName
                 : state_ == S::ScriptDataEndTagOpen ? S::ScriptDataEndTagName
                                                     : S::ScriptDataEscapedEndTagName;
        S back = state_ == S::RcdataEndTagOpen     ? S::Rcdata
                 : state_ == S::RawtextEndTagOpen  ? S::Rawtext
                 : state_ == S::ScriptDataEndTagOpen ? S::ScriptData
                                                     : S::ScriptDataEscaped;
        if (is_ascii_alpha(peek())) {
          start_tag_token(true);
          state_ = next;
        } else {
          append_chars("</");
          state_ = back;
        }
        break;
      }
      case S::RcdataEndTagName:
        raw_end_tag_name(S::Rcdata);
        break;
      case S::RawtextEndTagName:
        raw_end_tag_name(S::Rawtext);
        break;
      case S::ScriptDataEndTagName:
        raw_end_tag_name(S::ScriptData);
        break;
      case S::ScriptDataEscapedEndTagName:
        raw_end_tag_name(S::ScriptDataEscaped);
        break;
      case S::ScriptDataLessThan:
        c = peek();
        if (c == '/') {
          ++pos_;
          temp_.clear();
          state_ = S::ScriptDataEndTagOpen;
        } else if (c == '!') {
          ++pos_;
          append_chars("<!");
          state_ = S::ScriptDataEscapeStart;
        } else {
          append_chars('<');
          state_ = S::ScriptData;
        }
        break;
      // Reached after "<!" in a script. Two dashes lead straight to the state for two dashes, so
      // "<!-->" enters the escaped text and leaves it again at once.
      case S::ScriptDataEscapeStart:
      case S::ScriptDataEscapeStartDash:
        if (peek() == '-') {
          ++pos_;
          append_chars('-');
          state_ = state_ == S::ScriptDataEscapeStart ? S::ScriptDataEscapeStartDash : S::ScriptDataEscapedDashDash;
        } else {
          state_ = S::ScriptData;
        }
        break;
      case S::ScriptDataEscaped:
      case S::ScriptDataDoubleEscaped: {
        bool dbl = state_ == S::ScriptDataDoubleEscaped;
        std::size_t n = run_length(in_, pos_, size_, kEscapedStops);
        append_input(pos_, n);
        pos_ += n;
        c = peek();
        if (c == kEof) {
          emit_eof();
          break;
        }
        ++pos_;
        if (c == '-') {
          append_chars('-');
          state_ = dbl ? S::ScriptDataDoubleEscapedDash : S::ScriptDataEscapedDash;
        } else if (c == '<') {
          // In double-escaped text a '<' is text whatever follows. In escaped text it may open the
          // real end tag, so it is held back for the next state to decide.
          if (dbl) append_chars('<');
          state_ = dbl ? S::ScriptDataDoubleEscapedLessThan : S::ScriptDataEscapedLessThan;
        } else {
          append_chars(kReplacement);
        }
        break;
      }
      case S::ScriptDataEscapedDash:
      case S::ScriptDataEscapedDashDash:
      case S::ScriptDataDoubleEscapedDash:
      case S::ScriptDataDoubleEscapedDashDash: {
        bool dbl = state_ == S::ScriptDataDoubleEscapedDash || state_ == S::ScriptDataDoubleEscapedDashDash;
        bool dashdash = state_ == S::ScriptDataEscapedDashDash || state_ == S::ScriptDataDoubleEscapedDashDash;
        S inside = dbl ? S::ScriptDataDoubleEscaped : S::ScriptDataEscaped;
        c = peek();
        if (c == kEof) {
          emit_eof();
          break;
        }
        ++pos_;
        if (c == '-') {
          append_chars('-');
          state_ = dbl ? S::ScriptDataDoubleEscapedDashDash : S::ScriptDataEscapedDashDash;
        } else if (c == '<') {
          if (dbl) append_chars('<');
          state_ = dbl ? S::ScriptDataDoubleEscapedLessThan : S::ScriptDataEscapedLessThan;
        } else if (c == '>' && dashdash) {
          // Only "-->" returns to plain script data; a '>' after a single dash is ordinary text.
          append_chars('>');
          state_ = S::ScriptData;
        } else if (c == 0) {
          append_chars(kReplacement);
          state_ = inside;
        } else {
          append_chars(static_cast<char>(c));
          state_ = inside;
        }
        break;
      }
      case S::ScriptDataEscapedLessThan:
        c = peek();
        if (c == '/') {
          ++pos_;
          temp_.clear();
          state_ = S::ScriptDataEscapedEndTagOpen;
        } else if (is_ascii_alpha(c)) {
          // A letter after '<' may begin a nested "<script". The '<' is text either way, while
          // temp_ collects the name to find out.
          temp_.clear();
          append_chars('<');
          state_ = S::ScriptDataDoubleEscapeStart;
        } else {
          append_chars('<');
          state_ = S::ScriptDataEscaped;
        }
        break;
      case S::ScriptDataDoubleEscapeStart:
      case S::ScriptDataDoubleEscapeEnd: {
        bool start = state_ == S::ScriptDataDoubleEscapeStart;
        c = peek();
        if (is_space(c) || c == '/' || c == '>') {
          ++pos_;
          // In "<!--<script></script>" the first name turns on double escaping and the second
          // turns it off, so that inner end tag does not close the element. temp_ is lowered for
          // this test, while the text keeps its case.
          bool script = temp_ == "script";
          if (start) {
            state_ = script ? S::ScriptDataDoubleEscaped : S::ScriptDataEscaped;
          } else {
            state_ = script ? S::ScriptDataEscaped : S::ScriptDataDoubleEscaped;
          }
          append_chars(static_cast<char>(c));
        } else if (is_ascii_alpha(c)) {
          ++pos_;
          temp_.push_back(lower(c));
          append_chars(static_cast<char>(c));
        } else {
          state_ = start ? S::ScriptDataEscaped : S::ScriptDataDoubleEscaped;
        }
        break;
      }
      case S::ScriptDataDoubleEscapedLessThan:
        if (peek() == '/') {
          ++pos_;
          temp_.clear();
          append_chars('/');
          state_ = S::ScriptDataDoubleEscapeEnd;
        } else {
          state_ = S::ScriptDataDoubleEscaped;
        }
        break;
      case S::BeforeAttributeName:
        c = peek();
        if (is_space(c)) {
          ++pos_;
        } else if (c == '/' || c == '>' || c == kEof) {
          state_ = S::AfterAttributeName;
        } else if (c == '=') {
          ++pos_;
          start_attribute();
          // A '=' with no name before it starts the name, so <a =b> has an attribute called "=b".
          // Consuming it here keeps AttributeName from reading it as the end of an empty name.
          attribute_text_.push_back('=');
          state_ = S::AttributeName;
        } else {
          start_attribute();
          state_ = S::AttributeName;
        }
        break;
      case S::AttributeName: {
        std::size_t n = run_length(in_, pos_, size_, kAttrNameStops);
        attribute_text_.append(in_ + pos_, n);
        pos_ += n;
        c = peek();
        if (is_space(c) || c == '/' || c == '>' || c == kEof) {
          finish_attribute_name();
          state_ = S::AfterAttributeName;
        } else if (c == '=') {
          // Before the ++pos_, because finish_attribute_name expects the name to end right before
          // pos_.
          finish_attribute_name();
          ++pos_;
          state_ = S::BeforeAttributeValue;
        } else if (c == 0) {
          ++pos_;
          attribute_text_.append(kReplacement);
        } else {
          ++pos_;
          attribute_text_.push_back(lower(c));
        }
        break;
      }
      case S::AfterAttributeName:
        c = peek();
        if (is_space(c)) {
          ++pos_;
        } else if (c == '/') {
          ++pos_;
          state_ = S::SelfClosingStartTag;
        } else if (c == '=') {
          ++pos_;
          state_ = S::BeforeAttributeValue;
        } else if (c == '>') {
          ++pos_;
          state_ = S::Data;
          emit_current_tag();
        } else if (c == kEof) {
          emit_eof();
        } else {
          start_attribute();
          state_ = S::AttributeName;
        }
        break;
      case S::BeforeAttributeValue:
        c = peek();
        if (is_space(c)) {
          ++pos_;
        } else if (c == '"') {
          ++pos_;
          state_ = S::AttributeValueDoubleQuoted;
        } else if (c == '\'') {
          ++pos_;
          state_ = S::AttributeValueSingleQuoted;
        } else if (c == '>') {
          ++pos_;
          state_ = S::Data;
          emit_current_tag();
        } else {
          state_ = S::AttributeValueUnquoted;
        }
        break;
      case S::AttributeValueDoubleQuoted:
      case S::AttributeValueSingleQuoted:
      case S::AttributeValueUnquoted: {
        const StopTable& stops = state_ == S::AttributeValueDoubleQuoted   ? kDoubleQuotedStops
                                 : state_ == S::AttributeValueSingleQuoted ? kSingleQuotedStops
                                                                           : kUnquotedStops;
        std::size_t n = run_length(in_, pos_, size_, stops);
        append_to_attribute_value(std::string_view(in_ + pos_, n));
        pos_ += n;
        c = peek();
        if (c == kEof) {
          emit_eof();
          break;
        }
        ++pos_;
        if (c == '&') {
          consume_character_reference(true);
        } else if (c == 0) {
          append_to_attribute_value(kReplacement);
        } else if (state_ != S::AttributeValueUnquoted) {
          state_ = S::AfterAttributeValueQuoted;  // the closing quote
        } else if (c == '>') {
          state_ = S::Data;
          emit_current_tag();
        } else {
          state_ = S::BeforeAttributeName;
        }
        break;
      }
      case S::AfterAttributeValueQuoted:
        c = peek();
        if (is_space(c)) {
          ++pos_;
          state_ = S::BeforeAttributeName;
        } else if (c == '/') {
          ++pos_;
          state_ = S::SelfClosingStartTag;
        } else if (c == '>') {
          ++pos_;
          state_ = S::Data;
          emit_current_tag();
        } else if (c == kEof) {
          emit_eof();
        } else {
          // A missing space is tolerated: in a="1"b="2" the 'b' is not consumed and starts the
          // next attribute.
          state_ = S::BeforeAttributeName;
        }
        break;
      case S::SelfClosingStartTag:
        c = peek();
        if (c == '>') {
          ++pos_;
          self_closing_ = true;
          state_ = S::Data;
          emit_current_tag();
        } else if (c == kEof) {
          emit_eof();
        } else {
          // A '/' counts only right before the '>'. Anywhere else it acts as a separator, and the
          // attributes go on.
          state_ = S::BeforeAttributeName;
        }
        break;
      case S::BogusComment: {
        std::size_t n = run_length(in_, pos_, size_, kBogusCommentStops);
        comment_.append(in_ + pos_, n);
        pos_ += n;
        c = peek();
        if (c == kEof) {
          emit_comment();
          emit_eof();
          break;
        }
        ++pos_;
        if (c == '>') {
          state_ = S::Data;
          emit_comment();
        } else {
          comment_.append(kReplacement);
        }
        break;
      }
      case S::MarkupDeclarationOpen:
        comment_.clear();
        if (consume_if("--", false)) {
          comment_start_ = pos_;
          state_ = S::CommentStart;
        } else if (consume_if("doctype", true)) {
          state_ = S::Doctype;
        } else if (consume_if("[CDATA[", false)) {
          if (sink_.cdata_allowed()) {
            state_ = S::CdataSection;
          } else {
            comment_ = "[CDATA[";
            // The marker was consumed but belongs to the comment. For <![CDATA[x]]> at the start
            // of the input, pos_ is 9 and the text begins at 9 - 7 = 2.
            comment_start_ = pos_ - comment_.size();
            state_ = S::BogusComment;
          }
        } else {
          comment_start_ = pos_;
          state_ = S::BogusComment;
        }
        break;
      case S::CommentStart:
        c = peek();
        if (c == '-') {
          ++pos_;
          state_ = S::CommentStartDash;
        } else if (c == '>') {
          ++pos_;
          state_ = S::Data;
          emit_comment();
        } else {
          state_ = S::Comment;
        }
        break;
      case S::CommentStartDash:
        c = peek();
        if (c == '-') {
          ++pos_;
          state_ = S::CommentEnd;
        } else if (c == '>') {
          ++pos_;
          state_ = S::Data;
          emit_comment();
        } else if (c == kEof) {
          emit_comment();
          emit_eof();
        } else {
          comment_.push_back('-');
          state_ = S::Comment;
        }
        break;
      case S::Comment: {
        std::size_t n = run_length(in_, pos_, size_, kCommentStops);
        comment_.append(in_ + pos_, n);
        pos_ += n;
        c = peek();
        if (c == kEof) {
          emit_comment();
          emit_eof();
          break;
        }
        ++pos_;
        if (c == '<') {
          comment_.push_back('<');
          state_ = S::CommentLessThan;
        } else if (c == '-') {
          // The dash is held back, not stored. CommentEndDash stands for one pending dash and
          // CommentEnd for two; they are added to comment_ only if the comment turns out to go on.
          state_ = S::CommentEndDash;
        } else {
          comment_.append(kReplacement);
        }
        break;
      }
      case S::CommentLessThan:
        c = peek();
        if (c == '!') {
          ++pos_;
          comment_.push_back('!');
          state_ = S::CommentLessThanBang;
        } else if (c == '<') {
          ++pos_;
          comment_.push_back('<');
        } else {
          state_ = S::Comment;
        }
        break;
      case S::CommentLessThanBang:
        if (peek() == '-') {
          ++pos_;
          state_ = S::CommentLessThanBangDash;
        } else {
          state_ = S::Comment;
        }
        break;
      case S::CommentLessThanBangDash:
        if (peek() == '-') {
          ++pos_;
          state_ = S::CommentLessThanBangDashDash;
        } else {
          // One dash is pending, which is just what CommentEndDash stands for, so the next byte is
          // left for it.
          state_ = S::CommentEndDash;
        }
        break;
      case S::CommentLessThanBangDashDash:
        // Nothing is consumed, as two dashes are already pending. <!--<!--> therefore closes here
        // with the text "<!".
        state_ = S::CommentEnd;
        break;
      case S::CommentEndDash:
        c = peek();
        if (c == '-') {
          ++pos_;
          state_ = S::CommentEnd;
        } else if (c == kEof) {
          emit_comment();
          emit_eof();
        } else {
          comment_.push_back('-');
          state_ = S::Comment;
        }
        break;
      case S::CommentEnd:
        c = peek();
        if (c == '>') {
          ++pos_;
          state_ = S::Data;
          emit_comment();
        } else if (c == '!') {
          ++pos_;
          state_ = S::CommentEndBang;
        } else if (c == '-') {
          ++pos_;
          // Of three dashes in a row the first becomes text and two stay pending, so <!--a--->
          // gives "a-".
          comment_.push_back('-');
        } else if (c == kEof) {
          emit_comment();
          emit_eof();
        } else {
          comment_.append("--");
          state_ = S::Comment;
        }
        break;
      case S::CommentEndBang:
        c = peek();
        if (c == '-') {
          ++pos_;
          // The pending "--!" turns out to be text, while the new dash may begin another end and
          // stays pending.
          comment_.append("--!");
          state_ = S::CommentEndDash;
        } else if (c == '>') {
          ++pos_;
          state_ = S::Data;
          emit_comment();
        } else if (c == kEof) {
          emit_comment();
          emit_eof();
        } else {
          comment_.append("--!");
          state_ = S::Comment;
        }
        break;
      case S::Doctype:
        c = peek();
        if (is_space(c)) {
          ++pos_;
          state_ = S::BeforeDoctypeName;
        } else if (c == kEof) {
          start_doctype();
          force_quirks_ = true;
          emit_doctype();
          emit_eof();
        } else {
          state_ = S::BeforeDoctypeName;
        }
        break;
      case S::BeforeDoctypeName:
        c = peek();
        if (is_space(c)) {
          ++pos_;
          break;
        }
        // Runs once the spaces are skipped, and must come before any flag is set or token emitted,
        // or values from an earlier doctype would show through.
        start_doctype();
        if (c == '>') {
          ++pos_;
          force_quirks_ = true;
          state_ = S::Data;
          emit_doctype();
        } else if (c == kEof) {
          force_quirks_ = true;
          emit_doctype();
          emit_eof();
        } else {
          // The first byte of the name is not consumed, so DoctypeName also lowers it or replaces
          // a NUL.
          has_doctype_name_ = true;
          state_ = S::DoctypeName;
        }
        break;
      case S::DoctypeName:
        c = peek();
        if (c == kEof) {
          force_quirks_ = true;
          emit_doctype();
          emit_eof();
          break;
        }
        ++pos_;
        if (is_space(c)) {
          state_ = S::AfterDoctypeName;
        } else if (c == '>') {
          state_ = S::Data;
          emit_doctype();
        } else if (c == 0) {
          name_.append(kReplacement);
        } else {
          name_.push_back(lower(c));
        }
        break;
      case S::AfterDoctypeName:
        c = peek();
        if (is_space(c)) {
          ++pos_;
        } else if (c == '>') {
          ++pos_;
          state_ = S::Data;
          emit_doctype();
        } else if (c == kEof) {
          force_quirks_ = true;
          emit_doctype();
          emit_eof();
        } else if (consume_if("public", true)) {
          state_ = S::AfterDoctypePublicKeyword;
        } else if (consume_if("system", true)) {
          state_ = S::AfterDoctypeSystemKeyword;
        } else {
          force_quirks_ = true;
          state_ = S::BogusDoctype;
        }
        break;
      case S::AfterDoctypePublicKeyword:
      case S::BeforeDoctypePublicIdentifier:
      case S::AfterDoctypeSystemKeyword:
      case S::BeforeDoctypeSystemIdentifier: {
        bool is_public = state_ == S::AfterDoctypePublicKeyword || state_ == S::BeforeDoctypePublicIdentifier;
        // Tells whether a space has followed the keyword yet. A quote is accepted either way, so
        // PUBLIC"x" reads like PUBLIC "x".
        bool keyword = state_ == S::AfterDoctypePublicKeyword || state_ == S::AfterDoctypeSystemKeyword;
        c = peek();
        if (is_space(c)) {
          ++pos_;
          if (keyword) state_ = is_public ? S::BeforeDoctypePublicIdentifier : S::BeforeDoctypeSystemIdentifier;
        } else if (c == '"' || c == '\'') {
          ++pos_;
          if (is_public) {
            // Set at the opening quote, so an identifier that is empty or cut off still counts as
            // present.
            has_public_ = true;
            state_ = c == '"' ? S::DoctypePublicIdentifierDoubleQuoted : S::DoctypePublicIdentifierSingleQuoted;
          } else {
            has_system_ = true;
            state_ = c == '"' ? S::DoctypeSystemIdentifierDoubleQuoted : S::DoctypeSystemIdentifierSingleQuoted;
          }
        } else if (c == '>') {
          ++pos_;
          force_quirks_ = true;
          state_ = S::Data;
          emit_doctype();
        } else if (c == kEof) {
          force_quirks_ = true;
          emit_doctype();
          emit_eof();
        } else {
          force_quirks_ = true;
          state_ = S::BogusDoctype;
        }
        break;
      }
      case S::DoctypePublicIdentifierDoubleQuoted:
      case S::DoctypePublicIdentifierSingleQuoted:
      case S::DoctypeSystemIdentifierDoubleQuoted:
      case S::DoctypeSystemIdentifierSingleQuoted: {
        bool is_public = state_ == S::DoctypePublicIdentifierDoubleQuoted ||
                         state_ == S::DoctypePublicIdentifierSingleQuoted;
        char quote = (state_ == S::DoctypePublicIdentifierDoubleQuoted ||
                      state_ == S::DoctypeSystemIdentifierDoubleQuoted)
                         ? '"'
                         : '\'';
        std::string& id = is_public ? public_id_ : system_id_;
        c = peek();
        if (c == kEof) {
          force_quirks_ = true;
          emit_doctype();
          emit_eof();
          break;
        }
        ++pos_;
        if (c == quote) {
          state_ = is_public ? S::AfterDoctypePublicIdentifier : S::AfterDoctypeSystemIdentifier;
        } else if (c == 0) {
          id.append(kReplacement);
        } else if (c == '>') {
          force_quirks_ = true;
          state_ = S::Data;
          emit_doctype();
        } else {
          id.push_back(static_cast<char>(c));
        }
        break;
      }
      case S::AfterDoctypePublicIdentifier:
      case S::BetweenDoctypePublicAndSystemIdentifiers: {
        c = peek();
        if (is_space(c)) {
          ++pos_;
          state_ = S::BetweenDoctypePublicAndSystemIdentifiers;
        } else if (c == '>') {
          ++pos_;
          state_ = S::Data;
          emit_doctype();
        } else if (c == '"' || c == '\'') {
          ++pos_;
          has_system_ = true;
          state_ = c == '"' ? S::DoctypeSystemIdentifierDoubleQuoted : S::DoctypeSystemIdentifierSingleQuoted;
        } else if (c == kEof) {
          force_quirks_ = true;
          emit_doctype();
          emit_eof();
        } else {
          force_quirks_ = true;
          state_ = S::BogusDoctype;
        }
        break;
      }
      case S::AfterDoctypeSystemIdentifier:
        c = peek();
        if (is_space(c)) {
          ++pos_;
        } else if (c == '>') {
          ++pos_;
          state_ = S::Data;
          emit_doctype();
        } else if (c == kEof) {
          force_quirks_ = true;
          emit_doctype();
          emit_eof();
        } else {
          state_ = S::BogusDoctype;  // no quirks: only the trailing junk is wrong
        }
        break;
      // Skips to the next '>' and leaves force_quirks_ as the state that led here set it, at the
      // end of the input too.
      case S::BogusDoctype:
        c = peek();
        if (c == kEof) {
          emit_doctype();
          emit_eof();
          break;
        }
        ++pos_;
        if (c == '>') {
          state_ = S::Data;
          emit_doctype();
        }
        break;
      case S::CdataSection: {
        // ']' is the only stop, so markup, references and NUL bytes all pass through as text. No
        // token is emitted at either end of the section, so its text joins the text around it.
        std::size_t n = run_length(in_, pos_, size_, kCdataStops);
        append_input(pos_, n);
        pos_ += n;
        if (peek() == kEof) {
          emit_eof();
          break;
        }
        ++pos_;
        state_ = S::CdataSectionBracket;
        break;
      }
      case S::CdataSectionBracket:
        if (peek() == ']') {
          ++pos_;
          state_ = S::CdataSectionEnd;
        } else {
          append_chars(']');
          state_ = S::CdataSection;
        }
        break;
      case S::CdataSectionEnd:
        c = peek();
        if (c == ']') {
          ++pos_;
          // As with comment dashes, two brackets stay pending and the surplus one becomes text:
          // "a]]]>" gives "a]".
          append_chars(']');
        } else if (c == '>') {
          ++pos_;
          state_ = S::Data;
        } else {
          // The section goes on, or the input has ended; in both cases the pending brackets are
          // text, and CdataSection deals with the next byte.
          append_chars("]]");
          state_ = S::CdataSection;
        }
        break;
    }
  }
}

}  // namespace vellumry::html
