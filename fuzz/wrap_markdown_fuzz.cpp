// Line wrapping of converted pages: the first byte picks a width of 1 to 200,
// the rest is HTML made UTF-8 and converted as the program does. Wrapping must
// change no word and no structure of what a reader's renderer shows, apart
// from soft line breaks.
#include <cstdint>
#include <string>
#include <string_view>

#include "content/content.hpp"
#include "converter/converter.hpp"
#include "encoding/encoding.hpp"
#include "html/parse.hpp"
#include "markdown/wrap.hpp"
#include "oracle.hpp"
#include "util/text.hpp"

namespace {

using namespace vellumry;

[[noreturn]] void fail(std::uint64_t width, std::string_view what, std::string_view markdown) {
  fuzz::report("wrap_markdown_fuzz", "width " + std::to_string(width), what, markdown);
}

// Table rows are re-flowed like prose when they are longer than the width,
// which takes the table apart by design; such pages say nothing about words.
bool has_long_table_row(std::string_view md, std::uint64_t width) {
  for (std::size_t start = 0; start < md.size();) {
    std::size_t eol = md.find('\n', start);
    if (eol == std::string_view::npos) eol = md.size();
    if (md[start] == '|' && eol - start > width) return true;
    start = eol + 1;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::uint64_t width = 1 + data[0] % 200;
  const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::string input = encoding::decode(bytes, encoding::Encoding::utf_8).text;
  html::DocumentTree tree = html::parse_document(input);
  // A first byte from 200 up wraps the page's main content alone.
  if (data[0] >= 200) content::select_content(tree, {.mode = content::Mode::Main});
  converter::ConverterOptions options;
  options.heading_links = true;
  const std::string md = converter::MarkdownConverter::convert(tree, options);

  const std::string wrapped = markdown::wrap_markdown(md, width);
  if (!text::is_valid_utf8(wrapped)) fail(width, "output is not UTF-8", wrapped);
  if (!md.empty() && (!wrapped.ends_with('\n') || wrapped.ends_with("\n\n")))
    fail(width, "not ending in one line feed", wrapped);
  if (has_long_table_row(md, width)) return 0;
  // Cells spanning many columns inside others are copied up to the
  // converter's budget: megabytes from a few bytes, too slow to render under
  // the sanitizers, and only repeating cells that smaller inputs check.
  if (md.size() > (1u << 20)) return 0;
  if (auto fault = fuzz::rendering_differs(md, wrapped)) fail(width, *fault, wrapped);
  return 0;
}
