/*
 * Reads files through system handles and replaces files by building a hidden temporary beside the
 * destination, then moving it over the old name, so a failure before the move leaves the
 * destination as it was. Data written to a FileReplacement goes begin, write, commit, or discard
 * to give up; replace_with_link takes the same route with a hard link in place of written bytes.
 * Both get their temporary from fresh_name, which records it with the cleanup registry, and the
 * record is dropped under the same lock that moves or deletes the file.
 */
#include "platform/stream.hpp"

#include <cerrno>
#include <utility>

#include "platform/random.hpp"
#include "platform/windows/registry.hpp"
#include "platform/windows/win32.hpp"

namespace vellumry::platform {

namespace {

// Others may write, rename or delete a file while it is being read, so a reader's size and
// identity are those at the moment of opening.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// The index comes in two 32-bit halves, joined before comparing: high 1 and low 5 give 4294967301.
// The volume serial goes with it because an index means something only within its volume.
FileIdentity identity_of(const BY_HANDLE_FILE_INFORMATION& info) {
  return {info.dwVolumeSerialNumber, (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
}

HANDLE as_handle(std::intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

// The destination as the system is given it, and the directory it lies in.
std::wstring system_destination(const std::filesystem::path& destination) {
  return win32::system_path(destination, true);
}

// Keeps the trailing slash, so a name can be appended directly: C:\a\b.gif gives C:\a\.
std::wstring directory_of(const std::wstring& system) {
  const std::size_t slash = system.find_last_of(L"\\/");
  return slash == std::wstring::npos ? std::wstring() : system.substr(0, slash + 1);
}

// A fresh name beside `destination`, made by `make` (which returns the
// system's error code, 0 on success) and recorded for the interrupt watcher
// in the same step.
Result<std::wstring> fresh_name(const std::wstring& destination, const std::function<DWORD(const std::wstring&)>& make) {
  const std::wstring directory = directory_of(destination);
  for (int attempt = 0;; ++attempt) {
    std::wstring temporary = directory + L".vellumry-" + win32::widen(random_token(12)) + L".part";
    DWORD err = 0;
    // With creation and recording under one lock, the watcher cannot run between them and miss a
    // file that already exists.
    cleanup::locked([&] {
      err = make(temporary);
      if (err == 0) cleanup::add_file(temporary);
    });
    if (err == 0) return temporary;
    // Only a name collision is worth another token; other errors return at once. Attempts run from
    // 0 to 16, so the seventeenth collision is returned as the error.
    if ((err != ERROR_FILE_EXISTS && err != ERROR_ALREADY_EXISTS) || attempt == 16) return win32::fail_with(err);
  }
}

}  // namespace

Result<FileReader> FileReader::open(const std::filesystem::path& path) {
  // Verbatim: a picture named con.gif or conin$.gif is a file, never the
  // device the name once meant.
  win32::Handle handle(::CreateFileW(win32::system_path(path, true).c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                                     FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  if (!handle) return win32::fail_last();
  if (::GetFileType(handle.get()) != FILE_TYPE_DISK) return fail("not a regular file");
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(handle.get(), &info)) return win32::fail_last();
  // FILE_FLAG_BACKUP_SEMANTICS lets a directory open successfully, so it has to be turned away
  // here; the reward is a precise message instead of a refused open.
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return fail(system_message(EISDIR));
  FileReader reader;
  reader.size_ = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  reader.identity_ = identity_of(info);
  // Released only after the last check: the early returns above leave the closing to the local
  // handle.
  reader.handle_ = reinterpret_cast<std::intptr_t>(handle.release());
  return reader;
}

FileReader::FileReader(FileReader&& other) noexcept
    : handle_(std::exchange(other.handle_, kNoHandle)), size_(other.size_), identity_(other.identity_) {}

FileReader& FileReader::operator=(FileReader&& other) noexcept {
  // Without this test, moving a reader onto itself would close the handle it is about to keep.
  if (this != &other) {
    if (handle_ != kNoHandle) ::CloseHandle(as_handle(handle_));
    handle_ = std::exchange(other.handle_, kNoHandle);
    size_ = other.size_;
    identity_ = other.identity_;
  }
  return *this;
}

FileReader::~FileReader() {
  if (handle_ != kNoHandle) ::CloseHandle(as_handle(handle_));
}

// Returns 0 at the end of the file. One call asks for at most 1 GiB, which fits a DWORD, so a
// larger buffer may come back part filled and the caller must loop.
Result<std::size_t> FileReader::read(char* buffer, std::size_t room) {
  DWORD got = 0;
  const DWORD ask = static_cast<DWORD>(std::min<std::size_t>(room, 1u << 30));
  if (!::ReadFile(as_handle(handle_), buffer, ask, &got, nullptr)) return win32::fail_last();
  return static_cast<std::size_t>(got);
}

Result<FileReplacement> FileReplacement::begin(const std::filesystem::path& destination) {
  if (!destination.has_filename()) return fail(system_message(EISDIR));
  FileReplacement replacement;
  const std::wstring target = system_destination(destination);
  HANDLE file = INVALID_HANDLE_VALUE;
  auto name = fresh_name(target, [&](const std::wstring& temporary) -> DWORD {
    // CREATE_NEW refuses an existing name, which is what drives the retry in fresh_name. Share
    // mode 0 keeps others from opening the unfinished file, and also means our handle must be
    // closed before the file is moved or deleted.
    file = ::CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    return file == INVALID_HANDLE_VALUE ? ::GetLastError() : 0;
  });
  if (!name) return std::unexpected(name.error());
  replacement.handle_ = reinterpret_cast<std::intptr_t>(file);
  replacement.temporary_ = win32::narrow(*name);
  replacement.destination_ = destination;
  return replacement;
}

// Harmless to repeat or to call after commit: the handle is then -1 and the temporary name empty,
// so nothing is left to do.
void FileReplacement::discard() {
  if (handle_ != -1) ::CloseHandle(as_handle(handle_));
  handle_ = -1;
  if (temporary_.empty()) return;
  const std::wstring temporary = win32::widen(temporary_);
  cleanup::locked([&] {
    ::DeleteFileW(temporary.c_str());
    cleanup::remove_file(temporary);
  });
  temporary_.clear();
}

Result<void> FileReplacement::write(std::string_view piece) {
  // Written whole: NTFS keeps holes only in files marked sparse.
  if (auto written = win32::write_handle(as_handle(handle_), piece); !written) return written;
  written_ += piece.size();
  return {};
}

Result<FileIdentity> FileReplacement::commit() {
  BY_HANDLE_FILE_INFORMATION info{};
  // Read while the handle is still open, since the query needs it. A failure here leaves the
  // handle and temporary in place for discard.
  if (!::GetFileInformationByHandle(as_handle(handle_), &info)) return win32::fail_last();
  ::CloseHandle(as_handle(std::exchange(handle_, -1)));
  const std::wstring temporary = win32::widen(temporary_);
  const std::wstring target = system_destination(destination_);
  Result<void> moved;
  cleanup::locked([&] {
    if (!::MoveFileExW(temporary.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING)) {
      // The error is taken before the delete below, which could overwrite the thread's last error.
      moved = win32::fail_last();
      ::DeleteFileW(temporary.c_str());
    }
    cleanup::remove_file(temporary);
  });
  temporary_.clear();
  if (!moved) return std::unexpected(moved.error());
  return identity_of(info);
}

Result<void> replace_with_link(const std::filesystem::path& existing, const std::filesystem::path& destination) {
  if (!destination.has_filename()) return fail(system_message(EISDIR));
  const std::wstring target = system_destination(destination);
  const std::wstring source = win32::system_path(existing, true);
  auto name = fresh_name(target, [&](const std::wstring& temporary) -> DWORD {
    // A hard link cannot cross volumes: such a failure is no name collision, so fresh_name returns
    // it without retrying and the destination is untouched.
    return ::CreateHardLinkW(temporary.c_str(), source.c_str(), nullptr) ? 0 : ::GetLastError();
  });
  if (!name) return std::unexpected(name.error());
  Result<void> moved;
  cleanup::locked([&] {
    if (!::MoveFileExW(name->c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING)) moved = win32::fail_last();
    // Moving one name of a file onto another may leave both: the
    // temporary one goes either way.
    ::DeleteFileW(name->c_str());
    cleanup::remove_file(*name);
  });
  return moved;
}

}  // namespace vellumry::platform
