// One GET over libcurl. Redirects, proxy choice and the two time-outs are
// handled here rather than left to curl, because curl's own versions of them
// differ from what we promise:
// - curl ignores an upper-case HTTP_PROXY and picks a proxy once per
//   transfer, while we pick one per URL of a redirect chain;
// - curl has a total time-out but no separate one for the body, counted from
//   the arrival of the final response head.
#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "net/http_client.hpp"

#include "net/content_decoding.hpp"
#include "url/url.hpp"
#include "util/text.hpp"

namespace vellumry::net {

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kMaxRedirects = 10;
constexpr std::string_view kAcceptLanguage = "en-US,en;q=0.5";
constexpr std::string_view kUserAgent =
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0.0.0 "
    "Safari/537.36";

struct EasyDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct MultiDeleter {
  void operator()(CURLM* handle) const { curl_multi_cleanup(handle); }
};
struct UrlDeleter {
  void operator()(CURLU* handle) const { curl_url_cleanup(handle); }
};
struct SlistDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
struct CurlStringDeleter {
  void operator()(char* text) const { curl_free(text); }
};
using EasyHandle = std::unique_ptr<CURL, EasyDeleter>;
using MultiHandle = std::unique_ptr<CURLM, MultiDeleter>;
using UrlHandle = std::unique_ptr<CURLU, UrlDeleter>;
using HeaderList = std::unique_ptr<curl_slist, SlistDeleter>;

// curl_global_init is not thread-safe; a function-local static makes it run
// exactly once however many threads arrive here first.
CURLcode global_init() {
  static const CURLcode code = curl_global_init(CURL_GLOBAL_DEFAULT);
  return code;
}

std::unexpected<HttpError> fail(HttpErrorKind kind, std::string detail, long status = 0) {
  return std::unexpected(HttpError{kind, std::move(detail), status});
}

std::optional<std::string> url_part(CURLU* url, CURLUPart part, unsigned flags = 0) {
  char* raw = nullptr;
  if (curl_url_get(url, part, &raw, flags) != CURLUE_OK || raw == nullptr) return std::nullopt;
  std::unique_ptr<char, CurlStringDeleter> owned(raw);
  return std::string(raw);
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

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Malformed escapes stay as they are, as browsers leave them.
std::string percent_decode(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 && hex_value(text[i + 2]) >= 0) {
      out += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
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

Origin origin_of(CURLU* url) {
  return {url_part(url, CURLUPART_SCHEME).value_or(""), url_part(url, CURLUPART_HOST).value_or(""),
          url_part(url, CURLUPART_PORT, CURLU_DEFAULT_PORT).value_or("")};
}

struct Credentials {
  std::string authorization;  // the whole header line
  Origin origin;
};

// Moves user and password out of the URL (so they stay out of the request
// target) into a Basic Authorization header; their texts join the secrets
// that no message may show.
std::optional<Credentials> take_credentials(CURLU* url, std::vector<std::string>& secrets) {
  std::string user = url_part(url, CURLUPART_USER).value_or("");
  std::string password = url_part(url, CURLUPART_PASSWORD).value_or("");
  curl_url_set(url, CURLUPART_USER, nullptr, 0);
  curl_url_set(url, CURLUPART_PASSWORD, nullptr, 0);
  if (user.empty() && password.empty()) return std::nullopt;
  std::string decoded_password = percent_decode(password);
  for (const std::string& secret : {password, decoded_password})
    if (!secret.empty()) secrets.push_back(secret);
  return Credentials{"Authorization: Basic " + base64(percent_decode(user) + ":" + decoded_password),
                     origin_of(url)};
}

// The proxy's user-info and password join the secrets: curl quotes a proxy
// setting it cannot use in its error text.
void add_proxy_secrets(const std::string& proxy, std::vector<std::string>& secrets) {
  size_t slashes = proxy.find("//");
  size_t start = slashes == std::string::npos ? 0 : slashes + 2;
  size_t at = proxy.rfind('@');
  if (at == std::string::npos || at <= start) return;
  std::string userinfo = proxy.substr(start, at - start);
  size_t colon = userinfo.find(':');
  std::string password = colon == std::string::npos ? "" : userinfo.substr(colon + 1);
  for (const std::string& secret : {userinfo, password, percent_decode(password)}) {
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

std::string curl_detail(CURLcode code, const char* error_buffer) {
  std::string detail = curl_easy_strerror(code);
  std::string_view extra = text::trim_ascii_whitespace(error_buffer);
  if (!extra.empty() && extra != detail) {
    detail += ": ";
    detail += extra;
  }
  return detail;
}

bool is_followed_redirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// What the callbacks learn about one response of the chain.
struct Exchange {
  CURL* easy = nullptr;
  long status = 0;
  std::optional<std::string> content_type{};
  std::optional<std::string> location{};
  std::string content_encoding{};  // every Content-Encoding value of the head, joined by commas
  bool redirect = false;   // a redirect we follow: the transfer was stopped after its head
  bool head_done = false;  // the head of the final response arrived
  Clock::time_point last_data = Clock::now();  // when a byte last arrived (or the exchange began)
  std::string body{};
  std::size_t max_body = kMaxBodyBytes;
  bool too_large = false;  // the body outgrew max_body: the transfer was stopped
  std::optional<BodyDecoder> decoder{};    // made when the final head has arrived
  std::optional<std::string> decoding{};  // why the body could not be decoded: the transfer was stopped
};

size_t on_header(char* data, size_t size, size_t count, void* user) noexcept {
  auto& exchange = *static_cast<Exchange*>(user);
  size_t length = size * count;
  exchange.last_data = Clock::now();
  if (exchange.head_done) return length;  // trailers
  try {
    std::string_view line(data, length);
    if (line.starts_with("HTTP/")) {  // a new head: an interim one may come before the final
      exchange.content_type.reset();
      exchange.location.reset();
      exchange.content_encoding.clear();
      return length;
    }
    line = text::trim_ascii_whitespace(line);
    if (line.empty()) {
      long status = 0;
      curl_easy_getinfo(exchange.easy, CURLINFO_RESPONSE_CODE, &status);
      if (status < 200) return length;  // 1xx: the real head follows
      exchange.status = status;
      if (is_followed_redirect(status) && exchange.location && !exchange.location->empty()) {
        // Stop here: the body of a redirect is of no use, and the next URL
        // goes through the same checks as the first.
        exchange.redirect = true;
        return 0;
      }
      exchange.head_done = true;
      // A failing status needs no body: stop before downloading it.
      if (status < 200 || status > 299) return 0;
      auto decoder = BodyDecoder::create(exchange.content_encoding);
      if (!decoder) {
        exchange.decoding = std::move(decoder.error());
        return 0;
      }
      exchange.decoder.emplace(std::move(*decoder));
      return length;
    }
    size_t colon = line.find(':');
    if (colon == std::string_view::npos) return length;
    std::string_view name = line.substr(0, colon);
    std::string value(text::trim_ascii_whitespace(line.substr(colon + 1)));
    if (text::ascii_iequals(name, "Content-Type") && !exchange.content_type) {
      exchange.content_type = std::move(value);
    } else if (text::ascii_iequals(name, "Location") && !exchange.location) {
      exchange.location = std::move(value);
    } else if (text::ascii_iequals(name, "Content-Encoding")) {
      if (!exchange.content_encoding.empty()) exchange.content_encoding += ',';
      exchange.content_encoding += value;
    }
    return length;
  } catch (...) {
    return 0;
  }
}

size_t on_body(char* data, size_t size, size_t count, void* user) noexcept {
  auto& exchange = *static_cast<Exchange*>(user);
  exchange.last_data = Clock::now();
  try {
    auto keep = [&](std::string_view bytes) {
      if (exchange.body.size() + bytes.size() > exchange.max_body) {
        exchange.too_large = true;
        return false;
      }
      exchange.body.append(bytes);
      return true;
    };
    const std::string_view piece(data, size * count);
    if (!exchange.decoder) return keep(piece) ? piece.size() : 0;
    if (auto failed = exchange.decoder->write(piece, keep); failed) {
      if (!failed->empty()) exchange.decoding = std::move(*failed);
      return 0;
    }
    return piece.size();
  } catch (...) {
    return 0;
  }
}

struct TransferOutcome {
  CURLcode code = CURLE_OK;
  bool timed_out = false;
  std::string multi_failure{};  // the multi interface itself failed
};

// Runs one transfer through a multi handle so that we choose how long to
// wait: while no byte arrives for the response's bound before the final head
// (connecting included), then for the body's bound. A transfer that keeps
// sending runs as long as it needs; the body's size bound ends an endless one.
TransferOutcome run_transfer(CURLM* multi, Exchange& exchange, const HttpTimeouts& timeouts) {
  if (CURLMcode added = curl_multi_add_handle(multi, exchange.easy); added != CURLM_OK)
    return {CURLE_FAILED_INIT, false, curl_multi_strerror(added)};
  struct Detach {
    CURLM* multi;
    CURL* easy;
    ~Detach() { curl_multi_remove_handle(multi, easy); }
  } detach{multi, exchange.easy};

  for (;;) {
    int running = 0;
    if (CURLMcode code = curl_multi_perform(multi, &running); code != CURLM_OK)
      return {CURLE_FAILED_INIT, false, curl_multi_strerror(code)};
    int queued = 0;
    while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
      if (message->msg == CURLMSG_DONE) return {.code = message->data.result};
    }
    auto deadline = exchange.last_data + (exchange.head_done ? timeouts.body : timeouts.response);
    auto now = Clock::now();
    if (now >= deadline) return {.code = CURLE_OPERATION_TIMEDOUT, .timed_out = true};
    auto wait = std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count();
    int wait_ms = static_cast<int>(std::min<long long>(wait, INT_MAX));
    if (CURLMcode code = curl_multi_poll(multi, nullptr, 0, wait_ms, nullptr); code != CURLM_OK)
      return {CURLE_FAILED_INIT, false, curl_multi_strerror(code)};
  }
}

bool append_header(HeaderList& list, const std::string& line) {
  curl_slist* grown = curl_slist_append(list.get(), line.c_str());
  if (grown == nullptr) return false;
  (void)list.release();  // the same list, now one longer
  list.reset(grown);
  return true;
}

std::optional<HeaderList> request_headers(std::string_view accept, const std::string* authorization) {
  HeaderList list;
  // "Name;" is curl's way to send a header with an empty value; "Name:" would
  // drop it instead.
  bool ok = append_header(list, accept.empty() ? std::string("Accept;") : "Accept: " + std::string(accept)) &&
            append_header(list, "Accept-Language: " + std::string(kAcceptLanguage)) &&
            append_header(list, "User-Agent: " + std::string(kUserAgent)) &&
            // curl would add "Proxy-Connection: Keep-Alive" to proxied requests.
            append_header(list, "Proxy-Connection:") && (!authorization || append_header(list, *authorization));
  if (!ok) return std::nullopt;
  return list;
}

}  // namespace

std::expected<HttpResponse, HttpError> http_get(std::string_view url_text, std::string_view accept,
                                                const HttpTimeouts& timeouts) {
  if (CURLcode code = global_init(); code != CURLE_OK)
    return fail(HttpErrorKind::ClientCreation, curl_easy_strerror(code));
  if (accept.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos)
    return fail(HttpErrorKind::ClientCreation, "invalid Accept header value");

  // Declared before the easy handle, which points at them, so they outlive it.
  UrlHandle url(curl_url());
  HeaderList headers;
  char error_buffer[CURL_ERROR_SIZE] = "";
  Exchange exchange;
  EasyHandle easy(curl_easy_init());
  MultiHandle multi(curl_multi_init());
  if (!url || !easy || !multi) return fail(HttpErrorKind::ClientCreation, "out of memory");
  exchange.easy = easy.get();

  // The address as a browser requests it: parsed and serialised the WHATWG
  // way (percent-encoding, dot segments, the last '@' ending the credentials)
  // and without its fragment. Text that does not parse goes to curl as it is,
  // so that curl's own error describes it. No scheme is guessed: "example.com"
  // is not an http URL.
  std::string request_text(url_text);
  if (auto whatwg = url::Url::parse(url_text)) request_text = whatwg->serialize(true);
  CURLUcode parsed = request_text.find('\0') != std::string::npos
                         ? CURLUE_MALFORMED_INPUT
                         : curl_url_set(url.get(), CURLUPART_URL, request_text.c_str(), CURLU_NON_SUPPORT_SCHEME);
  if (parsed != CURLUE_OK) return fail(HttpErrorKind::Request, curl_url_strerror(parsed));
  std::vector<std::string> secrets;  // texts no message may show
  std::optional<Credentials> credentials = take_credentials(url.get(), secrets);

  CURL* handle = easy.get();
  std::string ca_file = env("SSL_CERT_FILE");
  std::string ca_dir = env("SSL_CERT_DIR");
  std::string no_proxy = env_lower_first("no_proxy", "NO_PROXY");
  CURLcode setup = CURLE_OK;
  auto set = [&](auto option, auto value) {
    if (setup == CURLE_OK) setup = curl_easy_setopt(handle, option, value);
  };
  set(CURLOPT_NOSIGNAL, 1L);
  set(CURLOPT_PROTOCOLS_STR, "http,https");
  set(CURLOPT_ERRORBUFFER, error_buffer);
  set(CURLOPT_HEADERFUNCTION, &on_header);
  set(CURLOPT_HEADERDATA, &exchange);
  set(CURLOPT_WRITEFUNCTION, &on_body);
  set(CURLOPT_WRITEDATA, &exchange);
  set(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);  // a proxy tunnel's head is not the response's
  set(CURLOPT_NOPROXY, no_proxy.c_str());
  // We ask for no compression (no Accept-Encoding goes out) and decode what a
  // server compresses unasked ourselves: curl's decoders would take a
  // compressed stream that stops early for a whole one.
  set(CURLOPT_HTTP_CONTENT_DECODING, 0L);
  // OpenSSL-based tools take these two variables as the trust store; curl
  // itself does not read them.
  if (!ca_file.empty()) {
    set(CURLOPT_CAINFO, ca_file.c_str());
    set(CURLOPT_PROXY_CAINFO, ca_file.c_str());
  }
  if (!ca_dir.empty()) {
    set(CURLOPT_CAPATH, ca_dir.c_str());
    set(CURLOPT_PROXY_CAPATH, ca_dir.c_str());
  }
  if (setup != CURLE_OK) return fail(HttpErrorKind::ClientCreation, curl_easy_strerror(setup));

  for (int redirects = 0;; ++redirects) {
    std::string scheme = url_part(url.get(), CURLUPART_SCHEME).value_or("");
    bool send_credentials = credentials && credentials->origin == origin_of(url.get());
    auto built = request_headers(accept, send_credentials ? &credentials->authorization : nullptr);
    if (!built) return fail(HttpErrorKind::ClientCreation, "out of memory");
    headers = std::move(*built);
    std::string proxy = proxy_for(scheme);  // empty: no proxy, and curl looks no further
    add_proxy_secrets(proxy, secrets);
    set(CURLOPT_HTTPHEADER, headers.get());
    set(CURLOPT_CURLU, url.get());
    set(CURLOPT_PROXY, proxy.c_str());
    if (setup != CURLE_OK) return fail(HttpErrorKind::ClientCreation, curl_easy_strerror(setup));

    exchange = Exchange{.easy = handle, .max_body = timeouts.max_body};
    error_buffer[0] = '\0';
    TransferOutcome outcome = run_transfer(multi.get(), exchange, timeouts);

    if (exchange.redirect) {
      if (redirects == kMaxRedirects)
        return fail(HttpErrorKind::Request, "too many redirects (more than " + std::to_string(kMaxRedirects) + ")");
      UrlHandle next(curl_url_dup(url.get()));
      if (!next) return fail(HttpErrorKind::ClientCreation, "out of memory");
      // A relative location resolves against the current URL, the WHATWG way
      // when both parse; curl resolves what does not.
      std::string target = *exchange.location;
      if (auto current = url::Url::parse(url_part(url.get(), CURLUPART_URL).value_or(""))) {
        if (auto joined = url::Url::parse(target, *current)) target = joined->serialize(true);
      }
      CURLUcode resolved = curl_url_set(next.get(), CURLUPART_URL, target.c_str(),
                                        CURLU_NON_SUPPORT_SCHEME | CURLU_URLENCODE | CURLU_ALLOW_SPACE);
      if (resolved != CURLUE_OK) {
        return fail(HttpErrorKind::Request,
                    without_secrets("invalid redirect location '" + mask_url_password(*exchange.location) +
                                        "': " + curl_url_strerror(resolved),
                                    secrets));
      }
      std::string next_scheme = url_part(next.get(), CURLUPART_SCHEME).value_or("");
      if (next_scheme != "http" && next_scheme != "https")
        return fail(HttpErrorKind::Request, "refused to follow a redirect to a '" + next_scheme +
                                                "' URL: only http and https are allowed");
      if (auto own = take_credentials(next.get(), secrets)) credentials = std::move(own);
      set(CURLOPT_CURLU, next.get());  // before the old URL goes
      url = std::move(next);
      continue;
    }

    auto failed_kind = exchange.head_done ? HttpErrorKind::Body : HttpErrorKind::Request;
    if (outcome.timed_out) {
      std::string detail = exchange.head_done ? "timed out after " + describe_duration(timeouts.body) +
                                                    " without data reading the response body"
                                              : "timed out after " + describe_duration(timeouts.response) +
                                                    " without data waiting for the response";
      return fail(failed_kind, std::move(detail));
    }
    if (exchange.head_done && (exchange.status < 200 || exchange.status > 299))
      return fail(HttpErrorKind::Status, status_line(exchange.status), exchange.status);
    if (exchange.too_large) return fail(HttpErrorKind::Body, "response body too large");
    if (exchange.decoding) return fail(HttpErrorKind::Body, *exchange.decoding);
    if (!outcome.multi_failure.empty()) return fail(failed_kind, outcome.multi_failure);
    if (outcome.code != CURLE_OK)
      return fail(failed_kind, without_secrets(curl_detail(outcome.code, error_buffer), secrets));
    if (!exchange.head_done) return fail(HttpErrorKind::Request, "the server sent no response");
    if (auto unfinished = exchange.decoder ? exchange.decoder->finish() : std::nullopt; unfinished)
      return fail(HttpErrorKind::Body, *unfinished);
    return HttpResponse{exchange.status, std::move(exchange.content_type), std::move(exchange.body)};
  }
}

}  // namespace vellumry::net
