#include "platform/directory.hpp"

#include <string>
#include <vector>

#include "platform/paths.hpp"
#include "platform/windows/win32.hpp"

namespace vellumry::platform {

namespace {

using Visit = std::function<void(std::string_view name, EntryKind kind, bool link)>;

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Symbolic links and junctions; other reparse points (deduplicated or
// cloud files) are the files they stand for.
bool is_link(DWORD attributes, DWORD tag) {
  return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
         (tag == IO_REPARSE_TAG_SYMLINK || tag == IO_REPARSE_TAG_MOUNT_POINT);
}

EntryKind kind_of(DWORD attributes) {
  return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? EntryKind::Directory : EntryKind::File;
}

// Opened for its attributes and identity only; `follow`: through a link to
// what it leads to.
win32::Handle open_for_query(const std::wstring& system, bool follow) {
  const DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (follow ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
  return win32::Handle(::CreateFileW(system.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING, flags, nullptr));
}

FileIdentity identity_of(const BY_HANDLE_FILE_INFORMATION& info) {
  return {info.dwVolumeSerialNumber,
          (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
}

// The kind of what a link leads to; Other when it leads nowhere.
EntryKind followed_kind(const std::filesystem::path& path) {
  win32::Handle handle = open_for_query(win32::system_path(path), true);
  BY_HANDLE_FILE_INFORMATION info{};
  if (!handle || !::GetFileInformationByHandle(handle.get(), &info)) return EntryKind::Other;
  return kind_of(info.dwFileAttributes);
}

Result<void> list(const std::filesystem::path& directory, Links links, const Visit& visit) {
  const std::wstring pattern = win32::system_path(directory / L"*");
  WIN32_FIND_DATAW data{};
  // Basic information skips the 8.3 names; large fetches ask the file
  // system for many entries at a time.
  HANDLE find = ::FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr,
                                   FIND_FIRST_EX_LARGE_FETCH);
  if (find == INVALID_HANDLE_VALUE) {
    const DWORD err = ::GetLastError();
    // A drive's root has no "." entry: nothing found means empty.
    if (err == ERROR_FILE_NOT_FOUND) return {};
    return win32::fail_with(err);
  }
  struct FindCloser {
    HANDLE find;
    ~FindCloser() { ::FindClose(find); }
  } closer{find};
  do {
    const std::wstring_view wide = data.cFileName;
    if (wide == L"." || wide == L"..") continue;
    const std::string name = win32::narrow(wide);
    // The reparse tag sits in dwReserved0 when the entry is a reparse point.
    if (!is_link(data.dwFileAttributes, data.dwReserved0)) {
      visit(name, kind_of(data.dwFileAttributes), false);
    } else if (links == Links::Follow) {
      visit(name, followed_kind(directory / std::wstring(wide)), true);
    } else {
      visit(name, EntryKind::Other, true);
    }
  } while (::FindNextFileW(find, &data));
  const DWORD err = ::GetLastError();
  if (err != ERROR_NO_MORE_FILES) return win32::fail_with(err);
  return {};
}

}  // namespace

Result<void> for_each_entry(const std::filesystem::path& directory, Links links, const Visit& visit) {
  return list(directory, links, visit);
}

Result<void> for_each_entry(const OpenDirectory& directory, Links links, const Visit& visit) {
  auto where = directory.location();
  if (!where) return win32::fail_with(ERROR_PATH_NOT_FOUND);
  return list(*where, links, visit);
}

Result<std::vector<DirectoryEntry>> list_directory(const std::filesystem::path& directory, Links links) {
  std::vector<DirectoryEntry> entries;
  auto listed = for_each_entry(directory, links, [&](std::string_view name, EntryKind kind, bool link) {
    entries.push_back({std::string(name), kind, link});
  });
  if (!listed) return std::unexpected(listed.error());
  return entries;
}

std::optional<FileIdentity> file_identity(const std::filesystem::path& path) {
  win32::Handle handle = open_for_query(win32::system_path(path), true);
  BY_HANDLE_FILE_INFORMATION info{};
  if (!handle || !::GetFileInformationByHandle(handle.get(), &info)) return std::nullopt;
  return identity_of(info);
}

Result<OpenDirectory> OpenDirectory::adopt(std::intptr_t handle) {
  HANDLE h = reinterpret_cast<HANDLE>(handle);
  if (h == INVALID_HANDLE_VALUE) return win32::fail_last();
  OpenDirectory directory;
  directory.handle_ = handle;
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(h, &info)) return win32::fail_last();
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return win32::fail_with(ERROR_DIRECTORY);
  directory.identity_ = identity_of(info);
  return directory;
}

namespace {

// Held open so that it can be neither removed nor renamed while in use;
// files in it can still be made, changed and removed.
std::intptr_t open_directory(const std::wstring& system, bool follow) {
  const DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (follow ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
  HANDLE h = ::CreateFileW(system.c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, flags, nullptr);
  return reinterpret_cast<std::intptr_t>(h);
}

}  // namespace

Result<OpenDirectory> OpenDirectory::open(const std::filesystem::path& path) {
  const std::wstring system = win32::system_path(path);
  auto opened = adopt(open_directory(system, true));
  if (opened) opened->opened_as_ = win32::user_path(system);
  return opened;
}

Result<OpenDirectory> OpenDirectory::open_in(const OpenDirectory& parent, std::string_view name, Links links) {
  auto where = parent.location();
  if (!where) return win32::fail_with(ERROR_PATH_NOT_FOUND);
  const bool follow = links == Links::Follow;
  const std::wstring system = win32::system_path(*where / to_path(name), true);
  auto opened = adopt(open_directory(system, follow));
  if (opened) opened->opened_as_ = win32::user_path(system);
  if (!opened || follow) return opened;
  // Opened without following: a link swapped in since the listing is the link itself.
  FILE_ATTRIBUTE_TAG_INFO tag{};
  if (::GetFileInformationByHandleEx(reinterpret_cast<HANDLE>(opened->handle()), FileAttributeTagInfo, &tag,
                                     sizeof tag) &&
      is_link(tag.FileAttributes, tag.ReparseTag))
    return win32::fail_with(ERROR_CANT_ACCESS_FILE);
  return opened;
}

Result<OpenDirectory> OpenDirectory::open_same(const std::filesystem::path& path, const FileIdentity& expected) {
  auto opened = open(path);
  if (opened && opened->identity() != expected) return fail(std::string(kDirectoryReplaced));
  return opened;
}

OpenDirectory::OpenDirectory(OpenDirectory&& other) noexcept
    : handle_(other.handle_), identity_(other.identity_), opened_as_(std::move(other.opened_as_)) {
  other.handle_ = kNoHandle;
}

OpenDirectory& OpenDirectory::operator=(OpenDirectory&& other) noexcept {
  if (this != &other) {
    if (is_open()) ::CloseHandle(reinterpret_cast<HANDLE>(handle_));
    handle_ = other.handle_;
    identity_ = other.identity_;
    opened_as_ = std::move(other.opened_as_);
    other.handle_ = kNoHandle;
  }
  return *this;
}

OpenDirectory::~OpenDirectory() {
  if (is_open()) ::CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

namespace {

// The handle's path below its volume, then the drive whose copy of that path
// is the same directory. For when the system cannot give the whole name: wine
// answers ERROR_MORE_DATA for every name longer than MAX_PATH.
std::optional<std::filesystem::path> location_on_a_drive(HANDLE h, const FileIdentity& identity) {
  std::vector<unsigned char> buffer(sizeof(FILE_NAME_INFO) + 32768 * sizeof(wchar_t));
  auto* info = reinterpret_cast<FILE_NAME_INFO*>(buffer.data());
  if (!::GetFileInformationByHandleEx(h, FileNameInfo, info, static_cast<DWORD>(buffer.size()))) return std::nullopt;
  const std::wstring_view below(info->FileName, info->FileNameLength / sizeof(wchar_t));
  if (!below.starts_with(L'\\')) return std::nullopt;
  const DWORD drives = ::GetLogicalDrives();
  for (int letter = 0; letter < 26; ++letter) {
    if ((drives & (1u << letter)) == 0) continue;
    std::wstring candidate = L"\\\\?\\";
    candidate += static_cast<wchar_t>(L'A' + letter);
    candidate += L':';
    candidate += below;
    win32::Handle there = open_for_query(candidate, false);
    BY_HANDLE_FILE_INFORMATION found{};
    if (there && ::GetFileInformationByHandle(there.get(), &found) && identity_of(found) == identity)
      return win32::user_path(candidate);
  }
  return std::nullopt;
}

// The system's name for what the handle holds: no path is looked up again.
std::optional<std::filesystem::path> final_path(HANDLE h, const FileIdentity& identity) {
  std::wstring name(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = ::GetFinalPathNameByHandleW(h, name.data(), static_cast<DWORD>(name.size()),
                                                     FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (length == 0) return location_on_a_drive(h, identity);
    if (length < name.size()) {
      name.resize(length);
      return win32::user_path(name);
    }
    name.resize(length + 1);
  }
}

bool is_at(const std::filesystem::path& path, const FileIdentity& identity) {
  win32::Handle there = open_for_query(win32::system_path(path, true), false);
  BY_HANDLE_FILE_INFORMATION found{};
  return there && ::GetFileInformationByHandle(there.get(), &found) && identity_of(found) == identity;
}

}  // namespace

std::optional<std::filesystem::path> OpenDirectory::location() const {
  if (!is_open()) return std::nullopt;
  std::optional<std::filesystem::path> named = final_path(reinterpret_cast<HANDLE>(handle_), identity_);
  // Where a name of the path ends in a dot or a space, the system's answer
  // is checked: wine drops the dot, which names the neighbour "dir" for
  // "dir.". The path it was opened by serves while it is still this
  // directory.
  if (!opened_as_.empty() && win32::has_name_the_system_trims(opened_as_) && (!named || !is_at(*named, identity_)))
    return is_at(opened_as_, identity_) ? std::optional(opened_as_) : std::nullopt;
  return named;
}

}  // namespace vellumry::platform
