/*
 * Decodes, checks, classifies and rewrites UTF-8 text. sequence_length decides what is well
 * formed; the validity check and both decoders rest on it, and through them the trimming,
 * splitting and folding, so they agree on what is malformed. Character classes come from ICU, with
 * fixed ranges for ASCII where there is a shortcut. Control characters are either escaped, for
 * names and messages, or found by find_control and turned into U+FFFD. No state is kept between
 * calls, and the functions that return views point into the caller's text, which must outlive
 * them.
 */
#include "util/text.hpp"

#include <array>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <unicode/uchar.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

namespace vellumry::text {

namespace {

// Length of the well-formed sequence at s[pos], or 0 when it is malformed.
size_t sequence_length(std::string_view s, size_t pos) {
  const auto b = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
  unsigned char c = b(pos);
  size_t left = s.size() - pos;
  if (c < 0x80) return 1;
  // 0x80..0xBF are continuation bytes without a lead, and 0xC0 and 0xC1 could only start overlong
  // forms of ASCII, so none of them begins a sequence.
  if (c < 0xC2) return 0;
  if (c < 0xE0) return (left >= 2 && (b(pos + 1) & 0xC0) == 0x80) ? 2 : 0;
  if (c < 0xF0) {
    if (left < 3) return 0;
    unsigned char c1 = b(pos + 1);
    // The second byte carries limits the lead alone cannot: after 0xE0, a byte below 0xA0 would
    // spell a code point under U+0800 overlong; after 0xED, one above 0x9F would give a surrogate.
    unsigned char lo = c == 0xE0 ? 0xA0 : 0x80;
    unsigned char hi = c == 0xED ? 0x9F : 0xBF;
    if (c1 < lo || c1 > hi || (b(pos + 2) & 0xC0) != 0x80) return 0;
    return 3;
  }
  if (c < 0xF5) {
    if (left < 4) return 0;
    unsigned char c1 = b(pos + 1);
    // After 0xF0, a byte below 0x90 would spell a value that fits in three bytes; after 0xF4, one
    // above 0x8F would pass U+10FFFF, the last code point.
    unsigned char lo = c == 0xF0 ? 0x90 : 0x80;
    unsigned char hi = c == 0xF4 ? 0x8F : 0xBF;
    if (c1 < lo || c1 > hi || (b(pos + 2) & 0xC0) != 0x80 || (b(pos + 3) & 0xC0) != 0x80) return 0;
    return 4;
  }
  return 0;
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
  size_t pos = 0;
  const size_t n = bytes.size();
  while (pos < n) {
    // Fast path over ASCII, eight bytes at a time.
    while (pos + 8 <= n) {
      uint64_t chunk;
      __builtin_memcpy(&chunk, bytes.data() + pos, 8);
      if (chunk & 0x8080808080808080ULL) break;
      pos += 8;
    }
    // The fast path may have taken the last byte, and sequence_length reads s[pos] without
    // checking it.
    if (pos >= n) break;
    size_t len = sequence_length(bytes, pos);
    if (len == 0) return false;
    pos += len;
  }
  return true;
}

size_t ascii_prefix_length(std::string_view bytes) {
  size_t pos = 0;
  const size_t n = bytes.size();
  for (; pos + 8 <= n; pos += 8) {
    uint64_t chunk;
    __builtin_memcpy(&chunk, bytes.data() + pos, 8);
    // The mask tells only that one of the eight bytes is not ASCII; the byte loop below finds
    // which, and also covers a tail shorter than eight.
    if (chunk & 0x8080808080808080ULL) break;
  }
  while (pos < n && static_cast<unsigned char>(bytes[pos]) < 0x80) ++pos;
  return pos;
}

// pos must be below s.size(), since the lead byte is read unchecked.
char32_t next_code_point(std::string_view s, size_t& pos) {
  size_t len = sequence_length(s, pos);
  const auto b = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
  char32_t cp;
  switch (len) {
    case 1: cp = b(pos); break;
    case 2: cp = ((b(pos) & 0x1F) << 6) | (b(pos + 1) & 0x3F); break;
    case 3: cp = ((b(pos) & 0x0F) << 12) | ((b(pos + 1) & 0x3F) << 6) | (b(pos + 2) & 0x3F); break;
    case 4:
      cp = ((b(pos) & 0x07) << 18) | ((b(pos + 1) & 0x3F) << 12) | ((b(pos + 2) & 0x3F) << 6) |
           (b(pos + 3) & 0x3F);
      break;
    // Advancing by one byte, not by the length the lead announced, keeps what follows: E2 82 41
    // gives U+FFFD twice, then 'A'.
    default: ++pos; return 0xFFFD;
  }
  pos += len;
  return cp;
}

// Finds a candidate start by stepping back over continuation bytes, then decodes forward and
// accepts the result only if it ends exactly at pos. pos must be above 0, because the first step
// back is taken before any test.
char32_t previous_code_point(std::string_view s, size_t& pos) {
  size_t start = pos;
  // Step back over at most three continuation bytes.
  do {
    --start;
  } while (start > 0 && pos - start < 4 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80);
  size_t p = start;
  char32_t cp = next_code_point(s, p);
  if (p != pos) {
    // Not a well-formed sequence ending at pos: treat the last byte alone.
    pos -= 1;
    return 0xFFFD;
  }
  pos = start;
  return cp;
}

// cp is not checked, so a surrogate or a value above U+10FFFF would be written as malformed bytes.
// U+20AC takes the three-byte branch and becomes E2 82 AC.
void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

std::string to_valid_utf8(std::string_view bytes) {
  if (is_valid_utf8(bytes)) return std::string(bytes);
  std::string out;
  out.reserve(bytes.size() + 8);
  for (size_t pos = 0; pos < bytes.size();) append_utf8(out, next_code_point(bytes, pos));
  return out;
}

bool is_punctuation(char32_t cp) {
  if (cp < 0x80)
    return (cp >= '!' && cp <= '/') || (cp >= ':' && cp <= '@') || (cp >= '[' && cp <= '`') || (cp >= '{' && cp <= '~');
  return (U_GET_GC_MASK(static_cast<UChar32>(cp)) & (U_GC_P_MASK | U_GC_S_MASK)) != 0;
}

// ASCII symbols such as '$' and '+' still count here; category S is left out only beyond ASCII, so
// the euro sign passes is_punctuation but not this.
bool is_punctuation_mark(char32_t cp) {
  if (cp < 0x80) return is_punctuation(cp);
  return (U_GET_GC_MASK(static_cast<UChar32>(cp)) & U_GC_P_MASK) != 0;
}

// Narrower than is_white_space: the space and U+00A0 are in Zs, while tab and line feed are
// control characters and are not.
bool is_space_separator(char32_t cp) {
  return (U_GET_GC_MASK(static_cast<UChar32>(cp)) & U_GC_ZS_MASK) != 0;
}

bool is_white_space(char32_t cp) {
  if (cp < 0x80) return cp == ' ' || (cp >= 0x09 && cp <= 0x0D);
  return u_hasBinaryProperty(static_cast<UChar32>(cp), UCHAR_WHITE_SPACE);
}

bool is_word_character(char32_t cp) {
  if (cp < 0x80) return (cp >= 'a' && cp <= 'z') || (cp >= 'A' && cp <= 'Z') || (cp >= '0' && cp <= '9') || cp == '_';
  // Of the number categories only Nd and Nl are taken, so a superscript two (No) is not a word
  // character.
  return (U_GET_GC_MASK(static_cast<UChar32>(cp)) &
          (U_GC_L_MASK | U_GC_M_MASK | U_GC_ND_MASK | U_GC_NL_MASK | U_GC_PC_MASK)) != 0;
}

std::string_view trim_white_space(std::string_view s) {
  // ASCII ends are decided by their byte; only others are decoded.
  const auto ascii_space = [](unsigned char c) { return c == ' ' || (c >= 0x09 && c <= 0x0D); };
  size_t begin = 0;
  while (begin < s.size()) {
    const auto c = static_cast<unsigned char>(s[begin]);
    if (c < 0x80) {
      if (!ascii_space(c)) break;
      ++begin;
      continue;
    }
    size_t p = begin;
    if (!is_white_space(next_code_point(s, p))) break;
    begin = p;
  }
  size_t end = s.size();
  // Stopping at begin keeps previous_code_point's condition that its position is above 0; text
  // that is all white space leaves an empty view.
  while (end > begin) {
    const auto c = static_cast<unsigned char>(s[end - 1]);
    if (c < 0x80) {
      if (!ascii_space(c)) break;
      --end;
      continue;
    }
    size_t p = end;
    if (!is_white_space(previous_code_point(s, p))) break;
    end = p;
  }
  return s.substr(begin, end - begin);
}

std::string collapse_white_space(std::string_view s) {
  std::string out;
  for (std::string_view word : split_white_space(s)) {
    if (!out.empty()) out += ' ';
    out += word;
  }
  return out;
}

// word_start is npos between words and the word's first byte inside one. For " ab  c" it is set to
// 1, "ab" is pushed at 3, the second space changes nothing, and "c" starts at 5.
std::vector<std::string_view> split_white_space(std::string_view s) {
  std::vector<std::string_view> words;
  size_t pos = 0;
  size_t word_start = std::string_view::npos;
  while (pos < s.size()) {
    size_t next = pos;
    bool space = is_white_space(next_code_point(s, next));
    if (space && word_start != std::string_view::npos) {
      words.push_back(s.substr(word_start, pos - word_start));
      word_start = std::string_view::npos;
    } else if (!space && word_start == std::string_view::npos) {
      word_start = pos;
    }
    pos = next;
  }
  // No space follows a word that runs to the end, so the loop has not pushed it.
  if (word_start != std::string_view::npos) words.push_back(s.substr(word_start));
  return words;
}

// Unlike is_white_space, the set leaves out the vertical tab (0x0B), which therefore stays in
// place.
std::string_view trim_ascii_whitespace(std::string_view s) {
  constexpr std::string_view ws = "\t\n\f\r ";
  size_t begin = s.find_first_not_of(ws);
  if (begin == std::string_view::npos) return {};
  size_t end = s.find_last_not_of(ws);
  return s.substr(begin, end - begin + 1);
}

std::string to_lower(std::string_view s) {
  bool ascii = true;
  for (char c : s) {
    if (static_cast<unsigned char>(c) >= 0x80) {
      ascii = false;
      break;
    }
  }
  // Pure ASCII needs no trip through UTF-16.
  if (ascii) return ascii_lower(s);
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
  // The root locale keeps the result independent of the machine's settings; under Turkish rules
  // 'I' would become a dotless i.
  u.toLower(icu::Locale::getRoot());
  std::string out;
  u.toUTF8String(out);
  return out;
}

// Each code point is folded without regard to its neighbours, so the capital, medial and final
// sigma all give the same letter, where to_lower picks the final form at the end of a word.
// Malformed bytes come out as U+FFFD.
std::string fold_case(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t at = 0; at < s.size();) {
    const char32_t cp = next_code_point(s, at);
    append_utf8(out, cp < 0x80 ? (cp >= 'A' && cp <= 'Z' ? cp + 0x20 : cp)
                               : static_cast<char32_t>(u_foldCase(static_cast<UChar32>(cp), U_FOLD_CASE_DEFAULT)));
  }
  return out;
}

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = to_ascii_lower(c);
  return out;
}

bool ends_with_ascii_icase(std::string_view s, std::string_view suffix) {
  // The size test must come first, or the subtraction would wrap and substr would throw.
  return s.size() >= suffix.size() && ascii_iequals(s.substr(s.size() - suffix.size()), suffix);
}

std::string escape_controls(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const auto byte = static_cast<unsigned char>(c);
    // The mask accepts 0x80..0x9F as second byte, which equals the code point's low byte: C2 9B is
    // U+009B. Other pairs, such as the no-break space C2 A0, are copied by the next branch.
    if (byte == 0xC2 && i + 1 < text.size() && (static_cast<unsigned char>(text[i + 1]) & 0xE0) == 0x80) {
      // A C1 control (U+0080..U+009F): a terminal acts on these too.
      const auto low = static_cast<unsigned char>(text[++i]);
      out += "\\u00";
      append_hex_byte(out, low);
    } else if (byte >= 0x20 && byte != 0x7F) {
      out += c;
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else {
      out += "\\x";
      append_hex_byte(out, byte);
    }
  }
  return out;
}

std::string escape_message_controls(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 16);
  size_t start = 0;
  // Running i up to text.size() itself flushes the last piece. Cutting at '\n' or '\t' cannot
  // split a C1 pair, as neither is a continuation byte.
  for (size_t i = 0; i <= text.size(); ++i) {
    if (i < text.size() && text[i] != '\n' && text[i] != '\t') continue;
    out += escape_controls(text.substr(start, i - start));
    if (i < text.size()) out += text[i];
    start = i + 1;
  }
  return out;
}

namespace {

// The bytes that may start a control character: C0 but tab and line feed,
// DEL, and 0xC2, the lead byte of U+0080..U+00BF (C1 when the next byte is
// below 0xA0).
constexpr std::array<bool, 256> kControlStart = [] {
  std::array<bool, 256> table{};
  for (int b = 0; b < 0x20; ++b) table[b] = b != '\t' && b != '\n';
  table[0x7F] = true;
  table[0xC2] = true;
  return table;
}();

bool is_c1_at(std::string_view s, size_t i) {
  return i + 1 < s.size() && (static_cast<unsigned char>(s[i + 1]) & 0xE0) == 0x80;
}

// The first control character at or after `from`, or npos.
size_t find_control(std::string_view s, size_t from) {
  const auto* data = reinterpret_cast<const unsigned char*>(s.data());
  const size_t size = s.size();
  // 0xC2 alone is only a candidate; its next byte decides, and at the end of the text it is no
  // control.
  auto control_at = [&](size_t i) { return kControlStart[data[i]] && (data[i] != 0xC2 || is_c1_at(s, i)); };
  size_t i = from;
#if defined(__SSE2__)
  // Sixteen bytes at a time: nearly every document has no control at all,
  // and the pass costs about an instruction a byte. A block with a candidate
  // (a no-break space starts with 0xC2 too) is looked at byte by byte.
  const __m128i below_space = _mm_set1_epi8(0x1F), tab = _mm_set1_epi8('\t'), line_feed = _mm_set1_epi8('\n');
  const __m128i del = _mm_set1_epi8(0x7F), c2 = _mm_set1_epi8(static_cast<char>(0xC2)), zero = _mm_setzero_si128();
  auto candidates = [&](size_t at) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at));
    // The saturating subtraction leaves zero exactly for bytes up to 0x1F. A plain less-than would
    // not do, as SSE2 compares bytes as signed and 0x80 and above would count as small.
    const __m128i c0 = _mm_cmpeq_epi8(_mm_subs_epu8(v, below_space), zero);
    const __m128i allowed = _mm_or_si128(_mm_cmpeq_epi8(v, tab), _mm_cmpeq_epi8(v, line_feed));
    return _mm_or_si128(_mm_andnot_si128(allowed, c0), _mm_or_si128(_mm_cmpeq_epi8(v, del), _mm_cmpeq_epi8(v, c2)));
  };
  auto control_in_block = [&](size_t at) {
    // Bits are taken from the lowest up, so the first control in the block is returned; mask &=
    // mask - 1 drops a candidate that proved harmless.
    for (unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(candidates(at))); mask != 0; mask &= mask - 1)
      if (control_at(at + static_cast<size_t>(__builtin_ctz(mask)))) return at + static_cast<size_t>(__builtin_ctz(mask));
    return std::string_view::npos;
  };
  // Four blocks are tested together; those with a candidate one by one.
  for (; i + 64 <= size; i += 64) {
    const __m128i any = _mm_or_si128(_mm_or_si128(candidates(i), candidates(i + 16)),
                                     _mm_or_si128(candidates(i + 32), candidates(i + 48)));
    if (_mm_movemask_epi8(any) == 0) continue;
    for (size_t block = i; block < i + 64; block += 16)
      if (const size_t at = control_in_block(block); at != std::string_view::npos) return at;
  }
  for (; i + 16 <= size; i += 16)
    if (const size_t at = control_in_block(i); at != std::string_view::npos) return at;
#endif
  // Takes the last bytes, fewer than sixteen, or the whole text where SSE2 is absent.
  for (; i < size; ++i)
    if (control_at(i)) return i;
  return std::string_view::npos;
}

}  // namespace

bool has_controls(std::string_view text) { return find_control(text, 0) != std::string_view::npos; }

void replace_controls(std::string& text) {
  size_t at = find_control(text, 0);
  if (at == std::string::npos) return;
  // Rare: the rest is written again from the first one on.
  std::string out(text, 0, at);
  out.reserve(text.size() + 16);
  while (at != std::string::npos) {
    out += "\xEF\xBF\xBD";
    // A C1 control is two bytes and becomes one U+FFFD. Only the control itself goes: ESC "[2J"
    // leaves "[2J" as plain text.
    const size_t next = at + (static_cast<unsigned char>(text[at]) == 0xC2 ? 2 : 1);
    at = find_control(text, next);
    out.append(text, next, at == std::string::npos ? std::string::npos : at - next);
  }
  text.swap(out);
}

}  // namespace vellumry::text
