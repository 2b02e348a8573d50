// Headings, element ids and in-page links pointed at headings.
#include "converter/converter.hpp"
#include "converter/text_rules.hpp"
#include "util/text.hpp"

namespace vellumry::converter {

namespace {

std::optional<std::string_view> non_empty_attribute(const html::DocumentTree& tree, html::NodeId element,
                                                    std::string_view name) {
  auto value = tree.attribute(element, name);
  if (!value || value->empty()) return std::nullopt;
  return value;
}

std::optional<std::string_view> non_empty_id(const html::DocumentTree& tree, html::NodeId element) {
  return non_empty_attribute(tree, element, "id");
}

}  // namespace

void MarkdownConverter::register_anchor(std::string_view id) {
  anchor_registry.insert_or_assign(std::string(id), current_heading_anchor.value_or(std::string()));
}

void MarkdownConverter::write_anchor(std::string_view id, AnchorForm form) {
  // The id is attribute-escaped so that no id can close the attribute or open markup.
  std::string anchor = "<a id=\"" + escape_attribute(id) + "\">";
  if (html_anchors_hidden) anchor += "&#8203;";
  anchor += "</a>";
  // Inside a heading or link text a block anchor would break the line.
  if (form == AnchorForm::Block && !one_line()) {
    anchor += "\n\n";
    push_structure(anchor);
  } else {
    push_text(anchor);
  }
}

void MarkdownConverter::anchor_for_id(NodeId element, AnchorForm form) {
  auto id = non_empty_id(tree_, element);
  // A named anchor (an a without href) is known by its name when it has no id.
  if (!id && tree_.local_name(element) == "a") id = non_empty_attribute(tree_, element, "name");
  if (!id) return;
  if (heading_links) {
    register_anchor(*id);
    if (tree_.local_name(element) == "a" && text::trim_white_space(tree_.text_content(element)).empty())
      anchors_before_content_.emplace_back(*id);
    return;
  }
  if (form == AnchorForm::Block) ensure_blank_line();
  write_anchor(*id, form);
}

std::string MarkdownConverter::resolve_in_page_link(std::string target) const {
  if (!heading_links || target.empty() || target.front() != '#') return target;
  auto it = anchor_registry.find(target.substr(1));
  if (it == anchor_registry.end()) return target;
  std::string resolved = "#";
  resolved.append(it->second);
  return resolved;
}

WalkTask MarkdownConverter::heading(NodeId element, int level) {
  ensure_blank_line();
  auto id = non_empty_id(tree_, element);

  if (heading_links && gfm) {
    std::string slug = heading_slug(tree_.text_content(element));
    if (!slug.empty()) {
      current_heading_anchor = slug;
      register_anchor(slug);
      for (const std::string& anchor : anchors_before_content_) register_anchor(anchor);
      anchors_before_content_.clear();
      if (id && *id != slug) register_anchor(*id);
      // An empty named anchor standing right before the heading belongs to it.
      for (NodeId s = tree_.previous_sibling(element); s != html::kNoNode; s = tree_.previous_sibling(s)) {
        if (tree_.is_text(s)) {
          if (text::trim_white_space(tree_.text(s)).empty()) continue;
          break;
        }
        if (!tree_.is_element(s)) continue;
        if (tree_.local_name(s) == "a") {
          auto anchor_id = non_empty_id(tree_, s);
          if (!anchor_id && !tree_.attribute(s, "href")) anchor_id = non_empty_attribute(tree_, s, "name");
          if (anchor_id && *anchor_id != slug && text::trim_white_space(tree_.text_content(s)).empty())
            register_anchor(*anchor_id);
        }
        break;
      }
    }
  }

  if (!heading_links && id) write_anchor(*id, AnchorForm::Block);

  // Only a heading that starts its line has a closing sequence to lose.
  const bool starts_line = !one_line() && cell_depth_ == 0;
  push_structure(std::string(static_cast<size_t>(level), '#'));
  push_space();
  const size_t text_start = markdown_buffer.size();
  bool saved = at_block_start;
  at_block_start = true;
  // A heading is one line: block boundaries inside it are spaces.
  ++inline_only_;
  co_await convert_children(element);
  if (starts_line && flushed_.empty()) escape_closing_hashes(text_start);
  --inline_only_;
  at_block_start = saved;
  ensure_newline();
}

}  // namespace vellumry::converter
