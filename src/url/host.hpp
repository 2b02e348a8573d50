#pragma once
// Pieces of URL parsing shared by url.cpp and host.cpp; not for other modules.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "util/ascii.hpp"

namespace vellumry::url::detail {

// The byte sets that each URL component percent-encodes; every byte above
// 0x7E belongs to all of them, so UTF-8 is encoded byte by byte.
enum class EncodeSet : uint8_t { c0_control, fragment, query, special_query, path, userinfo };

struct EncodeTable {
  std::array<bool, 128> ascii{};
  constexpr bool contains(unsigned char c) const { return c >= 0x80 || ascii[c]; }
};

constexpr EncodeTable make_encode_table(EncodeSet set) {
  EncodeTable t;
  for (int c = 0; c < 0x20; ++c) t.ascii[c] = true;
  t.ascii[0x7F] = true;
  const auto add = [&](std::string_view chars) {
    for (char c : chars) t.ascii[static_cast<unsigned char>(c)] = true;
  };
  switch (set) {
    case EncodeSet::c0_control: break;
    case EncodeSet::fragment: add(" \"<>`"); break;
    case EncodeSet::query: add(" \"#<>"); break;
    case EncodeSet::special_query: add(" \"#<>'"); break;
    case EncodeSet::path: add(" \"#<>?^`{}"); break;
    case EncodeSet::userinfo: add(" \"#<>?^`{}/:;=@[\\]|"); break;
  }
  return t;
}

inline constexpr std::array<EncodeTable, 6> kEncodeTables = {
    make_encode_table(EncodeSet::c0_control), make_encode_table(EncodeSet::fragment),
    make_encode_table(EncodeSet::query),      make_encode_table(EncodeSet::special_query),
    make_encode_table(EncodeSet::path),       make_encode_table(EncodeSet::userinfo)};

inline void percent_encode_byte(std::string& out, unsigned char c, const EncodeTable& table) {
  if (!table.contains(c)) {
    out.push_back(static_cast<char>(c));
    return;
  }
  out.push_back('%');
  text::append_hex_byte(out, c);
}

inline void percent_encode(std::string& out, std::string_view bytes, EncodeSet set) {
  const EncodeTable& table = kEncodeTables[static_cast<size_t>(set)];
  for (char c : bytes) percent_encode_byte(out, static_cast<unsigned char>(c), table);
}

// Parses a host and returns its serialisation (IPv6 in brackets), or
// std::nullopt when the URL must fail. is_opaque is true for non-special URLs.
std::optional<std::string> parse_host(std::string_view input, bool is_opaque);

}  // namespace vellumry::url::detail
