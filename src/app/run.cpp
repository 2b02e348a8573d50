#include "app/run.hpp"

#include <stdexcept>

#include "app/batch.hpp"
#include "app/input.hpp"
#include "cli/parse.hpp"
#include "converter/converter.hpp"
#include "converter/wrap.hpp"
#include "html/parse.hpp"
#include "images/images.hpp"
#include "platform/io.hpp"
#include "platform/terminal.hpp"
#include "util/text.hpp"

namespace vellumry::app {

namespace {

constexpr std::string_view kBannerTitle =
    "Vellumry 1.6.2: HTML to Markdown Converter - Copyright (c) 2026 The Vellumry developers\n";
constexpr std::string_view kBannerRule = "=====================================================================\n";

Result<int> single_document(Result<std::string> html, const cli::Args& args, bool heading_links,
                            const Diagnostics& diagnostics) {
  if (!html) return std::unexpected(html.error());
  std::optional<std::string> base_url;
  if (args.input && is_http_url(*args.input)) base_url = *args.input;
  Result<std::string> markdown = [&]() -> Result<std::string> {
    if (args.download_images) {
      return images::convert_with_images(*html, args, diagnostics, [&](const std::string& h) {
        return convert_html(h, args, base_url, heading_links, diagnostics);
      });
    }
    return convert_html(*html, args, base_url, heading_links, diagnostics);
  }();
  if (!markdown) return std::unexpected(markdown.error());
  if (auto written = write_output(*markdown, args, diagnostics); !written) return std::unexpected(written.error());
  return 0;
}

}  // namespace

Result<std::string> convert_html(const std::string& html, const cli::Args& args,
                                 const std::optional<std::string>& base_url, bool heading_links,
                                 const Diagnostics& diagnostics) {
  diagnostics.progress("Parsing HTML...\n");
  html::DocumentTree tree = html::parse_document(html);
  diagnostics.progress("Converting to Markdown...\n");
  converter::ConverterOptions options;
  options.base_url = base_url;
  options.heading_links = heading_links;
  options.html_anchors_hidden = args.html_anchors_hidden;
  options.gfm = args.gfm;
  auto markdown = converter::MarkdownConverter::convert(tree, options);
  if (!markdown) return fail("Failed to convert to Markdown: " + markdown.error().text());
  if (args.wrap > 0) {
    diagnostics.progress("Wrapping lines at " + std::to_string(args.wrap) + " characters...\n");
    return converter::wrap_markdown(*markdown, args.wrap);
  }
  return std::move(*markdown);
}

Result<void> write_output(const std::string& markdown, const cli::Args& args, const Diagnostics& diagnostics) {
  if (!args.output) {
    // A failure to write the Markdown itself ends the thread abnormally: the
    // reader of standard output has gone and there is no one left to tell.
    if (auto written = platform::write_stdout(markdown); !written)
      throw std::runtime_error("failed printing to stdout: " + written.error().message());
    return {};
  }
  const std::string& path = *args.output;
  diagnostics.progress("Writing to file: " + path + "\n");
  if (auto written = platform::write_file(path, markdown); !written)
    return fail("Failed to write output file '" + path + "': " + written.error().message());
  diagnostics.progress("Successfully wrote " + std::to_string(markdown.size()) + " bytes to " + path + "\n");
  return {};
}

Result<int> run_conversion(cli::Args args) {
  if (!args.input && !args.directory && platform::stdin_is_terminal()) {
    if (auto printed = cli::print_long_help(); !printed) return std::unexpected(printed.error());
    return 0;
  }
  Diagnostics diagnostics(args.verbose);
  diagnostics.print(kBannerTitle);
  diagnostics.print(kBannerRule);
  diagnostics.print("\n");

  const bool heading_links = args.heading_links_mode();

  if (args.directory) {
    return convert_directory(*args.directory, args, heading_links, diagnostics,
                             [&](const std::string& html, const cli::Args& file_args) -> Result<std::string> {
                               auto convert = [&](const std::string& h) {
                                 return convert_html(h, file_args, std::nullopt, heading_links, diagnostics);
                               };
                               if (file_args.download_images)
                                 return images::convert_with_images(html, file_args, diagnostics, convert);
                               return convert(html);
                             });
  }
  if (!args.input) return single_document(read_standard_input(diagnostics), args, heading_links, diagnostics);
  const std::string& input = *args.input;
  if (text::to_lower(input).ends_with(".chm")) return fail("CHM conversion is not available in this build yet");
  if (input == "-") return single_document(read_standard_input(diagnostics), args, heading_links, diagnostics);
  if (is_http_url(input)) return single_document(fetch_page(input, diagnostics), args, heading_links, diagnostics);
  return single_document(read_input_file(input, diagnostics), args, heading_links, diagnostics);
}

}  // namespace vellumry::app
