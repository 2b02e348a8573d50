#include <gtest/gtest.h>

#include <string>

#include "util/text.hpp"

namespace vellumry::text {
namespace {

const std::string kFffd = "\uFFFD";

// Controls found wherever they stand: the scan takes sixteen bytes at a time,
// so each case is tried at every offset around a block's edges, behind
// no-break spaces (whose first byte is that of the C1 controls).
TEST(ReplaceControls, EveryControlAtEveryOffset) {
  struct Case {
    std::string in;
    std::string out;
  };
  const Case cases[] = {
      {"\x1b", kFffd},
      {std::string("\0", 1), kFffd},
      {"\x07\x7f\r\x0b\x0c\x1f", kFffd + kFffd + kFffd + kFffd + kFffd + kFffd},
      {"\xc2\x80\xc2\x9f", kFffd + kFffd},
      {"\t\n \x7e\xc2\xa0\xc2\xbf\xc3\x80\xe2\x80\x8b", "\t\n \x7e\xc2\xa0\xc2\xbf\xc3\x80\xe2\x80\x8b"},
      {"a\x1b]8;;http://e\x07" "b", "a" + kFffd + "]8;;http://e" + kFffd + "b"},
      // Malformed: a lead byte before ASCII starts no control.
      {"\xc2" "A\xc2\x1b", "\xc2" "A\xc2" + kFffd},
  };
  for (const auto& c : cases) {
    for (size_t offset = 0; offset < 80; ++offset) {
      const std::string pad(offset, 'x');
      for (const std::string& before : {pad, std::string("\xc2\xa0") + pad}) {
        std::string text = before + c.in + pad;
        replace_controls(text);
        EXPECT_EQ(text, before + c.out + pad) << offset;
        EXPECT_EQ(has_controls(before + c.in + pad), c.in != c.out) << offset;
      }
    }
  }
}

// A lead byte at the very end, with nothing after it, is no control.
TEST(ReplaceControls, ALoneLeadByteAtTheEnd) {
  for (size_t length : {1u, 15u, 16u, 17u, 63u, 64u, 65u, 128u}) {
    std::string text = std::string(length - 1, 'x') + "\xc2";
    const std::string before = text;
    replace_controls(text);
    EXPECT_EQ(text, before) << length;
  }
}

// Names printed on standard error show their controls as escapes, C1 ones too.
TEST(EscapeControls, C0DelAndC1) {
  EXPECT_EQ(escape_controls("a\x1b]8;;\x07\x7f\n\t\xc2\x9b" "1m\xc2\xa0\xc2" "A"),
            "a\\x1B]8;;\\x07\\x7F\\n\\t\\u009B1m\xc2\xa0\xc2" "A");
}

// A whole message keeps its own line feeds and tabs; every other control in
// it, whatever name it came with, is shown as an escape.
TEST(EscapeMessageControls, LinesAndTabsStay) {
  EXPECT_EQ(escape_message_controls("Warning: '\x1b[2J\x1b]0;TITLE\x07'\n\tnext\r\xc2\x9b\n"),
            "Warning: '\\x1B[2J\\x1B]0;TITLE\\x07'\n\tnext\\r\\u009B\n");
  EXPECT_EQ(escape_message_controls("plain\n"), "plain\n");
}

}  // namespace
}  // namespace vellumry::text
