// The WinHTTP backend: one exchange over Windows' own HTTP stack, which
// trusts the system's certificate store. WinHTTP follows no redirect, keeps
// no cookies and answers no authentication challenge here: the shared client
// decides all of that, as on Linux. Its error codes are told in the words
// the Linux build uses for the same cause.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <winhttp.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "net/address.hpp"
#include "net/transport.hpp"
#include "platform/windows/win32.hpp"
#include "url/url.hpp"
#include "util/text.hpp"

namespace vellumry::net::transport {

namespace {

using platform::win32::narrow;
using platform::win32::widen;

struct InternetDeleter {
  void operator()(void* handle) const { ::WinHttpCloseHandle(handle); }
};
using Internet = std::unique_ptr<void, InternetDeleter>;

}  // namespace

struct NativeAddress {
  url::Url url;
};

namespace {

const url::Url& native(const Address& address) { return address.native->url; }

Address describe(url::Url url) {
  Address address;
  address.user = std::string(url.username());
  address.password = std::string(url.password());
  url.remove_credentials();
  url.remove_fragment();
  address.scheme = std::string(url.scheme());
  address.host = url.hostname();
  std::string port = url.port_string();
  address.port = !port.empty() ? port : address.scheme == "https" ? "443" : address.scheme == "http" ? "80" : "";
  address.href = url.href();
  address.native = std::make_shared<NativeAddress>(std::move(url));
  return address;
}

// Why a text is no URL, in the words curl's parser uses for the same fault.
std::string describe_bad_url(std::string_view text) {
  if (text.find('\0') != std::string_view::npos) return "Malformed input to a URL function";
  size_t colon = text.find(':');
  size_t first_slash = text.find('/');
  if (colon == std::string_view::npos || (first_slash != std::string_view::npos && first_slash < colon))
    return "Bad scheme";
  std::string_view rest = text.substr(colon + 1);
  if (!rest.starts_with("//")) return "Bad scheme";
  rest.remove_prefix(2);
  std::string_view authority = rest.substr(0, std::min(rest.find_first_of("/?#"), rest.size()));
  if (size_t at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
  if (authority.empty() || authority.front() == ':') return "No host part in the URL";
  constexpr std::string_view kBadPort = "Port number was not a decimal number between 0 and 65535";
  if (authority.front() == '[') {
    size_t close = authority.find(']');
    if (close == std::string_view::npos) return "Bad IPv6 address";
    authority.remove_prefix(close + 1);
    if (authority.empty()) return "Bad IPv6 address";
    if (authority.front() != ':') return std::string(kBadPort);
  }
  if (size_t port_colon = authority.rfind(':'); port_colon != std::string_view::npos) {
    std::string_view digits = authority.substr(port_colon + 1);
    unsigned port = 0;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), port);
    if (!digits.empty() && (error != std::errc() || end != digits.data() + digits.size() || port > 65535))
      return std::string(kBadPort);
  }
  return "Bad hostname";
}

// A proxy setting read the way curl reads it: an optional scheme (http when
// none), optional user-info, a host and a port (1080 when none).
struct Proxy {
  std::string scheme;
  std::wstring host_and_port;  // as WinHTTP takes a named proxy
  std::string user, password;  // decoded
};

std::expected<Proxy, std::string> read_proxy(const std::string& setting) {
  Proxy proxy;
  std::string_view rest = setting;
  if (size_t sep = rest.find("://"); sep != std::string_view::npos) {
    proxy.scheme = text::ascii_lower(rest.substr(0, sep));
    rest.remove_prefix(sep + 3);
  } else {
    proxy.scheme = "http";
  }
  if (proxy.scheme != "http") {  // WinHTTP speaks to HTTP proxies only
    return std::unexpected("Couldn't connect to server: Unsupported proxy scheme for '" + setting + "'");
  }
  rest = rest.substr(0, std::min(rest.find_first_of("/?#"), rest.size()));
  if (size_t at = rest.rfind('@'); at != std::string_view::npos) {
    std::string_view userinfo = rest.substr(0, at);
    size_t colon = userinfo.find(':');
    proxy.user = url::percent_decode(userinfo.substr(0, colon));
    if (colon != std::string_view::npos) proxy.password = url::percent_decode(userinfo.substr(colon + 1));
    rest.remove_prefix(at + 1);
  }
  auto syntax = [&] {
    return std::unexpected("Couldn't resolve proxy name: Unsupported proxy syntax in '" + setting + "'");
  };
  std::string_view host = rest;
  std::string_view port = "1080";
  if (rest.starts_with('[')) {
    size_t close = rest.find(']');
    if (close == std::string_view::npos) return syntax();
    host = rest.substr(0, close + 1);
    std::string_view after = rest.substr(close + 1);
    if (!after.empty()) {
      if (after.front() != ':') return syntax();
      port = after.substr(1);
    }
  } else if (size_t colon = rest.rfind(':'); colon != std::string_view::npos) {
    host = rest.substr(0, colon);
    port = rest.substr(colon + 1);
  }
  unsigned number = 0;
  auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), number);
  if (host.empty() || port.empty() || error != std::errc() || end != port.data() + port.size() || number > 65535)
    return syntax();
  proxy.host_and_port = widen(host) + L":" + std::to_wstring(number);
  return proxy;
}

// The system's proxy configuration, read once: Internet Options' settings
// for the current user, and whether to detect a proxy automatically.
struct SystemProxies {
  std::wstring named;             // a fixed proxy list, or empty
  std::wstring bypass;            // its bypass list
  std::wstring auto_config_url;   // a PAC file named in the settings
  bool auto_detect = true;        // WPAD: when the settings ask for it, or when they name nothing
};

const SystemProxies& system_proxies() {
  static const SystemProxies proxies = [] {
    SystemProxies found;
    WINHTTP_CURRENT_USER_IE_PROXY_CONFIG config{};
    if (::WinHttpGetIEProxyConfigForCurrentUser(&config)) {
      if (config.lpszProxy) found.named = config.lpszProxy;
      if (config.lpszProxyBypass) found.bypass = config.lpszProxyBypass;
      if (config.lpszAutoConfigUrl) found.auto_config_url = config.lpszAutoConfigUrl;
      found.auto_detect = config.fAutoDetect || (found.named.empty() && found.auto_config_url.empty());
      for (LPWSTR text : {config.lpszProxy, config.lpszProxyBypass, config.lpszAutoConfigUrl})
        if (text) ::GlobalFree(text);
    }
    return found;
  }();
  return proxies;
}

// Automatic detection that found nothing once is not tried again: it costs
// every request the same wait.
bool detection_failed = false;
std::mutex detection_mutex;

// The proxy for one request, as WinHTTP takes it.
struct ProxyChoice {
  DWORD access = WINHTTP_ACCESS_TYPE_NO_PROXY;
  std::wstring proxy, bypass;
};

// The proxy the system's configuration names for this URL, if any.
ProxyChoice system_proxy(HINTERNET session, const std::wstring& url) {
  const SystemProxies& proxies = system_proxies();
  WINHTTP_AUTOPROXY_OPTIONS options{};
  bool automatic = false;
  if (!proxies.auto_config_url.empty()) {
    options.dwFlags = WINHTTP_AUTOPROXY_CONFIG_URL;
    options.lpszAutoConfigUrl = proxies.auto_config_url.c_str();
    automatic = true;
  } else if (proxies.auto_detect) {
    std::lock_guard lock(detection_mutex);
    automatic = !detection_failed;
    options.dwFlags = WINHTTP_AUTOPROXY_AUTO_DETECT;
    options.dwAutoDetectFlags = WINHTTP_AUTO_DETECT_TYPE_DHCP | WINHTTP_AUTO_DETECT_TYPE_DNS_A;
  }
  if (automatic) {
    options.fAutoLogonIfChallenged = FALSE;
    WINHTTP_PROXY_INFO info{};
    if (::WinHttpGetProxyForUrl(session, url.c_str(), &options, &info)) {
      ProxyChoice choice{info.dwAccessType, info.lpszProxy ? info.lpszProxy : L"",
                         info.lpszProxyBypass ? info.lpszProxyBypass : L""};
      if (info.lpszProxy) ::GlobalFree(info.lpszProxy);
      if (info.lpszProxyBypass) ::GlobalFree(info.lpszProxyBypass);
      if (choice.proxy.empty()) choice.access = WINHTTP_ACCESS_TYPE_NO_PROXY;
      return choice;
    }
    if (options.dwFlags == WINHTTP_AUTOPROXY_AUTO_DETECT) {
      std::lock_guard lock(detection_mutex);
      detection_failed = true;
    }
  }
  if (!proxies.named.empty()) return {WINHTTP_ACCESS_TYPE_NAMED_PROXY, proxies.named, proxies.bypass};
  return {};
}

std::string winhttp_message(DWORD code) {
  wchar_t* buffer = nullptr;
  DWORD length = ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_HMODULE |
                                      FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                  ::GetModuleHandleW(L"winhttp.dll"), code, 0, reinterpret_cast<LPWSTR>(&buffer), 0,
                                  nullptr);
  std::string text = length && buffer ? narrow(std::wstring_view(buffer, length)) : "";
  if (buffer) ::LocalFree(buffer);
  text = std::string(text::trim_ascii_whitespace(text));
  while (text.ends_with('.')) text.pop_back();
  std::string number = "WinHTTP error " + std::to_string(code);
  return text.empty() ? number : text + " (" + number + ")";
}

// What the status callback learns: a refused certificate, the address
// connected to.
struct StatusSeen {
  DWORD secure_flags = 0;
  std::string connected;  // the server's address as WinHTTP reports it, last connection
};

void CALLBACK on_status(HINTERNET, DWORD_PTR context, DWORD status, LPVOID info, DWORD length) {
  if (!context || !info) return;
  auto& seen = *reinterpret_cast<StatusSeen*>(context);
  if (status == WINHTTP_CALLBACK_STATUS_SECURE_FAILURE && length >= sizeof(DWORD)) {
    seen.secure_flags |= *static_cast<DWORD*>(info);
  } else if (status == WINHTTP_CALLBACK_STATUS_CONNECTING_TO_SERVER ||
             status == WINHTTP_CALLBACK_STATUS_CONNECTED_TO_SERVER) {
    const auto* text = static_cast<const wchar_t*>(info);
    std::wstring_view address(text, std::wcslen(text));
    seen.connected = narrow(address);
  }
}

// The addresses a name resolves to, as the system resolves it for WinHTTP;
// nothing when it does not resolve (WinHTTP then says so itself).
std::vector<std::pair<std::vector<std::uint8_t>, std::string>> resolve(const std::string& host) {
  static const bool started = [] {
    WSADATA data{};
    return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  std::vector<std::pair<std::vector<std::uint8_t>, std::string>> found;
  if (!started) return found;
  ADDRINFOW hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  ADDRINFOW* list = nullptr;
  if (::GetAddrInfoW(widen(host).c_str(), nullptr, &hints, &list) != 0) return found;
  for (ADDRINFOW* entry = list; entry; entry = entry->ai_next) {
    wchar_t shown[INET6_ADDRSTRLEN] = L"";
    if (entry->ai_family == AF_INET) {
      auto* in = reinterpret_cast<sockaddr_in*>(entry->ai_addr);
      const auto* bytes = reinterpret_cast<const std::uint8_t*>(&in->sin_addr);
      ::InetNtopW(AF_INET, &in->sin_addr, shown, INET6_ADDRSTRLEN);
      found.emplace_back(std::vector<std::uint8_t>(bytes, bytes + 4), narrow(shown));
    } else if (entry->ai_family == AF_INET6) {
      auto* in6 = reinterpret_cast<sockaddr_in6*>(entry->ai_addr);
      const auto* bytes = reinterpret_cast<const std::uint8_t*>(&in6->sin6_addr);
      ::InetNtopW(AF_INET6, &in6->sin6_addr, shown, INET6_ADDRSTRLEN);
      found.emplace_back(std::vector<std::uint8_t>(bytes, bytes + 16), narrow(shown));
    }
  }
  ::FreeAddrInfoW(list);
  return found;
}

std::string certificate_problem(DWORD code, DWORD flags, const std::string& host) {
  std::string problem;
  if (code == ERROR_WINHTTP_SECURE_CERT_REVOKED || (flags & WINHTTP_CALLBACK_STATUS_FLAG_CERT_REVOKED)) {
    problem = "the certificate of '" + host + "' has been revoked";
  } else if (code == ERROR_WINHTTP_SECURE_CERT_CN_INVALID || (flags & WINHTTP_CALLBACK_STATUS_FLAG_CERT_CN_INVALID)) {
    problem = "the certificate of '" + host + "' is not issued for that name";
  } else if (code == ERROR_WINHTTP_SECURE_CERT_DATE_INVALID ||
             (flags & WINHTTP_CALLBACK_STATUS_FLAG_CERT_DATE_INVALID)) {
    problem = "the certificate of '" + host + "' has expired or is not yet valid";
  } else if (code == ERROR_WINHTTP_SECURE_INVALID_CA || (flags & WINHTTP_CALLBACK_STATUS_FLAG_INVALID_CA)) {
    problem = "the certificate of '" + host + "' is not issued by an authority the system trusts";
  } else if (code == ERROR_WINHTTP_SECURE_CERT_REV_FAILED ||
             (flags & WINHTTP_CALLBACK_STATUS_FLAG_CERT_REV_FAILED)) {
    problem = "whether the certificate of '" + host + "' has been revoked could not be checked";
  } else if (code == ERROR_WINHTTP_SECURE_INVALID_CERT || (flags & WINHTTP_CALLBACK_STATUS_FLAG_INVALID_CERT)) {
    problem = "the certificate of '" + host + "' is not valid";
  } else if (code == ERROR_WINHTTP_SECURE_FAILURE) {
    problem = "the certificate of '" + host + "' was refused";
  } else if (code == ERROR_WINHTTP_SECURE_CHANNEL_ERROR) {
    // Under wine an untrusted certificate ends the handshake with no more
    // than this.
    problem = "the system refused the certificate of '" + host + "', or no secure connection to it could be made";
  } else {
    return "";
  }
  return "SSL peer certificate or SSH remote key was not OK: SSL certificate problem: " + problem;
}

// The text for a failed WinHTTP call, in curl's words where the cause is
// the same.
std::string describe_failure(DWORD code, DWORD secure_flags, const Address& address, const std::string& proxy,
                             std::chrono::milliseconds elapsed, bool head_done) {
  bool proxied = !proxy.empty();
  std::string host = address.host;
  std::string port = address.port;
  if (proxied) {
    std::string_view rest = proxy;
    if (size_t sep = rest.find("://"); sep != std::string_view::npos) rest.remove_prefix(sep + 3);
    rest = rest.substr(0, std::min(rest.find_first_of("/?#"), rest.size()));
    if (size_t at = rest.rfind('@'); at != std::string_view::npos) rest.remove_prefix(at + 1);
    size_t colon = rest.rfind(':');
    bool has_port = colon != std::string_view::npos && rest.find(']', colon) == std::string_view::npos;
    host = std::string(has_port ? rest.substr(0, colon) : rest);
    port = has_port ? std::string(rest.substr(colon + 1)) : "1080";
  }
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  if (auto problem = certificate_problem(code, secure_flags, address.host); !problem.empty()) return problem;
  switch (code) {
    case ERROR_WINHTTP_NAME_NOT_RESOLVED:
      return proxied ? "Couldn't resolve proxy name: Could not resolve proxy: " + host
                     : "Couldn't resolve host name: Could not resolve host: " + host;
    case ERROR_WINHTTP_CANNOT_CONNECT:
      return "Couldn't connect to server: Failed to connect to " + host + " port " + port + " after " +
             std::to_string(elapsed.count()) + " ms: Couldn't connect to server";
    case ERROR_WINHTTP_CONNECTION_ERROR:
    case ERROR_WINHTTP_INVALID_SERVER_RESPONSE:
      if (head_done) return "Transferred a partial file: transfer closed with outstanding read data remaining";
      return code == ERROR_WINHTTP_CONNECTION_ERROR ? "Server returned nothing (no headers, no data): Empty reply from server"
                                                    : "Weird server reply: the connection ended without an HTTP response";
    case ERROR_WINHTTP_UNRECOGNIZED_SCHEME:
      return "Unsupported protocol: Protocol \"" + address.scheme + "\" not supported";
    case ERROR_WINHTTP_HEADER_SIZE_OVERFLOW:
      return std::string(kHeaderTooLarge);
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return "Out of memory";
    default:
      return winhttp_message(code);
  }
}

std::optional<DWORD> query_number(HINTERNET request, DWORD what) {
  DWORD value = 0;
  DWORD size = sizeof value;
  if (!::WinHttpQueryHeaders(request, what | WINHTTP_QUERY_FLAG_NUMBER, WINHTTP_HEADER_NAME_BY_INDEX, &value, &size,
                             WINHTTP_NO_HEADER_INDEX))
    return std::nullopt;
  return value;
}

// The head as WinHTTP keeps it, one line after another. WinHTTP made the
// bytes UTF-16 through the ANSI code page; the same code page turns them
// back.
std::vector<std::string> head_lines(HINTERNET request) {
  DWORD size = 0;
  ::WinHttpQueryHeaders(request, WINHTTP_QUERY_RAW_HEADERS_CRLF, WINHTTP_HEADER_NAME_BY_INDEX, WINHTTP_NO_OUTPUT_BUFFER,
                        &size, WINHTTP_NO_HEADER_INDEX);
  std::vector<std::string> lines;
  if (size == 0) return lines;
  std::wstring raw(size / sizeof(wchar_t) + 1, L'\0');
  if (!::WinHttpQueryHeaders(request, WINHTTP_QUERY_RAW_HEADERS_CRLF, WINHTTP_HEADER_NAME_BY_INDEX, raw.data(),
                             &size, WINHTTP_NO_HEADER_INDEX))
    return lines;
  raw.resize(size / sizeof(wchar_t));
  std::string head = narrow(raw, CP_ACP);
  for (size_t start = 0; start < head.size();) {
    size_t end = std::min(head.find('\n', start), head.size());
    std::string_view line = std::string_view(head).substr(start, end - start);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.emplace_back(line);
    start = end + 1;
  }
  return lines;
}

// Wine reports a receive time-out as the socket's own error.
bool is_timeout(DWORD code) { return code == ERROR_WINHTTP_TIMEOUT || code == WSAETIMEDOUT; }

// Wine's WinHTTP copies every header of a request into the CONNECT that
// opens a proxy's tunnel, where the proxy reads them: credentials meant for
// the server must not go that way.
bool copies_headers_into_tunnels() {
  static const bool wine = ::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
  return wine;
}

DWORD clamp_ms(std::chrono::milliseconds bound) {
  return static_cast<DWORD>(std::clamp<long long>(bound.count(), 1, 0x7FFFFFFF));
}

class WinHttpSession final : public Session {
 public:
  explicit WinHttpSession(Internet session) : session_(std::move(session)) {}
  Outcome exchange(const Request& request, Receiver& receiver) override;

 private:
  // A session whose proxy is the one given: a WinHTTP session takes its
  // proxy when it is opened (wine reads no other), so a redirect to a URL
  // with another proxy opens another.
  HINTERNET session_for(const ProxyChoice& choice);

  Internet session_;  // without a proxy; also asks the system which one to use
  Internet proxied_;
  std::optional<ProxyChoice> proxied_choice_;
};

HINTERNET WinHttpSession::session_for(const ProxyChoice& choice) {
  if (choice.access != WINHTTP_ACCESS_TYPE_NAMED_PROXY) return session_.get();
  if (!proxied_choice_ || proxied_choice_->proxy != choice.proxy || proxied_choice_->bypass != choice.bypass) {
    proxied_.reset(::WinHttpOpen(nullptr, WINHTTP_ACCESS_TYPE_NAMED_PROXY, choice.proxy.c_str(),
                                 choice.bypass.empty() ? WINHTTP_NO_PROXY_BYPASS : choice.bypass.c_str(), 0));
    proxied_choice_ = choice;
  }
  return proxied_.get();
}

Outcome WinHttpSession::exchange(const Request& request, Receiver& receiver) {
  const Address& address = *request.address;
  const HttpTimeouts& timeouts = *request.timeouts;
  const auto started = Clock::now();
  const url::Url& url = native(address);
  if (address.scheme != "http" && address.scheme != "https")
    return {Outcome::Kind::Failed, "Unsupported protocol: Protocol \"" + address.scheme + "\" not supported"};

  std::optional<Proxy> proxy;
  bool use_environment = !request.proxy.empty();
  if (use_environment && !request.bypass_proxy) {
    auto read = read_proxy(request.proxy);
    if (!read) return {Outcome::Kind::Failed, read.error()};
    proxy = std::move(*read);
  }

  ProxyChoice choice;
  if (proxy) {
    choice = {WINHTTP_ACCESS_TYPE_NAMED_PROXY, proxy->host_and_port, L""};
  } else if (!use_environment) {
    choice = system_proxy(session_.get(), widen(address.href));
  }
  HINTERNET session = session_for(choice);
  bool tunnelled = address.scheme == "https" && choice.access == WINHTTP_ACCESS_TYPE_NAMED_PROXY;
  bool with_credentials = std::ranges::any_of(
      request.headers, [](const std::string& line) { return line.starts_with("Authorization:"); });
  if (tunnelled && with_credentials && copies_headers_into_tunnels()) {
    return {Outcome::Kind::Failed,
            "refused to send the URL's credentials through the proxy's tunnel: under wine, WinHTTP would show "
            "them to the proxy"};
  }

  std::string host = url.hostname();
  if (host.size() >= 2 && host.front() == '[') host = host.substr(1, host.size() - 2);
  // Straight to the server: its name is resolved and every address it has
  // checked before WinHTTP connects, and the address WinHTTP then reports
  // is checked again (the name's answer may change in between).
  const bool check_peer = timeouts.public_only && choice.access != WINHTTP_ACCESS_TYPE_NAMED_PROXY;
  const auto server_port = static_cast<std::uint16_t>(std::stoi(address.port));
  if (check_peer && !address_bytes(host)) {
    for (const auto& [bytes, shown] : resolve(host)) {
      if (std::string_view kind = non_public_kind(bytes, server_port); !kind.empty()) {
        Outcome refused{Outcome::Kind::Failed, "refused to connect"};
        refused.refused_address = shown;
        refused.refused_kind = kind;
        return refused;
      }
    }
  }
  // The scheme's own port is left to WinHTTP, which then names none in a
  // proxy's request target, as curl does.
  INTERNET_PORT port = url.port() ? static_cast<INTERNET_PORT>(std::stoi(address.port)) : INTERNET_DEFAULT_PORT;
  Internet connection(session ? ::WinHttpConnect(session, widen(host).c_str(), port, 0) : nullptr);
  auto failure = [&](DWORD code, DWORD secure_flags = 0) {
    auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started);
    if (is_timeout(code)) return Outcome{Outcome::Kind::TimedOut};
    return Outcome{Outcome::Kind::Failed,
                   describe_failure(code, secure_flags, address, proxy ? request.proxy : "", elapsed,
                                    receiver.head_done())};
  };
  if (!connection) return failure(::GetLastError());

  std::string target = url.pathname();
  if (auto query = url.query()) target += "?" + std::string(*query);
  DWORD flags = WINHTTP_FLAG_ESCAPE_DISABLE | WINHTTP_FLAG_ESCAPE_DISABLE_QUERY;
  if (address.scheme == "https") flags |= WINHTTP_FLAG_SECURE;
  Internet handle(::WinHttpOpenRequest(connection.get(), L"GET", widen(target).c_str(), nullptr, WINHTTP_NO_REFERER,
                                       WINHTTP_DEFAULT_ACCEPT_TYPES, flags));
  if (!handle) return failure(::GetLastError());
  HINTERNET r = handle.get();

  bool proxy_credentials = proxy && (!proxy->user.empty() || !proxy->password.empty());
  // The shared client follows redirects, sends credentials and decides on
  // cookies (none): WinHTTP does none of it on its own, but for answering
  // the proxy's challenge with the proxy's credentials.
  DWORD option = WINHTTP_OPTION_REDIRECT_POLICY_NEVER;
  ::WinHttpSetOption(r, WINHTTP_OPTION_REDIRECT_POLICY, &option, sizeof option);
  option = WINHTTP_DISABLE_COOKIES | WINHTTP_DISABLE_REDIRECTS;
  if (!proxy_credentials) option |= WINHTTP_DISABLE_AUTHENTICATION;
  ::WinHttpSetOption(r, WINHTTP_OPTION_DISABLE_FEATURE, &option, sizeof option);
  option = WINHTTP_AUTOLOGON_SECURITY_LEVEL_HIGH;
  ::WinHttpSetOption(r, WINHTTP_OPTION_AUTOLOGON_POLICY, &option, sizeof option);
  int response_ms = static_cast<int>(clamp_ms(timeouts.response));
  ::WinHttpSetTimeouts(r, response_ms, response_ms, response_ms, response_ms);
  DWORD head_ms = static_cast<DWORD>(response_ms);
  ::WinHttpSetOption(r, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &head_ms, sizeof head_ms);

  if (proxy_credentials) {
    // For the tunnel of an https URL, which no header of ours reaches.
    ::WinHttpSetCredentials(r, WINHTTP_AUTH_TARGET_PROXY, WINHTTP_AUTH_SCHEME_BASIC, widen(proxy->user).c_str(),
                            widen(proxy->password).c_str(), nullptr);
  }

  StatusSeen seen;
  DWORD_PTR context = reinterpret_cast<DWORD_PTR>(&seen);
  ::WinHttpSetOption(r, WINHTTP_OPTION_CONTEXT_VALUE, &context, sizeof context);
  ::WinHttpSetStatusCallback(r, &on_status, WINHTTP_CALLBACK_FLAG_SECURE_FAILURE | WINHTTP_CALLBACK_FLAG_CONNECT_TO_SERVER,
                             0);

  // Host first and then the shared client's headers, in its order, as curl
  // sends them.
  std::vector<std::string> lines{"Host: " + url.host_and_port()};
  // An http URL's request goes to the proxy itself: its credentials go
  // along at once, as curl sends them.
  if (proxy_credentials && address.scheme == "http")
    lines.push_back("Proxy-Authorization: " + basic_credentials(proxy->user, proxy->password));
  lines.insert(lines.end(), request.headers.begin(), request.headers.end());
  for (const std::string& line : lines) {
    std::wstring wide = widen(line, CP_ACP);
    if (!::WinHttpAddRequestHeaders(r, wide.c_str(), static_cast<DWORD>(wide.size()),
                                    WINHTTP_ADDREQ_FLAG_ADD | WINHTTP_ADDREQ_FLAG_REPLACE))
      return {Outcome::Kind::Setup, "cannot add the request header '" + line.substr(0, line.find(':')) + "'"};
  }

  if (!::WinHttpSendRequest(r, WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0, 0, 0))
    return failure(::GetLastError(), seen.secure_flags);
  // WinHTTP connects by itself: the address it reports having reached is
  // checked before anything of the answer is taken.
  auto refused_connection = [&]() -> std::optional<Outcome> {
    if (!check_peer || seen.connected.empty()) return std::nullopt;
    auto bytes = address_bytes(seen.connected);
    std::string_view kind = bytes ? non_public_kind(*bytes, server_port) : std::string_view("an unknown kind of");
    if (kind.empty()) return std::nullopt;
    Outcome refused{Outcome::Kind::Failed, "refused to connect"};
    refused.refused_address = seen.connected;
    refused.refused_kind = kind;
    return refused;
  };
  if (auto refused = refused_connection()) return *refused;
  if (!::WinHttpReceiveResponse(r, nullptr)) return failure(::GetLastError(), seen.secure_flags);
  if (auto refused = refused_connection()) return *refused;
  receiver.touch();
  // The exchange ended as it should, with the address it reached when that
  // was the server's own.
  auto completed = [&] {
    Outcome outcome;
    if (choice.access != WINHTTP_ACCESS_TYPE_NAMED_PROXY) {
      outcome.peer = seen.connected;
      outcome.peer_port = server_port;
    }
    return outcome;
  };

  receiver.head_begins();
  std::vector<std::string> head = head_lines(r);
  for (size_t i = 1; i < head.size(); ++i)
    if (!head[i].empty()) receiver.head_field(head[i]);
  long status = static_cast<long>(query_number(r, WINHTTP_QUERY_STATUS_CODE).value_or(0));
  if (status < 200) return {Outcome::Kind::Failed, "Weird server reply: the server's answer is not HTTP"};
  if (!receiver.head_ends(status)) return completed();

  // From here the body's own bound counts the silence of each read.
  DWORD body_ms = clamp_ms(timeouts.body);
  ::WinHttpSetOption(r, WINHTTP_OPTION_RECEIVE_TIMEOUT, &body_ms, sizeof body_ms);
  std::optional<DWORD> length = query_number(r, WINHTTP_QUERY_CONTENT_LENGTH);
  std::uint64_t received = 0;
  std::vector<char> buffer(64 * 1024);
  for (;;) {
    // Asking what has arrived first makes the read take only that, rather
    // than wait for a whole buffer.
    DWORD available = 0;
    DWORD got = 0;
    if (!::WinHttpQueryDataAvailable(r, &available) ||
        (available > 0 &&
         !::WinHttpReadData(r, buffer.data(), std::min<DWORD>(available, static_cast<DWORD>(buffer.size())), &got))) {
      DWORD code = ::GetLastError();
      if (length && received < *length && !is_timeout(code))
        return {Outcome::Kind::Failed, "Transferred a partial file: transfer closed with " +
                                           std::to_string(*length - received) + " bytes remaining to read"};
      return failure(code);
    }
    if (got == 0) break;
    receiver.touch();
    received += got;
    if (!receiver.body(std::string_view(buffer.data(), got))) return completed();
  }
  if (length && received < *length) {
    return {Outcome::Kind::Failed, "Transferred a partial file: transfer closed with " +
                                       std::to_string(*length - received) + " bytes remaining to read"};
  }
  return completed();
}

}  // namespace

std::expected<Address, std::string> parse_address(std::string_view text) {
  auto url = url::Url::parse(text);
  if (!url) return std::unexpected(describe_bad_url(text));
  return describe(std::move(*url));
}

std::expected<Address, std::string> resolve_address(const Address& base, std::string_view location) {
  auto url = url::Url::parse(location, native(base));
  if (!url) return std::unexpected(describe_bad_url(location));
  return describe(std::move(*url));
}

std::expected<std::unique_ptr<Session>, std::string> open_session() {
  // No agent name: the shared client sends its own User-Agent. Proxies are
  // chosen per request.
  Internet session(
      ::WinHttpOpen(nullptr, WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0));
  if (!session) return std::unexpected("cannot open a WinHTTP session: " + winhttp_message(::GetLastError()));
  return std::make_unique<WinHttpSession>(std::move(session));
}

}  // namespace vellumry::net::transport
