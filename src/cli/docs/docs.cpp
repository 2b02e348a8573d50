// Writes the manual page and the shell completions from the option table the
// parser and the help use, so the three never drift apart. Run by the build:
//   vellumry_docs man|bash|zsh|fish > file
#include <cstdio>
#include <string>
#include <string_view>

#include "cli/parse.hpp"

namespace {

using vellumry::cli::OptionInfo;

// Text as roff shows it literally: backslashes doubled, a leading dot or
// quote escaped, dashes as minus signs (what people type in a shell).
std::string roff(std::string_view text) {
  // Only the first character of the whole text is guarded against being read as a request. In text
  // of several lines, a later line must not open with a dot or a quote; indented lines, such as
  // the examples of the help, are fine.
  std::string out;
  for (char c : text) {
    if (c == '\\') {
      out += "\\e";
    } else if (c == '-') {
      out += "\\-";
    } else {
      out += c;
    }
  }
  // The `\&` prints nothing but keeps the dot or quote from standing first on the line, where roff
  // would take the line for a request and drop it from the page.
  if (!out.empty() && (out[0] == '.' || out[0] == '\'')) out.insert(0, "\\&");
  return out;
}

// Each option becomes one `.TP` item. For wrap the lines are `.TP`, then `\fB\-w\fR,
// \fB\-\-wrap\fR \fIWRAP\fR`, then the help followed by `[default: 0]`.
std::string manual() {
  std::string out =
      ".TH VELLUMRY 1 \"\" \"vellumry " VELLUMRY_VERSION "\" \"User Commands\"\n"
      ".SH NAME\n"
      "vellumry \\- convert HTML pages, directory trees and CHM help files to Markdown\n"
      ".SH SYNOPSIS\n"
      ".B vellumry\n"
      "[\\fIOPTIONS\\fR] [\\fIINPUT\\fR]\n"
      ".SH DESCRIPTION\n"
      "Converts one HTML document (a local file, an http or https address, or standard input), "
      "every .html and .htm file below a directory, or a CHM help file (unpacked with 7-Zip) to Markdown. "
      "Standard output carries only Markdown; the banner, progress, warnings and errors go to standard error.\n"
      ".PP\n"
      "The input is named by \\fB\\-\\-input\\fR or as the one argument that is not an option; "
      "\\fB\\-\\fR is standard input, and so is no input at all when standard input is not a terminal.\n"
      ".SH OPTIONS\n";
  for (const OptionInfo& option : vellumry::cli::option_table()) {
    out += ".TP\n";
    if (option.short_name != 0) out += "\\fB\\-" + std::string(1, option.short_name) + "\\fR, ";
    // Only the option's own words go through roff(). The font changes around them must stay as
    // they are, or `\fB` would be printed instead of obeyed.
    out += "\\fB" + roff("--" + std::string(option.long_name)) + "\\fR";
    if (!option.value_name.empty()) out += " \\fI" + roff(option.value_name) + "\\fR";
    // `.TP` takes the one line after it as the tag and what follows as the indented body, so all
    // names stay on one line and the help starts a new one.
    out += "\n" + roff(option.help);
    if (!option.default_shown.empty()) out += " [default: " + roff(option.default_shown) + "]";
    out += "\n";
  }
  out +=
      ".SH EXIT STATUS\n"
      "0 on success (also after the help and for a directory without HTML files); "
      "1 for an error of the run; 2 for a command line refused, or a directory in which some files failed "
      "and some succeeded.\n"
      ".SH ENVIRONMENT\n"
      ".TP\n"
      "\\fBhttp_proxy\\fR, \\fBhttps_proxy\\fR, \\fBall_proxy\\fR, \\fBno_proxy\\fR\n"
      "Proxies for web requests (either case, lower case first).\n"
      ".TP\n"
      "\\fBNO_COLOR\\fR\n"
      "When set to anything, no terminal colours unless \\fB\\-\\-color=always\\fR.\n"
      ".SH NOTES\n"
      ".nf\n";
  // The `.nf` before this text keeps its line breaks, without which the example commands would be
  // run together into a paragraph; `.fi` turns filling on again.
  out += roff(vellumry::cli::after_help_text());
  out += "\n.fi\n";
  return out;
}

// The option's words, as a shell completes them.
std::string words() {
  std::string out;
  for (const OptionInfo& option : vellumry::cli::option_table()) {
    if (option.short_name != 0) out += std::string("-") + option.short_name + " ";
    out += "--" + std::string(option.long_name) + " ";
  }
  // Every word is followed by a space, so the last one is dropped. The check matters because
  // pop_back on an empty string is undefined.
  if (!out.empty()) out.pop_back();
  return out;
}

// The word before the cursor picks a case arm, which offers values for that option and returns.
// When no arm matches, control passes `esac` and offers option names after a dash, or file names
// otherwise.
std::string bash() {
  std::string out =
      "# bash completion for vellumry\n"
      "_vellumry() {\n"
      "  local cur=\"${COMP_WORDS[COMP_CWORD]}\" prev=\"${COMP_WORDS[COMP_CWORD-1]}\"\n"
      "  case \"$prev\" in\n";
  for (const OptionInfo& option : vellumry::cli::option_table()) {
    // A switch gets no arm, since the word after it is not its value and must be completed like
    // any other.
    if (option.value_name.empty()) continue;
    std::string names = "--" + std::string(option.long_name);
    // Both spellings share one arm as alternatives of the pattern, such as `-w|--wrap)`.
    if (option.short_name != 0) names = std::string("-") + option.short_name + "|" + names;
    out += "    " + names + ")\n";
    if (!option.values.empty()) {
      std::string values;
      for (std::string_view v : option.values) values += std::string(values.empty() ? "" : " ") + std::string(v);
      out += "      COMPREPLY=($(compgen -W \"" + values + "\" -- \"$cur\")); return ;;\n";
    } else if (option.long_name == "directory" || option.long_name == "images-dir") {
      out += "      COMPREPLY=($(compgen -d -- \"$cur\")); return ;;\n";
    } else if (option.long_name == "input" || option.long_name == "output") {
      out += "      COMPREPLY=($(compgen -f -- \"$cur\")); return ;;\n";
    } else {
      // A free value such as a number or a size has nothing to suggest. Returning here keeps the
      // file names offered further down from showing up for it.
      out += "      return ;;\n";
    }
  }
  out +=
      "  esac\n"
      "  if [[ \"$cur\" == -* ]]; then\n"
      "    COMPREPLY=($(compgen -W \"" + words() + "\" -- \"$cur\"))\n"
      "  else\n"
      "    COMPREPLY=($(compgen -f -- \"$cur\"))\n"
      "  fi\n"
      "}\n"
      "complete -o filenames -F _vellumry vellumry\n";
  return out;
}

// zsh's _arguments spec text: brackets and backslashes escaped, quotes closed and reopened.
std::string zsh_text(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '[' || c == ']' || c == '\\' || c == '\'') out += '\\';
    if (c == '\'') {
      // Takes back the backslash added just above: inside single quotes it would not escape the
      // quote. The string is closed, an escaped quote written and the string reopened, so `page's`
      // becomes `page'\''s`.
      out.pop_back();
      out += "'\\''";
      continue;
    }
    out += c;
  }
  return out;
}

// Writes a single `_arguments` command, one spec to a line, each line but the last ending in a
// backslash that continues it.
std::string zsh() {
  std::string out = "#compdef vellumry\n_arguments -s \\\n";
  for (const OptionInfo& option : vellumry::cli::option_table()) {
    std::string action;
    if (!option.value_name.empty()) {
      action = ":" + zsh_text(option.value_name) + ":";
      if (!option.values.empty()) {
        action += "(";
        for (std::string_view v : option.values) action += std::string(v) + " ";
        // The space after the last value turns into the closing parenthesis, giving `(auto always
        // never)`.
        action.back() = ')';
      } else if (option.long_name == "directory" || option.long_name == "images-dir") {
        action += "_files -/";
      } else if (option.long_name == "input" || option.long_name == "output") {
        action += "_files";
      } else {
        // A lone space as the action tells zsh that a value is required but that there is nothing
        // to suggest.
        action += " ";
      }
    }
    const std::string help = "[" + zsh_text(option.help) + "]";
    // The equals sign lets zsh accept the value either in the same word after `=` or as the next
    // word.
    const std::string long_name = "--" + std::string(option.long_name) + (option.value_name.empty() ? "" : "=");
    if (option.short_name != 0) {
      const std::string short_name = std::string("-") + option.short_name;
      // The parenthesised list stops zsh from offering one spelling after the other was used. The
      // braces stand outside the quotes so that the shell expands them into two specs with the
      // same help and action.
      out += "  '(" + short_name + " --" + std::string(option.long_name) + ")'{" + short_name + "," + long_name +
             "}'" + help + action + "' \\\n";
    } else {
      out += "  '" + long_name + help + action + "' \\\n";
    }
  }
  // The doubled colon marks the positional input as optional. This line has no trailing backslash,
  // so it ends the command.
  out += "  '::input:_files'\n";
  return out;
}

std::string fish() {
  std::string out = "# fish completion for vellumry\n";
  for (const OptionInfo& option : vellumry::cli::option_table()) {
    out += "complete -c vellumry";
    if (option.short_name != 0) out += std::string(" -s ") + option.short_name;
    out += " -l " + std::string(option.long_name);
    if (!option.value_name.empty()) {
      // `-r` says that a value must follow. `-f` then turns file names off, which is why input and
      // output are left without it.
      out += " -r";
      if (!option.values.empty()) {
        out += " -f -a '";
        for (std::string_view v : option.values) out += std::string(v) + " ";
        out.back() = '\'';
      } else if (option.long_name == "directory" || option.long_name == "images-dir") {
        out += " -f -a '(__fish_complete_directories)'";
      } else if (option.long_name != "input" && option.long_name != "output") {
        out += " -f";
      }
    }
    std::string help;
    // Within fish's single quotes only the quote and the backslash need escaping, so `page's`
    // becomes `page\'s`.
    for (char c : option.help) {
      if (c == '\'' || c == '\\') help += '\\';
      help += c;
    }
    out += " -d '" + help + "'\n";
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  // With no argument or more than one, the name stays empty, matches no branch and leads to the
  // usage message and status 2.
  const std::string_view what = argc == 2 ? argv[1] : "";
  std::string text;
  if (what == "man") {
    text = manual();
  } else if (what == "bash") {
    text = bash();
  } else if (what == "zsh") {
    text = zsh();
  } else if (what == "fish") {
    text = fish();
  } else {
    std::fputs("usage: vellumry_docs man|bash|zsh|fish\n", stderr);
    return 2;
  }
  // When fwrite takes fewer bytes than the text holds, status 1 lets the build step see the
  // failure.
  return std::fwrite(text.data(), 1, text.size(), stdout) == text.size() ? 0 : 1;
}
