/*
 * Builds heading anchors in two steps: heading_slug filters the lower-cased text one code point at
 * a time, and HeadingIds then makes the result unique among the ids it has already handed out.
 */
#include "markdown/slug.hpp"

#include "util/text.hpp"

namespace vellumry::markdown {

std::string heading_slug(std::string_view text_in) {
  // A renderer takes the heading's text without the whitespace around it.
  const std::string lower = text::to_lower(text::trim_white_space(text_in));
  std::string slug;
  slug.reserve(lower.size());
  for (size_t pos = 0; pos < lower.size();) {
    const size_t start = pos;
    const char32_t c = text::next_code_point(lower, pos);
    if (c == ' ') {
      slug.push_back('-');
    } else if (c == '-' || text::is_word_character(c)) {
      slug.append(lower, start, pos - start);
    }
  }
  return slug;
}

std::string HeadingIds::next(std::string slug) {
  auto [it, fresh] = counts_.try_emplace(slug, 0);
  if (fresh) return slug;
  std::uint64_t& count = it->second;
  std::string numbered;
  do {
    numbered = slug + "-" + std::to_string(++count);
  } while (counts_.contains(numbered));
  // A numbered id counts as taken as well: "a", "a", "a-1" come out as "a", "a-1", "a-1-1".
  counts_.emplace(numbered, 0);
  return numbered;
}

}  // namespace vellumry::markdown
