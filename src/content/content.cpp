#include "content/content.hpp"

#include <algorithm>
#include <array>

#include "css/match.hpp"
#include "util/ascii.hpp"
#include "util/text.hpp"

namespace vellumry::content {

namespace {

using html::DocumentTree;
using html::kNoNode;
using html::NodeId;
using html::Tag;

Tag tag_of(const DocumentTree& tree, NodeId id) {
  if (!tree.is_element(id) || tree.element_namespace(id) != html::Namespace::Html) return Tag::other;
  return tree.parser_facts(id).tag;
}

bool is_heading(Tag tag) { return tag >= Tag::h1 && tag <= Tag::h6; }

NodeId child_element(const DocumentTree& tree, NodeId parent, Tag tag) {
  for (NodeId c : tree.children(parent))
    if (tag_of(tree, c) == tag) return c;
  return kNoNode;
}

NodeId html_element(const DocumentTree& tree) { return child_element(tree, DocumentTree::document(), Tag::html); }

// The body, or for a tree not built by the parser its outermost element.
NodeId body_of(const DocumentTree& tree) {
  const NodeId html = html_element(tree);
  if (html != kNoNode) {
    if (const NodeId body = child_element(tree, html, Tag::body); body != kNoNode) return body;
    return html;
  }
  for (NodeId c : tree.children(DocumentTree::document()))
    if (tree.is_element(c)) return c;
  return kNoNode;
}

std::string collapse(std::string_view s) {
  std::string out;
  for (std::string_view word : text::split_white_space(s)) {
    if (!out.empty()) out += ' ';
    out += word;
  }
  return out;
}

bool is_invisible(char32_t cp) {
  return text::is_white_space(cp) || (cp >= 0x200B && cp <= 0x200D) || cp == 0x2060 || cp == 0xFEFF || cp == 0xAD;
}

// Characters a reader sees: white space and zero-width characters left out.
std::uint32_t visible_chars(std::string_view s) {
  std::uint32_t n = 0;
  for (std::size_t pos = 0; pos < s.size();) {
    const auto byte = static_cast<unsigned char>(s[pos]);
    if (byte < 0x80) {
      ++pos;
      if (!text::is_c_space(static_cast<char>(byte))) ++n;
      continue;
    }
    if (!is_invisible(text::next_code_point(s, pos))) ++n;
  }
  return n;
}

// What an element's attributes say of it, found in one pass over them.
enum Flag : std::uint16_t {
  kUnseen = 1,           // nothing in it is seen (script, style, hidden, ...)
  kRoleMain = 2,         // role=main
  kRoleSearch = 4,       // role=search
  kRoleFurniture = 8,    // role=navigation, banner, contentinfo, complementary
  kArticleBody = 16,     // itemprop=articleBody
  kCookieName = 32,      // class or id: "cookie", "consent", "gdpr"
  kEditName = 64,        // "editsection", "edit-link", "edit-page", "edit-button", "editlink"
  kFurnitureName = 128,  // "sidebar", "navbar", "menu", "breadcrumb", "footer", ...
  kLink = 256,           // an a element
};

bool is_word_end(char c) { return c == '-' || c == '_' || text::is_c_space(c); }

// Class and id: words split at '-', '_' and white space ("md-sidebar--primary"
// gives md, sidebar, primary), and a few telling parts of words.
std::uint16_t name_flags(std::string_view v) {
  std::uint16_t flags = 0;
  const auto at = [&](std::size_t k, std::string_view part) {
    if (k + part.size() > v.size()) return false;
    for (std::size_t j = 0; j < part.size(); ++j)
      if (text::to_ascii_lower(v[k + j]) != part[j]) return false;
    return true;
  };
  bool word_start = true;
  for (std::size_t k = 0; k < v.size(); ++k) {
    const bool starts = word_start;
    word_start = is_word_end(v[k]);
    const char c = text::to_ascii_lower(v[k]);
    if (c == 'c' && at(k, "cookie")) flags |= kCookieName;
    if (c == 'e' && (at(k, "editsection") || at(k, "edit-link") || at(k, "edit-this-page") || at(k, "edit-page") ||
                     at(k, "edit-button") || at(k, "editlink") || at(k, "editpage")))
      flags |= kEditName;
    if (!starts || word_start) continue;
    // A whole word starts here.
    std::size_t end = k;
    while (end < v.size() && !is_word_end(v[end])) ++end;
    const std::size_t length = end - k;
    const auto word = [&](std::string_view w) { return length == w.size() && at(k, w); };
    if (word("consent") || word("gdpr")) flags |= kCookieName;
    if (word("sidebar") || word("navbar") || word("nav") || word("navigation") || word("menu") ||
        word("breadcrumb") || word("breadcrumbs") || word("footer") || word("masthead") || word("toolbar") ||
        word("topbar"))
      flags |= kFurnitureName;
  }
  return flags;
}

std::uint16_t element_flags(const DocumentTree& tree, NodeId element, Tag tag) {
  std::uint16_t flags = 0;
  switch (tag) {
    case Tag::script: case Tag::style: case Tag::noscript: case Tag::template_: case Tag::head:
    case Tag::title: flags |= kUnseen; break;
    default: break;
  }
  const std::size_t count = tree.attribute_count(element);
  for (std::size_t k = 0; k < count; ++k) {
    const html::Attribute a = tree.attribute_at(element, k);
    if (a.name == "class" || a.name == "id") {
      flags |= name_flags(a.value);
    } else if (a.name == "role") {
      const std::string_view role = text::trim_ascii_whitespace(a.value);
      if (text::ascii_iequals(role, "main")) flags |= kRoleMain;
      if (text::ascii_iequals(role, "search")) flags |= kRoleSearch;
      for (std::string_view r : {"navigation", "banner", "contentinfo", "complementary"})
        if (text::ascii_iequals(role, r)) flags |= kRoleFurniture;
    } else if (a.name == "hidden") {
      flags |= kUnseen;
    } else if (a.name == "itemprop") {
      if (text::ascii_iequals(a.value, "articleBody")) flags |= kArticleBody;
    }
  }
  return flags;
}

// The subtree of `root` in document order (elements and texts), with what
// the weighing and the choice read of each node, gathered in one walk:
// subtrees nothing of which is seen are not entered.
struct Survey {
  std::vector<NodeId> order;
  std::vector<std::uint32_t> parents;   // by place in `order`: the parent's place
  std::vector<std::uint32_t> place;     // by node: its place in `order`
  std::vector<std::uint16_t> flags;     // by node
  std::vector<std::uint32_t> own_text;  // by node: a text's own weight
  std::vector<NodeId> controls;         // elements that may be the site's controls or permalinks, in order
  std::vector<NodeId> marked;           // main, article, role=main and itemprop=articleBody elements, in order
  std::vector<NodeId> titles;           // h1 elements, in order
  bool has(NodeId id, std::uint16_t flag) const { return (flags[id] & flag) != 0; }
};

// A short text of the element, ASCII white space collapsed and ASCII
// letters in lower case; false when it is longer than `limit` bytes (no
// control's is).
bool short_text(const DocumentTree& tree, NodeId element, std::size_t limit, std::string& out) {
  out.clear();
  bool space = false;
  for (NodeId n = tree.first_child(element); n != kNoNode;) {
    if (tree.is_text(n)) {
      for (const char c : tree.text(n)) {
        if (text::is_c_space(c)) {
          space = !out.empty();
          continue;
        }
        if (space) out += ' ';
        space = false;
        out += text::to_ascii_lower(c);
        if (out.size() > limit) return false;
      }
    }
    if (const NodeId child = tree.first_child(n); child != kNoNode) {
      n = child;
      continue;
    }
    while (n != element && tree.next_sibling(n) == kNoNode) n = tree.parent(n);
    if (n == element) break;
    n = tree.next_sibling(n);
  }
  return true;
}

bool starts_with_any(std::string_view s, std::initializer_list<std::string_view> prefixes) {
  return std::any_of(prefixes.begin(), prefixes.end(), [&](std::string_view p) { return s.starts_with(p); });
}

// "Edit this page", "Edit on GitHub", a wiki's "[edit]" beside a heading.
bool is_edit_text(std::string_view shown) {
  return shown == "edit" || shown == "edit page" || shown == "edit source" || shown == "suggest an edit" ||
         shown == "suggest edits" || shown == "improve this page" ||
         starts_with_any(shown, {"edit this page", "edit on github", "edit on gitlab", "edit on bitbucket",
                                 "edit this doc", "edit the page"});
}

// Controls of the site that stand inside the content too: its search and
// other forms, its navigation, skip links, edit controls, cookie banners.
bool is_control(const DocumentTree& tree, NodeId element, std::uint16_t flags, std::uint32_t weight,
                std::string& scratch) {
  const Tag tag = tag_of(tree, element);
  if (tag == Tag::form || tag == Tag::nav || tag == Tag::search || (flags & kRoleSearch)) return true;
  if ((flags & kCookieName) && tag != Tag::body && tag != Tag::html && tag != Tag::main && tag != Tag::article)
    return true;
  if ((flags & kEditName) && (tag == Tag::a || tag == Tag::button || tag == Tag::span || tag == Tag::div || tag == Tag::p))
    return true;
  if ((tag != Tag::a && tag != Tag::button) || weight > 40) return false;
  for (std::string_view attribute : {"title", "aria-label"})
    if (const auto value = tree.attribute(element, attribute))
      if (text::ascii_istarts_with(text::trim_ascii_whitespace(*value), "edit this page")) return true;
  if (!short_text(tree, element, 40, scratch)) return false;
  if (is_edit_text(scratch)) return true;
  const auto href = tree.attribute(element, "href");
  return tag == Tag::a && href && href->starts_with('#') &&
         starts_with_any(scratch, {"skip to", "skip navigation", "skip nav", "jump to"});
}

// The parts of a site around its pages: with no markup to say where the
// content is, they are left out before looking for it.
bool is_site_furniture(const DocumentTree& tree, NodeId element, std::uint16_t flags, bool in_article) {
  const Tag tag = tag_of(tree, element);
  if (tag == Tag::aside || (flags & kRoleFurniture)) return true;
  if ((tag == Tag::header || tag == Tag::footer) && !in_article) return true;
  if (tag == Tag::body || tag == Tag::html || tag == Tag::article || is_heading(tag)) return false;
  return (flags & kFurnitureName) != 0;
}


// A rough count of the characters a reader sees: bytes that are neither
// white space nor the continuation of a character.
std::uint32_t weight_of(std::string_view s) {
  std::uint32_t n = 0;
  for (const char c : s) {
    const auto byte = static_cast<unsigned char>(c);
    n += byte > 0x20 && (byte & 0xC0) != 0x80;
  }
  return n;
}

Survey survey(const DocumentTree& tree, NodeId root) {
  Survey s;
  s.flags.assign(tree.size(), 0);
  s.own_text.assign(tree.size(), 0);
  s.place.assign(tree.size(), 0);
  std::vector<std::pair<NodeId, std::uint32_t>> stack{{root, 0}};
  while (!stack.empty()) {
    const auto [node, parent] = stack.back();
    stack.pop_back();
    const auto here = static_cast<std::uint32_t>(s.order.size());
    s.place[node] = here;
    s.order.push_back(node);
    s.parents.push_back(parent);
    switch (tree.kind(node)) {
      case html::NodeKind::Text: s.own_text[node] = weight_of(tree.text(node)); continue;
      case html::NodeKind::Element: break;
      default: continue;
    }
    const Tag tag = tag_of(tree, node);
    std::uint16_t flags = element_flags(tree, node, tag);
    if (tag == Tag::a) flags |= kLink;
    s.flags[node] = flags;
    if (flags & kUnseen) continue;
    if (tag == Tag::main || tag == Tag::article || (flags & (kRoleMain | kArticleBody))) s.marked.push_back(node);
    if (tag == Tag::h1) s.titles.push_back(node);
    if (tag == Tag::a || tag == Tag::button || tag == Tag::form || tag == Tag::nav || tag == Tag::search ||
        (flags & (kRoleSearch | kCookieName | kEditName)))
      s.controls.push_back(node);
    for (NodeId c = tree.last_child(node); c != kNoNode; c = tree.previous_sibling(c)) stack.emplace_back(c, here);
  }
  return s;
}

// The visible characters of each element and those inside links, by node,
// with the subtrees marked to drop counting nothing; and each subtree's
// size in the survey's order.
struct Weights {
  std::vector<std::uint32_t> text;
  std::vector<std::uint32_t> links;
  std::vector<std::uint32_t> size;
  std::uint32_t plain(NodeId id) const { return text[id] - links[id]; }
};

Weights weigh(const DocumentTree& tree, const Survey& survey, const std::vector<bool>& dropped) {
  Weights w;
  w.text = survey.own_text;
  w.links.assign(tree.size(), 0);
  w.size.assign(tree.size(), 1);
  const std::vector<NodeId>& order = survey.order;
  for (std::size_t k = order.size(); k-- > 1;) {
    const NodeId node = order[k];
    const NodeId parent = order[survey.parents[k]];
    w.size[parent] += w.size[node];
    if (dropped[node] || survey.has(node, kUnseen)) {
      w.text[node] = w.links[node] = 0;
      continue;
    }
    if (survey.has(node, kLink)) w.links[node] = w.text[node];
    w.text[parent] += w.text[node];
    w.links[parent] += w.links[node];
  }
  if (!order.empty() && survey.has(order[0], kLink)) w.links[order[0]] = w.text[order[0]];
  return w;
}

// The block the page's markup names as its main content: its one main
// element, else its one role=main, else its one article (articles inside it,
// comments, aside), else its one itemprop=articleBody. Hidden ones do not count.
NodeId marked_main(const DocumentTree& tree, const Survey& survey) {
  NodeId main = kNoNode, role = kNoNode, article = kNoNode, body = kNoNode;
  std::size_t mains = 0, roles = 0, articles = 0, bodies = 0;
  for (NodeId node : survey.marked) {
    const Tag tag = tag_of(tree, node);
    if (tag == Tag::main) {
      main = node;
      ++mains;
    }
    if (survey.has(node, kRoleMain)) {
      role = node;
      ++roles;
    }
    if (tag == Tag::article) {
      bool nested = false;
      for (NodeId up = tree.parent(node); up != kNoNode && !nested && article != kNoNode; up = tree.parent(up))
        nested = up == article;
      if (!nested) {
        article = node;
        ++articles;
      }
    }
    if (survey.has(node, kArticleBody)) {
      body = node;
      ++bodies;
    }
  }
  if (mains == 1) return main;
  if (roles == 1) return role;
  if (articles == 1) return article;
  if (bodies == 1) return body;
  return kNoNode;
}

NodeId heaviest_child(const DocumentTree& tree, NodeId node, const Weights& w, NodeId* second = nullptr) {
  NodeId best = kNoNode, next = kNoNode;
  for (NodeId c : tree.children(node)) {
    if (!tree.is_element(c)) continue;
    if (best == kNoNode || w.plain(c) > w.plain(best)) {
      next = best;
      best = c;
    } else if (next == kNoNode || w.plain(c) > w.plain(next)) {
      next = c;
    }
  }
  if (second) *second = next;
  return best;
}

// Blocks that hold a page's parts, as against the parts themselves
// (paragraphs, tables, lists), which the content is never narrowed to.
bool is_container(Tag tag) {
  switch (tag) {
    case Tag::div: case Tag::section: case Tag::article: case Tag::main: case Tag::center: return true;
    default: return false;
  }
}

// From `block` down to the child that holds nearly all its text while what
// it leaves out is links (a sidebar, a toolbar) or next to nothing.
NodeId narrow(const DocumentTree& tree, NodeId block, const Weights& w) {
  while (true) {
    const std::uint32_t total = w.plain(block);
    if (total == 0) return block;
    const NodeId child = heaviest_child(tree, block, w);
    if (child == kNoNode || !is_container(tag_of(tree, child))) return block;
    const std::uint32_t kept = w.plain(child);
    const std::uint32_t rest_text = w.text[block] - w.text[child];
    const std::uint32_t rest_links = w.links[block] - w.links[child];
    const std::uint32_t rest_plain = rest_text - rest_links;
    const bool holds_most = 10 * std::uint64_t{kept} >= 8 * std::uint64_t{total};
    const bool rest_is_links = 2 * std::uint64_t{rest_links} >= rest_text;
    const bool rest_is_little = 100 * std::uint64_t{rest_plain} <= total;
    if (!holds_most || !(rest_is_links || rest_is_little)) return block;
    block = child;
  }
}

// Narrowed down from `outer`, the content may have left the page's title
// behind: a wiki puts it in a header of its own above the article's body,
// beside its language menu and tools. That heading alone comes along when
// the content has no h1 of its own, it is the last one before the content,
// its text is not a link (a site's name) and nothing around it is the
// site's navigation or was left out already.
NodeId left_title(const DocumentTree& tree, const Survey& s, const Weights& w, const std::vector<bool>& dropped,
                  NodeId outer, NodeId block) {
  if (block == outer) return kNoNode;
  const std::uint32_t from = s.place[outer], first = s.place[block], end = first + w.size[block];
  NodeId title = kNoNode;
  for (NodeId h : s.titles) {
    const std::uint32_t at = s.place[h];
    if (at >= first && at < end) return kNoNode;
    if (at > from && at < first) title = h;
  }
  if (title == kNoNode || dropped[title] || w.plain(title) == 0 || 2 * std::uint64_t{w.links[title]} >= w.text[title])
    return kNoNode;
  for (NodeId up = tree.parent(title); up != outer && up != kNoNode; up = tree.parent(up)) {
    const Tag tag = tag_of(tree, up);
    if (dropped[up] || tag == Tag::nav || tag == Tag::aside || tag == Tag::form || tag == Tag::search ||
        s.has(up, kUnseen | kRoleFurniture | kRoleSearch | kFurnitureName))
      return kNoNode;
  }
  return title;
}

bool is_paragraph_like(Tag tag) {
  switch (tag) {
    case Tag::p: case Tag::pre: case Tag::blockquote: case Tag::ul: case Tag::ol: case Tag::dl: case Tag::table:
    case Tag::figure: case Tag::h1: case Tag::h2: case Tag::h3: case Tag::h4: case Tag::h5: case Tag::h6:
    case Tag::article: case Tag::section: return true;
    default: return false;
  }
}

bool holds_heading(const DocumentTree& tree, NodeId block) {
  std::vector<NodeId> below{block};
  while (!below.empty()) {
    const NodeId n = below.back();
    below.pop_back();
    if (is_heading(tag_of(tree, n))) return true;
    for (NodeId k : tree.children(n)) below.push_back(k);
  }
  return false;
}

// A section of a document opens with its heading.
bool opens_with_heading(const DocumentTree& tree, NodeId block) {
  for (int depth = 0; depth < 4 && block != kNoNode; ++depth) {
    NodeId first = tree.first_child(block);
    while (first != kNoNode && !tree.is_element(first) && visible_chars(tree.text(first)) == 0)
      first = tree.next_sibling(first);
    if (first == kNoNode || !tree.is_element(first)) return false;
    if (is_heading(tag_of(tree, first))) return true;
    block = first;
  }
  return false;
}

// Whether the block found by weight is clearly the content: enough text,
// not mostly links, and, when nothing narrowed the page down, not split
// between blocks of like weight that are not sections of one document.
bool clearly_content(const DocumentTree& tree, NodeId block, NodeId body, const Weights& w) {
  const std::uint32_t total = w.plain(block);
  // Mostly links: a list of them, unless headings make it a document (an
  // API reference whose every name links to its entry).
  if (total < 100 || (2 * std::uint64_t{w.links[block]} > w.text[block] && !holds_heading(tree, block))) return false;
  if (block != body) return true;
  std::uint64_t direct = 0;
  for (NodeId c : tree.children(block))
    if (tree.is_text(c) || is_paragraph_like(tag_of(tree, c))) direct += w.plain(c);
  if (10 * direct >= 3 * std::uint64_t{total}) return true;
  NodeId second = kNoNode;
  const NodeId first = heaviest_child(tree, block, w, &second);
  if (first == kNoNode || second == kNoNode) return true;
  if (10 * std::uint64_t{w.plain(second)} < 3 * std::uint64_t{total}) return true;
  return opens_with_heading(tree, first) && opens_with_heading(tree, second);
}

// Whether the page's text stands in one block: no element holds two blocks
// (or parts of a site) that carry text: a popup's one table of links, a
// lone paragraph. Any
// choice among its blocks then keeps the same text: nothing is left out.
bool one_block(const DocumentTree& tree, const Survey& s, const Weights& w) {
  for (NodeId node : s.order) {
    if (!tree.is_element(node) || w.text[node] == 0) continue;
    int blocks = 0;
    for (NodeId c : tree.children(node)) {
      if (!tree.is_element(c) || w.text[c] == 0) continue;
      const Tag tag = tag_of(tree, c);
      const bool site_part = tag == Tag::nav || tag == Tag::aside || tag == Tag::header || tag == Tag::footer ||
                             tag == Tag::form || tag == Tag::search;
      if ((site_part || is_container(tag) || is_paragraph_like(tag)) && ++blocks > 1) return false;
    }
  }
  return true;
}

// The heading an element is in or stands beside, with the ids it goes by:
// its own, an anchor's inside it, or its section's when it opens one.
bool names_heading(const DocumentTree& tree, NodeId heading, std::string_view id) {
  if (tree.attribute(heading, "id") == id) return true;
  std::vector<NodeId> stack{heading};
  while (!stack.empty()) {
    const NodeId n = stack.back();
    stack.pop_back();
    if (!tree.is_element(n)) continue;
    if (tree.attribute(n, "id") == id || (tag_of(tree, n) == Tag::a && tree.attribute(n, "name") == id)) return true;
    for (NodeId c : tree.children(n)) stack.push_back(c);
  }
  const NodeId parent = tree.parent(heading);
  if (parent == kNoNode || !tree.is_element(parent) || tree.attribute(parent, "id") != id) return false;
  for (NodeId c : tree.children(parent)) {
    if (c == heading) return true;
    if (tree.is_element(c) || visible_chars(tree.text(c)) > 0) return false;
  }
  return false;
}

bool permalink_text(std::string_view shown) {
  if (visible_chars(shown) == 0) return true;
  for (std::string_view mark : {"¶", "#", "§", "🔗", "⚓", "⛓", "🔗︎", "∞", "⁋"})
    if (shown == mark) return true;
  return false;
}

// A permalink a generator puts in or beside a heading: a link whose text is
// a pilcrow, '#', '§', a link symbol or nothing visible, to the heading itself.
bool is_permalink(const DocumentTree& tree, NodeId link, std::string& scratch) {
  if (tag_of(tree, link) != Tag::a) return false;
  const auto href = tree.attribute(link, "href");
  if (!href) return false;
  const std::size_t hash = href->find('#');
  if (hash == std::string_view::npos || hash + 1 == href->size()) return false;
  const std::string_view id = href->substr(hash + 1);
  // The heading it is in (a few levels up at most) or beside.
  NodeId heading = kNoNode;
  NodeId up = tree.parent(link);
  for (int level = 0; level < 4 && up != kNoNode && tree.is_element(up); ++level, up = tree.parent(up)) {
    if (is_heading(tag_of(tree, up))) {
      heading = up;
      break;
    }
  }
  if (heading == kNoNode) {
    const auto blank = [&](NodeId n) { return tree.is_text(n) && visible_chars(tree.text(n)) == 0; };
    NodeId before = tree.previous_sibling(link), after = tree.next_sibling(link);
    while (before != kNoNode && blank(before)) before = tree.previous_sibling(before);
    while (after != kNoNode && blank(after)) after = tree.next_sibling(after);
    for (NodeId side : {before, after})
      if (heading == kNoNode && side != kNoNode && is_heading(tag_of(tree, side))) heading = side;
  }
  if (heading == kNoNode || !short_text(tree, link, 16, scratch) || !permalink_text(scratch)) return false;
  return names_heading(tree, heading, id);
}

// Document order numbers and subtree ends, for "inside" in constant time.
struct Positions {
  std::vector<std::uint32_t> begin, end;
  bool inside(NodeId node, NodeId root) const { return begin[node] >= begin[root] && begin[node] < end[root]; }
};

Positions positions(const DocumentTree& tree, NodeId root) {
  Positions p;
  p.begin.assign(tree.size(), 0);
  p.end.assign(tree.size(), 0);
  std::uint32_t next = 0;
  NodeId node = root;
  while (true) {
    p.begin[node] = next++;
    if (const NodeId child = tree.first_child(node); child != kNoNode) {
      node = child;
      continue;
    }
    while (true) {
      p.end[node] = next;
      if (node == root) return p;
      if (const NodeId sibling = tree.next_sibling(node); sibling != kNoNode) {
        node = sibling;
        break;
      }
      node = tree.parent(node);
    }
  }
}

struct Choice {
  Selection selection;
  std::vector<NodeId> drop;  // inside the block
};

Choice choose(const DocumentTree& tree, NodeId body) {
  Choice choice;
  const Survey found = survey(tree, body);
  const std::vector<NodeId>& order = found.order;
  std::vector<bool> dropped(tree.size(), false);
  NodeId block = marked_main(tree, found);
  const bool marked = block != kNoNode;
  if (!marked) {
    // Site furniture counts for nothing in the weighing, and goes.
    std::vector<bool> in_article(tree.size(), false);
    for (NodeId node : order) {
      if (!tree.is_element(node) || node == body) continue;
      const NodeId parent = tree.parent(node);
      if (dropped[parent]) {
        dropped[node] = true;
        continue;
      }
      const Tag tag = tag_of(tree, node);
      const bool inherited = in_article[parent];
      in_article[node] = inherited || tag == Tag::article || tag == Tag::section;
      if (is_site_furniture(tree, node, found.flags[node], inherited)) {
        dropped[node] = true;
        choice.drop.push_back(node);
      }
    }
    block = body;
  }
  Weights w = weigh(tree, found, dropped);
  const NodeId outer = block;
  block = narrow(tree, block, w);
  if (!marked && !clearly_content(tree, block, body, w)) {
    // A page with no site furniture and its text in one block is all content.
    choice.selection.found = choice.drop.empty() && one_block(tree, found, w) ? Found::Whole : Found::Unclear;
    choice.drop.clear();
    return choice;
  }
  choice.selection.found = marked ? Found::Markup : Found::Density;
  choice.selection.block = block;
  // Only inside a block the page marks as its content is an h1 surely the
  // page's and not the site's name.
  if (marked) choice.selection.title = left_title(tree, found, w, dropped, outer, block);
  // What the site put inside the block (and the title kept beside it).
  std::string scratch;
  const bool before_content = !marked;
  const auto drop_controls = [&](NodeId root) {
    const std::uint32_t first = found.place[root], end = first + w.size[root];
    std::uint32_t dropped_end = 0;  // inside a control dropped already
    for (NodeId node : found.controls) {
      const std::uint32_t at = found.place[node];
      if (at <= first || at >= end || at < dropped_end || dropped[node]) continue;
      if (is_control(tree, node, found.flags[node], w.text[node], scratch) || is_permalink(tree, node, scratch)) {
        choice.drop.push_back(node);
        dropped_end = at + w.size[node];
      }
    }
  };
  if (choice.selection.title != kNoNode) drop_controls(choice.selection.title);
  drop_controls(block);
  // Found by weight, the block may open with the site's own bar of links
  // before its first heading or paragraph.
  if (before_content) {
    for (NodeId c : tree.children(block)) {
      if (!tree.is_element(c)) {
        if (w.text[c] > 0) break;
        continue;
      }
      if (dropped[c] || w.text[c] == 0) continue;
      const Tag tag = tag_of(tree, c);
      if (is_heading(tag) || 2 * std::uint64_t{w.links[c]} < w.text[c]) break;
      if (holds_heading(tree, c)) break;
      choice.drop.push_back(c);
    }
  }
  return choice;
}

std::vector<NodeId> matches_in(const DocumentTree& tree, NodeId body, const std::vector<css::SelectorList>& lists,
                               const Positions& where) {
  std::vector<NodeId> found;
  for (const css::SelectorList& list : lists) {
    auto more = css::select_all(tree, body, list);
    found.insert(found.end(), more.begin(), more.end());
  }
  std::sort(found.begin(), found.end(), [&](NodeId a, NodeId b) { return where.begin[a] < where.begin[b]; });
  found.erase(std::unique(found.begin(), found.end()), found.end());
  return found;
}

// The outermost of nodes in document order, those inside some root.
std::vector<NodeId> outermost_inside(const std::vector<NodeId>& nodes, const std::vector<NodeId>& roots,
                                     const Positions& where) {
  std::vector<NodeId> out;
  for (NodeId n : nodes) {
    if (!out.empty() && where.inside(n, out.back())) continue;
    if (std::any_of(roots.begin(), roots.end(), [&](NodeId r) { return where.inside(n, r); })) out.push_back(n);
  }
  return out;
}

}  // namespace

Selection find_main_content(const DocumentTree& tree) {
  const NodeId body = body_of(tree);
  if (body == kNoNode) return {.found = Found::Unclear};
  return choose(tree, body).selection;
}

Selection select_content(DocumentTree& tree, const Options& options) {
  Selection selection;
  if (!options.active()) return selection;
  const NodeId body = body_of(tree);
  if (body == kNoNode) {
    if (options.mode == Mode::Main) selection.found = Found::Unclear;
    return selection;
  }
  const bool selectors = !options.include.empty() || !options.exclude.empty();
  const Positions where = selectors ? positions(tree, body) : Positions{};
  std::vector<NodeId> roots{body};
  std::vector<NodeId> drop;
  if (options.mode == Mode::Main) {
    Choice choice = choose(tree, body);
    selection = choice.selection;
    if (selection.found == Found::Markup || selection.found == Found::Density) {
      roots = {selection.block};
      if (selection.title != kNoNode) roots.insert(roots.begin(), selection.title);
      drop = std::move(choice.drop);
    }
  }
  if (!options.include.empty()) {
    const std::vector<NodeId> kept = outermost_inside(matches_in(tree, body, options.include, where), roots, where);
    // What the main content left out stays out.
    std::vector<NodeId> included;
    for (NodeId n : kept)
      if (std::none_of(drop.begin(), drop.end(), [&](NodeId d) { return where.inside(n, d); })) included.push_back(n);
    selection.included_nothing = included.empty();
    roots = std::move(included);
  }
  if (!options.exclude.empty()) {
    const std::vector<NodeId> excluded = outermost_inside(matches_in(tree, body, options.exclude, where), roots, where);
    drop.insert(drop.end(), excluded.begin(), excluded.end());
  }
  // Roots an exclude matched go too; the others move up to the body.
  for (NodeId d : drop) tree.detach(d);
  roots.erase(std::remove_if(roots.begin(), roots.end(), [&](NodeId r) { return r != body && tree.parent(r) == kNoNode; }),
              roots.end());
  if (roots.size() == 1 && roots.front() == body) return selection;
  for (NodeId child; (child = tree.first_child(body)) != kNoNode;) tree.detach(child);
  for (NodeId r : roots) {
    tree.detach(r);
    tree.insert_before(body, r, kNoNode);
  }
  return selection;
}

PageFacts page_facts(const DocumentTree& tree) {
  PageFacts facts;
  const NodeId html = html_element(tree);
  if (html != kNoNode)
    if (const auto lang = tree.attribute(html, "lang")) facts.lang = collapse(*lang);
  bool title_seen = false, heading_seen = false, description_seen = false;
  const NodeId body = body_of(tree);
  std::vector<NodeId> stack{DocumentTree::document()};
  while (!stack.empty()) {
    const NodeId node = stack.back();
    stack.pop_back();
    if (!tree.is_element(node) && node != DocumentTree::document()) continue;
    const Tag tag = tag_of(tree, node);
    if (tag == Tag::title && !title_seen) {
      title_seen = true;
      facts.title = collapse(tree.text_content(node));
      continue;
    }
    if (tag == Tag::meta && !description_seen) {
      const auto name = tree.attribute(node, "name");
      if (name && text::ascii_iequals(text::trim_ascii_whitespace(*name), "description")) {
        description_seen = true;
        facts.description = collapse(tree.attribute(node, "content").value_or(""));
      }
    }
    if (is_heading(tag) && !heading_seen) {
      bool in_body = false;
      for (NodeId up = node; up != kNoNode && !in_body; up = tree.parent(up)) in_body = up == body;
      if (in_body) {
        heading_seen = true;
        facts.first_heading = collapse(tree.text_content(node));
        continue;
      }
    }
    if (tag == Tag::script || tag == Tag::style || tag == Tag::template_) continue;
    for (NodeId c = tree.last_child(node); c != kNoNode; c = tree.previous_sibling(c)) stack.push_back(c);
  }
  return facts;
}

}  // namespace vellumry::content
