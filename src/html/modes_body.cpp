// The "in body" insertion mode, where most of a page is built, and the
// text mode of raw text and RCDATA elements.
#include "html/tree_builder.hpp"

#include <algorithm>

namespace vellumry::html::detail {

// Text is handled in runs between the dropped characters: "a\0b" gives "a" and then "b". Empty
// runs are passed over, so text made only of U+0000 neither reopens formatting elements nor clears
// frameset_ok_.
void TreeBuilder::in_body_characters(std::string_view text) {
  // U+0000 is dropped here; the rest goes in as it is.
  while (!text.empty()) {
    std::size_t nul = text.find('\0');
    std::string_view run = text.substr(0, nul);
    if (!run.empty()) {
      reconstruct_formatting();
      insert_characters(run);
      if (frameset_ok_ && !all_space(run)) frameset_ok_ = false;
    }
    if (nul == std::string_view::npos) return;
    text.remove_prefix(nul + 1);
  }
}

// Start tags are handled by the first switch and end tags by the second, reached through the goto.
// Other modes call this directly, so mode_ need not be InBody while it runs, and a case that saves
// mode_ saves the caller's mode.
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
        // Attributes from a repeated tag only fill gaps: one that the element already has keeps
        // its first value.
        if (!tree_.attribute(open_[0], t.attribute_name(k))) tree_.add_attribute(open_[0], t.attribute_name(k), t.attribute_value(k));
      }
      return;
    case Tag::base: case Tag::basefont: case Tag::bgsound: case Tag::link: case Tag::meta: case Tag::noframes:
    case Tag::script: case Tag::style: case Tag::template_: case Tag::title:
      return in_head(t, tag);
    case Tag::body: {
      if (open_.size() < 2 || !is(open_[1], Tag::body) || on_stack(Tag::template_)) return;
      frameset_ok_ = false;
      NodeId body = open_[1];
      for (std::size_t k = 0; k < t.attribute_count(); ++k) {
        if (!tree_.attribute(body, t.attribute_name(k))) tree_.add_attribute(body, t.attribute_name(k), t.attribute_value(k));
      }
      return;
    }
    case Tag::frameset: {
      // A frameset can replace the body only while frameset_ok_ holds, that is, before text other
      // than space or one of the elements that clear the flag.
      if (open_.size() < 2 || !is(open_[1], Tag::body) || !frameset_ok_) return;
      flush_text();
      // The body leaves the tree as a whole, and then everything above html is popped, so the
      // frameset becomes a child of html.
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
      // Only a heading that is the current node is closed: <h1><h2> gives siblings, while in
      // <h1><b><h2> the h1 stays open. The range test needs h1 to h6 to stand together in Tag.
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
      // Outside templates form_ allows one open form at a time and further form tags are dropped.
      // Inside a template form_ is neither obeyed nor changed.
      bool in_template = on_stack(Tag::template_);
      if (form_ != kNoNode && !in_template) return;
      close_p_if_in_button_scope();
      NodeId form = insert_element(t, tag);
      if (!in_template) form_ = form;
      return;
    }
    case Tag::li: case Tag::dd: case Tag::dt: {
      frameset_ok_ = false;
      for (long k = static_cast<long>(open_.size()) - 1; k >= 0; --k) {
        NodeId node = open_[k];
        Tag nt = tag_of(node);
        bool match = is_html(node) && (tag == Tag::li ? nt == Tag::li : (nt == Tag::dd || nt == Tag::dt));
        if (match) {
          generate_implied_end_tags(nt);
          pop_until(nt);
          break;
        }
        // Special elements end the search, so in <li><ul><li> the ul protects the outer item.
        // Address, div and p are let through: in <li><div><li> the new tag closes the first item
        // together with its div.
        if (is_special(node) && !(is_html(node) && (nt == Tag::address || nt == Tag::div || nt == Tag::p))) break;
      }
      close_p_if_in_button_scope();
      insert_element(t, tag);
      return;
    }
    case Tag::plaintext:
      close_p_if_in_button_scope();
      insert_element(t, tag);
      // From here on the tokenizer gives the rest of the input as text, markup included.
      tokenizer_->set_state(TokenizerState::Plaintext);
      return;
    case Tag::button:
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
          // A link cannot contain another, so <a>1<a>2 closes the first before the second opens.
          if (!adoption_agency(Tag::a)) any_other_end_tag(t, Tag::a);
          // The adoption agency changes both lists, so the indexes are looked up afresh. It can
          // also return true with the element untouched, when that is out of scope, and the
          // removals here deal with that case. The loop must then end, since k no longer fits the
          // list.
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
      // Reopening comes before the insertion, so that closed formatting elements end up around the
      // new one. Pushed first, the new element would be an entry of the list before it is open.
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
      // This may reopen an earlier nobr, which the scope test must see. Once that one is closed,
      // other formatting elements may need reopening, hence the second call.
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
      // The marker keeps formatting from outside from being reopened in here, and the end tag
      // clears the list back to it.
      formatting_.push_back(kMarker);
      frameset_ok_ = false;
      return;
    case Tag::table:
      // In quirks mode a table stays inside an open p instead of closing it.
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
      if (in_scope(Tag::select)) pop_until(Tag::select);
      reconstruct_formatting();
      insert_element(t, tag);
      pop();
      bool hidden = false;
      for (std::size_t k = 0; k < t.attribute_count(); ++k) {
        // An input without a type attribute counts as visible and rules out a later frameset.
        if (t.attribute_name(k) == "type") hidden = text::ascii_iequals(t.attribute_value(k), "hidden");
      }
      if (!hidden) frameset_ok_ = false;
      return;
    }
    case Tag::param: case Tag::source: case Tag::track:
      insert_element(t, tag);
      pop();
      return;
    case Tag::hr:
      close_p_if_in_button_scope();
      // Inside a select this closes an open option or optgroup, so the hr becomes a child of the
      // select.
      if (in_scope(Tag::select)) generate_implied_end_tags();
      insert_element(t, tag);
      pop();
      frameset_ok_ = false;
      return;
    case Tag::image: {
      // The token is const, so a copy is renamed. It keeps its attributes and goes through the img
      // case.
      Token img = t;
      img.name = "img";
      return in_body(img, Tag::img);
    }
    case Tag::textarea:
      insert_element(t, tag);
      skip_newline_ = true;
      tokenizer_->set_state(TokenizerState::Rcdata);
      // The current mode must be saved before it is overwritten, as text_mode goes back to it at
      // the end tag.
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
        // An open option is closed but its optgroup is kept, so the new option joins the same
        // group. An optgroup tag makes no such exception and closes both.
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
      // An open rtc is left alone, so that rt and rp can stand inside it.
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
    case Tag::caption: case Tag::col: case Tag::colgroup: case Tag::frame: case Tag::head: case Tag::tbody:
    case Tag::td: case Tag::tfoot: case Tag::th: case Tag::thead: case Tag::tr:
      // Only the tag is dropped; what follows it is still inserted at the current place.
      return;
    default: {
      reconstruct_formatting();
      NodeId element = insert_element(t, tag);
      if (t.name == "selectedcontent" && open_select() != kNoNode) {
        NodeId select = open_select();
        auto it = std::find_if(selects_.begin(), selects_.end(), [&](const auto& e) { return e.first == select; });
        // A select with the `multiple` attribute gets no new entry here. Within an entry the first
        // selectedcontent wins and later ones are plain elements. Appending can move the vector's
        // storage, so the iterator is taken again afterwards.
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
      mode_ = Mode::AfterBody;
      return;
    case Tag::html:
      // The test is for the body, not html, and the same token then goes on to after_body, which
      // moves to AfterAfterBody.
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
      if (!on_stack(Tag::template_)) {
        NodeId node = form_;
        // Cleared before the checks, so a new form can start even if this end tag turns out to
        // close nothing.
        form_ = kNoNode;
        if (node == kNoNode) return;
        long k = stack_index(node);
        if (k < 0 || k < static_cast<long>(boundaries_[kDefaultScope].back())) return;
        generate_implied_end_tags();
        // The form is taken out from wherever it stands and nothing above it is popped: in
        // <form><div></form> the div stays open. Within a template the form is popped in the usual
        // way.
        remove_from_stack(static_cast<std::size_t>(stack_index(node)));
      } else {
        if (!in_scope(Tag::form)) return;
        generate_implied_end_tags();
        pop_until(Tag::form);
      }
      return;
    case Tag::p:
      // An end tag without an open p still leaves an empty paragraph, made here and closed at
      // once.
      if (!in_scope(Tag::p, kButtonScope)) insert_element(synthetic_tag(TokenType::StartTag, "p"), Tag::p);
      close_p();
      return;
    case Tag::li:
      if (!in_scope(Tag::li, kListItemScope)) return;
      // The item itself is left out of the implied end tags, so that pop_until finds it and does
      // not go on to an outer one.
      generate_implied_end_tags(Tag::li);
      pop_until(Tag::li);
      return;
    case Tag::dd: case Tag::dt:
      if (!in_scope(tag)) return;
      generate_implied_end_tags(tag);
      pop_until(tag);
      return;
    case Tag::h1: case Tag::h2: case Tag::h3: case Tag::h4: case Tag::h5: case Tag::h6:
      if (!any_in_scope({Tag::h1, Tag::h2, Tag::h3, Tag::h4, Tag::h5, Tag::h6})) return;
      generate_implied_end_tags();
      // Any heading's end tag closes the nearest open heading, so <h1>x</h2> ends the h1.
      pop_until_one_of({Tag::h1, Tag::h2, Tag::h3, Tag::h4, Tag::h5, Tag::h6});
      return;
    case Tag::a: case Tag::b: case Tag::big: case Tag::code: case Tag::em: case Tag::font: case Tag::i:
    case Tag::nobr: case Tag::s: case Tag::small: case Tag::strike: case Tag::strong: case Tag::tt: case Tag::u:
      if (!adoption_agency(tag)) any_other_end_tag(t, tag);
      return;
    case Tag::applet: case Tag::marquee: case Tag::object:
      if (!in_scope(tag)) return;
      generate_implied_end_tags();
      pop_until(tag);
      // Comes after the pop and drops the formatting entries made inside, along with the marker
      // pushed by the start tag.
      clear_formatting_to_marker();
      return;
    case Tag::br:
      // The end tag acts as a start tag without attributes, so </br> gives a line break.
      return in_body(synthetic_tag(TokenType::StartTag, "br"), Tag::br);
    default:
      return any_other_end_tag(t, tag);
  }
}

// The end tag's name is not checked: whichever comes closes the element. At the end of the file
// the element is closed too, and the token is processed again in the saved mode, which still has
// its own work to do for it.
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

}  // namespace vellumry::html::detail
