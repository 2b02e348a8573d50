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

// The longest start of `text` that takes at most `columns` columns, one per
// code point (wide characters are rare in file names and titles).
std::string_view cut_to(std::string_view text, std::size_t columns) {
  std::size_t used = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
    if (used == columns) return text.substr(0, i);
    ++used;
  }
  return text;
}

}  // namespace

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
    platform::write_stderr(text);
    return;
  }
  // The text goes above the status line, which is drawn again below it.
  std::string out(kClearLine);
  out += text;
  if (!out.ends_with('\n')) out += '\n';
  out += line.shown;
  platform::write_stderr(out);
}

bool Diagnostics::shows_status() const {
  static const bool terminal = platform::stderr_is_terminal();
  return terminal && !quiet_ && capture_ == nullptr;
}

void Diagnostics::status(std::string_view text) const {
  if (!shows_status()) return;
  // The last column stays free: a line filling the width wraps on some terminals.
  const std::size_t width = platform::stderr_width();
  StatusLine& line = status_line();
  std::lock_guard lock(line.mutex);
  const std::string shown = text::escape_controls(text);
  line.shown = cut_to(shown, width > 1 ? width - 1 : 1);
  std::string out(kClearLine);
  out += line.shown;
  platform::write_stderr(out);
}

void Diagnostics::clear_status() const {
  StatusLine& line = status_line();
  std::lock_guard lock(line.mutex);
  if (line.shown.empty()) return;
  line.shown.clear();
  platform::write_stderr(kClearLine);
}

}  // namespace vellumry
