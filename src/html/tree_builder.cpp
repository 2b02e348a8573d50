/*
 * Builds the node tree of an HTML document from tokens, following the tree construction rules of
 * the HTML Standard. The entry points turn CR and CR LF into LF, drop a leading byte order mark
 * and run a tokenizer that feeds a builder token by token. The builder picks a handler by the
 * current node's namespace and the insertion mode; a handler that cannot use a token changes the
 * mode and passes the same token on. The handlers share the stack of open elements with its scope
 * indexes, the list of active formatting elements, and one run of pending text that must be
 * flushed before nodes around it change.
 */
#include "html/parse.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <string>
#include <vector>

#include "html/tags.hpp"
#include "html/tokenizer.hpp"

namespace vellumry::html {

namespace {

// The insertion modes. A select element is parsed in body like any element
// (the standard dropped "in select" and "in select in table").
enum class Mode : std::uint8_t {
  // Text and InTableText are temporary: entering either saves the mode to go back to in
  // original_mode_. One field is enough, because InTableText restores the mode before it passes a
  // token on, and Text does not lead into another saved mode.
  Initial, BeforeHtml, BeforeHead, InHead, InHeadNoscript, AfterHead, InBody, Text, InTable,
  InTableText, InCaption, InColumnGroup, InTableBody, InRow, InCell,
  InTemplate, AfterBody, InFrameset, AfterFrameset, AfterAfterBody, AfterAfterFrameset,
};

// The values serve both as indexes into the boundary lists and as bit numbers in the boundary
// masks, so kScopeCount has to stay last.
enum Scope : std::uint8_t { kDefaultScope, kListItemScope, kButtonScope, kTableScope, kSelectScope, kScopeCount };

// The marker shares its value with "no node", so an entry of the list has to be compared with
// kMarker before its facts are read from the tree.
constexpr NodeId kMarker = kNoNode;  // a marker in the list of active formatting elements

bool is_space(char c) { return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }

// The result is a count and also the index where the rest begins: 2 for a newline, a space and
// "x", and s.size() when the text is empty or all white space. The mode handlers split character
// tokens at this index.
std::size_t leading_space(std::string_view s) {
  std::size_t k = 0;
  while (k < s.size() && is_space(s[k])) ++k;
  return k;
}

// An empty text counts as all space, since 0 == 0.
bool all_space(std::string_view s) { return leading_space(s) == s.size(); }

// The whitespace characters of a text, for the modes that drop everything else.
std::string spaces_only(std::string_view s) {
  std::string out;
  for (char c : s) {
    if (is_space(c)) out.push_back(c);
  }
  return out;
}

// Folds ASCII letters alone, by adding 32 ('A' is 65, 'a' is 97). Bytes of multi-byte characters
// have to match exactly, and the locale plays no part.
bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t k = 0; k < a.size(); ++k) {
    char x = a[k], y = b[k];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x + 32);
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y + 32);
    if (x != y) return false;
  }
  return true;
}

bool istarts_with(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && iequals(s.substr(0, prefix.size()), prefix);
}

// `from` is compared byte for byte with a token's name, so it has to be written in lower case;
// `to` is the spelling stored in the tree.
struct NamePair {
  std::string_view from, to;
};

constexpr NamePair kSvgTagNames[] = {
    {"altglyph", "altGlyph"}, {"altglyphdef", "altGlyphDef"}, {"altglyphitem", "altGlyphItem"},
    {"animatecolor", "animateColor"}, {"animatemotion", "animateMotion"},
    {"animatetransform", "animateTransform"}, {"clippath", "clipPath"}, {"feblend", "feBlend"},
    {"fecolormatrix", "feColorMatrix"}, {"fecomponenttransfer", "feComponentTransfer"},
    {"fecomposite", "feComposite"}, {"feconvolvematrix", "feConvolveMatrix"},
    {"fediffuselighting", "feDiffuseLighting"}, {"fedisplacementmap", "feDisplacementMap"},
    {"fedistantlight", "feDistantLight"}, {"fedropshadow", "feDropShadow"}, {"feflood", "feFlood"},
    {"fefunca", "feFuncA"}, {"fefuncb", "feFuncB"}, {"fefuncg", "feFuncG"}, {"fefuncr", "feFuncR"},
    {"fegaussianblur", "feGaussianBlur"}, {"feimage", "feImage"}, {"femerge", "feMerge"},
    {"femergenode", "feMergeNode"}, {"femorphology", "feMorphology"}, {"feoffset", "feOffset"},
    {"fepointlight", "fePointLight"}, {"fespecularlighting", "feSpecularLighting"},
    {"fespotlight", "feSpotLight"}, {"fetile", "feTile"}, {"feturbulence", "feTurbulence"},
    {"foreignobject", "foreignObject"}, {"glyphref", "glyphRef"}, {"lineargradient", "linearGradient"},
    {"radialgradient", "radialGradient"}, {"textpath", "textPath"},
};

constexpr NamePair kSvgAttributeNames[] = {
    {"attributename", "attributeName"}, {"attributetype", "attributeType"},
    {"basefrequency", "baseFrequency"}, {"baseprofile", "baseProfile"}, {"calcmode", "calcMode"},
    {"clippathunits", "clipPathUnits"}, {"diffuseconstant", "diffuseConstant"}, {"edgemode", "edgeMode"},
    {"filterunits", "filterUnits"}, {"glyphref", "glyphRef"}, {"gradienttransform", "gradientTransform"},
    {"gradientunits", "gradientUnits"}, {"kernelmatrix", "kernelMatrix"},
    {"kernelunitlength", "kernelUnitLength"}, {"keypoints", "keyPoints"}, {"keysplines", "keySplines"},
    {"keytimes", "keyTimes"}, {"lengthadjust", "lengthAdjust"}, {"limitingconeangle", "limitingConeAngle"},
    {"markerheight", "markerHeight"}, {"markerunits", "markerUnits"}, {"markerwidth", "markerWidth"},
    {"maskcontentunits", "maskContentUnits"}, {"maskunits", "maskUnits"}, {"numoctaves", "numOctaves"},
    {"pathlength", "pathLength"}, {"patterncontentunits", "patternContentUnits"},
    {"patterntransform", "patternTransform"}, {"patternunits", "patternUnits"}, {"pointsatx", "pointsAtX"},
    {"pointsaty", "pointsAtY"}, {"pointsatz", "pointsAtZ"}, {"preservealpha", "preserveAlpha"},
    {"preserveaspectratio", "preserveAspectRatio"}, {"primitiveunits", "primitiveUnits"}, {"refx", "refX"},
    {"refy", "refY"}, {"repeatcount", "repeatCount"}, {"repeatdur", "repeatDur"},
    {"requiredextensions", "requiredExtensions"}, {"requiredfeatures", "requiredFeatures"},
    {"specularconstant", "specularConstant"}, {"specularexponent", "specularExponent"},
    {"spreadmethod", "spreadMethod"}, {"startoffset", "startOffset"}, {"stddeviation", "stdDeviation"},
    {"stitchtiles", "stitchTiles"}, {"surfacescale", "surfaceScale"}, {"systemlanguage", "systemLanguage"},
    {"tablevalues", "tableValues"}, {"targetx", "targetX"}, {"targety", "targetY"},
    {"textlength", "textLength"}, {"viewbox", "viewBox"}, {"viewtarget", "viewTarget"},
    {"xchannelselector", "xChannelSelector"}, {"ychannelselector", "yChannelSelector"},
    {"zoomandpan", "zoomAndPan"},
};

// A linear search that hands back the name it was given when the table does not list it, so
// callers can pass each name without checking first. The view returned points either into the
// static table or at the caller's own characters.
template <std::size_t N>
std::string_view adjusted(const NamePair (&table)[N], std::string_view name) {
  for (const NamePair& p : table) {
    if (p.from == name) return p.to;
  }
  return name;
}

constexpr std::string_view kQuirkyPublicPrefixes[] = {
    "+//silmaril//dtd html pro v0r11 19970101//", "-//as//dtd html 3.0 aswedit + extensions//",
    "-//advasoft ltd//dtd html 3.0 aswedit + extensions//", "-//ietf//dtd html 2.0 level 1//",
    "-//ietf//dtd html 2.0 level 2//", "-//ietf//dtd html 2.0 strict level 1//",
    "-//ietf//dtd html 2.0 strict level 2//", "-//ietf//dtd html 2.0 strict//", "-//ietf//dtd html 2.0//",
    "-//ietf//dtd html 2.1e//", "-//ietf//dtd html 3.0//", "-//ietf//dtd html 3.2 final//",
    "-//ietf//dtd html 3.2//", "-//ietf//dtd html 3//", "-//ietf//dtd html level 0//",
    "-//ietf//dtd html level 1//", "-//ietf//dtd html level 2//", "-//ietf//dtd html level 3//",
    "-//ietf//dtd html strict level 0//", "-//ietf//dtd html strict level 1//",
    "-//ietf//dtd html strict level 2//", "-//ietf//dtd html strict level 3//", "-//ietf//dtd html strict//",
    "-//ietf//dtd html//", "-//metrius//dtd metrius presentational//",
    "-//microsoft//dtd internet explorer 2.0 html strict//", "-//microsoft//dtd internet explorer 2.0 html//",
    "-//microsoft//dtd internet explorer 2.0 tables//", "-//microsoft//dtd internet explorer 3.0 html strict//",
    "-//microsoft//dtd internet explorer 3.0 html//", "-//microsoft//dtd internet explorer 3.0 tables//",
    "-//netscape comm. corp.//dtd html//", "-//netscape comm. corp.//dtd strict html//",
    "-//o'reilly and associates//dtd html 2.0//", "-//o'reilly and associates//dtd html extended 1.0//",
    "-//o'reilly and associates//dtd html extended relaxed 1.0//",
    "-//sq//dtd html 2.0 hotmetal + extensions//",
    "-//softquad software//dtd hotmetal pro 6.0::19990601::extensions to html 4.0//",
    "-//softquad//dtd hotmetal pro 4.0::19971010::extensions to html 4.0//",
    "-//spyglass//dtd html 2.0 extended//", "-//sun microsystems corp.//dtd hotjava html//",
    "-//sun microsystems corp.//dtd hotjava strict html//", "-//w3c//dtd html 3 1995-03-24//",
    "-//w3c//dtd html 3.2 draft//", "-//w3c//dtd html 3.2 final//", "-//w3c//dtd html 3.2//",
    "-//w3c//dtd html 3.2s draft//", "-//w3c//dtd html 4.0 frameset//", "-//w3c//dtd html 4.0 transitional//",
    "-//w3c//dtd html experimental 19960712//", "-//w3c//dtd html experimental 970421//",
    "-//w3c//dtd w3 html//", "-//w3o//dtd w3 html 3.0//", "-//webtechs//dtd mozilla html 2.0//",
    "-//webtechs//dtd mozilla html//",
};

// Decides whether the document is in quirks mode. "-//W3C//DTD HTML 4.0 Transitional//EN" is
// lowered and matches a listed prefix, so it is quirky with or without a system identifier. The
// 4.01 Transitional and Frameset identifiers are quirky just when the system identifier is
// missing, which is why has_system_id is tested and not whether the text is empty.
bool quirky_doctype(const Token& t) {
  if (t.force_quirks || t.name != "html") return true;
  std::string_view pub = t.public_id;
  if (t.has_public_id) {
    if (iequals(pub, "-//W3O//DTD W3 HTML Strict 3.0//EN//") || iequals(pub, "-/W3C/DTD HTML 4.0 Transitional/EN") ||
        iequals(pub, "HTML"))
      return true;
    // The listed prefixes are lower case: the identifier is lowered once, as
    // far as the longest of them reaches, instead of in every comparison.
    constexpr std::size_t kLongest = [] {
      std::size_t n = 0;
      for (std::string_view prefix : kQuirkyPublicPrefixes) n = std::max(n, prefix.size());
      return n;
    }();
    // No prefix is longer than kLongest, so cutting a long identifier there cannot lose a match.
    // The array is not initialized: `head` must cover exactly the n bytes that were written.
    char lowered[kLongest];
    const std::size_t n = std::min(pub.size(), kLongest);
    for (std::size_t k = 0; k < n; ++k)
      lowered[k] = pub[k] >= 'A' && pub[k] <= 'Z' ? static_cast<char>(pub[k] + 32) : pub[k];
    const std::string_view head(lowered, n);
    for (std::string_view prefix : kQuirkyPublicPrefixes) {
      if (head.starts_with(prefix)) return true;
    }
    if (!t.has_system_id && (istarts_with(pub, "-//W3C//DTD HTML 4.01 Frameset//") ||
                             istarts_with(pub, "-//W3C//DTD HTML 4.01 Transitional//")))
      return true;
  }
  return t.has_system_id && iequals(t.system_id, "http://www.ibm.com/data/dtd/v11/ibmxhtml1-transitional.dtd");
}

// Synthetic tokens hold pointers to these two, so they have to outlive each such token; at
// namespace scope they do.
const std::vector<Token::AttributeSpan> kNoAttributes;
const std::string kNoAttributeText;

// Makes the tag token for an element that the input implies without writing it, such as html,
// head, body or tbody. The attribute pointers must be set, since create_element walks the
// attributes of the tokens it is given.
Token synthetic_tag(TokenType type, std::string_view name) {
  Token t;
  t.type = type;
  t.name = name;
  t.attributes_ = &kNoAttributes;
  t.attribute_text_ = &kNoAttributeText;
  return t;
}

// Makes the token for the rest of a split text. It views `data` without copying, so it must not
// outlive the token it was cut from, and a rest taken from the input still lies in the input.
Token characters(std::string_view data) {
  Token t;
  t.type = TokenType::Characters;
  t.data = data;
  return t;
}

// How many listed formatting elements may have each signature: an open
// addressing table that allocates only to grow, so that a batch does not
// allocate for every formatting element of every page. A slot is in use when
// it holds the current generation: emptying the table for the next document
// is one increment, whatever size an earlier page made it. Signature 0 counts
// with signature 1, which only raises a bound.
class SignatureCounts {
 public:
  // Looks up the count for a signature and adds it with 0 on first use. The reference points into
  // the table: it stays good until another new signature makes the table grow or the table is
  // reset.
  std::uint32_t& operator[](std::uint64_t sig) {
    if (sig == 0) sig = 1;
    Slot* slot = slots_.empty() ? nullptr : find(sig);
    if (slot == nullptr || slot->generation != generation_) {
      // A new signature: the table stays at most half full.
      if (2 * (used_ + 1) > slots_.size()) {
        // The first signature of an empty table comes here, as 2 * 1 > 0, and then the 33rd in a
        // table of 64 slots, as 2 * 33 = 66 > 64. Growing moves the entries, so the slot has to be
        // looked up again afterwards.
        grow();
        slot = find(sig);
      }
      *slot = {sig, 0, generation_};
      ++used_;
    }
    return slot->count;
  }
  // Emptied for the next document; one that grew large gives its memory back.
  void reset(std::size_t keep_slots) {
    if (slots_.size() > keep_slots) std::vector<Slot>().swap(slots_);
    used_ = 0;
    // After 2^32 resets the generation wraps to 0, the value that marks slots as unused. Old slots
    // could then match a coming generation, so they are wiped once and counting restarts at 1.
    if (++generation_ == 0) {
      std::fill(slots_.begin(), slots_.end(), Slot{});
      generation_ = 1;
    }
  }

 private:
  struct Slot {
    std::uint64_t sig = 0;
    std::uint32_t count = 0;
    std::uint32_t generation = 0;
  };
  // Linear probing that stops at the signature or at the first slot of an older generation. It
  // needs a size that is a power of two for the mask to work, and at least one free slot to end
  // the loop; growing at half full provides the second.
  Slot* find(std::uint64_t sig) {
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t at = sig & mask;; at = (at + 1) & mask)
      if (slots_[at].generation != generation_ || slots_[at].sig == sig) return &slots_[at];
  }
  // Sizes go 0, 64, 128, 256 and so on, which keeps them powers of two. Slots of earlier
  // generations are left behind. The new slots carry generation 0, which generation_ does not
  // equal, so find() sees them as free.
  void grow() {
    std::vector<Slot> old(std::max<std::size_t>(64, 2 * slots_.size()));
    old.swap(slots_);
    for (const Slot& slot : old)
      if (slot.generation == generation_) *find(slot.sig) = slot;
  }
  std::vector<Slot> slots_;
  std::size_t used_ = 0;
  std::uint32_t generation_ = 1;
};

// The builder's lists and buffers, kept by each thread from one document to
// the next so that a batch does not allocate them again for every page.
struct BuilderStorage {
  // `open`, `formatting` and the two texts are moved into a builder and handed back when it ends.
  // The positions, boundaries and signature counts are used in place by reference, so two builders
  // alive at once on the same storage would corrupt each other's indexes.
  std::vector<NodeId> open;
  std::array<std::vector<std::uint32_t>, static_cast<std::size_t>(Tag::count_)> positions;
  std::array<std::vector<std::uint32_t>, kScopeCount> boundaries;
  std::vector<NodeId> formatting;
  SignatureCounts signature_counts;
  std::string table_text;
  std::string text;
};

// What one document may leave behind in the kept storage: a page with deeper
// nesting or longer texts gives its extra memory back.
constexpr std::size_t kKeptStackEntries = 4096;
// Limits are compared with a buffer's capacity, not its length: a text buffer with a capacity of
// exactly 1048576 bytes is kept, a larger one is freed.
constexpr std::size_t kKeptTextBytes = 1 << 20;

// Moves a kept buffer out with its capacity. A moved-from or reused vector may hold anything
// valid, so it is cleared before use.
template <class T>
T taken(T& kept) {
  T v = std::move(kept);
  v.clear();
  return v;
}

// Returns a buffer to the kept storage. When its capacity is over the limit it is not moved back:
// `kept` stays as taken() left it, and the memory goes away with the builder's own member.
template <class T>
void give_back(T& kept, T& used, std::size_t limit) {
  used.clear();
  if (used.capacity() > limit) return;
  kept = std::move(used);
}

// Takes the tokenizer's tokens one at a time and grows the tree. Rules its methods keep: on_stack
// in a node's facts is true exactly while the node is in open_; positions_ and boundaries_ hold
// ascending stack indexes that agree with open_; and pending text belongs to text_place_, so it
// has to be flushed before its surroundings change.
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
    signature_counts_.reset(kKeptStackEntries);
  }
  // The members used by reference are trimmed in place, as they are the storage itself. Swapping
  // with an empty vector is what releases the memory; clear() would keep the capacity.
  ~TreeBuilder() {
    give_back(storage_.open, open_, kKeptStackEntries);
    give_back(storage_.formatting, formatting_, kKeptStackEntries);
    give_back(storage_.table_text, table_text_, kKeptTextBytes);
    give_back(storage_.text, text_, kKeptTextBytes);
    for (auto& p : positions_) {
      if (p.capacity() > kKeptStackEntries) std::vector<std::uint32_t>().swap(p);
    }
    for (auto& b : boundaries_) {
      if (b.capacity() > kKeptStackEntries) std::vector<std::uint32_t>().swap(b);
    }
    signature_counts_.reset(kKeptStackEntries);
  }
  TreeBuilder(const TreeBuilder&) = delete;
  TreeBuilder& operator=(const TreeBuilder&) = delete;
  void set_tokenizer(Tokenizer* tokenizer) { tokenizer_ = tokenizer; }

  void process_token(const Token& token) override;
  // CDATA sections count only in foreign content, so the answer depends on the element open at
  // this very moment. A token the tokenizer has read but not yet handed over would make it stale.
  bool cdata_allowed() const override {
    return !open_.empty() && tree_.element_namespace(current_node()) != Namespace::Html;
  }

 private:
  // A spot in the tree: the new node becomes a child of `parent` just ahead of `before`, or the
  // last child when `before` is kNoNode.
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
  // Tag values are shared across namespaces: an SVG title and an HTML title both carry Tag::title.
  // Comparing the tag alone would let foreign elements pass for HTML ones.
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
  // Gives the stack index of the topmost open HTML element with this tag, or -1. Foreign elements
  // are not in these lists, so an open SVG title is not found here.
  long top_position(Tag tag) const {
    const auto& p = positions_[static_cast<std::size_t>(tag)];
    return p.empty() ? -1 : static_cast<long>(p.back());
  }
  // An element is in scope when no boundary lies above it. With html(0) body(1) p(2) button(3), p
  // is in default scope, as 2 >= 0, but not in button scope, as 2 >= 3 fails. Equality counts, so
  // a table, itself a boundary, is in its own table scope. back() needs a non-empty list, which
  // the html element at the bottom supplies.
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
  // A linear search from the top, since the per-tag lists cannot tell two elements with the same
  // tag apart. Returns -1 when the node is not open.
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
    // `selected` is the option whose contents are to be shown, by default the first one seen;
    // `selectedcontent` is the first element of that name inserted while the select was the
    // topmost open one.
    NodeId selected = kNoNode;
    NodeId selectedcontent = kNoNode;
  };
  // The topmost open select, whatever lies between it and the current node: this looks at the
  // stack index alone and not at scope.
  NodeId open_select() const {
    long k = top_position(Tag::select);
    return k >= 0 ? open_[k] : kNoNode;
  }
  void note_option(const Token& t, NodeId option);
  void maybe_clone_option(NodeId option);

  // --- helpers of the algorithm
  void generate_implied_end_tags(Tag except = Tag::count_);
  void generate_all_implied_end_tags();
  // Expects a p on the stack. Without one, pop_until would go on until the stack is empty, so
  // callers test button scope or insert a p first.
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
  // Splits a character token: leading whitespace to `mode`'s whitespace rule
  // (done by the caller), the rest reprocessed. Returns the rest.
  bool is_start(const Token& t, Tag tag) const { return t.type == TokenType::StartTag && tag != Tag::other; }

  DocumentTree& tree_;
  // Must stay declared ahead of positions_, boundaries_ and signature_counts_: members are
  // initialized in declaration order, and those three references are bound through it.
  BuilderStorage& storage_;
  Tokenizer* tokenizer_ = nullptr;
  Mode mode_ = Mode::Initial;
  // Where Text and InTableText return to.
  Mode original_mode_ = Mode::Initial;
  // One entry for each open template element: the mode its contents are being parsed in. The entry
  // is pushed and popped together with the element and its formatting marker; reset_insertion_mode
  // reads the last one.
  std::vector<Mode> template_modes_;
  // Index 0 is the html element, and a body or frameset sits at index 1 once the head is done. The
  // handlers for repeated html and body tags rely on these places.
  std::vector<NodeId> open_;
  // Stack positions per tag and per scope boundary; kept by the thread.
  std::array<std::vector<std::uint32_t>, static_cast<std::size_t>(Tag::count_)>& positions_ = storage_.positions;
  std::array<std::vector<std::uint32_t>, kScopeCount>& boundaries_ = storage_.boundaries;
  std::vector<NodeId> formatting_;
  // Noah's Ark without rescanning the list: a signature (name and attributes)
  // per listed element, and how many listed elements may have each. A count
  // never falls below the true number, so below three no scan is needed. The
  // attributes of a listed element never change and a clone has the same, so
  // the signature of an element leaving the list is the one it came with: it
  // is remembered for the elements listed last, and else computed again.
  std::uint64_t signature(NodeId node) const;
  // The cache is direct mapped: nodes 5 and 69 share entry 5, and the later one evicts the other.
  // A miss costs time and not correctness, since the signature is then computed from the node.
  // Clones put into the list without a count also take this path.
  std::uint64_t listed_signature(NodeId node) {
    const auto& [listed, sig] = recent_signatures_[node % recent_signatures_.size()];
    return listed == node ? sig : signature(node);
  }
  void count_formatting(NodeId node, std::uint32_t& count, std::uint64_t sig) {
    ++count;
    recent_signatures_[node % recent_signatures_.size()] = {node, sig};
  }
  // The signature was counted when the element, or the one it was cloned from, was listed, so the
  // lookup finds an existing slot and the table does not grow.
  void uncount_formatting(NodeId node) { --signature_counts_[listed_signature(node)]; }
  SignatureCounts& signature_counts_ = storage_.signature_counts;
  std::array<std::pair<NodeId, std::uint64_t>, 64> recent_signatures_ = [] {
    std::array<std::pair<NodeId, std::uint64_t>, 64> none;
    none.fill({kNoNode, 0});
    return none;
  }();
  std::vector<std::pair<NodeId, SelectState>> selects_;  // open selects (hardly ever more than one)
  // Set when the head is inserted and kept after the head closes: late head elements are still put
  // into it, and reset_insertion_mode reads it to tell "before head" from "after head".
  NodeId head_ = kNoNode;
  // The form that an end tag closes when no template is open. It can be set while the form is no
  // longer on the stack, as happens with a form placed directly in a table.
  NodeId form_ = kNoNode;
  // While true, a frameset tag may still replace the body. It starts true and is not set again, so
  // one piece of real content settles the matter for the document.
  bool frameset_ok_ = true;
  // Set around a single call for content that is misplaced in a table. appropriate_place reads it
  // and sends such content to the spot in front of the table.
  bool foster_parenting_ = false;
  // In this builder it decides one thing: whether a table start tag closes an open p.
  bool quirks_ = false;
  // Asks process_token to drop one newline at the start of the next token, as the standard wants
  // after pre, listing and textarea.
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
  // Used as long as the tokens lie end to end in the input and contain no U+0000. The first token
  // that breaks this moves the text into table_text_ and sets table_text_copied_, which holds
  // until the text is cleared.
  std::string_view table_view_;
  bool table_text_copied_ = false;
  bool table_text_has_non_space_ = false;
  // Character data waiting to become one text node at one place: a stretch of
  // the input while it is one, else a copy.
  std::string_view pending_text() const { return text_copied_ ? std::string_view(text_) : text_view_; }
  std::string_view text_view_;
  std::string text_;
  bool text_copied_ = false;
  // Means something only while pending_text() is not empty. Elements may be popped in the meantime
  // without harm, since the place names tree nodes and not stack positions.
  Place text_place_{kNoNode, kNoNode};
};

// Special elements are barriers. The first one above a formatting element is the "furthest block"
// of the adoption agency, an unmatched end tag gives up on reaching one, and the search for an
// open li, dd or dt stops at most of them.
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

// Tells whether an element closes off a scope. The table scope has just html, table and template
// as boundaries; the list item and button scopes are the default scope plus ol and ul, or plus
// button. The select scope works the other way round: everything bounds it except optgroup and
// option.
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
  // Worked values: an HTML td bounds the default, list item, button and select scopes, so its mask
  // is 1 + 2 + 4 + 16 = 23; a table bounds all five and has 31; a div has just the select bit, 16.
  // The table has rows for the namespace values 0 to 2 and is filled at compile time.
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
// The masks are stored in eight bits, so a ninth scope would need a wider type.
static_assert(kScopeCount <= 8);

unsigned TreeBuilder::boundary_mask(NodeId id) const {
  return kBoundaryMasks[static_cast<std::size_t>(tree_.element_namespace(id))][static_cast<std::size_t>(tag_of(id))];
}

// ---------------------------------------------------------------- the stack

void TreeBuilder::push(NodeId node) {
  // The node's tag has to be set before it is pushed, since it selects the lists to update. In the
  // mask loop, m &= m - 1 clears the lowest set bit: for a td, 23 becomes 22, 20, 16 and 0, which
  // visits scopes 0, 1, 2 and 4.
  auto index = static_cast<std::uint32_t>(open_.size());
  open_.push_back(node);
  info(node).on_stack = true;
  if (is_html(node)) positions_[static_cast<std::size_t>(tag_of(node))].push_back(index);
  for (unsigned m = boundary_mask(node); m != 0; m &= m - 1) boundaries_[std::countr_zero(m)].push_back(index);
}

// Closing an option is the moment to copy it into selectedcontent, because its contents are
// complete then; this happens while the option is still on the stack. A closing select gives up
// its entry in selects_. The lists can drop their last entries without a search, since the top
// element has the highest index in each list it is in.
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

// Has no stop but the tag itself: if no such element is open, the whole stack is popped. Callers
// therefore check scope or presence first. The node is read before pop() because current_node()
// changes with it.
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

// Brings both indexes back in line after a change in the middle of the stack. Entries at or above
// `index` are cut off and then added again in stack order, which keeps each list ascending. The
// cost grows with the number of elements above the change, so plain pushes and pops avoid it.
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

// Takes out one element and leaves those above it open. This is not a pop: the select and option
// work that pop() does is not run here.
void TreeBuilder::remove_from_stack(std::size_t index) {
  info(open_[index]).on_stack = false;
  open_.erase(open_.begin() + static_cast<long>(index));
  reindex_from(index);
}

// Inserts below whatever is at `index` now, so passing the index of an element plus 1 puts the
// node right above that element.
void TreeBuilder::insert_into_stack(std::size_t index, NodeId node) {
  info(node).on_stack = true;
  open_.insert(open_.begin() + static_cast<long>(index), node);
  reindex_from(index);
}

// ---------------------------------------------------------------- insertion

TreeBuilder::Place TreeBuilder::appropriate_place(NodeId override_target) {
  // Decides where a new node goes: at the end of the target, unless foster parenting or a template
  // sends it elsewhere. An override replaces the current node as the target; the adoption agency
  // uses this for the common ancestor.
  NodeId target = override_target != kNoNode ? override_target : current_node();
  Place place{target, kNoNode};
  if (foster_parenting_ && is_html(target)) {
    Tag t = tag_of(target);
    if (t == Tag::table || t == Tag::tbody || t == Tag::tfoot || t == Tag::thead || t == Tag::tr) {
      long last_template = top_position(Tag::template_);
      long last_table = top_position(Tag::table);
      // A template opened inside the table is nearer than the table, so the content belongs to the
      // template. With a table in body and stray text "x", last_table wins and the place is body,
      // before the table. A table that has no parent falls back to the element below it on the
      // stack, which exists because html lies at index 0.
      if (last_template >= 0 && (last_table < 0 || last_template > last_table)) {
        place = {open_[last_template], kNoNode};
      } else if (last_table < 0) {
        place = {open_[0], kNoNode};
      } else {
        NodeId table = open_[last_table];
        if (tree_.parent(table) != kNoNode) {
          place = {tree_.parent(table), table};
        } else {
          place = {open_[last_table - 1], kNoNode};
        }
      }
    }
  }
  // Children of a template go into its separate contents and not under the element itself. The
  // kind is tested first because the parent may be the document or a fragment and not an element.
  if (tree_.kind(place.parent) == NodeKind::Element && is(place.parent, Tag::template_)) {
    place = {tree_.template_contents(place.parent), kNoNode};
  }
  return place;
}

// Creates a detached element with its attributes and parser facts; inserting and pushing are up to
// the caller. For SVG the stored name gets its mixed case ("foreignObject") while the tag stays
// that of the lower-case name, so later tests can go by tag but comparisons of names must fold
// case.
NodeId TreeBuilder::create_element(const Token& t, Tag tag, Namespace ns) {
  std::string_view name = t.name;
  if (ns == Namespace::Svg) name = adjusted(kSvgTagNames, name);
  NodeId id = tree_.create_element(name, ns, tag);
  DocumentTree::ParserFacts& i = info(id);
  i.tag = tag;
  for (std::size_t k = 0; k < t.attribute_count(); ++k) {
    std::string_view an = t.attribute_name(k);
    std::string_view av = t.attribute_value(k);
    if (ns == Namespace::Svg) {
      an = adjusted(kSvgAttributeNames, an);
    } else if (ns == Namespace::MathMl && an == "definitionurl") {
      an = "definitionURL";
    }
    tree_.add_attribute(id, an, av);
    if (ns == Namespace::MathMl && tag == Tag::annotation_xml && an == "encoding" &&
        (iequals(av, "text/html") || iequals(av, "application/xhtml+xml")))
      i.html_integration_point = true;
  }
  if (ns == Namespace::Svg && (tag == Tag::foreignobject || tag == Tag::desc || tag == Tag::title))
    i.html_integration_point = true;
  // The contents must be created right after the template, with no node in between: insert_node
  // finds the template of a contents node by taking the id just below it.
  if (ns == Namespace::Html && tag == Tag::template_) {
    tree_.create_template_contents(id);
  }
  return id;
}

// The common path for putting a node in place. Pending text goes in first, else it would end up
// behind a node that follows it in the input. Elements alone are subject to the depth cap; texts
// and comments may hang below an element at the cap.
void TreeBuilder::insert_node(Place place, NodeId node) {
  flush_text();
  std::uint32_t depth = reader().parser_facts(place.parent).depth;
  if (depth >= kMaxTreeDepth && tree_.kind(node) == NodeKind::Element) {
    // Too deep: the element joins the children of its ancestor at the cap.
    // Template contents past the cap are climbed out of through their
    // template (created right before them), so that templates nested there
    // cannot go deeper without bound; what sits inside a template stays in
    // the contents of the outermost one past the cap.
    NodeId p = place.parent;
    NodeId outer_contents = kNoNode;
    // With a parent at depth cap + 1, the climb goes up one level and the new element becomes the
    // parent's sibling at cap + 1 as well. With a parent exactly at the cap the loop does not run
    // and the element is appended there. In both cases `before` is dropped.
    while (static_cast<std::size_t>(reader().parser_facts(p).depth) > kMaxTreeDepth) {
      NodeId up = tree_.parent(p);
      if (up == kNoNode) {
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

// The place is worked out before the element is created and pushed, while the old current node is
// still on top. Template contents take the depth of their template, so a child inside counts one
// level below the template and the extra fragment adds nothing.
NodeId TreeBuilder::insert_element(const Token& t, Tag tag, Namespace ns) {
  Place place = appropriate_place();
  NodeId id = create_element(t, tag, ns);
  insert_node(place, id);
  if (tree_.template_contents(id) != kNoNode) info(tree_.template_contents(id)).depth = info(id).depth;
  push(id);
  return id;
}

// A self-closing tag closes the element at once in SVG and MathML. HTML elements do not come
// through here, so the slash in a tag such as <div/> has no effect on them.
NodeId TreeBuilder::insert_foreign(const Token& t, Tag tag, Namespace ns) {
  NodeId id = insert_element(t, tag, ns);
  if (t.self_closing) pop();
  return id;
}

// Writes the pending run as one text node. If the node just before the place is already a text,
// the run is added to it, so neighbouring texts do not split into two nodes. With nothing pending
// it does nothing and can be called freely.
void TreeBuilder::flush_text() {
  std::string_view text = pending_text();
  if (text.empty()) return;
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

// Adds text to the pending run, flushing first if the place has changed, so that a run belongs to
// one parent and one sibling. Text directly under the document is dropped.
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
      text_view_ = std::string_view(text_view_.empty() ? text.data() : text_view_.data(), text_view_.size() + text.size());
      return;
    }
    text_.assign(text_view_);
    text_copied_ = true;
  }
  text_.append(text);
}

// An explicit parent bypasses the current node; it serves comments outside the body, which belong
// to the document or the html element although other elements are still open.
void TreeBuilder::insert_comment(std::string_view text, NodeId parent) {
  Place place = parent != kNoNode ? Place{parent, kNoNode} : appropriate_place();
  NodeId id = tree_.create_comment(text);
  insert_node(place, id);
}

// ------------------------------------------------- active formatting elements

bool TreeBuilder::same_attributes(NodeId a, NodeId b) const {
  // Equal counts plus finding each attribute of a in b with the same value is enough, and the
  // order does not matter.
  std::size_t n = tree_.attribute_count(a);
  if (n != tree_.attribute_count(b)) return false;
  for (std::size_t k = 0; k < n; ++k) {
    Attribute x = tree_.attribute_at(a, k);
    auto y = tree_.attribute(b, x.name);
    if (!y || *y != x.value) return false;
  }
  return true;
}

// Equal elements get equal signatures, but the reverse is not certain: two different elements may
// collide. That is harmless, as a high count merely starts a scan in push_formatting, which
// compares the real names and attributes.
std::uint64_t TreeBuilder::signature(NodeId node) const {
  auto mix = [](std::uint64_t x) {
    x ^= x >> 31;
    x *= 0x7fb5d329728ea185ULL;
    x ^= x >> 27;
    x *= 0x81dadef4bc2dd44dULL;
    return x ^ (x >> 33);
  };
  std::hash<std::string_view> hash;
  std::uint64_t sig = mix(hash(tree_.local_name(node)) + static_cast<std::uint64_t>(tree_.element_namespace(node)));
  // Summed: the order of the attributes does not matter.
  for (std::size_t k = 0; k < tree_.attribute_count(node); ++k) {
    Attribute a = tree_.attribute_at(node, k);
    sig += mix(hash(a.name) * 31 + hash(a.value));
  }
  return sig;
}

// Lists a formatting element. With fewer than three of its signature counted, no limit can be hit
// and it is added directly. Otherwise the list is scanned back to the last marker: a fourth equal
// <b> removes the earliest of the three and takes a place at the end. Counts cover the entries
// before markers too, so the scan may well find fewer than three.
void TreeBuilder::push_formatting(NodeId node) {
  const std::uint64_t sig = signature(node);
  std::uint32_t& count = signature_counts_[sig];
  if (count < 3) {
    count_formatting(node, count, sig);
    formatting_.push_back(node);
    return;
  }
  // Noah's Ark: at most three equal elements after the last marker.
  int equal = 0;
  long earliest = -1;
  for (long k = static_cast<long>(formatting_.size()) - 1; k >= 0; --k) {
    NodeId other = formatting_[k];
    if (other == kMarker) break;
    if (tag_of(other) == tag_of(node) && tree_.local_name(other) == tree_.local_name(node) &&
        tree_.element_namespace(other) == tree_.element_namespace(node) && same_attributes(other, node)) {
      ++equal;
      earliest = k;
      if (equal == 3) break;
    }
  }
  if (equal == 3) {
    // The evicted element is equal to the new one, so this lowers the very count that `count`
    // refers to, and the lookup adds no slot that could make the table grow and leave the
    // reference dangling.
    uncount_formatting(formatting_[earliest]);
    formatting_.erase(formatting_.begin() + earliest);
  }
  count_formatting(node, count, sig);
  formatting_.push_back(node);
}

// Takes off the marker as well, and empties the list if there is none. Markers are pushed straight
// onto the list without being counted, so they are skipped when counts are lowered.
void TreeBuilder::clear_formatting_to_marker() {
  while (!formatting_.empty()) {
    NodeId entry = formatting_.back();
    formatting_.pop_back();
    if (entry == kMarker) return;
    uncount_formatting(entry);
  }
}

// Reopens formatting elements that were closed by the structure and not by their own end tags.
// After <p><b><i>x</p><p>, neither b nor i is open, so the next text first gets a new b and a new
// i inside it. The walk back stops behind the last open entry or marker, and the clones are then
// made going forward to keep the nesting.
void TreeBuilder::reconstruct_formatting() {
  if (formatting_.empty()) return;
  std::size_t k = formatting_.size() - 1;
  auto open = [&](NodeId e) { return e == kMarker || reader().parser_facts(e).on_stack; };
  if (open(formatting_[k])) return;
  while (k > 0 && !open(formatting_[k - 1])) --k;
  for (; k < formatting_.size(); ++k) {
    NodeId original = formatting_[k];
    Place place = appropriate_place();
    NodeId clone = tree_.clone_element(original);
    info(clone).tag = tag_of(original);
    insert_node(place, clone);
    push(clone);
    // The clone takes over the entry. No count changes, because the clone has the same name and
    // attributes and so the same signature.
    formatting_[k] = clone;
  }
}

// Closes a formatting element that may be wrongly nested. For <b><p>x</b> the block p is the
// furthest block: it moves out of b into body, and its contents are wrapped in a new b, giving
// <b></b><p><b>x</b></p>. The second round finds the new b with no special element above it, pops
// it and ends. Rounds are limited to eight, so bad markup may stay partly unrepaired.
bool TreeBuilder::adoption_agency(Tag subject) {
  NodeId current = current_node();
  if (is(current, subject) && formatting_index(current) < 0) {
    pop();
    return true;
  }
  for (int outer = 0; outer < 8; ++outer) {
    long fe_list = -1;
    for (long k = static_cast<long>(formatting_.size()) - 1; k >= 0; --k) {
      if (formatting_[k] == kMarker) break;
      if (is(formatting_[k], subject)) {
        fe_list = k;
        break;
      }
    }
    if (fe_list < 0) return false;
    NodeId fe = formatting_[fe_list];
    long fe_stack = stack_index(fe);
    // Listed but no longer open: there is nothing to close, so the entry is just forgotten. The
    // end tag counts as handled.
    if (fe_stack < 0) {
      uncount_formatting(fe);
      formatting_.erase(formatting_.begin() + fe_list);
      return true;
    }
    if (fe_stack < static_cast<long>(boundaries_[kDefaultScope].back())) return true;  // not in scope
    long fb_stack = -1;
    // The lowest special element above the formatting element. If there is none, the elements
    // above are plain inline ones, and popping through the formatting element is enough.
    for (std::size_t k = static_cast<std::size_t>(fe_stack) + 1; k < open_.size(); ++k) {
      if (is_special(open_[k])) {
        fb_stack = static_cast<long>(k);
        break;
      }
    }
    if (fb_stack < 0) {
      while (open_.size() > static_cast<std::size_t>(fe_stack)) pop();
      uncount_formatting(fe);
      formatting_.erase(formatting_.begin() + fe_list);
      return true;
    }
    // Nodes are about to move without insert_node, so text still waiting for a place among them
    // must be written first.
    flush_text();
    NodeId furthest = open_[fb_stack];
    NodeId common_ancestor = open_[fe_stack - 1];
    // The list position where the clone of the formatting element will go. It has to be lowered
    // whenever an entry in front of it is erased, or the clone would land one place too late.
    long bookmark = fe_list;
    NodeId last = furthest;
    long node_index = fb_stack;
    for (int inner = 1;; ++inner) {
      --node_index;
      NodeId node = open_[node_index];
      if (node == fe) break;
      long node_list = formatting_index(node);
      // From the fourth step down, inner elements lose their formatting entry and are then dropped
      // from the stack, which limits how many clones one round makes.
      if (inner > 3 && node_list >= 0) {
        uncount_formatting(node);
        formatting_.erase(formatting_.begin() + node_list);
        if (node_list < bookmark) --bookmark;
        node_list = -1;
      }
      if (node_list < 0) {
        // The elements above slide down by one, and the decrement at the top of the loop still
        // reaches the next lower element. The index of the furthest block changes too, so it is
        // looked up again later.
        remove_from_stack(static_cast<std::size_t>(node_index));
        continue;
      }
      NodeId clone = tree_.clone_element(node);
      info(clone).tag = tag_of(node);
      formatting_[node_list] = clone;
      // The stack slot is overwritten in place, without push or pop, so the two flags have to be
      // swapped by hand. reconstruct_formatting relies on them to see what is open.
      info(node).on_stack = false;
      info(clone).on_stack = true;
      open_[node_index] = clone;  // same tag, same place: the indexes stay right
      node = clone;
      if (last == furthest) bookmark = node_list + 1;
      tree_.detach(last);
      tree_.insert_before(node, last, kNoNode);
      info(last).depth = info(node).depth + 1;
      last = node;
    }
    tree_.detach(last);
    // insert_node is used here so that the depth cap applies, and appropriate_place so that a
    // common ancestor such as a table can send the block to its foster parent.
    insert_node(appropriate_place(common_ancestor), last);
    NodeId element = tree_.clone_element(fe);
    info(element).tag = tag_of(fe);
    tree_.move_children(furthest, element);
    tree_.insert_before(furthest, element, kNoNode);
    info(element).depth = info(furthest).depth + 1;
    long fe_now = formatting_index(fe);
    // The entry is replaced by its clone without touching the counts, since both have the same
    // signature.
    formatting_.erase(formatting_.begin() + fe_now);
    if (fe_now < bookmark) --bookmark;
    formatting_.insert(formatting_.begin() + bookmark, element);
    remove_from_stack(static_cast<std::size_t>(stack_index(fe)));
    insert_into_stack(static_cast<std::size_t>(stack_index(furthest)) + 1, element);
    // The clones were numbered while detached and furthest's former children
    // moved one level down: without this, elements inserted into them could
    // nest past the cap.
    refresh_depths(static_cast<std::size_t>(fe_stack));
  }
  return true;
}

void TreeBuilder::refresh_depths(std::size_t from) {
  // Going upwards matters: an open element's depth is taken from the nearest open ancestor in the
  // tree, which has to be renumbered first. If one closed element lies between the two, hops is 2
  // and the depth is the ancestor's plus 2.
  for (std::size_t k = from; k < open_.size(); ++k) {
    const NodeId node = open_[k];
    std::uint32_t hops = 1;
    NodeId p = tree_.parent(node);
    // Up to an open element below (already right), the document or a
    // template's contents (numbered as their template).
    while (p != kNoNode && p != DocumentTree::document() && !reader().parser_facts(p).on_stack &&
           tree_.kind(p) != NodeKind::DocumentFragment) {
      p = tree_.parent(p);
      ++hops;
    }
    info(node).depth = (p == kNoNode ? 0 : info(p).depth) + hops;
    if (NodeId contents = tree_.template_contents(node); contents != kNoNode) info(contents).depth = info(node).depth;
  }
}

// ---------------------------------------------------------------- select

void TreeBuilder::note_option(const Token& t, NodeId option) {
  // Records which option of the nearest open select is to be shown. The first option is taken by
  // default, and each later one with a selected attribute replaces it: with A, B selected, C, the
  // choice goes from none to A, then B, and C leaves it alone. A select with the multiple
  // attribute gets no entry, so its options are not copied.
  NodeId select = open_select();
  if (select == kNoNode) return;
  auto it = std::find_if(selects_.begin(), selects_.end(), [&](const auto& e) { return e.first == select; });
  if (it == selects_.end()) {
    if (tree_.attribute(select, "multiple")) return;
    selects_.emplace_back(select, SelectState{});
    it = selects_.end() - 1;
  }
  bool selected = false;
  for (std::size_t k = 0; k < t.attribute_count(); ++k) {
    if (t.attribute_name(k) == "selected") selected = true;
  }
  if (selected || it->second.selected == kNoNode) it->second.selected = option;
}

// Called for each HTML option that closes while a select is being followed. It acts just when that
// option is the current choice and a selectedcontent has been seen. A later selected option
// empties the target and copies itself over the earlier default.
void TreeBuilder::maybe_clone_option(NodeId option) {
  for (const auto& [select, state] : selects_) {
    if (state.selected != option || state.selectedcontent == kNoNode) continue;
    NodeId target = state.selectedcontent;
    // A selectedcontent inside the option itself would take in copies of
    // itself without end: it is left as it is.
    bool inside = false;
    for (NodeId p = target; p != kNoNode && !inside; p = tree_.parent(p)) inside = p == option;
    if (inside) continue;
    // The option's last text may still be pending; without this the copy would miss it. The old
    // children are detached one by one until the target is empty.
    flush_text();
    while (tree_.first_child(target) != kNoNode) tree_.detach(tree_.first_child(target));
    // Deep copy, iteratively: pairs of (original parent, copy parent).
    std::vector<std::pair<NodeId, NodeId>> work{{option, target}};
    // The order in which parents are taken from the list does not matter, since each copy is
    // appended to its own parent and siblings are copied in order. A work list in place of
    // recursion keeps deep options from using up the call stack.
    while (!work.empty()) {
      auto [from, to] = work.back();
      work.pop_back();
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
  // Pops elements whose end tags may be omitted until another kind, a foreign element or `except`
  // is on top. The default, Tag::count_, matches no element and so excepts nothing. The html
  // element is not in the set, so the loop ends before the stack is empty.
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

// The thorough variant for the end of a template: it also closes table parts, which may be left
// open inside a template's contents.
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

// Works out the mode from the open elements after a table or template has closed. With a closed
// table inside a td, the td is the topmost deciding element and the mode becomes InCell again.
void TreeBuilder::reset_insertion_mode() {
  // Only these elements decide; every element above the topmost of them is
  // passed over, so the walk starts there instead of climbing a deep stack.
  long top = static_cast<long>(open_.size()) - 1;
  long deciding = -1;
  for (Tag t : {Tag::td, Tag::th, Tag::tr, Tag::tbody, Tag::thead, Tag::tfoot, Tag::caption, Tag::colgroup, Tag::table,
                Tag::template_, Tag::head, Tag::body, Tag::frameset, Tag::html})
    deciding = std::max(deciding, top_position(t));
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
      // Needs a non-empty list: whoever closes a template must remove that template's own mode
      // before calling this, so that the last entry belongs to the template still open.
      case Tag::template_: mode_ = template_modes_.back(); return;
      case Tag::head:
        if (!last) {
          mode_ = Mode::InHead;
          return;
        }
        break;
      case Tag::body: mode_ = Mode::InBody; return;
      case Tag::frameset: mode_ = Mode::InFrameset; return;
      // Without a head so far, the head has yet to come; otherwise what follows is the content
      // after it.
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

// The tokenizer has to switch state before it reads on, so that tags inside the element arrive as
// text. The mode saved is the one in force now, which need not be InHead: a late title after the
// head returns to AfterHead.
void TreeBuilder::raw_text_element(const Token& t, Tag tag, TokenizerState state) {
  insert_element(t, tag);
  tokenizer_->set_state(state);
  original_mode_ = mode_;
  mode_ = Mode::Text;
}

// Callers have already found an open td or th; otherwise the popping would run to the bottom of
// the stack. The marker set when the cell was opened goes too, so formatting from inside the cell
// does not leak into the next.
void TreeBuilder::close_cell() {
  generate_implied_end_tags();
  pop_until_one_of({Tag::td, Tag::th});
  clear_formatting_to_marker();
  mode_ = Mode::InRow;
}

// Walks down to the nearest HTML element of the same name and closes it with everything above. A
// special element on the way ends the search and the tag is ignored: </span> inside a div does not
// close a span around that div. Names without a Tag of their own all share Tag::other, so these
// are compared as text.
void TreeBuilder::any_other_end_tag(const Token& t, Tag tag) {
  for (long k = static_cast<long>(open_.size()) - 1; k >= 0; --k) {
    NodeId node = open_[k];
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
    if (is_special(node)) return;
  }
}

// ---------------------------------------------------------------- dispatch

void TreeBuilder::process_token(const Token& token) {
  // The request is used up by the next token whatever its type is, so a newline further on is safe
  // from it. Of two leading newlines one remains, since the flag is already cleared when the rest
  // comes through again.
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
  // Closing elements at the end matters just for selects, so the stack is otherwise left as it is.
  // The flush writes the text at the very end of the input, which no later node would push out.
  if (t.type == TokenType::EndOfFile) {
    // Parsing stops by popping every element; an open option may still copy itself.
    if (!selects_.empty()) {
      while (!open_.empty()) pop();
    }
    flush_text();
  }
}

// Chooses between the HTML rules of the current mode and the rules for foreign content. At
// integration points HTML takes over again: text in an SVG title or desc, or in a MathML mi,
// follows the mode, while other tokens there, such as end tags, remain foreign. The end of the
// file goes to the mode in any case.
void TreeBuilder::dispatch(const Token& t, Tag tag) {
  if (open_.empty()) return process(mode_, t, tag);
  NodeId node = current_node();
  Namespace ns = tree_.element_namespace(node);
  if (ns == Namespace::Html || t.type == TokenType::EndOfFile) return process(mode_, t, tag);
  bool start = t.type == TokenType::StartTag;
  bool chars = t.type == TokenType::Characters;
  if (is_mathml_text_integration_point(node) &&
      ((start && tag != Tag::mglyph && tag != Tag::malignmark) || chars))
    return process(mode_, t, tag);
  if (ns == Namespace::MathMl && tag_of(node) == Tag::annotation_xml && start && tag == Tag::svg)
    return process(mode_, t, tag);
  if (is_html_integration_point(node) && (start || chars)) return process(mode_, t, tag);
  foreign_content(t, tag);
}

// Handlers come back here after changing mode_ to have the same token treated by the new mode, so
// each such step has to move on to another mode or the calls would not end.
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

// ---------------------------------------------------------------- the modes

void TreeBuilder::initial(const Token& t, Tag tag) {
  // Leading white space before the doctype is dropped. Other text means that there is no doctype,
  // which puts the document in quirks mode.
  if (t.type == TokenType::Characters) {
    std::size_t n = leading_space(t.data);
    if (n == t.data.size()) return;
    mode_ = Mode::BeforeHtml;
    quirks_ = true;
    return process(mode_, characters(t.data.substr(n)), tag);
  }
  if (t.type == TokenType::Comment) return insert_comment(t.data, DocumentTree::document());
  if (t.type == TokenType::Doctype) {
    flush_text();
    // An optional keeps a missing identifier apart from an empty one, which the doctype node has
    // to record separately.
    std::optional<std::string_view> pub, sys;
    if (t.has_public_id) pub = t.public_id;
    if (t.has_system_id) sys = t.system_id;
    tree_.append_doctype(DocumentTree::document(), t.name, pub, sys);
    quirks_ = quirky_doctype(t);
    mode_ = Mode::BeforeHtml;
    return;
  }
  quirks_ = true;
  mode_ = Mode::BeforeHtml;
  process(mode_, t, tag);
}

// Anything but a comment, a doctype, white space or a stray end tag brings the html element into
// being. End tags for head, body, html and br count as content here; other end tags are ignored.
void TreeBuilder::before_html(const Token& t, Tag tag) {
  switch (t.type) {
    case TokenType::Doctype:
      return;
    case TokenType::Comment:
      return insert_comment(t.data, DocumentTree::document());
    case TokenType::Characters: {
      std::size_t n = leading_space(t.data);
      if (n == t.data.size()) return;
      if (n > 0) return before_html(characters(t.data.substr(n)), tag);
      break;
    }
    case TokenType::StartTag:
      if (tag == Tag::html) {
        NodeId html = create_element(t, tag, Namespace::Html);
        // Placed under the document directly: insert_element would ask for the current node, and
        // the stack is still empty.
        insert_node({DocumentTree::document(), kNoNode}, html);
        push(html);
        mode_ = Mode::BeforeHead;
        return;
      }
      break;
    case TokenType::EndTag:
      if (tag != Tag::head && tag != Tag::body && tag != Tag::html && tag != Tag::br) return;
      break;
    case TokenType::EndOfFile:
      break;
  }
  NodeId html = create_element(synthetic_tag(TokenType::StartTag, "html"), Tag::html, Namespace::Html);
  insert_node({DocumentTree::document(), kNoNode}, html);
  push(html);
  mode_ = Mode::BeforeHead;
  process(mode_, t, tag);
}

// Like the mode before it, this one creates the missing element and passes the token on. An input
// that starts with "x" runs through here, in_head and after_head, which yields html, an empty head
// and a body before the text is placed.
void TreeBuilder::before_head(const Token& t, Tag tag) {
  switch (t.type) {
    case TokenType::Characters: {
      std::size_t n = leading_space(t.data);
      if (n == t.data.size()) return;
      if (n > 0) return before_head(characters(t.data.substr(n)), tag);
      break;
    }
    case TokenType::Comment:
      return insert_comment(t.data);
    case TokenType::Doctype:
      return;
    case TokenType::StartTag:
      // A second html tag is handled by in_body in nearly all modes: it adds attributes the root
      // does not have yet.
      if (tag == Tag::html) return in_body(t, tag);
      if (tag == Tag::head) {
        head_ = insert_element(t, tag);
        mode_ = Mode::InHead;
        return;
      }
      break;
    case TokenType::EndTag:
      if (tag != Tag::head && tag != Tag::body && tag != Tag::html && tag != Tag::br) return;
      break;
    case TokenType::EndOfFile:
      break;
  }
  head_ = insert_element(synthetic_tag(TokenType::StartTag, "head"), Tag::head);
  mode_ = Mode::InHead;
  process(mode_, t, tag);
}

// White space stays in the head; the first other text, or a tag that does not belong here, closes
// the head and is treated again after it. A text such as " x" is split, so the space lands in the
// head and "x" in the body.
void TreeBuilder::in_head(const Token& t, Tag tag) {
  switch (t.type) {
    case TokenType::Characters: {
      std::size_t n = leading_space(t.data);
      insert_characters(t.data.substr(0, n));
      if (n == t.data.size()) return;
      if (n > 0) return in_head(characters(t.data.substr(n)), tag);
      break;
    }
    case TokenType::Comment:
      return insert_comment(t.data);
    case TokenType::Doctype:
      return;
    case TokenType::StartTag:
      switch (tag) {
        case Tag::html:
          return in_body(t, tag);
        case Tag::base: case Tag::basefont: case Tag::bgsound: case Tag::link: case Tag::meta:
          // These elements have no contents, so they are popped as soon as they are inserted.
          insert_element(t, tag);
          pop();
          return;
        case Tag::title:
          return raw_text_element(t, tag, TokenizerState::Rcdata);
        case Tag::noscript:
          insert_element(t, tag);
          mode_ = Mode::InHeadNoscript;
          return;
        case Tag::noframes: case Tag::style:
          return raw_text_element(t, tag, TokenizerState::Rawtext);
        case Tag::script:
          return raw_text_element(t, tag, TokenizerState::ScriptData);
        case Tag::template_:
          // Opening a template changes four things that belong together: the stack, a formatting
          // marker, the current mode and the list of template modes. The end tag undoes them in
          // step, and its order counts: the template's mode is removed before the mode is worked
          // out again.
          insert_element(t, tag);
          formatting_.push_back(kMarker);
          frameset_ok_ = false;
          mode_ = Mode::InTemplate;
          template_modes_.push_back(Mode::InTemplate);
          return;
        case Tag::head:
          return;
        default:
          break;
      }
      break;
    case TokenType::EndTag:
      if (tag == Tag::head) {
        pop();
        mode_ = Mode::AfterHead;
        return;
      }
      if (tag == Tag::template_) {
        if (!on_stack(Tag::template_)) return;
        generate_all_implied_end_tags();
        pop_until(Tag::template_);
        clear_formatting_to_marker();
        template_modes_.pop_back();
        reset_insertion_mode();
        return;
      }
      if (tag != Tag::body && tag != Tag::html && tag != Tag::br) return;
      break;
    case TokenType::EndOfFile:
      break;
  }
  // The current node here is the head, so this pop closes it.
  pop();
  mode_ = Mode::AfterHead;
  process(mode_, t, tag);
}

// The contents of a noscript in the head are parsed as markup, that is, as if scripts were off. A
// few head elements are allowed; other content closes the noscript and is treated again in the
// head.
void TreeBuilder::in_head_noscript(const Token& t, Tag tag) {
  switch (t.type) {
    case TokenType::Doctype:
      return;
    case TokenType::Characters: {
      std::size_t n = leading_space(t.data);
      if (n > 0) in_head(characters(t.data.substr(0, n)), tag);
      if (n == t.data.size()) return;
      if (n > 0) return in_head_noscript(characters(t.data.substr(n)), tag);
      break;
    }
    case TokenType::Comment:
      return in_head(t, tag);
    case TokenType::StartTag:
      if (tag == Tag::html) return in_body(t, tag);
      if (tag == Tag::basefont || tag == Tag::bgsound || tag == Tag::link || tag == Tag::meta ||
          tag == Tag::noframes || tag == Tag::style)
        return in_head(t, tag);
      if (tag == Tag::head || tag == Tag::noscript) return;
      break;
    case TokenType::EndTag:
      if (tag == Tag::noscript) {
        pop();
        mode_ = Mode::InHead;
        return;
      }
      if (tag != Tag::br) return;
      break;
    case TokenType::EndOfFile:
      break;
  }
  pop();
  mode_ = Mode::InHead;
  process(mode_, t, tag);
}

void TreeBuilder::after_head(const Token& t, Tag tag) {
  switch (t.type) {
    case TokenType::Characters: {
      std::size_t n = leading_space(t.data);
      insert_characters(t.data.substr(0, n));
      if (n == t.data.size()) return;
      if (n > 0) return after_head(characters(t.data.substr(n)), tag);
      break;
    }
    case TokenType::Comment:
      return insert_comment(t.data);
    case TokenType::Doctype:
      return;
    case TokenType::StartTag:
      switch (tag) {
        case Tag::html:
          return in_body(t, tag);
        case Tag::body:
          insert_element(t, tag);
          // An explicit body tag rules out a later frameset. The implied body at the end of this
          // method leaves the flag alone, so a frameset tag can still replace a body that the
          // author did not write.
          frameset_ok_ = false;
          mode_ = Mode::InBody;
          return;
        case Tag::frameset:
          insert_element(t, tag);
          mode_ = Mode::InFrameset;
          return;
        case Tag::base: case Tag::basefont: case Tag::bgsound: case Tag::link: case Tag::meta:
        case Tag::noframes: case Tag::script: case Tag::style: case Tag::template_: case Tag::title: {
          // The head is closed but still takes such elements. It is pushed back so that in_head
          // inserts into it, and then removed from beneath what was inserted: a title or template
          // stays open on the stack. Hence the removal by index and not by pop().
          push(head_);
          in_head(t, tag);
          long k = stack_index(head_);
          if (k >= 0) remove_from_stack(static_cast<std::size_t>(k));
          return;
        }
        case Tag::head:
          return;
        default:
          break;
      }
      break;
    case TokenType::EndTag:
      if (tag == Tag::template_) return in_head(t, tag);
      if (tag != Tag::body && tag != Tag::html && tag != Tag::br) return;
      break;
    case TokenType::EndOfFile:
      break;
  }
  insert_element(synthetic_tag(TokenType::StartTag, "body"), Tag::body);
  mode_ = Mode::InBody;
  process(mode_, t, tag);
}

void TreeBuilder::in_body_characters(std::string_view text) {
  // U+0000 is dropped here; the rest goes in as it is.
  while (!text.empty()) {
    std::size_t nul = text.find('\0');
    std::string_view run = text.substr(0, nul);
    // Formatting is reopened before each run, so a text made of U+0000 alone reopens nothing.
    // White space keeps frameset_ok_ as it is; any other character clears it.
    if (!run.empty()) {
      reconstruct_formatting();
      insert_characters(run);
      if (frameset_ok_ && !all_space(run)) frameset_ok_ = false;
    }
    if (nul == std::string_view::npos) return;
    text.remove_prefix(nul + 1);
  }
}

// The main mode, also used by cells, captions and, with foster parenting, misplaced table content.
// Start tags usually close what they cannot be nested in, then reopen formatting, then insert. End
// tags first check scope, so that a stray one cannot close elements outside a cell or table.
void TreeBuilder::in_body(const Token& t, Tag tag) {
  switch (t.type) {
    case TokenType::Characters:
      return in_body_characters(t.data);
    case TokenType::Comment:
      return insert_comment(t.data);
    case TokenType::Doctype:
      return;
    case TokenType::EndOfFile:
      if (!template_modes_.empty()) return in_template(t, tag);
      return;
    case TokenType::StartTag:
      break;
    case TokenType::EndTag:
      goto end_tag;
  }
  switch (tag) {
    case Tag::html:
      if (on_stack(Tag::template_)) return;
      for (std::size_t k = 0; k < t.attribute_count(); ++k) {
        // Adds just the attributes that the element lacks; the first value of an attribute stays.
        if (!tree_.attribute(open_[0], t.attribute_name(k))) tree_.add_attribute(open_[0], t.attribute_name(k), t.attribute_value(k));
      }
      return;
    case Tag::base: case Tag::basefont: case Tag::bgsound: case Tag::link: case Tag::meta: case Tag::noframes:
    case Tag::script: case Tag::style: case Tag::template_: case Tag::title:
      return in_head(t, tag);
    case Tag::body: {
      // The body is expected at index 1. It is missing there if the page has a frameset, and
      // within a template the tag is ignored.
      if (open_.size() < 2 || !is(open_[1], Tag::body) || on_stack(Tag::template_)) return;
      frameset_ok_ = false;
      NodeId body = open_[1];
      for (std::size_t k = 0; k < t.attribute_count(); ++k) {
        if (!tree_.attribute(body, t.attribute_name(k))) tree_.add_attribute(body, t.attribute_name(k), t.attribute_value(k));
      }
      return;
    }
    case Tag::frameset: {
      if (open_.size() < 2 || !is(open_[1], Tag::body) || !frameset_ok_) return;
      // Pending text belongs to the body and is written before the body is detached, so that it
      // goes away with it and does not turn up next to the new frameset.
      flush_text();
      tree_.detach(open_[1]);
      while (open_.size() > 1) pop();
      insert_element(t, tag);
      mode_ = Mode::InFrameset;
      return;
    }
    case Tag::address: case Tag::article: case Tag::aside: case Tag::blockquote: case Tag::center:
    case Tag::details: case Tag::dialog: case Tag::dir: case Tag::div: case Tag::dl: case Tag::fieldset:
    case Tag::figcaption: case Tag::figure: case Tag::footer: case Tag::header: case Tag::hgroup:
    case Tag::main: case Tag::menu: case Tag::nav: case Tag::ol: case Tag::p: case Tag::search:
    case Tag::section: case Tag::summary: case Tag::ul:
      close_p_if_in_button_scope();
      insert_element(t, tag);
      return;
    case Tag::h1: case Tag::h2: case Tag::h3: case Tag::h4: case Tag::h5: case Tag::h6: {
      close_p_if_in_button_scope();
      NodeId c = current_node();
      Tag ct = tag_of(c);
      // Headings do not nest directly: <h1>a<h2> makes the h2 a sibling. The range test depends on
      // h1 to h6 being consecutive in the Tag enumeration.
      if (is_html(c) && ct >= Tag::h1 && ct <= Tag::h6) pop();
      insert_element(t, tag);
      return;
    }
    case Tag::pre: case Tag::listing:
      close_p_if_in_button_scope();
      insert_element(t, tag);
      skip_newline_ = true;
      frameset_ok_ = false;
      return;
    case Tag::form: {
      bool in_template = on_stack(Tag::template_);
      // Forms do not nest, so a second one is ignored until the first has ended. Within a template
      // the check and the pointer are both left out, as its contents are separate from the page's
      // form.
      if (form_ != kNoNode && !in_template) return;
      close_p_if_in_button_scope();
      NodeId form = insert_element(t, tag);
      if (!in_template) form_ = form;
      return;
    }
    case Tag::li: case Tag::dd: case Tag::dt: {
      frameset_ok_ = false;
      // Looks for an open item to close. In <ul><li>a<div><li> the div is passed over, so both div
      // and first li are closed. In <ul><li><ul><li> the inner ul ends the search, and the new li
      // is nested. For dd and dt, either one closes the other.
      for (long k = static_cast<long>(open_.size()) - 1; k >= 0; --k) {
        NodeId node = open_[k];
        Tag nt = tag_of(node);
        bool match = is_html(node) && (tag == Tag::li ? nt == Tag::li : (nt == Tag::dd || nt == Tag::dt));
        if (match) {
          generate_implied_end_tags(nt);
          pop_until(nt);
          break;
        }
        if (is_special(node) && !(is_html(node) && (nt == Tag::address || nt == Tag::div || nt == Tag::p))) break;
      }
      close_p_if_in_button_scope();
      insert_element(t, tag);
      return;
    }
    case Tag::plaintext:
      close_p_if_in_button_scope();
      insert_element(t, tag);
      // There is no switch to Mode::Text: the tokenizer delivers the remaining input as text, and
      // in_body handles it like other text.
      tokenizer_->set_state(TokenizerState::Plaintext);
      return;
    case Tag::button:
      // Buttons do not nest: an open one in scope is closed first.
      if (in_scope(Tag::button)) {
        generate_implied_end_tags();
        pop_until(Tag::button);
      }
      reconstruct_formatting();
      insert_element(t, tag);
      frameset_ok_ = false;
      return;
    case Tag::a: {
      for (long k = static_cast<long>(formatting_.size()) - 1; k >= 0; --k) {
        NodeId e = formatting_[k];
        if (e == kMarker) break;
        if (is(e, Tag::a)) {
          // A link inside a link closes the earlier one. The adoption agency may leave it in the
          // list or on the stack, for example when it is not in scope, so both are checked
          // afterwards. The positions are looked up again because the call may have changed both.
          if (!adoption_agency(Tag::a)) any_other_end_tag(t, Tag::a);
          long f = formatting_index(e);
          if (f >= 0) {
            uncount_formatting(e);
            formatting_.erase(formatting_.begin() + f);
          }
          long s = stack_index(e);
          if (s >= 0) remove_from_stack(static_cast<std::size_t>(s));
          break;
        }
      }
      reconstruct_formatting();
      push_formatting(insert_element(t, tag));
      return;
    }
    case Tag::b: case Tag::big: case Tag::code: case Tag::em: case Tag::font: case Tag::i: case Tag::s:
    case Tag::small: case Tag::strike: case Tag::strong: case Tag::tt: case Tag::u:
      reconstruct_formatting();
      push_formatting(insert_element(t, tag));
      return;
    case Tag::nobr:
      // Reopening comes first so that a nobr closed by the structure is open again and gets found
      // in scope. The adoption agency may close other formatting elements, so they are reopened a
      // second time.
      reconstruct_formatting();
      if (in_scope(Tag::nobr)) {
        if (!adoption_agency(Tag::nobr)) any_other_end_tag(t, Tag::nobr);
        reconstruct_formatting();
      }
      push_formatting(insert_element(t, tag));
      return;
    case Tag::applet: case Tag::marquee: case Tag::object:
      reconstruct_formatting();
      insert_element(t, tag);
      // The marker keeps formatting from outside from being reopened inside the element, and the
      // matching end tag clears the list back to it.
      formatting_.push_back(kMarker);
      frameset_ok_ = false;
      return;
    case Tag::table:
      // In quirks mode <p><table> puts the table inside the p; otherwise the p is closed and the
      // table follows it.
      if (!quirks_) close_p_if_in_button_scope();
      insert_element(t, tag);
      frameset_ok_ = false;
      mode_ = Mode::InTable;
      return;
    case Tag::area: case Tag::br: case Tag::embed: case Tag::img: case Tag::keygen: case Tag::wbr:
      reconstruct_formatting();
      insert_element(t, tag);
      pop();
      frameset_ok_ = false;
      return;
    case Tag::input: {
      // An input cannot be in a select, so an open select in scope is closed before the input is
      // inserted.
      if (in_scope(Tag::select)) pop_until(Tag::select);
      reconstruct_formatting();
      insert_element(t, tag);
      pop();
      bool hidden = false;
      for (std::size_t k = 0; k < t.attribute_count(); ++k) {
        if (t.attribute_name(k) == "type") hidden = iequals(t.attribute_value(k), "hidden");
      }
      // A hidden input shows nothing, so it does not prevent a frameset.
      if (!hidden) frameset_ok_ = false;
      return;
    }
    case Tag::param: case Tag::source: case Tag::track:
      insert_element(t, tag);
      pop();
      return;
    case Tag::hr:
      close_p_if_in_button_scope();
      // Inside a select, an open option and optgroup are closed so that the hr becomes a child of
      // the select and not of an option.
      if (in_scope(Tag::select)) generate_implied_end_tags();
      insert_element(t, tag);
      pop();
      frameset_ok_ = false;
      return;
    // The token is copied under the name "img" with its attributes, and handled as if it had been
    // written that way.
    case Tag::image: {
      Token img = t;
      img.name = "img";
      return in_body(img, Tag::img);
    }
    case Tag::textarea:
      insert_element(t, tag);
      skip_newline_ = true;
      tokenizer_->set_state(TokenizerState::Rcdata);
      original_mode_ = mode_;
      frameset_ok_ = false;
      mode_ = Mode::Text;
      return;
    case Tag::xmp:
      close_p_if_in_button_scope();
      reconstruct_formatting();
      frameset_ok_ = false;
      return raw_text_element(t, tag, TokenizerState::Rawtext);
    case Tag::iframe:
      frameset_ok_ = false;
      return raw_text_element(t, tag, TokenizerState::Rawtext);
    case Tag::noembed:
      return raw_text_element(t, tag, TokenizerState::Rawtext);
    case Tag::select:
      // A select inside a select closes the first and is dropped.
      if (in_scope(Tag::select)) {
        pop_until(Tag::select);
        return;
      }
      reconstruct_formatting();
      insert_element(t, tag);
      frameset_ok_ = false;
      return;
    case Tag::option:
      if (in_scope(Tag::select)) {
        // A new option closes the previous one but stays in the open optgroup; a new optgroup,
        // below, closes both. Outside a select just an option that is the current node is closed.
        generate_implied_end_tags(Tag::optgroup);
      } else if (is(current_node(), Tag::option)) {
        pop();
      }
      reconstruct_formatting();
      note_option(t, insert_element(t, tag));
      return;
    case Tag::optgroup:
      if (in_scope(Tag::select)) {
        generate_implied_end_tags();
      } else if (is(current_node(), Tag::option)) {
        pop();
      }
      reconstruct_formatting();
      insert_element(t, tag);
      return;
    case Tag::rb: case Tag::rtc:
      if (in_scope(Tag::ruby)) generate_implied_end_tags();
      insert_element(t, tag);
      return;
    case Tag::rp: case Tag::rt:
      // rt and rp may live inside an rtc, so that is kept open. For rb and rtc, above, an open rtc
      // is closed too.
      if (in_scope(Tag::ruby)) generate_implied_end_tags(Tag::rtc);
      insert_element(t, tag);
      return;
    case Tag::math:
      reconstruct_formatting();
      insert_foreign(t, tag, Namespace::MathMl);
      return;
    case Tag::svg:
      reconstruct_formatting();
      insert_foreign(t, tag, Namespace::Svg);
      return;
    // These tags make sense in tables, framesets or at the head's place. Elsewhere they are
    // dropped, and their contents are parsed as if the tag were not there.
    case Tag::caption: case Tag::col: case Tag::colgroup: case Tag::frame: case Tag::head: case Tag::tbody:
    case Tag::td: case Tag::tfoot: case Tag::th: case Tag::thead: case Tag::tr:
      return;
    default: {
      reconstruct_formatting();
      NodeId element = insert_element(t, tag);
      // The element is recognised by name here. It may come before the first option, so the
      // select's entry is created if needed, under the same condition as in note_option. A second
      // selectedcontent in the same select is not recorded.
      if (t.name == "selectedcontent" && open_select() != kNoNode) {
        NodeId select = open_select();
        auto it = std::find_if(selects_.begin(), selects_.end(), [&](const auto& e) { return e.first == select; });
        if (it == selects_.end() && !tree_.attribute(select, "multiple")) {
          selects_.emplace_back(select, SelectState{});
          it = selects_.end() - 1;
        }
        if (it != selects_.end() && it->second.selectedcontent == kNoNode) it->second.selectedcontent = element;
      }
      return;
    }
  }

end_tag:
  switch (tag) {
    case Tag::template_:
      return in_head(t, tag);
    case Tag::body:
      if (!in_scope(Tag::body)) return;
      // Only the mode changes; body and the elements in it remain on the stack. Content found
      // after the end tag therefore still finds its place in them.
      mode_ = Mode::AfterBody;
      return;
    case Tag::html:
      if (!in_scope(Tag::body)) return;
      mode_ = Mode::AfterBody;
      return after_body(t, tag);
    case Tag::address: case Tag::article: case Tag::aside: case Tag::blockquote: case Tag::button:
    case Tag::center: case Tag::details: case Tag::dialog: case Tag::dir: case Tag::div: case Tag::dl:
    case Tag::fieldset: case Tag::figcaption: case Tag::figure: case Tag::footer: case Tag::header:
    case Tag::hgroup: case Tag::listing: case Tag::main: case Tag::menu: case Tag::nav: case Tag::ol:
    case Tag::pre: case Tag::search: case Tag::section: case Tag::select: case Tag::summary: case Tag::ul:
      if (!in_scope(tag)) return;
      generate_implied_end_tags();
      pop_until(tag);
      return;
    case Tag::form:
      // The form is taken out of the stack by itself. With <form><div></form>x the div stays open,
      // and x goes into it. form_ is cleared even if the form turns out not to be in scope, so a
      // new form may start.
      if (!on_stack(Tag::template_)) {
        NodeId node = form_;
        form_ = kNoNode;
        if (node == kNoNode) return;
        long k = stack_index(node);
        if (k < 0 || k < static_cast<long>(boundaries_[kDefaultScope].back())) return;
        generate_implied_end_tags();
        remove_from_stack(static_cast<std::size_t>(stack_index(node)));
      } else {
        if (!in_scope(Tag::form)) return;
        generate_implied_end_tags();
        pop_until(Tag::form);
      }
      return;
    case Tag::p:
      // An end tag without an open p creates an empty p, which close_p then closes at once.
      if (!in_scope(Tag::p, kButtonScope)) insert_element(synthetic_tag(TokenType::StartTag, "p"), Tag::p);
      close_p();
      return;
    case Tag::li:
      if (!in_scope(Tag::li, kListItemScope)) return;
      generate_implied_end_tags(Tag::li);
      pop_until(Tag::li);
      return;
    case Tag::dd: case Tag::dt:
      if (!in_scope(tag)) return;
      generate_implied_end_tags(tag);
      pop_until(tag);
      return;
    case Tag::h1: case Tag::h2: case Tag::h3: case Tag::h4: case Tag::h5: case Tag::h6:
      // A heading's end tag closes whichever heading is open: </h2> ends an h1, too.
      if (!any_in_scope({Tag::h1, Tag::h2, Tag::h3, Tag::h4, Tag::h5, Tag::h6})) return;
      generate_implied_end_tags();
      pop_until_one_of({Tag::h1, Tag::h2, Tag::h3, Tag::h4, Tag::h5, Tag::h6});
      return;
    case Tag::a: case Tag::b: case Tag::big: case Tag::code: case Tag::em: case Tag::font: case Tag::i:
    case Tag::nobr: case Tag::s: case Tag::small: case Tag::strike: case Tag::strong: case Tag::tt: case Tag::u:
      // A false result means that no such formatting element is listed since the last marker; the
      // tag is then treated like any other end tag.
      if (!adoption_agency(tag)) any_other_end_tag(t, tag);
      return;
    case Tag::applet: case Tag::marquee: case Tag::object:
      if (!in_scope(tag)) return;
      generate_implied_end_tags();
      pop_until(tag);
      clear_formatting_to_marker();
      return;
    case Tag::br:
      return in_body(synthetic_tag(TokenType::StartTag, "br"), Tag::br);
    default:
      return any_other_end_tag(t, tag);
  }
}

// Contents of script, style, title, textarea and the like. The name of the end tag is not compared
// here: whatever end tag the tokenizer delivers in this state closes the element. At the end of
// the file the element is closed and the token goes to the saved mode.
void TreeBuilder::text_mode(const Token& t, Tag) {
  if (t.type == TokenType::Characters) return insert_characters(t.data);
  if (t.type == TokenType::EndOfFile) {
    pop();
    mode_ = original_mode_;
    return process(mode_, t, Tag::other);
  }
  if (t.type == TokenType::EndTag) {
    pop();
    mode_ = original_mode_;
  }
}

// Table structure is put in place here, and missing levels are supplied step by step. For
// <table><td> this method inserts tbody, in_table_body inserts tr, and in_row inserts the td.
// Whatever does not belong in a table falls through to the end, where in_body runs with foster
// parenting.
void TreeBuilder::in_table(const Token& t, Tag tag) {
  switch (t.type) {
    case TokenType::Characters: {
      NodeId c = current_node();
      Tag ct = tag_of(c);
      if (is_html(c) && (ct == Tag::table || ct == Tag::tbody || ct == Tag::template_ || ct == Tag::tfoot ||
                         ct == Tag::thead || ct == Tag::tr)) {
        // Text is collected first, as its place depends on all of it. If the current node is no
        // table part, for example an element already moved out of the table, text is handled
        // directly by in_body.
        clear_table_text();
        original_mode_ = mode_;
        mode_ = Mode::InTableText;
        return in_table_text(t, tag);
      }
      break;
    }
    case TokenType::Comment:
      return insert_comment(t.data);
    case TokenType::Doctype:
      return;
    case TokenType::StartTag:
      switch (tag) {
        case Tag::caption:
          while (!(is(current_node(), Tag::table) || is(current_node(), Tag::template_) || is(current_node(), Tag::html))) pop();
          // The marker separates formatting inside the caption from that outside; in_caption
          // clears the list to it when the caption closes.
          formatting_.push_back(kMarker);
          insert_element(t, tag);
          mode_ = Mode::InCaption;
          return;
        case Tag::colgroup:
          while (!(is(current_node(), Tag::table) || is(current_node(), Tag::template_) || is(current_node(), Tag::html))) pop();
          insert_element(t, tag);
          mode_ = Mode::InColumnGroup;
          return;
        case Tag::col:
          while (!(is(current_node(), Tag::table) || is(current_node(), Tag::template_) || is(current_node(), Tag::html))) pop();
          insert_element(synthetic_tag(TokenType::StartTag, "colgroup"), Tag::colgroup);
          mode_ = Mode::InColumnGroup;
          return in_column_group(t, tag);
        case Tag::tbody: case Tag::tfoot: case Tag::thead:
          while (!(is(current_node(), Tag::table) || is(current_node(), Tag::template_) || is(current_node(), Tag::html))) pop();
          insert_element(t, tag);
          mode_ = Mode::InTableBody;
          return;
        case Tag::td: case Tag::th: case Tag::tr:
          while (!(is(current_node(), Tag::table) || is(current_node(), Tag::template_) || is(current_node(), Tag::html))) pop();
          insert_element(synthetic_tag(TokenType::StartTag, "tbody"), Tag::tbody);
          mode_ = Mode::InTableBody;
          return in_table_body(t, tag);
        case Tag::table:
          // A table tag directly inside a table ends the first one. The mode is then found afresh,
          // as the outer table may itself have been in a cell, and the new tag is processed there.
          if (!in_scope(Tag::table, kTableScope)) return;
          pop_until(Tag::table);
          reset_insertion_mode();
          return process(mode_, t, tag);
        case Tag::style: case Tag::script: case Tag::template_:
          return in_head(t, tag);
        case Tag::input: {
          bool hidden = false;
          for (std::size_t k = 0; k < t.attribute_count(); ++k) {
            if (t.attribute_name(k) == "type") hidden = iequals(t.attribute_value(k), "hidden");
          }
          // A hidden input may stay in the table; any other type is moved in front of it like
          // other misplaced content.
          if (!hidden) break;
          insert_element(t, tag);
          pop();
          return;
        }
        case Tag::form:
          if (on_stack(Tag::template_) || form_ != kNoNode) return;
          // The form is put into the table empty and closed at once, but form_ keeps it, so
          // further form tags are ignored until its end tag.
          form_ = insert_element(t, tag);
          pop();
          return;
        default:
          break;
      }
      break;
    case TokenType::EndTag:
      switch (tag) {
        case Tag::table:
          if (!in_scope(Tag::table, kTableScope)) return;
          pop_until(Tag::table);
          reset_insertion_mode();
          return;
        case Tag::body: case Tag::caption: case Tag::col: case Tag::colgroup: case Tag::html: case Tag::tbody:
        case Tag::td: case Tag::tfoot: case Tag::th: case Tag::thead: case Tag::tr:
          return;
        case Tag::template_:
          return in_head(t, tag);
        default:
          break;
      }
      break;
    case TokenType::EndOfFile:
      return in_body(t, tag);
  }
  // The flag holds for this one token alone. Later content of a moved element needs no flag, since
  // that element is then the current node.
  foster_parenting_ = true;
  in_body(t, tag);
  foster_parenting_ = false;
}

// Gathers character tokens until some other token arrives and then decides for the whole run:
// white space alone stays in the table, and a single other character sends everything, spaces
// included, in front of the table. U+0000 is removed and does not count as either.
void TreeBuilder::in_table_text(const Token& t, Tag tag) {
  if (t.type == TokenType::Characters) {
    bool nul = false;
    for (char c : t.data) {
      if (c == '\0') {
        nul = true;
      } else if (!is_space(c)) {
        table_text_has_non_space_ = true;
      }
    }
    if (!table_text_copied_ && !nul && tree_.in_input(t.data) &&
        (table_view_.empty() || table_view_.data() + table_view_.size() == t.data.data())) {
      table_view_ = std::string_view(table_view_.empty() ? t.data.data() : table_view_.data(),
                                     table_view_.size() + t.data.size());
      return;
    }
    if (!table_text_copied_) {
      table_text_.assign(table_view_);
      table_text_copied_ = true;
    }
    for (char c : t.data)
      if (c != '\0') table_text_.push_back(c);
    return;
  }
  if (table_text_has_non_space_) {
    foster_parenting_ = true;
    in_body_characters(pending_table_text());
    foster_parenting_ = false;
  } else {
    insert_characters(pending_table_text());
  }
  // Cleared after the insertion, since the pending text may be a view of this very buffer. The
  // mode is restored before the waiting token is processed, or it would come back here.
  clear_table_text();
  mode_ = original_mode_;
  process(mode_, t, tag);
}

// Contents are handled by in_body. A tag that starts another table part, or the table's end tag,
// first closes the caption and is then treated by in_table. If no caption is in table scope, such
// a tag is ignored, as closing would otherwise pop past the table.
void TreeBuilder::in_caption(const Token& t, Tag tag) {
  bool start = t.type == TokenType::StartTag, end = t.type == TokenType::EndTag;
  if (end && tag == Tag::caption) {
    if (!in_scope(Tag::caption, kTableScope)) return;
    generate_implied_end_tags();
    pop_until(Tag::caption);
    clear_formatting_to_marker();
    mode_ = Mode::InTable;
    return;
  }
  if ((start && (tag == Tag::caption || tag == Tag::col || tag == Tag::colgroup || tag == Tag::tbody ||
                 tag == Tag::td || tag == Tag::tfoot || tag == Tag::th || tag == Tag::thead || tag == Tag::tr)) ||
      (end && tag == Tag::table)) {
    if (!in_scope(Tag::caption, kTableScope)) return;
    generate_implied_end_tags();
    pop_until(Tag::caption);
    clear_formatting_to_marker();
    mode_ = Mode::InTable;
    return in_table(t, tag);
  }
  if (end && (tag == Tag::body || tag == Tag::col || tag == Tag::colgroup || tag == Tag::html ||
              tag == Tag::tbody || tag == Tag::td || tag == Tag::tfoot || tag == Tag::th || tag == Tag::thead ||
              tag == Tag::tr))
    return;
  in_body(t, tag);
}

// Takes white space, comments, col and template. Anything else ends the colgroup and is treated
// again in the table, so in <colgroup><col><tr> the tr closes the group by itself.
void TreeBuilder::in_column_group(const Token& t, Tag tag) {
  switch (t.type) {
    case TokenType::Characters: {
      std::size_t n = leading_space(t.data);
      insert_characters(t.data.substr(0, n));
      if (n == t.data.size()) return;
      if (n > 0) return in_column_group(characters(t.data.substr(n)), tag);
      break;
    }
    case TokenType::Comment:
      return insert_comment(t.data);
    case TokenType::Doctype:
      return;
    case TokenType::StartTag:
      if (tag == Tag::html) return in_body(t, tag);
      if (tag == Tag::col) {
        insert_element(t, tag);
        pop();
        return;
      }
      if (tag == Tag::template_) return in_head(t, tag);
      break;
    case TokenType::EndTag:
      if (tag == Tag::colgroup) {
        if (!is(current_node(), Tag::colgroup)) return;
        pop();
        mode_ = Mode::InTable;
        return;
      }
      if (tag == Tag::col) return;
      if (tag == Tag::template_) return in_head(t, tag);
      break;
    case TokenType::EndOfFile:
      return in_body(t, tag);
  }
  // Inside a template this mode runs with no colgroup open. There is nothing to close then, so the
  // token is dropped.
  if (!is(current_node(), Tag::colgroup)) return;
  pop();
  mode_ = Mode::InTable;
  in_table(t, tag);
}

void TreeBuilder::in_table_body(const Token& t, Tag tag) {
  bool start = t.type == TokenType::StartTag, end = t.type == TokenType::EndTag;
  // Pops back to the section and stops at template and html as well. The pop() that follows in
  // some branches is therefore preceded by a scope check: without an open section it would remove
  // the template or html itself.
  auto clear_to_body = [&] {
    while (!(is(current_node(), Tag::tbody) || is(current_node(), Tag::tfoot) || is(current_node(), Tag::thead) ||
             is(current_node(), Tag::template_) || is(current_node(), Tag::html)))
      pop();
  };
  if (start && tag == Tag::tr) {
    clear_to_body();
    insert_element(t, tag);
    mode_ = Mode::InRow;
    return;
  }
  if (start && (tag == Tag::th || tag == Tag::td)) {
    clear_to_body();
    insert_element(synthetic_tag(TokenType::StartTag, "tr"), Tag::tr);
    mode_ = Mode::InRow;
    return in_row(t, tag);
  }
  if (end && (tag == Tag::tbody || tag == Tag::tfoot || tag == Tag::thead)) {
    if (!in_scope(tag, kTableScope)) return;
    clear_to_body();
    pop();
    mode_ = Mode::InTable;
    return;
  }
  if ((start && (tag == Tag::caption || tag == Tag::col || tag == Tag::colgroup || tag == Tag::tbody ||
                 tag == Tag::tfoot || tag == Tag::thead)) ||
      (end && tag == Tag::table)) {
    // One of the three sections has to be open; which one does not matter, since the one on top is
    // closed. The token then goes to in_table, which opens the next part or ends the table.
    if (!any_in_scope({Tag::tbody, Tag::thead, Tag::tfoot}, kTableScope)) return;
    clear_to_body();
    pop();
    mode_ = Mode::InTable;
    return in_table(t, tag);
  }
  if (end && (tag == Tag::body || tag == Tag::caption || tag == Tag::col || tag == Tag::colgroup ||
              tag == Tag::html || tag == Tag::td || tag == Tag::th || tag == Tag::tr))
    return;
  in_table(t, tag);
}

void TreeBuilder::in_row(const Token& t, Tag tag) {
  bool start = t.type == TokenType::StartTag, end = t.type == TokenType::EndTag;
  auto clear_to_row = [&] {
    while (!(is(current_node(), Tag::tr) || is(current_node(), Tag::template_) || is(current_node(), Tag::html))) pop();
  };
  if (start && (tag == Tag::th || tag == Tag::td)) {
    clear_to_row();
    insert_element(t, tag);
    mode_ = Mode::InCell;
    // Opens a fresh stretch of the formatting list for the cell; in_cell and close_cell clear it
    // when the cell ends.
    formatting_.push_back(kMarker);
    return;
  }
  if (end && tag == Tag::tr) {
    if (!in_scope(Tag::tr, kTableScope)) return;
    clear_to_row();
    pop();
    mode_ = Mode::InTableBody;
    return;
  }
  if ((start && (tag == Tag::caption || tag == Tag::col || tag == Tag::colgroup || tag == Tag::tbody ||
                 tag == Tag::tfoot || tag == Tag::thead || tag == Tag::tr)) ||
      (end && tag == Tag::table)) {
    // Without a tr in table scope, clear_to_row would stop at a template or html and the next pop
    // would remove that, so the tag is ignored.
    if (!in_scope(Tag::tr, kTableScope)) return;
    clear_to_row();
    pop();
    mode_ = Mode::InTableBody;
    return in_table_body(t, tag);
  }
  if (end && (tag == Tag::tbody || tag == Tag::tfoot || tag == Tag::thead)) {
    // The section named by the end tag must really be open: </tfoot> inside a tbody is ignored. If
    // it is, the row is closed here and the section by in_table_body.
    if (!in_scope(tag, kTableScope)) return;
    if (!in_scope(Tag::tr, kTableScope)) return;
    clear_to_row();
    pop();
    mode_ = Mode::InTableBody;
    return in_table_body(t, tag);
  }
  if (end && (tag == Tag::body || tag == Tag::caption || tag == Tag::col || tag == Tag::colgroup ||
              tag == Tag::html || tag == Tag::td || tag == Tag::th))
    return;
  in_table(t, tag);
}

// A cell holds ordinary body content, so most tokens go to in_body. Tags of the table around it
// close the cell and go on to in_row: </table> passes through in_row, in_table_body and in_table,
// each closing its own level.
void TreeBuilder::in_cell(const Token& t, Tag tag) {
  bool start = t.type == TokenType::StartTag, end = t.type == TokenType::EndTag;
  if (end && (tag == Tag::td || tag == Tag::th)) {
    // The tag has to match the kind of cell: </th> in a td is ignored unless a th is in table
    // scope.
    if (!in_scope(tag, kTableScope)) return;
    generate_implied_end_tags();
    pop_until(tag);
    clear_formatting_to_marker();
    mode_ = Mode::InRow;
    return;
  }
  if (start && (tag == Tag::caption || tag == Tag::col || tag == Tag::colgroup || tag == Tag::tbody ||
                tag == Tag::td || tag == Tag::tfoot || tag == Tag::th || tag == Tag::thead || tag == Tag::tr)) {
    if (!any_in_scope({Tag::td, Tag::th}, kTableScope)) return;
    close_cell();
    return in_row(t, tag);
  }
  if (end && (tag == Tag::body || tag == Tag::caption || tag == Tag::col || tag == Tag::colgroup || tag == Tag::html))
    return;
  if (end && (tag == Tag::table || tag == Tag::tbody || tag == Tag::tfoot || tag == Tag::thead || tag == Tag::tr)) {
    if (!in_scope(tag, kTableScope)) return;
    close_cell();
    return in_row(t, tag);
  }
  in_body(t, tag);
}

// The first telling start tag fixes how the template's contents are parsed: with <template><tr>
// the mode becomes InTableBody, and the tr is inserted without a table around it. Other end tags
// than that of the template are ignored here.
void TreeBuilder::in_template(const Token& t, Tag tag) {
  switch (t.type) {
    case TokenType::Characters: case TokenType::Comment: case TokenType::Doctype:
      return in_body(t, tag);
    case TokenType::StartTag: {
      Mode next;
      switch (tag) {
        case Tag::base: case Tag::basefont: case Tag::bgsound: case Tag::link: case Tag::meta: case Tag::noframes:
        case Tag::script: case Tag::style: case Tag::template_: case Tag::title:
          return in_head(t, tag);
        case Tag::caption: case Tag::colgroup: case Tag::tbody: case Tag::tfoot: case Tag::thead:
          next = Mode::InTable;
          break;
        case Tag::col:
          next = Mode::InColumnGroup;
          break;
        case Tag::tr:
          next = Mode::InTableBody;
          break;
        case Tag::td: case Tag::th:
          next = Mode::InRow;
          break;
        default:
          next = Mode::InBody;
          break;
      }
      // The entry is replaced and not added, so there is still one for each open template.
      // reset_insertion_mode reads it when an inner table or template closes.
      template_modes_.back() = next;
      mode_ = next;
      return process(mode_, t, tag);
    }
    case TokenType::EndTag:
      if (tag == Tag::template_) return in_head(t, tag);
      return;
    case TokenType::EndOfFile:
      if (!on_stack(Tag::template_)) return;
      // The end of the file in any mode inside a template comes back here
      // for the next one: a loop, not a call per open template, keeps the
      // stack flat for pages of many nested templates.
      do {
        // Each round undoes what opening the template set up, in the same order as its end tag.
        // Afterwards no template mode is left, so the end of the file does not return to this
        // point.
        pop_until(Tag::template_);
        clear_formatting_to_marker();
        template_modes_.pop_back();
        reset_insertion_mode();
      } while (!template_modes_.empty() && on_stack(Tag::template_));
      return process(mode_, t, tag);
  }
}

void TreeBuilder::after_body(const Token& t, Tag tag) {
  switch (t.type) {
    case TokenType::Characters: {
      std::size_t n = leading_space(t.data);
      if (n > 0) in_body(characters(t.data.substr(0, n)), tag);
      if (n == t.data.size()) return;
      mode_ = Mode::InBody;
      return in_body(characters(t.data.substr(n)), tag);
    }
    case TokenType::Comment:
      // The comment follows the body inside the html element, although elements of the body are
      // still on the stack.
      return insert_comment(t.data, open_[0]);
    case TokenType::Doctype:
      return;
    case TokenType::StartTag:
      if (tag == Tag::html) return in_body(t, tag);
      break;
    case TokenType::EndTag:
      if (tag == Tag::html) {
        mode_ = Mode::AfterAfterBody;
        return;
      }
      break;
    case TokenType::EndOfFile:
      return;
  }
  // Content after the end of the body is put back into it, and the mode stays InBody until another
  // end tag.
  mode_ = Mode::InBody;
  in_body(t, tag);
}

void TreeBuilder::in_frameset(const Token& t, Tag tag) {
  switch (t.type) {
    case TokenType::Characters: {
      std::string spaces = spaces_only(t.data);
      // The filtered text is a local string. insert_characters copies text that is not part of the
      // input, so the string may end with this block.
      return insert_characters(spaces);
    }
    case TokenType::Comment:
      return insert_comment(t.data);
    case TokenType::Doctype:
      return;
    case TokenType::StartTag:
      if (tag == Tag::html) return in_body(t, tag);
      if (tag == Tag::frameset) {
        insert_element(t, tag);
        return;
      }
      if (tag == Tag::frame) {
        insert_element(t, tag);
        pop();
        return;
      }
      if (tag == Tag::noframes) return in_head(t, tag);
      return;
    case TokenType::EndTag:
      if (tag == Tag::frameset) {
        if (is(current_node(), Tag::html)) return;
        pop();
        // Framesets nest: after an inner one closes, the outer one is current and the mode stays.
        if (!is(current_node(), Tag::frameset)) mode_ = Mode::AfterFrameset;
      }
      return;
    case TokenType::EndOfFile:
      return;
  }
}

void TreeBuilder::after_frameset(const Token& t, Tag tag) {
  switch (t.type) {
    case TokenType::Characters: {
      std::string spaces = spaces_only(t.data);
      return insert_characters(spaces);
    }
    case TokenType::Comment:
      return insert_comment(t.data);
    case TokenType::Doctype:
      return;
    case TokenType::StartTag:
      if (tag == Tag::html) return in_body(t, tag);
      if (tag == Tag::noframes) return in_head(t, tag);
      return;
    case TokenType::EndTag:
      if (tag == Tag::html) mode_ = Mode::AfterAfterFrameset;
      return;
    case TokenType::EndOfFile:
      return;
  }
}

// The html element has ended, so comments become children of the document. White space still goes
// into the body without a change of mode, while other content returns to InBody.
void TreeBuilder::after_after_body(const Token& t, Tag tag) {
  switch (t.type) {
    case TokenType::Comment:
      return insert_comment(t.data, DocumentTree::document());
    case TokenType::Doctype:
      return in_body(t, tag);
    case TokenType::Characters: {
      std::size_t n = leading_space(t.data);
      if (n > 0) in_body(characters(t.data.substr(0, n)), tag);
      if (n == t.data.size()) return;
      mode_ = Mode::InBody;
      return in_body(characters(t.data.substr(n)), tag);
    }
    case TokenType::StartTag:
      if (tag == Tag::html) return in_body(t, tag);
      break;
    case TokenType::EndTag:
      break;
    case TokenType::EndOfFile:
      return;
  }
  mode_ = Mode::InBody;
  in_body(t, tag);
}

void TreeBuilder::after_after_frameset(const Token& t, Tag tag) {
  switch (t.type) {
    case TokenType::Comment:
      return insert_comment(t.data, DocumentTree::document());
    case TokenType::Doctype:
      return in_body(t, tag);
    case TokenType::Characters: {
      std::string spaces = spaces_only(t.data);
      // The spaces go through the body rules, which insert them into whatever element is still
      // open.
      return in_body(characters(spaces), tag);
    }
    case TokenType::StartTag:
      if (tag == Tag::html) return in_body(t, tag);
      if (tag == Tag::noframes) return in_head(t, tag);
      return;
    case TokenType::EndTag:
    case TokenType::EndOfFile:
      return;
  }
}

// Rules for SVG and MathML content. Start tags normally become elements in the namespace of the
// current node, but typical HTML tags break out: the foreign elements are closed and the tag is
// processed as HTML.
void TreeBuilder::foreign_content(const Token& t, Tag tag) {
  switch (t.type) {
    case TokenType::Characters: {
      std::string text(t.data);
      std::string out;
      out.reserve(text.size());
      for (char c : text) {
        if (c == '\0') {
          // U+0000 becomes U+FFFD, whose UTF-8 form is these three bytes; HTML content drops it
          // instead. It does not clear frameset_ok_, which just real characters do.
          out.append("\xEF\xBF\xBD");
        } else {
          out.push_back(c);
        }
      }
      if (frameset_ok_ && !all_space(t.data)) {
        for (char c : t.data) {
          if (c != '\0' && !is_space(c)) frameset_ok_ = false;
        }
      }
      return insert_characters(out);
    }
    case TokenType::Comment:
      return insert_comment(t.data);
    case TokenType::Doctype:
      return;
    case TokenType::StartTag: {
      bool breakout = false;
      switch (tag) {
        case Tag::b: case Tag::big: case Tag::blockquote: case Tag::body: case Tag::br: case Tag::center:
        case Tag::code: case Tag::dd: case Tag::div: case Tag::dl: case Tag::dt: case Tag::em: case Tag::embed:
        case Tag::h1: case Tag::h2: case Tag::h3: case Tag::h4: case Tag::h5: case Tag::h6: case Tag::head:
        case Tag::hr: case Tag::i: case Tag::img: case Tag::li: case Tag::listing: case Tag::menu: case Tag::meta:
        case Tag::nobr: case Tag::ol: case Tag::p: case Tag::pre: case Tag::ruby: case Tag::s: case Tag::small:
        case Tag::span: case Tag::strike: case Tag::strong: case Tag::sub: case Tag::sup: case Tag::table:
        case Tag::tt: case Tag::u: case Tag::ul: case Tag::var:
          breakout = true;
          break;
        case Tag::font:
          for (std::size_t k = 0; k < t.attribute_count(); ++k) {
            std::string_view n = t.attribute_name(k);
            // A font tag breaks out when it has one of these attributes; without them it could be
            // an SVG font and stays foreign.
            if (n == "color" || n == "face" || n == "size") breakout = true;
          }
          break;
        default:
          break;
      }
      if (breakout) {
        // Stops at an HTML element or at an integration point, where HTML content is allowed. The
        // html element at the bottom makes sure that the loop ends.
        while (!(is_html(current_node()) || is_mathml_text_integration_point(current_node()) ||
                 is_html_integration_point(current_node())))
          pop();
        return process(mode_, t, tag);
      }
      Namespace ns = tree_.element_namespace(current_node());
      insert_foreign(t, tag, ns);
      return;
    }
    case TokenType::EndTag: {
      if ((tag == Tag::br || tag == Tag::p)) {
        while (!(is_html(current_node()) || is_mathml_text_integration_point(current_node()) ||
                 is_html_integration_point(current_node())))
          pop();
        return process(mode_, t, tag);
      }
      // The end tag is compared with the open foreign elements from the top down. Stored names may
      // have capitals, such as "foreignObject", so they are lowered for the comparison with the
      // token's name. As soon as the next lower element is an HTML one, the tag goes to the HTML
      // rules of the current mode.
      for (long k = static_cast<long>(open_.size()) - 1; k >= 0; --k) {
        NodeId node = open_[k];
        if (k == 0) return;
        std::string_view name = tree_.local_name(node);
        bool same = name.size() == t.name.size();
        for (std::size_t i = 0; same && i < name.size(); ++i) {
          char c = name[i];
          if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
          same = c == t.name[i];
        }
        if (same) {
          while (open_.size() > static_cast<std::size_t>(k)) pop();
          return;
        }
        if (k > 0 && is_html(open_[k - 1])) return process(mode_, t, tag);
      }
      return;
    }
    case TokenType::EndOfFile:
      return process(mode_, t, tag);
  }
}

}  // namespace

namespace {

// CR and CR LF become LF, as the input stream turns them before tokenizing.
// `out` may be `in` itself: the text only ever shrinks. Returns the new size.
std::size_t normalize_line_ends(const char* in, std::size_t size, char* out) {
  // For "a", CR, LF, "b", CR the result is "a", LF, "b", LF: five bytes become four. n does not
  // get ahead of k, so writing over the input does not destroy bytes still to be read.
  std::size_t n = 0;
  for (std::size_t k = 0; k < size; ++k) {
    if (in[k] != '\r') {
      out[n++] = in[k];
    } else {
      out[n++] = '\n';
      if (k + 1 < size && in[k + 1] == '\n') ++k;
    }
  }
  return n;
}

// `html` has no carriage return.
void parse_normalized(std::string_view html, DocumentTree& tree) {
  // The byte order mark is removed before the tree learns its input, so that the input it knows
  // and the tokenizer's text are the same range.
  if (html.starts_with("\xEF\xBB\xBF")) html.remove_prefix(3);
  tree.clear(html);
  // Most texts are views of the input: the arena holds names and what references changed.
  tree.reserve(html.size() / 24 + 16, html.size() / 8 + 64);
  thread_local BuilderStorage storage;
  // Builder and tokenizer need each other: the tokenizer gets the builder as its sink, and the
  // builder gets the tokenizer to switch its state. The pointer has to be set before run(), as a
  // title or script tag uses it. On return the builder's destructor hands its buffers back to the
  // thread's storage.
  TreeBuilder builder(tree, storage);
  Tokenizer tokenizer(html, builder);
  builder.set_tokenizer(&tokenizer);
  tokenizer.run();
}

}  // namespace

// Without a carriage return the caller's text is used as it is, and the tree may hold views of it,
// so that text has to outlive the tree. Otherwise the bytes before the first CR are copied as a
// block and just the rest is converted.
void parse_document(std::string_view html, DocumentTree& tree) {
  if (std::size_t first = html.find('\r'); first != std::string_view::npos) {
    // The line ends are rewritten in a copy the tree keeps, so that the
    // tree's texts can still view their input.
    char* out = tree.owned_input_buffer(html.size());
    std::memcpy(out, html.data(), first);
    std::size_t n = first + normalize_line_ends(html.data() + first, html.size() - first, out + first);
    html = std::string_view(out, n);
  }
  parse_normalized(html, tree);
}

// Spares the copy by rewriting the caller's string. It gets shorter by one byte for each CR LF and
// must then stay unchanged for as long as the tree is used, because texts may view it.
void parse_document_in_place(std::string& html, DocumentTree& tree) {
  if (std::size_t first = html.find('\r'); first != std::string::npos) {
    char* text = html.data();
    html.resize(first + normalize_line_ends(text + first, html.size() - first, text + first));
  }
  parse_normalized(html, tree);
}

// The tree returned may still view `html`, so a temporary string passed here must not end before
// the tree does.
DocumentTree parse_document(std::string_view html) {
  DocumentTree tree;
  parse_document(html, tree);
  return tree;
}

}  // namespace vellumry::html
