#pragma once
// Where paths meet text. The program's text is UTF-8; a system may name its
// files otherwise (Windows in UTF-16), so every path made from text and
// every path turned into text passes through here, never through a path's
// own narrow-string conversions, which on Windows read the ANSI code page.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace vellumry::platform {

// The path that UTF-8 text names.
std::filesystem::path to_path(std::string_view text);
// The path as UTF-8 text (on POSIX its bytes as they are, which may not be
// valid UTF-8: callers that print it make it valid).
std::string path_string(const std::filesystem::path& path);
// The separator the system writes between a path's components ('\\' on
// Windows), for paths shown as the user would type them.
char path_separator();
// Whether the system's file names ignore case (Windows: A.md and a.md are
// one file), so that names which differ only in case must not both be written.
bool file_names_ignore_case();
// The same with "/" between its components on every system: the form for
// links, which Markdown readers resolve as URLs.
std::string generic_path_string(const std::filesystem::path& path);
// Why a file written under this path could not be opened, renamed or
// deleted by the system's own programs afterwards: on Windows a last name
// ending in a dot or a space, or naming a device (CON, nul.md). Absent when
// it is a name like any other, and always on POSIX.
std::optional<std::string> unusable_file_name(const std::filesystem::path& path);
// The path in the form that names the file itself whatever its name: on
// Windows the verbatim form (\\?\C:\…), in which a device's name (CON,
// CONOUT$, aux.gif) or a trailing dot is part of a file's name, never the
// device; elsewhere the path as it is. For the files the program makes
// itself, such as those unpacked into its temporary directory.
std::filesystem::path exact_path(const std::filesystem::path& path);
// The path made absolute against the working directory, as
// std::filesystem::absolute does, but on Windows without asking the system,
// which makes a relative page.img/conin$.gif the device \\.\conin$.
std::filesystem::path absolute_path(const std::filesystem::path& path);
// The absolute path of the existing file at `path`, as std::filesystem::
// canonical gives it, `error` set when nothing is there. On Windows the file
// is looked up in its verbatim form: the library's own calls hand a name like
// conin$.gif or aux.gif to the system as the device, which fails or waits on
// the console.
std::filesystem::path canonical_path(const std::filesystem::path& path, std::error_code& error);
// A failure's message for the file at `path`, with why when the path is
// longer than the system takes ("…: its path is 4884 bytes long, more than
// the 4095 bytes the system takes in one path", or a name longer than a name
// may be): the system's own text ("File name too long") says neither.
std::string with_path_limits(std::string message, const std::filesystem::path& path);
// The folder the running program's file is in; absent when the system
// cannot tell.
std::optional<std::filesystem::path> program_directory();

}  // namespace vellumry::platform
