/*
 * Finds one address for an img by trying its attributes in turn and moving on when one yields
 * nothing usable. picture_source drives the search and hands srcset texts, the img's own or that
 * of a source in the enclosing picture, to largest_candidate. That splits the list in one pass,
 * lets number read the descriptors and keeps the best candidate so far. Its result is a view into
 * the text it was given, valid as long as that text.
 */
#include "html/pictures.hpp"

#include <optional>

#include "util/ascii.hpp"

namespace vellumry::html {

namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

// Spaces and C0 controls around an address are no part of it.
std::string_view trimmed(std::string_view s) {
  while (!s.empty() && static_cast<unsigned char>(s.front()) <= ' ') s.remove_prefix(1);
  while (!s.empty() && static_cast<unsigned char>(s.back()) <= ' ') s.remove_suffix(1);
  // The unsigned casts matter: where char is signed, UTF-8 bytes from 0x80 up would be negative
  // and be cut off as controls.
  return s;
}

bool usable(std::string_view src) {
  const std::string_view t = trimmed(src);
  return !t.empty() && !text::ascii_istarts_with(t, "data:");
}

// A descriptor's number ("300" of "300w", "1.5" of "1.5x"): digits with an
// optional fraction, or nothing. Only comparisons need it, so a double serves.
std::optional<double> number(std::string_view digits) {
  double value = 0;
  double scale = 0;  // the place of the next fraction digit, 0 before the point
  bool any = false;
  for (char c : digits) {
    if (c == '.' && scale == 0) {
      scale = 0.1;
    } else if (c >= '0' && c <= '9') {
      any = true;
      if (scale == 0) {
        value = value * 10 + (c - '0');
      } else {
        // For "1.5" the point sets scale to 0.1, then 1 + 5 * 0.1 gives 1.5. A second point finds
        // scale nonzero and ends in nullopt.
        value += (c - '0') * scale;
        scale /= 10;
      }
    } else {
      return std::nullopt;
    }
  }
  // Refuses "", "." and zero, so "0w" counts as no descriptor.
  if (!any || !(value > 0)) return std::nullopt;
  return value;
}

}  // namespace

std::string_view largest_candidate(std::string_view srcset) {
  std::string_view best;
  double best_width = 0;
  double best_density = 0;
  size_t i = 0;
  while (i < srcset.size()) {
    // Candidates are separated by commas: an address, then its descriptors.
    while (i < srcset.size() && (is_space(srcset[i]) || srcset[i] == ',')) ++i;
    const size_t start = i;
    while (i < srcset.size() && !is_space(srcset[i])) ++i;
    std::string_view address = srcset.substr(start, i - start);
    std::string_view descriptors;
    // A comma touching the address ends the candidate, as in "a.jpg, b.jpg 2x"; one inside it, as
    // in "a,b.jpg", stays part of it.
    if (address.ends_with(',')) {
      while (address.ends_with(',')) address.remove_suffix(1);
    } else {
      // Up to the next comma outside parentheses.
      const size_t from = i;
      int depth = 0;
      while (i < srcset.size() && (srcset[i] != ',' || depth > 0)) {
        if (srcset[i] == '(') ++depth;
        if (srcset[i] == ')' && depth > 0) --depth;
        ++i;
      }
      descriptors = srcset.substr(from, i - from);
    }
    // Empty only when separators ran to the end of the text, so the loop ends here too.
    if (address.empty()) continue;
    double width = 0;
    double density = 0;
    for (size_t d = 0; d < descriptors.size();) {
      while (d < descriptors.size() && is_space(descriptors[d])) ++d;
      const size_t begin = d;
      while (d < descriptors.size() && !is_space(descriptors[d])) ++d;
      const std::string_view token = descriptors.substr(begin, d - begin);
      if (token.size() < 2) continue;
      const auto value = number(token.substr(0, token.size() - 1));
      if (!value) continue;
      if (token.back() == 'w') width = *value;
      if (token.back() == 'x') density = *value;
    }
    if (width == 0 && density == 0) density = 1;
    // Width decides first: in "s 300w, l 600w, m 3x" l wins, as m has width 0. On a full tie the
    // earlier candidate stays.
    const bool better = best.empty() || width > best_width || (width == best_width && density > best_density);
    if (better) {
      best = address;
      best_width = width;
      best_density = density;
    }
  }
  return best;
}

std::string_view picture_source(const DocumentTree& tree, NodeId img) {
  const std::string_view src = tree.attribute(img, "src").value_or("");
  if (usable(src)) return src;
  for (std::string_view lazy : {"data-src", "data-original", "data-lazy-src"})
    if (auto value = tree.attribute(img, lazy); value && !trimmed(*value).empty()) return *value;
  if (auto srcset = tree.attribute(img, "srcset")) {
    if (const std::string_view best = largest_candidate(*srcset); !best.empty()) return best;
  }
  const NodeId parent = tree.parent(img);
  if (parent != kNoNode && tree.is_element(parent) && tree.local_name(parent) == "picture") {
    for (NodeId n = tree.first_child(parent); n != kNoNode; n = tree.next_sibling(n)) {
      if (!tree.is_element(n) || tree.local_name(n) != "source") continue;
      if (auto srcset = tree.attribute(n, "srcset"))
        if (const std::string_view best = largest_candidate(*srcset); !best.empty()) return best;
      // The first source element settles it, even when it gave no address.
      break;
    }
  }
  return src;
}

}  // namespace vellumry::html
