/*
 * Looks through Markdown that is already joined for the spot where a backslash would keep two
 * pieces from being read as one construct. Nothing is changed here: a result is an index into md,
 * or kNone. The two join checks read on both sides of join, so md must already hold the text that
 * follows it.
 */
#include "markdown/escape_join.hpp"

#include <string>

#include "markdown/escape.hpp"

namespace vellumry::markdown {

namespace {

constexpr std::size_t kNone = std::string_view::npos;

}  // namespace

bool escaped_at(std::string_view md, std::size_t at) {
  std::size_t backslashes = 0;
  while (backslashes < at && md[at - 1 - backslashes] == '\\') ++backslashes;
  // Backslashes pair up: after two the character is still live, after three it is escaped.
  return backslashes % 2 == 1;
}

std::size_t reference_across_join(std::string_view md, std::size_t line_start, std::size_t join, char first) {
  // The name or number of a reference, or its ';', continued from before.
  const auto name_char = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '#';
  };
  if (!name_char(first) && first != ';') return kNone;
  std::size_t k = join;
  // Bounds the walk back, so a long run of letters stays cheap; an '&' farther back is not found.
  const std::size_t limit = join > 48 ? join - 48 : 0;
  while (k > limit && name_char(md[k - 1])) --k;
  if (k == 0 || md[k - 1] != '&') return kNone;
  const std::size_t amp = k - 1;
  if (amp < line_start || escaped_at(md, amp)) return kNone;
  return starts_reference(md.substr(amp, 64)) ? amp : kNone;
}

std::size_t address_across_join(std::string_view md, std::size_t line_start, std::size_t join) {
  if (join <= line_start || md[join - 1] == ' ') return kNone;
  const auto alpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  for (std::size_t p = join >= line_start + 3 ? join - 3 : line_start; p < md.size() && p <= join + 4; ++p) {
    if (md.substr(p, 3) != "://") continue;
    // Takes up to six letters, one more than "https" has, so "xhttps" is not mistaken for it.
    std::size_t s = p;
    while (s > line_start && p - s <= 5 && alpha(md[s - 1])) --s;
    std::string scheme(md.substr(s, p - s));
    for (char& c : scheme) c = static_cast<char>(c | 0x20);
    if (s < join && (scheme == "http" || scheme == "https" || scheme == "ftp") && !escaped_at(md, p)) return p;
    return kNone;
  }
  for (std::size_t s = join >= line_start + 4 ? join - 4 : line_start; s < join; ++s) {
    if (md.substr(s, 4) != "www.") continue;
    if ((s == line_start || std::string_view(" *_~(").find(md[s - 1]) != std::string_view::npos) &&
        !escaped_at(md, s + 3))
      return s + 3;
    return kNone;
  }
  return kNone;
}

std::size_t closing_hashes(std::string_view md, std::size_t text_start) {
  std::size_t end = md.size();
  while (end > text_start && (md[end - 1] == ' ' || md[end - 1] == '\t')) --end;
  std::size_t run = end;
  while (run > text_start && md[run - 1] == '#') --run;
  // "Title ##" gives 6, while "C#" gives kNone because no blank precedes the '#'.
  if (run == end || run == text_start) return kNone;
  return md[run - 1] == ' ' || md[run - 1] == '\t' ? run : kNone;
}

}  // namespace vellumry::markdown
