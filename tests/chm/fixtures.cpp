/*
 * Gives the CHM tests compiled help files and converter runs whose leftovers can be seen. A
 * project is copied to a scratch directory, compiled there and cached by name, unless
 * VELLUMRY_CHM_FIXTURES is defined, which replaces all of that with a ready-made path. run_chm
 * sends temporary files to a directory the caller names, so entries_of can list what a run left
 * there.
 */
#include "chm/fixtures.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <memory>

#include "platform/paths.hpp"
#include "support/paths.hpp"

namespace vellumry::testing {

namespace fs = std::filesystem;

fs::path compiled_chm(const std::string& name) {
#ifdef VELLUMRY_CHM_FIXTURES
  // Compiled by the build, on the machine that has chmcmd.
  return build_path(VELLUMRY_CHM_FIXTURES) / name / (name + ".chm");
#endif
  // Both last as long as the process, since the cached paths point into this directory.
  static TempDir build;
  static std::map<std::string, fs::path> compiled;
  if (auto it = compiled.find(name); it != compiled.end()) return it->second;
  const fs::path project = build / name;
  // chmcmd writes its output beside the project file, so a copy keeps the fixture tree unchanged.
  fs::copy(fixture("chm/" + name), project, fs::copy_options::recursive);
  return compiled[name] = compile_project(project, name);
}

fs::path compile_project(const fs::path& project, const std::string& name) {
  RunOptions options;
  options.cwd = project;
  // chmcmd reports unresolved anchors as errors yet writes the file.
  RunResult result = run_program({"/usr/bin/chmcmd", name + ".hhp"}, options);
  const fs::path chm = project / (name + ".chm");
  // Not fatal, since gtest's ASSERT macros need a void function: the path is returned even when
  // nothing is there.
  EXPECT_TRUE(fs::exists(chm)) << "chmcmd failed for " << name << ": " << result.out << result.err;
  return chm;
}

void write_script(const fs::path& directory, const std::string& name, const std::string& body) {
  fs::create_directories(directory);
  write_file(directory / name, "#!/bin/sh\n" + body);
  fs::permissions(directory / name, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
}

RunResult run_chm(const std::vector<std::string>& args, const fs::path& tmpdir, const fs::path& cwd,
                  const std::string& path) {
  RunOptions options;
  options.cwd = cwd;
  options.env.emplace_back("TMPDIR", tmpdir.string());
#ifdef _WIN32
  // Windows programs take their temporary directory from TMP (or TEMP).
  options.env.emplace_back("TMP", platform::path_string(tmpdir));
  options.env.emplace_back("TEMP", platform::path_string(tmpdir));
#endif
  if (!path.empty()) options.env.emplace_back("PATH", path);
  return run_vellumry(args, options);
}

std::vector<std::string> entries_of(const fs::path& directory) {
  std::vector<std::string> names;
  std::error_code error;
  // With the error code, a directory that cannot be opened gives an empty list instead of an
  // exception.
  for (const auto& entry : fs::directory_iterator(directory, error)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace vellumry::testing
