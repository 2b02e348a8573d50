#pragma once
// HTML to Markdown: one walk over the document tree appending to one buffer.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "converter/walk.hpp"
#include "html/document_tree.hpp"
#include "url/url.hpp"

namespace vellumry::converter {

struct ConverterOptions {
  std::optional<std::string> base_url;
  bool heading_links = true;
  bool html_anchors_hidden = false;
  bool gfm = true;
};

struct ConversionError {
  enum class Kind { ParseError, IoError, UnsupportedElement, InvalidState, EncodingError };
  Kind kind;
  std::string value;
  // "Failed to parse HTML: {}" and its siblings.
  std::string text() const;
};

class MarkdownConverter {
 public:
  // The Markdown of a document: trimmed and ending in one line feed, or empty.
  static std::expected<std::string, ConversionError> convert(const html::DocumentTree& document,
                                                             const ConverterOptions& options);

 private:
  using NodeId = html::NodeId;
  enum class AnchorForm { Block, Inline };

  MarkdownConverter(const html::DocumentTree& tree, const ConverterOptions& options);

  // Output operations: every handler writes through these.
  void push_text(std::string_view t);
  void push_space();
  void push_newline();
  void ensure_newline();
  void ensure_blank_line();

  // The walk.
  WalkTask convert_children(NodeId element);
  WalkTask convert_element(NodeId element);
  // The text rule: whitespace, spacing and escaping of one text node.
  void text_node(NodeId node);

  // Handlers.
  WalkTask paragraph(NodeId element);
  WalkTask sectioning_container(NodeId element);
  WalkTask heading(NodeId element, int level);
  WalkTask list(NodeId element, bool ordered);
  WalkTask list_item(NodeId element);
  WalkTask blockquote(NodeId element);
  WalkTask definition_term(NodeId element);
  WalkTask definition_description(NodeId element);
  WalkTask figure(NodeId element);
  WalkTask figcaption(NodeId element);
  void thematic_break();
  void code_block(NodeId element);
  void inline_code(NodeId element);
  WalkTask table(NodeId element);
  WalkTask table_row_outside(NodeId element);
  WalkTask table_cell_outside(NodeId element);
  WalkTask cell_text(NodeId cell, std::string& out);
  WalkTask link(NodeId element);
  void image(NodeId element);
  // The optional title and the closing parenthesis of a link or image.
  void close_target(std::optional<std::string_view> title);
  WalkTask wrapped(NodeId element, std::string_view open, std::string_view close);
  WalkTask span(NodeId element);

  // Anchors and in-page links.
  void register_anchor(std::string_view id);
  void anchor_for_id(NodeId element, AnchorForm form);
  void write_anchor(std::string_view id, AnchorForm form);
  std::string resolve_in_page_link(std::string target) const;
  std::string resolve_link_target(std::string_view href) const;

  bool is_block_element(NodeId element) const;
  std::string finish();

  const html::DocumentTree& tree_;

  std::string markdown_buffer;
  bool at_block_start = true;
  bool ends_with_newline = true;
  bool block_gap_pending = false;
  std::vector<bool> list_kinds;
  std::vector<std::uint64_t> list_counters;
  std::uint32_t quote_depth = 0;
  bool in_table = false;
  // Bytes that repeated copies of spanning cells may still add (set per document).
  std::uint64_t span_copy_budget = 0;
  std::optional<std::string> current_heading_anchor;
  std::unordered_map<std::string, std::string> anchor_registry;

  std::optional<std::string> base_url;
  bool heading_links;
  bool html_anchors_hidden;
  bool gfm;
  // The base URL parsed once, on first use (outer optional: not tried yet).
  mutable std::optional<std::optional<url::Url>> parsed_base_url_;
};

}  // namespace vellumry::converter
