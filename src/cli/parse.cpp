/*
 * Turns the program's arguments into a filled Args, or into a ParseExit holding a status and the
 * text to print, and composes the help from the same option table. The Parser walks the arguments
 * in order: each one is classed as long option, cluster of short ones or input, then recorded,
 * checked against what came before and converted, and the first ParseExit ends the walk. Which
 * options were given is kept apart from their values, because duplicates and conflicts can't be
 * told from an Args full of defaults. Styles have to be worked out before parsing, since refusals
 * are coloured too; styles_for therefore scans for --color on its own.
 */
#include "cli/parse.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdlib>
#include <optional>
#include <string_view>

#include "css/selector.hpp"
#include "platform/io.hpp"
#include "platform/terminal.hpp"
#include "platform/paths.hpp"
#include "util/text.hpp"

namespace vellumry::cli {

namespace {

// Each value doubles as an index into kOptions and into Parser::seen_, so the enumerators must
// stand in the same order as the table's rows. A new option goes into both at the same place.
enum class Id {
  input,
  output,
  directory,
  gfm,
  wrap,
  strip_comments,
  heading_links,
  html_anchors,
  html_anchors_hidden,
  verbose,
  download_images,
  images_dir,
  image_randomfilenames,
  images_max_total,
  allow_private_images,
  chm_split,
  chm_toc,
  chm_heading_offset,
  chm_max_unpacked,
  quiet,
  color,
  timeout,
  join,
  jsonl,
  max_record_size,
  record_timeout,
  links,
  report,
  jobs,
  content,
  include,
  exclude,
  front_matter,
  // Not an option but the number of them, so it must stay last. It sizes the table and seen_: a
  // surplus row does not compile, while a forgotten one is silently filled with an empty entry.
  count
};

// One row serves the parser, the help, the manual page and the shell completions. Whether
// value_name is empty decides if the parser looks for a value at all.
struct OptionDef {
  Id id;
  char short_name;  // 0: none
  std::string_view long_name;
  std::string_view value_name;  // empty: a switch
  std::string_view help;
  // Text for display only: the value in force is the initializer in Args. The two have to be
  // changed together, as with "2G" here and `2 << 30` there.
  std::string_view default_shown;  // empty: no default marker
};

// Code looks rows up with `kOptions[static_cast<std::size_t>(id)]` and never compares the id
// first, so a row out of place would give messages the wrong option's name.
constexpr std::array<OptionDef, static_cast<std::size_t>(Id::count)> kOptions{{
    {Id::input, 'i', "input", "INPUT", "Input HTML file, URL, or - for stdin", ""},
    {Id::output, 'o', "output", "OUTPUT", "Output Markdown file (default: stdout)", ""},
    {Id::directory, 'd', "directory", "DIRECTORY", "Process all HTML files in directory", ""},
    {Id::gfm, 0, "gfm", "", "Use GitHub Flavored Markdown", ""},
    {Id::wrap, 'w', "wrap", "WRAP", "Wrap lines at specified width (0 = no wrap)", "0"},
    {Id::strip_comments, 0, "strip-comments", "", "Strip HTML comments", ""},
    {Id::heading_links, 0, "heading-links", "",
     "Point links to nearest heading above destination link (default - neater but less flexible)", ""},
    {Id::html_anchors, 0, "html-anchors", "", "Output regular HTML anchors for links", ""},
    {Id::html_anchors_hidden, 0, "html-anchors-hidden", "",
     "Create invisible HTML anchors using zero-width space (&#8203;)", ""},
    {Id::verbose, 'v', "verbose", "", "Verbose output", ""},
    {Id::download_images, 0, "download-images", "", "Download/extract/copy images locally", ""},
    {Id::images_dir, 0, "images-dir", "IMAGES_DIR", "Directory for downloaded images (default: <output>.img/)", ""},
    {Id::image_randomfilenames, 0, "image-randomfilenames", "", "Use random filenames for images", ""},
    {Id::images_max_total, 0, "images-max-total", "SIZE",
     "Store no more than this many bytes of new images in one run (suffix K, M or G for KiB, MiB, GiB)", "2G"},
    {Id::allow_private_images, 0, "allow-private-images", "",
     "Let a page from a public address use images on loopback, private or link-local addresses", ""},
    {Id::chm_split, 0, "chm-split", "", "Split CHM output into separate per page files", ""},
    {Id::chm_toc, 0, "chm-toc", "", "Include CHM table of contents in output", ""},
    {Id::chm_heading_offset, 0, "chm-heading-offset", "CHM_HEADING_OFFSET",
     "Maximum heading level adjustment for CHM extracted pages (1-6)", "2"},
    {Id::chm_max_unpacked, 0, "chm-max-unpacked", "SIZE",
     "Unpack a CHM only when its files take at most this much (K, M or G; default: 1 GiB and 100 times the file)",
     ""},
    {Id::quiet, 'q', "quiet", "", "Print no banner and no progress, only warnings and errors", ""},
    {Id::color, 0, "color", "WHEN", "Use terminal colours: auto, always or never (NO_COLOR turns auto off)", "auto"},
    {Id::timeout, 0, "timeout", "SECONDS", "Give up on a web request after this many seconds without data", "30"},
    {Id::join, 0, "join", "", "With --directory: join every page into one document (--output or stdout)", ""},
    {Id::jsonl, 0, "jsonl", "",
     "Stream mode: read JSON lines of pages ({\"id\", \"url\", \"html\" or \"html_base64\"}) on stdin, "
     "write one JSON line of Markdown for each on stdout, in order",
     ""},
    {Id::max_record_size, 0, "max-record-size", "SIZE",
     "With --jsonl: a longer line is not converted and gets an error (suffix K, M or G for KiB, MiB, GiB)", "64M"},
    {Id::record_timeout, 0, "record-timeout", "SECONDS",
     "With --jsonl: a record whose conversion takes longer gets an error (decimals allowed)", "60"},
    {Id::links, 0, "links", "WHEN",
     "Links between pages of a directory: rewrite (the default with --output or --join) or keep",
     ""},
    {Id::report, 0, "report", "FILE", "Write a JSON report of what did not come across as it was", ""},
    {Id::jobs, 0, "jobs", "N",
     "Convert the files of a directory (or the records of --jsonl) on N threads (default: the cores this process may use)",
     ""},
    {Id::content, 0, "content", "WHAT",
     "Convert the page's main content only (main: no navigation, sidebars or footers) or all of it", "all"},
    {Id::include, 0, "include", "SELECTOR",
     "Convert only what this CSS selector matches (may be repeated; applied after --content)", ""},
    {Id::exclude, 0, "exclude", "SELECTOR",
     "Leave out what this CSS selector matches (may be repeated; applied after --content)", ""},
    {Id::front_matter, 0, "front-matter", "",
     "Open each output with YAML front matter: title, source, description, lang, place in the set", ""},
}};

// Options that may be given more than once, each time adding a value.
constexpr bool repeatable(Id id) { return id == Id::include || id == Id::exclude; }

// The help's header names 1.6.0, the release the help text was written for;
// the banner and --version give the build's own version.
constexpr std::string_view kAbout =
    "Vellumry 1.6.0: HTML to Markdown Converter - Copyright (c) 2026 The Vellumry developers\n"
    "=====================================================================\n";

#ifdef _WIN32
constexpr std::string_view kSevenZipHint =
    "  vellumry.exe looks for `7z.exe` in its own folder (the zip and the installer put it there), then in the\n"
    "  current folder, on PATH and in 7-Zip's own folder under Program Files.\n";
#else
constexpr std::string_view kSevenZipHint =
    "  To use install 7-Zip (the `7z`, `7zz` or `7za` command, as in the p7zip-full or 7zip package) on PATH.\n";
#endif

// after_help_text() joins this note, the 7-Zip hint and the examples in that order. The first two
// end in a newline and the examples do not, because the callers add the last one themselves.
constexpr std::string_view kAfterHelpNote =
    "Note:\n"
    "  7-Zip must be installed in order to extract pages from CHM files!  This may change in future.\n";
#ifdef _WIN32
// Examples that work as typed in cmd and in PowerShell alike.
constexpr std::string_view kAfterHelp =
    "\n"
    "Examples:\n"
    "  vellumry.exe --input document.html --output document.md\n"
    "  vellumry.exe --input https://example.com/page.html --output page.md\n"
    "  type input.html | vellumry.exe\n"
    "  vellumry.exe --directory .\\html_docs\n"
    "\n"
    "Image downloading/extracting:\n"
    "  vellumry.exe -i page.html -o page.md --download-images\n"
    "  vellumry.exe -i page.html -o page.md --download-images --images-dir .\\assets\n"
    "  vellumry.exe -i page.html -o page.md --download-images --image-randomfilenames\n"
    "\n"
    "CHM conversion:\n"
    "  vellumry.exe --input documentation.chm --output documentation.md\n"
    "  vellumry.exe --input help.chm --output help.md --chm-split\n"
    "  vellumry.exe --input manual.chm -o manual.md --download-images";
#else
constexpr std::string_view kAfterHelp =
    "\n"
    "Examples:\n"
    "  vellumry --input document.html --output document.md\n"
    "  vellumry --input https://example.com/page.html --output page.md\n"
    "  cat input.html | vellumry\n"
    "  vellumry --directory ./html_docs\n"
    "  vellumry --directory ./html_docs --output ./markdown_docs\n"
    "  vellumry --directory ./html_docs --join --output manual.md\n"
    "\n"
    "Image downloading/extracting:\n"
    "  vellumry -i page.html -o page.md --download-images\n"
    "  vellumry -i page.html -o page.md --download-images --images-dir ./assets\n"
    "  vellumry -i page.html -o page.md --download-images --image-randomfilenames\n"
    "\n"
    "CHM conversion:\n"
    "  vellumry --input documentation.chm --output documentation.md\n"
    "  vellumry --input help.chm --output help.md --chm-split\n"
    "  vellumry --input manual.chm -o manual.md --download-images";
#endif

constexpr std::string_view kBold = "\x1b[1m";
constexpr std::string_view kBoldUnderline = "\x1b[1m\x1b[4m";
constexpr std::string_view kErrorStyle = "\x1b[1m\x1b[31m";
constexpr std::string_view kReset = "\x1b[0m";

// The reset at the end clears every attribute, not just those of this style. Styled pieces can
// therefore be put side by side but not nested, as the outer style would stop where the inner one
// ends.
std::string styled(std::string_view text, std::string_view style, bool on) {
  if (!on) return std::string(text);
  return std::string(style) + std::string(text) + std::string(kReset);
}

// "--input <INPUT>" as messages show an option.
std::string display(const OptionDef& def) {
  // A switch shows as its bare name, for example `--quiet`, since it has no value name to put in
  // brackets.
  std::string s = "--" + std::string(def.long_name);
  if (!def.value_name.empty()) s += " <" + std::string(def.value_name) + ">";
  return s;
}

std::string usage_line(const std::string& program, bool styled_on) {
  return styled("Usage:", kBoldUnderline, styled_on) + " " + styled(program, kBold, styled_on) + " [OPTIONS]\n";
}

std::string program_name(const std::vector<std::string>& argv) {
  // The argument vector may be empty, in which case there is no first element to read and a fixed
  // name stands in.
  if (argv.empty()) return "vellumry";
  std::string_view first = argv[0];
#ifdef _WIN32
  // A Windows program is named by a path with either slash or a drive, and
  // is typed without its ".exe".
  auto slash = first.find_last_of("/\\:");
  // The colon covers a drive without a slash, as in `C:vellumry.exe`. A path such as
  // `C:\tools\Vellumry.EXE` ends up as `Vellumry`.
  if (slash != std::string_view::npos) first.remove_prefix(slash + 1);
  // The length must exceed four so that a file called just `.exe` does not end up with an empty
  // name.
  if (first.size() > 4 && text::ascii_iequals(first.substr(first.size() - 4), ".exe")) first.remove_suffix(4);
#else
  auto slash = first.find_last_of('/');
  if (slash != std::string_view::npos) first.remove_prefix(slash + 1);
#endif
  return std::string(first);
}

// A value-conversion failure, phrased as the parser's reason.
std::optional<std::string> parse_unsigned(std::string_view value, std::uint64_t max, std::uint64_t& out) {
  // Returns nothing on success and the reason on failure; `out` is written only on success, so a
  // caller may pass a field that holds a default.
  std::string_view digits = value;
  // std::from_chars does not take a plus sign, so one is removed here. `+5` reads as 5, while `+`
  // alone leaves no digits and is refused below.
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  if (value.empty()) return "cannot parse integer from empty string";
  if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return "invalid digit found in string";
  std::uint64_t v = 0;
  // The digits were checked above, so what can still go wrong is a number beyond 64 bits; v keeps
  // its 0 then, and the error code has to be tested as well as the limit.
  auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v);
  if (ec == std::errc::result_out_of_range || ptr != digits.data() + digits.size() || v > max) {
    // With the full 64-bit range as limit there is no narrower range worth naming. With a limit of
    // 255, the value 300 gives `300 is not in 0..=255`.
    if (max == UINT64_MAX) return "number too large to fit in target type";
    return std::string(value) + " is not in 0..=" + std::to_string(max);
  }
  out = v;
  return std::nullopt;
}

// Seconds with up to three decimals, as milliseconds in 1..=86,400,000.
std::optional<std::uint64_t> parse_milliseconds(std::string_view value) {
  // Splits at the first dot, so a second one ends up in the fraction and fails the digit check.
  // Without a dot the whole text is the integer part.
  const std::size_t dot = value.find('.');
  const std::string_view whole = value.substr(0, dot);
  std::string_view fraction = dot == std::string_view::npos ? std::string_view() : value.substr(dot + 1);
  const auto all_digits = [](std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
  };
  // Either side of the dot may be empty but not both: `.5` and `5.` pass, `.` does not. Five
  // digits are enough for 86400 and keep the sum below far from overflow, though they also rule
  // out longer runs of leading zeros.
  if ((whole.empty() && fraction.empty()) || !all_digits(whole) || !all_digits(fraction) || fraction.size() > 3 ||
      whole.size() > 5)
    return std::nullopt;
  std::uint64_t ms = 0;
  for (char c : whole) ms = ms * 10 + static_cast<std::uint64_t>(c - '0');
  ms *= 1000;
  // The first decimal counts hundreds of milliseconds, the next tens, the third ones. `1.25` gives
  // 1000 + 200 + 50 = 1250.
  std::uint64_t scale = 100;
  for (char c : fraction) {
    ms += static_cast<std::uint64_t>(c - '0') * scale;
    scale /= 10;
  }
  // The range is checked on the finished sum, so `0.000` is refused as zero and `86400.001` as one
  // millisecond too long.
  if (ms == 0 || ms > 86'400'000) return std::nullopt;
  return ms;
}

// More threads than any machine has cores only cost memory.
constexpr std::uint64_t kMaxJobs = 1024;

// The largest record the stream mode reads, as the largest file.
constexpr std::uint64_t kMaxRecordSize = std::uint64_t{512} << 20;

// A number of bytes, with K, M or G (also KiB, MiB, GiB; any case) for
// binary multiples.
std::optional<std::string> parse_size(std::string_view value, std::uint64_t& out) {
  // The second number is the shift that multiplies by the unit: 10 bits for 1024, 20 for its
  // square and so on.
  static constexpr std::pair<std::string_view, unsigned> kUnits[] = {{"k", 10}, {"m", 20}, {"g", 30}, {"t", 40}};
  std::string lower = text::ascii_lower(value);
  std::string_view number = lower;
  unsigned shift = 0;
  // Taking off `ib` first leaves the bare unit letter for the loop. `64MiB` becomes `64mib`, then
  // `64m`, then `64` with a shift of 20, which makes 67,108,864.
  if (number.ends_with("ib")) number.remove_suffix(2);
  for (const auto& [unit, bits] : kUnits) {
    if (number.ends_with(unit)) {
      number.remove_suffix(1);
      shift = bits;
      break;
    }
  }
  // Something was cut off but no unit was found, as in `64ib`; without this check it would pass as
  // 64 bytes.
  if (number.size() != lower.size() && shift == 0) return "a size is a number of bytes, with K, M or G after it";
  std::uint64_t v = 0;
  // A unit without a number, such as `K`, arrives here as an empty string and gets the reason for
  // that. Fractions like `1.5G` fail on the dot.
  if (auto reason = parse_unsigned(number, UINT64_MAX, v)) return reason;
  // Tested before shifting, because bits pushed out at the top would vanish and leave a small,
  // valid-looking size. For G the largest number that fits is 2^34 - 1.
  if (shift > 0 && v > (UINT64_MAX >> shift)) return "number too large to fit in target type";
  out = v << shift;
  return std::nullopt;
}

// Holds the state of one pass over the arguments. It is meant for a single run(), as the record of
// seen options is never cleared.
class Parser {
 public:
  Parser(const std::vector<std::string>& argv, Styles styles)
      : argv_(argv), styles_(styles), program_(program_name(argv)) {}

  std::variant<Args, ParseExit> run() {
    // Index 0 is the program's own name. The index is handed on by reference, so an option that
    // takes the next argument as its value can move the loop past it.
    for (std::size_t i = 1; i < argv_.size(); ++i) {
      const std::string& arg = argv_[i];
      std::optional<ParseExit> exit;
#ifdef _WIN32
      // How Windows programs are asked for their help.
      if (!only_positionals_ && (arg == "/?" || arg == "-?")) return help(HelpForm::Long);
#endif
      if (only_positionals_) {
        exit = positional(arg);
      } else if (arg == "--") {
        // From here on a leading dash means nothing, so a file named `-notes.html` can be given
        // after `--`.
        only_positionals_ = true;
      } else if (arg.starts_with("--")) {
        exit = long_option(arg, i);
      } else if (arg.size() > 1 && arg[0] == '-') {
        exit = short_cluster(arg, i);
      } else {
        // A lone `-` also lands here, being too short for a cluster, and becomes the input like
        // any other name.
        exit = positional(arg);
      }
      if (exit) return *exit;
    }
    // Fields whose options were not given still hold their initializers from Args.
    return args_;
  }

 private:
  // Arguments are shown as text: bytes that are not UTF-8 are replaced,
  // control characters escaped.
  static std::string quoted(std::string_view arg) { return text::escape_controls(text::to_valid_utf8(arg)); }

  // The message is printed as it comes, so text taken from an argument has to go through quoted()
  // before it is put in. Otherwise control characters in it would reach the terminal.
  ParseExit refuse(const std::string& message) {
    ParseExit e;
    e.status = 2;
    e.err_text = styled("error:", kErrorStyle, styles_.stderr_styled) + " " + message + "\n\n" +
                 usage_line(program_, styles_.stderr_styled) + "\n" + "For more information, try '" +
                 styled("--help", kBold, styles_.stderr_styled) + "'.\n";
    return e;
  }

  // One argument that is not an option names the input, as --input does.
  std::optional<ParseExit> positional(const std::string& arg) {
    // Tested first, so that a second bare argument is called unexpected instead of being reported
    // as a clash with --input.
    if (positional_seen_) return refuse("unexpected argument '" + quoted(arg) + "' found");
    positional_seen_ = true;
    if (seen_[static_cast<std::size_t>(Id::jsonl)])
      return refuse("the argument '--jsonl' cannot be used with the input '" + quoted(arg) + "'");
    const OptionDef& input = kOptions[static_cast<std::size_t>(Id::input)];
    if (seen_[static_cast<std::size_t>(Id::input)])
      return refuse("the argument '" + display(input) + "' cannot be used with the input '" + quoted(arg) + "'");
    // The bare input counts as --input from now on. That is how a --jsonl further along is refused
    // by check_conflicts, which knows nothing of positional arguments.
    seen_[static_cast<std::size_t>(Id::input)] = true;
    return set_value(input, arg);
  }

  ParseExit version() {
    ParseExit e;
    e.status = 0;
    e.out_text = "vellumry " VELLUMRY_VERSION "\n";
    return e;
  }

  ParseExit help(HelpForm form) {
    ParseExit e;
    e.status = 0;
    e.out_text = help_text(form, program_, styles_.stdout_styled);
    return e;
  }

  std::optional<ParseExit> long_option(const std::string& arg, std::size_t& i) {
    std::string_view body = std::string_view(arg).substr(2);
    std::optional<std::string_view> attached;
    // Only the first equals sign splits, so `--output=a=b` has the value `a=b`. `--output=`
    // attaches an empty value, which differs from attaching none: the next argument is then not
    // consulted.
    if (auto eq = body.find('='); eq != std::string_view::npos) {
      attached = body.substr(eq + 1);
      body = body.substr(0, eq);
    }
    // These two have no row in kOptions and must be caught before the lookup, which would call
    // them unexpected.
    if (body == "help" || body == "version") {
      if (attached)
        return refuse("unexpected value '" + quoted(*attached) + "' for '--" + std::string(body) +
                      "' found; no more were expected");
      // Ends the parse at once. Arguments after it are not judged, whereas a mistake before it has
      // already been refused.
      return body == "help" ? help(HelpForm::Long) : version();
    }
    const OptionDef* def = nullptr;
    // Names must match in full and in case; a shortened `--out` is not taken for `--output`.
    for (const auto& d : kOptions)
      if (d.long_name == body) def = &d;
    if (def == nullptr) return refuse("unexpected argument '" + quoted(arg) + "' found");
    if (def->value_name.empty() && attached)
      return refuse("unexpected value '" + quoted(*attached) + "' for '" + display(*def) +
                    "' found; no more were expected");
    return apply(*def, attached, i);
  }

  // Goes through the letters after the dash until one takes a value. In `-vw80`, v is set as a
  // switch, then w takes `80` and ends the cluster.
  std::optional<ParseExit> short_cluster(const std::string& arg, std::size_t& i) {
    for (std::size_t k = 1; k < arg.size(); ++k) {
      char c = arg[k];
      if (c == 'h') return help(HelpForm::Short);
      if (c == 'V') return version();
      const OptionDef* def = nullptr;
      for (const auto& d : kOptions)
        if (d.short_name != 0 && d.short_name == c) def = &d;
      if (def == nullptr) {
        // The unknown letter may be the first byte of a longer UTF-8 sequence. The whole code
        // point is decoded so that the message shows the character and not a fragment of it.
        std::size_t pos = k;
        std::string shown = "-";
        text::append_utf8(shown, text::next_code_point(arg, pos));
        return refuse("unexpected argument '" + quoted(shown) + "' found");
      }
      if (!def->value_name.empty()) {
        std::optional<std::string_view> attached;
        // What remains of the cluster is the value. If nothing remains, `attached` stays empty and
        // apply() turns to the next argument.
        if (k + 1 < arg.size()) {
          std::string_view rest = std::string_view(arg).substr(k + 1);
          // One equals sign is dropped, so `-w=80` and `-w80` mean the same. `rest` has at least
          // one character here, which makes front() valid.
          if (rest.front() == '=') rest.remove_prefix(1);
          attached = rest;
        }
        return apply(*def, attached, i);
      }
      if (auto exit = apply(*def, std::nullopt, i)) return exit;
    }
    return std::nullopt;
  }

  // Records one occurrence of an option; takes the next argument as its value when needed.
  std::optional<ParseExit> apply(const OptionDef& def, std::optional<std::string_view> attached, std::size_t& i) {
    // Long and short options meet here. The duplicate check comes first, then the conflicts, and
    // only then is a switch set or a value read.
    auto index = static_cast<std::size_t>(def.id);
    // The bare input has marked --input as seen, so without this test the next one would claim
    // that --input was given twice.
    if (def.id == Id::input && positional_seen_)
      return refuse("the argument '" + display(def) + "' cannot be used with the input given as an argument");
    if (seen_[index] && !repeatable(def.id))
      return refuse("the argument '" + display(def) + "' cannot be used multiple times");
    // Marked before the conflict check, which must therefore never count the option at hand as its
    // own rival.
    seen_[index] = true;
    if (auto conflict = check_conflicts(def)) return conflict;

    if (def.value_name.empty()) {
      set_switch(def.id);
      return std::nullopt;
    }
    std::string_view value;
    if (attached) {
      value = *attached;
    } else if (i + 1 < argv_.size() && !(argv_[i + 1].size() > 1 && argv_[i + 1][0] == '-')) {
      // An argument with a dash and more behind it is not taken as a value, so a forgotten value
      // doesn't swallow the next option. `-o -` works, while a value such as `-x.md` has to be
      // attached: `--output=-x.md`.
      value = argv_[++i];
    } else {
      return refuse("a value is required for '" + display(def) + "' but none was supplied");
    }
    return set_value(def, value);
  }

  // Looks only at options recorded earlier. Each rule is therefore tested from both sides, so that
  // the order on the command line makes no difference; the message names the later option first.
  std::optional<ParseExit> check_conflicts(const OptionDef& def) {
    // The stream mode reads standard input and writes standard output only.
    static constexpr Id streamless[] = {Id::input, Id::output, Id::directory};
    const auto refuse_with = [&](Id other) {
      return refuse("the argument '" + display(def) + "' cannot be used with '" +
                    display(kOptions[static_cast<std::size_t>(other)]) + "'");
    };
    if (def.id == Id::jsonl) {
      for (Id other : streamless)
        if (seen_[static_cast<std::size_t>(other)]) return refuse_with(other);
    } else if (std::find(std::begin(streamless), std::end(streamless), def.id) != std::end(streamless) &&
               seen_[static_cast<std::size_t>(Id::jsonl)]) {
      // The other half of the rule: one of the three streamless options comes after --jsonl.
      return refuse_with(Id::jsonl);
    }
    // Quiet and verbose say opposite things.
    if (def.id == Id::quiet || def.id == Id::verbose) {
      const Id other = def.id == Id::quiet ? Id::verbose : Id::quiet;
      if (seen_[static_cast<std::size_t>(other)])
        return refuse("the argument '" + display(def) + "' cannot be used with '" +
                      display(kOptions[static_cast<std::size_t>(other)]) + "'");
      // Neither of the two belongs to the anchor group below, so there is nothing more to check.
      return std::nullopt;
    }
    // The three anchor switches exclude each other pairwise.
    static constexpr Id group[] = {Id::heading_links, Id::html_anchors, Id::html_anchors_hidden};
    if (std::find(std::begin(group), std::end(group), def.id) == std::end(group)) return std::nullopt;
    for (Id other : group) {
      // The option itself is skipped because apply() has already marked it as seen.
      if (other != def.id && seen_[static_cast<std::size_t>(other)]) {
        const OptionDef& o = kOptions[static_cast<std::size_t>(other)];
        return refuse("the argument '" + display(def) + "' cannot be used with '" + display(o) + "'");
      }
    }
    return std::nullopt;
  }

  // Switches can only turn something on. Those whose field starts as true, like gfm and chm_toc,
  // are accepted without changing anything.
  void set_switch(Id id) {
    switch (id) {
      case Id::gfm: args_.gfm = true; break;
      case Id::strip_comments: args_.strip_comments = true; break;
      case Id::heading_links: args_.heading_links = true; break;
      case Id::html_anchors: args_.html_anchors = true; break;
      case Id::html_anchors_hidden: args_.html_anchors_hidden = true; break;
      case Id::verbose: args_.verbose = true; break;
      case Id::download_images: args_.download_images = true; break;
      case Id::image_randomfilenames: args_.image_randomfilenames = true; break;
      case Id::allow_private_images: args_.allow_private_images = true; break;
      case Id::chm_split: args_.chm_split = true; break;
      case Id::chm_toc: args_.chm_toc = true; break;
      case Id::quiet: args_.quiet = true; break;
      case Id::join: args_.join = true; break;
      case Id::front_matter: args_.front_matter = true; break;
      case Id::jsonl: args_.jsonl = true; break;
      // A switch added to the table without a case here would be accepted and do nothing.
      default: break;
    }
  }

  // Both the bare input and options with a value end up here. A value that can't be converted is
  // refused with the option's name and the reason.
  std::optional<ParseExit> set_value(const OptionDef& def, std::string_view value) {
    // These go to platform::to_path without the UTF-8 check, since a file name need not be valid
    // UTF-8. Input and output are kept as strings and do have to pass it.
    const bool is_path = def.id == Id::directory || def.id == Id::images_dir || def.id == Id::report;
    if (!is_path && !text::is_valid_utf8(value))
      return refuse("invalid UTF-8 was detected in one or more arguments");
    auto invalid = [&](const std::string& reason) {
      return refuse("invalid value '" + quoted(value) + "' for '" + display(def) + "': " + reason);
    };
    switch (def.id) {
      case Id::input: args_.input = std::string(value); break;
      case Id::output: args_.output = std::string(value); break;
      case Id::directory: args_.directory = platform::to_path(value); break;
      case Id::images_dir: args_.images_dir = platform::to_path(value); break;
      case Id::report: args_.report = platform::to_path(value); break;
      // Fixed words are compared exactly, case included. option_table() lists the same words for
      // the completions, so a new one belongs in both places.
      case Id::links: {
        if (value == "rewrite") {
          args_.links = Args::Links::Rewrite;
        } else if (value == "keep") {
          args_.links = Args::Links::Keep;
        } else {
          return invalid("possible values: rewrite, keep");
        }
        break;
      }
      case Id::wrap: {
        std::uint64_t v = 0;
        if (auto reason = parse_unsigned(value, UINT64_MAX, v)) return invalid(*reason);
        args_.wrap = v;
        break;
      }
      case Id::chm_heading_offset: {
        std::uint64_t v = 0;
        // The limit of 255 is what makes the cast to eight bits below lossless.
        if (auto reason = parse_unsigned(value, 255, v)) return invalid(*reason);
        args_.chm_heading_offset = static_cast<std::uint8_t>(v);
        break;
      }
      case Id::chm_max_unpacked: {
        std::uint64_t v = 0;
        if (auto reason = parse_size(value, v)) return invalid(*reason);
        args_.chm_max_unpacked = v;
        break;
      }
      case Id::images_max_total: {
        // Written straight into the field, which is fine because parse_size leaves it alone when
        // it fails.
        if (auto reason = parse_size(value, args_.images_max_total)) return invalid(*reason);
        break;
      }
      case Id::jobs: {
        std::uint64_t v = 0;
        // Parsed without a limit and checked afterwards, because the range named by parse_unsigned
        // would begin at 0 and here it begins at 1.
        if (auto reason = parse_unsigned(value, UINT64_MAX, v)) return invalid(*reason);
        if (v == 0 || v > kMaxJobs) return invalid(std::string(value) + " is not in 1..=" + std::to_string(kMaxJobs));
        args_.jobs = v;
        break;
      }
      case Id::timeout: {
        std::uint64_t v = 0;
        if (auto reason = parse_unsigned(value, 86400, v)) return invalid(*reason);
        // parse_unsigned enforces the upper end but lets 0 through, so zero is refused separately.
        if (v == 0) return invalid("0 is not in 1..=86400");
        args_.timeout = v;
        break;
      }
      case Id::content: {
        if (value == "main") {
          args_.content = Args::Content::Main;
        } else if (value == "all") {
          args_.content = Args::Content::All;
        } else {
          return invalid("possible values: main, all");
        }
        break;
      }
      case Id::include:
      case Id::exclude: {
        // The parsed selector is thrown away and its text kept. Parsing it here means that a
        // faulty selector is refused before any page is converted.
        if (auto selector = css::parse_selector(value); !selector) return invalid(selector.error().message());
        (def.id == Id::include ? args_.include : args_.exclude).emplace_back(value);
        break;
      }
      case Id::max_record_size: {
        std::uint64_t v = 0;
        if (auto reason = parse_size(value, v)) return invalid(*reason);
        // The limit applies to the size after its unit: `1G` is 1,073,741,824 bytes and is
        // refused, `512M` is exactly the limit and passes.
        if (v == 0 || v > kMaxRecordSize) return invalid(std::string(value) + " is not in 1..=" + std::to_string(kMaxRecordSize));
        args_.max_record_size = v;
        break;
      }
      case Id::record_timeout: {
        // All failures share one message, whether the text is no number, has more than three
        // decimals or lies outside the range.
        auto ms = parse_milliseconds(value);
        if (!ms) return invalid("not a number of seconds in 0.001..=86400");
        args_.record_timeout_ms = *ms;
        break;
      }
      // Only records the choice for the run. The styles this parser uses were fixed by its caller
      // before the first argument was read.
      case Id::color: {
        if (value == "auto") {
          args_.color = Args::Color::Auto;
        } else if (value == "always") {
          args_.color = Args::Color::Always;
        } else if (value == "never") {
          args_.color = Args::Color::Never;
        } else {
          return invalid("possible values: auto, always, never");
        }
        break;
      }
      default: break;
    }
    return std::nullopt;
  }

  // A reference, not a copy: the vector has to outlive the parser.
  const std::vector<std::string>& argv_;
  Styles styles_;
  std::string program_;
  Args args_;
  // Indexed by Id and false at the start. It tells "given" from "has this value", which Args
  // cannot: `--wrap 0` leaves the field at its default yet still counts as given.
  std::array<bool, static_cast<std::size_t>(Id::count)> seen_{};
  bool only_positionals_ = false;
  // Needed next to seen_, where a bare input and --input look the same, to choose the right
  // message.
  bool positional_seen_ = false;
};

}  // namespace

// Gives the documentation writer the parser's table in its own order, with the two options added
// that the parser handles outside it.
std::vector<OptionInfo> option_table() {
  std::vector<OptionInfo> table;
  for (const OptionDef& def : kOptions) {
    OptionInfo info{def.short_name, def.long_name, def.value_name, def.help, def.default_shown, {}};
    // These lists repeat the words set_value accepts. If they drift apart, the shells offer values
    // that the parser refuses, or hide ones it takes.
    if (def.id == Id::color) info.values = {"auto", "always", "never"};
    if (def.id == Id::links) info.values = {"rewrite", "keep"};
    if (def.id == Id::content) info.values = {"main", "all"};
    table.push_back(std::move(info));
  }
  table.push_back({'h', "help", "", "Print help (see a summary with '-h')", "", {}});
  table.push_back({'V', "version", "", "Print version", "", {}});
  return table;
}

std::string_view after_help_text() {
  // Built on the first call and kept until the program ends, so the returned view doesn't dangle
  // as it would with a local string.
  static const std::string text = std::string(kAfterHelpNote) + std::string(kSevenZipHint) + std::string(kAfterHelp);
  return text;
}

Terminals current_terminals() {
  // A variable set to the empty string counts as not set.
  const char* no_color = std::getenv("NO_COLOR");
  const bool out = platform::stdout_is_terminal();
  const bool err = platform::stderr_is_terminal();
  // The last two flags mark a terminal that does not take escape sequences. A pipe or file never
  // gets them, so `--color=always` can still style redirected output.
  return {out, err, no_color != nullptr && *no_color != '\0', out && !platform::stdout_takes_escapes(),
          err && !platform::stderr_takes_escapes()};
}

Styles styles_for(const std::vector<std::string>& argv, Terminals terminals) {
  // The last --color before a "--" decides; refusals are styled by it too,
  // so it is read before the arguments are judged one by one.
  Args::Color color = Args::Color::Auto;
  for (std::size_t i = 1; i < argv.size() && argv[i] != "--"; ++i) {
    std::string_view value;
    if (argv[i].starts_with("--color=")) {
      // Skips the eight characters of `--color=`.
      value = std::string_view(argv[i]).substr(8);
    } else if (argv[i] == "--color" && i + 1 < argv.size()) {
      // Moves past the value as well, so that it isn't examined as an argument of its own.
      value = argv[++i];
    } else {
      continue;
    }
    // An unknown word changes nothing here and raises no error; the parser refuses it later, in
    // the style chosen so far.
    if (value == "always") color = Args::Color::Always;
    if (value == "never") color = Args::Color::Never;
    if (value == "auto") color = Args::Color::Auto;
  }
  return styles_for(color, terminals);
}

Styles styles_for(Args::Color color, Terminals terminals) {
  Styles styles;
  switch (color) {
    case Args::Color::Always: styles = {true, true}; break;
    case Args::Color::Never: break;
    case Args::Color::Auto:
      // NO_COLOR counts for Auto alone, so an explicit `always` overrides it. Each stream is
      // judged by itself: with output piped to a file, errors on the terminal are still coloured.
      if (!terminals.no_color) styles = {terminals.stdout_terminal, terminals.stderr_terminal};
      break;
  }
  // Applied last and to every choice, even Always: a terminal that can't interpret the sequences
  // would show them as stray characters.
  styles.stdout_styled = styles.stdout_styled && !terminals.stdout_raw;
  styles.stderr_styled = styles.stderr_styled && !terminals.stderr_raw;
  return styles;
}

std::variant<Args, ParseExit> parse(const std::vector<std::string>& argv, Styles styles) {
  return Parser(argv, styles).run();
}

// Collects all rows first and formats them afterwards, because the short form has to know the
// widest one. The short form puts an option on one line, the long form spreads it over several.
std::string help_text(HelpForm form, const std::string& program, bool styled_on) {
  struct Row {
    std::string names;  // "-i, --input <INPUT>"
    // Kept beside the plain text because escape sequences take up characters but no columns.
    // Padding is computed from the plain version and this one is printed.
    std::string names_styled;
    std::string_view help;
    std::string_view default_shown;
  };
  std::vector<Row> rows;
  auto names_of = [&](char short_name, std::string_view long_name, std::string_view value_name) {
    Row r;
    // Four spaces take the place of `-i, `, so the long names line up whether or not there is a
    // short one.
    std::string flag = short_name ? std::string("-") + short_name + ", " : std::string("    ");
    std::string long_flag = "--" + std::string(long_name);
    std::string value = value_name.empty() ? "" : " <" + std::string(value_name) + ">";
    r.names = flag + long_flag + value;
    if (short_name) {
      r.names_styled = styled(std::string("-") + short_name, kBold, styled_on) + ", " +
                       styled(long_flag, kBold, styled_on) + value;
    } else {
      r.names_styled = "    " + styled(long_flag, kBold, styled_on) + value;
    }
    return r;
  };
  for (const auto& def : kOptions) {
    Row r = names_of(def.short_name, def.long_name, def.value_name);
    r.help = def.help;
    r.default_shown = def.default_shown;
    rows.push_back(std::move(r));
  }
  Row help_row = names_of('h', "help", "");
  // Each form points to the other, which is why this row is not taken from a table.
  help_row.help = form == HelpForm::Short ? "Print help (see more with '--help')" : "Print help (see a summary with '-h')";
  rows.push_back(std::move(help_row));
  Row version_row = names_of('V', "version", "");
  version_row.help = "Print version";
  rows.push_back(std::move(version_row));

  std::string out(kAbout);
  out += "\n";
  out += usage_line(program, styled_on);
  out += "\n";
  out += styled("Options:", kBoldUnderline, styled_on) + "\n";
  if (form == HelpForm::Short) {
    std::size_t width = 0;
    for (const auto& r : rows) width = std::max(width, r.names.size());
    for (const auto& r : rows) {
      // The longest row gets two spaces, the others as many more as they are shorter: with a width
      // of 40, a row of 15 is followed by 27. As width is the maximum, the unsigned subtraction
      // cannot wrap.
      out += "  " + r.names_styled + std::string(width - r.names.size() + 2, ' ') + std::string(r.help);
      if (!r.default_shown.empty()) out += " [default: " + std::string(r.default_shown) + "]";
      out += "\n";
    }
  } else {
    for (std::size_t k = 0; k < rows.size(); ++k) {
      const auto& r = rows[k];
      // A blank line goes between options but not before the first, which follows its heading
      // directly.
      if (k > 0) out += "\n";
      out += "  " + r.names_styled + "\n";
      out += "          " + std::string(r.help) + "\n";
      if (!r.default_shown.empty()) out += "\n          [default: " + std::string(r.default_shown) + "]\n";
    }
  }
  out += "\n";
  out += after_help_text();
  out += "\n";
  return out;
}

// Prints the long help without an argument vector at hand, so the program's name is fixed for each
// platform instead of taken from the command line.
Result<void> print_long_help(Styles styles) {
#ifdef _WIN32
  constexpr const char* kProgram = "vellumry.exe";
#else
  constexpr const char* kProgram = "vellumry";
#endif
  auto written = platform::write_stdout(help_text(HelpForm::Long, kProgram, styles.stdout_styled));
  // A failed write is passed to the caller, who decides what it means for the run.
  if (!written) return std::unexpected(written.error());
  return {};
}

}  // namespace vellumry::cli
