#include <gtest/gtest.h>

#include <string>

#include "util/ascii.hpp"

namespace vellumry::text {
namespace {

// Every byte (and the tokenizer's end-of-input -1) against the classes as
// the standards define them: the bit tricks must not let in the neighbours
// of the letter ranges ('@', '[', '`', '{') or bytes past 0x7F.
TEST(Ascii, ClassesOfEveryByte) {
  for (int c = -1; c < 256; ++c) {
    const bool upper = c >= 'A' && c <= 'Z';
    const bool lower = c >= 'a' && c <= 'z';
    const bool digit = c >= '0' && c <= '9';
    const bool hex = digit || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    EXPECT_EQ(is_ascii_alpha(c), upper || lower) << c;
    EXPECT_EQ(is_ascii_alnum(c), upper || lower || digit) << c;
    EXPECT_EQ(is_ascii_hex_digit(c), hex) << c;
    if (c < 0) continue;
    const char byte = static_cast<char>(c);
    EXPECT_EQ(hex_value(byte), digit ? c - '0' : hex ? (c | 0x20) - 'a' + 10 : -1) << c;
    EXPECT_EQ(is_c_space(byte), c == ' ' || (c >= 9 && c <= 13)) << c;
    EXPECT_EQ(to_ascii_lower(byte), upper ? static_cast<char>(c + 32) : byte) << c;
  }
}

TEST(Ascii, CaseBlindComparisonAndHexBytes) {
  EXPECT_TRUE(ascii_iequals("DocType", "doctype"));
  EXPECT_FALSE(ascii_iequals("doctype", "doctyp"));
  // Only ASCII letters fold: 'Ä' (C3 84) is not 'ä' (C3 A4) here.
  EXPECT_FALSE(ascii_iequals("\xC3\x84", "\xC3\xA4"));
  EXPECT_TRUE(ascii_istarts_with("HTTPS://x", "https://"));
  EXPECT_FALSE(ascii_istarts_with("http", "https://"));
  std::string out;
  for (unsigned char byte : {0x00, 0x0A, 0x7F, 0x80, 0xFF}) append_hex_byte(out, byte);
  EXPECT_EQ(out, "000A7F80FF");
}

}  // namespace
}  // namespace vellumry::text
