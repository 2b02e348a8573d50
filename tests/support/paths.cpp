/*
 * Gives tests their file locations, scratch directories and whole-file reading and writing. The
 * binary, source and shared paths are macros fixed at build time, and fixture() builds on
 * source_dir().
 */
#include "support/paths.hpp"

#include <fstream>
#include <sstream>
#include <stdexcept>

#include <stdlib.h>

namespace vellumry::testing {

std::filesystem::path binary_path() { return VELLUMRY_BINARY; }
std::filesystem::path source_dir() { return VELLUMRY_SOURCE_DIR; }
std::filesystem::path fixture(const std::string& name) { return source_dir() / "tests" / "fixtures" / name; }
std::filesystem::path shared_dir() { return VELLUMRY_SHARED_DIR; }

TempDir::TempDir() {
  // mkdtemp replaces the six X's in place, so the string has to be writable and afterwards holds
  // the real name.
  std::string pattern = (std::filesystem::temp_directory_path() / "vellumry-test-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  // Every step reports through ec, because an exception leaving a destructor would end the whole
  // test program.
  std::error_code ec;
  // Tests make some entries unreadable on purpose: give the rights back first.
  for (auto it = std::filesystem::recursive_directory_iterator(
           path_, std::filesystem::directory_options::skip_permission_denied, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    if (it->is_directory(ec) && !it->is_symlink(ec))
      std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::add, ec);
  }
  // The iterator visits only what lies below path_, so the top directory needs its rights restored
  // separately.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
  std::filesystem::remove_all(path_, ec);
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void write_file(const std::filesystem::path& path, const std::string& content) {
  // Existing content is replaced. The parent directory must already exist, as it is not created
  // here.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) throw std::runtime_error("cannot write " + path.string());
  out << content;
}

}  // namespace vellumry::testing
