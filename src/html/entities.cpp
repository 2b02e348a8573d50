#include "html/entities.hpp"

#include <algorithm>
#include <cstdint>

namespace vellumry::html {

namespace {

struct EntityRow {
  std::uint16_t name_offset;
  std::uint8_t name_length;
  std::uint16_t value_offset;
  std::uint8_t value_length;
};

#include "html/entities_table.inc"

}  // namespace

void longest_entity(std::string_view text, std::size_t& length, std::string_view& value) {
  length = 0;
  const EntityRow* first = kEntityRows;
  const EntityRow* last = kEntityRows + kEntityCount;
  // Narrow the sorted range one character at a time; every name in it shares
  // the prefix read so far, so an exact match is its first row.
  for (std::size_t k = 0; k < text.size() && k < kEntityMaxLength; ++k) {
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
