#pragma once
// The standard streams: what the process sets up for them at its start, and
// standard error written the way a console or a pipe wants it.
#include <string>
#include <string_view>
#include <vector>

namespace vellumry::platform {

// Called once at the start of the process: a closed pipe at standard output
// becomes a write error to report instead of killing the process silently,
// and the Markdown goes out as bytes, never with its line ends changed.
void prepare_standard_streams();

// Writes the text to standard error at once, unbuffered, in as few writes as
// the system allows, so that its order against child processes and other
// writers is kept. Failures are ignored: there is nowhere left to report them.
void write_stderr(std::string_view text);

// The process's arguments as UTF-8, argv[0] first. POSIX hands them over as
// they are; Windows gives a narrow main its ANSI code page's guess at them, so
// there they are read again from the UTF-16 command line.
std::vector<std::string> arguments(int argc, char** argv);

}  // namespace vellumry::platform
