#pragma once
// The command-line parser. It is our own rather than a general option library
// because the behaviour is fixed to the letter: arguments are judged strictly
// from left to right (a refusal before a help request wins, and the reverse),
// every option may be given once, the anchor switches exclude each other, and
// refusals carry fixed message starts and exit with status 2.
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "cli/args.hpp"
#include "util/error.hpp"

namespace vellumry::cli {

// One option as the help, the manual page and the shell completions show it.
struct OptionInfo {
  char short_name;                // 0: none
  std::string_view long_name;     // without the dashes
  std::string_view value_name;    // empty: a switch
  std::string_view help;
  std::string_view default_shown;  // empty: no default marker
  std::vector<std::string_view> values;  // the only values taken, when there are few
};
// Every option the parser takes, in the help's order, with the parser's own
// --help and --version last.
std::vector<OptionInfo> option_table();
// What the help prints after the options (notes and examples).
std::string_view after_help_text();

// The process must end here: print out_text to standard output and err_text
// to standard error, then exit with status.
struct ParseExit {
  int status = 0;
  std::string out_text;
  std::string err_text;
};

struct Styles {
  bool stdout_styled = false;  // terminal styles in the help
  bool stderr_styled = false;  // terminal styles in refusals
};

// What decides whether the automatic choice styles the text.
struct Terminals {
  bool stdout_terminal = false;
  bool stderr_terminal = false;
  bool no_color = false;  // NO_COLOR is set to something
  // A console that would show escape sequences raw (Windows before 10):
  // nothing is styled there, whatever --color says.
  bool stdout_raw = false;
  bool stderr_raw = false;
};
// This process's standard streams and environment.
Terminals current_terminals();
// The styles for a command line (its --color, read ahead of the parse) and
// for a parsed one.
Styles styles_for(const std::vector<std::string>& argv, Terminals terminals);
Styles styles_for(Args::Color color, Terminals terminals);

// argv as the operating system gives it, program name first.
std::variant<Args, ParseExit> parse(const std::vector<std::string>& argv, Styles styles = {});

enum class HelpForm { Short, Long };
// The help text; program is the name shown in the usage line.
std::string help_text(HelpForm form, const std::string& program, bool styled);

// The long help for a start with nothing to do, written to standard output.
Result<void> print_long_help(Styles styles);

}  // namespace vellumry::cli
