// The insertion modes of templates and of what follows the body or
// replaces it: in template, after body, in frameset, after frameset and the
// two after-after modes.
#include "html/tree_builder.hpp"

namespace vellumry::html::detail {

// The first start tag that is not handled as in the head decides how the template's contents are
// parsed, and a later one can change that choice. End tags other than the template's own are
// dropped.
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
      // Replaced, not pushed: the entry belongs to the open template and is popped once together
      // with it.
      template_modes_.back() = next;
      mode_ = next;
      // So far the tag has only chosen the mode, so the same token is processed again there. A
      // <td>, for example, switches to InRow and is then handled by that mode.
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
        // The element and its mode entry must be gone before the reset, which has to judge by what
        // is left. Three nested templates take three rounds, and the end of the file is then
        // processed once in the mode that remains.
        pop_until(Tag::template_);
        clear_formatting_to_marker();
        template_modes_.pop_back();
        reset_insertion_mode();
      } while (!template_modes_.empty() && on_stack(Tag::template_));
      return process(mode_, t, tag);
  }
}

// The body is still on the stack here, since its end tag only changes the mode. Late content can
// therefore go back to in_body and land inside it.
void TreeBuilder::after_body(const Token& t, Tag tag) {
  switch (t.type) {
    case TokenType::Characters: {
      // Leading space does not leave this mode. For " \nx" n is 2: the two space characters go in
      // first, and only "x" switches back to InBody.
      std::size_t n = leading_space(t.data);
      if (n > 0) in_body(characters(t.data.substr(0, n)), tag);
      if (n == t.data.size()) return;
      mode_ = Mode::InBody;
      return in_body(characters(t.data.substr(n)), tag);
    }
    case TokenType::Comment:
      // open_[0] is the html element, so the comment comes after the body and not inside it.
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
  mode_ = Mode::InBody;
  in_body(t, tag);
}

void TreeBuilder::in_frameset(const Token& t, Tag tag) {
  switch (t.type) {
    case TokenType::Characters: {
      // Mixed text is filtered, not refused: the spaces are kept and the other characters dropped.
      std::string spaces = spaces_only(t.data);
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
        // A frame has no contents, so it is popped at once and the next frame becomes its sibling.
        pop();
        return;
      }
      if (tag == Tag::noframes) return in_head(t, tag);
      return;
    case TokenType::EndTag:
      if (tag == Tag::frameset) {
        // The root must stay on the stack, as other code reads open_[0] without a check.
        if (is(current_node(), Tag::html)) return;
        pop();
        // With two nested framesets the first end tag leaves the outer one current and the mode as
        // it is; the second moves on.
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

void TreeBuilder::after_after_body(const Token& t, Tag tag) {
  switch (t.type) {
    case TokenType::Comment:
      // After the html end tag a comment belongs to the document itself, beside the html element.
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

// Unlike after_after_body, this has no way back to InBody: other start tags, all end tags and text
// that is not space are dropped.
void TreeBuilder::after_after_frameset(const Token& t, Tag tag) {
  switch (t.type) {
    case TokenType::Comment:
      return insert_comment(t.data, DocumentTree::document());
    case TokenType::Doctype:
      return in_body(t, tag);
    case TokenType::Characters: {
      std::string spaces = spaces_only(t.data);
      // Text without any space gives an empty run, for which in_body_characters does nothing.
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

}  // namespace vellumry::html::detail
