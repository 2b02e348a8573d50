#pragma once
// The HTML tokenizer: the standard's state machine over UTF-8 text, one state
// for each of the standard's, with runs of plain text, names and values copied
// in bulk instead of character by character.
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace vellumry::html {

enum class TokenizerState : std::uint8_t {
  Data, Rcdata, Rawtext, ScriptData, Plaintext, TagOpen, EndTagOpen, TagName,
  RcdataLessThan, RcdataEndTagOpen, RcdataEndTagName,
  RawtextLessThan, RawtextEndTagOpen, RawtextEndTagName,
  ScriptDataLessThan, ScriptDataEndTagOpen, ScriptDataEndTagName,
  ScriptDataEscapeStart, ScriptDataEscapeStartDash, ScriptDataEscaped, ScriptDataEscapedDash,
  ScriptDataEscapedDashDash, ScriptDataEscapedLessThan, ScriptDataEscapedEndTagOpen,
  ScriptDataEscapedEndTagName, ScriptDataDoubleEscapeStart, ScriptDataDoubleEscaped,
  ScriptDataDoubleEscapedDash, ScriptDataDoubleEscapedDashDash, ScriptDataDoubleEscapedLessThan,
  ScriptDataDoubleEscapeEnd,
  BeforeAttributeName, AttributeName, AfterAttributeName, BeforeAttributeValue,
  AttributeValueDoubleQuoted, AttributeValueSingleQuoted, AttributeValueUnquoted,
  AfterAttributeValueQuoted, SelfClosingStartTag, BogusComment, MarkupDeclarationOpen,
  CommentStart, CommentStartDash, Comment, CommentLessThan, CommentLessThanBang,
  CommentLessThanBangDash, CommentLessThanBangDashDash, CommentEndDash, CommentEnd, CommentEndBang,
  Doctype, BeforeDoctypeName, DoctypeName, AfterDoctypeName, AfterDoctypePublicKeyword,
  BeforeDoctypePublicIdentifier, DoctypePublicIdentifierDoubleQuoted,
  DoctypePublicIdentifierSingleQuoted, AfterDoctypePublicIdentifier,
  BetweenDoctypePublicAndSystemIdentifiers, AfterDoctypeSystemKeyword,
  BeforeDoctypeSystemIdentifier, DoctypeSystemIdentifierDoubleQuoted,
  DoctypeSystemIdentifierSingleQuoted, AfterDoctypeSystemIdentifier, BogusDoctype,
  CdataSection, CdataSectionBracket, CdataSectionEnd,
};

enum class TokenType : std::uint8_t { Doctype, StartTag, EndTag, Comment, Characters, EndOfFile };

// One token, valid only during the call that receives it (its storage is reused).
// Its character data and attribute values point into the input wherever they
// are the input's own bytes, so that a tree can keep them without a copy.
struct Token {
  TokenType type = TokenType::EndOfFile;
  std::string_view name;  // tag or doctype name (lower case)
  std::string_view data;  // comment text or characters
  bool self_closing = false;
  // Doctype only.
  bool has_name = false, has_public_id = false, has_system_id = false, force_quirks = false;
  std::string_view public_id, system_id;

  std::size_t attribute_count() const { return attributes_->size(); }
  std::string_view attribute_name(std::size_t k) const;
  std::string_view attribute_value(std::size_t k) const;

  // The name is in the attribute text, and is viewed in the input too where
  // the input holds the same bytes (it mostly does: names written in lower
  // case), so that a tree stores it without a copy; the value is in the
  // attribute text, or in the input while it is the input's own bytes.
  struct AttributeSpan {
    std::uint32_t name_offset, name_length, value_offset, value_length;
    bool value_in_input;
    bool name_in_input = false;
    std::uint32_t name_input_offset = 0;
  };
  const std::vector<AttributeSpan>* attributes_ = nullptr;
  const std::string* attribute_text_ = nullptr;
  const char* input_ = nullptr;
};

class TokenSink {
 public:
  virtual ~TokenSink() = default;
  virtual void process_token(const Token& token) = 0;
  // Whether "<![CDATA[" opens a CDATA section (inside foreign content).
  virtual bool cdata_allowed() const { return false; }
};

// The tokenizer's buffers, kept by a caller that parses many documents
// (through html::ParserBuffers) so that each page does not grow them again.
struct TokenizerBuffers {
  std::string chars, name, comment, temp, public_id, system_id, last_start_tag, attribute_text;
  std::vector<Token::AttributeSpan> attributes;
};

class Tokenizer {
 public:
  // `input` must stay alive while tokenizing; carriage returns are normalised
  // here. With `kept`, the buffers are taken from it and handed back after
  // the document (as far as the kept-memory policy lets them stay).
  Tokenizer(std::string_view input, TokenSink& sink, TokenizerBuffers* kept = nullptr);
  ~Tokenizer();
  Tokenizer(const Tokenizer&) = delete;
  Tokenizer& operator=(const Tokenizer&) = delete;

  // Runs to the end of the input; the last token is EndOfFile.
  void run();

  // For the tree builder (and tests): switches the content model. Only text
  // that its own end tag closes needs the last start tag's name, and the
  // switch to such text comes while that start tag is being processed: the
  // name is kept then, not after every start tag.
  void set_state(TokenizerState state) {
    state_ = state;
    last_start_tag_ = name_;
  }
  void set_last_start_tag(std::string_view name) { last_start_tag_.assign(name); }

 private:
  int peek() const;
  // Where the bytes of `s` stand in the input right after a view of it that
  // ends at `end` (or anywhere sensible when the view is still empty); npos
  // when the input holds other bytes there.
  std::size_t input_position(std::string_view s, bool empty, std::size_t end) const;
  // Pending character data: bytes of the input at `from`, or other text.
  void append_input(std::size_t from, std::size_t n) { append_chars(std::string_view(in_ + from, n)); }
  void append_chars(std::string_view s);
  void append_chars(char c) { append_chars(std::string_view(&c, 1)); }
  void emit_characters();
  void emit_current_tag();
  void emit_comment();
  void emit_doctype();
  void emit_eof();
  void start_tag_token(bool end);
  void start_attribute();
  void finish_attribute_name();
  void append_to_attribute_value(std::string_view s);
  bool appropriate_end_tag() const;
  void start_doctype();
  // Consumes a character reference after '&' at pos_ and appends the result to
  // `out` (the characters or an attribute value).
  void consume_character_reference(bool in_attribute);
  bool consume_if(std::string_view word, bool ignore_case);
  // A special end-tag-name state shared by RCDATA, RAWTEXT and script data.
  void raw_end_tag_name(TokenizerState fallback);

  // Calls `f(kept, own)` for each buffer kept from one document to the next.
  template <class F>
  void each_buffer(TokenizerBuffers& kept, F f);

  TokenizerBuffers* kept_ = nullptr;

  std::string normalized_;  // the input with CR and CR LF turned into LF, when needed
  const char* in_ = nullptr;
  std::size_t size_ = 0;
  std::size_t pos_ = 0;
  TokenSink& sink_;
  TokenizerState state_ = TokenizerState::Data;
  bool done_ = false;

  // Pending character data: the input's [chars_from_, +chars_length_) until
  // some text differs from the input, then a copy in chars_.
  std::size_t chars_from_ = 0, chars_length_ = 0;
  bool chars_copied_ = false;
  std::string chars_;
  std::string name_;   // tag or doctype name
  std::string comment_;
  std::size_t comment_start_ = 0;  // where the comment's data began in the input
  std::string temp_;  // the temporary buffer
  std::string public_id_, system_id_;
  std::string last_start_tag_;
  std::string attribute_text_;
  std::vector<Token::AttributeSpan> attributes_;
  std::unordered_set<std::string> many_names_;  // a tag's attribute names, once it has many
  bool drop_attribute_ = false;  // current attribute repeats an earlier name
  bool is_end_tag_ = false;
  bool self_closing_ = false;
  bool has_public_ = false, has_system_ = false, force_quirks_ = false, has_doctype_name_ = false;
  std::string* value_target_ = nullptr;
};

}  // namespace vellumry::html
