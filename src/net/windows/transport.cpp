// The Windows backend of the HTTP client, until it speaks WinHTTP: every
// request is refused at once, so http and https inputs and remote pictures
// end in a clear message while everything local works.
#include "net/http_client.hpp"

namespace vellumry::net {

std::expected<HttpResponse, HttpError> http_get(std::string_view, std::string_view, const HttpTimeouts&) {
  return std::unexpected(
      HttpError{HttpErrorKind::ClientCreation, "fetching web pages is not available in the Windows build yet", 0});
}

}  // namespace vellumry::net
