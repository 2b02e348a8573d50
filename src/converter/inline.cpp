// Phrase elements: fixed markers around the converted content.
#include "converter/converter.hpp"

namespace vellumry::converter {

WalkTask MarkdownConverter::wrapped(NodeId element, std::string_view open, std::string_view close) {
  push_text(open);
  co_await convert_children(element);
  push_text(close);
}

WalkTask MarkdownConverter::span(NodeId element) {
  anchor_for_id(element, AnchorForm::Inline);
  co_await convert_children(element);
}

}  // namespace vellumry::converter
