/*
 * Decides from a doctype token alone whether its page is to be treated as quirky. The flag and the
 * name are tested first, then the public identifier against whole strings and a table of prefixes,
 * and last the system identifier. The first match returns true. Identifiers are compared without
 * regard to ASCII case, and the token is only read.
 */
#include "html/quirks.hpp"

#include <algorithm>
#include <cstddef>
#include <string_view>

#include "html/tree_builder.hpp"

namespace vellumry::html::detail {

namespace {

// Entries must be lower case, since they are compared with lowered text; a capital letter here
// would never match. The closing slashes take part in the match: "-//ietf//dtd html//" does not
// cover "-//IETF//DTD HTML 2.0//EN", which needs its own entry, while the language after the
// slashes is free.
constexpr std::string_view kQuirkyPublicPrefixes[] = {
    "+//silmaril//dtd html pro v0r11 19970101//", "-//as//dtd html 3.0 aswedit + extensions//",
    "-//advasoft ltd//dtd html 3.0 aswedit + extensions//", "-//ietf//dtd html 2.0 level 1//",
    "-//ietf//dtd html 2.0 level 2//", "-//ietf//dtd html 2.0 strict level 1//",
    "-//ietf//dtd html 2.0 strict level 2//", "-//ietf//dtd html 2.0 strict//", "-//ietf//dtd html 2.0//",
    "-//ietf//dtd html 2.1e//", "-//ietf//dtd html 3.0//", "-//ietf//dtd html 3.2 final//",
    "-//ietf//dtd html 3.2//", "-//ietf//dtd html 3//", "-//ietf//dtd html level 0//",
    "-//ietf//dtd html level 1//", "-//ietf//dtd html level 2//", "-//ietf//dtd html level 3//",
    "-//ietf//dtd html strict level 0//", "-//ietf//dtd html strict level 1//",
    "-//ietf//dtd html strict level 2//", "-//ietf//dtd html strict level 3//", "-//ietf//dtd html strict//",
    "-//ietf//dtd html//", "-//metrius//dtd metrius presentational//",
    "-//microsoft//dtd internet explorer 2.0 html strict//", "-//microsoft//dtd internet explorer 2.0 html//",
    "-//microsoft//dtd internet explorer 2.0 tables//", "-//microsoft//dtd internet explorer 3.0 html strict//",
    "-//microsoft//dtd internet explorer 3.0 html//", "-//microsoft//dtd internet explorer 3.0 tables//",
    "-//netscape comm. corp.//dtd html//", "-//netscape comm. corp.//dtd strict html//",
    "-//o'reilly and associates//dtd html 2.0//", "-//o'reilly and associates//dtd html extended 1.0//",
    "-//o'reilly and associates//dtd html extended relaxed 1.0//",
    "-//sq//dtd html 2.0 hotmetal + extensions//",
    "-//softquad software//dtd hotmetal pro 6.0::19990601::extensions to html 4.0//",
    "-//softquad//dtd hotmetal pro 4.0::19971010::extensions to html 4.0//",
    "-//spyglass//dtd html 2.0 extended//", "-//sun microsystems corp.//dtd hotjava html//",
    "-//sun microsystems corp.//dtd hotjava strict html//", "-//w3c//dtd html 3 1995-03-24//",
    "-//w3c//dtd html 3.2 draft//", "-//w3c//dtd html 3.2 final//", "-//w3c//dtd html 3.2//",
    "-//w3c//dtd html 3.2s draft//", "-//w3c//dtd html 4.0 frameset//", "-//w3c//dtd html 4.0 transitional//",
    "-//w3c//dtd html experimental 19960712//", "-//w3c//dtd html experimental 970421//",
    "-//w3c//dtd w3 html//", "-//w3o//dtd w3 html 3.0//", "-//webtechs//dtd mozilla html 2.0//",
    "-//webtechs//dtd mozilla html//",
};

}  // namespace

bool quirky_doctype(const Token& t) {
  // The name is compared exactly, case included; a missing or different name is quirky whatever
  // the identifiers say.
  if (t.force_quirks || t.name != "html") return true;
  std::string_view pub = t.public_id;
  if (t.has_public_id) {
    // These must match in full, so a longer identifier that merely begins with "HTML" is not
    // caught here.
    if (text::ascii_iequals(pub, "-//W3O//DTD W3 HTML Strict 3.0//EN//") || text::ascii_iequals(pub, "-/W3C/DTD HTML 4.0 Transitional/EN") ||
        text::ascii_iequals(pub, "HTML"))
      return true;
    // The listed prefixes are lower case: the identifier is lowered once, as
    // far as the longest of them reaches, instead of in every comparison.
    constexpr std::size_t kLongest = [] {
      // Computed at compile time, so the buffer below grows with the table when a longer prefix is
      // added.
      std::size_t n = 0;
      for (std::string_view prefix : kQuirkyPublicPrefixes) n = std::max(n, prefix.size());
      return n;
    }();
    char lowered[kLongest];
    // Cutting a longer identifier loses nothing, as no prefix reaches past kLongest.
    const std::size_t n = std::min(pub.size(), kLongest);
    for (std::size_t k = 0; k < n; ++k)
      lowered[k] = pub[k] >= 'A' && pub[k] <= 'Z' ? static_cast<char>(pub[k] + 32) : pub[k];
    // The buffer is not initialised, so the view must stop at the n bytes written. An identifier
    // shorter than a prefix simply fails starts_with.
    const std::string_view head(lowered, n);
    for (std::string_view prefix : kQuirkyPublicPrefixes) {
      if (head.starts_with(prefix)) return true;
    }
    // These two count only without a system identifier; with one, the decision falls to the last
    // test.
    if (!t.has_system_id && (text::ascii_istarts_with(pub, "-//W3C//DTD HTML 4.01 Frameset//") ||
                             text::ascii_istarts_with(pub, "-//W3C//DTD HTML 4.01 Transitional//")))
      return true;
  }
  // Also reached without a public identifier: a plain "html" doctype with neither identifier gives
  // false here.
  return t.has_system_id && text::ascii_iequals(t.system_id, "http://www.ibm.com/data/dtd/v11/ibmxhtml1-transitional.dtd");
}

}  // namespace vellumry::html::detail
