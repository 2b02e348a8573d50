// Texts about HTTP that end up in messages: status lines and masked URLs.
#include <algorithm>
#include <cctype>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "net/http_client.hpp"
#include "url/url.hpp"
#include "util/text.hpp"

namespace vellumry::net {

namespace {

// The reason phrases of the HTTP status code registry (RFC 9110 wording).
constexpr std::pair<long, std::string_view> kReasonPhrases[] = {
    {100, "Continue"},
    {101, "Switching Protocols"},
    {102, "Processing"},
    {103, "Early Hints"},
    {200, "OK"},
    {201, "Created"},
    {202, "Accepted"},
    {203, "Non-Authoritative Information"},
    {204, "No Content"},
    {205, "Reset Content"},
    {206, "Partial Content"},
    {207, "Multi-Status"},
    {208, "Already Reported"},
    {226, "IM Used"},
    {300, "Multiple Choices"},
    {301, "Moved Permanently"},
    {302, "Found"},
    {303, "See Other"},
    {304, "Not Modified"},
    {305, "Use Proxy"},
    {307, "Temporary Redirect"},
    {308, "Permanent Redirect"},
    {400, "Bad Request"},
    {401, "Unauthorized"},
    {402, "Payment Required"},
    {403, "Forbidden"},
    {404, "Not Found"},
    {405, "Method Not Allowed"},
    {406, "Not Acceptable"},
    {407, "Proxy Authentication Required"},
    {408, "Request Timeout"},
    {409, "Conflict"},
    {410, "Gone"},
    {411, "Length Required"},
    {412, "Precondition Failed"},
    {413, "Content Too Large"},
    {414, "URI Too Long"},
    {415, "Unsupported Media Type"},
    {416, "Range Not Satisfiable"},
    {417, "Expectation Failed"},
    {418, "I'm a teapot"},
    {421, "Misdirected Request"},
    {422, "Unprocessable Content"},
    {423, "Locked"},
    {424, "Failed Dependency"},
    {425, "Too Early"},
    {426, "Upgrade Required"},
    {428, "Precondition Required"},
    {429, "Too Many Requests"},
    {431, "Request Header Fields Too Large"},
    {451, "Unavailable For Legal Reasons"},
    {500, "Internal Server Error"},
    {501, "Not Implemented"},
    {502, "Bad Gateway"},
    {503, "Service Unavailable"},
    {504, "Gateway Timeout"},
    {505, "HTTP Version Not Supported"},
    {506, "Variant Also Negotiates"},
    {507, "Insufficient Storage"},
    {508, "Loop Detected"},
    {510, "Not Extended"},
    {511, "Network Authentication Required"},
};

bool is_scheme_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' || c == '-' ||
         c == '.';
}

}  // namespace

std::string status_line(long code) {
  auto it = std::ranges::find(kReasonPhrases, code, &std::pair<long, std::string_view>::first);
  std::string_view phrase = it != std::end(kReasonPhrases) ? it->second : "<unknown status code>";
  return std::to_string(code) + " " + std::string(phrase);
}

namespace {

// The password masked where it stands in the text, found the way a browser
// reads the user-info: after the scheme, past the slashes (any number of
// them, or backslashes, for the web's special schemes), up to the last '@'
// before the path.
std::string mask_in_place(std::string_view url) {
  size_t pos = 0;
  while (pos < url.size() && static_cast<unsigned char>(url[pos]) <= 0x20) ++pos;
  size_t scheme_start = pos;
  if (pos >= url.size() || !std::isalpha(static_cast<unsigned char>(url[pos]))) return std::string(url);
  while (pos < url.size() && is_scheme_char(url[pos])) ++pos;
  if (pos >= url.size() || url[pos] != ':') return std::string(url);
  std::string scheme = text::ascii_lower(url.substr(scheme_start, pos - scheme_start));
  ++pos;
  bool special = scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" || scheme == "ftp";
  if (special) {
    while (pos < url.size() && (url[pos] == '/' || url[pos] == '\\')) ++pos;
  } else if (url.substr(pos, 2) == "//") {
    pos += 2;
  } else {
    return std::string(url);
  }
  std::string_view terminators = special ? std::string_view("/?#\\") : std::string_view("/?#");
  size_t authority_end = std::min(url.find_first_of(terminators, pos), url.size());
  std::string_view authority = url.substr(pos, authority_end - pos);
  size_t at = authority.rfind('@');
  if (at == std::string_view::npos) return std::string(url);
  size_t colon = authority.substr(0, at).find(':');
  if (colon == std::string_view::npos || colon + 1 == at) return std::string(url);
  std::string masked(url.substr(0, pos + colon + 1));
  masked += "***";
  masked += url.substr(pos + at);
  return masked;
}

// A network-path reference carries credentials as well as a full URL does.
std::string mask_text(std::string_view text) {
  size_t start = 0;
  while (start < text.size() && static_cast<unsigned char>(text[start]) <= 0x20) ++start;
  std::string_view rest = text.substr(start);
  auto is_slash = [](char c) { return c == '/' || c == '\\'; };
  if (rest.size() >= 2 && is_slash(rest[0]) && is_slash(rest[1])) {
    std::string masked = mask_in_place("http:" + std::string(rest));
    return std::string(text.substr(0, start)) + masked.substr(5);
  }
  return mask_in_place(text);
}

std::optional<url::Url> parse_reference(std::string_view text, const std::optional<url::Url>& base) {
  return base ? url::Url::parse(text, *base) : url::Url::parse(text);
}

}  // namespace

std::string mask_url_password(std::string_view text, const url::Url* base) {
  std::string masked = mask_text(text);
  // Only the text's own credentials count: a relative reference takes the
  // page's, which the text does not show.
  std::optional<url::Url> bare_base;
  if (base) {
    bare_base = *base;
    bare_base->remove_credentials();
  }
  std::optional<url::Url> parsed = parse_reference(text, bare_base);
  if (!parsed || parsed->password().empty()) return masked;
  std::optional<url::Url> reread = parse_reference(masked, bare_base);
  if (reread && (reread->password().empty() || reread->password() == "***")) return masked;
  // The text hides its password from a plain reading (a tab inside the
  // scheme, say): show the URL as it is used, masked.
  std::string shown = parsed->href();
  std::string_view password = parsed->password();
  shown.replace(static_cast<size_t>(password.data() - parsed->href().data()), password.size(), "***");
  return shown;
}

}  // namespace vellumry::net
