// The command line: what is accepted, what is refused, and the help texts.
#include <gtest/gtest.h>

#include "cli/parse.hpp"
#include "support/process.hpp"

namespace vellumry::cli {
namespace {

using testing::run_vellumry;

// Checks the command line on two levels: accepted arguments are parsed in process and compared
// field by field, while refusals and help run the whole program, where exit status and both output
// streams can be seen. parse_ok puts the program name in front, as the parser gets it in a real
// run. When the parser refuses or asks to exit, it records a failure with the parser's text and
// returns default Args, so the calling test goes on to its other checks.
Args parse_ok(std::vector<std::string> args) {
  args.insert(args.begin(), "vellumry");
  auto parsed = parse(args);
  EXPECT_TRUE(std::holds_alternative<Args>(parsed)) << (std::holds_alternative<ParseExit>(parsed)
                                                            ? std::get<ParseExit>(parsed).err_text
                                                            : "");
  return std::holds_alternative<Args>(parsed) ? std::get<Args>(parsed) : Args{};
}

TEST(Options, DefaultsValuesAndSyntax) {
  // No arguments at all: this result is the baseline for the defaults checked through the rest of
  // the test.
  Args defaults = parse_ok({});
  EXPECT_TRUE(defaults.gfm && defaults.strip_comments && defaults.chm_toc);
  EXPECT_EQ(defaults.wrap, 0u);
  EXPECT_EQ(defaults.chm_heading_offset, 2);
  // These are empty unless given, which the parser's users can tell apart from any value, "-"
  // included.
  EXPECT_FALSE(defaults.input || defaults.output || defaults.directory || defaults.images_dir);
  // Heading links are the mode when no anchor switch is given; --html-anchors turns it off further
  // down.
  EXPECT_TRUE(defaults.heading_links_mode());
  // The always-on switches change nothing.
  EXPECT_EQ(parse_ok({"--gfm", "--strip-comments", "--chm-toc"}), defaults);

  // One command line mixes the accepted spellings: a value attached to its short option ("-i-"),
  // one after "=", a number with a plus sign ("+72" gives 72), and a cluster in which -v is a
  // switch and -d takes the next argument, "dir".
  Args a = parse_ok({"-i-", "--output=out.md", "-w+72", "--chm-heading-offset", "0", "-vd", "dir", "--images-dir",
                     "imgs", "--html-anchors"});
  EXPECT_EQ(a.input, "-");
  EXPECT_EQ(a.output, "out.md");
  EXPECT_EQ(a.wrap, 72u);
  EXPECT_EQ(a.chm_heading_offset, 0);
  EXPECT_TRUE(a.verbose);
  EXPECT_EQ(a.directory, std::filesystem::path("dir"));
  EXPECT_EQ(a.images_dir, std::filesystem::path("imgs"));
  EXPECT_FALSE(a.heading_links_mode());
  // A lone "-" counts as a value even as a separate argument, unlike "-1" or "-2", which the
  // refusals below show taken for options.
  EXPECT_EQ(parse_ok({"-i", "-"}).input, "-");
  // 200 lies above the range of a signed byte but within the accepted 0 to 255.
  EXPECT_EQ(parse_ok({"--chm-heading-offset=200"}).chm_heading_offset, 200);
  // The largest 64-bit value, 2^64 - 1, still parses; the refusals hold the number one above it.
  EXPECT_EQ(parse_ok({"--wrap", "18446744073709551615"}).wrap, UINT64_MAX);
#ifndef _WIN32  // (Windows paths are UTF-16 text)
  // Paths may be any bytes.
  EXPECT_EQ(parse_ok({"-d", "bad\xff"}).directory, std::filesystem::path("bad\xff"));
#endif
  // One argument that is not an option is the input, also after "--".
  EXPECT_EQ(parse_ok({"page.html", "-o", "page.md"}).input, "page.html");
  // After "--" a leading dash no longer marks an option, so such a file name can be given as the
  // input.
  EXPECT_EQ(parse_ok({"--", "-odd.html"}).input, "-odd.html");
  EXPECT_FALSE(defaults.quiet);
  EXPECT_EQ(defaults.color, Args::Color::Auto);
  EXPECT_EQ(defaults.timeout, 30u);
  Args more = parse_ok({"-q", "--color=never", "--timeout", "5"});
  EXPECT_TRUE(more.quiet);
  EXPECT_EQ(more.color, Args::Color::Never);
  EXPECT_EQ(more.timeout, 5u);
  // 2 GiB, 2147483648 bytes. The shift is done in 64 bits because the result does not fit a 32-bit
  // int.
  EXPECT_EQ(defaults.images_max_total, std::uint64_t{2} << 30);
  EXPECT_FALSE(defaults.allow_private_images);
  EXPECT_TRUE(parse_ok({"--allow-private-images"}).allow_private_images);
  // Units are powers of 1024, in either case and with or without "iB": "512K" is 512 * 1024 =
  // 524288 and "1g" is 1073741824. A bare number is bytes, and 0 is accepted.
  const std::pair<const char*, std::uint64_t> sizes[] = {
      {"1000", 1000}, {"0", 0}, {"512K", 512 << 10}, {"3MiB", 3 << 20}, {"1g", std::uint64_t{1} << 30},
      {"2GiB", std::uint64_t{2} << 30}, {"1T", std::uint64_t{1} << 40}};
  for (const auto& [text, bytes] : sizes) EXPECT_EQ(parse_ok({"--images-max-total", text}).images_max_total, bytes) << text;
  // Absent: the help file's default limits; given, the one limit.
  EXPECT_EQ(defaults.chm_max_unpacked, std::nullopt);
  // 4 GiB is 2^32, one more than 32 bits can hold, so this also shows that the limit is kept in a
  // wider type.
  EXPECT_EQ(parse_ok({"--chm-max-unpacked", "4G"}).chm_max_unpacked, std::uint64_t{4} << 30);
  // Absent: the run's default, the cores the process may use.
  EXPECT_EQ(defaults.jobs, std::nullopt);
  EXPECT_EQ(parse_ok({"--jobs", "3"}).jobs, 3u);
  // 1024 is the upper end of the range; the refusals try 0 and 1025, just outside it.
  EXPECT_EQ(parse_ok({"--jobs=1024"}).jobs, 1024u);
}

TEST(Options, RefusalsEndWithStatusTwo) {
  // The message is only the part that differs between cases; the loop adds the "error: " in front
  // and the usage text behind.
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  // In a conflict the message starts with the option the parser met second or names the surplus
  // input, so swapped arguments give another text. "--wrap -1" has no value, as -1 looks like an
  // option, while "--wrap=-1" has a bad one. 99999999999 fits 64 bits but not once multiplied by
  // 2^30 for the G. Control bytes come back as visible text such as \x1B, so an argument cannot
  // drive the terminal. After "--", "-i" is the input and "x" is one too many.
  const Case cases[] = {
      {{"a.html", "b.html"}, "unexpected argument 'b.html' found"},
      {{"-i", "a.html", "b.html"}, "the argument '--input <INPUT>' cannot be used with the input 'b.html'"},
      {{"b.html", "-i", "a.html"}, "the argument '--input <INPUT>' cannot be used with the input given as an argument"},
      {{"-q", "-v"}, "the argument '--verbose' cannot be used with '--quiet'"},
      {{"--color", "sometimes"}, "invalid value 'sometimes' for '--color <WHEN>': possible values: auto, always, never"},
      {{"--timeout", "0"}, "invalid value '0' for '--timeout <SECONDS>': 0 is not in 1..=86400"},
      {{"--jobs", "0"}, "invalid value '0' for '--jobs <N>': 0 is not in 1..=1024"},
      {{"--jobs", "1025"}, "invalid value '1025' for '--jobs <N>': 1025 is not in 1..=1024"},
      {{"--jobs", "four"}, "invalid value 'four' for '--jobs <N>': invalid digit found in string"},
      {{"--jobs", "-2"}, "a value is required for '--jobs <N>' but none was supplied"},
      {{"--jobs="}, "invalid value '' for '--jobs <N>': cannot parse integer from empty string"},
      {{"--images-max-total", "10x"}, "invalid value '10x' for '--images-max-total <SIZE>': invalid digit found in string"},
      {{"--images-max-total", "5ib"},
       "invalid value '5ib' for '--images-max-total <SIZE>': a size is a number of bytes, with K, M or G after it"},
      {{"--images-max-total", "G"},
       "invalid value 'G' for '--images-max-total <SIZE>': cannot parse integer from empty string"},
      {{"--images-max-total", "99999999999G"},
       "invalid value '99999999999G' for '--images-max-total <SIZE>': number too large to fit in target type"},
      {{"--chm-max-unpacked", "lots"}, "invalid value 'lots' for '--chm-max-unpacked <SIZE>': invalid digit found in string"},
      {{"--chm-max-unpacked=\x1b[2J"},
       "invalid value '\\x1B[2J' for '--chm-max-unpacked <SIZE>': invalid digit found in string"},
      {{"--\x1b]0;T\x07"}, "unexpected argument '--\\x1B]0;T\\x07' found"},
      {{"--version=2"}, "unexpected value '2' for '--version' found; no more were expected"},
      {{"--gfm", "--gfm"}, "the argument '--gfm' cannot be used multiple times"},
      {{"-i", "a", "--input", "b"}, "the argument '--input <INPUT>' cannot be used multiple times"},
      {{"--heading-links", "--html-anchors"}, "the argument '--html-anchors' cannot be used with '--heading-links'"},
      {{"--html-anchors-hidden", "--heading-links"},
       "the argument '--heading-links' cannot be used with '--html-anchors-hidden'"},
      {{"--html-anchors", "--html-anchors-hidden"},
       "the argument '--html-anchors-hidden' cannot be used with '--html-anchors'"},
      {{"--wrap", "-1"}, "a value is required for '--wrap <WRAP>' but none was supplied"},
      {{"--wrap=-1"}, "invalid value '-1' for '--wrap <WRAP>': invalid digit found in string"},
      {{"-w", "7x"}, "invalid value '7x' for '--wrap <WRAP>': invalid digit found in string"},
      {{"--wrap="}, "invalid value '' for '--wrap <WRAP>': cannot parse integer from empty string"},
      {{"--wrap", "18446744073709551616"},
       "invalid value '18446744073709551616' for '--wrap <WRAP>': number too large to fit in target type"},
      {{"--chm-heading-offset", "256"},
       "invalid value '256' for '--chm-heading-offset <CHM_HEADING_OFFSET>': 256 is not in 0..=255"},
      {{"-i"}, "a value is required for '--input <INPUT>' but none was supplied"},
      {{"--gfm=yes"}, "unexpected value 'yes' for '--gfm' found; no more were expected"},
      {{"-o", "out\xff.md"}, "invalid UTF-8 was detected in one or more arguments"},
      {{"--", "-i", "x"}, "unexpected argument 'x' found"},
  };
  for (const auto& c : cases) {
#ifdef _WIN32
    // Windows hands a program its arguments as UTF-16: none arrives as invalid UTF-8.
    if (std::string_view(c.message).starts_with("invalid UTF-8")) continue;
#endif
    // The program itself is run here, not parse(), because the exit status and the choice of
    // stream are part of what is checked.
    auto run = run_vellumry(c.args);
    EXPECT_EQ(run.status, 2) << c.message;
    // Standard output stays empty, so a refused run in a pipeline passes no error text on as
    // Markdown.
    EXPECT_EQ(run.out, "");
    // The whole of standard error is compared, so any extra line, a banner for instance, would
    // fail the case.
    EXPECT_EQ(run.err, "error: " + c.message + "\n\nUsage: vellumry [OPTIONS]\n\nFor more information, try '--help'.\n");
  }
}

TEST(Options, HelpFormsAndPrecedence) {
  // The examples are for the shells of the system the program is built for.
#ifdef _WIN32
  const std::string kProgram = "vellumry.exe";
  const std::string kPiped = "  type input.html | vellumry.exe\n";
#else
  const std::string kProgram = "vellumry";
  const std::string kPiped = "  cat input.html | vellumry\n";
#endif
  // -h gives the summary with one entry per line; --help, further down, gives the long form. Both
  // go to standard output with status 0.
  auto short_help = run_vellumry({"-h"});
  EXPECT_EQ(short_help.status, 0);
  EXPECT_EQ(short_help.err, "");
  EXPECT_TRUE(short_help.out.starts_with("Vellumry 1.6.0: HTML to Markdown Converter - "));
  EXPECT_NE(short_help.out.find("\n=====================================================================\n\nUsage: "
                                "vellumry [OPTIONS]\n\nOptions:\n  -i, --input <INPUT>  "),
            std::string::npos);
  EXPECT_NE(short_help.out.find("Wrap lines at specified width (0 = no wrap) [default: 0]\n"), std::string::npos);
  // Options without a short form are indented by six columns, the width of "  -i, ", so that the
  // long names line up.
  EXPECT_NE(short_help.out.find("\n      --gfm  "), std::string::npos);
  EXPECT_NE(short_help.out.find("  -h, --help  "), std::string::npos);
  // This match spans two entries, so it also fixes that --version comes directly after --help.
  EXPECT_NE(short_help.out.find("Print help (see more with '--help')\n  -V, --version  "), std::string::npos);
  EXPECT_NE(short_help.out.find("Print version\n\nNote:\n"), std::string::npos);
  // The last example must end the text; anything printed after it fails here.
  EXPECT_TRUE(short_help.out.ends_with("  " + kProgram + " --input manual.chm -o manual.md --download-images\n"));
  // Switches that are on by default are listed without a default, unlike --wrap, whose value is
  // shown.
  EXPECT_EQ(short_help.out.find("[default: true]"), std::string::npos);

  auto long_help = run_vellumry({"--help"});
  EXPECT_EQ(long_help.status, 0);
  // In the long form the description moves to its own line, indented by ten, and the default
  // becomes a separate paragraph.
  EXPECT_NE(long_help.out.find("  -w, --wrap <WRAP>\n          Wrap lines at specified width (0 = no wrap)\n\n"
                               "          [default: 0]\n\n"),
            std::string::npos);
  EXPECT_NE(long_help.out.find("          Print help (see a summary with '-h')\n\n  -V, --version\n          Print "
                               "version\n\nNote:\n"),
            std::string::npos);
  EXPECT_NE(long_help.out.find(kPiped), std::string::npos);
  EXPECT_EQ(long_help.out.find("1.6.2"), std::string::npos);

  // Left to right: the first of a refusal and a help request wins.
  EXPECT_EQ(run_vellumry({"--bogus", "-h"}).status, 2);
  // The unknown option comes after -h, so the parser has already stopped and it is not reported.
  EXPECT_EQ(run_vellumry({"-h", "--bogus"}).status, 0);
  // The repeated --gfm is refused before --help is reached, hence status 2; in the next line the
  // bad --wrap value comes after --help and does not count.
  EXPECT_EQ(run_vellumry({"--gfm", "--gfm", "--help"}).status, 2);
  EXPECT_EQ(run_vellumry({"--help", "--wrap", "x"}).status, 0);
}

}  // namespace
}  // namespace vellumry::cli
