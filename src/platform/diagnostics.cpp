#include "platform/diagnostics.hpp"

#include <mutex>
#include <string>

#include "platform/console.hpp"
#include "platform/terminal.hpp"
#include "util/text.hpp"

namespace vellumry {

namespace {

// The status line belongs to the one standard error of the process.
struct StatusLine {
  std::mutex mutex;
  std::string shown;  // as drawn, already cut to the width
};

StatusLine& status_line() {
  static StatusLine line;
  return line;
}

constexpr std::string_view kClearLine = "\r\x1b[K";

// Columns, one per code point (wide characters are rare in file names and titles).
std::size_t columns(std::string_view text) {
  std::size_t used = 0;
  for (char c : text) used += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return used;
}

// The longest start of `text` that takes at most `columns` columns.
std::string_view cut_to(std::string_view text, std::size_t columns) {
  std::size_t used = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
    if (used == columns) return text.substr(0, i);
    ++used;
  }
  return text;
}

// Takes the cursor to the start of the line `shown` stands on, now empty.
// Without escape sequences the line is overwritten with spaces.
void erase_into(std::string& out, std::string_view shown, bool escapes) {
  if (escapes) {
    out += kClearLine;
    return;
  }
  out += '\r';
  out.append(columns(shown), ' ');
  out += '\r';
}

}  // namespace

void Diagnostics::write(std::string_view text) const {
  if (terminal_ != nullptr) {
    terminal_->received->append(text);
    return;
  }
  platform::write_stderr(text);
}

bool Diagnostics::escapes() const {
  return terminal_ != nullptr ? terminal_->escapes : platform::stderr_takes_escapes();
}

void Diagnostics::print(std::string_view message) const {
  // Drawing nothing above a status line would still leave an empty line.
  if (message.empty()) return;
  // Messages show names from pages, help files, servers and file systems: a
  // control character among them is shown as an escape, never sent to the
  // terminal (where ESC and BEL would act). Line feeds and tabs are the
  // messages' own; callers escape a name's line feeds where they print it.
  std::string escaped;
  if (text::has_controls(message)) escaped = text::escape_message_controls(message);
  const std::string_view text = escaped.empty() ? message : std::string_view(escaped);
  if (capture_ != nullptr) {
    capture_->append(text);
    return;
  }
  StatusLine& line = status_line();
  std::lock_guard lock(line.mutex);
  if (line.shown.empty()) {
    // One write per message, so the order against child processes and other
    // writers to standard error is kept.
    write(text);
    return;
  }
  // The text goes above the status line, which is drawn again below it.
  std::string out;
  erase_into(out, line.shown, escapes());
  out += text;
  if (!out.ends_with('\n')) out += '\n';
  out += line.shown;
  write(out);
}

bool Diagnostics::shows_status() const {
  if (terminal_ != nullptr) return !quiet_;
  static const bool terminal = platform::stderr_is_terminal();
  return terminal && !quiet_ && capture_ == nullptr;
}

void Diagnostics::status(std::string_view text) const {
  if (!shows_status()) return;
  // The last column stays free: a line filling the width wraps on some terminals.
  const std::size_t width = terminal_ != nullptr ? terminal_->width : platform::stderr_width();
  StatusLine& line = status_line();
  std::lock_guard lock(line.mutex);
  const std::string shown = text::escape_controls(text);
  const std::string_view next = cut_to(shown, width > 1 ? width - 1 : 1);
  std::string out;
  if (escapes()) {
    out += kClearLine;
    out += next;
  } else {
    // Drawn over the old line, spaces covering what is longer of it.
    out += '\r';
    out += next;
    const std::size_t before = columns(line.shown);
    const std::size_t now = columns(next);
    if (before > now) out.append(before - now, ' ');
  }
  line.shown = next;
  write(out);
}

void Diagnostics::clear_status() const {
  StatusLine& line = status_line();
  std::lock_guard lock(line.mutex);
  if (line.shown.empty()) return;
  std::string out;
  erase_into(out, line.shown, escapes());
  line.shown.clear();
  write(out);
}

}  // namespace vellumry
