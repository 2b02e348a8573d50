#pragma once
// The steps every kind of run shares: one HTML text to Markdown, and the
// finished Markdown to its destination.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "converter/converter.hpp"
#include "html/document_tree.hpp"
#include "platform/diagnostics.hpp"
#include "util/error.hpp"

namespace vellumry::pipeline {

struct ConvertOptions {
  converter::ConverterOptions converter;
  std::uint64_t wrap = 0;  // 0: no re-flow
};

// What one thread keeps from one document to the next (page faults are
// dear): the tree, the input read into one buffer and a spent Markdown buffer
// to write the next Markdown into, each keeping its capacity.
struct Workspace {
  html::DocumentTree tree;
  // Converting it rewrites its line ends in place (CR and CR LF become LF,
  // as the parser reads them) instead of in a copy.
  std::string input;
  std::string markdown;
  // One huge document must not pin its memory for the rest of the run: a
  // buffer it grew past this is given back after it.
  static constexpr std::size_t kKeepBytes = std::size_t{64} << 20;
  void finish_document();
  // Hands a written Markdown buffer back for the next document.
  void recycle(std::string&& spent);
};

// Parses, converts and (with a wrap width) re-flows one HTML text.
Result<std::string> convert_html(const std::string& html, const ConvertOptions& options,
                                 const Diagnostics& diagnostics);
// The same for a text the caller gives up: its line ends are rewritten in
// place, where the text given by reference would be copied.
Result<std::string> convert_html(std::string&& html, const ConvertOptions& options, const Diagnostics& diagnostics);
// The same with a workspace's buffers; `html` may be the workspace's input,
// which is then rewritten in place.
Result<std::string> convert_html(std::string_view html, const ConvertOptions& options, const Diagnostics& diagnostics,
                                 Workspace& workspace);

// Writes the Markdown to the output file, or to standard output when there is none.
Result<void> write_output(const std::string& markdown, const std::optional<std::string>& output,
                          const Diagnostics& diagnostics);

}  // namespace vellumry::pipeline
