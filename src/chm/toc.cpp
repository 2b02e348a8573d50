#include "chm/toc.hpp"

#include <unicode/uchar.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>

#include "html/parse.hpp"
#include "util/text.hpp"

namespace vellumry::chm {

namespace {

using html::DocumentTree;
using html::NodeId;

// Pre-order positions of the whole tree, so that "the first sitemap object
// below this li" is a binary search instead of a walk of the li's subtree.
struct Positions {
  std::vector<std::uint32_t> order;         // node -> pre-order index
  std::vector<std::uint32_t> subtree_end;   // node -> index just past its subtree
  std::vector<std::uint32_t> sitemap_at;    // pre-order indices of sitemap objects
  std::vector<NodeId> sitemap_node;         // the same objects' nodes
  bool past_depth_cap = false;              // the parser flattened what nests deeper
};

bool is_named(const DocumentTree& tree, NodeId node, std::string_view name) {
  return tree.is_element(node) && tree.local_name(node) == name;
}

bool is_sitemap_object(const DocumentTree& tree, NodeId node) {
  if (!is_named(tree, node, "object")) return false;
  auto type = tree.attribute(node, "type");
  return type && text::ascii_iequals(*type, "text/sitemap");
}

Positions number_nodes(const DocumentTree& tree) {
  Positions p;
  p.order.assign(tree.size(), 0);
  p.subtree_end.assign(tree.size(), 0);
  std::uint32_t next = 0;
  // Explicit stack: (node, children done?, depth) so no nesting depth reaches the machine stack.
  struct Step {
    NodeId node;
    bool done;
    std::size_t depth;
  };
  std::vector<Step> stack{{DocumentTree::document(), false, 0}};
  while (!stack.empty()) {
    auto [node, done, depth] = stack.back();
    stack.pop_back();
    if (done) {
      p.subtree_end[node] = next;
      continue;
    }
    if (depth > html::kMaxTreeDepth && tree.is_element(node)) p.past_depth_cap = true;
    p.order[node] = next++;
    if (is_sitemap_object(tree, node)) {
      p.sitemap_at.push_back(p.order[node]);
      p.sitemap_node.push_back(node);
    }
    stack.push_back({node, true, depth});
    for (NodeId c = tree.last_child(node); c != html::kNoNode; c = tree.previous_sibling(c))
      stack.push_back({c, false, depth + 1});
  }
  return p;
}

// The descendants named `want` that no element named `stop` separates from
// `root` (a `want` element itself is not entered), in document order.
std::vector<NodeId> owned_descendants(const DocumentTree& tree, NodeId root, std::string_view want,
                                      std::string_view stop) {
  std::vector<NodeId> found;
  std::vector<NodeId> stack;
  for (NodeId c = tree.last_child(root); c != html::kNoNode; c = tree.previous_sibling(c)) stack.push_back(c);
  while (!stack.empty()) {
    NodeId node = stack.back();
    stack.pop_back();
    if (is_named(tree, node, want)) {
      found.push_back(node);
      continue;
    }
    if (is_named(tree, node, stop)) continue;
    for (NodeId c = tree.last_child(node); c != html::kNoNode; c = tree.previous_sibling(c)) stack.push_back(c);
  }
  return found;
}

std::string clean_local(std::string_view value) {
  std::string_view v = text::trim_white_space(value);
  while (v.starts_with('/')) v.remove_prefix(1);
  while (v.starts_with('\\')) v.remove_prefix(1);
  std::string out(v);
  std::replace(out.begin(), out.end(), '\\', '/');
  return out;
}

// Title and local from the params of one sitemap object, in document order.
void read_params(const DocumentTree& tree, NodeId object, std::string& title, std::optional<std::string>& local) {
  std::vector<NodeId> stack;
  for (NodeId c = tree.last_child(object); c != html::kNoNode; c = tree.previous_sibling(c)) stack.push_back(c);
  while (!stack.empty()) {
    NodeId node = stack.back();
    stack.pop_back();
    if (is_named(tree, node, "param")) {
      auto name = tree.attribute(node, "name");
      auto value = tree.attribute(node, "value");
      if (name && text::ascii_iequals(*name, "name")) {
        title = value ? std::string(*value) : std::string();
        // A title is one line wherever it is written.
        std::replace(title.begin(), title.end(), '\n', ' ');
        std::replace(title.begin(), title.end(), '\r', ' ');
      } else if (name && text::ascii_iequals(*name, "local") && value && !value->empty()) {
        local = clean_local(*value);
      }
    }
    for (NodeId c = tree.last_child(node); c != html::kNoNode; c = tree.previous_sibling(c)) stack.push_back(c);
  }
}

// Builds the entries of `ul` and of every list nested in them without
// recursion: nodes first, in an arena where a parent precedes its children,
// then each node's children moved into it from the last node back.
std::vector<TocEntry> parse_list_at(const DocumentTree& tree, const Positions& positions, NodeId ul,
                                    std::uint32_t level) {
  constexpr size_t kTop = SIZE_MAX;
  struct Node {
    TocEntry entry;
    std::vector<size_t> children;
  };
  std::vector<Node> nodes;
  std::vector<size_t> top;
  struct Pending {
    NodeId ul;
    std::uint32_t level;
    size_t parent;
  };
  std::vector<Pending> pending{{ul, level, kTop}};
  while (!pending.empty()) {
    const Pending list = pending.back();
    pending.pop_back();
    for (NodeId li : owned_descendants(tree, list.ul, "li", "li")) {
      // The first sitemap object anywhere below the li, in document order.
      const auto& at = positions.sitemap_at;
      auto it = std::upper_bound(at.begin(), at.end(), positions.order[li]);
      if (it == at.end() || *it >= positions.subtree_end[li]) continue;
      const NodeId object = positions.sitemap_node[static_cast<size_t>(it - at.begin())];
      Node node;
      read_params(tree, object, node.entry.title, node.entry.local);
      if (node.entry.title.empty()) continue;
      node.entry.level = list.level;
      const size_t index = nodes.size();
      nodes.push_back(std::move(node));
      (list.parent == kTop ? top : nodes[list.parent].children).push_back(index);
      // Nested lists in document order: the first must be taken first.
      const std::vector<NodeId> nested = owned_descendants(tree, li, "ul", "ul");
      for (auto n = nested.rbegin(); n != nested.rend(); ++n) pending.push_back({*n, list.level + 1, index});
    }
  }
  for (size_t i = nodes.size(); i-- > 0;) {
    Node& node = nodes[i];
    node.entry.children.reserve(node.children.size());
    for (size_t child : node.children) node.entry.children.push_back(std::move(nodes[child].entry));
  }
  std::vector<TocEntry> entries;
  entries.reserve(top.size());
  for (size_t index : top) entries.push_back(std::move(nodes[index].entry));
  return entries;
}

std::string upper_first(std::string_view word) {
  size_t pos = 0;
  const char32_t first = text::next_code_point(word, pos);
  icu::UnicodeString u(static_cast<UChar32>(first));
  u.toUpper(icu::Locale::getRoot());
  std::string out;
  u.toUTF8String(out);
  out.append(word.substr(pos));
  return out;
}

std::string title_from_path(std::string_view path) {
  while (path.starts_with('/')) path.remove_prefix(1);
  if (size_t slash = path.rfind('/'); slash != std::string_view::npos) path.remove_prefix(slash + 1);
  if (size_t dot = path.rfind('.'); dot != std::string_view::npos) path = path.substr(0, dot);
  if (path.empty()) return "Untitled";
  std::string stem(path);
  std::replace(stem.begin(), stem.end(), '_', ' ');
  std::replace(stem.begin(), stem.end(), '-', ' ');
  std::string title;
  for (std::string_view word : text::split_white_space(stem)) {
    if (!title.empty()) title += ' ';
    title += upper_first(word);
  }
  return title;
}

}  // namespace

std::vector<TocEntry> parse_list(const DocumentTree& tree, NodeId ul, std::uint32_t level) {
  return parse_list_at(tree, number_nodes(tree), ul, level);
}

Result<std::vector<TocEntry>> parse_hhc(std::string_view hhc_text) {
  const DocumentTree tree = html::parse_document(hhc_text);
  const Positions positions = number_nodes(tree);
  // The first ul in document order: the node with the smallest pre-order index.
  NodeId first = html::kNoNode;
  for (NodeId node = 0; node < tree.size(); ++node) {
    if (is_named(tree, node, "ul") && (first == html::kNoNode || positions.order[node] < positions.order[first]))
      first = node;
  }
  if (first == html::kNoNode) return fail("No UL element found in HHC file");
  // Past the cap the lists are flattened and their entries could not be told
  // apart: rather than drop them, the run falls back to the list of all pages.
  if (positions.past_depth_cap)
    return fail("its lists nest deeper than " + std::to_string(html::kMaxTreeDepth) + " elements");
  return parse_list_at(tree, positions, first, 0);
}

std::vector<TocEntry> alphabetical_toc(const std::vector<std::string>& relative_paths) {
  std::vector<std::string> sorted = relative_paths;
  std::stable_sort(sorted.begin(), sorted.end());
  std::vector<TocEntry> toc;
  toc.reserve(sorted.size());
  for (std::string& path : sorted) toc.push_back(TocEntry{title_from_path(path), std::move(path), {}, 0});
  return toc;
}

}  // namespace vellumry::chm
