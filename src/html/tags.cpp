/*
 * Maps an element name to its Tag through a hash table built at compile time. The name list yields
 * both the longest length worth looking up and the slot table. A lookup hashes with the same
 * slot_of that placed the entries, then walks forward until it meets the name or an empty slot.
 * Nothing here is written at run time, so lookups share no mutable state.
 */
#include "html/tags.hpp"

#include <algorithm>
#include <array>
#include <cstdint>

namespace vellumry::html {

namespace {

struct NamedTag {
  std::string_view name;
  Tag tag;
};

// Each entry pairs its name with its Tag, so the order here need not follow the enum.
constexpr std::array<NamedTag, 122> kTags{{
    {"a", Tag::a},
    {"address", Tag::address},
    {"annotation-xml", Tag::annotation_xml},
    {"applet", Tag::applet},
    {"area", Tag::area},
    {"article", Tag::article},
    {"aside", Tag::aside},
    {"b", Tag::b},
    {"base", Tag::base},
    {"basefont", Tag::basefont},
    {"bgsound", Tag::bgsound},
    {"big", Tag::big},
    {"blockquote", Tag::blockquote},
    {"body", Tag::body},
    {"br", Tag::br},
    {"button", Tag::button},
    {"caption", Tag::caption},
    {"center", Tag::center},
    {"code", Tag::code},
    {"col", Tag::col},
    {"colgroup", Tag::colgroup},
    {"dd", Tag::dd},
    {"desc", Tag::desc},
    {"details", Tag::details},
    {"dialog", Tag::dialog},
    {"dir", Tag::dir},
    {"div", Tag::div},
    {"dl", Tag::dl},
    {"dt", Tag::dt},
    {"em", Tag::em},
    {"embed", Tag::embed},
    {"fieldset", Tag::fieldset},
    {"figcaption", Tag::figcaption},
    {"figure", Tag::figure},
    {"font", Tag::font},
    {"footer", Tag::footer},
    {"foreignobject", Tag::foreignobject},
    {"form", Tag::form},
    {"frame", Tag::frame},
    {"frameset", Tag::frameset},
    {"h1", Tag::h1},
    {"h2", Tag::h2},
    {"h3", Tag::h3},
    {"h4", Tag::h4},
    {"h5", Tag::h5},
    {"h6", Tag::h6},
    {"head", Tag::head},
    {"header", Tag::header},
    {"hgroup", Tag::hgroup},
    {"hr", Tag::hr},
    {"html", Tag::html},
    {"i", Tag::i},
    {"iframe", Tag::iframe},
    {"image", Tag::image},
    {"img", Tag::img},
    {"input", Tag::input},
    {"keygen", Tag::keygen},
    {"li", Tag::li},
    {"link", Tag::link},
    {"listing", Tag::listing},
    {"main", Tag::main},
    {"malignmark", Tag::malignmark},
    {"marquee", Tag::marquee},
    {"math", Tag::math},
    {"menu", Tag::menu},
    {"meta", Tag::meta},
    {"mglyph", Tag::mglyph},
    {"mi", Tag::mi},
    {"mn", Tag::mn},
    {"mo", Tag::mo},
    {"ms", Tag::ms},
    {"mtext", Tag::mtext},
    {"nav", Tag::nav},
    {"nobr", Tag::nobr},
    {"noembed", Tag::noembed},
    {"noframes", Tag::noframes},
    {"noscript", Tag::noscript},
    {"object", Tag::object},
    {"ol", Tag::ol},
    {"optgroup", Tag::optgroup},
    {"option", Tag::option},
    {"p", Tag::p},
    {"param", Tag::param},
    {"plaintext", Tag::plaintext},
    {"pre", Tag::pre},
    {"rb", Tag::rb},
    {"rp", Tag::rp},
    {"rt", Tag::rt},
    {"rtc", Tag::rtc},
    {"ruby", Tag::ruby},
    {"s", Tag::s},
    {"script", Tag::script},
    {"search", Tag::search},
    {"section", Tag::section},
    {"select", Tag::select},
    {"small", Tag::small},
    {"source", Tag::source},
    {"span", Tag::span},
    {"strike", Tag::strike},
    {"strong", Tag::strong},
    {"style", Tag::style},
    {"sub", Tag::sub},
    {"summary", Tag::summary},
    {"sup", Tag::sup},
    {"svg", Tag::svg},
    {"table", Tag::table},
    {"tbody", Tag::tbody},
    {"td", Tag::td},
    {"template", Tag::template_},
    {"textarea", Tag::textarea},
    {"tfoot", Tag::tfoot},
    {"th", Tag::th},
    {"thead", Tag::thead},
    {"title", Tag::title},
    {"tr", Tag::tr},
    {"track", Tag::track},
    {"tt", Tag::tt},
    {"u", Tag::u},
    {"ul", Tag::ul},
    {"var", Tag::var},
    {"wbr", Tag::wbr},
    {"xmp", Tag::xmp},
}};

// Every start and end tag is looked up: an open-addressed table hashed on the
// length and three letters finds a name in one or two probes.
constexpr std::size_t kSlots = 512;

// Requires a non-empty name, as it reads the first, middle and last byte. For "a" the sum is 131 +
// 97 * 31 + 97 * 7 + 97 = 3914, which the line below turns into slot 280.
constexpr std::size_t slot_of(std::string_view n) {
  std::size_t h = n.size() * 131u + static_cast<unsigned char>(n[0]) * 31u +
                  static_cast<unsigned char>(n[n.size() / 2]) * 7u + static_cast<unsigned char>(n.back());
  // The multiplication spreads sums that lie close together, such as those of h1 and h2, which
  // differ by 8. The mask works as a modulus only while kSlots is a power of two.
  return (h * 2654435761u >> 7) & (kSlots - 1);
}

// Comes out as 14, for annotation-xml; a longer name in the list raises it by itself.
constexpr std::size_t kLongestName = [] {
  std::size_t longest = 0;
  for (const NamedTag& t : kTags) longest = std::max(longest, t.name.size());
  return longest;
}();

// Slot -> index into kTags plus one; 0 is an empty slot.
constexpr std::array<std::uint8_t, kSlots> kSlotTable = [] {
  std::array<std::uint8_t, kSlots> table{};
  for (std::size_t k = 0; k < kTags.size(); ++k) {
    // Linear probing: a taken slot sends the name to the next one, wrapping from 511 to 0. With
    // 122 names in 512 slots there is always a free one.
    std::size_t s = slot_of(kTags[k].name);
    while (table[s] != 0) s = (s + 1) & (kSlots - 1);
    // Stored plus one in a byte, so the list can hold 255 names at most.
    table[s] = static_cast<std::uint8_t>(k + 1);
  }
  return table;
}();

}  // namespace

Tag tag_from_name(std::string_view name) {
  // Must come before slot_of, which would read outside an empty name.
  if (name.empty() || name.size() > kLongestName) return Tag::other;
  for (std::size_t s = slot_of(name);; s = (s + 1) & (kSlots - 1)) {
    std::uint8_t entry = kSlotTable[s];
    // No entry is ever removed, so an empty slot proves that the name is not listed; it also ends
    // the loop for unknown names.
    if (entry == 0) return Tag::other;
    const NamedTag& t = kTags[entry - 1];
    if (t.name.size() != name.size()) continue;
    // Names are short: compared here rather than in a library call.
    std::size_t k = 0;
    while (k < name.size() && t.name[k] == name[k]) ++k;
    if (k == name.size()) return t.tag;
  }
}

}  // namespace vellumry::html
