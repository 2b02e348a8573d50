// Decodes every pointer of every published index through the decoder that
// uses it, with the bytes an encoder would write for that pointer.
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "encoding/encoding.hpp"
#include "support/paths.hpp"
#include "util/text.hpp"

namespace vellumry::encoding {
namespace {

using Index = std::map<long, char32_t>;

// Reads a decimal pointer and a hex code point from each data line; base 16 in stoul accepts a 0x
// prefix, and later columns are ignored. Pointers the file leaves out stay absent from the map,
// which is how callers recognise an unmapped one.
Index read_index(const std::string& name) {
  std::string content = testing::read_file(testing::shared_dir() / "conformance/encoding" / ("index-" + name + ".txt"));
  Index index;
  std::istringstream in(content);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    long pointer;
    std::string code_point;
    if (fields >> pointer >> code_point) index[pointer] = static_cast<char32_t>(std::stoul(code_point, nullptr, 16));
  }
  return index;
}

std::string utf8(std::initializer_list<char32_t> cps) {
  std::string out;
  for (char32_t cp : cps) text::append_utf8(out, cp);
  return out;
}

std::string bytes(std::initializer_list<int> values) {
  std::string out;
  for (int v : values) out.push_back(static_cast<char>(v));
  return out;
}

// Collects mismatches so that a broken table reports a few pointers, not thousands.
class Mismatches {
 public:
  explicit Mismatches(std::string what) : what_(std::move(what)) {}
  // Reports once, when the object goes out of scope, so it must outlive the checks it sums up. It
  // also runs when a fatal assertion leaves the test early, as may happen in Iso2022JpKatakana.
  ~Mismatches() {
    EXPECT_EQ(count_, 0) << what_ << ": " << count_ << " pointers decode wrongly, e.g.\n" << examples_;
  }
  void check(long pointer, Encoding enc, const std::string& input, const std::string& expected, bool error) {
    Decoded got = decode(input, enc);
    if (got.text == expected && got.had_errors == error) return;
    if (++count_ <= 5) {
      examples_ += "  pointer " + std::to_string(pointer) + " (" + std::string(name(enc)) + "): got \"" + got.text +
                   "\" want \"" + expected + "\"\n";
    }
  }

 private:
  std::string what_;
  int count_ = 0;
  std::string examples_;
};

// Checks pointers [0, limit): those in the index decode to their code point,
// the others are an error after which an ASCII trail byte is read again.
void check_two_byte_index(const std::string& index_name, Encoding enc, long limit,
                          const std::function<std::string(long)>& encode,
                          const std::function<std::optional<std::string>(long)>& special = nullptr) {
  Index index = read_index(index_name);
  Mismatches mismatches("index " + index_name + " via " + std::string(name(enc)));
  for (long pointer = 0; pointer < limit; ++pointer) {
    std::string input = encode(pointer);
    // Asked before the index, for pointers that decode to two code points or map by arithmetic. A
    // null function tests false, and nullopt falls through to the index.
    if (special) {
      if (auto expected = special(pointer)) {
        mismatches.check(pointer, enc, input, *expected, false);
        continue;
      }
    }
    auto it = index.find(pointer);
    if (it != index.end()) {
      mismatches.check(pointer, enc, input, utf8({it->second}), false);
    } else {
      // With trail 0x41 the expected text is U+FFFD and then A. The unsigned char keeps trails
      // from 0x80 up from comparing as negative and so passing for ASCII. encode must not return
      // an empty string, since back is called on it.
      auto trail = static_cast<unsigned char>(input.back());
      mismatches.check(pointer, enc, input, "\xEF\xBF\xBD" + (trail < 0x80 ? std::string(1, trail) : ""), true);
    }
  }
}

TEST(EncodingIndexes, SingleByte) {
  VELLUMRY_REQUIRE_SHARED("conformance/encoding");
  // Walks the enumerators by number, so the single-byte encodings must stay contiguous between
  // these two. The lower-cased name of an encoding is also the name of its index file, except that
  // iso_8859_8_i borrows the table of iso-8859-8.
  for (auto enc = Encoding::ibm866; enc <= Encoding::x_mac_cyrillic; enc = static_cast<Encoding>(static_cast<int>(enc) + 1)) {
    std::string index_name = text::ascii_lower(name(enc));
    if (enc == Encoding::iso_8859_8_i) index_name = "iso-8859-8";
    Index index = read_index(index_name);
    Mismatches mismatches("index " + index_name);
    for (long pointer = 0; pointer < 128; ++pointer) {
      std::string input(1, static_cast<char>(0x80 + pointer));
      auto it = index.find(pointer);
      if (it != index.end()) {
        mismatches.check(pointer, enc, input, utf8({it->second}), false);
      } else {
        mismatches.check(pointer, enc, input, "\xEF\xBF\xBD", true);
      }
    }
  }
}

// Each lead byte has 190 trails, 0x40-0x7E and 0x80-0xFE; the two offsets step over 0x7F. Pointer
// 253 is 190 + 63, so it becomes 82 80.
std::string gb18030_two_bytes(long pointer) {
  long trail = pointer % 190;
  return bytes({static_cast<int>(pointer / 190 + 0x81), static_cast<int>(trail + (trail < 0x3F ? 0x40 : 0x41))});
}

// Digits of a mixed-radix number, with 10, 126 and 10 values for the bytes after the first: 12600
// = 10 * 126 * 10. Pointer 7457 splits into 0, 5, 115 and 7, so it becomes 81 35 F4 37.
std::string gb18030_four_bytes(long pointer) {
  return bytes({static_cast<int>(pointer / 12600 + 0x81), static_cast<int>(pointer / 1260 % 10 + 0x30),
                static_cast<int>(pointer / 10 % 126 + 0x81), static_cast<int>(pointer % 10 + 0x30)});
}

TEST(EncodingIndexes, Gb18030TwoByte) {
  VELLUMRY_REQUIRE_SHARED("conformance/encoding");
  for (Encoding enc : {Encoding::gb18030, Encoding::gbk}) check_two_byte_index("gb18030", enc, 126 * 190, gb18030_two_bytes);
}

TEST(EncodingIndexes, Gb18030Ranges) {
  VELLUMRY_REQUIRE_SHARED("conformance/encoding");
  Index ranges = read_index("gb18030-ranges");
  ASSERT_EQ(ranges.rbegin()->first, 189000);  // the last range: the supplementary planes
  Mismatches mismatches("index gb18030-ranges");
  // Every four-byte pointer of the Basic Multilingual Plane, then the ends of
  // the supplementary range.
  auto range = ranges.begin();
  // An entry of this index starts a run: a pointer maps to the run's first code point plus its
  // distance from the run's start. Because p only rises, range only moves forward.
  for (long p = 0; p <= 39419; ++p) {
    while (std::next(range) != ranges.end() && std::next(range)->first <= p) ++range;
    // Pointer 7457 is an exception that the ranges do not express; it decodes to U+E7C7.
    char32_t expected = p == 7457 ? 0xE7C7 : range->second + static_cast<char32_t>(p - range->first);
    for (Encoding enc : {Encoding::gb18030, Encoding::gbk})
      mismatches.check(p, enc, gb18030_four_bytes(p), utf8({expected}), false);
  }
  for (long p : {189000L, 189001L, 1237575L})
    mismatches.check(p, Encoding::gb18030, gb18030_four_bytes(p), utf8({static_cast<char32_t>(0x10000 + p - 189000)}),
                     false);
}

TEST(EncodingIndexes, Big5) {
  VELLUMRY_REQUIRE_SHARED("conformance/encoding");
  // There are 157 trails per lead, 0x40-0x7E and 0xA1-0xFE: trail 63 jumps to 63 + 0x62 = 0xA1.
  // Pointer 1164 is 7 * 157 + 65, so it becomes 88 A3.
  auto encode = [](long pointer) {
    long trail = pointer % 157;
    return bytes({static_cast<int>(pointer / 157 + 0x81), static_cast<int>(trail + (trail < 0x3F ? 0x40 : 0x62))});
  };
  // Four pointers decode to a letter and a combining mark, which an index entry of one code point
  // cannot hold.
  auto combining = [](long pointer) -> std::optional<std::string> {
    switch (pointer) {
      case 1133: return utf8({0xCA, 0x304});
      case 1135: return utf8({0xCA, 0x30C});
      case 1164: return utf8({0xEA, 0x304});
      case 1166: return utf8({0xEA, 0x30C});
      default: return std::nullopt;
    }
  };
  check_two_byte_index("big5", Encoding::big5, 126 * 157, encode, combining);
}

TEST(EncodingIndexes, EucKr) {
  VELLUMRY_REQUIRE_SHARED("conformance/encoding");
  auto encode = [](long pointer) {
    return bytes({static_cast<int>(pointer / 190 + 0x81), static_cast<int>(pointer % 190 + 0x41)});
  };
  check_two_byte_index("euc-kr", Encoding::euc_kr, 126 * 190, encode);
}

TEST(EncodingIndexes, Jis0208) {
  VELLUMRY_REQUIRE_SHARED("conformance/encoding");
  constexpr long rows94 = 94 * 94;
  auto euc_jp = [](long pointer) {
    return bytes({static_cast<int>(pointer / 94 + 0xA1), static_cast<int>(pointer % 94 + 0xA1)});
  };
  check_two_byte_index("jis0208", Encoding::euc_jp, rows94, euc_jp);

  // A lead covers 188 cells. Leads 0 to 30 become 0x81-0x9F and the rest start at 31 + 0xC1 =
  // 0xE0, leaving out the range where half-width katakana are single bytes; trails skip 0x7F.
  auto shift_jis = [](long pointer) {
    long lead = pointer / 188, trail = pointer % 188;
    return bytes({static_cast<int>(lead + (lead < 0x1F ? 0x81 : 0xC1)), static_cast<int>(trail + (trail < 0x3F ? 0x40 : 0x41))});
  };
  auto user_defined = [](long pointer) -> std::optional<std::string> {
    if (pointer >= 8836 && pointer <= 10715) return utf8({static_cast<char32_t>(0xE000 + pointer - 8836)});
    return std::nullopt;
  };
  // Lead bytes 0x81-0x9F and 0xE0-0xFC.
  check_two_byte_index("jis0208", Encoding::shift_jis, 60 * 188, shift_jis, user_defined);

  Index index = read_index("jis0208");
  Mismatches mismatches("index jis0208 via ISO-2022-JP");
  // Only mapped pointers are tried, and only those below 8836, as two bytes in 0x21-0x7E cannot
  // address more than 94 * 94 cells.
  for (auto [pointer, code_point] : index) {
    if (pointer >= rows94) continue;
    std::string input = "\x1B$B" + bytes({static_cast<int>(pointer / 94 + 0x21), static_cast<int>(pointer % 94 + 0x21)}) + "\x1B(B";
    mismatches.check(pointer, Encoding::iso_2022_jp, input, utf8({code_point}), false);
  }
}

TEST(EncodingIndexes, Jis0212) {
  VELLUMRY_REQUIRE_SHARED("conformance/encoding");
  // 8F selects this table for the pair after it. Trails are 0xA1 or more, so an unmapped pointer
  // turns three bytes into one U+FFFD.
  auto encode = [](long pointer) {
    return bytes({0x8F, static_cast<int>(pointer / 94 + 0xA1), static_cast<int>(pointer % 94 + 0xA1)});
  };
  check_two_byte_index("jis0212", Encoding::euc_jp, 94 * 94, encode);
}

TEST(EncodingIndexes, Iso2022JpKatakana) {
  VELLUMRY_REQUIRE_SHARED("conformance/encoding");
  // The encoder writes half-width katakana as the full-width letters of this
  // index, through jis0208; those bytes must decode to the full-width letter,
  // and the half-width escape must decode to the half-width one.
  Index katakana = read_index("iso-2022-jp-katakana");
  Index jis0208 = read_index("jis0208");
  // Walking backwards stores the lowest pointer of a repeated code point last, so that one stays.
  std::map<char32_t, long> jis_pointer;
  for (auto it = jis0208.rbegin(); it != jis0208.rend(); ++it) jis_pointer[it->second] = it->first;  // first pointer wins
  Mismatches mismatches("index iso-2022-jp-katakana");
  for (auto [pointer, full_width] : katakana) {
    auto found = jis_pointer.find(full_width);
    ASSERT_NE(found, jis_pointer.end()) << "pointer " << pointer;
    long p = found->second;
    // p is a jis0208 pointer, while pointer counts within the katakana index. Input that ends in
    // the two-byte state after a whole character is no error.
    mismatches.check(pointer, Encoding::iso_2022_jp,
                     "\x1B$B" + bytes({static_cast<int>(p / 94 + 0x21), static_cast<int>(p % 94 + 0x21)}),
                     utf8({full_width}), false);
    // Pointer 16 is byte 0x31 and must give U+FF71.
    mismatches.check(pointer, Encoding::iso_2022_jp, "\x1B(I" + bytes({static_cast<int>(0x21 + pointer)}),
                     utf8({static_cast<char32_t>(0xFF61 + pointer)}), false);
  }
}

}  // namespace
}  // namespace vellumry::encoding
