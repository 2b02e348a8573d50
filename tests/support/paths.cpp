/*
 * Locates the project's files and gives tests temporary directories, whole-file reading and
 * writing, and snapshots of a directory tree. The locations come from build-time macros and pass
 * through build_path(), which adapts them to Windows. TempDir owns a platform::TempDirectory and
 * restores access rights before removing it. system_texts() on Windows and symlinks_work() use a
 * TempDir to try operations out once and keep the answer for the rest of the run.
 */
#include "support/paths.hpp"

#include <fstream>
#include <sstream>
#include <stdexcept>

#include "platform/directory.hpp"
#include "platform/io.hpp"
#include "platform/paths.hpp"
#include "platform/temp_dir.hpp"

namespace vellumry::testing {

// On Windows "/src/x" becomes "Z:\src\x"; a path that does not start with '/' is converted as it
// is.
std::filesystem::path build_path(std::string_view path) {
#ifdef _WIN32
  // Wine shows the machine's root as the drive Z:.
  if (path.starts_with('/')) return platform::to_path("Z:" + std::string(path)).make_preferred();
#endif
  return platform::to_path(path);
}

std::filesystem::path binary_path() { return build_path(VELLUMRY_BINARY); }
std::filesystem::path source_dir() { return build_path(VELLUMRY_SOURCE_DIR); }
std::filesystem::path fixture(const std::string& name) { return source_dir() / "tests" / "fixtures" / name; }
std::filesystem::path shared_dir() { return build_path(VELLUMRY_SHARED_DIR); }

TempDir::TempDir() {
  auto made = platform::TempDirectory::create("vellumry-test-");
  if (!made) throw std::runtime_error("cannot make a temporary directory: " + made.error().message());
  // Taken before the move below, after which *made can no longer be relied on for its path.
  path_ = made->path();
  // The directory is ours to remove: the destructor gives back the rights
  // tests take away first.
  dir_.emplace(std::move(*made));
}

TempDir::~TempDir() {
  // Failures go into ec because a destructor must not throw; the cleanup goes as far as it can.
  std::error_code ec;
  // Named exactly: files that tests name like devices (CON.md) are files.
  const std::filesystem::path root = platform::exact_path(path_);
  // Tests make some entries unreadable on purpose: give the rights back first.
  for (auto it = std::filesystem::recursive_directory_iterator(
           root, std::filesystem::directory_options::skip_permission_denied, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    // Links are left out because setting permissions follows them and would change the target,
    // which may lie outside this directory.
    if (it->is_directory(ec) && !it->is_symlink(ec))
      std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::add, ec);
  }
  // The walk visits only what is below root, so root needs its own call.
  std::filesystem::permissions(root, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
  std::filesystem::remove_all(root, ec);
  dir_.reset();
}

const SystemTexts& system_texts() {
#ifdef _WIN32
  // Each operation is made to fail for real and its message kept, in the order of the fields of
  // SystemTexts. One that succeeds leaves "(no error)".
  static const SystemTexts texts = [] {
    TempDir dir;
    std::filesystem::create_directory(dir / "directory");
    auto message = [](const auto& result) { return result ? std::string("(no error)") : result.error().message(); };
    return SystemTexts{message(platform::read_file(dir / "absent")),
                       message(platform::write_file(dir / "absent" / "file", "x")),
                       message(platform::read_file(dir / "directory")),
                       message(platform::write_file(dir / "directory", "x")),
                       message(platform::list_directory(dir / "absent", platform::Links::Follow))};
  }();
#else
  static const SystemTexts texts{"No such file or directory (os error 2)", "No such file or directory (os error 2)",
                                 "Is a directory (os error 21)", "Is a directory (os error 21)",
                                 "No such file or directory (os error 2)"};
#endif
  return texts;
}

bool symlinks_work() {
  static const bool work = [] {
    TempDir dir;
    std::error_code error;
    // The target need not exist, as a link may dangle; only the right and ability to create one
    // are tested.
    std::filesystem::create_symlink("target", dir / "link", error);
    return !error;
  }();
  return work;
}

std::string read_file(const std::filesystem::path& path) {
  // Binary mode keeps line ends as stored on Windows too. An empty file gives an empty string.
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + platform::path_string(path));
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Replaces any earlier content, but does not create missing parent folders. The stream closes on
// return, so the file can then be read.
void write_file(const std::filesystem::path& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) throw std::runtime_error("cannot write " + platform::path_string(path));
  out << content;
}

// Maps relative paths to contents. Folders get no entry of their own, so an empty one leaves no
// trace.
std::map<std::string, std::string> tree_of(const std::filesystem::path& dir) {
  std::map<std::string, std::string> files;
  for (auto it = std::filesystem::recursive_directory_iterator(dir); it != std::filesystem::recursive_directory_iterator();
       ++it) {
    const std::string name = it->path().lexically_relative(dir).string();
    // Links are tested first because is_regular_file follows them: a link to a.txt is recorded as
    // "-> a.txt", not with that file's content.
    if (it->is_symlink()) {
      files[name] = "-> " + std::filesystem::read_symlink(it->path()).string();
      it.disable_recursion_pending();
    } else if (it->is_regular_file()) {
      files[name] = read_file(it->path());
    }
  }
  return files;
}

}  // namespace vellumry::testing
