// What `cmake --install` and the Debian packages put in place: the program,
// its manual page and the completions for bash, zsh and fish, all made from
// the option table the parser uses; the library, its header and vellumry.pc.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/paths.hpp"
#include "support/process.hpp"

namespace vellumry {
namespace {

namespace fs = std::filesystem;
using testing::run_program;
using testing::TempDir;

// Runs the install and packaging tools as child processes on the build tree that holds the
// program, then checks what they put in place. Each test finds that tree as the parent directory
// of binary_path() and writes to temporary directories of its own. The paths in this list are
// relative to the prefix, so the same list serves a plain prefix, the listing of a package under
// ./usr and a root that dpkg filled. Where a tool's own run fails, an ASSERT ends the test, since
// the later checks need its files.
const char* const kInstalled[] = {
    "bin/vellumry",
    "share/man/man1/vellumry.1",
    "share/bash-completion/completions/vellumry",
    "share/zsh/vendor-completions/_vellumry",
    "share/fish/vendor_completions.d/vellumry.fish",
    "share/doc/vellumry/copyright",
};

TEST(Install, TheProgramItsManualAndCompletions) {
  // cmake --install needs the top directory of a configured build, so this holds only while the
  // program is built directly in it.
  const fs::path build = testing::binary_path().parent_path();
  TempDir prefix;
  auto installed = run_program({"/usr/bin/cmake", "--install", build.string(), "--prefix", prefix.path().string()});
  ASSERT_EQ(installed.status, 0) << installed.err;
  // is_regular_file follows links, so a directory or a dangling link under one of these names
  // fails.
  for (const char* file : kInstalled) EXPECT_TRUE(fs::is_regular_file(prefix / file)) << file;
  auto version = run_program({(prefix / "bin/vellumry").string(), "--version"});
  EXPECT_EQ(version.out, "vellumry " VELLUMRY_VERSION "\n");

  // The manual page renders without a warning and lists every option.
  testing::RunOptions plain;
  // Width and locale are pinned because both change how man breaks lines and draws hyphens, and
  // the option names are searched for in the rendered text.
  plain.env = {{"MANWIDTH", "80"}, {"LC_ALL", "C.UTF-8"}};
  // With -l man reads the given file instead of searching the system's manual path, so the page
  // just installed is the one checked. The warnings arrive on standard error, which is why it must
  // be empty.
  auto manual = run_program({"/usr/bin/man", "--warnings", "-l", (prefix / "share/man/man1/vellumry.1").string()}, plain);
  EXPECT_EQ(manual.status, 0);
  EXPECT_EQ(manual.err, "");
  for (const char* option : {"--input", "--quiet", "--color", "--timeout", "--version", "--chm-heading-offset", "--content",
                             "--include", "--exclude", "--front-matter"})
    EXPECT_NE(manual.out.find(option), std::string::npos) << option;
  // The bash completion is valid bash and offers the options.
  auto bash = run_program({"/bin/bash", "-c",
                           "source \"$0\"; COMP_WORDS=(vellumry --col); COMP_CWORD=1; _vellumry; echo \"${COMPREPLY[@]}\"",
                           (prefix / "share/bash-completion/completions/vellumry").string()});
  // The word after the -c script becomes its $0, so the path reaches source without being quoted
  // into the script. COMP_WORDS and COMP_CWORD are what bash sets during a real completion;
  // _vellumry leaves its candidates in COMPREPLY.
  EXPECT_EQ(bash.status, 0) << bash.err;
  // The candidates are echoed with spaces between them, so a second match for "--col" would fail
  // this too.
  EXPECT_EQ(bash.out, "--color\n");
  // Here the word being completed is number 2, "m", the value of --content, so values are offered
  // instead of option names.
  auto values = run_program(
      {"/bin/bash", "-c",
       "source \"$0\"; COMP_WORDS=(vellumry --content m); COMP_CWORD=2; _vellumry; echo \"${COMPREPLY[@]}\"",
       (prefix / "share/bash-completion/completions/vellumry").string()});
  EXPECT_EQ(values.out, "main\n") << values.err;
}

TEST(Install, TheDebianPackage) {
  const fs::path build = testing::binary_path().parent_path();
  TempDir out;
  // -G picks the Debian generator whatever the configuration names, and -B sends the packages to
  // the temporary directory instead of the build tree.
  auto packed = run_program({"/usr/bin/cpack", "-G", "DEB", "-B", out.path().string(), "--config",
                             (build / "CPackConfig.cmake").string()});
  ASSERT_EQ(packed.status, 0) << packed.out << packed.err;
  // Debian's file name is package, version and architecture joined by underscores. The
  // architecture is fixed here, so the test expects an amd64 build.
  const fs::path deb = out / ("vellumry_" VELLUMRY_VERSION "_amd64.deb");
  ASSERT_TRUE(fs::exists(deb)) << packed.out;
  auto listed = run_program({"/usr/bin/dpkg-deb", "-c", deb.string()});
  // The newline ties the match to the end of a listing line: a longer name, or a link shown as
  // "name -> target", does not count.
  for (const char* file : kInstalled)
    EXPECT_NE(listed.out.find("./usr/" + std::string(file) + "\n"), std::string::npos) << file;
  // Asked for several fields, dpkg-deb prints each with its name; asked for one, it prints the
  // bare value.
  auto info = run_program({"/usr/bin/dpkg-deb", "-f", deb.string(), "Package", "Version"});
  EXPECT_EQ(info.out, "Package: vellumry\nVersion: " VELLUMRY_VERSION "\n");
  TempDir root;
  ASSERT_EQ(run_program({"/usr/bin/dpkg-deb", "-x", deb.string(), root.path().string()}).status, 0);
  auto version = run_program({(root / "usr/bin/vellumry").string(), "-V"});
  EXPECT_EQ(version.out, "vellumry " VELLUMRY_VERSION "\n");
}

// dpkg itself installs the package into a scratch root and removes it again,
// leaving nothing of it behind. The scratch root has no libc6 of its own to
// satisfy the dependency, hence --force-depends.
TEST(Install, TheDebianPackageInstallsAndRemovesCleanly) {
  const fs::path build = testing::binary_path().parent_path();
  TempDir out;
  ASSERT_EQ(run_program({"/usr/bin/cpack", "-G", "DEB", "-B", out.path().string(), "--config",
                         (build / "CPackConfig.cmake").string()})
                .status,
            0);
  const fs::path deb = out / ("vellumry_" VELLUMRY_VERSION "_amd64.deb");
  TempDir root;
  const fs::path admin = root / "var/lib/dpkg";
  // dpkg expects its database to exist before its first run. An empty status file stands for a
  // system with no package installed.
  fs::create_directories(admin / "info");
  fs::create_directories(admin / "updates");
  { std::ofstream status(admin / "status"); }
  // These options let dpkg run without root rights: the first drops its check for them, the second
  // runs package scripts without a chroot, which an ordinary user may not do.
  const std::vector<std::string> dpkg = {"/usr/bin/dpkg", "--root=" + root.path().string(), "--force-not-root",
                                         "--force-script-chrootless"};
  // Copies the common options for each call, so that the arguments of one call do not carry over
  // to the next.
  auto with = [&](std::vector<std::string> extra) {
    std::vector<std::string> command = dpkg;
    command.insert(command.end(), extra.begin(), extra.end());
    return run_program(command);
  };
  auto installed = with({"--force-depends", "-i", deb.string()});
  ASSERT_EQ(installed.status, 0) << installed.out << installed.err;
  // --admindir points the query at the scratch database; without it the system's own packages
  // would be asked. The format has no newline, so neither has the expected text.
  auto state = run_program({"/usr/bin/dpkg-query", "--admindir=" + admin.string(), "-W", "-f=${Status} ${Version}",
                            "vellumry"});
  EXPECT_EQ(state.out, "install ok installed " VELLUMRY_VERSION);
  for (const char* file : kInstalled) EXPECT_TRUE(fs::is_regular_file(root / "usr" / file)) << file;
  EXPECT_EQ(run_program({(root / "usr/bin/vellumry").string(), "--version"}).out, "vellumry " VELLUMRY_VERSION "\n");

  // A purge also drops configuration files and the database entry, which a plain removal may keep;
  // the failing query below relies on that.
  auto removed = with({"--purge", "vellumry"});
  ASSERT_EQ(removed.status, 0) << removed.out << removed.err;
  // dpkg deletes directories it leaves empty, and nothing but this package wrote below usr, so the
  // whole directory must be gone.
  EXPECT_FALSE(fs::exists(root / "usr")) << "files of the package were left behind";
  state = run_program({"/usr/bin/dpkg-query", "--admindir=" + admin.string(), "-W", "vellumry"});
  EXPECT_NE(state.status, 0);
}

// The shared library has three names: the file with the full version, the link programs load at
// run time (.so.1) and the link the linker looks for (.so).
const char* const kLibraryInstalled[] = {
    "lib/libvellumry.so." VELLUMRY_VERSION, "lib/libvellumry.so.1", "lib/libvellumry.so", "lib/libvellumry.a",
    "lib/pkgconfig/vellumry.pc",          "include/vellumry.h",
};

// A C program built as its users build it: with pkg-config, against the
// shared library and against the static one.
TEST(Install, TheLibraryBuildsCPrograms) {
  const fs::path build = testing::binary_path().parent_path();
  TempDir prefix;
  auto installed = run_program({"/usr/bin/cmake", "--install", build.string(), "--prefix", prefix.path().string()});
  ASSERT_EQ(installed.status, 0) << installed.err;
  // exists follows links, so a library link whose target was not installed fails here.
  for (const char* file : kLibraryInstalled) EXPECT_TRUE(fs::exists(prefix / file)) << file;
  {
    // The inner block closes the stream, so the source is on disk before the compiler reads it.
    // The length passed for "<h1>Hi</h1>" is 4 + 2 + 5 = 11 bytes, without the terminating null.
    std::ofstream program(prefix / "use.c");
    program << "#include <stdio.h>\n#include <vellumry.h>\n"
               "int main(void) {\n"
               "  vellumry_converter *c = vellumry_converter_new(NULL);\n"
               "  vellumry_result *r;\n"
               "  if (vellumry_convert(c, \"<h1>Hi</h1>\", 11, &r) != VELLUMRY_OK) return 1;\n"
               "  printf(\"%s %s\", vellumry_version(), vellumry_result_markdown(r, NULL));\n"
               "  vellumry_result_free(r);\n  vellumry_converter_free(c);\n  return 0;\n}\n";
  }
  const std::string pc = (prefix / "lib/pkgconfig").string();
  testing::RunOptions with_pkg_config;
  with_pkg_config.env = {{"PKG_CONFIG_PATH", pc}};
  // The first round links the shared library and needs an rpath, as the loader does not search the
  // temporary prefix. The second asks pkg-config for the private libraries too and has sed name
  // the archive. The programs are "use" and "use--static".
  for (const std::string linking : {"", "--static"}) {
    const std::string binary = (prefix / ("use" + linking)).string();
    // A sanitized build's library needs its runtime in the program too.
    std::string flags = "$(pkg-config --cflags --libs " + linking + " vellumry) " VELLUMRY_TEST_SANITIZE_FLAGS;
    // The archive by its file name, so that the shared library beside it is not taken.
    if (!linking.empty()) flags = "$(echo " + flags + " | sed 's/-lvellumry /-l:libvellumry.a /')";
    else flags += " -Wl,-rpath,'" + (prefix / "lib").string() + "'";
    auto built = run_program(
        {"/bin/sh", "-c", "cc -o '" + binary + "' '" + (prefix / "use.c").string() + "' " + flags, pc},
        with_pkg_config);
    ASSERT_EQ(built.status, 0) << linking << built.err;
    auto ran = run_program({binary});
    // The program prints version, space and Markdown; the newline comes from the converted
    // heading.
    EXPECT_EQ(ran.out, VELLUMRY_VERSION " # Hi\n") << linking;
  }
}

TEST(Install, TheLibraryPackages) {
  const fs::path build = testing::binary_path().parent_path();
  TempDir out;
  auto packed = run_program({"/usr/bin/cpack", "-G", "DEB", "-B", out.path().string(), "--config",
                             (build / "CPackConfig.cmake").string()});
  ASSERT_EQ(packed.status, 0) << packed.out << packed.err;
  struct Package {
    std::string name;
    std::vector<std::string> files;
    std::string depends_on;
  };
  // The development package must depend on exactly this version of the runtime package: its .so
  // link leads to .so.1, which only the other one carries. "libicu" is matched as a part, since
  // Debian's package name goes on with a version number.
  const std::vector<Package> packages = {
      {"libvellumry1",
       {"./usr/lib/libvellumry.so." VELLUMRY_VERSION, "./usr/lib/libvellumry.so.1 -> libvellumry.so." VELLUMRY_VERSION,
        "./usr/share/doc/libvellumry1/copyright"},
       "libicu"},
      {"libvellumry-dev",
       {"./usr/include/vellumry.h", "./usr/lib/libvellumry.a", "./usr/lib/libvellumry.so -> libvellumry.so.1",
        "./usr/lib/pkgconfig/vellumry.pc", "./usr/share/doc/libvellumry-dev/copyright"},
       "libvellumry1 (= " VELLUMRY_VERSION ")"},
  };
  for (const Package& package : packages) {
    const fs::path deb = out / (package.name + "_" VELLUMRY_VERSION "_amd64.deb");
    ASSERT_TRUE(fs::exists(deb)) << packed.out;
    auto listed = run_program({"/usr/bin/dpkg-deb", "-c", deb.string()});
    for (const std::string& file : package.files)
      EXPECT_NE(listed.out.find(file), std::string::npos) << package.name << ": " << file << "\n" << listed.out;
    auto depends = run_program({"/usr/bin/dpkg-deb", "-f", deb.string(), "Depends"});
    EXPECT_NE(depends.out.find(package.depends_on), std::string::npos) << depends.out;
  }
}

}  // namespace
}  // namespace vellumry
