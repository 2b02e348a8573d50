#pragma once
// The converter tests' one way from HTML text to Markdown: parsed as the
// program parses a page, converted with the options the case names.
#include <string>
#include <string_view>

#include "converter/converter.hpp"
#include "html/parse.hpp"

namespace vellumry::testing {

inline std::string convert(std::string_view html, const converter::ConverterOptions& options = {}) {
  return converter::MarkdownConverter::convert(html::parse_document(html), options);
}

// The default options, heading-links mode on or off.
inline converter::ConverterOptions heading_links(bool on) {
  converter::ConverterOptions options;
  options.heading_links = on;
  return options;
}

}  // namespace vellumry::testing
