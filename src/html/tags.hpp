#pragma once
// The element names the tree builder tells apart, as small numbers.
#include <cstdint>
#include <string_view>

namespace vellumry::html {

enum class Tag : std::uint8_t {
  other,
  a, address, annotation_xml, applet, area, article, aside, b, base, basefont, bgsound, big,
  blockquote, body, br, button, caption, center, code, col, colgroup, dd, desc, details, dialog,
  dir, div, dl, dt, em, embed, fieldset, figcaption, figure, font, footer, foreignobject, form,
  frame, frameset, h1, h2, h3, h4, h5, h6, head, header, hgroup, hr, html, i, iframe, image, img,
  input, keygen, li, link, listing, main, malignmark, marquee, math, menu, meta, mglyph, mi, mn,
  mo, ms, mtext, nav, nobr, noembed, noframes, noscript, object, ol, optgroup, option, p, param,
  plaintext, pre, rb, rp, rt, rtc, ruby, s, script, search, section, select, source, small, span, strike,
  strong, style, sub, summary, sup, svg, table, tbody, td, template_, textarea, tfoot, th, thead,
  title, tr, track, tt, u, ul, var, wbr, xmp,
  count_,
};

// The tag of a lower-case name; Tag::other for any name not listed.
Tag tag_from_name(std::string_view name);

}  // namespace vellumry::html
