#include "pipeline/pipeline.hpp"

#include <stdexcept>

#include "converter/wrap.hpp"
#include "html/parse.hpp"
#include "platform/io.hpp"

namespace vellumry::pipeline {

Result<std::string> convert_html(const std::string& html, const ConvertOptions& options,
                                 const Diagnostics& diagnostics) {
  diagnostics.progress("Parsing HTML...\n");
  html::DocumentTree tree = html::parse_document(html);
  diagnostics.progress("Converting to Markdown...\n");
  auto markdown = converter::MarkdownConverter::convert(tree, options.converter);
  if (!markdown) return fail("Failed to convert to Markdown: " + markdown.error().text());
  if (options.wrap > 0) {
    diagnostics.progress("Wrapping lines at " + std::to_string(options.wrap) + " characters...\n");
    return converter::wrap_markdown(*markdown, options.wrap);
  }
  return std::move(*markdown);
}

Result<void> write_output(const std::string& markdown, const std::optional<std::string>& output,
                          const Diagnostics& diagnostics) {
  if (!output) {
    // A failure to write the Markdown itself ends the thread abnormally: the
    // reader of standard output has gone and there is no one left to tell.
    if (auto written = platform::write_stdout(markdown); !written)
      throw std::runtime_error("failed printing to stdout: " + written.error().message());
    return {};
  }
  const std::string& path = *output;
  diagnostics.progress("Writing to file: " + path + "\n");
  if (auto written = platform::write_file(path, markdown); !written)
    return fail("Failed to write output file '" + path + "': " + written.error().message());
  diagnostics.progress("Successfully wrote " + std::to_string(markdown.size()) + " bytes to " + path + "\n");
  return {};
}

}  // namespace vellumry::pipeline
