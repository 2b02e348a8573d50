// Tokens in foreign content: inside SVG and MathML elements.
#include "html/tree_builder.hpp"

namespace vellumry::html::detail {

void TreeBuilder::foreign_content(const Token& t, Tag tag) {
  switch (t.type) {
    case TokenType::Characters: {
      std::string text(t.data);
      std::string out;
      out.reserve(text.size());
      for (char c : text) {
        if (c == '\0') {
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
            if (n == "color" || n == "face" || n == "size") breakout = true;
          }
          break;
        default:
          break;
      }
      if (breakout) {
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

}  // namespace vellumry::html::detail
