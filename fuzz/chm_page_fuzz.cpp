// One CHM page's text before conversion: the declared character set found in
// the bytes, the decoding (a byte-order mark first), the ids collected from
// the HTML text, and heading levels shifted by 0 to 7.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "chm/page.hpp"
#include "encoding/encoding.hpp"
#include "util/text.hpp"

namespace {

using namespace vellumry;

[[noreturn]] void fail(const char* what, std::string_view detail) {
  std::fprintf(stderr, "chm_page_fuzz: %s: [%.*s]\n", what, static_cast<int>(detail.size()), detail.data());
  std::abort();
}

// Lines, a last one without a line feed included.
std::size_t lines(std::string_view s) {
  return static_cast<std::size_t>(std::count(s.begin(), s.end(), '\n')) + (!s.empty() && !s.ends_with('\n'));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const auto declared = chm::detect_charset(bytes);
  const encoding::Encoding enc = declared.value_or(encoding::Encoding::windows_1252);
  const encoding::Decoded decoded = chm::decode_bytes(bytes, enc);
  if (!text::is_valid_utf8(decoded.text)) fail("decoded text is not UTF-8", decoded.text);

  for (const std::string& id : chm::collect_ids(decoded.text)) {
    if (decoded.text.find(id) == std::string::npos) fail("id not written in the page", id);
  }
  const unsigned shift = size % 8;
  const std::string shifted = chm::adjust_heading_levels(decoded.text, shift);
  if (lines(shifted) != lines(decoded.text)) fail("heading shift changed the line count", shifted);
  return 0;
}
