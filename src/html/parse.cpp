// The parser's entry point: line ends normalised, then the tokenizer feeding
// the tree builder.
#include "html/parse.hpp"

#include <cstring>
#include <optional>

#include "html/line_ends.hpp"
#include "html/tree_builder.hpp"

namespace vellumry::html {

struct ParserBuffers::Kept {
  TokenizerBuffers tokenizer;
  detail::BuilderStorage builder;
};

ParserBuffers::ParserBuffers() : kept_(std::make_unique<Kept>()) {}
ParserBuffers::~ParserBuffers() = default;
ParserBuffers::ParserBuffers(ParserBuffers&&) noexcept = default;
ParserBuffers& ParserBuffers::operator=(ParserBuffers&&) noexcept = default;

namespace {

// `html` has no carriage return.
void parse_normalized(std::string_view html, DocumentTree& tree, ParserBuffers* buffers) {
  if (html.starts_with("\xEF\xBB\xBF")) html.remove_prefix(3);
  tree.clear(html);
  // Most texts are views of the input: the arena holds names and what references changed.
  tree.reserve(html.size() / 24 + 16, html.size() / 8 + 64);
  std::optional<detail::BuilderStorage> own;  // for one document only
  detail::BuilderStorage& storage = buffers ? buffers->kept().builder : own.emplace();
  detail::TreeBuilder builder(tree, storage);
  Tokenizer tokenizer(html, builder, buffers ? &buffers->kept().tokenizer : nullptr);
  builder.set_tokenizer(&tokenizer);
  tokenizer.run();
}

}  // namespace

void parse_document(std::string_view html, DocumentTree& tree, ParserBuffers* buffers) {
  if (std::size_t first = html.find('\r'); first != std::string_view::npos) {
    // The line ends are rewritten in a copy the tree keeps, so that the
    // tree's texts can still view their input.
    char* out = tree.owned_input_buffer(html.size());
    std::memcpy(out, html.data(), first);
    std::size_t n = first + detail::normalize_line_ends(html.data() + first, html.size() - first, out + first);
    html = std::string_view(out, n);
  }
  parse_normalized(html, tree, buffers);
}

void parse_document_in_place(std::string& html, DocumentTree& tree, ParserBuffers* buffers) {
  if (std::size_t first = html.find('\r'); first != std::string::npos) {
    char* text = html.data();
    html.resize(first + detail::normalize_line_ends(text + first, html.size() - first, text + first));
  }
  parse_normalized(html, tree, buffers);
}

DocumentTree parse_document(std::string_view html) {
  DocumentTree tree;
  parse_document(html, tree);
  return tree;
}

}  // namespace vellumry::html

