#pragma once
// The standard streams: what the process sets up for them at its start, and
// standard error written the way a console or a pipe wants it.
#include <string>
#include <string_view>
#include <vector>

namespace vellumry::platform {

// Called once at the start of the process: a closed pipe at standard output
// becomes a write error to report instead of killing the process silently,
// and the Markdown goes out as bytes, never with its line ends changed; a
// Windows console is asked to act on escape sequences (terminal.hpp).
void prepare_standard_streams();

// Writes the text to standard error at once, unbuffered, in as few writes as
// the system allows, so that its order against child processes and other
// writers is kept. Failures are ignored: there is nowhere left to report them.
void write_stderr(std::string_view text);

// The process's arguments as UTF-8, argv[0] first. POSIX hands them over as
// they are; Windows gives a narrow main its ANSI code page's guess at them, so
// there they are read again from the UTF-16 command line.
std::vector<std::string> arguments(int argc, char** argv);

// Whether the program was given a console window of its own, which closes
// as soon as it ends: started from Explorer (a double click, files dropped
// on it) rather than from a command prompt, whose console it would share.
// Windows tells by the console's process list holding this process alone
// (tests stand in for the list's length with VELLUMRY_TEST_CONSOLE_PROCESSES);
// never so on POSIX.
bool console_closes_at_exit();

// Asks for a key on standard error and waits for it, so that the window
// stays until what it shows is read. Without a console at standard input,
// one byte of it (or its end) stands for the key.
void wait_for_key();

}  // namespace vellumry::platform
