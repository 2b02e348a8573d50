// Headings: their text as a renderer shows it, their slugs, and a link
// around a heading written inside it.
#include <algorithm>

#include "converter/converter.hpp"
#include "markdown/escape.hpp"
#include "markdown/slug.hpp"
#include "util/text.hpp"

namespace vellumry::converter {

std::string MarkdownConverter::heading_text(NodeId heading) const {
  // The spacing follows the text rule and the one-line writing of headings;
  // a picture shows no text but keeps the spaces on either side apart.
  constexpr char kPicture = '\x01';
  std::string shown;
  std::string scratch;
  auto space = [&] {
    if (!shown.empty() && shown.back() != ' ') shown.push_back(' ');
  };
  auto first_is_space = [](std::string_view t) {
    size_t pos = 0;
    return text::is_white_space(text::next_code_point(t, pos));
  };
  auto last_is_space = [](std::string_view t) {
    size_t pos = t.size();
    return text::is_white_space(text::previous_code_point(t, pos));
  };
  auto separates = [&](NodeId element) { return is_block_element(element) || tree_.local_name(element) == "br"; };
  NodeId n = tree_.first_child(heading);
  while (n != html::kNoNode) {
    bool descend = false;
    if (tree_.is_text(n)) {
      const std::string_view t = tree_.text(n);
      markdown::normalize_whitespace_into(t, scratch);
      if (!t.empty() && (scratch.empty() || first_is_space(t))) space();
      shown += scratch;
      if (!scratch.empty() && last_is_space(t)) space();
    } else if (tree_.is_element(n) && !is_skipped_element(n)) {
      const std::string_view name = tree_.local_name(n);
      if (name == "img") {
        shown.push_back(kPicture);
      } else if (name == "code") {
        // A code span shows its code as it is, line ends as spaces.
        scratch = tree_.text_content(n);
        for (char& c : scratch)
          if (c == '\n' || c == '\r') c = ' ';
        shown += scratch;
      } else {
        if (separates(n)) space();
        descend = tree_.first_child(n) != html::kNoNode;
      }
    }
    if (descend) {
      n = tree_.first_child(n);
      continue;
    }
    while (n != heading && tree_.next_sibling(n) == html::kNoNode) {
      n = tree_.parent(n);
      if (n != heading && separates(n)) space();
    }
    if (n == heading) break;
    n = tree_.next_sibling(n);
  }
  std::erase(shown, kPicture);
  while (!shown.empty() && shown.back() == ' ') shown.pop_back();
  return shown;
}

WalkTask MarkdownConverter::heading(NodeId element, int level) {
  // Inside a link's text a heading is text: a renderer shows no heading there.
  if (lines_.in_link_text()) {
    co_await convert_children(element);
    co_return;
  }
  lines_.ensure_blank_line();
  auto id = non_empty_id(element);

  if (heading_links && gfm) {
    std::string slug = markdown::heading_slug(heading_text(element));
    if (!slug.empty()) {
      if (anchors_.given) anchors_.given->bases.push_back(slug);
      slug = anchors_.heading_ids.next(std::move(slug));
      if (anchors_.given) anchors_.given->slugs.push_back(slug);
      anchors_.current_heading = slug;
      register_anchor(slug, element);
      for (const NamedAnchor& anchor : anchors_.before_content) register_anchor(anchor.id, anchor.element);
      anchors_.before_content.clear();
      if (id && *id != slug) register_anchor(*id, element);
      // An empty named anchor standing right before the heading belongs to it.
      for (NodeId s = tree_.previous_sibling(element); s != html::kNoNode; s = tree_.previous_sibling(s)) {
        if (tree_.is_text(s)) {
          if (text::trim_white_space(tree_.text(s)).empty()) continue;
          break;
        }
        if (!tree_.is_element(s)) continue;
        if (tree_.local_name(s) == "a") {
          auto anchor_id = non_empty_id(s);
          if (!anchor_id && !tree_.attribute(s, "href")) anchor_id = non_empty_attribute(s, "name");
          if (anchor_id && *anchor_id != slug && text::trim_white_space(tree_.text_content(s)).empty())
            register_anchor(*anchor_id, s);
        }
        break;
      }
    }
  }

  if (!heading_links && id) write_anchor(*id, AnchorForm::Block);

  // Only a heading that starts its line has a closing sequence to lose.
  const bool starts_line = !lines_.one_line() && lines_.cell().depth == 0;
  lines_.push_structure(std::string(static_cast<size_t>(level), '#'));
  lines_.push_space();
  const size_t text_start = lines_.out().size();
  bool saved = lines_.at_block_start();
  lines_.set_block_start(true);
  // A heading is one line: block boundaries inside it are spaces.
  lines_.enter_one_line();
  if (heading_link_ && heading_link_->heading == element) {
    co_await heading_link_text(element);
  } else {
    co_await convert_children(element);
  }
  if (starts_line && markers_.flushed.empty()) escape_closing_hashes(text_start);
  lines_.leave_one_line();
  lines_.set_block_start(saved);
  lines_.ensure_newline();
}

}  // namespace vellumry::converter
