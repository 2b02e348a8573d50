#pragma once
// Where every line that is not Markdown goes: standard error by default,
// a string in tests. Knows the verbose switch so callers need not.
#include <cstddef>
#include <string>
#include <string_view>

namespace vellumry {

class Diagnostics {
 public:
  // Writes to standard error.
  explicit Diagnostics(bool verbose = false, bool quiet = false) : verbose_(verbose), quiet_(quiet) {}
  // Writes into *capture instead (tests).
  Diagnostics(bool verbose, std::string* capture, bool quiet = false)
      : verbose_(verbose), quiet_(quiet), capture_(capture) {}
  // A terminal in tests: what it receives goes into *received, status lines
  // included; `escapes` says whether it acts on escape sequences.
  struct Terminal {
    std::string* received;
    bool escapes;
    std::size_t width;
  };
  explicit Diagnostics(const Terminal* terminal) : terminal_(terminal) {}

  bool verbose() const { return verbose_; }
  bool quiet() const { return quiet_; }
  // Warnings and errors: printed in every mode.
  void print(std::string_view text) const;
  // The banner, batch progress, summaries: printed unless --quiet.
  void info(std::string_view text) const {
    if (!quiet_) print(text);
  }
  // Printed only with --verbose.
  void progress(std::string_view text) const {
    if (verbose_) print(text);
  }

  // Whether status() shows anything: standard error is a terminal, and the
  // run is neither quiet nor captured.
  bool shows_status() const;
  // One line of progress kept in place at the bottom of a terminal: each
  // call replaces it (cut to the terminal's width), a printed line goes
  // above it, clear_status() removes it. Nothing anywhere else. A terminal
  // that shows escape sequences raw gets the line drawn with carriage
  // returns and spaces only.
  void status(std::string_view line) const;
  void clear_status() const;

 private:
  bool verbose_ = false;
  bool quiet_ = false;
  std::string* capture_ = nullptr;
  const Terminal* terminal_ = nullptr;

  void write(std::string_view text) const;
  bool escapes() const;
};

}  // namespace vellumry
