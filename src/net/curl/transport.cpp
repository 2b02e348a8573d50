// The libcurl backend: one exchange through curl's multi interface, so that
// we choose how long to wait, and URLs read by curl's own parser, so that
// its errors describe what it refuses.
#include "net/transport.hpp"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "net/address.hpp"
#include "util/text.hpp"

namespace vellumry::net::transport {

namespace {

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

std::optional<std::string> url_part(CURLU* url, CURLUPart part, unsigned flags = 0) {
  char* raw = nullptr;
  if (curl_url_get(url, part, &raw, flags) != CURLUE_OK || raw == nullptr) return std::nullopt;
  std::unique_ptr<char, CurlStringDeleter> owned(raw);
  return std::string(raw);
}

}  // namespace

struct NativeAddress {
  UrlHandle url;
};

namespace {

CURLU* native(const Address& address) { return address.native->url.get(); }

// The parts the shared client reads, and the user-info moved out of the URL
// so that it stays out of the request target.
Address describe(UrlHandle url) {
  Address address;
  address.user = url_part(url.get(), CURLUPART_USER).value_or("");
  address.password = url_part(url.get(), CURLUPART_PASSWORD).value_or("");
  curl_url_set(url.get(), CURLUPART_USER, nullptr, 0);
  curl_url_set(url.get(), CURLUPART_PASSWORD, nullptr, 0);
  address.scheme = url_part(url.get(), CURLUPART_SCHEME).value_or("");
  address.host = url_part(url.get(), CURLUPART_HOST).value_or("");
  address.port = url_part(url.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT).value_or("");
  address.href = url_part(url.get(), CURLUPART_URL).value_or("");
  address.native = std::make_shared<NativeAddress>(std::move(url));
  return address;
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

// The callbacks' view of the exchange.
struct Transfer {
  CURL* easy = nullptr;
  Receiver* receiver = nullptr;
  bool public_only = false;  // connecting straight to the server: refuse non-public addresses
  std::string refused_address{};
  std::string_view refused_kind{};
};

// The address curl is about to connect to, as its bytes and as text.
std::vector<std::uint8_t> socket_address_bytes(const curl_sockaddr& address, std::string& text, std::uint16_t& port) {
  char shown[INET6_ADDRSTRLEN] = "";
  if (address.family == AF_INET) {
    const auto& in = reinterpret_cast<const sockaddr_in&>(address.addr);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(&in.sin_addr);
    ::inet_ntop(AF_INET, &in.sin_addr, shown, sizeof shown);
    text = shown;
    port = ntohs(in.sin_port);
    return {bytes, bytes + 4};
  }
  if (address.family == AF_INET6) {
    const auto& in6 = reinterpret_cast<const sockaddr_in6&>(address.addr);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(&in6.sin6_addr);
    ::inet_ntop(AF_INET6, &in6.sin6_addr, shown, sizeof shown);
    text = shown;
    port = ntohs(in6.sin6_port);
    return {bytes, bytes + 16};
  }
  return {};
}

// Every connection curl makes passes here with the address it resolved:
// the one place where no spelling of a URL and no answer of a name server
// can lead past the check.
curl_socket_t on_open_socket(void* user, curlsocktype, curl_sockaddr* address) noexcept {
  auto& transfer = *static_cast<Transfer*>(user);
  if (transfer.public_only) {
    std::string text;
    std::uint16_t port = 0;
    std::vector<std::uint8_t> bytes = socket_address_bytes(*address, text, port);
    std::string_view kind = bytes.empty() ? std::string_view("an unknown kind of") : non_public_kind(bytes, port);
    if (!kind.empty()) {
      if (transfer.refused_address.empty()) {
        transfer.refused_address = text;
        transfer.refused_kind = kind;
      }
      return CURL_SOCKET_BAD;
    }
  }
  // Not inherited by a child the program starts meanwhile.
  return ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
}

size_t on_header(char* data, size_t size, size_t count, void* user) noexcept {
  auto& transfer = *static_cast<Transfer*>(user);
  Receiver& receiver = *transfer.receiver;
  size_t length = size * count;
  receiver.touch();
  if (receiver.head_done()) return length;  // trailers
  try {
    std::string_view line(data, length);
    if (line.starts_with("HTTP/")) {  // a new head: an interim one may come before the final
      receiver.head_begins();
      return length;
    }
    if (text::trim_ascii_whitespace(line).empty()) {
      long status = 0;
      curl_easy_getinfo(transfer.easy, CURLINFO_RESPONSE_CODE, &status);
      if (status < 200) return length;  // 1xx: the real head follows
      return receiver.head_ends(status) ? length : 0;
    }
    receiver.head_field(line);
    return length;
  } catch (...) {
    return 0;
  }
}

size_t on_body(char* data, size_t size, size_t count, void* user) noexcept {
  auto& transfer = *static_cast<Transfer*>(user);
  transfer.receiver->touch();
  try {
    const std::string_view piece(data, size * count);
    return transfer.receiver->body(piece) ? piece.size() : 0;
  } catch (...) {
    return 0;
  }
}

bool append_header(HeaderList& list, const std::string& line) {
  curl_slist* grown = curl_slist_append(list.get(), line.c_str());
  if (grown == nullptr) return false;
  (void)list.release();  // the same list, now one longer
  list.reset(grown);
  return true;
}

std::optional<HeaderList> header_list(const std::vector<std::string>& lines) {
  HeaderList list;
  for (const std::string& line : lines) {
    // "Name;" is curl's way to send a header with an empty value; "Name:"
    // would drop it instead.
    bool empty = line.ends_with(':') && line.find(':') == line.size() - 1;
    if (!append_header(list, empty ? line.substr(0, line.size() - 1) + ";" : line)) return std::nullopt;
  }
  // curl would add "Proxy-Connection: Keep-Alive" to proxied requests.
  if (!append_header(list, "Proxy-Connection:")) return std::nullopt;
  return list;
}

class CurlSession final : public Session {
 public:
  CurlSession(EasyHandle easy, MultiHandle multi) : easy_(std::move(easy)), multi_(std::move(multi)) {}

  std::optional<std::string> configure();
  Outcome exchange(const Request& request, Receiver& receiver) override;

 private:
  Outcome run(Transfer& transfer);

  // Declared before the easy handle, which points at them, so they outlive it.
  std::shared_ptr<NativeAddress> url_;
  HeaderList headers_;
  std::string proxy_, no_proxy_, ca_file_, ca_dir_;
  char error_buffer_[CURL_ERROR_SIZE] = "";
  Transfer transfer_;
  EasyHandle easy_;
  MultiHandle multi_;
};

std::optional<std::string> CurlSession::configure() {
  CURL* handle = easy_.get();
  ca_file_ = std::getenv("SSL_CERT_FILE") ? std::getenv("SSL_CERT_FILE") : "";
  ca_dir_ = std::getenv("SSL_CERT_DIR") ? std::getenv("SSL_CERT_DIR") : "";
  CURLcode setup = CURLE_OK;
  auto set = [&](auto option, auto value) {
    if (setup == CURLE_OK) setup = curl_easy_setopt(handle, option, value);
  };
  set(CURLOPT_NOSIGNAL, 1L);
  set(CURLOPT_PROTOCOLS_STR, "http,https");
  set(CURLOPT_ERRORBUFFER, error_buffer_);
  set(CURLOPT_HEADERFUNCTION, &on_header);
  set(CURLOPT_HEADERDATA, &transfer_);
  set(CURLOPT_WRITEFUNCTION, &on_body);
  set(CURLOPT_WRITEDATA, &transfer_);
  set(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);  // a proxy tunnel's head is not the response's
  set(CURLOPT_OPENSOCKETFUNCTION, &on_open_socket);
  set(CURLOPT_OPENSOCKETDATA, &transfer_);
  // We ask for no compression (no Accept-Encoding goes out) and decode what a
  // server compresses unasked ourselves: curl's decoders would take a
  // compressed stream that stops early for a whole one.
  set(CURLOPT_HTTP_CONTENT_DECODING, 0L);
  // OpenSSL-based tools take these two variables as the trust store; curl
  // itself does not read them.
  if (!ca_file_.empty()) {
    set(CURLOPT_CAINFO, ca_file_.c_str());
    set(CURLOPT_PROXY_CAINFO, ca_file_.c_str());
  }
  if (!ca_dir_.empty()) {
    set(CURLOPT_CAPATH, ca_dir_.c_str());
    set(CURLOPT_PROXY_CAPATH, ca_dir_.c_str());
  }
  if (setup != CURLE_OK) return curl_easy_strerror(setup);
  return std::nullopt;
}

Outcome CurlSession::exchange(const Request& request, Receiver& receiver) {
  CURL* handle = easy_.get();
  auto built = header_list(request.headers);
  if (!built) return {Outcome::Kind::Setup, "out of memory"};
  CURLcode setup = CURLE_OK;
  auto set = [&](auto option, auto value) {
    if (setup == CURLE_OK) setup = curl_easy_setopt(handle, option, value);
  };
  set(CURLOPT_HTTPHEADER, built->get());
  set(CURLOPT_CURLU, native(*request.address));
  headers_ = std::move(*built);
  url_ = request.address->native;  // kept while the easy handle points at it
  // No proxy is an empty one: curl then looks no further. curl checks
  // no_proxy itself as well.
  proxy_ = request.bypass_proxy ? "" : request.proxy;
  const bool proxied = !proxy_.empty();
  const bool public_only = request.timeouts->public_only;
  // Checking addresses, the proxy decision is ours alone: curl must not go
  // straight to a host we take to be behind the proxy, unchecked.
  no_proxy_ = public_only ? "" : request.no_proxy;
  set(CURLOPT_NOPROXY, no_proxy_.c_str());
  set(CURLOPT_PROXY, proxy_.c_str());
  if (setup != CURLE_OK) return {Outcome::Kind::Setup, curl_easy_strerror(setup)};

  transfer_ = Transfer{handle, &receiver, public_only && !proxied};
  error_buffer_[0] = '\0';
  Outcome outcome = run(transfer_);
  // An address refused while another one served counts for nothing.
  if (outcome.kind == Outcome::Kind::Failed && !transfer_.refused_address.empty()) {
    outcome.refused_address = std::move(transfer_.refused_address);
    outcome.refused_kind = transfer_.refused_kind;
  }
  char* peer = nullptr;
  long peer_port = 0;
  if (!proxied && curl_easy_getinfo(handle, CURLINFO_PRIMARY_IP, &peer) == CURLE_OK && peer != nullptr) {
    outcome.peer = peer;
    if (curl_easy_getinfo(handle, CURLINFO_PRIMARY_PORT, &peer_port) == CURLE_OK)
      outcome.peer_port = static_cast<std::uint16_t>(peer_port);
  }
  return outcome;
}

// Runs one transfer through the multi handle: while no byte arrives for the
// receiver's deadline. A transfer that keeps sending runs as long as it
// needs; the body's size bound ends an endless one.
Outcome CurlSession::run(Transfer& transfer) {
  CURLM* multi = multi_.get();
  if (CURLMcode added = curl_multi_add_handle(multi, transfer.easy); added != CURLM_OK)
    return {Outcome::Kind::Failed, curl_multi_strerror(added), false};
  struct Detach {
    CURLM* multi;
    CURL* easy;
    ~Detach() { curl_multi_remove_handle(multi, easy); }
  } detach{multi, transfer.easy};

  for (;;) {
    int running = 0;
    if (CURLMcode code = curl_multi_perform(multi, &running); code != CURLM_OK)
      return {Outcome::Kind::Failed, curl_multi_strerror(code), false};
    int queued = 0;
    while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
      if (message->msg != CURLMSG_DONE) continue;
      CURLcode code = message->data.result;
      if (code == CURLE_OK) return {};
      // curl refuses a head line past its limit as if memory had run out.
      if (code == CURLE_OUT_OF_MEMORY && !transfer.receiver->head_done())
        return {Outcome::Kind::Failed, std::string(kHeaderTooLarge)};
      return {Outcome::Kind::Failed, curl_detail(code, error_buffer_)};
    }
    auto deadline = transfer.receiver->deadline();
    auto now = Clock::now();
    if (now >= deadline) return {Outcome::Kind::TimedOut};
    auto wait = std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count();
    int wait_ms = static_cast<int>(std::min<long long>(wait, INT_MAX));
    if (CURLMcode code = curl_multi_poll(multi, nullptr, 0, wait_ms, nullptr); code != CURLM_OK)
      return {Outcome::Kind::Failed, curl_multi_strerror(code), false};
  }
}

}  // namespace

std::expected<Address, std::string> parse_address(std::string_view text) {
  if (CURLcode code = global_init(); code != CURLE_OK) return std::unexpected(curl_easy_strerror(code));
  UrlHandle url(curl_url());
  if (!url) return std::unexpected("out of memory");
  std::string owned(text);
  CURLUcode parsed = owned.find('\0') != std::string::npos
                         ? CURLUE_MALFORMED_INPUT
                         : curl_url_set(url.get(), CURLUPART_URL, owned.c_str(), CURLU_NON_SUPPORT_SCHEME);
  if (parsed != CURLUE_OK) return std::unexpected(curl_url_strerror(parsed));
  return describe(std::move(url));
}

std::expected<Address, std::string> resolve_address(const Address& base, std::string_view location) {
  UrlHandle next(curl_url_dup(native(base)));
  if (!next) return std::unexpected("out of memory");
  std::string target(location);
  CURLUcode resolved = curl_url_set(next.get(), CURLUPART_URL, target.c_str(),
                                    CURLU_NON_SUPPORT_SCHEME | CURLU_URLENCODE | CURLU_ALLOW_SPACE);
  if (resolved != CURLUE_OK) return std::unexpected(curl_url_strerror(resolved));
  return describe(std::move(next));
}

std::expected<std::unique_ptr<Session>, std::string> open_session() {
  if (CURLcode code = global_init(); code != CURLE_OK) return std::unexpected(curl_easy_strerror(code));
  EasyHandle easy(curl_easy_init());
  MultiHandle multi(curl_multi_init());
  if (!easy || !multi) return std::unexpected("out of memory");
  auto session = std::make_unique<CurlSession>(std::move(easy), std::move(multi));
  if (auto failed = session->configure()) return std::unexpected(std::move(*failed));
  return session;
}

}  // namespace vellumry::net::transport
