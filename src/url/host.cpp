// Host parsing: domains through IDNA, IPv4 in every number form browsers
// accept, IPv6 with compression and embedded IPv4, and opaque hosts.
#include <unicode/uidna.h>

#include <array>
#include <cstdio>
#include <optional>
#include <string_view>

#include "url/host.hpp"
#include "url/url.hpp"
#include "util/ascii.hpp"
#include "util/text.hpp"

namespace vellumry::url {

using text::hex_value;
using text::is_ascii_digit;

namespace {

constexpr bool is_forbidden_host_byte(unsigned char c) {
  switch (c) {
    case 0x00: case '\t': case '\n': case '\r': case ' ': case '#': case '/': case ':': case '<':
    case '>': case '?': case '@': case '[': case '\\': case ']': case '^': case '|':
      return true;
    default:
      return false;
  }
}

// A domain is percent-decoded before this test, so a '%' still in it is a stray one or came from
// "%25", and is refused. Opaque hosts are not decoded and may keep their escapes, which is why the
// host set leaves '%' out.
constexpr bool is_forbidden_domain_byte(unsigned char c) {
  return is_forbidden_host_byte(c) || c <= 0x1F || c == '%' || c == 0x7F;
}

// Numbers past this are out of range for any IPv4 part; saturating keeps
// long digit strings from overflowing.
constexpr uint64_t kTooBig = uint64_t{1} << 33;

// One dotted part of an IPv4 address: decimal, 0x-hex or 0-octal.
std::optional<uint64_t> parse_ipv4_number(std::string_view s) {
  if (s.empty()) return std::nullopt;
  unsigned radix = 10;
  // "0x1F" gives 31 and "017" gives 15, while "08" fails because 8 is no octal digit. A bare "0x"
  // has no digits left and counts as 0; a lone "0" is too short for either prefix and is read as
  // decimal.
  if (s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    s.remove_prefix(2);
    radix = 16;
  } else if (s.size() >= 2 && s[0] == '0') {
    s.remove_prefix(1);
    radix = 8;
  }
  uint64_t value = 0;
  for (char c : s) {
    int digit = hex_value(c);
    if (digit < 0 || static_cast<unsigned>(digit) >= radix) return std::nullopt;
    value = value * radix + static_cast<unsigned>(digit);
    // The loop goes on after saturating, so a bad digit further along still fails the part. 2^33
    // lies above the highest limit in parse_ipv4, which is 2^32 for an address of one part.
    if (value > kTooBig) value = kTooBig;
  }
  return value;
}

// Whether a domain's last label makes it an IPv4 address (or a failure).
bool ends_in_a_number(std::string_view s) {
  if (s.empty()) return false;
  if (s.back() == '.') s.remove_suffix(1);
  size_t dot = s.rfind('.');
  std::string_view last = dot == std::string_view::npos ? s : s.substr(dot + 1);
  if (last.empty()) return false;
  bool all_digits = true;
  for (char c : last) all_digits = all_digits && is_ascii_digit(c);
  return all_digits || parse_ipv4_number(last).has_value();
}

std::optional<uint32_t> parse_ipv4(std::string_view s) {
  std::array<uint64_t, 4> numbers{};
  size_t count = 0;
  if (!s.empty() && s.back() == '.') s.remove_suffix(1);
  size_t start = 0;
  while (true) {
    size_t dot = s.find('.', start);
    std::string_view part = s.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    if (count == 4) return std::nullopt;
    auto n = parse_ipv4_number(part);
    if (!n) return std::nullopt;
    numbers[count++] = *n;
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  for (size_t i = 0; i + 1 < count; ++i)
    if (numbers[i] > 255) return std::nullopt;
  uint64_t last = numbers[count - 1];
  // The last part fills all the bytes that the earlier parts leave, so its limit is 256 to the
  // power 5 - count. "192.168.257" has three parts: 257 is below 65536 and fills two bytes as 1
  // and 1, giving 192.168.1.1. With four parts the limit is 256. The loop above has stored at
  // least one part, so count - 1 is a valid index.
  if (last >= (uint64_t{1} << (8 * (5 - count)))) return std::nullopt;
  uint64_t address = last;
  for (size_t i = 0; i + 1 < count; ++i) address += numbers[i] << (8 * (3 - i));
  return static_cast<uint32_t>(address);
}

std::string serialize_ipv4(uint32_t address) {
  char out[16];
  int n = std::snprintf(out, sizeof out, "%u.%u.%u.%u", address >> 24, (address >> 16) & 0xFF,
                        (address >> 8) & 0xFF, address & 0xFF);
  return std::string(out, static_cast<size_t>(n));
}

std::optional<std::array<uint16_t, 8>> parse_ipv6(std::string_view s) {
  std::array<uint16_t, 8> address{};
  size_t piece = 0;
  std::optional<size_t> compress;
  size_t p = 0;
  const auto at = [&](size_t i) { return i < s.size() ? s[i] : '\0'; };
  const auto eof = [&] { return p >= s.size(); };

  if (at(p) == ':') {
    if (at(p + 1) != ':') return std::nullopt;
    p += 2;
    // "::" stands for at least one zero piece, so piece moves past it. compress holds the index
    // after that piece, where the groups following the gap begin.
    compress = ++piece;
  }
  while (!eof()) {
    if (piece == 8) return std::nullopt;
    // The colon that ends a group is consumed with the group, so one found here is the second of a
    // "::". Only one gap is allowed, as two would leave their lengths unknown.
    if (s[p] == ':') {
      if (compress) return std::nullopt;
      ++p;
      compress = ++piece;
      continue;
    }
    unsigned value = 0;
    size_t length = 0;
    while (length < 4 && !eof() && hex_value(s[p]) >= 0) {
      value = value * 0x10 + static_cast<unsigned>(hex_value(s[p]));
      ++p;
      ++length;
    }
    if (!eof() && s[p] == '.') {
      // An embedded IPv4 address fills the last two pieces.
      if (length == 0) return std::nullopt;
      // The digits were read as hex before the dot showed up; going back lets them be read again
      // as decimal. Two pieces must still be free, hence the limit of 6 below.
      p -= length;
      if (piece > 6) return std::nullopt;
      int numbers_seen = 0;
      while (!eof()) {
        int ipv4_piece = -1;
        if (numbers_seen > 0) {
          if (s[p] == '.' && numbers_seen < 4)
            ++p;
          else
            return std::nullopt;
        }
        if (eof() || !is_ascii_digit(s[p])) return std::nullopt;
        while (!eof() && is_ascii_digit(s[p])) {
          int number = s[p] - '0';
          if (ipv4_piece == -1)
            ipv4_piece = number;
          else if (ipv4_piece == 0)
            return std::nullopt;
          else
            ipv4_piece = ipv4_piece * 10 + number;
          if (ipv4_piece > 255) return std::nullopt;
          ++p;
        }
        address[piece] = static_cast<uint16_t>(address[piece] * 0x100 + ipv4_piece);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++piece;
      }
      if (numbers_seen != 4) return std::nullopt;
      break;
    } else if (!eof() && s[p] == ':') {
      ++p;
      // A single colon at the end is refused, as in "1:". In "1::" another colon follows, and the
      // next round takes it as the gap.
      if (eof()) return std::nullopt;
    } else if (!eof()) {
      return std::nullopt;
    }
    address[piece] = static_cast<uint16_t>(value);
    ++piece;
  }
  if (compress) {
    // Moves the groups after the gap to the end, last one first, and leaves zeros behind. "1::2:3"
    // has stored 1, 0, 2, 3 with compress 2 and piece 4, so swaps is 2: indexes 3 and 7 change
    // places, then 2 and 6, giving 1, 0, 0, 0, 0, 0, 2, 3.
    size_t swaps = piece - *compress;
    piece = 7;
    while (piece != 0 && swaps > 0) {
      std::swap(address[piece], address[*compress + swaps - 1]);
      --piece;
      --swaps;
    }
  } else if (piece != 8) {
    return std::nullopt;
  }
  return address;
}

std::string serialize_ipv6(const std::array<uint16_t, 8>& address) {
  // Compress the first longest run of two or more zero pieces.
  size_t best_start = 8, best_len = 1;
  for (size_t i = 0; i < 8;) {
    if (address[i] != 0) {
      ++i;
      continue;
    }
    size_t j = i;
    while (j < 8 && address[j] == 0) ++j;
    // best_len starts at 1, so a lone zero piece is not compressed, and the strict comparison
    // keeps the first of two equal runs.
    if (j - i > best_len) {
      best_start = i;
      best_len = j - i;
    }
    i = j;
  }
  std::string out = "[";
  bool ignore0 = false;
  for (size_t i = 0; i < 8; ++i) {
    if (ignore0 && address[i] == 0) continue;
    ignore0 = false;
    if (i == best_start) {
      // The piece before the run has already written one colon, so one more makes "::"; at index 0
      // there is none and both are written. 1, 0, 0, 0, 0, 0, 2, 3 gives "[1::2:3]". Zeros after
      // the run has ended are written as 0.
      out += i == 0 ? "::" : ":";
      ignore0 = true;
      continue;
    }
    char piece[8];
    int n = std::snprintf(piece, sizeof piece, "%x", address[i]);
    out.append(piece, static_cast<size_t>(n));
    if (i != 7) out.push_back(':');
  }
  out.push_back(']');
  return out;
}

std::optional<std::string> parse_opaque_host(std::string_view input) {
  for (char c : input)
    if (is_forbidden_host_byte(static_cast<unsigned char>(c))) return std::nullopt;
  std::string out;
  out.reserve(input.size());
  // Control characters and the bytes of non-ASCII characters are escaped; a '%' already in the
  // input stays as it is. An empty input gives an empty host.
  detail::percent_encode(out, input, detail::EncodeSet::c0_control);
  return out;
}

// Code points whose IDNA mapping changed after the Unicode 15.0 tables that
// ICU 72 carries: letters whose case mapping came after IDNA2003 are now
// mapped like any other, CJK compatibility ideographs follow their corrected
// decompositions, and some default-ignorable fillers and format characters
// are ignored instead of refused. Returns the replacement (possibly empty),
// or nullopt when the code point is left to ICU.
std::optional<std::u32string_view> newer_idna_mapping(char32_t cp) {
  static constexpr char32_t kNuskhuri[] = U"\u2D00\u2D01\u2D02\u2D03\u2D04\u2D05\u2D06\u2D07\u2D08\u2D09"
                                          U"\u2D0A\u2D0B\u2D0C\u2D0D\u2D0E\u2D0F\u2D10\u2D11\u2D12\u2D13"
                                          U"\u2D14\u2D15\u2D16\u2D17\u2D18\u2D19\u2D1A\u2D1B\u2D1C\u2D1D"
                                          U"\u2D1E\u2D1F\u2D20\u2D21\u2D22\u2D23\u2D24\u2D25";
  // The two ranges run in step: U+10A0 is offset 0 and U+10C5 is offset 37, U+2D25. The array is
  // static, so the returned view outlives the call.
  if (cp >= 0x10A0 && cp <= 0x10C5) return std::u32string_view(kNuskhuri + (cp - 0x10A0), 1);
  switch (cp) {
    case 0x10C7: return U"\u2D27";
    case 0x10CD: return U"\u2D2D";
    case 0x04C0: return U"\u04CF";
    case 0x1E9E: return U"\u00DF";
    case 0x2132: return U"\u214E";
    case 0x2183: return U"\u2184";
    case 0x2F868: return U"\u36FC";
    case 0x2F874: return U"\u5F53";
    case 0x2F91F: return U"\U000243AB";
    case 0x2F95F: return U"\u7AEE";
    case 0x2F9BF: return U"\u45D7";
    case 0x115F: case 0x1160: case 0x17B4: case 0x17B5: case 0x180E: case 0x3164: case 0xFFA0:
      return U"";
    default: break;
  }
  if ((cp >= 0x206A && cp <= 0x206F) || (cp >= 0x1D173 && cp <= 0x1D17A)) return U"";
  return std::nullopt;
}

// Applies newer_idna_mapping to valid UTF-8; false when nothing changed.
bool apply_newer_idna_mappings(std::string_view domain, std::string& out) {
  bool changed = false;
  for (size_t i = 0; i < domain.size();) {
    if (static_cast<unsigned char>(domain[i]) < 0x80) {
      if (changed) out.push_back(domain[i]);
      ++i;
      continue;
    }
    size_t start = i;
    char32_t cp = text::next_code_point(domain, i);
    auto replacement = newer_idna_mapping(cp);
    if (!replacement) {
      if (changed) out.append(domain.substr(start, i - start));
      continue;
    }
    if (!changed) {
      // The text before the first replacement is copied only now; until then nothing is written,
      // and out is left untouched when the result is false.
      out.assign(domain.substr(0, start));
      changed = true;
    }
    for (char32_t r : *replacement) text::append_utf8(out, r);
  }
  return changed;
}

// IDNA with the options browsers use for hosts: nontransitional, bidi and
// joiner checks on, hyphen and DNS length checks only when strict.
const UIDNA* idna_processor(bool strict) {
  // Both processors are opened on the first call, whichever is asked for, and stay open for later
  // ones. A failed open leaves null, which domain_to_ascii tests for.
  static const UIDNA* const lenient = [] {
    UErrorCode status = U_ZERO_ERROR;
    return uidna_openUTS46(UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII |
                               UIDNA_NONTRANSITIONAL_TO_UNICODE,
                           &status);
  }();
  static const UIDNA* const strict_processor = [] {
    UErrorCode status = U_ZERO_ERROR;
    return uidna_openUTS46(UIDNA_USE_STD3_RULES | UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ |
                               UIDNA_NONTRANSITIONAL_TO_ASCII | UIDNA_NONTRANSITIONAL_TO_UNICODE,
                           &status);
  }();
  return strict ? strict_processor : lenient;
}

}  // namespace

std::string percent_decode(std::string_view input) {
  std::string out;
  out.reserve(input.size());
  for (size_t i = 0; i < input.size(); ++i) {
    // A '%' without two hex digits after it is kept, as in "%4" or "%zz". Decoded output is not
    // read again: "%2541" gives "%41", not "A".
    if (input[i] == '%' && i + 2 < input.size() && hex_value(input[i + 1]) >= 0 &&
        hex_value(input[i + 2]) >= 0) {
      out.push_back(static_cast<char>(hex_value(input[i + 1]) * 16 + hex_value(input[i + 2])));
      i += 2;
    } else {
      out.push_back(input[i]);
    }
  }
  return out;
}

std::optional<std::string> domain_to_ascii(std::string_view domain, bool be_strict) {
  bool ascii = true;
  for (char c : domain) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
  // An ASCII domain that IDNA would reject (bad Punycode, a lone joiner in an
  // A-label, ...) is still taken as it stands: real sites use such names.
  // Since a successful IDNA pass leaves ASCII unchanged but for case, ASCII
  // needs nothing more than lower-casing.
  if (ascii && !be_strict) {
    if (domain.empty()) return std::nullopt;
    return text::ascii_lower(domain);
  }
  std::string remapped;
  // domain becomes a view into remapped, which therefore has to live until the conversion below is
  // done.
  if (apply_newer_idna_mappings(domain, remapped)) domain = remapped;
  const UIDNA* idna = idna_processor(be_strict);
  if (idna == nullptr) return std::nullopt;
  if (domain.size() > INT32_MAX / 4) return std::nullopt;
  std::string out(domain.size() + 16, '\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    UErrorCode status = U_ZERO_ERROR;
    UIDNAInfo info = UIDNA_INFO_INITIALIZER;
    int32_t length = uidna_nameToASCII_UTF8(idna, domain.data(), static_cast<int32_t>(domain.size()),
                                            out.data(), static_cast<int32_t>(out.size()), &info, &status);
    // On overflow ICU reports the length it needs, so the second attempt has a buffer of that
    // size.
    if (status == U_BUFFER_OVERFLOW_ERROR && attempt == 0) {
      out.assign(static_cast<size_t>(length), '\0');
      continue;
    }
    if (U_FAILURE(status)) return std::nullopt;
    uint32_t errors = info.errors;
    if (!be_strict)
      errors &= ~static_cast<uint32_t>(UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG |
                                       UIDNA_ERROR_DOMAIN_NAME_TOO_LONG | UIDNA_ERROR_LEADING_HYPHEN |
                                       UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4);
    // With empty labels excused in lenient mode, the length test is what refuses a host made up
    // only of dropped characters, such as a lone U+3164.
    if (errors != 0 || length == 0) return std::nullopt;
    out.resize(static_cast<size_t>(length));
    return out;
  }
  return std::nullopt;
}

namespace detail {

std::optional<std::string> parse_host(std::string_view input, bool is_opaque) {
  // Brackets are looked at before is_opaque, so IPv6 addresses are read alike for both kinds of
  // URL.
  if (!input.empty() && input.front() == '[') {
    if (input.size() < 2 || input.back() != ']') return std::nullopt;
    auto address = parse_ipv6(input.substr(1, input.size() - 2));
    if (!address) return std::nullopt;
    return serialize_ipv6(*address);
  }
  if (is_opaque) return parse_opaque_host(input);

  std::string domain = percent_decode(input);
  // Bytes that do not decode as UTF-8 become U+FFFD, which IDNA refuses.
  if (!text::is_valid_utf8(domain)) return std::nullopt;
  auto ascii_domain = domain_to_ascii(domain, false);
  if (!ascii_domain) return std::nullopt;
  // The test comes after decoding and IDNA because both can bring in such bytes: "%2F" is harmless
  // in the raw input but is a slash by now.
  for (char c : *ascii_domain)
    if (is_forbidden_domain_byte(static_cast<unsigned char>(c))) return std::nullopt;
  if (ends_in_a_number(*ascii_domain)) {
    auto address = parse_ipv4(*ascii_domain);
    if (!address) return std::nullopt;
    return serialize_ipv4(*address);
  }
  return ascii_domain;
}

}  // namespace detail

}  // namespace vellumry::url
