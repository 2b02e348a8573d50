// The insertion modes before the body: initial, before html, before head,
// in head, in head noscript and after head.
#include "html/tree_builder.hpp"

#include "html/quirks.hpp"

namespace vellumry::html::detail {

void TreeBuilder::initial(const Token& t, Tag tag) {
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
  pop();
  mode_ = Mode::AfterHead;
  process(mode_, t, tag);
}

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
          frameset_ok_ = false;
          mode_ = Mode::InBody;
          return;
        case Tag::frameset:
          insert_element(t, tag);
          mode_ = Mode::InFrameset;
          return;
        case Tag::base: case Tag::basefont: case Tag::bgsound: case Tag::link: case Tag::meta:
        case Tag::noframes: case Tag::script: case Tag::style: case Tag::template_: case Tag::title: {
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

}  // namespace vellumry::html::detail
