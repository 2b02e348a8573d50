// Links and images: inline Markdown links with titles, targets resolved
// against the page address, same-page targets shortened to fragments.
#include "converter/converter.hpp"
#include "html/pictures.hpp"
#include "markdown/escape.hpp"
#include "markdown/link_safety.hpp"
#include "url/url.hpp"
#include "util/text.hpp"

namespace vellumry::converter {

namespace {

bool first_is_space(std::string_view t) {
  size_t pos = 0;
  return !t.empty() && text::is_white_space(text::next_code_point(t, pos));
}

bool last_is_space(std::string_view t) {
  size_t pos = t.size();
  return !t.empty() && text::is_white_space(text::previous_code_point(t, pos));
}

// The text content of a link, with a space for each line break and around
// each block: the words on either side must not run together on the link's
// one line.
template <class IsBlock>
void append_link_text(const html::DocumentTree& tree, html::NodeId link, std::string& out, IsBlock is_block) {
  html::NodeId node = tree.first_child(link);
  while (node != html::kNoNode) {
    if (tree.is_text(node)) {
      out.append(tree.text(node));
    } else if (tree.is_element(node) && (tree.local_name(node) == "br" || is_block(node))) {
      out.push_back(' ');
    }
    if (const html::NodeId child = tree.first_child(node); child != html::kNoNode) {
      node = child;
      continue;
    }
    while (node != link && tree.next_sibling(node) == html::kNoNode) {
      node = tree.parent(node);
      if (node != link && is_block(node)) out.push_back(' ');
    }
    if (node == link) break;
    node = tree.next_sibling(node);
  }
}

}  // namespace

std::string MarkdownConverter::resolve_link_target(std::string_view href, bool shorten_same_page) const {
  if (!base_url || href.starts_with("#")) return std::string(href);
  if (!parsed_base_url_) {
    parsed_base_url_ = url::Url::parse(*base_url, buffers_.url);
    if (!*parsed_base_url_) return std::string(href);
  }
  const std::optional<url::Url>& base = *parsed_base_url_;
  if (!base) return std::string(href);

  bool joined = false;
  std::optional<url::Url> resolved = url::Url::parse(href, buffers_.url);
  if (!resolved) {
    resolved = url::Url::parse(href, *base, buffers_.url);
    if (!resolved) return std::string(href);
    joined = true;
  }
  auto fragment = resolved->fragment();
  if (shorten_same_page && fragment && base->serialize(true) == resolved->serialize(true)) {
    std::string same_page = "#";
    same_page.append(*fragment);
    return same_page;
  }
  // An absolute href is written as the author wrote it.
  return joined ? std::string(resolved->href()) : std::string(href);
}

void MarkdownConverter::charge_link_growth(std::string& resolved, std::string_view as_written) {
  // Resolving makes a target longer (the page's address before a relative
  // one, a heading's slug for an id), and a page linking a thousand times to
  // a long heading would write its slug each time. What resolving adds comes
  // out of a budget per document; past it a target is written as it stands.
  if (resolved.size() <= as_written.size()) return;
  const size_t added = resolved.size() - as_written.size();
  if (added <= link_growth_budget_) {
    link_growth_budget_ -= added;
  } else {
    resolved = std::string(as_written);
  }
}

void MarkdownConverter::close_target(std::optional<std::string_view> title) {
  if (title) {
    lines_.push_text(" \"");
    lines_.push_text(markdown::escape_title(*title));
    lines_.push_text("\"");
  }
  lines_.push_text(")");
}

void MarkdownConverter::push_destination(std::string_view target, bool titled) {
  // An empty destination before a title is written "<>": without it the
  // title would be read as the destination and the link would not hold.
  if (target.empty() && titled) {
    lines_.push_text("<>");
    return;
  }
  url_scratch_.clear();
  markdown::append_escaped_url(url_scratch_, target);
  lines_.push_text(url_scratch_);
}

void MarkdownConverter::push_link_text(std::string_view text, bool normalize) {
  // Two scratch strings in turn: each step reads the one before (`text` may be the second).
  std::string_view t = text;
  if (normalize) {
    markdown::normalize_whitespace_into(t, link_scratch_[0]);
    t = link_scratch_[0];
  }
  link_scratch_[1].clear();
  markdown::append_escaped_link_text(link_scratch_[1], t);
  link_scratch_[0].clear();
  markdown::append_escaped_angle(link_scratch_[0], link_scratch_[1]);
  lines_.push_text(link_scratch_[0]);
}

WalkTask MarkdownConverter::anchor_only(NodeId element) {
  anchor_for_id(element, AnchorForm::Inline);
  co_await convert_children(element);
}

WalkTask MarkdownConverter::link(NodeId element) {
  // An a without href is a named anchor, not a link: its content is inline
  // content and its id a place that links point at.
  if (!tree_.attribute(element, "href")) {
    co_await anchor_only(element);
    co_return;
  }
  const std::string_view href = url::trim_c0_and_spaces(tree_.attribute(element, "href").value_or(""));
  // A link that would run script when followed is written as its content
  // only, and so is one inside another's text (a table can put it there): a
  // renderer makes no link of text holding a link, and the outer link's
  // target would be left as text for it to link on into what follows.
  if (markdown::runs_script(href) || lines_.in_link_text()) {
    co_await anchor_only(element);
    co_return;
  }
  const auto title = tree_.attribute(element, "title");
  std::string target = resolve_link_target(href);
  // A link to an id further down is settled once the walk has met it.
  const std::optional<size_t> forward = forward_target(target);
  if (!forward) target = resolve_in_page_link(std::move(target));
  charge_link_growth(target, href);

  LinkTarget destination{std::move(target), forward, title};

  // A link around a heading and nothing else is the heading's text: the
  // heading is written with the link inside it, as a browser shows it.
  if (const NodeId heading = sole_heading(element);
      heading != html::kNoNode && !lines_.one_line() && lines_.cell().depth == 0) {
    link_anchors(element, false);
    heading_link_ = HeadingLink{heading, std::move(destination)};
    co_await convert_element(heading);
    heading_link_.reset();
    co_return;
  }

  const LinkContent content = link_content(element);
  link_text_.clear();
  append_link_text(tree_, element, link_text_, [&](NodeId n) { return is_block_element(n); });
  const std::string_view plain = link_text_;
  const bool spaced = !text::trim_white_space(plain).empty();

  // A link holding blocks stands apart from what is beside it, as a browser
  // shows its blocks; whitespace at the edges of its text stands outside it.
  if (content.blocks && !lines_.at_block_start() && !lines_.out().empty() &&
      (lines_.gap_pending() || (lines_.line_has_content() && !line_holds_only_anchors())) && !lines_.one_line() &&
      lines_.cell().depth == 0)
    lines_.ensure_blank_line();
  if (spaced && first_is_space(plain)) text_rule(" ");
  // The anchors of the link and of what its text holds go before it.
  link_anchors(element, content.formatted);
  co_await write_link(element, destination, content.formatted, plain);
  if (spaced && last_is_space(plain)) text_rule(" ");
  if (content.blocks && !lines_.one_line() && lines_.cell().depth == 0 && content_follows(element)) lines_.want_gap();
}

WalkTask MarkdownConverter::write_link(NodeId content_root, const LinkTarget& destination, bool formatted,
                                       std::string_view plain) {
  escape_bang_before_link();
  lines_.push_text("[");
  if (formatted) {
    // Pictures, code and emphasis are written as in running text.
    lines_.enter_one_line();
    lines_.enter_link_text();
    const bool saved_block_start = lines_.at_block_start();
    lines_.set_block_start(true);
    const size_t text_start = lines_.out().size();
    co_await convert_children(content_root);
    lines_.set_block_start(saved_block_start);
    lines_.leave_link_text();
    // A block that ended the link text owes nothing to the closing bracket.
    lines_.drop_gap();
    lines_.leave_one_line();
    // Its trailing whitespace stands after the link.
    if (lines_.cell().depth > 0) lines_.cell().space_pending = false;
    size_t end = lines_.out().size();
    while (end > text_start && lines_.out()[end - 1] == ' ') --end;
    if (end < lines_.out().size()) lines_.take_back_to(end);
  } else {
    push_link_text(plain, true);
  }
  lines_.push_text("](");
  if (destination.forward) {
    push_forward_destination(*destination.forward, destination.target);
  } else {
    push_destination(destination.target, destination.title.has_value());
  }
  close_target(destination.title);
}

WalkTask MarkdownConverter::heading_link_text(NodeId heading) {
  // The heading's text, inside the link around the heading.
  HeadingLink link = std::move(*heading_link_);
  heading_link_.reset();
  link_text_.clear();
  append_link_text(tree_, heading, link_text_, [&](NodeId n) { return is_block_element(n); });
  const std::string plain = link_text_;
  co_await write_link(heading, link.destination, link_content(heading).formatted, plain);
}

html::NodeId MarkdownConverter::sole_heading(NodeId link) const {
  NodeId heading = html::kNoNode;
  for (NodeId n = tree_.first_child(link); n != html::kNoNode; n = tree_.next_sibling(n)) {
    if (tree_.is_text(n)) {
      if (!text::trim_white_space(tree_.text(n)).empty()) return html::kNoNode;
    } else if (tree_.is_element(n)) {
      const std::string_view name = tree_.local_name(n);
      const bool is_heading = name.size() == 2 && name[0] == 'h' && name[1] >= '1' && name[1] <= '6';
      if (!is_heading || heading != html::kNoNode) return html::kNoNode;
      heading = n;
    }
  }
  return heading;
}

bool MarkdownConverter::line_holds_only_anchors() const {
  // The converter's own anchors, as write_anchor writes them, and spaces.
  std::string_view rest = std::string_view(lines_.out()).substr(lines_.line_start());
  while (!rest.empty()) {
    if (rest.front() == ' ') {
      rest.remove_prefix(1);
      continue;
    }
    if (!rest.starts_with("<a id=\"")) return false;
    const size_t end = rest.find("</a>");
    if (end == std::string_view::npos) return false;
    rest.remove_prefix(end + 4);
  }
  return true;
}

bool MarkdownConverter::content_follows(NodeId element) const {
  // What stands after the element up to the end of its block: text, or any
  // element that writes something.
  NodeId n = element;
  for (int steps = 0; steps < 256; ++steps) {
    while (tree_.next_sibling(n) == html::kNoNode) {
      n = tree_.parent(n);
      if (n == html::kNoNode || !tree_.is_element(n) || is_block_element(n)) return false;
    }
    n = tree_.next_sibling(n);
    if (tree_.is_text(n) && !text::trim_white_space(tree_.text(n)).empty()) return true;
    if (tree_.is_element(n) && !is_skipped_element(n)) return true;
  }
  return true;
}

namespace {

// Visits the elements below `root` in document order, leaving out skipped
// elements and what they hold; `visit` returns false to stop.
template <typename Visit>
void for_each_element_below(const html::DocumentTree& tree, html::NodeId root, const auto& is_skipped, Visit visit) {
  html::NodeId n = tree.first_child(root);
  while (n != html::kNoNode) {
    bool descend = false;
    if (tree.is_element(n) && !is_skipped(n)) {
      if (!visit(n)) return;
      descend = tree.first_child(n) != html::kNoNode;
    }
    if (descend) {
      n = tree.first_child(n);
      continue;
    }
    while (n != root && tree.next_sibling(n) == html::kNoNode) n = tree.parent(n);
    if (n == root) return;
    n = tree.next_sibling(n);
  }
}

}  // namespace

MarkdownConverter::LinkContent MarkdownConverter::link_content(NodeId link) const {
  LinkContent content;
  for_each_element_below(tree_, link, [this](NodeId n) { return is_skipped_element(n); }, [&](NodeId n) {
    if (is_formatting_element(n)) content.formatted = true;
    if (is_block_element(n)) content.blocks = true;
    return !(content.formatted && content.blocks);
  });
  return content;
}

void MarkdownConverter::link_anchors(NodeId link, bool walked) {
  // The link's own id, then (with HTML anchors) those its text holds, which
  // cannot be written inside it; in heading-links mode the walk of a
  // formatted text registers them, and a plain text's are registered here.
  anchor_for_id(link, AnchorForm::Inline);
  if (heading_links && walked) return;
  for_each_element_below(tree_, link, [this](NodeId n) { return is_skipped_element(n); }, [&](NodeId n) {
    anchor_for_id(n, AnchorForm::Inline);
    return true;
  });
}

void MarkdownConverter::image(NodeId element) {
  const std::string_view src = url::trim_c0_and_spaces(html::picture_source(tree_, element));
  const std::string_view alt = tree_.attribute(element, "alt").value_or("");
  // The picture a page shows in place of the mathematics just written.
  if (last_math_ && last_math_->end == lines_.out().size() && text::trim_white_space(alt) == last_math_->tex) return;
  // A source that runs script is no picture: what it stands for is its alt text.
  if (markdown::runs_script_as_image(src)) {
    text_rule(alt);
    return;
  }
  const auto title = tree_.attribute(element, "title");
  // A picture of a fetched page shows only where its source names the
  // address; an empty source names no picture, not the page.
  std::string source(src);
  if (resolve_image_sources && !src.empty()) {
    source = resolve_link_target(src, false);
    charge_link_growth(source, src);
  }
  // "![^" is read as a note's reference and the picture as a link; the
  // caret escaped keeps it a picture.
  lines_.push_text(alt.starts_with('^') ? "![\\" : "![");
  push_link_text(alt, false);
  lines_.push_text("](");
  push_destination(source, title.has_value());
  close_target(title);
}

}  // namespace vellumry::converter
