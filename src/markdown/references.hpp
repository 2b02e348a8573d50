#pragma once
// Finding the links and pictures of converted Markdown the way the set and
// picture steps read them: each "[" (or "![") with the first "]" after it,
// the reference standing there decided by the caller. Each part of the text
// is read once, so the scans stay linear however many "[" lead nowhere.
#include <optional>
#include <string>
#include <string_view>

namespace vellumry::markdown {

// `s` without the copies of `c` it starts with.
constexpr std::string_view strip_leading(std::string_view s, char c) {
  while (s.starts_with(c)) s.remove_prefix(1);
  return s;
}

// The next occurrence of one character from positions that only grow.
class NextChar {
 public:
  NextChar(std::string_view text, char c) : text_(text), c_(c) {}
  // The first position at or after `from` holding the character, or npos;
  // `from` must not be smaller than in the previous call.
  size_t from(size_t pos) {
    if (!searched_ || (found_ != std::string_view::npos && found_ < pos)) {
      found_ = text_.find(c_, pos);
      searched_ = true;
    }
    return found_;
  }

 private:
  std::string_view text_;
  char c_;
  bool searched_ = false;
  size_t found_ = std::string_view::npos;
};

// Rewrites the references that follow `prefix` ("" for links and pictures,
// "!" for pictures only), leftmost first. At each "[" after the prefix,
// `match(bracket, close)` reads the reference whose text ends at the first
// "]" after it, `close` (growing from call to call), and gives a value whose
// `end` lies just past it, or nothing when none stands there. `replace(start,
// found)` then gives the new text from the prefix at `start` to that end, or
// nothing to keep it as written; the scan goes on after the reference either
// way. Everything else is copied as it is.
template <typename Match, typename Replace>
std::string rewrite_references(std::string_view markdown, std::string_view prefix, Match&& match, Replace&& replace) {
  std::string out;
  out.reserve(markdown.size());
  size_t copied = 0;
  // A try that failed at one "]" fails for every "[" before it: remembered,
  // so that runs of "[" cannot make the scan quadratic.
  size_t failed_close = std::string_view::npos;
  NextChar next_close(markdown, ']');
  const std::string opener = std::string(prefix) + "[";
  for (size_t pos = markdown.find(opener); pos != std::string_view::npos; pos = markdown.find(opener, pos)) {
    const size_t bracket = pos + prefix.size();
    const size_t close = next_close.from(bracket + 1);
    if (close == std::string_view::npos) break;
    auto found = close != failed_close ? match(bracket, close) : std::nullopt;
    if (!found) {
      failed_close = close;
      ++pos;
      continue;
    }
    if (std::optional<std::string> replacement = replace(pos, *found)) {
      out.append(markdown, copied, pos - copied);
      out += *replacement;
      copied = found->end;
    }
    pos = found->end;
  }
  out.append(markdown, copied);
  return out;
}

}  // namespace vellumry::markdown
