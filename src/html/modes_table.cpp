// The insertion modes of tables: in table, in table text, in caption, in
// column group, in table body, in row and in cell.
#include "html/tree_builder.hpp"

namespace vellumry::html::detail {

void TreeBuilder::in_table(const Token& t, Tag tag) {
  switch (t.type) {
    case TokenType::Characters: {
      NodeId c = current_node();
      Tag ct = tag_of(c);
      if (is_html(c) && (ct == Tag::table || ct == Tag::tbody || ct == Tag::template_ || ct == Tag::tfoot ||
                         ct == Tag::thead || ct == Tag::tr)) {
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
          if (!in_scope(Tag::table, kTableScope)) return;
          pop_until(Tag::table);
          reset_insertion_mode();
          return process(mode_, t, tag);
        case Tag::style: case Tag::script: case Tag::template_:
          return in_head(t, tag);
        case Tag::input: {
          bool hidden = false;
          for (std::size_t k = 0; k < t.attribute_count(); ++k) {
            if (t.attribute_name(k) == "type") hidden = text::ascii_iequals(t.attribute_value(k), "hidden");
          }
          if (!hidden) break;
          insert_element(t, tag);
          pop();
          return;
        }
        case Tag::form:
          if (on_stack(Tag::template_) || form_ != kNoNode) return;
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
  foster_parenting_ = true;
  in_body(t, tag);
  foster_parenting_ = false;
}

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
  clear_table_text();
  mode_ = original_mode_;
  process(mode_, t, tag);
}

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
  if (!is(current_node(), Tag::colgroup)) return;
  pop();
  mode_ = Mode::InTable;
  in_table(t, tag);
}

void TreeBuilder::in_table_body(const Token& t, Tag tag) {
  bool start = t.type == TokenType::StartTag, end = t.type == TokenType::EndTag;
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
    if (!in_scope(Tag::tr, kTableScope)) return;
    clear_to_row();
    pop();
    mode_ = Mode::InTableBody;
    return in_table_body(t, tag);
  }
  if (end && (tag == Tag::tbody || tag == Tag::tfoot || tag == Tag::thead)) {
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

void TreeBuilder::in_cell(const Token& t, Tag tag) {
  bool start = t.type == TokenType::StartTag, end = t.type == TokenType::EndTag;
  if (end && (tag == Tag::td || tag == Tag::th)) {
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

}  // namespace vellumry::html::detail
