// The tree builder's core: the stack of open elements with its scope
// indexes, where nodes go (foster parenting, the depth cap), selects, the
// shared steps of the algorithm and the dispatch of tokens to the modes.
#include "html/tree_builder.hpp"

#include <algorithm>
#include <bit>

#include "html/foreign_names.hpp"
#include "html/parse.hpp"

namespace vellumry::html::detail {

// The whitespace characters of a text, for the modes that drop everything else.
std::string spaces_only(std::string_view s) {
  std::string out;
  for (char c : s) {
    if (is_space(c)) out.push_back(c);
  }
  return out;
}

namespace {

// The empty attribute storage shared by tags the builder makes itself. Token::attribute_count()
// follows its pointer without a null test, so such a token needs a real vector to point at, and
// one that outlives it.
const std::vector<Token::AttributeSpan> kNoAttributes;
const std::string kNoAttributeText;

}  // namespace

// The name is kept as a view, so the text behind it must live as long as the token is used.
Token synthetic_tag(TokenType type, std::string_view name) {
  Token t;
  t.type = type;
  t.name = name;
  t.attributes_ = &kNoAttributes;
  t.attribute_text_ = &kNoAttributeText;
  return t;
}

// The attribute pointers stay null here, so code that receives such a token must look at its type
// before asking for attributes.
Token characters(std::string_view data) {
  Token t;
  t.type = TokenType::Characters;
  t.data = data;
  return t;
}

// Tells which elements stop any_other_end_tag from searching further down the stack. The namespace
// matters as much as the tag: an SVG title is special, an SVG p is not.
bool TreeBuilder::is_special(NodeId id) const {
  Tag t = tag_of(id);
  switch (tree_.element_namespace(id)) {
    case Namespace::Html:
      switch (t) {
        case Tag::address: case Tag::applet: case Tag::area: case Tag::article: case Tag::aside:
        case Tag::base: case Tag::basefont: case Tag::bgsound: case Tag::blockquote: case Tag::body:
        case Tag::br: case Tag::button: case Tag::caption: case Tag::center: case Tag::col:
        case Tag::colgroup: case Tag::dd: case Tag::details: case Tag::dir: case Tag::div: case Tag::dl:
        case Tag::dt: case Tag::embed: case Tag::fieldset: case Tag::figcaption: case Tag::figure:
        case Tag::footer: case Tag::form: case Tag::frame: case Tag::frameset: case Tag::h1: case Tag::h2:
        case Tag::h3: case Tag::h4: case Tag::h5: case Tag::h6: case Tag::head: case Tag::header:
        case Tag::hgroup: case Tag::hr: case Tag::html: case Tag::iframe: case Tag::img: case Tag::input:
        case Tag::keygen: case Tag::li: case Tag::link: case Tag::listing: case Tag::main: case Tag::marquee:
        case Tag::menu: case Tag::meta: case Tag::nav: case Tag::noembed: case Tag::noframes:
        case Tag::noscript: case Tag::object: case Tag::ol: case Tag::p: case Tag::param:
        case Tag::plaintext: case Tag::pre: case Tag::script: case Tag::search: case Tag::section:
        case Tag::select: case Tag::source: case Tag::style: case Tag::summary: case Tag::table:
        case Tag::tbody: case Tag::td: case Tag::template_: case Tag::textarea: case Tag::tfoot:
        case Tag::th: case Tag::thead: case Tag::title: case Tag::tr: case Tag::track: case Tag::ul:
        case Tag::wbr: case Tag::xmp:
          return true;
        default:
          return false;
      }
    case Namespace::MathMl:
      return t == Tag::mi || t == Tag::mo || t == Tag::mn || t == Tag::ms || t == Tag::mtext ||
             t == Tag::annotation_xml;
    case Namespace::Svg:
      return t == Tag::foreignobject || t == Tag::desc || t == Tag::title;
  }
  return false;
}

namespace {

// Tells whether an element ends a search in the given scope. Select scope is the reverse of the
// others: everything bounds it except HTML optgroup and option. For table scope only HTML html,
// table and template do, so a td bounds list item and button scope but not table scope.
constexpr bool boundary_of(Scope scope, Tag t, Namespace ns) {
  if (scope == kSelectScope) return !(ns == Namespace::Html && (t == Tag::optgroup || t == Tag::option));
  if (ns == Namespace::Html) {
    if (t == Tag::html || t == Tag::table || t == Tag::template_) return true;
    if (scope == kTableScope) return false;
    if (t == Tag::applet || t == Tag::caption || t == Tag::td || t == Tag::th || t == Tag::marquee ||
        t == Tag::object || t == Tag::select)
      return true;
    if (scope == kListItemScope) return t == Tag::ol || t == Tag::ul;
    if (scope == kButtonScope) return t == Tag::button;
    return false;
  }
  if (scope == kTableScope) return false;
  if (ns == Namespace::MathMl)
    return t == Tag::mi || t == Tag::mo || t == Tag::mn || t == Tag::ms || t == Tag::mtext ||
           t == Tag::annotation_xml;
  return t == Tag::foreignobject || t == Tag::desc || t == Tag::title;
}

// The scopes each element bounds, one bit per scope, by namespace and tag:
// pushing and popping an element touches only the lists of those scopes.
constexpr auto kBoundaryMasks = [] {
  // The numeric values of the namespace and the tag are the row and column, the same way
  // boundary_mask looks them up, so the three namespaces must be numbered 0 to 2 and each tag must
  // lie below Tag::count_.
  std::array<std::array<std::uint8_t, static_cast<std::size_t>(Tag::count_)>, 3> masks{};
  for (std::size_t ns = 0; ns < 3; ++ns) {
    for (std::size_t t = 0; t < static_cast<std::size_t>(Tag::count_); ++t) {
      for (int scope = 0; scope < kScopeCount; ++scope) {
        if (boundary_of(static_cast<Scope>(scope), static_cast<Tag>(t), static_cast<Namespace>(ns)))
          masks[ns][t] = static_cast<std::uint8_t>(masks[ns][t] | 1u << scope);
      }
    }
  }
  return masks;
}();
// A mask is one byte, so a ninth scope would lose its bit in the cast above.
static_assert(kScopeCount <= 8);

}  // namespace

// Pushing and popping both ask for this mask, so an element's tag and namespace must not change
// while it is open: its index would then be taken from other lists than it was put in.
unsigned TreeBuilder::boundary_mask(NodeId id) const {
  return kBoundaryMasks[static_cast<std::size_t>(tree_.element_namespace(id))][static_cast<std::size_t>(tag_of(id))];
}

// ---------------------------------------------------------------- the stack

void TreeBuilder::push(NodeId node) {
  // The index is taken before the node is added, so it is the node's own position. Since positions
  // only grow, each list in positions_ and boundaries_ stays in ascending order with the topmost
  // element at its back.
  auto index = static_cast<std::uint32_t>(open_.size());
  open_.push_back(node);
  info(node).on_stack = true;
  if (is_html(node)) positions_[static_cast<std::size_t>(tag_of(node))].push_back(index);
  // Each round handles the lowest set bit and then clears it: a mask of binary 101 adds the index
  // to the lists of scopes 0 and 2 and stops.
  for (unsigned m = boundary_mask(node); m != 0; m &= m - 1) boundaries_[std::countr_zero(m)].push_back(index);
}

// Needs a non-empty stack. The select work comes first, while the option is still open and its
// content is complete. An option lies above its select and so is popped earlier, when the select's
// entry in selects_ still exists.
void TreeBuilder::pop() {
  auto index = static_cast<std::uint32_t>(open_.size() - 1);
  NodeId node = open_.back();
  if (!selects_.empty() && is_html(node)) {
    if (tag_of(node) == Tag::option) maybe_clone_option(node);
    if (tag_of(node) == Tag::select) std::erase_if(selects_, [&](const auto& e) { return e.first == node; });
  }
  info(node).on_stack = false;
  if (is_html(node)) positions_[static_cast<std::size_t>(tag_of(node))].pop_back();
  for (unsigned m = boundary_mask(node); m != 0; m &= m - 1) {
    auto& b = boundaries_[std::countr_zero(m)];
    if (!b.empty() && b.back() == index) b.pop_back();
  }
  open_.pop_back();
}

// The matching element is popped too. When no HTML element with this tag is open, the loop empties
// the whole stack, so callers should know beforehand that one is there.
void TreeBuilder::pop_until(Tag tag) {
  while (!open_.empty()) {
    NodeId node = current_node();
    pop();
    if (is(node, tag)) return;
  }
}

void TreeBuilder::pop_until_one_of(std::initializer_list<Tag> tags) {
  while (!open_.empty()) {
    NodeId node = current_node();
    pop();
    if (is_html(node) && std::find(tags.begin(), tags.end(), tag_of(node)) != tags.end()) return;
  }
}

// Rebuilds the index lists after open_ has been changed at `index`. Entries below it are still
// right and stay. After removing element 2 of a stack of five, the entries 2, 3 and 4 are dropped
// and the two elements that moved down are entered again as 2 and 3.
void TreeBuilder::reindex_from(std::size_t index) {
  for (auto& p : positions_) {
    while (!p.empty() && p.back() >= index) p.pop_back();
  }
  for (auto& b : boundaries_) {
    while (!b.empty() && b.back() >= index) b.pop_back();
  }
  for (std::size_t k = index; k < open_.size(); ++k) {
    NodeId node = open_[k];
    auto i = static_cast<std::uint32_t>(k);
    if (is_html(node)) positions_[static_cast<std::size_t>(tag_of(node))].push_back(i);
    for (unsigned m = boundary_mask(node); m != 0; m &= m - 1) boundaries_[std::countr_zero(m)].push_back(i);
  }
}

// Takes an element out of the middle without the select work of pop(), so an option removed this
// way is not copied. The erase must come before the reindexing, which reads the new order from
// open_.
void TreeBuilder::remove_from_stack(std::size_t index) {
  info(open_[index]).on_stack = false;
  open_.erase(open_.begin() + static_cast<long>(index));
  reindex_from(index);
}

void TreeBuilder::insert_into_stack(std::size_t index, NodeId node) {
  info(node).on_stack = true;
  open_.insert(open_.begin() + static_cast<long>(index), node);
  reindex_from(index);
}

// ---------------------------------------------------------------- insertion

TreeBuilder::Place TreeBuilder::appropriate_place(NodeId override_target) {
  // The place is a parent plus the child to insert before; kNoNode as that child means at the end.
  NodeId target = override_target != kNoNode ? override_target : current_node();
  Place place{target, kNoNode};
  // Foster parenting moves content that may not stand directly in a table structure to a spot
  // outside it. It applies only when the target is one of these five elements, so content of a td,
  // for example, stays where it is.
  if (foster_parenting_ && is_html(target)) {
    Tag t = tag_of(target);
    if (t == Tag::table || t == Tag::tbody || t == Tag::tfoot || t == Tag::thead || t == Tag::tr) {
      long last_template = top_position(Tag::template_);
      long last_table = top_position(Tag::table);
      // A template opened above the last table is nearer than that table, so it takes the content
      // itself.
      if (last_template >= 0 && (last_table < 0 || last_template > last_table)) {
        place = {open_[last_template], kNoNode};
      } else if (last_table < 0) {
        place = {open_[0], kNoNode};
      } else {
        // Normally the content goes right before the table, under the table's parent. A table that
        // has been detached from the tree has no such spot, so the element just below it on the
        // stack takes the content.
        NodeId table = open_[last_table];
        if (tree_.parent(table) != kNoNode) {
          place = {tree_.parent(table), table};
        } else {
          place = {open_[last_table - 1], kNoNode};
        }
      }
    }
  }
  // Done last so that it covers both the plain and the fostered place: children of a template
  // belong to its contents, not to the element.
  if (tree_.kind(place.parent) == NodeKind::Element && is(place.parent, Tag::template_)) {
    place = {tree_.template_contents(place.parent), kNoNode};
  }
  return place;
}

NodeId TreeBuilder::create_element(const Token& t, Tag tag, Namespace ns) {
  std::string_view name = t.name;
  if (ns == Namespace::Svg) name = adjusted_svg_tag_name(name);
  NodeId id = tree_.create_element(name, ns, tag);
  bool integration_point = false;
  attributes_.clear();
  for (std::size_t k = 0; k < t.attribute_count(); ++k) {
    std::string_view an = t.attribute_name(k);
    std::string_view av = t.attribute_value(k);
    // The name is adjusted before it is stored and before the comparison with "encoding" below.
    // Only the value of that attribute is compared without regard to case.
    if (ns != Namespace::Html) an = adjusted_foreign_attribute_name(ns, an);
    attributes_.push_back({an, av});
    if (ns == Namespace::MathMl && tag == Tag::annotation_xml && an == "encoding" &&
        (text::ascii_iequals(av, "text/html") || text::ascii_iequals(av, "application/xhtml+xml")))
      integration_point = true;
  }
  tree_.add_attributes(id, attributes_);
  DocumentTree::ParserFacts& i = info(id);
  i.tag = tag;
  if (integration_point) i.html_integration_point = true;
  if (ns == Namespace::Svg && (tag == Tag::foreignobject || tag == Tag::desc || tag == Tag::title))
    i.html_integration_point = true;
  if (ns == Namespace::Html && tag == Tag::template_) {
    // insert_node gets from contents back to their template by subtracting one from the id, so no
    // other node may be created between the element and its contents.
    tree_.create_template_contents(id);
  }
  return id;
}

void TreeBuilder::insert_node(Place place, NodeId node) {
  // Waiting text came earlier in the document, so it has to enter the tree before this node;
  // otherwise the two would change order.
  flush_text();
  // With the cap at N, an element may be put under a parent of depth N and gets depth N + 1. An
  // element meant for that one climbs back to the parent at depth N and becomes its sibling. Text
  // and comments are not moved.
  std::uint32_t depth = reader().parser_facts(place.parent).depth;
  if (depth >= kMaxTreeDepth && tree_.kind(node) == NodeKind::Element) {
    // Too deep: the element joins the children of its ancestor at the cap.
    // Template contents past the cap are climbed out of through their
    // template (created right before them), so that templates nested there
    // cannot go deeper without bound; what sits inside a template stays in
    // the contents of the outermost one past the cap.
    NodeId p = place.parent;
    NodeId outer_contents = kNoNode;
    while (static_cast<std::size_t>(reader().parser_facts(p).depth) > kMaxTreeDepth) {
      NodeId up = tree_.parent(p);
      if (up == kNoNode) {
        // Contents have no parent, so the climb steps over to the template. The document, or
        // another root that is not contents, ends it. With a template at N + 1, its contents count
        // as N + 1 as well, and elements nested inside are all placed directly in those contents
        // at N + 2.
        if (p == 0 || tree_.template_contents(p - 1) != p) break;
        outer_contents = p;
        up = p - 1;
      }
      p = up;
    }
    if (outer_contents != kNoNode) p = outer_contents;
    place = {p, kNoNode};
    depth = reader().parser_facts(p).depth;
  }
  tree_.insert_before(place.parent, node, place.before);
  info(node).depth = depth + 1;
}

NodeId TreeBuilder::insert_element(const Token& t, Tag tag, Namespace ns) {
  // The place is worked out before the new element is pushed, while the current node is still the
  // intended parent.
  Place place = appropriate_place();
  NodeId id = create_element(t, tag, ns);
  insert_node(place, id);
  // Only an HTML template has contents (made with it): other elements skip the lookup.
  if (tag == Tag::template_ && ns == Namespace::Html) {
    // The contents take over the template's depth so that nodes inside go on counting from there.
    // This has to wait for insert_node, which sets the template's own depth.
    if (const NodeId contents = tree_.template_contents(id); contents != kNoNode) info(contents).depth = info(id).depth;
  }
  push(id);
  return id;
}

// A self-closing foreign element is pushed and popped at once, which leaves the stack and its
// index lists as they were.
NodeId TreeBuilder::insert_foreign(const Token& t, Tag tag, Namespace ns) {
  NodeId id = insert_element(t, tag, ns);
  if (t.self_closing) pop();
  return id;
}

void TreeBuilder::flush_text() {
  std::string_view text = pending_text();
  if (text.empty()) return;
  // The neighbour is the node that would stand right before the text. If it is a text node it is
  // extended, so two runs "x" and "y" fostered before the same table end as one node "xy".
  NodeId previous =
      text_place_.before == kNoNode ? tree_.last_child(text_place_.parent) : tree_.previous_sibling(text_place_.before);
  if (previous != kNoNode && tree_.is_text(previous)) {
    tree_.extend_text(previous, text);
  } else {
    NodeId id = tree_.create_text(text);
    tree_.insert_before(text_place_.parent, id, text_place_.before);
  }
  text_.clear();
  text_view_ = {};
  text_copied_ = false;
}

// Collects text until flush_text writes it, so that neighbouring tokens become one node. Text for
// another place first flushes what is waiting, and text directly under the document is dropped.
void TreeBuilder::insert_characters(std::string_view text) {
  if (text.empty()) return;
  Place place = appropriate_place();
  if (tree_.kind(place.parent) == NodeKind::Document) return;
  if (!pending_text().empty() && (place.parent != text_place_.parent || place.before != text_place_.before))
    flush_text();
  text_place_ = place;
  if (!text_copied_) {
    // Token data outside the input is gone after this call: only input is viewed.
    bool continues = text_view_.empty() || text_view_.data() + text_view_.size() == text.data();
    if (continues && tree_.in_input(text)) {
      // Adjoining input is joined without a copy: bytes 10 to 14 followed by bytes 14 to 20 become
      // one view of 10 to 20. A gap or text from elsewhere switches to text_, which is then used
      // until the next flush.
      text_view_ = std::string_view(text_view_.empty() ? text.data() : text_view_.data(), text_view_.size() + text.size());
      return;
    }
    text_.assign(text_view_);
    text_copied_ = true;
  }
  text_.append(text);
}

// A given parent overrides the usual place, and the comment goes at its end.
void TreeBuilder::insert_comment(std::string_view text, NodeId parent) {
  Place place = parent != kNoNode ? Place{parent, kNoNode} : appropriate_place();
  NodeId id = tree_.create_comment(text);
  insert_node(place, id);
}

// ---------------------------------------------------------------- select

void TreeBuilder::note_option(const Token& t, NodeId option) {
  NodeId select = open_select();
  if (select == kNoNode) return;
  auto it = std::find_if(selects_.begin(), selects_.end(), [&](const auto& e) { return e.first == select; });
  if (it == selects_.end()) {
    // A select with the multiple attribute gets no entry here, so its options are not tracked.
    if (tree_.attribute(select, "multiple")) return;
    selects_.emplace_back(select, SelectState{});
    // Adding an entry may move the vector's storage, so the iterator is taken anew.
    it = selects_.end() - 1;
  }
  bool selected = false;
  for (std::size_t k = 0; k < t.attribute_count(); ++k) {
    if (t.attribute_name(k) == "selected") selected = true;
  }
  // The first option counts until one with the selected attribute appears, and the last of those
  // wins: for A, B selected, C the choice goes from A to B and stays there.
  if (selected || it->second.selected == kNoNode) it->second.selected = option;
}

// Replaces the children of the select's selectedcontent element with a copy of the chosen option's
// children. An option that is not the chosen one, or a select without a selectedcontent, changes
// nothing.
void TreeBuilder::maybe_clone_option(NodeId option) {
  for (const auto& [select, state] : selects_) {
    if (state.selected != option || state.selectedcontent == kNoNode) continue;
    NodeId target = state.selectedcontent;
    // A selectedcontent inside the option itself would take in copies of
    // itself without end: it is left as it is.
    bool inside = false;
    for (NodeId p = target; p != kNoNode && !inside; p = tree_.parent(p)) inside = p == option;
    if (inside) continue;
    // The option's last text may still be waiting, as "Red" would be in an option holding just
    // that word. It must be in the tree before the children are read, or the copy would lack it.
    flush_text();
    while (tree_.first_child(target) != kNoNode) tree_.detach(tree_.first_child(target));
    // Deep copy, iteratively: pairs of (original parent, copy parent).
    std::vector<std::pair<NodeId, NodeId>> work{{option, target}};
    while (!work.empty()) {
      auto [from, to] = work.back();
      work.pop_back();
      // Children are appended in document order. Taking pairs from the back of the list changes
      // only which subtree is filled first, not the order of the result.
      for (NodeId c : tree_.children(from)) {
        NodeId copy;
        switch (tree_.kind(c)) {
          case NodeKind::Element:
            copy = tree_.clone_element(c);
            info(copy).tag = tag_of(c);
            work.emplace_back(c, copy);
            break;
          case NodeKind::Text:
            copy = tree_.create_text(tree_.text(c));
            break;
          case NodeKind::Comment:
            copy = tree_.create_comment(tree_.text(c));
            break;
          default:
            continue;
        }
        // As any node inserted: a copy past the depth cap joins the element at the cap.
        insert_node({to, kNoNode}, copy);
      }
    }
    return;
  }
}

// ---------------------------------------------------------------- helpers

void TreeBuilder::generate_implied_end_tags(Tag except) {
  // Pops elements whose end tag may be left out, down to the first other element or to `except`.
  // With ul, li, p open and li excepted, only p goes. The stack is not tested for being empty, so
  // some element that stops the loop must lie below.
  for (;;) {
    NodeId node = current_node();
    if (!is_html(node)) return;
    Tag t = tag_of(node);
    if (t == except) return;
    if (t == Tag::dd || t == Tag::dt || t == Tag::li || t == Tag::optgroup || t == Tag::option || t == Tag::p ||
        t == Tag::rb || t == Tag::rp || t == Tag::rt || t == Tag::rtc) {
      pop();
    } else {
      return;
    }
  }
}

// Unlike generate_implied_end_tags, this also closes the table parts, such as cells, rows and
// captions, and makes no exception.
void TreeBuilder::generate_all_implied_end_tags() {
  for (;;) {
    NodeId node = current_node();
    if (!is_html(node)) return;
    switch (tag_of(node)) {
      case Tag::caption: case Tag::colgroup: case Tag::dd: case Tag::dt: case Tag::li: case Tag::optgroup:
      case Tag::option: case Tag::p: case Tag::rb: case Tag::rp: case Tag::rt: case Tag::rtc: case Tag::tbody:
      case Tag::td: case Tag::tfoot: case Tag::th: case Tag::thead: case Tag::tr:
        pop();
        break;
      default:
        return;
    }
  }
}

void TreeBuilder::reset_insertion_mode() {
  // Only these elements decide; every element above the topmost of them is
  // passed over, so the walk starts there instead of climbing a deep stack.
  long top = static_cast<long>(open_.size()) - 1;
  long deciding = -1;
  for (Tag t : {Tag::td, Tag::th, Tag::tr, Tag::tbody, Tag::thead, Tag::tfoot, Tag::caption, Tag::colgroup, Tag::table,
                Tag::template_, Tag::head, Tag::body, Tag::frameset, Tag::html})
    deciding = std::max(deciding, top_position(t));
  // With html, body, table, tbody, tr, b open, the walk starts at tr, index 4, and sets the row
  // mode at once. Index 0 or no find leaves the start at the top, from where the walk goes down to
  // the bottom.
  if (deciding > 0) top = deciding;
  for (long k = top; k >= 0; --k) {
    NodeId node = open_[k];
    bool last = k == 0;
    if (!is_html(node)) {
      if (last) {
        mode_ = Mode::InBody;
        return;
      }
      continue;
    }
    switch (tag_of(node)) {
      case Tag::td:
      case Tag::th:
        // A cell at the very bottom of the stack does not count as an open cell; the check after
        // the switch then chooses InBody. The head case below works alike.
        if (!last) {
          mode_ = Mode::InCell;
          return;
        }
        break;
      case Tag::tr: mode_ = Mode::InRow; return;
      case Tag::tbody: case Tag::thead: case Tag::tfoot: mode_ = Mode::InTableBody; return;
      case Tag::caption: mode_ = Mode::InCaption; return;
      case Tag::colgroup: mode_ = Mode::InColumnGroup; return;
      case Tag::table: mode_ = Mode::InTable; return;
      // Each open template needs its entry in template_modes_, since the last one is read without
      // a test.
      case Tag::template_: mode_ = template_modes_.back(); return;
      case Tag::head:
        if (!last) {
          mode_ = Mode::InHead;
          return;
        }
        break;
      case Tag::body: mode_ = Mode::InBody; return;
      case Tag::frameset: mode_ = Mode::InFrameset; return;
      case Tag::html: mode_ = head_ == kNoNode ? Mode::BeforeHead : Mode::AfterHead; return;
      default:
        break;
    }
    if (last) {
      mode_ = Mode::InBody;
      return;
    }
  }
  mode_ = Mode::InBody;
}

void TreeBuilder::raw_text_element(const Token& t, Tag tag, TokenizerState state) {
  insert_element(t, tag);
  // set_state also saves the tokenizer's current name as the last start tag, which later tells the
  // matching end tag. It must therefore be called while this start tag is still being processed.
  tokenizer_->set_state(state);
  // The mode has to be saved before it is overwritten, or there would be nothing to return to
  // after the text.
  original_mode_ = mode_;
  mode_ = Mode::Text;
}

// Ends whichever cell is open, td or th. The formatting entries back to the marker go with it, so
// that formatting begun inside the cell does not carry on into the next one.
void TreeBuilder::close_cell() {
  generate_implied_end_tags();
  pop_until_one_of({Tag::td, Tag::th});
  clear_formatting_to_marker();
  mode_ = Mode::InRow;
}

void TreeBuilder::any_other_end_tag(const Token& t, Tag tag) {
  for (long k = static_cast<long>(open_.size()) - 1; k >= 0; --k) {
    NodeId node = open_[k];
    // Names without a tag of their own all share Tag::other, so the names themselves are compared:
    // an end tag foo does not close an open bar. A match at index 3 pops until three elements are
    // left, which takes the match along.
    if (is_html(node) && tag_of(node) == tag && (tag != Tag::other || tree_.local_name(node) == t.name)) {
      while (!open_.empty()) {
        NodeId c = current_node();
        if (c == node || !is_html(c)) break;
        Tag ct = tag_of(c);
        if (ct == Tag::dd || ct == Tag::dt || ct == Tag::li || ct == Tag::optgroup || ct == Tag::option ||
            ct == Tag::p || ct == Tag::rb || ct == Tag::rp || ct == Tag::rt || ct == Tag::rtc) {
          pop();
        } else {
          break;
        }
      }
      while (open_.size() > static_cast<std::size_t>(k)) pop();
      return;
    }
    // A special element ends the search and the end tag is ignored: with span, div open, an end
    // tag for span closes nothing.
    if (is_special(node)) return;
  }
}

// ---------------------------------------------------------------- dispatch

void TreeBuilder::process_token(const Token& token) {
  // The flag covers just the next token, whatever it is. Text "\nabc" becomes "abc", a lone
  // newline vanishes, and of two newlines the second stays. Clearing the flag first also keeps the
  // repeated call below from removing another.
  if (skip_newline_) {
    skip_newline_ = false;
    if (token.type == TokenType::Characters && !token.data.empty() && token.data.front() == '\n') {
      if (token.data.size() == 1) return;
      Token rest = token;
      rest.data.remove_prefix(1);
      return process_token(rest);
    }
  }
  const Token& t = token;
  Tag tag = (t.type == TokenType::StartTag || t.type == TokenType::EndTag) ? tag_from_name(t.name) : Tag::other;
  dispatch(t, tag);
  // Popping is needed only for its select work, so without tracked selects the stack is left as it
  // is. The last flush writes text that no later node would push out.
  if (t.type == TokenType::EndOfFile) {
    // Parsing stops by popping every element; an open option may still copy itself.
    if (!selects_.empty()) {
      while (!open_.empty()) pop();
    }
    flush_text();
  }
}

// Decides between the HTML rules of the current mode and the rules for foreign content, by the
// current node. At an integration point start tags and text follow the HTML rules, while end tags
// and comments still go to foreign_content.
void TreeBuilder::dispatch(const Token& t, Tag tag) {
  if (open_.empty()) return process(mode_, t, tag);
  NodeId node = current_node();
  Namespace ns = tree_.element_namespace(node);
  if (ns == Namespace::Html || t.type == TokenType::EndOfFile) return process(mode_, t, tag);
  bool start = t.type == TokenType::StartTag;
  bool chars = t.type == TokenType::Characters;
  // These two tags stay MathML even inside a MathML text element, so they are left to
  // foreign_content.
  if (is_mathml_text_integration_point(node) &&
      ((start && tag != Tag::mglyph && tag != Tag::malignmark) || chars))
    return process(mode_, t, tag);
  if (ns == Namespace::MathMl && tag_of(node) == Tag::annotation_xml && start && tag == Tag::svg)
    return process(mode_, t, tag);
  if (is_html_integration_point(node) && (start || chars)) return process(mode_, t, tag);
  foreign_content(t, tag);
}

// The mode is a parameter and mode_ is not touched, so a token can be handled by another mode's
// rules without switching to that mode.
void TreeBuilder::process(Mode mode, const Token& t, Tag tag) {
  switch (mode) {
    case Mode::Initial: return initial(t, tag);
    case Mode::BeforeHtml: return before_html(t, tag);
    case Mode::BeforeHead: return before_head(t, tag);
    case Mode::InHead: return in_head(t, tag);
    case Mode::InHeadNoscript: return in_head_noscript(t, tag);
    case Mode::AfterHead: return after_head(t, tag);
    case Mode::InBody: return in_body(t, tag);
    case Mode::Text: return text_mode(t, tag);
    case Mode::InTable: return in_table(t, tag);
    case Mode::InTableText: return in_table_text(t, tag);
    case Mode::InCaption: return in_caption(t, tag);
    case Mode::InColumnGroup: return in_column_group(t, tag);
    case Mode::InTableBody: return in_table_body(t, tag);
    case Mode::InRow: return in_row(t, tag);
    case Mode::InCell: return in_cell(t, tag);
    case Mode::InTemplate: return in_template(t, tag);
    case Mode::AfterBody: return after_body(t, tag);
    case Mode::InFrameset: return in_frameset(t, tag);
    case Mode::AfterFrameset: return after_frameset(t, tag);
    case Mode::AfterAfterBody: return after_after_body(t, tag);
    case Mode::AfterAfterFrameset: return after_after_frameset(t, tag);
  }
}

}  // namespace vellumry::html::detail
