// The decoders. Each one walks the input once; where a malformed sequence
// ends in a byte that may start something valid, that byte is read again
// (the position steps back instead of copying bytes around), which keeps the
// work linear: a byte is revisited at most a fixed number of times.
#include <optional>

#include "encoding/encoding.hpp"
#include "encoding/index_tables.hpp"
#include "util/text.hpp"

namespace vellumry::encoding {

namespace {

// Collects one decoder's output. The decoders write only through it, so a replacement character
// and the had_errors flag are always set together.
class Sink {
 public:
  // The input size is only a first guess: a byte above 0x7F can become two or three bytes of
  // UTF-8, and the string then grows as usual.
  explicit Sink(size_t size_hint) { result_.text.reserve(size_hint); }

  // ASCII skips the general encoder because it is its own UTF-8 form.
  void put(char32_t cp) {
    if (cp < 0x80) {
      result_.text.push_back(static_cast<char>(cp));
    } else {
      text::append_utf8(result_.text, cp);
    }
  }
  void append_ascii(std::string_view run) { result_.text.append(run); }
  // Writes U+FFFD in its UTF-8 form. Each call adds one, so a decoder calls it once per malformed
  // sequence, not once per byte.
  void error() {
    result_.text.append("\xEF\xBF\xBD");
    result_.had_errors = true;
  }
  // Moves the result out, so it is the last call on a sink.
  Decoded take() { return std::move(result_); }

 private:
  Decoded result_;
};

// Plain char may be signed; without the cast, bytes from 0x80 up would turn negative and fail the
// range tests.
inline uint8_t byte_at(std::string_view in, size_t i) { return static_cast<uint8_t>(in[i]); }
inline bool is_ascii(uint8_t b) { return b < 0x80; }
inline bool in_range(unsigned b, unsigned lo, unsigned hi) { return b >= lo && b <= hi; }

// Index lookups; 0 stands for "no code point" (no index maps to U+0000).
template <typename T, size_t N>
char32_t look_up(const T (&index)[N], long pointer) {
  // Decoders pass -1 for a trail byte out of range, so the sign is tested before the cast to an
  // unsigned type.
  if (pointer < 0 || static_cast<size_t>(pointer) >= N) return 0;
  return static_cast<char32_t>(index[pointer]);
}

// Maps the pointer of a four-byte sequence, 0 when it has none. The table stores only where each
// range starts, so the gap from 39420 to 188999 and the end after 1237575 must be ruled out here;
// otherwise such pointers would count on from the range before them.
char32_t gb18030_ranges_code_point(uint32_t pointer) {
  if ((pointer > 39419 && pointer < 189000) || pointer > 1237575) return 0;
  // The one four-byte sequence whose code point the ranges would get wrong.
  if (pointer == 7457) return 0xE7C7;
  // The search needs the table sorted by pointer and its first range to start at 0, since lo is
  // taken as a match without a test.
  const auto* ranges = detail::gb18030_ranges;
  size_t lo = 0, hi = detail::gb18030_range_count;  // find the last range starting at or before pointer
  while (hi - lo > 1) {
    size_t mid = lo + (hi - lo) / 2;
    if (ranges[mid].pointer <= pointer) {
      lo = mid;
    } else {
      hi = mid;
    }
  }
  // Within a range, code points follow the pointers one for one.
  return ranges[lo].code_point + (pointer - ranges[lo].pointer);
}

// Builds a code point from a lead byte's low bits and six bits per continuation byte. For E2 82
// AC, cp goes 0x2, 0x82, 0x20AC. The bounds lower and upper are narrowed only for the byte right
// after certain leads and then return to 80..BF.
void decode_utf8(std::string_view in, Sink& out) {
  char32_t cp = 0;
  int needed = 0, seen = 0;
  uint8_t lower = 0x80, upper = 0xBF;
  size_t i = 0;
  while (i < in.size()) {
    uint8_t b = byte_at(in, i);
    if (needed == 0) {
      ++i;
      if (is_ascii(b)) {
        // Leads start at C2 because C0 and C1 could only spell ASCII in two bytes.
        out.put(b);
      } else if (in_range(b, 0xC2, 0xDF)) {
        needed = 1;
        cp = b & 0x1F;
      } else if (in_range(b, 0xE0, 0xEF)) {
        // After E0, a byte below A0 would give a value under U+0800, which belongs in two bytes.
        if (b == 0xE0) lower = 0xA0;
        // After ED, a byte above 9F would give a surrogate, U+D800 to U+DFFF.
        if (b == 0xED) upper = 0x9F;
        needed = 2;
        cp = b & 0x0F;
      } else if (in_range(b, 0xF0, 0xF4)) {
        // F0 needs at least 90 to reach U+10000; F4 allows at most 8F, or the value would pass
        // U+10FFFF.
        if (b == 0xF0) lower = 0x90;
        if (b == 0xF4) upper = 0x8F;
        needed = 3;
        cp = b & 0x07;
      } else {
        out.error();
      }
      continue;
    }
    // The position is not advanced here, and the reset of needed guarantees that the next round
    // consumes the byte. E2 82 41 gives one U+FFFD and then "A".
    if (!in_range(b, lower, upper)) {
      // The sequence so far is one error; this byte starts afresh.
      cp = 0;
      needed = seen = 0;
      lower = 0x80;
      upper = 0xBF;
      out.error();
      continue;
    }
    ++i;
    lower = 0x80;
    upper = 0xBF;
    cp = (cp << 6) | (b & 0x3F);
    if (++seen == needed) {
      out.put(cp);
      cp = 0;
      needed = seen = 0;
    }
  }
  // Input that stops inside a sequence is one error, however many bytes are lacking.
  if (needed != 0) out.error();
}

// The table covers bytes 80..FF only, and an entry of 0 marks a byte with no character.
void decode_single_byte(std::string_view in, const uint16_t (&table)[128], Sink& out) {
  for (size_t i = 0; i < in.size(); ++i) {
    // Runs of ASCII are copied whole.
    if (const size_t run = text::ascii_prefix_length(in.substr(i)); run > 0) {
      out.append_ascii(in.substr(i, run));
      i += run;
      // Input may end with the ASCII run, and the read below would then go past the end.
      if (i == in.size()) break;
    }
    uint8_t b = byte_at(in, i);
    // The run above took all ASCII, so b is at least 0x80 and the index cannot be negative.
    if (char32_t cp = table[b - 0x80]) {
      out.put(cp);
    } else {
      out.error();
    }
  }
}

void decode_x_user_defined(std::string_view in, Sink& out) {
  for (size_t i = 0; i < in.size(); ++i) {
    uint8_t b = byte_at(in, i);
    // Bytes 80..FF land on U+F780..U+F7FF, so each byte can be recovered from its character.
    out.put(is_ascii(b) ? char32_t{b} : char32_t{0xF780} + b - 0x80);
  }
}

// Reads two bytes at a time and holds a lead surrogate until the next unit shows whether it is
// paired.
void decode_utf16(std::string_view in, bool big_endian, Sink& out) {
  std::optional<char32_t> lead_surrogate;
  size_t i = 0;
  while (i + 1 < in.size()) {
    uint8_t b0 = byte_at(in, i), b1 = byte_at(in, i + 1);
    i += 2;
    char32_t unit = big_endian ? (char32_t{b0} << 8) | b1 : (char32_t{b1} << 8) | b0;
    if (lead_surrogate) {
      char32_t lead = *lead_surrogate;
      // Cleared before the test, so a unit that is read again meets no pending lead and the loop
      // moves on.
      lead_surrogate.reset();
      if (in_range(unit, 0xDC00, 0xDFFF)) {
        // Each half carries ten bits: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600.
        out.put(0x10000 + ((lead - 0xD800) << 10) + (unit - 0xDC00));
      } else {
        // The unpaired lead is the error; this unit is read again on its own.
        i -= 2;
        out.error();
      }
      continue;
    }
    if (in_range(unit, 0xD800, 0xDBFF)) {
      lead_surrogate = unit;
    } else if (in_range(unit, 0xDC00, 0xDFFF)) {
      out.error();
    } else {
      out.put(unit);
    }
  }
  // An odd trailing byte and a dangling lead surrogate make one error together.
  if (i < in.size() || lead_surrogate) out.error();
}

void decode_gb18030(std::string_view in, Sink& out) {
  uint8_t first = 0, second = 0, third = 0;
  size_t i = 0;
  while (i < in.size()) {
    uint8_t b = byte_at(in, i++);
    if (third != 0) {
      if (!in_range(b, 0x30, 0x39)) {
        // Only the first byte is given up: 81 30 81 41 becomes U+FFFD, "0" and then the pair 81
        // 41.
        i -= 3;  // second, third and this byte are read again
        first = second = third = 0;
        out.error();
        continue;
      }
      // A mixed-radix number whose digits have 10, 126 and 10 values after the first byte. 81 30
      // 81 30 is pointer 0, and 90 30 81 30 is 15 * 10 * 126 * 10 = 189000, the first one past the
      // gap.
      uint32_t pointer = ((((first - 0x81u) * 10 + second - 0x30u) * 126 + third - 0x81u) * 10) + b - 0x30u;
      first = second = third = 0;
      if (char32_t cp = gb18030_ranges_code_point(pointer)) {
        out.put(cp);
      } else {
        out.error();
      }
      continue;
    }
    if (second != 0) {
      if (in_range(b, 0x81, 0xFE)) {
        third = b;
        continue;
      }
      i -= 2;  // second and this byte are read again
      first = second = 0;
      out.error();
      continue;
    }
    if (first != 0) {
      if (in_range(b, 0x30, 0x39)) {
        second = b;
        continue;
      }
      uint8_t lead = first;
      first = 0;
      long pointer = -1;
      if (in_range(b, 0x40, 0x7E) || in_range(b, 0x80, 0xFE)) {
        // Each lead has 190 trails. 7F is not one of them, so the offset changes there: 7E gives
        // 62 and 80 gives 63.
        pointer = (lead - 0x81) * 190 + (b - (b < 0x7F ? 0x40 : 0x41));
      }
      if (char32_t cp = look_up(detail::gb18030_index, pointer)) {
        out.put(cp);
      } else {
        // An ASCII byte is read again on its own, so a stray lead cannot swallow markup such as
        // "<".
        if (is_ascii(b)) --i;
        out.error();
      }
      continue;
    }
    if (is_ascii(b)) {
      out.put(b);
    } else if (b == 0x80) {
      out.put(0x20AC);
    } else if (b != 0xFF) {
      first = b;
    } else {
      out.error();
    }
  }
  if (first != 0 || second != 0 || third != 0) out.error();
}

// Pairs a lead 81..FE with a trail, turning both into a pointer for the index.
void decode_big5(std::string_view in, Sink& out) {
  uint8_t lead = 0;
  size_t i = 0;
  while (i < in.size()) {
    uint8_t b = byte_at(in, i++);
    if (lead != 0) {
      uint8_t l = lead;
      lead = 0;
      long pointer = -1;
      if (in_range(b, 0x40, 0x7E) || in_range(b, 0xA1, 0xFE)) {
        // 157 trails per lead, in two blocks: 40..7E gives 0..62 and A1..FE gives 63..156.
        pointer = (l - 0x81) * 157 + (b - (b < 0x7F ? 0x40 : 0x62));
      }
      // Four pointers stand for a letter with a combining mark.
      switch (pointer) {
        // An index entry holds a single code point, so these pairs are written out here; pointer
        // 1133 is bytes 88 62 (7 * 157 + 34). The continue goes to the outer loop and skips the
        // lookup.
        case 1133: out.put(0x00CA); out.put(0x0304); continue;
        case 1135: out.put(0x00CA); out.put(0x030C); continue;
        case 1164: out.put(0x00EA); out.put(0x0304); continue;
        case 1166: out.put(0x00EA); out.put(0x030C); continue;
        default: break;
      }
      if (char32_t cp = look_up(detail::big5_index, pointer)) {
        out.put(cp);
      } else {
        if (is_ascii(b)) --i;
        out.error();
      }
      continue;
    }
    if (is_ascii(b)) {
      out.put(b);
    } else if (in_range(b, 0x81, 0xFE)) {
      lead = b;
    } else {
      out.error();
    }
  }
  if (lead != 0) out.error();
}

// Two-byte characters use one index. The prefix 8E announces a half-width katakana, and 8F a
// three-byte character from a second index.
void decode_euc_jp(std::string_view in, Sink& out) {
  uint8_t lead = 0;
  bool jis0212 = false;
  size_t i = 0;
  while (i < in.size()) {
    uint8_t b = byte_at(in, i++);
    if (lead == 0x8E && in_range(b, 0xA1, 0xDF)) {
      lead = 0;
      // A1..DF map in order onto U+FF61..U+FF9F.
      out.put(0xFF61 - 0xA1 + b);
      continue;
    }
    if (lead == 0x8F && in_range(b, 0xA1, 0xFE)) {
      // The second byte takes the place of 8F as lead, and the flag remembers which index the
      // third byte completes.
      jis0212 = true;
      lead = b;
      continue;
    }
    if (lead != 0) {
      uint8_t l = lead;
      lead = 0;
      char32_t cp = 0;
      // Also fails for a lead still at 8E or 8F, whose valid followers were handled above; cp then
      // stays 0 and gives an error.
      if (in_range(l, 0xA1, 0xFE) && in_range(b, 0xA1, 0xFE)) {
        long pointer = (l - 0xA1) * 94 + b - 0xA1;
        cp = jis0212 ? look_up(detail::jis0212_index, pointer) : look_up(detail::jis0208_index, pointer);
      }
      // Cleared on failure too, or the next two-byte character would be looked up in the wrong
      // index.
      jis0212 = false;
      if (cp != 0) {
        out.put(cp);
      } else {
        if (is_ascii(b)) --i;
        out.error();
      }
      continue;
    }
    if (is_ascii(b)) {
      out.put(b);
    } else if (b == 0x8E || b == 0x8F || in_range(b, 0xA1, 0xFE)) {
      lead = b;
    } else {
      out.error();
    }
  }
  if (lead != 0) out.error();
}

// A stateful decoder: escape sequences choose how later bytes are read. state says what the next
// byte means, while output_state keeps the last character set chosen, to return to when an escape
// turns out malformed.
void decode_iso_2022_jp(std::string_view in, Sink& out) {
  enum class State { ascii, roman, katakana, lead_byte, trail_byte, escape_start, escape };
  State state = State::ascii, output_state = State::ascii;
  uint8_t lead = 0;
  // Set right after an escape sequence: two escapes in a row with nothing
  // between them are an error.
  bool output_flag = false;
  constexpr int end_of_input = -1;
  size_t i = 0;
  // The end of input is a virtual byte at in.size(): stepping back over it
  // (reading it again) works like stepping back over a real byte.
  for (;;) {
    // An int, so that the end marker -1 differs from every byte value.
    int b = i < in.size() ? byte_at(in, i) : end_of_input;
    ++i;
    switch (state) {
      case State::ascii:
      case State::roman:
      case State::katakana:
      case State::lead_byte:
        // The only way out of the loop. The other states report their unfinished sequence first
        // and then come back here.
        if (b == end_of_input) return;
        if (b == 0x1B) {
          state = State::escape_start;
          continue;
        }
        // Any byte that is not an escape counts as content between two escapes, even one that is
        // an error.
        output_flag = false;
        if (state == State::ascii) {
          if (b < 0x80 && b != 0x0E && b != 0x0F) {
            out.put(static_cast<char32_t>(b));
          } else {
            out.error();
          }
        } else if (state == State::roman) {
          // This set differs from ASCII in two places: 5C is the yen sign and 7E the overline.
          if (b == 0x5C) {
            out.put(0x00A5);
          } else if (b == 0x7E) {
            out.put(0x203E);
          } else if (b < 0x80 && b != 0x0E && b != 0x0F) {
            out.put(static_cast<char32_t>(b));
          } else {
            out.error();
          }
        } else if (state == State::katakana) {
          if (in_range(b, 0x21, 0x5F)) {
            out.put(0xFF61 - 0x21 + b);
          } else {
            out.error();
          }
        } else if (in_range(b, 0x21, 0x7E)) {
          lead = static_cast<uint8_t>(b);
          state = State::trail_byte;
        } else {
          out.error();
        }
        continue;
      case State::trail_byte:
        if (b == 0x1B) {
          state = State::escape_start;
          // The lead is lost without its trail, but the escape that cut it short still takes
          // effect.
          out.error();
          continue;
        }
        state = State::lead_byte;
        if (b == end_of_input) {
          --i;
          out.error();
        } else if (in_range(b, 0x21, 0x7E)) {
          // The same index as for EUC-JP, with rows and cells counted from 21 instead of A1.
          if (char32_t cp = look_up(detail::jis0208_index, (lead - 0x21) * 94 + b - 0x21)) {
            out.put(cp);
          } else {
            out.error();
          }
        } else {
          out.error();
        }
        continue;
      case State::escape_start:
        if (b == 0x24 || b == 0x28) {
          // lead is borrowed to hold the escape's middle byte, "$" or "(".
          lead = static_cast<uint8_t>(b);
          state = State::escape;
          continue;
        }
        // Only the escape byte is the error; what follows it is read again in the character set
        // still in force.
        --i;
        output_flag = false;
        state = output_state;
        out.error();
        continue;
      case State::escape: {
        uint8_t l = lead;
        lead = 0;
        std::optional<State> next;
        if (l == 0x28 && b == 0x42) {
          next = State::ascii;
        } else if (l == 0x28 && b == 0x4A) {
          next = State::roman;
        } else if (l == 0x28 && b == 0x49) {
          next = State::katakana;
        } else if (l == 0x24 && (b == 0x40 || b == 0x42)) {
          next = State::lead_byte;
        }
        if (next) {
          state = output_state = *next;
          // The old flag is saved before it is set. ESC ( J directly followed by ESC ( B gives one
          // U+FFFD, yet the second switch holds.
          bool escape_just_before = output_flag;
          output_flag = true;
          if (escape_just_before) out.error();
          continue;
        }
        i -= 2;  // the lead and this byte are read again
        output_flag = false;
        state = output_state;
        out.error();
        continue;
      }
    }
  }
}

void decode_shift_jis(std::string_view in, Sink& out) {
  uint8_t lead = 0;
  size_t i = 0;
  while (i < in.size()) {
    uint8_t b = byte_at(in, i++);
    if (lead != 0) {
      uint8_t l = lead;
      lead = 0;
      long pointer = -1;
      if (in_range(b, 0x40, 0x7E) || in_range(b, 0x80, 0xFC)) {
        // 188 trails per lead. Leads 81..9F count as 0..30 and E0 goes on with 31, closing the gap
        // that the single-byte katakana occupy.
        pointer = (l - (l < 0xA0 ? 0x81 : 0xC1)) * 188 + b - (b < 0x7F ? 0x40 : 0x41);
      }
      // User-defined area: mapped straight onto the Private Use Area.
      if (pointer >= 8836 && pointer <= 10715) {
        // F0 40 is 47 * 188 = 8836 and becomes U+E000; the last, F9 FC, is 10715 and becomes
        // U+E757.
        out.put(0xE000 - 8836 + static_cast<char32_t>(pointer));
        continue;
      }
      if (char32_t cp = look_up(detail::jis0208_index, pointer)) {
        out.put(cp);
      } else {
        if (is_ascii(b)) --i;
        out.error();
      }
      continue;
    }
    // 80 is no lead here and passes through as U+0080.
    if (is_ascii(b) || b == 0x80) {
      out.put(b);
    } else if (in_range(b, 0xA1, 0xDF)) {
      out.put(0xFF61 - 0xA1 + b);
    } else if (in_range(b, 0x81, 0x9F) || in_range(b, 0xE0, 0xFC)) {
      lead = b;
    } else {
      out.error();
    }
  }
  if (lead != 0) out.error();
}

void decode_euc_kr(std::string_view in, Sink& out) {
  uint8_t lead = 0;
  size_t i = 0;
  while (i < in.size()) {
    uint8_t b = byte_at(in, i++);
    if (lead != 0) {
      uint8_t l = lead;
      lead = 0;
      // Trails 41..FE form one block of 190. Those without a character are left to the lookup,
      // which returns 0 for them.
      long pointer = in_range(b, 0x41, 0xFE) ? (l - 0x81) * 190 + (b - 0x41) : -1;
      if (char32_t cp = look_up(detail::euc_kr_index, pointer)) {
        out.put(cp);
      } else {
        if (is_ascii(b)) --i;
        out.error();
      }
      continue;
    }
    if (is_ascii(b)) {
      out.put(b);
    } else if (in_range(b, 0x81, 0xFE)) {
      lead = b;
    } else {
      out.error();
    }
  }
  if (lead != 0) out.error();
}

}  // namespace

// Relies on the enum keeping all single-byte encodings together between these two; one added
// outside them would miss its table.
bool is_single_byte(Encoding enc) {
  return enc >= Encoding::ibm866 && enc <= Encoding::x_mac_cyrillic;
}

Decoded decode(std::string_view bytes, Encoding enc) {
  // Valid input is copied whole. The slow path would give the same text, only byte by byte.
  if (enc == Encoding::utf_8 && text::is_valid_utf8(bytes)) return Decoded{std::string(bytes), false};
  // Limited to single-byte encodings because ASCII bytes can mean something else elsewhere, such
  // as the escapes of ISO-2022-JP or the halves of UTF-16 units.
  if (is_single_byte(enc) && text::ascii_prefix_length(bytes) == bytes.size()) return Decoded{std::string(bytes), false};
  Sink out(bytes.size());
  if (is_single_byte(enc)) {
    // The tables must stand in enum order, starting at ibm866: windows_1252 is value 21 and so
    // uses row 20.
    size_t row = static_cast<size_t>(enc) - static_cast<size_t>(Encoding::ibm866);
    decode_single_byte(bytes, detail::single_byte_indexes[row], out);
    return out.take();
  }
  switch (enc) {
    case Encoding::utf_8: decode_utf8(bytes, out); break;
    case Encoding::gbk:
    // Both labels share one decoder, so four-byte sequences are accepted under gbk as well.
    case Encoding::gb18030: decode_gb18030(bytes, out); break;
    case Encoding::big5: decode_big5(bytes, out); break;
    case Encoding::euc_jp: decode_euc_jp(bytes, out); break;
    case Encoding::iso_2022_jp: decode_iso_2022_jp(bytes, out); break;
    case Encoding::shift_jis: decode_shift_jis(bytes, out); break;
    case Encoding::euc_kr: decode_euc_kr(bytes, out); break;
    case Encoding::replacement:
      // The whole stream is one error; nothing of it is ever shown.
      if (!bytes.empty()) out.error();
      break;
    case Encoding::utf_16be: decode_utf16(bytes, true, out); break;
    case Encoding::utf_16le: decode_utf16(bytes, false, out); break;
    case Encoding::x_user_defined: decode_x_user_defined(bytes, out); break;
    default: break;  // single-byte encodings were handled above
  }
  return out.take();
}

}  // namespace vellumry::encoding
