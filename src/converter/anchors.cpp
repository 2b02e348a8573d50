// Element ids: where each leads (the anchor of the heading it lies under, in
// heading-links mode) or the HTML anchor written for it, and links to ids
// further down, written as placeholders settled once the walk is over.
#include <cstring>

#include "converter/converter.hpp"
#include "markdown/escape.hpp"
#include "url/url.hpp"
#include "util/text.hpp"

namespace vellumry::converter {

namespace {

// A fragment names an id as written, or else percent-decoded ("#option%3AFu"
// for the id "option:Fu"), as browsers look it up.
std::optional<std::string> decoded_id(std::string_view id) {
  if (id.find('%') == std::string_view::npos) return std::nullopt;
  std::string decoded = text::to_valid_utf8(url::percent_decode(id));
  if (decoded == id) return std::nullopt;
  return decoded;
}

}  // namespace

std::optional<std::string_view> MarkdownConverter::non_empty_attribute(NodeId element, std::string_view name) const {
  auto value = tree_.attribute(element, name);
  if (!value || value->empty()) return std::nullopt;
  return value;
}

void MarkdownConverter::register_anchor(std::string_view id, NodeId origin) {
  std::string key(id);
  std::string anchor = anchors_.current_heading.value_or(std::string());
  if (!anchors_.forward_index.empty()) {
    if (auto it = anchors_.forward_index.find(key); it != anchors_.forward_index.end()) {
      ForwardTarget& target = anchors_.forward_targets[it->second];
      if (!target.anchor || target.origin == origin) {
        target.origin = origin;
        target.anchor = anchor;
      }
    }
  }
  if (anchors_.given) {
    // The first element with the id decides; a heading claiming that element
    // later (it opens with the heading) moves it there.
    auto [it, fresh] = anchors_.given_origins.try_emplace(key, origin);
    if (fresh || it->second == origin) anchors_.given->sections.insert_or_assign(key, anchor);
  }
  anchors_.registry.insert_or_assign(std::move(key), std::move(anchor));
}

bool MarkdownConverter::opens_with_heading(NodeId element) const {
  // Down the first content of the element (empty elements and what is never
  // written passed over), a few levels deep.
  NodeId n = tree_.first_child(element);
  for (int depth = 0; n != html::kNoNode && depth < 32;) {
    if (tree_.is_text(n)) {
      if (!text::trim_white_space(tree_.text(n)).empty()) return false;
    } else if (tree_.is_element(n)) {
      const std::string_view name = tree_.local_name(n);
      if (name.size() == 2 && name[0] == 'h' && name[1] >= '1' && name[1] <= '6') return true;
      if (name == "img" || name == "br" || name == "hr") return false;
      if (!is_skipped_element(n) && tree_.first_child(n) != html::kNoNode) {
        n = tree_.first_child(n);
        ++depth;
        continue;
      }
    }
    n = tree_.next_sibling(n);
  }
  return false;
}

void MarkdownConverter::write_anchor(std::string_view id, AnchorForm form) {
  // The id is attribute-escaped so that no id can close the attribute or open markup.
  std::string anchor = "<a id=\"" + markdown::escape_attribute(id) + "\">";
  if (html_anchors_hidden) anchor += "&#8203;";
  anchor += "</a>";
  // Inside a heading or link text a block anchor would break the line.
  if (form == AnchorForm::Block && !lines_.one_line()) {
    anchor += "\n\n";
    lines_.push_structure(anchor);
  } else {
    lines_.push_text(anchor);
  }
}

void MarkdownConverter::anchor_for_id(NodeId element, AnchorForm form) {
  auto id = non_empty_id(element);
  // An a is known by its name when it has no id.
  if (!id && tree_.local_name(element) == "a") id = non_empty_attribute(element, "name");
  if (!id) return;
  if (heading_links) {
    register_anchor(*id, element);
    // An element that opens with a heading (a section around it, an anchor
    // around its text) stands for that heading, and so does an empty named
    // anchor right before one: the heading claims them unless text comes first.
    const bool empty_anchor =
        tree_.local_name(element) == "a" && text::trim_white_space(tree_.text_content(element)).empty();
    if (empty_anchor || opens_with_heading(element)) anchors_.before_content.push_back({std::string(*id), element});
    return;
  }
  // Inside a link's text an anchor would be a link in a link: the link writes
  // the anchors of its content before itself.
  if (lines_.in_link_text()) return;
  if (form == AnchorForm::Block) lines_.ensure_blank_line();
  write_anchor(*id, form);
}

void MarkdownConverter::descendant_anchors(NodeId element, AnchorForm form) {
  NodeId n = tree_.first_child(element);
  while (n != html::kNoNode) {
    bool descend = false;
    if (tree_.is_element(n)) {
      anchor_for_id(n, form);
      descend = tree_.first_child(n) != html::kNoNode;
    }
    if (descend) {
      n = tree_.first_child(n);
      continue;
    }
    while (n != element && tree_.next_sibling(n) == html::kNoNode) n = tree_.parent(n);
    if (n == element) break;
    n = tree_.next_sibling(n);
  }
}

std::string MarkdownConverter::resolve_in_page_link(std::string target) const {
  if (!heading_links || target.empty() || target.front() != '#') return target;
  auto it = anchors_.registry.find(target.substr(1));
  if (it == anchors_.registry.end())
    if (auto decoded = decoded_id(std::string_view(target).substr(1))) it = anchors_.registry.find(*decoded);
  if (it == anchors_.registry.end()) return target;
  std::string resolved = "#";
  resolved.append(it->second);
  return resolved;
}

std::optional<size_t> MarkdownConverter::forward_target(std::string_view target) {
  if (!heading_links || target.size() < 2 || target.front() != '#') return std::nullopt;
  std::string id(target.substr(1));
  std::optional<std::string> decoded = decoded_id(id);
  if (anchors_.registry.contains(id) || (decoded && anchors_.registry.contains(*decoded))) return std::nullopt;
  if (auto known = anchors_.forward_index.find(id); known != anchors_.forward_index.end()) return known->second;
  // Both spellings of the id lead to one entry: whichever the page has settles it.
  size_t index = anchors_.forward_targets.size();
  if (decoded)
    if (auto known = anchors_.forward_index.find(*decoded); known != anchors_.forward_index.end()) index = known->second;
  if (index == anchors_.forward_targets.size()) anchors_.forward_targets.emplace_back();
  anchors_.forward_index.emplace(std::move(id), index);
  if (decoded) anchors_.forward_index.try_emplace(std::move(*decoded), index);
  return index;
}

namespace {

// Bytes that UTF-8 never holds mark a placeholder: kForwardOpen, the index in
// decimal, kForwardMid, the target as written for an id never met, kForwardClose.
constexpr char kForwardOpen = '\xFF';
constexpr char kForwardMid = '\xFE';
constexpr char kForwardClose = '\xFD';

}  // namespace

void MarkdownConverter::push_forward_destination(size_t index, std::string_view target) {
  url_scratch_.clear();
  url_scratch_.push_back(kForwardOpen);
  url_scratch_ += std::to_string(index);
  url_scratch_.push_back(kForwardMid);
  markdown::append_escaped_url(url_scratch_, target);
  url_scratch_.push_back(kForwardClose);
  lines_.push_text(url_scratch_);
}

void MarkdownConverter::settle_forward_links(std::string& b) {
  if (anchors_.forward_targets.empty()) return;
  // Settled in place: a first pass writes every target that is no longer
  // than its placeholder and closes the gaps; a second, from the end, makes
  // room for those that are (a slug longer than the id the link named).
  struct Growing {
    size_t at;  // where the placeholder stands after the first pass
    size_t length;
    size_t index;
  };
  std::vector<Growing> growing;
  size_t growth = 0;
  size_t in = b.find(kForwardOpen);
  if (in == std::string::npos) return;
  size_t out = in;
  while (in < b.size()) {
    const size_t at = b.find(kForwardOpen, in);
    const size_t stop = at == std::string::npos ? b.size() : at;
    if (out != in) std::memmove(b.data() + out, b.data() + in, stop - in);
    out += stop - in;
    in = stop;
    if (at == std::string::npos) break;
    size_t p = at + 1;
    size_t index = 0;
    while (p < b.size() && b[p] >= '0' && b[p] <= '9' && index < anchors_.forward_targets.size())
      index = index * 10 + static_cast<size_t>(b[p++] - '0');
    const size_t close =
        p == at + 1 || p >= b.size() || b[p] != kForwardMid || index >= anchors_.forward_targets.size()
            ? std::string::npos
            : b.find(kForwardClose, p + 1);
    if (close == std::string::npos) {
      // Not one of ours (the page's text is UTF-8, so this does not happen).
      b[out++] = b[in++];
      continue;
    }
    const size_t written = close - p - 1;
    const size_t placeholder = close + 1 - at;
    const std::optional<std::string>& anchor = anchors_.forward_targets[index].anchor;
    // What the heading's slug adds comes out of the same budget as for the
    // links written during the walk.
    const size_t size = anchor ? anchor->size() + 1 : 0;
    const bool settled = anchor && (size <= written || size - written <= link_growth_budget_);
    if (settled && size > written) link_growth_budget_ -= size - written;
    if (!settled) {
      std::memmove(b.data() + out, b.data() + p + 1, written);
      out += written;
    } else if (size <= placeholder) {
      b[out] = '#';
      std::memcpy(b.data() + out + 1, anchor->data(), anchor->size());
      out += size;
    } else {
      std::memmove(b.data() + out, b.data() + at, placeholder);
      growing.push_back({out, placeholder, index});
      growth += size - placeholder;
      out += placeholder;
    }
    in = close + 1;
  }
  b.resize(out);
  if (growing.empty()) return;
  size_t end = b.size();
  b.resize(end + growth);
  size_t dest = b.size();
  for (auto g = growing.rbegin(); g != growing.rend(); ++g) {
    const size_t tail = end - (g->at + g->length);
    dest -= tail;
    std::memmove(b.data() + dest, b.data() + g->at + g->length, tail);
    const std::string& anchor = *anchors_.forward_targets[g->index].anchor;
    dest -= anchor.size();
    std::memcpy(b.data() + dest, anchor.data(), anchor.size());
    b[--dest] = '#';
    end = g->at;
  }
}

}  // namespace vellumry::converter
