/*
 * Checks label lookup against the published table in both directions: each published label must
 * resolve to its encoding, and the built-in label_table may hold no other. published_labels
 * flattens the JSON into a map from label to name and also returns the names in file order, which
 * the second test needs to check the numbering of the enumerators. The lookup rules test stands
 * apart, with hand-written cases and no file.
 */
#include <map>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "encoding/encoding.hpp"
#include "encoding/index_tables.hpp"
#include "support/json.hpp"
#include "support/paths.hpp"

namespace vellumry::encoding {
namespace {

using testing::JsonValue;

// label -> encoding name, from the published table.
std::map<std::string, std::string> published_labels(std::vector<std::string>* names_in_order) {
  JsonValue groups =
      testing::parse_json(testing::read_file(testing::shared_dir() / "conformance/encoding/encodings.json"));
  std::map<std::string, std::string> labels;
  for (const auto& group : groups.as_array()) {
    for (const auto& enc : group.find("encodings")->as_array()) {
      const std::string& name = enc.find("name")->as_string();
      names_in_order->push_back(name);
      for (const auto& label : enc.find("labels")->as_array()) labels.emplace(label.as_string(), name);
    }
  }
  return labels;
}

TEST(EncodingLabels, EveryPublishedLabelResolvesToItsEncoding) {
  VELLUMRY_REQUIRE_SHARED("conformance/encoding/encodings.json");
  std::vector<std::string> names;
  for (const auto& [label, expected] : published_labels(&names)) {
    auto enc = encoding_for_label(label);
    ASSERT_TRUE(enc.has_value()) << label;
    EXPECT_EQ(name(*enc), expected) << label;
    // The same label upper-cased and padded with every kind of ASCII whitespace.
    std::string shouted;
    // Shifts only a-z by hand, so the result does not depend on the locale.
    for (char c : label) shouted += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    auto padded = encoding_for_label("\t\n\f\r " + shouted + " \r\f\n\t");
    ASSERT_TRUE(padded.has_value()) << label;
    EXPECT_EQ(*padded, *enc) << label;
  }
}

TEST(EncodingLabels, NoLabelOrEncodingBeyondThePublishedTable) {
  VELLUMRY_REQUIRE_SHARED("conformance/encoding/encodings.json");
  std::vector<std::string> names;
  auto labels = published_labels(&names);
  // Equal sizes alone would not do, so the loop below looks up each entry by label and compares
  // its encoding.
  ASSERT_EQ(detail::label_count, labels.size());
  for (const auto& entry : detail::label_table) {
    auto it = labels.find(std::string(entry.label));
    ASSERT_NE(it, labels.end()) << "extra label " << entry.label;
    EXPECT_EQ(name(entry.encoding), it->second) << entry.label;
  }
  // One enumerator per encoding, in the published order, each with its own name.
  ASSERT_EQ(names.size(), encoding_count);
  // The cast works because enumerators are numbered from 0 in the published order. Other tests
  // loop over encodings by number and rely on this.
  for (size_t i = 0; i < encoding_count; ++i) EXPECT_EQ(name(static_cast<Encoding>(i)), names[i]);
}

TEST(EncodingLabels, LookupRules) {
  struct Case {
    std::string label;
    std::optional<Encoding> expected;
  };
  // Lookup trims ASCII whitespace at the ends and ignores ASCII case, nothing more: a space
  // inside, a vertical tab or a no-break space makes a label unknown. The explicit length 6 keeps
  // the NUL in the label. E2 84 AA lower-cases to k under Unicode rules and would then match
  // koi8-r.
  const Case cases[] = {
      {"ISO-8859-1", Encoding::windows_1252},
      {"latin1", Encoding::windows_1252},
      {"us-ascii", Encoding::windows_1252},
      {" utf8\n", Encoding::utf_8},
      {"Shift_JIS", Encoding::shift_jis},
      {"gb2312", Encoding::gbk},
      {"x-gbk", Encoding::gbk},
      {"csiso2022kr", Encoding::replacement},
      {"hz-gb-2312", Encoding::replacement},
      {"unicode", Encoding::utf_16le},
      {"utf-16", Encoding::utf_16le},
      {"iso-8859-8-i", Encoding::iso_8859_8_i},
      {"replacement", Encoding::replacement},
      // Not labels: near misses, other whitespace, and letters that only fold
      // to ASCII under Unicode rules.
      {"", std::nullopt},
      {" \t ", std::nullopt},
      {"utf-7", std::nullopt},
      {"utf-32", std::nullopt},
      {"utf 8", std::nullopt},
      {"\vutf-8", std::nullopt},
      {std::string("utf-8\0", 6), std::nullopt},
      {"\xC2\xA0utf-8", std::nullopt},
      {"\xE2\x84\xAAoi8-r", std::nullopt},  // KELVIN SIGN
      {std::string(1000, 'a'), std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(encoding_for_label(c.label), c.expected) << c.label;
}

}  // namespace
}  // namespace vellumry::encoding
