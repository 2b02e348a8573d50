#pragma once
// CHM fixtures: the small help projects under tests/fixtures/chm, compiled by
// chmcmd once per test process, and fake 7-Zip programs for failure paths.
#include <filesystem>
#include <string>
#include <vector>

#include "support/process.hpp"

namespace vellumry::testing {

// The compiled help file of tests/fixtures/chm/<name>/<name>.hhp.
std::filesystem::path compiled_chm(const std::string& name);

// Compiles the help project `name`.hhp in `project` with chmcmd (Linux only):
// for fixtures whose file names git should not hold.
std::filesystem::path compile_project(const std::filesystem::path& project, const std::string& name);

// Writes an executable shell script `name` into `directory`.
void write_script(const std::filesystem::path& directory, const std::string& name, const std::string& body);

// A vellumry run whose temporary files go to `tmpdir` (and PATH to `path`
// when given), in `cwd`.
RunResult run_chm(const std::vector<std::string>& args, const std::filesystem::path& tmpdir,
                  const std::filesystem::path& cwd, const std::string& path = "");

// The entries of a directory, sorted by name.
std::vector<std::string> entries_of(const std::filesystem::path& directory);

}  // namespace vellumry::testing
