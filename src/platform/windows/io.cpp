#include "platform/io.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <new>
#include <string_view>
#include <system_error>
#include <utility>

#include "platform/paths.hpp"
#include "platform/random.hpp"
#include "platform/windows/registry.hpp"

namespace vellumry::platform {

std::string error_message(const std::error_code& error) {
  if (error.category() == std::system_category()) return win32::message(static_cast<DWORD>(error.value()));
  return errno_message(error.value());
}

std::string errno_message(int errnum) {
  // The C library's codes that the program meets, and the system's own for
  // each. (ERROR_DIRECTORY_NOT_SUPPORTED: newer than mingw-w64's headers.)
  constexpr DWORD kDirectoryNotSupported = 336;
  static constexpr std::pair<int, DWORD> kSystemCode[] = {
      {EPERM, ERROR_ACCESS_DENIED},
      {ENOENT, ERROR_FILE_NOT_FOUND},
      {EIO, ERROR_IO_DEVICE},
      {EBADF, ERROR_INVALID_HANDLE},
      {EAGAIN, ERROR_NOT_ENOUGH_MEMORY},
      {ENOMEM, ERROR_NOT_ENOUGH_MEMORY},
      {EACCES, ERROR_ACCESS_DENIED},
      {EBUSY, ERROR_BUSY},
      {EEXIST, ERROR_FILE_EXISTS},
      {EXDEV, ERROR_NOT_SAME_DEVICE},
      {ENOTDIR, ERROR_DIRECTORY},
      {EISDIR, kDirectoryNotSupported},
      {EINVAL, ERROR_INVALID_PARAMETER},
      {EMFILE, ERROR_TOO_MANY_OPEN_FILES},
      {EFBIG, ERROR_FILE_TOO_LARGE},
      {ENOSPC, ERROR_DISK_FULL},
      {EROFS, ERROR_WRITE_PROTECT},
      {EPIPE, ERROR_BROKEN_PIPE},
      {ENAMETOOLONG, ERROR_FILENAME_EXCED_RANGE},
      {ENOSYS, ERROR_NOT_SUPPORTED},
      {ENOTEMPTY, ERROR_DIR_NOT_EMPTY},
      {ELOOP, ERROR_CANT_RESOLVE_FILENAME},
      {ETIMEDOUT, ERROR_TIMEOUT},
      {ENOTSUP, ERROR_NOT_SUPPORTED},
  };
  for (const auto& [c_code, system_code] : kSystemCode)
    if (c_code == errnum)
      if (auto known = win32::known_message(system_code)) return *known;
  // No number: the C library's numbers are not Windows' own.
  return std::generic_category().message(errnum);
}

namespace {

constexpr std::string_view kFileTooLarge = "file too large";
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Reads to the end, refusing more than kMaxReadBytes: a document is held
// whole, several times over while it is converted, and an endless stream
// must end in a message rather than in exhausted memory.
// `exact_size`: the hint is a regular file's size.
Result<void> read_all_into(HANDLE handle, std::size_t size_hint, bool exact_size, std::string_view too_large,
                           std::string& data) {
  if (size_hint > kMaxReadBytes) return fail(std::string(too_large));
  data.clear();
  try {
    data.reserve(size_hint + 1);
    for (;;) {
      if (data.capacity() == data.size()) data.reserve(std::max<std::size_t>(data.capacity() * 2, 1 << 16));
      DWORD got = 0;
      BOOL ok = TRUE;
      const std::size_t used = data.size();
      data.resize_and_overwrite(data.capacity(), [&](char* p, std::size_t room) {
        const DWORD want = static_cast<DWORD>(std::min<std::size_t>(room - used, 1 << 30));
        ok = ::ReadFile(handle, p + used, want, &got, nullptr);
        return used + (ok ? got : 0);
      });
      if (!ok) {
        const DWORD err = ::GetLastError();
        // The writer of a pipe closed its end: the stream is over.
        if (err == ERROR_BROKEN_PIPE || err == ERROR_HANDLE_EOF) return {};
        return win32::fail_with(err);
      }
      if (got == 0) return {};
      if (data.size() > kMaxReadBytes) return fail(std::string(too_large));
      // A regular file read as far as its size ends there: no read to learn it.
      if (exact_size && data.size() == size_hint) return {};
    }
  } catch (const std::bad_alloc&) {
    return fail(std::string(too_large));
  }
}

struct Opened {
  win32::Handle handle;
  DWORD type = FILE_TYPE_UNKNOWN;  // FILE_TYPE_DISK for files and directories
  bool directory = false;
  std::size_t size = 0;
};

// Opens for reading; a directory is opened too, so that it is told as one.
Result<Opened> open_for_reading(const std::wstring& system) {
  Opened opened;
  opened.handle = win32::Handle(::CreateFileW(system.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                                              FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  if (!opened.handle) return win32::fail_last();
  opened.type = ::GetFileType(opened.handle.get());
  if (opened.type == FILE_TYPE_DISK) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(opened.handle.get(), &info)) return win32::fail_last();
    opened.directory = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    opened.size = (static_cast<std::size_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  }
  return opened;
}

Result<void> read_path(const std::wstring& system, std::string& data) {
  auto opened = open_for_reading(system);
  if (!opened) return std::unexpected(opened.error());
  if (opened->directory) return fail(errno_message(EISDIR));
  const bool regular = opened->type == FILE_TYPE_DISK;
  return read_all_into(opened->handle.get(), regular ? opened->size : 0, regular && opened->size > 0, kFileTooLarge,
                       data);
}

}  // namespace

Result<std::string> read_file(const std::filesystem::path& path) {
  std::string data;
  if (auto done = read_file_into(path, data); !done) return std::unexpected(done.error());
  return data;
}

Result<void> read_file_into(const std::filesystem::path& path, std::string& data) {
  return read_path(win32::system_path(path), data);
}

Result<void> read_file_into(FileIn file, std::string& data) {
  // Named inside the held directory, wherever it is now.
  if (file.directory.is_open())
    if (auto where = file.directory.location())
      return read_path(win32::system_path(*where / to_path(file.name), true), data);
  return read_path(win32::system_path(to_path(file.path)), data);
}

namespace {

// Text typed at a console, read as UTF-16 (a byte read would give the
// console's code page). Ctrl-Z ends it, as for every console program: the
// console hands the line it stands in over when Enter is pressed.
Result<void> read_console_into(HANDLE in, std::string& data) {
  std::wstring typed;
  wchar_t buffer[4096];
  for (;;) {
    DWORD got = 0;
    if (!::ReadConsoleW(in, buffer, static_cast<DWORD>(std::size(buffer)), &got, nullptr)) return win32::fail_last();
    if (got == 0) break;
    const std::wstring_view chunk(buffer, got);
    if (const std::size_t end = chunk.find(L'\x1a'); end != std::wstring_view::npos) {
      typed.append(chunk.substr(0, end));
      break;
    }
    typed.append(chunk);
    if (typed.size() > kMaxReadBytes / 2) return fail("input too large");
  }
  data = win32::narrow(typed);
  return {};
}

}  // namespace

Result<std::string> read_stdin() {
  std::string data;
  HANDLE in = ::GetStdHandle(STD_INPUT_HANDLE);
  if (in == nullptr || in == INVALID_HANDLE_VALUE) return data;
  if (win32::is_console(in)) {
    if (auto done = read_console_into(in, data); !done) return std::unexpected(done.error());
    return data;
  }
  if (auto done = read_all_into(in, 0, false, "input too large", data); !done) return std::unexpected(done.error());
  return data;
}

Result<std::size_t> read_stdin_some(char* buffer, std::size_t size) {
  HANDLE in = ::GetStdHandle(STD_INPUT_HANDLE);
  if (in == nullptr || in == INVALID_HANDLE_VALUE) return 0;
  DWORD n = 0;
  if (!::ReadFile(in, buffer, static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30)), &n, nullptr)) {
    const DWORD err = ::GetLastError();
    // A pipe whose writer has gone, or a file at its end: the stream ended.
    if (err == ERROR_BROKEN_PIPE || err == ERROR_HANDLE_EOF) return 0;
    return win32::fail_with(err);
  }
  return static_cast<std::size_t>(n);
}

Result<std::string> read_regular_file(const std::filesystem::path& path) { return read_regular_file(path, 0, {}); }

Result<std::string> read_regular_file(const std::filesystem::path& path, std::size_t head,
                                      const std::function<Result<void>(std::string_view first)>& check) {
  auto opened = open_for_reading(win32::system_path(path));
  if (!opened) return std::unexpected(opened.error());
  if (opened->directory) return fail(errno_message(EISDIR));
  if (opened->type != FILE_TYPE_DISK) return fail("not a regular file");
  const std::size_t size = opened->size;
  if (size > kMaxReadBytes) return fail(std::string(kFileTooLarge));
  HANDLE handle = opened->handle.get();
  if (check) {
    std::string first(std::min(head, size), '\0');
    std::size_t got = 0;
    while (got < first.size()) {
      DWORD n = 0;
      if (!::ReadFile(handle, first.data() + got, static_cast<DWORD>(first.size() - got), &n, nullptr))
        return win32::fail_last();
      if (n == 0) break;
      got += n;
    }
    first.resize(got);
    if (auto accepted = check(first); !accepted) return std::unexpected(accepted.error());
    LARGE_INTEGER start{};
    if (!::SetFilePointerEx(handle, start, nullptr, FILE_BEGIN)) return win32::fail_last();
  }
  std::string data;
  if (auto done = read_all_into(handle, size, size > 0, kFileTooLarge, data); !done)
    return std::unexpected(done.error());
  return data;
}

Result<FileStart> read_file_start(const std::filesystem::path& path, std::size_t count) {
  auto opened = open_for_reading(win32::system_path(path));
  if (!opened) return std::unexpected(opened.error());
  if (opened->directory) return fail(system_message(EISDIR));
  if (opened->type != FILE_TYPE_DISK) return fail("not a regular file");
  FileStart start;
  start.size = opened->size;
  start.bytes.resize(std::min<std::size_t>(count, opened->size));
  std::size_t got = 0;
  while (got < start.bytes.size()) {
    DWORD n = 0;
    if (!::ReadFile(opened->handle.get(), start.bytes.data() + got, static_cast<DWORD>(start.bytes.size() - got), &n,
                    nullptr))
      return win32::fail_last();
    if (n == 0) break;
    got += n;
  }
  start.bytes.resize(got);
  return start;
}

namespace {

// Whether the destination already holds exactly `content` as a plain file of
// one name (not read-only, not a link): a re-run writing the same text then
// only moves the file's times, as on POSIX, instead of replacing it.
bool holds_already(const std::wstring& destination, std::string_view content) {
  win32::Handle file(::CreateFileW(destination.c_str(), GENERIC_READ | FILE_WRITE_ATTRIBUTES, kShareAll, nullptr,
                                   OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  BY_HANDLE_FILE_INFORMATION info{};
  if (!file || ::GetFileType(file.get()) != FILE_TYPE_DISK || !::GetFileInformationByHandle(file.get(), &info))
    return false;
  const DWORD refused = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_READONLY;
  if ((info.dwFileAttributes & refused) != 0 || info.nNumberOfLinks != 1 ||
      ((static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow) != content.size())
    return false;
  char chunk[1 << 16];
  for (std::string_view rest = content; !rest.empty();) {
    DWORD got = 0;
    if (!::ReadFile(file.get(), chunk, static_cast<DWORD>(std::min(rest.size(), sizeof chunk)), &got, nullptr) ||
        got == 0 || std::memcmp(chunk, rest.data(), got) != 0)
      return false;
    rest.remove_prefix(got);
  }
  // The times a write would have given.
  FILETIME now{};
  ::GetSystemTimeAsFileTime(&now);
  return ::SetFileTime(file.get(), nullptr, &now, &now) != 0;
}

// Why a rename over `destination` failed. A file another program holds
// open (without letting it be deleted) is refused as "access denied", which
// would send the user to its permissions: it is said to be in use (some
// systems' own text for that, wine's among them, says only "sharing
// violation").
Error rename_error(const std::wstring& destination, DWORD err) {
  if (err == ERROR_ACCESS_DENIED) {
    win32::Handle probe(::CreateFileW(destination.c_str(), DELETE, 0, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!probe && ::GetLastError() == ERROR_SHARING_VIOLATION)
      return Error("the file is in use by another program (os error " + std::to_string(ERROR_SHARING_VIOLATION) + ")");
  }
  return Error(win32::message(err));
}

// Writes the bytes beside the destination under a fresh name, then moves
// them over it: a failed write leaves the earlier file as it was. Both are
// named as the system is given them.
Result<void> replace_system(const std::wstring& destination, std::string_view content) {
  if (holds_already(destination, content)) return {};
  // A read-only file is one its owner protects: Windows refuses to replace it
  // when the rename comes, and it is refused here before anything is written,
  // on every system the program runs on (wine replaces it).
  const DWORD attributes = ::GetFileAttributesW(destination.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0 &&
      (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
    return win32::fail_with(ERROR_ACCESS_DENIED);
  const std::size_t slash = destination.find_last_of(L"\\/");
  const std::wstring directory = slash == std::wstring::npos ? std::wstring() : destination.substr(0, slash + 1);
  win32::Handle file;
  std::wstring temporary;
  for (int attempt = 0; !file; ++attempt) {
    temporary = directory + L".vellumry-" + win32::widen(random_token(12)) + L".part";
    DWORD err = 0;
    // Made and recorded in one step: an interrupt removes it, whenever it comes.
    cleanup::locked([&] {
      file = win32::Handle(::CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                         FILE_ATTRIBUTE_NORMAL, nullptr));
      err = ::GetLastError();
      if (file) cleanup::add_file(temporary);
    });
    if (!file && ((err != ERROR_FILE_EXISTS && err != ERROR_ALREADY_EXISTS) || attempt == 16))
      return win32::fail_with(err);
  }
  auto written = win32::write_handle(file.get(), content);
  file.reset();
  cleanup::locked([&] {
    if (written && !::MoveFileExW(temporary.c_str(), destination.c_str(), MOVEFILE_REPLACE_EXISTING))
      written = std::unexpected(rename_error(destination, ::GetLastError()));
    if (!written) ::DeleteFileW(temporary.c_str());
    cleanup::remove_file(temporary);
  });
  return written;
}

// Devices (NUL, CON, a pipe's name) are written into: there is no file to
// replace. Asked by opening what is there without following a link.
bool is_device(const std::wstring& system) {
  win32::Handle handle(::CreateFileW(system.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                                     FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!handle) return false;
  const DWORD type = ::GetFileType(handle.get());
  return type == FILE_TYPE_CHAR || type == FILE_TYPE_PIPE;
}

Result<void> write_into(const std::wstring& system, std::string_view content) {
  win32::Handle handle(::CreateFileW(system.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                     OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!handle) return win32::fail_last();
  return win32::write_handle(handle.get(), content);
}

}  // namespace

// Files without names are a thing of POSIX systems: nothing is written
// ahead here, and write_file writes by name.
WrittenAhead& WrittenAhead::operator=(WrittenAhead&& other) noexcept {
  handle_ = std::exchange(other.handle_, -1);
  return *this;
}

WrittenAhead::~WrittenAhead() = default;

std::optional<WrittenAhead> write_ahead(const std::filesystem::path&, std::string_view) { return std::nullopt; }

std::optional<WrittenAhead> write_ahead(FileIn, std::string_view) { return std::nullopt; }

Result<void> write_file(const std::filesystem::path& path, std::string_view content, WrittenAhead*) {
  if (!path.has_filename()) return replace_file(path, content);
  const std::wstring system = win32::system_path(path);
  if (is_device(system)) return write_into(system, content);
  return replace_file(path, content);
}

Result<void> write_file(FileIn file, std::string_view content, bool, WrittenAhead*) {
  // A verbatim path: a document named aux.md or con.md is a file in the
  // tree, never the device the name once meant.
  std::optional<std::filesystem::path> where;
  if (file.directory.is_open()) where = file.directory.location();
  const std::filesystem::path target = where ? *where / to_path(file.name) : to_path(file.path);
  return replace_system(win32::system_path(target, true), content);
}

Result<void> replace_file(const std::filesystem::path& destination, std::string_view content) {
  const std::filesystem::path target = destination.has_filename() ? destination : destination.parent_path();
  // The temporary file and the destination are named the same way, so the
  // rename stays in one directory.
  return replace_system(win32::system_path(target, true), content);
}

Result<StdoutWrite> write_stdout(std::string_view content) {
  if (auto written = win32::write_handle(::GetStdHandle(STD_OUTPUT_HANDLE), content); !written) {
    // A pipe whose reader has gone reports one of these.
    const std::string& message = written.error().message();
    if (message == win32::fail_with(ERROR_NO_DATA).error().message() ||
        message == win32::fail_with(ERROR_BROKEN_PIPE).error().message())
      return StdoutWrite::ReaderGone;
    return std::unexpected(written.error());
  }
  return StdoutWrite::Written;
}

}  // namespace vellumry::platform
