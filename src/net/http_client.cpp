// One GET, the same on every system: the redirect loop, the proxy chosen for
// each URL of the chain, the credential rules, the two silence bounds, status
// and body handling and every message are here; the backend (net/curl or
// net/windows) only carries out one exchange. Redirects and time-outs are
// not left to the backends because theirs differ from what we promise:
// - curl ignores an upper-case HTTP_PROXY and picks a proxy once per
//   transfer, while we pick one per URL of a redirect chain;
// - neither has a separate bound for the body, counted from the arrival of
//   the final response head.
#include "net/http_client.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "net/address.hpp"
#include "net/content_decoding.hpp"
#include "net/transport.hpp"
#include "url/url.hpp"
#include "util/text.hpp"

namespace vellumry::net {

namespace {

using transport::Clock;

constexpr int kMaxRedirects = 10;
constexpr std::string_view kAcceptLanguage = "en-US,en;q=0.5";
constexpr std::string_view kUserAgent =
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0.0.0 "
    "Safari/537.36";

std::unexpected<HttpError> fail(HttpErrorKind kind, std::string detail, long status = 0) {
  return std::unexpected(HttpError{kind, std::move(detail), status});
}

// An empty variable counts as unset, so it cannot hide the other spelling.
std::string env(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

std::string env_lower_first(const char* lower, const char* upper) {
  std::string value = env(lower);
  return value.empty() ? env(upper) : value;
}

std::string proxy_for(std::string_view scheme) {
  std::string proxy = scheme == "https" ? env_lower_first("https_proxy", "HTTPS_PROXY")
                                        : env_lower_first("http_proxy", "HTTP_PROXY");
  return proxy.empty() ? env_lower_first("all_proxy", "ALL_PROXY") : proxy;
}

// Whether no_proxy sends the host past the proxy, read the way curl reads
// it: "*" for every host; otherwise entries separated by commas or blanks,
// each a domain (a leading dot changes nothing) matching itself and its
// subdomains, or an IP address, optionally with a network's bit count.
bool bypasses_proxy(std::string_view host, std::string_view no_proxy) {
  if (no_proxy.empty()) return false;
  if (text::ascii_iequals(no_proxy, "*")) return true;
  auto address = address_bytes(host);
  if (!address && host.ends_with('.')) host.remove_suffix(1);
  size_t pos = 0;
  while (pos < no_proxy.size()) {
    size_t end = std::min(no_proxy.find_first_of(", \t", pos), no_proxy.size());
    std::string_view entry = no_proxy.substr(pos, end - pos);
    pos = end + 1;
    if (entry.empty()) continue;
    if (address) {
      if (in_network(*address, entry)) return true;
      continue;
    }
    if (entry.starts_with('.')) entry.remove_prefix(1);
    if (entry.ends_with('.')) entry.remove_suffix(1);
    if (entry.empty() || entry.size() > host.size()) continue;
    std::string_view tail = host.substr(host.size() - entry.size());
    if (text::ascii_iequals(tail, entry) && (tail.size() == host.size() || host[host.size() - entry.size() - 1] == '.'))
      return true;
  }
  return false;
}

std::string base64(std::string_view bytes) {
  static constexpr char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (size_t i = 0; i < bytes.size(); i += 3) {
    unsigned chunk = static_cast<unsigned char>(bytes[i]) << 16;
    if (i + 1 < bytes.size()) chunk |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    if (i + 2 < bytes.size()) chunk |= static_cast<unsigned char>(bytes[i + 2]);
    out += kDigits[(chunk >> 18) & 63];
    out += kDigits[(chunk >> 12) & 63];
    out += i + 1 < bytes.size() ? kDigits[(chunk >> 6) & 63] : '=';
    out += i + 2 < bytes.size() ? kDigits[chunk & 63] : '=';
  }
  return out;
}

// Where a URL's credentials may be sent: never to another origin, so that a
// redirect elsewhere does not take them along.
struct Origin {
  std::string scheme, host, port;
  bool operator==(const Origin&) const = default;
};

Origin origin_of(const transport::Address& address) { return {address.scheme, address.host, address.port}; }

struct Credentials {
  std::string authorization;  // the whole header line
  Origin origin;
};

// The URL's user and password (the backend took them out of the request
// target) go into a Basic Authorization header; their texts join the
// secrets that no message may show.
std::optional<Credentials> take_credentials(const transport::Address& address, std::vector<std::string>& secrets) {
  if (address.user.empty() && address.password.empty()) return std::nullopt;
  std::string decoded_password = url::percent_decode(address.password);
  for (const std::string& secret : {address.password, decoded_password})
    if (!secret.empty()) secrets.push_back(secret);
  return Credentials{"Authorization: " + transport::basic_credentials(url::percent_decode(address.user), decoded_password),
                     origin_of(address)};
}

// The proxy's user-info and password join the secrets: a backend may quote
// a proxy setting it cannot use in its error text.
void add_proxy_secrets(const std::string& proxy, std::vector<std::string>& secrets) {
  size_t slashes = proxy.find("//");
  size_t start = slashes == std::string::npos ? 0 : slashes + 2;
  size_t at = proxy.rfind('@');
  if (at == std::string::npos || at <= start) return;
  std::string userinfo = proxy.substr(start, at - start);
  size_t colon = userinfo.find(':');
  std::string password = colon == std::string::npos ? "" : userinfo.substr(colon + 1);
  for (const std::string& secret : {userinfo, password, url::percent_decode(password)}) {
    if (!secret.empty() && std::ranges::find(secrets, secret) == secrets.end()) secrets.push_back(secret);
  }
}

std::string without_secrets(std::string text, const std::vector<std::string>& secrets) {
  for (const std::string& secret : secrets) {
    for (size_t at = text.find(secret); at != std::string::npos; at = text.find(secret, at + 3))
      text.replace(at, secret.size(), "***");
  }
  return text;
}

std::string describe_duration(std::chrono::milliseconds duration) {
  auto ms = duration.count();
  if (ms % 1000 != 0) return std::to_string(ms) + " ms";
  return std::to_string(ms / 1000) + (ms == 1000 ? " second" : " seconds");
}

bool is_followed_redirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// What the backend hands on about one response of the chain.
class Exchange final : public transport::Receiver {
 public:
  Exchange(const HttpTimeouts& timeouts) : timeouts_(timeouts) {}

  long status = 0;
  std::optional<std::string> content_type{};
  std::optional<std::string> location{};
  std::string content_encoding{};  // every Content-Encoding value of the head, joined by commas
  bool redirect = false;           // a redirect we follow: the exchange was stopped after its head
  std::string body_bytes{};
  bool too_large = false;                  // the body outgrew max_body: the exchange was stopped
  std::optional<BodyDecoder> decoder{};    // made when the final head has arrived
  std::optional<std::string> decoding{};  // why the body could not be decoded: the exchange was stopped

  void touch() override { last_data_ = Clock::now(); }
  bool head_done() const override { return head_done_; }
  Clock::time_point deadline() const override {
    return last_data_ + (head_done_ ? timeouts_.body : timeouts_.response);
  }

  void head_begins() override {
    content_type.reset();
    location.reset();
    content_encoding.clear();
  }

  void head_field(std::string_view line) override {
    line = text::trim_ascii_whitespace(line);
    size_t colon = line.find(':');
    if (colon == std::string_view::npos) return;
    std::string_view name = line.substr(0, colon);
    std::string value(text::trim_ascii_whitespace(line.substr(colon + 1)));
    if (text::ascii_iequals(name, "Content-Type") && !content_type) {
      content_type = std::move(value);
    } else if (text::ascii_iequals(name, "Location") && !location) {
      location = std::move(value);
    } else if (text::ascii_iequals(name, "Content-Encoding")) {
      if (!content_encoding.empty()) content_encoding += ',';
      content_encoding += value;
    }
  }

  bool head_ends(long final_status) override {
    status = final_status;
    if (is_followed_redirect(status) && location && !location->empty()) {
      // Stop here: the body of a redirect is of no use, and the next URL
      // goes through the same checks as the first.
      redirect = true;
      return false;
    }
    head_done_ = true;
    // A failing status needs no body: stop before downloading it.
    if (status < 200 || status > 299) return false;
    auto made = BodyDecoder::create(content_encoding);
    if (!made) {
      decoding = std::move(made.error());
      return false;
    }
    decoder.emplace(std::move(*made));
    return true;
  }

  bool body(std::string_view piece) override {
    auto keep = [&](std::string_view bytes) {
      if (body_bytes.size() + bytes.size() > timeouts_.max_body) {
        too_large = true;
        return false;
      }
      body_bytes.append(bytes);
      return true;
    };
    if (!decoder) return keep(piece);
    if (auto failed = decoder->write(piece, keep); failed) {
      if (!failed->empty()) decoding = std::move(*failed);
      return false;
    }
    return true;
  }

 private:
  const HttpTimeouts& timeouts_;
  bool head_done_ = false;                 // the head of the final response arrived
  Clock::time_point last_data_ = Clock::now();  // when a byte last arrived (or the exchange began)
};

std::vector<std::string> request_headers(std::string_view accept, const std::string* authorization) {
  std::vector<std::string> lines{accept.empty() ? std::string("Accept:") : "Accept: " + std::string(accept),
                                 "Accept-Language: " + std::string(kAcceptLanguage),
                                 "User-Agent: " + std::string(kUserAgent)};
  if (authorization) lines.push_back(*authorization);
  return lines;
}

}  // namespace

std::string transport::basic_credentials(std::string_view user, std::string_view password) {
  return "Basic " + base64(std::string(user) + ":" + std::string(password));
}

std::expected<HttpResponse, HttpError> http_get(std::string_view url_text, std::string_view accept,
                                                const HttpTimeouts& timeouts) {
  auto session = transport::open_session();
  if (!session) return fail(HttpErrorKind::ClientCreation, session.error());
  if (accept.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos)
    return fail(HttpErrorKind::ClientCreation, "invalid Accept header value");

  // The address as a browser requests it: parsed and serialised the WHATWG
  // way (percent-encoding, dot segments, the last '@' ending the credentials)
  // and without its fragment. Text that does not parse goes to the backend
  // as it is, so that its own error describes it. No scheme is guessed:
  // "example.com" is not an http URL.
  std::string request_text(url_text);
  if (auto whatwg = url::Url::parse(url_text)) request_text = whatwg->serialize(true);
  auto address = transport::parse_address(request_text);
  if (!address) return fail(HttpErrorKind::Request, address.error());
  std::vector<std::string> secrets;  // texts no message may show
  std::optional<Credentials> credentials = take_credentials(*address, secrets);
  const std::string no_proxy = env_lower_first("no_proxy", "NO_PROXY");

  for (int redirects = 0;; ++redirects) {
    bool send_credentials = credentials && credentials->origin == origin_of(*address);
    transport::Request request{
        .address = &*address,
        .headers = request_headers(accept, send_credentials ? &credentials->authorization : nullptr),
        .proxy = proxy_for(address->scheme),
        .no_proxy = no_proxy,
        .timeouts = &timeouts,
    };
    request.bypass_proxy = !request.proxy.empty() && bypasses_proxy(address->host, no_proxy);
    add_proxy_secrets(request.proxy, secrets);
    // Where the request was sent on from, for the messages of a later hop.
    const std::string hop = redirects == 0 ? "" : "redirected to " + without_secrets(mask_url_password(address->href), secrets) + ": ";
    // An address as written is refused before anything is sent; a name is
    // checked by the backend on the address it connects to (or, through a
    // proxy, not at all: the proxy resolves it).
    if (timeouts.public_only) {
      unsigned port = 0;
      std::from_chars(address->port.data(), address->port.data() + address->port.size(), port);
      if (std::string_view kind = non_public_host(address->host, static_cast<std::uint16_t>(port)); !kind.empty())
        return fail(HttpErrorKind::Refused, hop + address->host + " is " + std::string(kind) + " address");
    }

    Exchange exchange(timeouts);
    transport::Outcome outcome = (*session)->exchange(request, exchange);
    if (outcome.kind == transport::Outcome::Kind::Setup)
      return fail(HttpErrorKind::ClientCreation, std::move(outcome.detail));
    if (!outcome.refused_address.empty()) {
      return fail(HttpErrorKind::Refused, hop + address->host + " leads to " + outcome.refused_address + ", " +
                                              std::string(outcome.refused_kind) + " address");
    }

    if (exchange.redirect) {
      if (redirects == kMaxRedirects)
        return fail(HttpErrorKind::Request, "too many redirects (more than " + std::to_string(kMaxRedirects) + ")");
      // A relative location resolves against the current URL, the WHATWG way
      // when both parse; the backend resolves what does not.
      std::string target = *exchange.location;
      if (auto current = url::Url::parse(address->href)) {
        if (auto joined = url::Url::parse(target, *current)) target = joined->serialize(true);
      }
      auto next = transport::resolve_address(*address, target);
      if (!next) {
        return fail(HttpErrorKind::Request,
                    without_secrets("invalid redirect location '" + mask_url_password(*exchange.location) +
                                        "': " + next.error(),
                                    secrets));
      }
      if (next->scheme != "http" && next->scheme != "https")
        return fail(HttpErrorKind::Request, "refused to follow a redirect to a '" + next->scheme +
                                                "' URL: only http and https are allowed");
      if (auto own = take_credentials(*next, secrets)) credentials = std::move(own);
      address = std::move(next);
      continue;
    }

    auto failed_kind = exchange.head_done() ? HttpErrorKind::Body : HttpErrorKind::Request;
    if (outcome.kind == transport::Outcome::Kind::TimedOut) {
      std::string detail = exchange.head_done() ? "timed out after " + describe_duration(timeouts.body) +
                                                      " without data reading the response body"
                                                : "timed out after " + describe_duration(timeouts.response) +
                                                      " without data waiting for the response";
      return fail(failed_kind, std::move(detail));
    }
    if (exchange.head_done() && (exchange.status < 200 || exchange.status > 299))
      return fail(HttpErrorKind::Status, status_line(exchange.status), exchange.status);
    if (exchange.too_large) return fail(HttpErrorKind::Body, "response body too large");
    if (exchange.decoding) return fail(HttpErrorKind::Body, *exchange.decoding);
    if (outcome.kind == transport::Outcome::Kind::Failed) {
      return fail(failed_kind,
                  outcome.quotes_input ? without_secrets(std::move(outcome.detail), secrets) : outcome.detail);
    }
    if (!exchange.head_done()) return fail(HttpErrorKind::Request, "the server sent no response");
    if (auto unfinished = exchange.decoder ? exchange.decoder->finish() : std::nullopt; unfinished)
      return fail(HttpErrorKind::Body, *unfinished);
    return HttpResponse{exchange.status, std::move(exchange.content_type), std::move(exchange.body_bytes),
                        std::move(outcome.peer), outcome.peer_port};
  }
}

}  // namespace vellumry::net
