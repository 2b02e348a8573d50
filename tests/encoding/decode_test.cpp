/*
 * Runs decode on byte strings in single-byte, Unicode, Japanese, Korean and Chinese encodings,
 * then on generated input and against ICU. Most tests are tables handed to run, which compares the
 * text and the error flag of each row. The rows share one rule: malformed input gives U+FFFD and
 * sets had_errors, and an ASCII byte that breaks a sequence is read again, not lost. decode keeps
 * a byte order mark as text, while decode_with_bom_sniff removes it and lets it override the given
 * encoding.
 */
#include <random>
#include <string>

#include <gtest/gtest.h>
#include <unicode/ucnv.h>

#include "encoding/encoding.hpp"
#include "util/text.hpp"

namespace vellumry::encoding {
namespace {

using namespace std::string_literals;

// One row of a table. Rows may share a description, since failure messages add the encoding's
// name.
struct Case {
  const char* what;
  Encoding enc;
  // Inputs and results that hold a NUL byte need the s suffix in the tables; a plain literal would
  // end at the first NUL when converted.
  std::string input;
  std::string expected;  // UTF-8
  // Checked apart from the text, because valid input can itself contain U+FFFD.
  bool errors;
};

// Shows the bytes of a failing case instead of mojibake.
std::string hex(const std::string& s) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  // The unsigned type keeps both halves within 0 to 15: 0xE9 gives "E9 ", where a negative char
  // would index before the array.
  for (unsigned char c : s) {
    out += digits[c >> 4];
    out += digits[c & 15];
    out += ' ';
  }
  return out;
}

void run(const std::vector<Case>& cases) {
  for (const auto& c : cases) {
    Decoded got = decode(c.input, c.enc);
    // EXPECT lets the loop go on, so one run reports each failing row of a table.
    EXPECT_EQ(hex(got.text), hex(c.expected)) << c.what << " (" << name(c.enc) << ")";
    EXPECT_EQ(got.had_errors, c.errors) << c.what << " (" << name(c.enc) << ")";
  }
}

std::string bytes_from(int first, int last) {
  std::string out;
  // Both ends are included. The counter is an int, so a last value of 0xFF ends the loop without
  // wrapping.
  for (int b = first; b <= last; ++b) out.push_back(static_cast<char>(b));
  return out;
}

// A std::string, not a literal, so that rows can join it to literals with +.
const std::string R = "\uFFFD";

TEST(EncodingDecode, Windows1252HighControlRange) {
  // 0x80-0x9F: mostly typographic letters, but five bytes stay C1 controls.
  const char32_t expected[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                 0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
  std::string want;
  for (char32_t cp : expected) text::append_utf8(want, cp);
  // The label names Latin-1 but selects windows-1252, as web standards have it; this is why 0x80
  // becomes the euro sign and not a control character.
  auto latin1 = encoding_for_label("ISO-8859-1");
  // Ends the test before an empty optional could be dereferenced below.
  ASSERT_EQ(latin1, Encoding::windows_1252);
  Decoded got = decode(bytes_from(0x80, 0x9F), *latin1);
  EXPECT_EQ(hex(got.text), hex(want));
  // The five C1 controls count as mapped, so they raise no error.
  EXPECT_FALSE(got.had_errors);
}

// Literals such as "\xAA" "b" are split because a hex escape takes in every hex digit after it. An
// unmapped byte gives one U+FFFD each, but the replacement encoding gives a single one for a whole
// input and nothing for an empty one. x-user-defined moves 0x80-0xFF to U+F780-U+F7FF, so 0xFF
// becomes U+F7FF.
TEST(EncodingDecode, SingleByteAndFriends) {
  run({
      {"latin letters", Encoding::windows_1252, "caf\xE9 \xA0\xFF", "caf\u00E9 \u00A0\u00FF", false},
      {"unmapped byte", Encoding::windows_1253, "a\xAA" "b", "a" + R + "b", true},
      {"unmapped bytes", Encoding::iso_8859_8, "\xBF\xC0\xE0", R + R + "\u05D0", true},
      {"visual Hebrew shares the table", Encoding::iso_8859_8_i, "\xE0", "\u05D0", false},
      {"cyrillic", Encoding::koi8_r, "\xF0\xD2\xC9\xD7\xC5\xD4", "\u041F\u0440\u0438\u0432\u0435\u0442", false},
      {"ASCII passes", Encoding::ibm866, "\0\x7F"s, "\0\x7F"s, false},
      {"x-user-defined", Encoding::x_user_defined, "A\x80\xFF", "A\uF780\uF7FF", false},
      {"replacement, empty", Encoding::replacement, "", "", false},
      {"replacement, anything", Encoding::replacement, "plain text", R, true},
      // ASCII is copied in runs, eight bytes at a time: letters on either
      // side of a run's end and of an eight-byte boundary.
      {"ASCII only", Encoding::windows_1252, "0123456789abcdefg", "0123456789abcdefg", false},
      {"a letter after eight", Encoding::windows_1252, "01234567\xE9", "01234567\u00E9", false},
      {"a letter before eight", Encoding::windows_1252, "\xE9" "01234567", "\u00E9" "01234567", false},
      {"a letter inside a run", Encoding::windows_1252, "0123456789\xE9" "abcdefghij\xFF",
       "0123456789\u00E9" "abcdefghij\u00FF", false},
      {"unmapped between runs", Encoding::windows_1253, "0123456789\xAA" "abcdefghij", "0123456789" + R + "abcdefghij",
       true},
  });
}

TEST(EncodingDecode, AsciiPrefix) {
  // The lengths fall before, on and after multiples of eight, so both the eight-byte steps and the
  // bytes left over are covered: 17 is two steps and one letter.
  const std::pair<std::string, std::size_t> cases[] = {
      {"", 0}, {"abc", 3}, {"01234567", 8}, {"0123456\x80", 7}, {"01234567\x80", 8}, {"\xFF" "abc", 0},
      {"0123456789abcdef\xC3\xA9", 16}, {"0123456789abcdefX\xC3", 17}};
  for (const auto& [bytes, length] : cases) EXPECT_EQ(text::ascii_prefix_length(bytes), length) << hex(bytes);
}

// A sequence cut short gives one U+FFFD for as much of it as was still valid. In "mixed subparts",
// F1 80 80, E1 80 and C2 give one each, while the stray 80 and BF later count singly. The range of
// the second byte matters too: E0 needs A0-BF, so E0 80 AF breaks after E0 and gives three. ED A0
// and F4 90 break after the lead for the same reason, which keeps out surrogates and values above
// U+10FFFF.
TEST(EncodingDecode, Utf8MaximalSubparts) {
  run({
      {"valid", Encoding::utf_8, "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", "a\u00E9\u20AC\U0001F600", false},
      {"byte order mark is kept", Encoding::utf_8, "\xEF\xBB\xBF" "a", "\uFEFFa", false},
      {"mixed subparts", Encoding::utf_8, "\x61\xF1\x80\x80\xE1\x80\xC2\x62\x80\x63\x80\xBF\x64",
       "a" + R + R + R + "b" + R + "c" + R + R + "d", true},
      {"overlong two bytes", Encoding::utf_8, "\xC0\xAF", R + R, true},
      {"overlong three bytes", Encoding::utf_8, "\xE0\x80\xAF", R + R + R, true},
      {"surrogate", Encoding::utf_8, "\xED\xA0\x80", R + R + R, true},
      {"above U+10FFFF", Encoding::utf_8, "\xF4\x90\x80\x80", R + R + R + R, true},
      {"never a lead", Encoding::utf_8, "\xF5\xFF\xFE", R + R + R, true},
      {"lone continuation", Encoding::utf_8, "\x80", R, true},
      {"truncated four bytes at end", Encoding::utf_8, "x\xF0\x9F\x98", "x" + R, true},
      {"truncated three bytes at end", Encoding::utf_8, "\xE2\x82", R, true},
      {"ASCII after a lead is kept", Encoding::utf_8, "\xE2<", R + "<", true},
      {"lead after a lead starts afresh", Encoding::utf_8, "\xE2\xC3\xA9", R + "\u00E9", true},
      {"highest scalar value", Encoding::utf_8, "\xF4\x8F\xBF\xBF", "\U0010FFFF", false},
  });
}

// The pair D83D DE00 is 0x10000 + (0x3D << 10) + 0x200 = U+1F600. After a lead without its trail
// the next unit is read again, so the "A" or the full pair behind it survives. A lead and an odd
// byte at the end make one error together, not two.
TEST(EncodingDecode, Utf16) {
  run({
      {"BMP", Encoding::utf_16le, "a\0\xAC\x20"s, "a\u20AC", false},
      {"BMP", Encoding::utf_16be, "\0a\x20\xAC"s, "a\u20AC", false},
      {"pair", Encoding::utf_16le, "\x3D\xD8\x00\xDE"s, "\U0001F600", false},
      {"pair", Encoding::utf_16be, "\xD8\x3D\xDE\x00"s, "\U0001F600", false},
      {"lone trail", Encoding::utf_16le, "\x00\xDCz\0"s, R + "z", true},
      {"lead then letter", Encoding::utf_16le, "\x3D\xD8" "A\0"s, R + "A", true},
      {"lead then letter", Encoding::utf_16be, "\xD8\x3D\0A"s, R + "A", true},
      {"lead then full pair", Encoding::utf_16le, "\x3D\xD8\x3D\xD8\x00\xDE"s, R + "\U0001F600", true},
      {"lead at end", Encoding::utf_16le, "\x3D\xD8", R, true},
      {"odd trailing byte", Encoding::utf_16le, "a\0b"s, "a" + R, true},
      {"lead and odd byte: one error", Encoding::utf_16be, "\xD8\x3D\x00"s, R, true},
      {"byte order mark is kept", Encoding::utf_16le, "\xFF\xFE", "\uFEFF", false},
  });
}

// The second byte of a bad pair is read again only when it is ASCII: 93 20 gives U+FFFD and the
// space, 85 80 gives U+FFFD alone. The Shift_JIS user-defined area has ten leads, F0 to F9, with
// 188 trails each, so its 1880 characters run from U+E000 to U+E757.
TEST(EncodingDecode, Japanese) {
  run({
      {"Shift_JIS text", Encoding::shift_jis, "\x93\xFA\x96\x7B\x8C\xEA", "\u65E5\u672C\u8A9E", false},
      {"ideographic space", Encoding::shift_jis, "\x81\x40", "\u3000", false},
      {"half-width katakana", Encoding::shift_jis, "\xB1\xDF", "\uFF71\uFF9F", false},
      {"0x80 passes", Encoding::shift_jis, "\x80", "\u0080", false},
      {"user-defined area", Encoding::shift_jis, "\xF0\x40\xF9\xFC", "\uE000\uE757", false},
      {"truncated at end", Encoding::shift_jis, "\x93\xFA\x93", "\u65E5" + R, true},
      {"ASCII trail is kept", Encoding::shift_jis, "\x93 x", R + " x", true},
      {"non-ASCII trail is eaten", Encoding::shift_jis, "\x85\x80", R, true},
      {"never a lead", Encoding::shift_jis, "\xA0\xFD", R + R, true},
      {"EUC-JP text", Encoding::euc_jp, "\xC6\xFC\xCB\xDC", "\u65E5\u672C", false},
      {"EUC-JP half-width katakana", Encoding::euc_jp, "\x8E\xB1", "\uFF71", false},
      {"EUC-JP JIS X 0212", Encoding::euc_jp, "\x8F\xB0\xA1", "\u4E02", false},
      {"EUC-JP truncated 0212", Encoding::euc_jp, "\x8F\xB0", R, true},
      {"EUC-JP ASCII trail is kept", Encoding::euc_jp, "\xC6" "A", R + "A", true},
      {"EUC-JP 0212 flag does not linger", Encoding::euc_jp, "\x8F\xB0\x41\xC6\xFC", R + "A\u65E5", true},
  });
}

// An escape switches the character set and writes nothing, but a second one with nothing between
// them is an error. A lead byte between them counts as content, so "escape cuts a character" has
// one error, for the half character. After a broken escape only ESC is replaced, and the rest is
// read in the current set: "$" (0x24) becomes U+FF64 in katakana, and in JIS X 0208 a lead without
// a trail, hence a second U+FFFD.
TEST(EncodingDecode, Iso2022JpEscapes) {
  run({
      {"JIS X 0208 and back", Encoding::iso_2022_jp, "a\x1B$B\x46\x7C\x4B\x5C\x1B(Bz", "a\u65E5\u672Cz", false},
      {"JIS X 0208 via ESC $ @", Encoding::iso_2022_jp, "\x1B$@\x46\x7C", "\u65E5", false},
      {"Roman", Encoding::iso_2022_jp, "\x1B(J\\~a", "\u00A5\u203Ea", false},
      {"katakana", Encoding::iso_2022_jp, "\x1B(I\x31\x5F", "\uFF71\uFF9F", false},
      {"escape at the very end", Encoding::iso_2022_jp, "\x1B$B", "", false},
      {"two escapes in a row", Encoding::iso_2022_jp, "\x1B$B\x1B(Ba", R + "a", true},
      {"unknown escape is read again", Encoding::iso_2022_jp, "\x1B(Zb", R + "(Zb", true},
      {"lone ESC at end", Encoding::iso_2022_jp, "a\x1B", "a" + R, true},
      {"ESC ( at end", Encoding::iso_2022_jp, "\x1B(", R + "(", true},
      {"ESC $ at end in katakana", Encoding::iso_2022_jp, "\x1B(I\x1B$", R + "\uFF64", true},
      {"ESC $ at end in JIS X 0208", Encoding::iso_2022_jp, "\x1B$B\x1B$", R + R, true},
      {"trail missing at end", Encoding::iso_2022_jp, "\x1B$B\x46", R, true},
      {"escape cuts a character", Encoding::iso_2022_jp, "\x1B$B\x46\x1B(Ba", R + "a", true},
      {"shift out is an error", Encoding::iso_2022_jp, "\x0E" "a\x0F", R + "a" + R, true},
      {"8-bit byte is an error", Encoding::iso_2022_jp, "\xA4", R, true},
  });
}

// Four gb18030 bytes form a number with steps of 12600, 1260, 10 and 1, counted from 81 30 81 30.
// 90 30 81 30 is 189000, where U+10000 begins; E3 32 9A 35 is 1237575, that is 1048575 further,
// which is U+10FFFF, and one more is an error. When the fourth byte is bad, only the first is
// replaced: 81 30 81 41 gives U+FFFD, "0", and then 81 41 as a pair of its own, U+4E04.
TEST(EncodingDecode, KoreanAndChinese) {
  run({
      {"EUC-KR text", Encoding::euc_kr, "\xC7\xD1\xB1\xB9\xBE\xEE", "\uD55C\uAD6D\uC5B4", false},
      {"EUC-KR first pointer", Encoding::euc_kr, "\x81\x41", "\uAC02", false},
      {"EUC-KR truncated", Encoding::euc_kr, "\xC7", R, true},
      {"EUC-KR ASCII trail is kept", Encoding::euc_kr, "\xC7 ", R + " ", true},
      {"Big5 text", Encoding::big5, "\xA4\xA4\xA4\xE5", "\u4E2D\u6587", false},
      {"Big5 letter with mark", Encoding::big5, "\x88\x62\x88\xA5", "\u00CA\u0304\u00EA\u030C", false},
      {"Big5 beyond the BMP", Encoding::big5, "\x87\x45", "\U00027267", false},
      {"Big5 truncated", Encoding::big5, "\xA4\xA4\xA4", "\u4E2D" + R, true},
      {"Big5 ASCII trail is kept", Encoding::big5, "\xA4 ", R + " ", true},
      {"Big5 never a lead", Encoding::big5, "\x80\xFF", R + R, true},
      {"gb18030 text", Encoding::gb18030, "\xD6\xD0\xCE\xC4", "\u4E2D\u6587", false},
      {"euro sign", Encoding::gb18030, "\x80", "\u20AC", false},
      {"0xA8BC", Encoding::gb18030, "\xA8\xBC", "\u1E3F", false},
      {"four bytes, first", Encoding::gb18030, "\x81\x30\x81\x30", "\u0080", false},
      {"four bytes, special pointer", Encoding::gb18030, "\x81\x35\xF4\x37", "\uE7C7", false},
      {"four bytes, last of the BMP", Encoding::gb18030, "\x84\x31\xA4\x39", "\uFFFF", false},
      {"four bytes, past the BMP", Encoding::gb18030, "\x84\x31\xA5\x30", R, true},
      {"four bytes, U+10000", Encoding::gb18030, "\x90\x30\x81\x30", "\U00010000", false},
      {"four bytes, U+10FFFF", Encoding::gb18030, "\xE3\x32\x9A\x35", "\U0010FFFF", false},
      {"four bytes, past U+10FFFF", Encoding::gb18030, "\xE3\x32\x9A\x36", R, true},
      {"GBK decodes four bytes too", Encoding::gbk, "\x81\x30\x81\x30", "\u0080", false},
      {"bad fourth byte: three read again", Encoding::gb18030, "\x81\x30\x81\x41", R + "0\u4E04", true},
      {"bad third byte: two read again", Encoding::gb18030, "\x81\x30\x41", R + "0A", true},
      {"truncated after three", Encoding::gb18030, "\x81\x30\x81", R, true},
      {"truncated after two", Encoding::gb18030, "a\x81\x30", "a" + R, true},
      {"truncated after one", Encoding::gb18030, "\x81", R, true},
      {"ASCII trail is kept", Encoding::gb18030, "\x81\x7F", R + "\x7F", true},
      {"0xFF", Encoding::gb18030, "\xFF", R, true},
  });
}

TEST(EncodingDecode, ByteOrderMarkOverridesTheLabel) {
  struct BomCase {
    std::string input;
    Encoding fallback;
    std::string expected;
  };
  // A mark wins even over the replacement encoding, which would otherwise turn the input into one
  // U+FFFD. Without a whole mark the fallback decodes all the bytes, the start of the broken mark
  // included.
  const BomCase cases[] = {
      {"\xEF\xBB\xBF" "caf\xC3\xA9", Encoding::windows_1252, "caf\u00E9"},
      {"\xEF\xBB\xBF" "x", Encoding::replacement, "x"},
      {"\xFF\xFE" "a\0"s, Encoding::utf_8, "a"},
      {"\xFE\xFF\0a"s, Encoding::shift_jis, "a"},
      {"\xFF\xFE\xFF\xFE", Encoding::windows_1252, "\uFEFF"},  // only the first is a mark
      {"caf\xE9", Encoding::windows_1252, "caf\u00E9"},
      {"\xEF\xBB", Encoding::windows_1252, "\u00EF\u00BB"},  // too short for a mark
      {"", Encoding::replacement, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(hex(decode_with_bom_sniff(c.input, c.fallback).text), hex(c.expected)) << hex(c.input);

  struct SniffCase {
    std::string input;
    std::optional<Encoding> expected;
    size_t length;
  };
  // FF FE 00 00 could also be read as a UTF-32 mark, but it counts as UTF-16LE with two bytes of
  // mark. A mark counts only at the very start.
  const SniffCase sniffs[] = {
      {"\xEF\xBB\xBF", Encoding::utf_8, 3},
      {"\xFF\xFE\0\0"s, Encoding::utf_16le, 2},
      {"\xFE\xFF", Encoding::utf_16be, 2},
      {"\xEF\xBB\xBE", std::nullopt, 0},
      {"\xFE", std::nullopt, 0},
      {"a\xEF\xBB\xBF", std::nullopt, 0},
  };
  for (const auto& s : sniffs) {
    // No row expects 99, so sniff_bom must set the length to 0 itself when it finds no mark.
    size_t length = 99;
    EXPECT_EQ(sniff_bom(s.input, length), s.expected) << hex(s.input);
    EXPECT_EQ(length, s.length) << hex(s.input);
  }
}

// Malformed and random input through every decoder: the output is always
// well-formed UTF-8 and an error always shows as U+FFFD.
TEST(EncodingDecode, AnyInputGivesWellFormedText) {
  std::vector<std::string> inputs;
  for (int a = 0; a < 256; ++a) {
    // Each first byte is paired with every third second byte, 256 times 86 inputs. The braces
    // build a string of two characters.
    for (int b = 0; b < 256; b += 3) inputs.push_back(std::string{static_cast<char>(a), static_cast<char>(b)});
  }
  // The fixed seed gives the same inputs on each run, so a failure can be repeated.
  std::mt19937 rng(20240915);
  for (int n = 0; n < 300; ++n) {
    // Lengths run from 0 to 63, so empty input can occur too.
    std::string s(rng() % 64, '\0');
    // Bytes from a small alphabet that hits escapes, leads and trails often.
    static const char alphabet[] = "\x1B$(BJI@\x81\x30\xA1\xFE\x80\xFF\xD8\xDC\x00\x0E" "A";
    // About half the bytes are arbitrary and half come from the alphabet. The subtraction leaves
    // out the literal's closing NUL, while the NUL written inside it stays in use.
    for (char& c : s) c = (rng() % 2) ? static_cast<char>(rng()) : alphabet[rng() % (sizeof alphabet - 1)];
    inputs.push_back(s);
  }
  // Long runs of a byte that can begin a sequence, far beyond the 63 bytes of the random inputs.
  inputs.push_back(std::string(100000, '\x1B'));
  inputs.push_back(std::string(100000, '\x81'));
  for (size_t e = 0; e < encoding_count; ++e) {
    // The cast relies on the encodings being numbered from 0 without gaps, up to encoding_count.
    auto enc = static_cast<Encoding>(e);
    for (const auto& input : inputs) {
      Decoded got = decode(input, enc);
      // ASSERT stops at the first failure, as tens of thousands of inputs pass through each
      // decoder; the message shows at most 64 bytes of input.
      ASSERT_TRUE(text::is_valid_utf8(got.text)) << name(enc) << ": " << hex(input.substr(0, 64));
      // Checked in this direction only: U+FFFD without an error is allowed, since valid input may
      // encode it.
      if (got.had_errors) {
        ASSERT_NE(got.text.find(R), std::string::npos) << name(enc) << ": " << hex(input.substr(0, 64));
      }
    }
  }
}

// ICU replaces malformed UTF-8 the same way (one U+FFFD per maximal subpart):
// compare on inputs dense in lead and continuation bytes.
TEST(EncodingDecode, Utf8AgreesWithIcu) {
  UErrorCode status = U_ZERO_ERROR;
  UConverter* conv = ucnv_open("UTF-8", &status);
  ASSERT_TRUE(U_SUCCESS(status));
  std::mt19937 rng(7);
  // These bytes sit at the edges of the UTF-8 ranges: 8F/90 and 9F/A0 bound the second byte after
  // F4, F0, ED and E0, and C0, C1, F5 and FF never occur in valid text. Without BB, no input can
  // begin with a byte order mark.
  static const unsigned char interesting[] = {0x41, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xC1, 0xC2,
                                              0xDF, 0xE0, 0xE1, 0xED, 0xEE, 0xEF, 0xF0, 0xF1, 0xF4, 0xF5, 0xFF};
  for (int n = 0; n < 5000; ++n) {
    std::string input(1 + rng() % 12, '\0');
    for (char& c : input) c = static_cast<char>(interesting[rng() % sizeof interesting]);
    // Each input byte yields at most one UTF-16 unit, so this leaves ample room and the conversion
    // cannot fail for lack of space.
    std::u16string units(input.size() * 2 + 4, u'\0');
    // ICU calls do nothing when the status they are given already holds a failure, so it is
    // cleared for each input.
    status = U_ZERO_ERROR;
    ucnv_reset(conv);
    int32_t length = ucnv_toUChars(conv, reinterpret_cast<UChar*>(units.data()), static_cast<int32_t>(units.size()),
                                   input.data(), static_cast<int32_t>(input.size()), &status);
    ASSERT_TRUE(U_SUCCESS(status));
    std::string expected;
    for (int32_t i = 0; i < length; ++i) {
      char32_t u = units[i];
      // ICU returns UTF-16, so surrogate pairs are joined before the comparison in UTF-8: DBFF
      // DFFF gives 0x10000 + 0xFFC00 + 0x3FF = U+10FFFF. The ++i also steps past the trail, so
      // that it is not added again by itself.
      if (u >= 0xD800 && u <= 0xDBFF && i + 1 < length) u = 0x10000 + ((u - 0xD800) << 10) + (units[++i] - 0xDC00);
      text::append_utf8(expected, u);
    }
    ASSERT_EQ(hex(decode(input, Encoding::utf_8).text), hex(expected)) << hex(input);
  }
  ucnv_close(conv);
}

}  // namespace
}  // namespace vellumry::encoding
