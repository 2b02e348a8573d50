// Checks the ICU the Windows build links, as the program uses it: UTS #46 IDNA
// needs its data item linked in (a missing item fails the lookup, it does not
// crash), while properties and case mapping are compiled into ICU's common
// library. The expected values are Linux ICU's. Exits 1 on any difference.
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/uidna.h>
#include <unicode/unistr.h>

#include <cstdio>
#include <string>

namespace {

int failures = 0;

void expect(bool ok, const std::string& what) {
  if (!ok) {
    std::fprintf(stderr, "icu_check: %s\n", what.c_str());
    ++failures;
  }
}

std::string to_ascii(const UIDNA* idna, const std::string& domain) {
  char out[256];
  UErrorCode status = U_ZERO_ERROR;
  UIDNAInfo info = UIDNA_INFO_INITIALIZER;
  int32_t length = uidna_nameToASCII_UTF8(idna, domain.data(), static_cast<int32_t>(domain.size()), out,
                                          static_cast<int32_t>(sizeof out), &info, &status);
  if (U_FAILURE(status)) return std::string("<") + u_errorName(status) + ">";
  if (info.errors != 0) return "<errors " + std::to_string(info.errors) + ">";
  return std::string(out, static_cast<size_t>(length));
}

std::string lower(const std::string& s) {
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(s);
  u.toLower(icu::Locale::getRoot());
  std::string out;
  return u.toUTF8String(out);
}

std::string upper(const std::string& s) {
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(s);
  u.toUpper(icu::Locale::getRoot());
  std::string out;
  return u.toUTF8String(out);
}

}  // namespace

int main() {
  UErrorCode status = U_ZERO_ERROR;
  UIDNA* idna = uidna_openUTS46(UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII |
                                    UIDNA_NONTRANSITIONAL_TO_UNICODE,
                                &status);
  expect(U_SUCCESS(status), std::string("uidna_openUTS46: ") + u_errorName(status));
  if (idna != nullptr) {
    const struct {
      const char* input;
      const char* ascii;
    } domains[] = {
        {"faß.de", "xn--fa-hia.de"},                 // nontransitional: ß kept
        {"Bücher.Example", "xn--bcher-kva.example"},  // mapped to lower case first
        {"ＡＢＣ．com", "abc.com"},                   // full-width letters and dot
        {"a\u200db.com", "<errors 4096>"},            // ZWJ outside its context
        {"مثال.إختبار", "xn--mgbh0fb.xn--kgbechtv"},  // right to left
    };
    for (const auto& d : domains) {
      std::string got = to_ascii(idna, d.input);
      expect(got == d.ascii, std::string("to ASCII ") + d.input + ": " + got + ", expected " + d.ascii);
    }
    uidna_close(idna);
  }

  const struct {
    UChar32 c;
    bool white_space;
    bool alphabetic;
    int8_t type;
  } properties[] = {
      {0x3000, true, false, U_SPACE_SEPARATOR},     // ideographic space
      {0x85, true, false, U_CONTROL_CHAR},          // next line
      {0x200B, false, false, U_FORMAT_CHAR},        // zero-width space is no White_Space
      {0x4E00, false, true, U_OTHER_LETTER},
      {0x0130, false, true, U_UPPERCASE_LETTER},
      {0x0660, false, false, U_DECIMAL_DIGIT_NUMBER},
      {0x055C, false, false, U_OTHER_PUNCTUATION},  // Armenian exclamation mark
      {0x20AC, false, false, U_CURRENCY_SYMBOL},
  };
  for (const auto& p : properties) {
    char name[16];
    std::snprintf(name, sizeof name, "U+%04X", static_cast<unsigned>(p.c));
    expect(static_cast<bool>(u_hasBinaryProperty(p.c, UCHAR_WHITE_SPACE)) == p.white_space,
           std::string(name) + " White_Space");
    expect(static_cast<bool>(u_hasBinaryProperty(p.c, UCHAR_ALPHABETIC)) == p.alphabetic,
           std::string(name) + " Alphabetic");
    expect(u_charType(p.c) == p.type, std::string(name) + " general category " + std::to_string(u_charType(p.c)));
  }

  const struct {
    const char* input;
    const char* lower;
    const char* upper;
  } cases[] = {
      {"İ", "i\u0307", "İ"},          // dotted capital I: full mapping, two code points
      {"ΟΔΟΣ", "οδος", "ΟΔΟΣ"},       // final sigma by context
      {"ß", "ß", "SS"},
      {"ǅ", "ǆ", "Ǆ"},                // title-case digraph
      {"Ꭰ", "ꭰ", "Ꭰ"},                // Cherokee lower case is the newer block
  };
  for (const auto& c : cases) {
    std::string got_lower = lower(c.input), got_upper = upper(c.input);
    expect(got_lower == c.lower, std::string("lower ") + c.input + ": " + got_lower);
    expect(got_upper == c.upper, std::string("upper ") + c.input + ": " + got_upper);
  }

  std::printf("icu_check: %s\n", failures == 0 ? "ICU answers as expected" : "differences found");
  return failures == 0 ? 0 : 1;
}
