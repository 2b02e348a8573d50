#include "oracle.hpp"

#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm-extension_api.h>
#include <cmark-gfm.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "converter/math.hpp"
#include "markdown/link_safety.hpp"
#include "url/url.hpp"
#include "util/text.hpp"

namespace vellumry::fuzz {
namespace {

using NodePtr = std::unique_ptr<cmark_node, void (*)(cmark_node*)>;

// The GFM reading of the Markdown, with the extensions a reader's renderer has.
NodePtr parse_gfm(std::string_view markdown) {
  cmark_gfm_core_extensions_ensure_registered();
  std::unique_ptr<cmark_parser, void (*)(cmark_parser*)> parser(cmark_parser_new(CMARK_OPT_UNSAFE), cmark_parser_free);
  for (const char* name : {"table", "strikethrough", "autolink", "tasklist"})
    if (cmark_syntax_extension* ext = cmark_find_syntax_extension(name))
      cmark_parser_attach_syntax_extension(parser.get(), ext);
  cmark_parser_feed(parser.get(), markdown.data(), markdown.size());
  return NodePtr(cmark_parser_finish(parser.get()), cmark_node_free);
}

std::string_view literal(cmark_node* node) {
  const char* text = cmark_node_get_literal(node);
  return text ? std::string_view(text) : std::string_view();
}

// Calls visit(node) for every node entered, in document order.
template <typename Visit>
void walk(cmark_node* root, Visit visit) {
  std::unique_ptr<cmark_iter, void (*)(cmark_iter*)> iter(cmark_iter_new(root), cmark_iter_free);
  for (cmark_event_type ev; (ev = cmark_iter_next(iter.get())) != CMARK_EVENT_DONE;)
    if (ev == CMARK_EVENT_ENTER) visit(cmark_iter_get_node(iter.get()));
}

bool is_ascii_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The phrase elements the converter may write as HTML, and the elements of the
// page each can stand for.
struct PhraseTag {
  std::string_view tag;
  std::vector<std::string_view> elements;
};
const PhraseTag kPhraseTags[] = {{"sup", {"sup"}},         {"sub", {"sub"}},          {"strong", {"strong", "b"}},
                                 {"em", {"em", "i", "figcaption"}}, {"del", {"del", "s", "strike"}},
                                 {"br", {"br"}}};

// The tags of tables whose cells hold blocks, and the elements of the page
// each is written for: one start tag per element at most (a caption per
// table, a section per table or thead), so text spelling "<td>" in a page
// with tables is caught too. Cells may carry their spans, as numbers.
struct TableTag {
  std::string_view tag;
  std::vector<std::string_view> elements;
  bool spans;
};
const TableTag kTableTags[] = {{"table", {"table"}, false},         {"caption", {"table"}, false},
                               {"thead", {"thead"}, false},         {"tbody", {"table", "thead"}, false},
                               {"tr", {"tr"}, false},               {"th", {"th"}, true},
                               {"td", {"td"}, true}};

// Raw start tags per phrase tag, then per table tag, checked against the
// page's elements: text that spells "<em>" must not pass for one the
// converter wrote.
using TagCounts = std::vector<std::size_t>;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// ` colspan="N"` and then ` rowspan="N"`, each optional, and nothing else.
bool only_spans(std::string_view rest) {
  for (std::string_view attr : {std::string_view(" colspan=\""), std::string_view(" rowspan=\"")}) {
    if (!rest.starts_with(attr)) continue;
    rest.remove_prefix(attr.size());
    std::size_t digits = 0;
    while (digits < rest.size() && is_digit(rest[digits])) ++digits;
    if (digits == 0 || digits >= rest.size() || rest[digits] != '"') return false;
    rest.remove_prefix(digits + 1);
  }
  return rest.empty();
}

// The tag starting at `at` (just after '<') is one the converter writes.
bool own_tag(std::string_view html, std::size_t at, std::size_t& end, TagCounts& counts) {
  bool closing = at < html.size() && html[at] == '/';
  std::size_t i = at + closing;
  std::string name;
  while (i < html.size() && (is_ascii_alpha(html[i]) || (html[i] >= '0' && html[i] <= '9') || html[i] == '-'))
    name += lower(html[i++]);
  end = html.find('>', i);
  if (end == std::string_view::npos) end = html.size();
  std::string_view rest = html.substr(i, end - i);
  for (std::size_t k = 0; k < std::size(kPhraseTags); ++k) {
    if (name != kPhraseTags[k].tag) continue;
    if (!closing) ++counts[k];
    return rest.empty();
  }
  for (std::size_t k = 0; k < std::size(kTableTags); ++k) {
    if (name != kTableTags[k].tag) continue;
    if (closing) return rest.empty();
    ++counts[std::size(kPhraseTags) + k];
    return kTableTags[k].spans ? only_spans(rest) : rest.empty();
  }
  if (name != "a") return false;
  if (closing) return rest.empty();
  // <a id="..."> or <a name="...">: one attribute, quoted, nothing else.
  for (std::string_view attr : {std::string_view(" id=\""), std::string_view(" name=\"")}) {
    if (rest.starts_with(attr) && rest.size() > attr.size() && rest.back() == '"' &&
        rest.find('"', attr.size()) == rest.size() - 1)
      return true;
  }
  return false;
}

// The first markup construct of raw HTML that is not one of the converter's own tags.
std::optional<std::string> foreign_in(std::string_view html, TagCounts& counts) {
  for (std::size_t i = 0; i < html.size(); ++i) {
    if (html[i] != '<' || i + 1 >= html.size()) continue;
    char next = html[i + 1];
    if (next == '!' || next == '?') return "markup declaration, comment or instruction: " + std::string(html.substr(i, 40));
    if (!is_ascii_alpha(next) && next != '/') continue;
    std::size_t end = 0;
    if (!own_tag(html, i + 1, end, counts))
      return "tag: " + std::string(html.substr(i, std::min<std::size_t>(end + 1, html.size()) - i));
    i = end;
  }
  return std::nullopt;
}

// Calls visit(id) for every node of the tree below the document, in document
// order; visit returns false to pass over the node's children.
template <typename Visit>
void walk_tree(const html::DocumentTree& tree, Visit visit) {
  html::NodeId n = tree.first_child(html::DocumentTree::document());
  while (n != html::kNoNode) {
    if (visit(n) && tree.first_child(n) != html::kNoNode) {
      n = tree.first_child(n);
      continue;
    }
    while (n != html::kNoNode && tree.next_sibling(n) == html::kNoNode) n = tree.parent(n);
    if (n != html::kNoNode) n = tree.next_sibling(n);
  }
}

// The same, but a table's captions come before its other children: they are
// written before the table, wherever they stand in it.
template <typename Visit>
void walk_tree_captions_first(const html::DocumentTree& tree, Visit visit) {
  std::vector<html::NodeId> pending;  // the next node last
  std::vector<html::NodeId> order;
  auto is_caption = [&](html::NodeId n) { return tree.is_element(n) && tree.local_name(n) == "caption"; };
  auto push_children = [&](html::NodeId parent) {
    order.clear();
    const bool table = tree.is_element(parent) && tree.local_name(parent) == "table";
    if (table)
      for (html::NodeId c : tree.children(parent))
        if (is_caption(c)) order.push_back(c);
    for (html::NodeId c : tree.children(parent))
      if (!table || !is_caption(c)) order.push_back(c);
    pending.insert(pending.end(), order.rbegin(), order.rend());
  };
  push_children(html::DocumentTree::document());
  while (!pending.empty()) {
    const html::NodeId n = pending.back();
    pending.pop_back();
    if (visit(n)) push_children(n);
  }
}

// Line breaks unified and one final line feed: code as the block shows it,
// every space, tab and blank line kept.
std::string normalised_code(std::string_view code) {
  std::string out;
  for (std::size_t i = 0; i < code.size(); ++i) {
    if (code[i] == '\r') {
      out += '\n';
      if (i + 1 < code.size() && code[i + 1] == '\n') ++i;
    } else {
      out += code[i];
    }
  }
  if (!out.ends_with('\n')) out += '\n';
  return out;
}

bool is_control(char32_t c) { return (c < 0x20 && c != '\t' && c != '\n') || (c >= 0x7F && c <= 0x9F); }

// Control characters are written as U+FFFD, in code as anywhere.
std::string controls_replaced(std::string_view code) {
  std::string out;
  for (std::size_t pos = 0; pos < code.size();) {
    const char32_t c = text::next_code_point(code, pos);
    text::append_utf8(out, is_control(c) ? U'\uFFFD' : c);
  }
  return out;
}

bool named(const html::DocumentTree& tree, html::NodeId n, std::string_view name) {
  return n != html::kNoNode && tree.is_element(n) && tree.local_name(n) == name;
}

// A cell in a row of a table (the row a child of the table or of one of its
// sections): its blocks are written as blocks. Any other cell is one line.
bool cell_of_a_table(const html::DocumentTree& tree, html::NodeId cell) {
  const html::NodeId row = tree.parent(cell);
  if (!named(tree, row, "tr")) return false;
  html::NodeId up = tree.parent(row);
  if (named(tree, up, "thead") || named(tree, up, "tbody") || named(tree, up, "tfoot")) up = tree.parent(up);
  return named(tree, up, "table");
}

// The code text of every `pre` the converter writes as a fenced block, in order.
std::vector<std::string> expected_code(const html::DocumentTree& tree) {
  // An a without href is no link: its content is written as it stands, as
  // is that of a link that would run script.
  static constexpr std::string_view kFlattening[] = {"code", "h1", "h2", "h3", "h4", "h5", "h6",
                                                     "head", "script", "style", "meta", "link", "title", "noscript"};
  std::vector<std::string> codes;
  walk_tree_captions_first(tree, [&](html::NodeId n) {
    if (!tree.is_element(n)) return true;
    // Mathematics is written as its TeX, whatever the element holds.
    if (converter::math_source(tree, n)) return false;
    std::string_view name = tree.local_name(n);
    if (name == "pre") {
      // The text of its code child when that is all the pre holds (white
      // space aside), else the whole text of the pre.
      html::NodeId code = html::kNoNode;
      bool only_code = true;
      for (html::NodeId c : tree.children(n)) {
        if (tree.is_element(c) && tree.local_name(c) == "code" && code == html::kNoNode) {
          code = c;
        } else if (tree.is_element(c) || (tree.is_text(c) && !text::trim_white_space(tree.text(c)).empty())) {
          only_code = false;
        }
      }
      codes.push_back(
          controls_replaced(normalised_code(tree.text_content(code != html::kNoNode && only_code ? code : n))));
      return false;
    }
    if (name == "a") {
      const auto href = tree.attribute(n, "href");
      return !href || markdown::runs_script(url::trim_c0_and_spaces(*href));
    }
    if (name == "td" || name == "th") return cell_of_a_table(tree, n);
    return std::ranges::find(kFlattening, name) == std::end(kFlattening);
  });
  return codes;
}

// Every node but soft breaks and text, and the words of the text, of one rendering.
struct Shape {
  std::string nodes;
  std::string words;
};

Shape shape_of(std::string_view markdown) {
  NodePtr doc = parse_gfm(markdown);
  Shape shape;
  std::string text;
  walk(doc.get(), [&](cmark_node* node) {
    const cmark_node_type type = cmark_node_get_type(node);
    // Text nodes split and merge around line breaks; only their words count.
    if (type == CMARK_NODE_SOFTBREAK || type == CMARK_NODE_TEXT) {
      text += type == CMARK_NODE_TEXT ? literal(node) : " ";
      return;
    }
    if ((type & CMARK_NODE_TYPE_MASK) == CMARK_NODE_TYPE_BLOCK) text += ' ';
    text += literal(node);
    shape.nodes += cmark_node_get_type_string(node);
    shape.nodes += ' ';
  });
  // Words are what the wrapper sees as words: runs between Unicode White_Space.
  for (std::string_view word : text::split_white_space(text)) {
    if (!shape.words.empty()) shape.words += ' ';
    shape.words += word;
  }
  return shape;
}

}  // namespace

std::optional<std::string> foreign_html(std::string_view markdown, const html::DocumentTree& tree) {
  NodePtr doc = parse_gfm(markdown);
  std::optional<std::string> fault;
  TagCounts written(std::size(kPhraseTags) + std::size(kTableTags));
  walk(doc.get(), [&](cmark_node* node) {
    cmark_node_type type = cmark_node_get_type(node);
    if (fault || (type != CMARK_NODE_HTML_BLOCK && type != CMARK_NODE_HTML_INLINE)) return;
    if (auto found = foreign_in(literal(node), written))
      fault = std::string(type == CMARK_NODE_HTML_BLOCK ? "HTML block holds " : "inline HTML holds ") + *found;
  });
  if (fault) return fault;
  TagCounts elements(written.size());
  walk_tree(tree, [&](html::NodeId n) {
    if (!tree.is_element(n)) return true;
    for (std::size_t k = 0; k < std::size(kPhraseTags); ++k)
      if (std::ranges::find(kPhraseTags[k].elements, tree.local_name(n)) != kPhraseTags[k].elements.end())
        ++elements[k];
    for (std::size_t k = 0; k < std::size(kTableTags); ++k)
      if (std::ranges::find(kTableTags[k].elements, tree.local_name(n)) != kTableTags[k].elements.end())
        ++elements[std::size(kPhraseTags) + k];
    return true;
  });
  for (std::size_t k = 0; k < std::size(kTableTags); ++k) {
    const std::size_t at = std::size(kPhraseTags) + k;
    if (written[at] > elements[at])
      return "<" + std::string(kTableTags[k].tag) + "> written " + std::to_string(written[at]) + " times for " +
             std::to_string(elements[at]) + " elements of the page";
  }
  // An element that spans blocks is opened again in each, so only a tag
  // with no such element at all is text that became markup.
  for (std::size_t k = 0; k < std::size(kPhraseTags); ++k)
    if (written[k] > 0 && elements[k] == 0)
      return "<" + std::string(kPhraseTags[k].tag) + "> written " + std::to_string(written[k]) +
             " times for a page without such elements";
  return std::nullopt;
}

namespace {

// Display mathematics the page has: elements that stand for TeX shown as a block.
std::size_t display_math(const html::DocumentTree& tree) {
  std::size_t count = 0;
  walk_tree(tree, [&](html::NodeId n) {
    if (auto math = converter::math_source(tree, n); math && math->display) ++count;
    return true;
  });
  return count;
}

}  // namespace

std::optional<std::string> script_link(std::string_view markdown) {
  NodePtr doc = parse_gfm(markdown);
  std::optional<std::string> fault;
  walk(doc.get(), [&](cmark_node* node) {
    const cmark_node_type type = cmark_node_get_type(node);
    if (fault || (type != CMARK_NODE_LINK && type != CMARK_NODE_IMAGE)) return;
    const char* target = cmark_node_get_url(node);
    const std::string_view url = url::trim_c0_and_spaces(target ? target : "");
    if (type == CMARK_NODE_LINK ? markdown::runs_script(url) : markdown::runs_script_as_image(url))
      fault = std::string(type == CMARK_NODE_LINK ? "link" : "picture") + " to script: " + std::string(url.substr(0, 80));
  });
  return fault;
}

std::optional<std::string> code_blocks_differ(std::string_view markdown, const html::DocumentTree& tree) {
  const std::vector<std::string> expected = expected_code(tree);
  NodePtr doc = parse_gfm(markdown);
  std::optional<std::string> fault;
  std::size_t index = 0;
  std::optional<std::size_t> math_blocks;
  walk(doc.get(), [&](cmark_node* node) {
    if (fault || cmark_node_get_type(node) != CMARK_NODE_CODE_BLOCK) return;
    std::string code(literal(node));
    int length = 0, offset = 0;
    char fence_char = 0;
    const char* info = cmark_node_get_fence_info(node);
    if (cmark_node_get_fenced(node, &length, &offset, &fence_char) && info && std::string_view(info) == "math") {
      // Only as many as the page has display mathematics.
      if (!math_blocks) math_blocks = display_math(tree);
      if (*math_blocks == 0) fault = "math block for a page without display mathematics: [" + code + "]";
      if (*math_blocks > 0) --*math_blocks;
      return;
    }
    if (!cmark_node_get_fenced(node, &length, &offset, &fence_char)) {
      fault = "indented code block (not written as code): [" + code + "]";
    } else if (index >= expected.size()) {
      fault = "more code blocks than pre elements; extra: [" + code + "]";
    } else if (normalised_code(code) != expected[index]) {
      fault = "code block " + std::to_string(index) + " renders [" + normalised_code(code) + "], code text is [" +
              expected[index] + "]";
    }
    ++index;
  });
  if (!fault && index < expected.size())
    fault = "pre element " + std::to_string(index) + " renders no code block: [" + expected[index] + "]";
  return fault;
}

std::optional<std::string> rendering_differs(std::string_view before, std::string_view after) {
  const Shape a = shape_of(before), b = shape_of(after);
  if (a.nodes != b.nodes) return "structure [" + a.nodes + "] became [" + b.nodes + "]";
  if (a.words != b.words) return "words [" + a.words + "] became [" + b.words + "]";
  return std::nullopt;
}

std::optional<std::string> control_character(std::string_view markdown) {
  for (std::size_t pos = 0; pos < markdown.size();) {
    const std::size_t at = pos;
    const char32_t c = text::next_code_point(markdown, pos);
    if (is_control(c))
      return "control character U+" + std::to_string(static_cast<unsigned>(c)) + " (decimal) at byte " +
             std::to_string(at);
  }
  return std::nullopt;
}

void report(std::string_view target, std::string_view stage, std::string_view fault, std::string_view markdown) {
  std::fprintf(stderr, "%.*s: %.*s: %.*s\n--- Markdown (%zu bytes) ---\n%.*s\n---\n", static_cast<int>(target.size()),
               target.data(), static_cast<int>(stage.size()), stage.data(), static_cast<int>(fault.size()), fault.data(),
               markdown.size(), static_cast<int>(std::min<std::size_t>(markdown.size(), 4000)), markdown.data());
  std::abort();
}

}  // namespace vellumry::fuzz
