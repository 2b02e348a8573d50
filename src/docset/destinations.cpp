#include "docset/destinations.hpp"

#include <array>
#include <vector>

namespace vellumry::docset {

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n'; }

// The fence a line opens or closes ("```" or "~~~" and longer) after at most
// a few spaces of indent, or an empty view.
std::string_view fence_of(std::string_view line) {
  size_t i = 0;
  while (i < line.size() && i < 4 && line[i] == ' ') ++i;
  if (i >= line.size() || (line[i] != '`' && line[i] != '~')) return {};
  size_t end = i;
  while (end < line.size() && line[end] == line[i]) ++end;
  if (end - i < 3) return {};
  return line.substr(i, end - i);
}

// Where the destination of "](" at `open` (the "(") lies and where the whole
// reference ends (just past its ")"), or nothing when none stands there.
struct Destination {
  size_t begin = 0;
  size_t end = 0;
  size_t close = 0;
};
std::optional<Destination> destination_at(std::string_view s, size_t open) {
  size_t p = open + 1;
  Destination d;
  if (p < s.size() && s[p] == '<') {
    const size_t gt = s.find_first_of(">\n", p + 1);
    if (gt == std::string_view::npos || s[gt] != '>') return std::nullopt;
    d.begin = p + 1;
    d.end = gt;
    p = gt + 1;
  } else {
    d.begin = p;
    while (p < s.size() && !is_blank(s[p]) && s[p] != ')') ++p;
    d.end = p;
  }
  if (p < s.size() && s[p] != ')') {
    while (p < s.size() && is_blank(s[p])) ++p;
    if (p >= s.size()) return std::nullopt;
    const char quote = s[p];
    if (quote != '"' && quote != '\'') return std::nullopt;
    for (++p; p < s.size() && s[p] != quote; ++p)
      if (s[p] == '\\') ++p;
    if (p >= s.size()) return std::nullopt;
    ++p;
    while (p < s.size() && is_blank(s[p])) ++p;
  }
  if (p >= s.size() || s[p] != ')') return std::nullopt;
  d.close = p + 1;
  return d;
}

}  // namespace

std::string rewrite_destinations(
    std::string_view s,
    const std::function<std::optional<std::string>(DestinationKind kind, std::string_view destination)>& replace) {
  std::string out;
  size_t copied = 0;
  struct Opener {
    size_t at;
    bool image;
  };
  std::vector<Opener> openers;
  constexpr size_t kMaxOpeners = 256;  // absurd nesting: the outermost brackets are let go
  // For each length of a run of backticks, where the search for its closing
  // run last failed: a later run of that length before it has none either.
  std::array<size_t, 16> no_closer_before;
  no_closer_before.fill(std::string_view::npos);
  std::string_view fence;
  size_t p = 0;
  bool line_start = true;
  while (p < s.size()) {
    if (line_start) {
      line_start = false;
      const size_t nl = s.find('\n', p);
      const std::string_view line = s.substr(p, nl == std::string_view::npos ? std::string_view::npos : nl - p);
      const std::string_view f = fence_of(line);
      if (!fence.empty() || !f.empty()) {
        if (fence.empty()) {
          fence = f;
          openers.clear();
        } else if (!f.empty() && f[0] == fence[0] && f.size() >= fence.size() &&
                   line.find_first_not_of(" \t", static_cast<size_t>(f.data() - line.data()) + f.size()) ==
                       std::string_view::npos) {
          fence = {};
        }
        p = nl == std::string_view::npos ? s.size() : nl + 1;
        line_start = true;
        continue;
      }
    }
    const char c = s[p];
    if (c == '\\') {
      p += p + 1 < s.size() && s[p + 1] != '\n' ? 2 : 1;
      continue;
    }
    if (c == '\n') {
      ++p;
      line_start = true;
      if (p < s.size() && s[p] == '\n') openers.clear();  // a blank line ends every paragraph's links
      continue;
    }
    if (c == '`') {
      size_t run = p;
      while (run < s.size() && s[run] == '`') ++run;
      const size_t n = run - p;
      const size_t slot = std::min<size_t>(n, no_closer_before.size() - 1);
      size_t close = std::string_view::npos;
      if (slot == n && run < no_closer_before[slot]) {
        const size_t paragraph_end = std::min(s.find("\n\n", run), s.size());
        for (size_t q = s.find('`', run); q < paragraph_end; q = s.find('`', q)) {
          size_t q_end = q;
          while (q_end < s.size() && s[q_end] == '`') ++q_end;
          if (q_end - q == n) {
            close = q_end;
            break;
          }
          q = q_end;
        }
        if (close == std::string_view::npos) no_closer_before[slot] = paragraph_end;
      } else if (slot != n) {
        // Runs this long are rare: looked for plainly.
        const std::string ticks(n, '`');
        const size_t q = s.find(ticks, run);
        if (q != std::string_view::npos && s.find("\n\n", run) > q) close = q + n;
      }
      p = close == std::string_view::npos ? run : close;
      continue;
    }
    if (c == '[') {
      if (openers.size() == kMaxOpeners) openers.erase(openers.begin());
      openers.push_back({p, p > 0 && s[p - 1] == '!'});
      ++p;
      continue;
    }
    if (c == ']' && !openers.empty()) {
      const Opener opener = openers.back();
      openers.pop_back();
      if (p + 1 < s.size() && s[p + 1] == '(') {
        if (auto d = destination_at(s, p + 1)) {
          if (d->end > d->begin) {
            const auto kind = opener.image ? DestinationKind::Image : DestinationKind::Link;
            if (std::optional<std::string> replaced = replace(kind, s.substr(d->begin, d->end - d->begin))) {
              if (out.empty()) out.reserve(s.size() + s.size() / 8);
              out.append(s, copied, d->begin - copied);
              out += *replaced;
              copied = d->end;
            }
          }
          // A link holds no other link: the brackets opened before it are text.
          if (!opener.image) openers.clear();
          p = d->close;
          continue;
        }
      }
      ++p;
      continue;
    }
    ++p;
  }
  if (copied == 0) return std::string(s);
  out.append(s, copied);
  return out;
}

}  // namespace vellumry::docset
