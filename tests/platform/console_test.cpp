// The console as a Windows user meets it: escape sequences are asked for,
// and a console that refuses them still shows a clean progress line.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/diagnostics.hpp"
#include "platform/terminal.hpp"

namespace vellumry {
namespace {

// A console's mode as a stand-in keeps it.
struct FakeConsole {
  bool is_console = true;
  bool takes_escapes = true;  // false: SetConsoleMode refuses the flag (before Windows 10)
  bool drops_flag = false;    // takes the call, keeps the flag off
  std::uint32_t mode = 0x0003;
  platform::ConsoleMode access() {
    return {[this](std::uint32_t& m) {
              if (!is_console) return false;
              m = mode;
              return true;
            },
            [this](std::uint32_t m) {
              if (!takes_escapes) return false;
              mode = drops_flag ? m & ~platform::kVirtualTerminalProcessing : m;
              return true;
            }};
  }
};

TEST(Console, EscapesAreTurnedOnWhereTheConsoleTakesThem) {
  struct Case {
    const char* what;
    FakeConsole console;
    bool on;
    std::uint32_t mode_after;
  };
  const Case cases[] = {
      {"takes them", {}, true, 0x0007},
      {"refuses them", {.takes_escapes = false}, false, 0x0003},
      {"drops the flag", {.drops_flag = true}, false, 0x0003},
      {"has them on already", {.mode = 0x0005}, true, 0x0005},
      {"is no console", {.is_console = false}, false, 0x0003},
  };
  for (Case c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(platform::turn_on_escapes(c.console.access()), c.on);
    EXPECT_EQ(c.console.mode, c.mode_after);
  }
}

// What a terminal that acts on no escape sequence shows: carriage return to
// the line's start, line feed to a new line, everything else overwrites.
std::vector<std::string> screen_of(const std::string& received) {
  std::vector<std::string> lines(1);
  std::size_t column = 0;
  for (char c : received) {
    if (c == '\r') {
      column = 0;
    } else if (c == '\n') {
      lines.emplace_back();
      column = 0;
    } else {
      std::string& line = lines.back();
      if (line.size() <= column) line.resize(column + 1, ' ');
      line[column++] = c;
    }
  }
  for (std::string& line : lines) line.erase(line.find_last_not_of(' ') + 1);
  return lines;
}

TEST(Console, AProgressLineWithoutEscapesLeavesNothingBehind) {
  std::string received;
  const Diagnostics::Terminal terminal{&received, false, 40};
  const Diagnostics diagnostics(&terminal);
  ASSERT_TRUE(diagnostics.shows_status());
  diagnostics.status("[1/3] a-long-folder-name/first-page.html (0s)");
  EXPECT_EQ(screen_of(received), std::vector<std::string>{"[1/3] a-long-folder-name/first-page.htm"});
  diagnostics.status("[2/3] b.html (0s)");
  EXPECT_EQ(screen_of(received), std::vector<std::string>{"[2/3] b.html (0s)"});
  diagnostics.print("Warning: something in b.html\n");
  EXPECT_EQ(screen_of(received), (std::vector<std::string>{"Warning: something in b.html", "[2/3] b.html (0s)"}));
  diagnostics.status("[3/3] c.html (1s)");
  diagnostics.clear_status();
  EXPECT_EQ(screen_of(received), (std::vector<std::string>{"Warning: something in b.html", ""}));
  EXPECT_EQ(received.find('\x1b'), std::string::npos) << received;

  // A terminal that takes them is drawn with them.
  std::string styled;
  const Diagnostics::Terminal vt{&styled, true, 40};
  Diagnostics(&vt).status("[1/1] a.html");
  Diagnostics(&vt).clear_status();
  EXPECT_EQ(styled, "\r\x1b[K[1/1] a.html\r\x1b[K");
}

}  // namespace
}  // namespace vellumry
