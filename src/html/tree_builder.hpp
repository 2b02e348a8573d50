#pragma once
// The tree builder's class, shared by the files that implement it: the
// builder's core (tree_builder.cpp), the list of active formatting elements
// (formatting_elements.cpp) and the insertion modes by family (modes_*.cpp).
// Beyond them, only the parser's entry point (parse.cpp) uses the class; the
// quirks check (quirks.cpp) uses the small text helpers.
#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "html/document_tree.hpp"
#include "html/signature_counts.hpp"
#include "html/tags.hpp"
#include "html/tokenizer.hpp"
#include "util/ascii.hpp"
#include "util/kept.hpp"

namespace vellumry::html::detail {

// The insertion modes. A select element is parsed in body like any element
// (the standard dropped "in select" and "in select in table").
enum class Mode : std::uint8_t {
  Initial, BeforeHtml, BeforeHead, InHead, InHeadNoscript, AfterHead, InBody, Text, InTable,
  InTableText, InCaption, InColumnGroup, InTableBody, InRow, InCell,
  InTemplate, AfterBody, InFrameset, AfterFrameset, AfterAfterBody, AfterAfterFrameset,
};

enum Scope : std::uint8_t { kDefaultScope, kListItemScope, kButtonScope, kTableScope, kSelectScope, kScopeCount };

inline constexpr NodeId kMarker = kNoNode;  // a marker in the list of active formatting elements

inline bool is_space(char c) { return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }

inline std::size_t leading_space(std::string_view s) {
  std::size_t k = 0;
  while (k < s.size() && is_space(s[k])) ++k;
  return k;
}

inline bool all_space(std::string_view s) { return leading_space(s) == s.size(); }


// The whitespace characters of a text, for the modes that drop everything else.
std::string spaces_only(std::string_view s);

// A start or end tag without attributes, for the elements the algorithm implies.
Token synthetic_tag(TokenType type, std::string_view name);
// A character token of `data`.
Token characters(std::string_view data);

// The builder's lists and buffers, kept in the caller's ParserBuffers from
// one document to the next so that a batch does not allocate them again for
// every page.
struct BuilderStorage {
  std::vector<NodeId> open;
  std::array<std::vector<std::uint32_t>, static_cast<std::size_t>(Tag::count_)> positions;
  std::array<std::vector<std::uint32_t>, kScopeCount> boundaries;
  std::vector<NodeId> formatting;
  SignatureCounts signature_counts;
  std::string table_text;
  std::string text;
  std::vector<Attribute> attributes;
};

template <class T>
T taken(T& kept) {
  T v = std::move(kept);
  v.clear();
  return v;
}

// What one document leaves behind in the kept storage, as the kept-memory
// policy lets a step's working buffers keep it.
template <class T>
void give_back(T& kept, T& used) {
  clear_kept(used, kKeptScratchBytes);
  kept = std::move(used);
}

class TreeBuilder final : public TokenSink {
 public:
  TreeBuilder(DocumentTree& tree, BuilderStorage& storage)
      : tree_(tree),
        storage_(storage),
        open_(taken(storage.open)),
        formatting_(taken(storage.formatting)),
        table_text_(taken(storage.table_text)),
        text_(taken(storage.text)) {
    for (auto& p : positions_) p.clear();
    for (auto& b : boundaries_) b.clear();
    signature_counts_.reset(kKeptScratchBytes);
  }
  ~TreeBuilder() {
    give_back(storage_.open, open_);
    give_back(storage_.formatting, formatting_);
    give_back(storage_.table_text, table_text_);
    give_back(storage_.text, text_);
    for (auto& p : positions_) clear_kept(p, kKeptScratchBytes);
    for (auto& b : boundaries_) clear_kept(b, kKeptScratchBytes);
    clear_kept(attributes_, kKeptScratchBytes);
    signature_counts_.reset(kKeptScratchBytes);
  }
  TreeBuilder(const TreeBuilder&) = delete;
  TreeBuilder& operator=(const TreeBuilder&) = delete;
  void set_tokenizer(Tokenizer* tokenizer) { tokenizer_ = tokenizer; }

  void process_token(const Token& token) override;
  bool cdata_allowed() const override {
    return !open_.empty() && tree_.element_namespace(current_node()) != Namespace::Html;
  }

 private:
  struct Place {
    NodeId parent;
    NodeId before;
  };
  // --- node facts, kept in the tree's nodes
  DocumentTree::ParserFacts& info(NodeId id) { return tree_.parser_facts(id); }
  // Reading a node's facts leaves it alone (a packed node stays packed).
  const DocumentTree& reader() const { return tree_; }
  Tag tag_of(NodeId id) const { return reader().parser_facts(id).tag; }
  bool is_html(NodeId id) const { return tree_.element_namespace(id) == Namespace::Html; }
  bool is(NodeId id, Tag tag) const { return tag_of(id) == tag && is_html(id); }
  bool is_foreign(NodeId id, Namespace ns, Tag tag) const {
    return tree_.element_namespace(id) == ns && tag_of(id) == tag;
  }
  bool is_special(NodeId id) const;
  unsigned boundary_mask(NodeId id) const;
  bool is_mathml_text_integration_point(NodeId id) const {
    if (tree_.element_namespace(id) != Namespace::MathMl) return false;
    Tag t = tag_of(id);
    return t == Tag::mi || t == Tag::mo || t == Tag::mn || t == Tag::ms || t == Tag::mtext;
  }
  bool is_html_integration_point(NodeId id) const { return reader().parser_facts(id).html_integration_point; }

  // --- stack of open elements, with indexes that make scope checks O(1)
  NodeId current_node() const { return open_.back(); }
  void push(NodeId node);
  void pop();
  void pop_until(Tag tag);  // pops up to and including the topmost HTML `tag`
  void pop_until_one_of(std::initializer_list<Tag> tags);
  void remove_from_stack(std::size_t index);
  // Depths of the open elements from `from` up, after the adoption agency
  // moved them: the depth cap is checked against these.
  void refresh_depths(std::size_t from);
  void insert_into_stack(std::size_t index, NodeId node);
  void reindex_from(std::size_t index);
  long top_position(Tag tag) const {
    const auto& p = positions_[static_cast<std::size_t>(tag)];
    return p.empty() ? -1 : static_cast<long>(p.back());
  }
  bool in_scope(Tag tag, Scope scope = kDefaultScope) const {
    long p = top_position(tag);
    return p >= 0 && p >= static_cast<long>(boundaries_[scope].back());
  }
  bool any_in_scope(std::initializer_list<Tag> tags, Scope scope = kDefaultScope) const {
    for (Tag t : tags) {
      if (in_scope(t, scope)) return true;
    }
    return false;
  }
  long stack_index(NodeId node) const {
    for (long k = static_cast<long>(open_.size()) - 1; k >= 0; --k) {
      if (open_[k] == node) return k;
    }
    return -1;
  }
  bool on_stack(Tag tag) const { return top_position(tag) >= 0; }

  // --- insertion
  Place appropriate_place(NodeId override_target = kNoNode);
  NodeId create_element(const Token& t, Tag tag, Namespace ns);
  void insert_node(Place place, NodeId node);
  NodeId insert_element(const Token& t, Tag tag, Namespace ns = Namespace::Html);
  NodeId insert_foreign(const Token& t, Tag tag, Namespace ns);
  void insert_characters(std::string_view text);
  void insert_comment(std::string_view text, NodeId parent = kNoNode);
  void flush_text();

  // --- active formatting elements
  void push_formatting(NodeId node);
  void reconstruct_formatting();
  void clear_formatting_to_marker();
  long formatting_index(NodeId node) const {
    for (long k = static_cast<long>(formatting_.size()) - 1; k >= 0; --k) {
      if (formatting_[k] == node) return k;
    }
    return -1;
  }
  bool same_attributes(NodeId a, NodeId b) const;
  bool adoption_agency(Tag subject);  // false: act as "any other end tag"

  // --- select: the selected option's contents are copied into the select's
  // selectedcontent element when the option closes.
  struct SelectState {
    NodeId selected = kNoNode;
    NodeId selectedcontent = kNoNode;
  };
  NodeId open_select() const {
    long k = top_position(Tag::select);
    return k >= 0 ? open_[k] : kNoNode;
  }
  void note_option(const Token& t, NodeId option);
  void maybe_clone_option(NodeId option);

  // --- helpers of the algorithm
  void generate_implied_end_tags(Tag except = Tag::count_);
  void generate_all_implied_end_tags();
  void close_p() {
    generate_implied_end_tags(Tag::p);
    pop_until(Tag::p);
  }
  void close_p_if_in_button_scope() {
    if (in_scope(Tag::p, kButtonScope)) close_p();
  }
  void reset_insertion_mode();
  void raw_text_element(const Token& t, Tag tag, TokenizerState state);
  void close_cell();
  void any_other_end_tag(const Token& t, Tag tag);

  // --- the modes
  void dispatch(const Token& t, Tag tag);
  void process(Mode mode, const Token& t, Tag tag);
  void initial(const Token& t, Tag tag);
  void before_html(const Token& t, Tag tag);
  void before_head(const Token& t, Tag tag);
  void in_head(const Token& t, Tag tag);
  void in_head_noscript(const Token& t, Tag tag);
  void after_head(const Token& t, Tag tag);
  void in_body(const Token& t, Tag tag);
  void in_body_characters(std::string_view text);
  void text_mode(const Token& t, Tag tag);
  void in_table(const Token& t, Tag tag);
  void in_table_text(const Token& t, Tag tag);
  void in_caption(const Token& t, Tag tag);
  void in_column_group(const Token& t, Tag tag);
  void in_table_body(const Token& t, Tag tag);
  void in_row(const Token& t, Tag tag);
  void in_cell(const Token& t, Tag tag);
  void in_template(const Token& t, Tag tag);
  void after_body(const Token& t, Tag tag);
  void in_frameset(const Token& t, Tag tag);
  void after_frameset(const Token& t, Tag tag);
  void after_after_body(const Token& t, Tag tag);
  void after_after_frameset(const Token& t, Tag tag);
  void foreign_content(const Token& t, Tag tag);

  DocumentTree& tree_;
  BuilderStorage& storage_;
  Tokenizer* tokenizer_ = nullptr;
  Mode mode_ = Mode::Initial;
  Mode original_mode_ = Mode::Initial;
  std::vector<Mode> template_modes_;
  std::vector<NodeId> open_;
  // Stack positions per tag and per scope boundary; kept by the thread.
  std::array<std::vector<std::uint32_t>, static_cast<std::size_t>(Tag::count_)>& positions_ = storage_.positions;
  std::array<std::vector<std::uint32_t>, kScopeCount>& boundaries_ = storage_.boundaries;
  std::vector<NodeId> formatting_;
  // A new element's attributes, handed to the tree in one step.
  std::vector<Attribute>& attributes_ = storage_.attributes;
  // Noah's Ark without rescanning the list: a signature (name and attributes)
  // per listed element, and how many listed elements may have each. A count
  // never falls below the true number, so below three no scan is needed. The
  // attributes of a listed element never change and a clone has the same, so
  // the signature of an element leaving the list is the one it came with: it
  // is remembered for the elements listed last, and else computed again.
  std::uint64_t signature(NodeId node) const;
  std::uint64_t listed_signature(NodeId node) {
    const auto& [listed, sig] = recent_signatures_[node % recent_signatures_.size()];
    return listed == node ? sig : signature(node);
  }
  void count_formatting(NodeId node, std::uint32_t& count, std::uint64_t sig) {
    ++count;
    recent_signatures_[node % recent_signatures_.size()] = {node, sig};
  }
  void uncount_formatting(NodeId node) { --signature_counts_[listed_signature(node)]; }
  SignatureCounts& signature_counts_ = storage_.signature_counts;
  std::array<std::pair<NodeId, std::uint64_t>, 64> recent_signatures_ = [] {
    std::array<std::pair<NodeId, std::uint64_t>, 64> none;
    none.fill({kNoNode, 0});
    return none;
  }();
  std::vector<std::pair<NodeId, SelectState>> selects_;  // open selects (hardly ever more than one)
  NodeId head_ = kNoNode;
  NodeId form_ = kNoNode;
  bool frameset_ok_ = true;
  bool foster_parenting_ = false;
  bool quirks_ = false;
  bool skip_newline_ = false;
  // Pending table character tokens: a stretch of the input while they are
  // one (the white space between a table's tags mostly is), else a copy.
  std::string_view pending_table_text() const {
    return table_text_copied_ ? std::string_view(table_text_) : table_view_;
  }
  void clear_table_text() {
    table_text_.clear();
    table_view_ = {};
    table_text_copied_ = false;
    table_text_has_non_space_ = false;
  }
  std::string table_text_;
  std::string_view table_view_;
  bool table_text_copied_ = false;
  bool table_text_has_non_space_ = false;
  // Character data waiting to become one text node at one place: a stretch of
  // the input while it is one, else a copy.
  std::string_view pending_text() const { return text_copied_ ? std::string_view(text_) : text_view_; }
  std::string_view text_view_;
  std::string text_;
  bool text_copied_ = false;
  Place text_place_{kNoNode, kNoNode};
};

}  // namespace vellumry::html::detail
