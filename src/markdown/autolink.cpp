#include "markdown/autolink.hpp"

#include <algorithm>

#include "util/text.hpp"

namespace vellumry::markdown {

namespace {

bool is_ascii_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_ascii_alnum(char c) { return is_ascii_alpha(c) || (c >= '0' && c <= '9'); }

// What a renderer lets stand right before a "www." address it links.
bool may_precede_www(char c) { return c == 0 || is_markdown_space(c) || c == '*' || c == '_' || c == '~' || c == '('; }

// A no-break or other non-ASCII space at `at`: a reader's end of an address
// that the renderer's link runs across.
bool is_wide_space_at(std::string_view s, size_t at) {
  if (static_cast<unsigned char>(s[at]) < 0x80) return false;
  return text::is_white_space(text::next_code_point(s, at));
}

// Whether the renderer's link would run on from the end of an address into
// `rest`: across a non-ASCII space, or to a '<', where it would take the
// backslash that keeps the '<' inert. The address must then be ended where it
// is written.
bool link_runs_on(std::string_view rest) {
  for (size_t k = 0; k < rest.size() && !is_markdown_space(rest[k]); ++k) {
    if (rest[k] == '<' || is_wide_space_at(rest, k)) return true;
  }
  return false;
}

bool starts_with_ascii_icase(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (size_t k = 0; k < prefix.size(); ++k) {
    char c = s[k];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != prefix[k]) return false;
  }
  return true;
}

// Whether a renderer takes the character at `at` for one of a domain's: no
// space and no punctuation mark (symbols are letters to it). A control
// character is written as U+FFFD, a symbol. A byte inside a character reads
// as none.
bool renderer_host_char(std::string_view s, size_t at) {
  const auto b = static_cast<unsigned char>(s[at]);
  if (b < 0x80) return is_ascii_alnum(s[at]) || (b < 0x20 && !is_markdown_space(s[at])) || b == 0x7F;
  if ((b & 0xC0) == 0x80) return false;
  const char32_t c = text::next_code_point(s, at);
  return !text::is_punctuation_mark(c) && !text::is_space_separator(c);
}

struct Autolink {
  size_t length = 0;
  // Whether the renderer links the text as it stands. When not, it still
  // would once the text were escaped (an escape ends its domain before what
  // kept it from linking): such an address is written not linked at all.
  bool linked = true;
};

// The web address at the start of `rest` that a GFM renderer links by itself
// (length 0 for none). `before` is the character written just before it (0
// for none).
Autolink find_autolink(std::string_view rest, char before) {
  size_t domain = 0;
  bool www = false;
  if (starts_with_ascii_icase(rest, "http://") || starts_with_ascii_icase(rest, "https://") ||
      starts_with_ascii_icase(rest, "ftp://")) {
    // The scheme must not continue a word.
    if (before != 0 && is_ascii_alpha(before)) return {};
    domain = rest.find("://") + 3;
    if (domain >= rest.size() || !renderer_host_char(rest, domain)) return {};
  } else if (rest.starts_with("www.")) {
    if (!may_precede_www(before)) return {};
    www = true;
  } else {
    return {};
  }
  // The domain as the renderer scans it, from its second character: an
  // underscore in either of its last two labels keeps it from linking.
  size_t underscores_before_last = 0, underscores_last = 0;
  for (size_t j = domain + 1; j < rest.size(); ++j) {
    const char c = rest[j];
    if (c == '_') {
      ++underscores_last;
    } else if (c == '.') {
      underscores_before_last = underscores_last;
      underscores_last = 0;
    } else if (c != '-' && !renderer_host_char(rest, j)) {
      break;
    } else if (static_cast<unsigned char>(c) >= 0x80 || static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
      // The scan stops inside the character.
      break;
    }
  }
  size_t end = domain;
  while (end < rest.size() && !is_markdown_space(rest[end]) && rest[end] != '<' && !is_wide_space_at(rest, end)) ++end;
  // Trailing punctuation, unbalanced closing parentheses and a trailing
  // character reference are not part of the link.
  while (end > 0) {
    const char c = rest[end - 1];
    if (std::string_view("?!.,:*_~'\"").find(c) != std::string_view::npos) {
      --end;
    } else if (c == ';') {
      size_t k = end - 1;
      while (k > 0 && is_ascii_alpha(rest[k - 1])) --k;
      end = k > 0 && k < end - 1 && rest[k - 1] == '&' ? k - 1 : end - 1;
    } else if (c == ')') {
      size_t open = 0, close = 0;
      for (size_t k = 0; k < end; ++k) {
        open += rest[k] == '(';
        close += rest[k] == ')';
      }
      if (close <= open) break;
      --end;
    } else {
      break;
    }
  }
  // "www." with nothing after it but what the link leaves out is linked as
  // "www", and any escape after it would join that link.
  if (www && end <= 4) return {4, false};
  if (end <= domain) return {};
  return {end, underscores_before_last == 0 && underscores_last == 0};
}

size_t backslashes_before(std::string_view text, size_t at) {
  size_t run = 0;
  while (run < at && text[at - 1 - run] == '\\') ++run;
  return run;
}

// An address written so that the renderer's link ends with it: in angle
// brackets, or, where brackets cannot go, not linked at all. `backslashes`:
// how many stand right before it in the output.
void append_ended_address(std::string& out, std::string_view address, size_t backslashes) {
  if (is_bracketable_address(address)) {
    // A lone backslash of the text before the address stood for itself
    // before a letter; before the bracket it would escape it.
    if (backslashes % 2 == 1) out.push_back('\\');
    out.push_back('<');
    out.append(address);
    out.push_back('>');
  } else {
    append_unlinked_address(out, address);
  }
}

}  // namespace

size_t linked_address_length(std::string_view rest, char before) {
  const Autolink found = find_autolink(rest, before);
  return found.linked ? found.length : 0;
}

bool ends_with_linkable_www(std::string_view written, char before) {
  if (!written.ends_with("www")) return false;
  return may_precede_www(written.size() > 3 ? written[written.size() - 4] : before);
}

bool is_bracketable_address(std::string_view address) {
  // Angle brackets make an autolink only around an address that starts with
  // its scheme: "<www>" would be a tag, and "<www.a?p://b>" text, where what
  // the address holds would be read as Markdown.
  const bool scheme = starts_with_ascii_icase(address, "http://") || starts_with_ascii_icase(address, "https://") ||
                      starts_with_ascii_icase(address, "ftp://");
  return scheme && std::ranges::none_of(address, [](char c) {
    return static_cast<unsigned char>(c) <= 0x20 || c == '<' || c == '>' || c == 0x7f;
  });
}

void append_unlinked_address(std::string& out, std::string_view address) {
  const size_t cut = address.starts_with("www.") ? 3 : address.find(':');
  out.append(address.substr(0, cut));
  for (size_t i = cut; i < address.size(); ++i) {
    const char c = address[i];
    const bool punctuation = (c >= '!' && c <= '/') || (c >= ':' && c <= '@') || (c >= '[' && c <= '`') ||
                             (c >= '{' && c <= '~');
    const bool cell_pipe = c == '|' || (c == '\\' && i + 1 < address.size() && address[i + 1] == '|');
    if (punctuation && !cell_pipe) out.push_back('\\');
    out.push_back(c);
  }
}

size_t AddressWriter::write(std::string_view rest, char before) {
  const Autolink found = find_autolink(rest, before);
  const size_t length = found.length;
  if (length == 0) return 0;
  const std::string_view address = rest.substr(0, length);
  if (!found.linked) {
    append_unlinked_address(out_, address);
    return length;
  }
  const std::string_view after = rest.substr(length);
  if (link_runs_on(after)) {
    append_ended_address(out_, address, backslashes_before(out_, out_.size()));
    return length;
  }
  const size_t run_end = static_cast<size_t>(std::ranges::find_if(after, is_markdown_space) - after.begin());
  const bool reported = trailing_ && run_end == after.size();
  if (reported) *trailing_ = {out_.size(), length};
  if (run_end > 0) run_ = Run{out_.size(), length, reported};
  out_.append(address);
  return length;
}

void AddressWriter::end_run() {
  if (!run_) return;
  const Run run = *run_;
  run_.reset();
  const std::string address = out_.substr(run.start, run.length);
  std::string ended;
  append_ended_address(ended, address, backslashes_before(out_, run.start));
  out_.replace(run.start, run.length, ended);
  if (run.reported) *trailing_ = {};
}

}  // namespace vellumry::markdown
