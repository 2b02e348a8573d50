#pragma once
// The error value every fallible operation returns: one message that is
// printed as it stands, plus an optional cause kept for debugging only.
#include <expected>
#include <memory>
#include <string>
#include <utility>

namespace vellumry {

class Error {
 public:
  explicit Error(std::string message) : message_(std::move(message)) {}
  Error(std::string message, Error cause)
      : message_(std::move(message)), cause_(std::make_shared<Error>(std::move(cause))) {}

  const std::string& message() const { return message_; }
  // Never printed; kept so a debugger or a test can see what lay underneath.
  const Error* cause() const { return cause_.get(); }

 private:
  std::string message_;
  std::shared_ptr<const Error> cause_;
};

template <typename T>
using Result = std::expected<T, Error>;

// Shorthand for returning an error from a function that returns Result<T>.
inline std::unexpected<Error> fail(std::string message) {
  return std::unexpected<Error>(Error(std::move(message)));
}

// The operating system's description of an errno value, as printed in messages.
std::string system_message(int errnum);

}  // namespace vellumry
