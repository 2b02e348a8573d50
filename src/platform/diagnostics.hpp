#pragma once
// Where every line that is not Markdown goes: standard error by default,
// a string in tests. Knows the verbose switch so callers need not.
#include <string>
#include <string_view>

namespace vellumry {

class Diagnostics {
 public:
  // Writes to standard error.
  explicit Diagnostics(bool verbose = false) : verbose_(verbose) {}
  // Writes into *capture instead (tests).
  Diagnostics(bool verbose, std::string* capture) : verbose_(verbose), capture_(capture) {}

  bool verbose() const { return verbose_; }
  // Printed in every mode.
  void print(std::string_view text) const;
  // Printed only with --verbose.
  void progress(std::string_view text) const {
    if (verbose_) print(text);
  }

 private:
  bool verbose_ = false;
  std::string* capture_ = nullptr;
};

}  // namespace vellumry
