// The URL parser: a state machine over the input bytes that builds the
// components, then lays them out as one serialised string with offsets.
#include "url/url.hpp"

#include <charconv>
#include <cstddef>
#include <cstring>
#include <optional>
#include <utility>

#include "url/host.hpp"
#include "util/kept.hpp"
#include "util/text.hpp"

namespace vellumry::url {

using detail::EncodeSet;
using detail::percent_encode;

namespace {

// Turns an address, alone or against a base, into a Url, and reads components back by cutting
// views from its one string. The Url::parse overloads all end in Assembler::parse, which cleans
// the input with preprocess, runs the state machine to fill a Builder, and hands that to assemble.
// Working strings come from a ParseBuffers or live for one parse, so one holder serves one parse
// at a time. The getters rely on the offsets assemble records, and the two remove functions must
// keep those offsets in step with the string. kEof lies outside 0 to 255, so it cannot equal an
// input byte.
constexpr int kEof = -1;

// Each state looks at one character and picks the next state. One that must hand its character on
// steps p back first, because the loop advances p after each round.
enum class State {
  scheme_start,
  scheme,
  no_scheme,
  special_relative_or_authority,
  path_or_authority,
  relative,
  relative_slash,
  special_authority_slashes,
  special_authority_ignore_slashes,
  authority,
  host,
  port,
  file,
  file_slash,
  file_host,
  path_start,
  path,
  opaque_path,
  query,
  fragment,
};

using text::is_ascii_alpha;
using text::is_ascii_digit;
char ascii_lower(char c) { return text::to_ascii_lower(c); }

// The default port of a special scheme, 0 when it has none (file), -1 when
// the scheme is not special.
int default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  if (scheme == "file") return 0;
  return -1;
}

// The 0 that stands for file passes this test too; only -1 fails it.
bool is_special_scheme(std::string_view scheme) { return default_port(scheme) >= 0; }

// Both "C:" and "C|" count; the path state rewrites the bar to a colon when the letter is the
// first segment of a file URL.
bool is_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_ascii_alpha(static_cast<unsigned char>(s[0])) && (s[1] == ':' || s[1] == '|');
}

bool is_normalized_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_ascii_alpha(static_cast<unsigned char>(s[0])) && s[1] == ':';
}

// The letter must fill its whole segment: "C:" and "C:/x" qualify, "C:x" does not.
bool starts_with_windows_drive_letter(std::string_view s) {
  if (s.size() < 2 || !is_windows_drive_letter(s.substr(0, 2))) return false;
  if (s.size() == 2) return true;
  char c = s[2];
  return c == '/' || c == '\\' || c == '?' || c == '#';
}

// The escaped spelling counts in either case, so "%2E" is dropped from a path just as "." is.
bool is_single_dot(std::string_view s) { return s == "." || text::ascii_iequals(s, "%2e"); }

bool is_double_dot(std::string_view s) {
  return s == ".." || text::ascii_iequals(s, ".%2e") || text::ascii_iequals(s, "%2e.") ||
         text::ascii_iequals(s, "%2e%2e");
}

// The URL while it is being parsed. A list path is kept as "/seg/seg".
struct Builder {
  std::string scheme;
  bool special = false;
  std::string username;
  std::string password;
  bool has_host = false;
  std::string host;
  // -1 means no port to write, which includes a port dropped for being the scheme's default; 0 is
  // a real port.
  int32_t port = -1;
  bool opaque_path = false;
  std::string path;
  // Equals the number of '/' in a list path and stays 0 for an opaque one. Whatever changes path
  // must change this too, since shorten_path and assemble decide by it.
  size_t segments = 0;
  bool has_query = false;
  std::string query;
  bool has_fragment = false;
  std::string fragment;

  // Resets every field, as the Builder may still hold an earlier parse, even one that failed
  // halfway. A field added above must be reset here as well, or it leaks into the next URL.
  void clear() {
    scheme.clear();
    special = false;
    username.clear();
    password.clear();
    has_host = false;
    host.clear();
    port = -1;
    opaque_path = false;
    path.clear();
    segments = 0;
    has_query = false;
    query.clear();
    has_fragment = false;
    fragment.clear();
  }

  // An empty segment adds a lone '/', which is how a trailing slash is kept: "/a" becomes "/a/".
  // The text must already be percent-encoded and hold no '/'.
  void push_segment(std::string_view segment) {
    path.push_back('/');
    path.append(segment);
    ++segments;
  }

  void shorten_path() {
    // With nothing left to remove, ".." at the root has no effect; it also keeps rfind below from
    // running on an empty path.
    if (segments == 0) return;
    // A file URL keeps its drive letter: file:///C:/.. stays at C:.
    if (scheme == "file" && segments == 1 && is_normalized_windows_drive_letter(std::string_view(path).substr(1)))
      return;
    // Drops the last segment with its slash: "/a/b" becomes "/a", and "/a" becomes empty.
    path.erase(path.rfind('/'));
    --segments;
  }

  std::string_view first_segment() const {
    std::string_view p(path);
    p.remove_prefix(1);
    return p.substr(0, p.find('/'));
  }
};

// Works because each segment is stored with its '/' in front: "/a/" counts 2, the second one
// empty.
size_t count_segments(std::string_view path) {
  size_t n = 0;
  for (char c : path) n += c == '/';
  return n;
}

// Leading and trailing C0 controls and spaces go, and so do tabs and
// newlines anywhere; malformed UTF-8 becomes U+FFFD. Copies only if needed.
std::string_view preprocess(std::string_view input, std::string& scratch) {
  input = trim_c0_and_spaces(input);

  bool has_tab_or_newline = input.find_first_of("\t\n\r") != std::string_view::npos;
  bool valid = text::is_valid_utf8(input);
  // The result then points into the caller's text, otherwise into scratch, so whichever it is has
  // to stay unchanged while the view is in use.
  if (!has_tab_or_newline && valid) return input;

  scratch.clear();
  // Only an estimate: U+FFFD takes three bytes, so input with many malformed bytes can outgrow it
  // and the string grows as usual.
  scratch.reserve(input.size() + 8);
  for (size_t i = 0; i < input.size();) {
    unsigned char c = static_cast<unsigned char>(input[i]);
    if (c == '\t' || c == '\n' || c == '\r') {
      ++i;
    } else if (c < 0x80 || valid) {
      scratch.push_back(static_cast<char>(c));
      ++i;
    } else {
      // next_code_point moves i forward itself, which is why this branch has no ++i.
      text::append_utf8(scratch, text::next_code_point(input, i));
    }
  }
  return scratch;
}

}  // namespace

// Lays a finished Builder out as a Url.
struct ParseBuffers::Parts {
  // Holds the cleaned copy of the input when one is needed. The parser's view may point into it,
  // so it must not be touched until the parse is over.
  std::string scratch;
  Builder url;
  // Text collected by the current state: a scheme, credentials, a host, port digits or one path
  // segment. A state that has used it clears it, except where the next state goes on from it.
  std::string buffer;
};

ParseBuffers::ParseBuffers() : parts_(std::make_unique<Parts>()) {}
// Defined here, where Parts is complete, because destroying the unique_ptr needs the full type.
ParseBuffers::~ParseBuffers() = default;

// Friend of both Url and ParseBuffers, which lets it set the offsets and reach parts_ while
// neither class exposes them.
struct Assembler {
  static Url assemble(const Builder& b) {
    Url url;
    std::string& href = url.href_;
    // The 16 covers what is written between the components: with a host at most ':', "//", ':',
    // '@', a colon with five port digits, '?' and '#', 13 in all.
    href.reserve(b.scheme.size() + b.username.size() + b.password.size() + b.host.size() + b.path.size() +
                 b.query.size() + b.fragment.size() + 16);
    href.append(b.scheme);
    url.scheme_end_ = static_cast<uint32_t>(href.size());
    href.push_back(':');
    url.special_ = b.special;
    url.has_host_ = b.has_host;
    url.opaque_path_ = b.opaque_path;
    url.port_ = b.port;
    if (b.has_host) {
      href.append("//");
      // A password alone is enough for this form: ":p@" leaves username_end_ on the colon, so the
      // user name reads as empty.
      if (!b.username.empty() || !b.password.empty()) {
        href.append(b.username);
        url.username_end_ = static_cast<uint32_t>(href.size());
        if (!b.password.empty()) {
          href.push_back(':');
          href.append(b.password);
        }
        href.push_back('@');
      } else {
        // Equal to host_begin_, which is how password() sees that there are no credentials.
        url.username_end_ = static_cast<uint32_t>(href.size());
      }
      url.host_begin_ = static_cast<uint32_t>(href.size());
      href.append(b.host);
      url.host_end_ = static_cast<uint32_t>(href.size());
      if (b.port >= 0) {
        href.push_back(':');
        // A port has at most five digits, so the conversion cannot run out of room and its error
        // code can be ignored.
        char digits[8];
        auto [end, ec] = std::to_chars(digits, digits + sizeof digits, b.port);
        (void)ec;
        href.append(digits, end);
      }
    } else {
      // With all three equal, the host slice comes out empty instead of reaching into the path.
      url.username_end_ = url.host_begin_ = url.host_end_ = static_cast<uint32_t>(href.size());
      // Without the marker, a path starting "//" would read back as a host.
      if (!b.opaque_path && b.segments > 1 && b.path.starts_with("//")) href.append("/.");
    }
    url.path_begin_ = static_cast<uint32_t>(href.size());
    href.append(b.path);
    if (b.has_query) {
      url.query_begin_ = static_cast<uint32_t>(href.size());
      href.push_back('?');
      href.append(b.query);
    }
    if (b.has_fragment) {
      url.fragment_begin_ = static_cast<uint32_t>(href.size());
      href.push_back('#');
      href.append(b.fragment);
    }
    return url;
  }

  // Take the base's credentials, host and port; its path; its query.
  static void copy_authority(Builder& b, const Url& base) {
    // Credentials, host, path and query are taken from the base in serialised form, already
    // encoded, so they are copied without another pass of percent_encode.
    b.username.assign(base.username());
    b.password.assign(base.password());
    b.has_host = base.has_host_;
    b.host.assign(base.hostname_view());
    b.port = base.port_;
  }

  static void copy_path(Builder& b, const Url& base) {
    b.opaque_path = base.opaque_path_;
    b.path.assign(base.path_view());
    // A '/' inside an opaque path does not separate segments, so it is not counted.
    b.segments = base.opaque_path_ ? 0 : count_segments(b.path);
  }

  static void copy_query(Builder& b, const Url& base) {
    auto q = base.query();
    // Keeps the difference between an absent query and an empty one, which decides whether a '?'
    // is written.
    b.has_query = q.has_value();
    b.query.assign(q.value_or(std::string_view()));
  }

  static std::optional<Url> parse(std::string_view raw, const Url* base, ParseBuffers* buffers);
};

std::optional<Url> Assembler::parse(std::string_view raw, const Url* base, ParseBuffers* buffers) {
  // Offsets are 32-bit; nothing on a page comes near that.
  if (raw.size() > (UINT32_MAX >> 2)) return std::nullopt;
  // The buffers of the caller's holder (a conversion's workspace), or this
  // parse's own. What a holder keeps follows the policy of every kept working
  // buffer (util/kept.hpp): one huge data: URL does not pin its size.
  std::optional<ParseBuffers::Parts> own;
  // The emplace runs only when no buffers were lent.
  ParseBuffers::Parts& parts = buffers != nullptr ? *buffers->parts_ : own.emplace();
  std::string& scratch = parts.scratch;
  Builder& url = parts.url;
  std::string& buffer = parts.buffer;
  struct Release {
    ParseBuffers::Parts& parts;
    ~Release() {
      // Runs on every return after this point, failures included. It is declared after own, so it
      // is destroyed first and parts still exists. Swapping with a new string gives the memory
      // back, which clear() need not do.
      for (std::string* s : {&parts.scratch, &parts.buffer, &parts.url.path, &parts.url.query, &parts.url.fragment,
                             &parts.url.username, &parts.url.password, &parts.url.host})
        if (s->capacity() > kKeptScratchBytes) std::string().swap(*s);
    }
  } release{parts};
  const std::string_view input = preprocess(raw, scratch);
  // Lent buffers may still hold the previous address, so both are emptied before the first state
  // reads them.
  url.clear();
  buffer.clear();

  // Signed, because p drops to -1 when a state steps back from the first character.
  const ptrdiff_t n = static_cast<ptrdiff_t>(input.size());
  State state = State::scheme_start;
  // These belong to the authority: whether an '@' has been met, whether a ':' is inside an IPv6
  // literal rather than before a port, and whether credentials have moved from user name to
  // password.
  bool at_sign_seen = false, inside_brackets = false, password_token_seen = false;
  // What follows position p, empty at the last byte or beyond, so a look ahead cannot go out of
  // range.
  const auto remaining = [&](ptrdiff_t p) { return p + 1 < n ? input.substr(static_cast<size_t>(p + 1)) : std::string_view(); };
  // Reads url.special at each call, so the answer changes once a state has set the scheme; a
  // backslash is a separator only for special schemes.
  const auto is_slash = [&](int c) { return c == '/' || (url.special && c == '\\'); };

  for (ptrdiff_t p = 0;; ++p) {
    const int c = p < n ? static_cast<unsigned char>(input[static_cast<size_t>(p)]) : kEof;
    switch (state) {
      case State::scheme_start:
        if (is_ascii_alpha(c)) {
          buffer.push_back(ascii_lower(c));
          state = State::scheme;
        } else {
          state = State::no_scheme;
          --p;
        }
        break;

      case State::scheme:
        if (is_ascii_alpha(c) || is_ascii_digit(c) || c == '+' || c == '-' || c == '.') {
          buffer.push_back(ascii_lower(c));
        } else if (c == ':') {
          // Passes the text over without a copy; buffer gets the old, empty scheme string in
          // exchange.
          url.scheme.swap(buffer);
          buffer.clear();
          url.special = is_special_scheme(url.scheme);
          if (url.scheme == "file") {
            state = State::file;
          } else if (url.special && base != nullptr && base->scheme() == url.scheme) {
            state = State::special_relative_or_authority;
          } else if (url.special) {
            state = State::special_authority_slashes;
          } else if (remaining(p).starts_with('/')) {
            state = State::path_or_authority;
            ++p;
          } else {
            url.opaque_path = true;
            state = State::opaque_path;
          }
        } else {
          buffer.clear();
          state = State::no_scheme;
          // It was no scheme after all, so the input is read again from its first byte: the "a" of
          // "a/b" becomes part of a path.
          p = -1;
        }
        break;

      case State::no_scheme:
        // An opaque path has no segments to resolve against, so such a base accepts nothing but a
        // fragment.
        if (base == nullptr || (base->opaque_path_ && c != '#')) return std::nullopt;
        if (base->opaque_path_) {
          url.scheme.assign(base->scheme());
          url.special = base->special_;
          copy_path(url, *base);
          copy_query(url, *base);
          url.has_fragment = true;
          state = State::fragment;
        } else {
          state = base->scheme() == "file" ? State::file : State::relative;
          --p;
        }
        break;

      case State::special_relative_or_authority:
        if (c == '/' && remaining(p).starts_with('/')) {
          state = State::special_authority_ignore_slashes;
          ++p;
        } else {
          state = State::relative;
          --p;
        }
        break;

      case State::path_or_authority:
        if (c == '/') {
          state = State::authority;
        } else {
          state = State::path;
          --p;
        }
        break;

      case State::relative:
        url.scheme.assign(base->scheme());
        url.special = base->special_;
        if (c == '/' || (url.special && c == '\\')) {
          state = State::relative_slash;
        } else {
          // Start from the base and replace what the input gives. At the end of input nothing is
          // replaced, so an empty reference yields the base without its fragment.
          copy_authority(url, *base);
          copy_path(url, *base);
          copy_query(url, *base);
          if (c == '?') {
            url.has_query = true;
            url.query.clear();
            state = State::query;
          } else if (c == '#') {
            url.has_fragment = true;
            state = State::fragment;
          } else if (c != kEof) {
            url.has_query = false;
            url.query.clear();
            // The last segment of the base makes way for the new one: "c" against /a/b gives /a/c.
            url.shorten_path();
            state = State::path;
            --p;
          }
        }
        break;

      case State::relative_slash:
        if (url.special && (c == '/' || c == '\\')) {
          state = State::special_authority_ignore_slashes;
        } else if (c == '/') {
          state = State::authority;
        } else {
          // A single slash keeps the base's authority but starts an empty path, so "/x" replaces
          // the whole path.
          copy_authority(url, *base);
          state = State::path;
          --p;
        }
        break;

      case State::special_authority_slashes:
        if (c == '/' && remaining(p).starts_with('/')) {
          state = State::special_authority_ignore_slashes;
          ++p;
        } else {
          state = State::special_authority_ignore_slashes;
          --p;
        }
        break;

      case State::special_authority_ignore_slashes:
        if (c != '/' && c != '\\') {
          state = State::authority;
          --p;
        }
        break;

      case State::authority:
        if (c == '@') {
          std::string& first = password_token_seen ? url.password : url.username;
          // The '@' before this one belonged to the credentials and goes back in escaped: "a@b@h"
          // has user name "a%40b" and host "h".
          if (at_sign_seen) first.append("%40");
          at_sign_seen = true;
          for (char b : buffer) {
            if (b == ':' && !password_token_seen) {
              password_token_seen = true;
              // Only the first ':' separates; later ones are encoded into the password.
              continue;
            }
            percent_encode(password_token_seen ? url.password : url.username, std::string_view(&b, 1),
                           EncodeSet::userinfo);
          }
          buffer.clear();
        } else if (c == kEof || is_slash(c) || c == '?' || c == '#') {
          if (at_sign_seen && buffer.empty()) return std::nullopt;
          p -= static_cast<ptrdiff_t>(buffer.size()) + 1;
          buffer.clear();
          state = State::host;
        } else {
          buffer.push_back(static_cast<char>(c));
        }
        break;

      case State::host:
        if (c == ':' && !inside_brackets) {
          if (buffer.empty()) return std::nullopt;
          auto host = detail::parse_host(buffer, !url.special);
          if (!host) return std::nullopt;
          url.has_host = true;
          url.host = std::move(*host);
          buffer.clear();
          state = State::port;
        } else if (c == kEof || is_slash(c) || c == '?' || c == '#') {
          --p;
          // Only special schemes insist on a host; for others the empty text goes on to
          // parse_host.
          if (url.special && buffer.empty()) return std::nullopt;
          auto host = detail::parse_host(buffer, !url.special);
          if (!host) return std::nullopt;
          url.has_host = true;
          url.host = std::move(*host);
          buffer.clear();
          state = State::path_start;
        } else {
          if (c == '[') inside_brackets = true;
          if (c == ']') inside_brackets = false;
          buffer.push_back(static_cast<char>(c));
        }
        break;

      case State::port:
        if (is_ascii_digit(c)) {
          buffer.push_back(static_cast<char>(c));
        } else if (c == kEof || is_slash(c) || c == '?' || c == '#') {
          if (!buffer.empty()) {
            uint32_t port = 0;
            for (char d : buffer) {
              port = port * 10 + static_cast<uint32_t>(d - '0');
              // Checked after each digit, so the value is at most 65535 before the next
              // multiplication and cannot overflow, however many digits follow.
              if (port > 65535) return std::nullopt;
            }
            // http with 80 stores -1, with 8080 stores 8080. The test for 0 is there because
            // default_port uses 0 for "none", so an explicit port 0 is kept.
            url.port = static_cast<int>(port) == default_port(url.scheme) && port != 0 ? -1 : static_cast<int32_t>(port);
            buffer.clear();
          }
          state = State::path_start;
          --p;
        } else {
          return std::nullopt;
        }
        break;

      case State::file:
        url.scheme = "file";
        url.special = true;
        url.has_host = true;
        url.host.clear();
        if (c == '/' || c == '\\') {
          state = State::file_slash;
        } else if (base != nullptr && base->scheme() == "file") {
          url.has_host = base->has_host_;
          url.host.assign(base->hostname_view());
          copy_path(url, *base);
          copy_query(url, *base);
          if (c == '?') {
            url.has_query = true;
            url.query.clear();
            state = State::query;
          } else if (c == '#') {
            url.has_fragment = true;
            state = State::fragment;
          } else if (c != kEof) {
            url.has_query = false;
            url.query.clear();
            // A drive letter in the input replaces the base's path entirely; anything else
            // replaces its last segment.
            if (!starts_with_windows_drive_letter(input.substr(static_cast<size_t>(p)))) {
              url.shorten_path();
            } else {
              url.path.clear();
              url.segments = 0;
            }
            state = State::path;
            --p;
          }
        } else {
          state = State::path;
          --p;
        }
        break;

      case State::file_slash:
        if (c == '/' || c == '\\') {
          state = State::file_host;
        } else {
          if (base != nullptr && base->scheme() == "file") {
            url.has_host = base->has_host_;
            url.host.assign(base->hostname_view());
            if (!starts_with_windows_drive_letter(input.substr(static_cast<size_t>(p))) &&
                !base->opaque_path_) {
              std::string_view base_path = base->path_view();
              if (!base_path.empty()) {
                base_path.remove_prefix(1);
                std::string_view first = base_path.substr(0, base_path.find('/'));
                if (is_normalized_windows_drive_letter(first)) url.push_segment(first);
              }
            }
          }
          state = State::path;
          --p;
        }
        break;

      case State::file_host:
        if (c == kEof || c == '/' || c == '\\' || c == '?' || c == '#') {
          --p;
          if (is_windows_drive_letter(buffer)) {
            // "file://C:/" names a drive, not a host; the letter starts the path.
            state = State::path;
          } else if (buffer.empty()) {
            url.has_host = true;
            url.host.clear();
            state = State::path_start;
          } else {
            auto host = detail::parse_host(buffer, false);
            if (!host) return std::nullopt;
            if (*host == "localhost") host->clear();
            url.has_host = true;
            url.host = std::move(*host);
            buffer.clear();
            state = State::path_start;
          }
        } else {
          buffer.push_back(static_cast<char>(c));
        }
        break;

      case State::path_start:
        if (url.special) {
          state = State::path;
          if (c != '/' && c != '\\') --p;
        } else if (c == '?') {
          url.has_query = true;
          state = State::query;
        } else if (c == '#') {
          url.has_fragment = true;
          state = State::fragment;
        } else if (c != kEof) {
          state = State::path;
          if (c != '/') --p;
        }
        break;

      case State::path:
        if (c == kEof || is_slash(c) || c == '?' || c == '#') {
          const bool slash = is_slash(c);
          if (is_double_dot(buffer)) {
            // A ".." that ends the path leaves a trailing slash, "/a/b/.." giving "/a/"; when a
            // slash follows, the next segment supplies it.
            url.shorten_path();
            if (!slash) url.push_segment("");
          } else if (is_single_dot(buffer)) {
            if (!slash) url.push_segment("");
          } else {
            // Only the first segment can be a drive; storing it with a colon is what lets
            // shorten_path recognise it later.
            if (url.scheme == "file" && url.segments == 0 && is_windows_drive_letter(buffer)) buffer[1] = ':';
            url.push_segment(buffer);
          }
          buffer.clear();
          if (c == '?') {
            url.has_query = true;
            state = State::query;
          } else if (c == '#') {
            url.has_fragment = true;
            state = State::fragment;
          }
        } else {
          // Bytes are encoded as they arrive, so the dot and drive letter tests above see the
          // encoded segment.
          detail::percent_encode_byte(buffer, static_cast<unsigned char>(c),
                                      detail::kEncodeTables[static_cast<size_t>(EncodeSet::path)]);
        }
        break;

      case State::opaque_path:
        if (c == '?') {
          url.has_query = true;
          state = State::query;
        } else if (c == '#') {
          url.has_fragment = true;
          state = State::fragment;
        } else if (c == ' ') {
          // A last space before ? or # is encoded so that it survives the
          // query or fragment being dropped later.
          std::string_view rest = remaining(p);
          url.path.append(rest.starts_with('?') || rest.starts_with('#') ? "%20" : " ");
        } else if (c != kEof) {
          detail::percent_encode_byte(url.path, static_cast<unsigned char>(c),
                                      detail::kEncodeTables[static_cast<size_t>(EncodeSet::c0_control)]);
        }
        break;

      case State::query: {
        // Everything up to '#' is the query; take it in one go.
        size_t end = input.find('#', static_cast<size_t>(p));
        if (end == std::string_view::npos) end = input.size();
        if (c != kEof)
          percent_encode(url.query, input.substr(static_cast<size_t>(p), end - static_cast<size_t>(p)),
                         url.special ? EncodeSet::special_query : EncodeSet::query);
        // Lands on the '#' or on the end; in the first case the loop's own step moves past the
        // '#'.
        p = static_cast<ptrdiff_t>(end);
        if (p < n) {
          url.has_fragment = true;
          state = State::fragment;
        }
        break;
      }

      case State::fragment:
        if (c != kEof) {
          percent_encode(url.fragment, input.substr(static_cast<size_t>(p)), EncodeSet::fragment);
          p = n;
        }
        break;
    }
    if (p >= n) break;
  }
  return assemble(url);
}

std::optional<Url> Url::parse(std::string_view input) { return Assembler::parse(input, nullptr, nullptr); }

std::optional<Url> Url::parse(std::string_view input, const Url& base) {
  return Assembler::parse(input, &base, nullptr);
}

std::optional<Url> Url::parse(std::string_view input, ParseBuffers& buffers) {
  return Assembler::parse(input, nullptr, &buffers);
}

std::optional<Url> Url::parse(std::string_view input, const Url& base, ParseBuffers& buffers) {
  return Assembler::parse(input, &base, &buffers);
}

std::string Url::serialize(bool exclude_fragment) const {
  if (exclude_fragment && fragment_begin_ != kNone) return href_.substr(0, fragment_begin_);
  return href_;
}

std::string_view Url::username() const {
  // Without a host there is no "//", and scheme_end_ + 3 would point into the path.
  if (!has_host_) return {};
  return slice(scheme_end_ + 3, username_end_);
}

std::string_view Url::password() const {
  // The character at username_end_ decides: ':' starts a password, '@' means a user name alone.
  // The slice stops one short of the host to leave out the '@'.
  if (!has_host_ || username_end_ >= host_begin_ || href_[username_end_] != ':') return {};
  return slice(username_end_ + 1, host_begin_ - 1);
}

std::optional<std::string> Url::host() const {
  if (!has_host_) return std::nullopt;
  return std::string(hostname_view());
}

std::string Url::host_and_port() const {
  if (!has_host_) return {};
  // Ends at the path, so it takes in ":port" if there is one. The "/." marker is written only
  // without a host and cannot get in here.
  return std::string(slice(host_begin_, path_begin_));
}

std::optional<uint16_t> Url::port() const {
  if (port_ < 0) return std::nullopt;
  return static_cast<uint16_t>(port_);
}

std::string Url::port_string() const {
  if (port_ < 0) return {};
  return std::string(slice(host_end_ + 1, path_begin_));
}

// The path has no end offset of its own; it stops at the query, else the fragment, else the end of
// the string.
uint32_t Url::path_end() const {
  if (query_begin_ != kNone) return query_begin_;
  if (fragment_begin_ != kNone) return fragment_begin_;
  return static_cast<uint32_t>(href_.size());
}

std::vector<std::string> Url::path_segments() const {
  std::vector<std::string> segments;
  if (opaque_path_) return segments;
  std::string_view path = path_view();
  // A non-empty list path starts with '/', and so does each remainder: "/a/" gives "a" and then an
  // empty segment.
  while (!path.empty()) {
    path.remove_prefix(1);  // the '/' before each segment
    size_t slash = path.find('/');
    segments.emplace_back(path.substr(0, slash));
    path = slash == std::string_view::npos ? std::string_view() : path.substr(slash);
  }
  return segments;
}

std::optional<std::string_view> Url::query() const {
  if (query_begin_ == kNone) return std::nullopt;
  uint32_t end = fragment_begin_ != kNone ? fragment_begin_ : static_cast<uint32_t>(href_.size());
  return slice(query_begin_ + 1, end);
}

std::optional<std::string_view> Url::fragment() const {
  if (fragment_begin_ == kNone) return std::nullopt;
  return slice(fragment_begin_ + 1, static_cast<uint32_t>(href_.size()));
}

std::string Url::search() const {
  auto q = query();
  // A bare '?' gives an empty string here, although query() reports it as present.
  if (!q || q->empty()) return {};
  return std::string(slice(query_begin_, query_begin_ + 1 + static_cast<uint32_t>(q->size())));
}

std::string Url::hash() const {
  auto f = fragment();
  if (!f || f->empty()) return {};
  return std::string(slice(fragment_begin_, static_cast<uint32_t>(href_.size())));
}

void Url::remove_fragment() {
  if (fragment_begin_ == kNone) return;
  // The fragment comes last, so cutting it off leaves the other offsets valid.
  href_.resize(fragment_begin_);
  fragment_begin_ = kNone;
}

void Url::remove_credentials() {
  if (!includes_credentials()) return;
  const uint32_t begin = scheme_end_ + 3;  // after "://"
  const uint32_t removed = host_begin_ - begin;
  href_.erase(begin, removed);
  // Now equal to the moved host_begin_, the form assemble gives a URL without credentials.
  username_end_ = begin;
  host_begin_ -= removed;
  host_end_ -= removed;
  path_begin_ -= removed;
  // An absent component holds kNone, which must not be shifted or it would read as present.
  if (query_begin_ != kNone) query_begin_ -= removed;
  if (fragment_begin_ != kNone) fragment_begin_ -= removed;
}

std::string_view trim_c0_and_spaces(std::string_view input) {
  size_t begin = 0, end = input.size();
  while (begin < end && static_cast<unsigned char>(input[begin]) <= 0x20) ++begin;
  while (end > begin && static_cast<unsigned char>(input[end - 1]) <= 0x20) --end;
  // A view into the caller's text, empty when nothing remains. The bytes are compared as unsigned,
  // so those of multi-byte UTF-8 characters, 0x80 and above, are not trimmed.
  return input.substr(begin, end - begin);
}

bool is_http_url(std::string_view text) {
  text = trim_c0_and_spaces(text);
  return text::ascii_istarts_with(text, "http://") || text::ascii_istarts_with(text, "https://");
}

}  // namespace vellumry::url
