#pragma once
// The HTML parser: the standard's tokenizer and tree construction, in
// whole-document mode with scripting off, writing straight into DocumentTree.
#include <concepts>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "html/document_tree.hpp"

namespace vellumry::html {

// The depth at which elements stop nesting (the document is depth 0, <html>
// depth 1). Like browsers, an element that would go deeper is attached as the
// last child of the element at this depth instead, so that elements reach
// depth kMaxTreeDepth + 1 at most and a hostile page cannot make the tree
// arbitrarily deep; below the cap the tree is exactly the standard's. The one
// exception: misnested formatting end tags (the adoption agency) move a
// subtree that already reaches the cap one level down, which takes a few
// elements past it (eight levels at most seen in fuzzing and benchmarks).
inline constexpr std::size_t kMaxTreeDepth = 512;

// What the parser keeps from one document to the next, for a caller that
// parses many (the pipeline's workspace): the tokenizer's buffers and the
// tree builder's stacks and texts, each keeping the capacity a document gave
// it as far as util/kept.hpp lets it. One thread's at a time.
class ParserBuffers {
 public:
  ParserBuffers();
  ~ParserBuffers();
  ParserBuffers(ParserBuffers&&) noexcept;
  ParserBuffers& operator=(ParserBuffers&&) noexcept;

  struct Kept;
  Kept& kept() { return *kept_; }

 private:
  std::unique_ptr<Kept> kept_;
};

// Parses a whole HTML text (UTF-8) as a document, the way browsers do; never
// fails. One leading U+FEFF is ignored, as the HTML input stream does.
// The tree views `html`: it must outlive the tree and stay unchanged.
DocumentTree parse_document(std::string_view html);
// The same into an existing tree, which is cleared first and keeps its
// capacity: one tree serves many documents (and, given, one set of buffers).
void parse_document(std::string_view html, DocumentTree& tree, ParserBuffers* buffers = nullptr);
// The same for a caller that can give up its text: CR and CR LF in `html`
// are rewritten to LF in place (the string changes, and may get shorter)
// instead of in a copy, and the tree views `html`, which must then outlive
// the tree and stay unchanged. Parsing the rewritten text again gives the
// same tree.
void parse_document_in_place(std::string& html, DocumentTree& tree, ParserBuffers* buffers = nullptr);
// A temporary string would die before the tree that views it.
template <class S>
  requires std::same_as<S, std::string>
DocumentTree parse_document(S&& html) = delete;

}  // namespace vellumry::html
