#include "html/entities.hpp"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <string_view>

namespace vellumry::html {

namespace {

struct EntityRow {
  std::uint16_t name_offset;
  std::uint8_t name_length;
  std::uint16_t value_offset;
  std::uint8_t value_length;
};

#include "html/entities_table.inc"

// The rows whose names begin with each byte: they stand together, the rows
// being sorted, and the first step of the search is one lookup.
struct FirstByteRanges {
  std::uint16_t begin[256]{};
  std::uint16_t end[256]{};
};

constexpr FirstByteRanges kFirstByteRanges = [] {
  FirstByteRanges ranges;
  for (std::size_t row = 0; row < kEntityCount; ++row) {
    const auto c = static_cast<unsigned char>(kEntityNames[kEntityRows[row].name_offset]);
    if (ranges.end[c] == 0) ranges.begin[c] = static_cast<std::uint16_t>(row);
    ranges.end[c] = static_cast<std::uint16_t>(row + 1);
  }
  return ranges;
}();

// The references most pages are full of. Each ends in ';', so no longer
// name begins with it: it is the longest match wherever it stands.
struct Common {
  std::string_view name;
  std::size_t row;
};

constexpr std::size_t row_named(std::string_view name) {
  for (std::size_t row = 0; row < kEntityCount; ++row)
    if (std::string_view(kEntityNames + kEntityRows[row].name_offset, kEntityRows[row].name_length) == name)
      return row;
  return kEntityCount;
}

constexpr Common kCommon[] = {{"nbsp;", row_named("nbsp;")}, {"amp;", row_named("amp;")}, {"lt;", row_named("lt;")},
                              {"gt;", row_named("gt;")},     {"quot;", row_named("quot;")}};
static_assert(std::all_of(std::begin(kCommon), std::end(kCommon), [](const Common& c) { return c.row < kEntityCount; }));

}  // namespace

void longest_entity(std::string_view text, std::size_t& length, std::string_view& value) {
  length = 0;
  for (const Common& common : kCommon) {
    if (text.starts_with(common.name)) {
      length = common.name.size();
      value = {kEntityValues + kEntityRows[common.row].value_offset, kEntityRows[common.row].value_length};
      return;
    }
  }
  if (text.empty()) return;
  const auto c0 = static_cast<unsigned char>(text[0]);
  const EntityRow* first = kEntityRows + kFirstByteRanges.begin[c0];
  const EntityRow* last = kEntityRows + kFirstByteRanges.end[c0];
  if (first == last) return;
  if (first->name_length == 1) {
    length = 1;
    value = {kEntityValues + first->value_offset, first->value_length};
  }
  // Narrow the sorted range one character at a time; every name in it shares
  // the prefix read so far, so an exact match is its first row.
  for (std::size_t k = 1; k < text.size() && k < kEntityMaxLength; ++k) {
    char c = text[k];
    first = std::lower_bound(first, last, c, [k](const EntityRow& row, char ch) {
      return row.name_length <= k || static_cast<unsigned char>(kEntityNames[row.name_offset + k]) <
                                         static_cast<unsigned char>(ch);
    });
    last = std::upper_bound(first, last, c, [k](char ch, const EntityRow& row) {
      return row.name_length > k && static_cast<unsigned char>(ch) <
                                        static_cast<unsigned char>(kEntityNames[row.name_offset + k]);
    });
    if (first == last) break;
    if (first->name_length == k + 1) {
      length = k + 1;
      value = {kEntityValues + first->value_offset, first->value_length};
    }
  }
}

}  // namespace vellumry::html
