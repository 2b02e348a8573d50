// The stream mode (--jsonl) as a pipeline drives it: records in, one line
// out for each, in order, whatever some of the records hold.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/json.hpp"
#include "support/paths.hpp"
#include "support/process.hpp"

namespace vellumry {
namespace {

using testing::JsonValue;
using testing::RunOptions;
using testing::run_vellumry;

// A line read from the output, or the line a case expects. An empty id in a case means that no
// line is expected; one that was read cannot have it, as even a null id becomes the text null. An
// optional without a value stands for a JSON null.
struct Line {
  std::string id;  // the id's JSON text
  std::optional<std::string> markdown;
  std::optional<std::string> title;
  std::optional<std::string> error;
};

std::optional<std::string> string_or_null(const JsonValue& record, const char* key) {
  const JsonValue* value = record.find(key);
  // EXPECT and not ASSERT, because gtest's fatal assertions need a function returning void. A
  // missing key is thus a failure but the function goes on and returns nullopt, while a key with
  // null gives nullopt without a failure.
  EXPECT_NE(value, nullptr) << key;
  if (!value || value->is_null()) return std::nullopt;
  return value->as_string();
}

// Keeps the quotes of a string, so that the number 1 and the string "1" stay apart. Strings are
// not escaped again, which suits the plain ids used here. Numbers go through long long because
// to_string of a double would give 7.000000 for 7.
std::string id_text(const JsonValue& id) {
  if (id.is_null()) return "null";
  if (id.is_string()) return "\"" + id.as_string() + "\"";
  return std::to_string(static_cast<long long>(id.as_number()));
}

std::vector<Line> read_lines(const std::string& out) {
  std::vector<Line> lines;
  size_t start = 0;
  while (start < out.size()) {
    const size_t end = out.find('\n', start);
    EXPECT_NE(end, std::string::npos) << "the last line has no line feed";
    const JsonValue record = testing::parse_json(out.substr(start, end - start));
    // The three text fields have to be present in every line, null or not; string_or_null reports
    // one that is missing.
    lines.push_back({id_text(*record.find("id")), string_or_null(record, "markdown"), string_or_null(record, "title"),
                     string_or_null(record, "error")});
    start = end + 1;
  }
  return lines;
}

RunOptions with_stdin(std::string data) {
  RunOptions options;
  options.stdin_data = std::move(data);
  return options;
}

// An ordinary record to put between the hostile ones; page_markdown gives its result for the same
// number. The page has a heading but no title element, so its title is expected to be null.
std::string page_record(int id) {
  return "{\"id\": " + std::to_string(id) + ", \"html\": \"<h2>Page " + std::to_string(id) +
         "</h2><p>text</p>\"}\n";
}
std::string page_markdown(int id) { return "## Page " + std::to_string(id) + "\n\ntext\n"; }

TEST(Stream, HostileRecordsGetErrorsAndTheRestConvertsInOrder) {
  // A table large enough to take well over the time limit (over a second
  // in a release build).
  std::string slow = "{\"id\": \"slow\", \"html\": \"<table>";
  // A row is 60 bytes, so the 500000 rows come to 30,000,000, below the size limit of 40,000,000
  // used in the run: this record must fail on time alone. The attribute has no quotes, which
  // spares escaping them in the JSON string.
  for (int i = 0; i < 500000; ++i) slow += "<tr><td><b>x</b> <a href=#a>y</a></td><td><i>z</i></td></tr>";
  slow += "</table>\"}\n";
  // Past the limit on a record's size (slow is within it).
  const std::string huge = "{\"id\": \"huge\", \"html\": \"" + std::string(41'000'000, 'x') + "\"}\n";
  struct Case {
    std::string record;  // one line, or none for a page record
    Line expected;
  };
  const std::vector<Case> cases = {
      {"{\"id\": \"bad\", \"html\": }\n", {"\"bad\"", {}, {}, "invalid JSON: \"html\" must be a string at byte 22"}},
      {"not json at all\n", {"null", {}, {}, "invalid JSON: a record is a JSON object at byte 0"}},
      {"[1, 2]\n", {"null", {}, {}, "invalid JSON: a record is a JSON object at byte 0"}},
      {"{\"id\": \"extra\", \"html\": \"<p>a\"} trailing\n",
       {"\"extra\"", {}, {}, "invalid JSON: text after the record at byte 32"}},
      {huge, {"\"huge\"", {}, {}, "the record is larger than 40000000 bytes"}},
      {"{\"id\": \"utf8\", \"html\": \"<p>a\xff\xfe b\"}\n", {"\"utf8\"", "a\xef\xbf\xbd\xef\xbf\xbd b\n", {}, {}}},
      {"{\"id\": \"escapes\", \"html\": \"<title>\\u00e9\\ud83d\\ude00</title><p>\\\"q\\\"\\n\\ud800</p>\"}\n",
       {"\"escapes\"", "\"q\" \xef\xbf\xbd\n", "\xc3\xa9\xf0\x9f\x98\x80", {}}},
      {slow, {"\"slow\"", {}, {}, "the record took longer than 0.3 s to convert"}},
      {"{\"id\": \"bytes\", \"url\": \"https://e.example/d/\", \"html_base64\": \"PGEgaHJlZj14PmNhZuk8L2E+\", "
       "\"charset\": \"windows-1252\"}\n",
       {"\"bytes\"", "[caf\xc3\xa9](https://e.example/d/x)\n", {}, {}}},
      {"{\"id\": \"sniffed\", \"html_base64\": \"PG1ldGEgY2hhcnNldD1rb2k4LXI+8A==\"}\n", {"\"sniffed\"", "\xd0\x9f\n", {}, {}}},
      {"{\"id\": \"binary\", \"html_base64\": \"R0lGODlhAAAAAA==\"}\n",
       {"\"binary\"", {}, {}, "stream did not contain valid UTF-8"}},
      {"{\"id\": \"charset\", \"html_base64\": \"eA==\", \"charset\": \"klingon\"}\n",
       {"\"charset\"", {}, {}, "Unknown character set 'klingon'"}},
      {"{\"id\": \"b64\", \"html_base64\": \"not base64!\"}\n", {"\"b64\"", {}, {}, "\"html_base64\" is not base64"}},
      {"{\"id\": \"none\"}\n", {"\"none\"", {}, {}, "the record has no \"html\" or \"html_base64\""}},
      {"{\"id\": \"both\", \"html\": \"\", \"html_base64\": \"\"}\n",
       {"\"both\"", {}, {}, "the record has both \"html\" and \"html_base64\""}},
      {"\n   \n", {}},  // blank lines are no records
  };
  std::string input;
  std::vector<Line> expected;
  int page = 0;
  // An ordinary page goes before each case, and one more follows the last, so every hostile record
  // has a neighbour on both sides that must convert. An error that swallowed part of the next line
  // or shifted the order would show there.
  for (const Case& c : cases) {
    input += page_record(++page);
    expected.push_back({std::to_string(page), page_markdown(page), {}, {}});
    input += c.record;
    // The blank lines have no expected id and so add nothing here. With 16 cases, that leaves 15
    // lines from them, 17 from pages and 1 from the cut record: 33.
    if (!c.expected.id.empty()) expected.push_back(c.expected);
  }
  // The last line is cut inside its html and has no line feed.
  input += page_record(++page);
  expected.push_back({std::to_string(page), page_markdown(page), {}, {}});
  // The text is 36 bytes long, so the error is placed at byte 36, just past the end. The id comes
  // before the cut and is still reported.
  input += "{\"id\": \"cut\", \"html\": \"<p>never ends";
  expected.push_back({"\"cut\"", {}, {}, "invalid JSON: the record ends early (at byte 36)"});

  RunOptions options = with_stdin(input);
  const auto run = run_vellumry({"-q", "--jsonl", "--max-record-size", "40000000", "--record-timeout", "0.3"}, options);
  // Failed records neither change the exit status nor write to standard error; their messages are
  // in the output lines.
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  const std::vector<Line> lines = read_lines(run.out);
  // Fatal, because the loop below indexes both vectors by the same number. The message is cut to
  // 2000 characters to stay readable.
  ASSERT_EQ(lines.size(), expected.size()) << run.out.substr(0, 2000);
  for (size_t i = 0; i < lines.size(); ++i) {
    EXPECT_EQ(lines[i].id, expected[i].id) << i;
    EXPECT_EQ(lines[i].markdown, expected[i].markdown) << expected[i].id;
    EXPECT_EQ(lines[i].title, expected[i].title) << expected[i].id;
    EXPECT_EQ(lines[i].error, expected[i].error) << expected[i].id;
  }
}

// Many records of different sizes on all workers come out in order, each as
// the program converts the same page as a file, with its options.
TEST(Stream, ManyRecordsInOrderAsTheProgramConvertsThem) {
  testing::TempDir dir;
  std::string input;
  std::vector<std::string> pages;
  for (int i = 0; i < 300; ++i) {
    std::string html = "<title>T" + std::to_string(i) + "</title><h1 id=top>Page " + std::to_string(i) + "</h1>";
    // The number of paragraphs jumps between neighbours: 0, 37, 74 and so on up to 185 for page 5,
    // then 22 for page 6. Short pages after long ones can finish first on another worker, which is
    // what puts the order to the test.
    for (int k = 0; k < (i * 37) % 200; ++k)
      html += "<p>para " + std::to_string(k) + " with <a href=#top>a link</a> and <code>x</code></p>";
    pages.push_back(html);
    std::string record = "{\"id\": " + std::to_string(i) + ", \"url\": \"https://e.example/\", \"html\": \"";
    // Escaping quotes is enough: the generated pages hold no backslash or control character, so
    // the record stays valid JSON on a single line.
    for (char c : html) record += c == '"' ? std::string("\\\"") : std::string(1, c);
    input += record + "\"}\n";
  }
  RunOptions options = with_stdin(input);
  // The records carry an address and the single conversions below do not. Their results can still
  // be equal because the links are bare fragments, #top, which the address must leave as they are.
  const auto run = run_vellumry({"-q", "--jsonl", "--html-anchors", "--wrap", "30"}, options);
  EXPECT_EQ(run.status, 0);
  const std::vector<Line> lines = read_lines(run.out);
  ASSERT_EQ(lines.size(), pages.size());
  // Every 29th page, from 0 to 290, is compared, since each takes a process of its own: 11 runs
  // instead of 300. The ids and titles are checked for all of them further down.
  for (size_t i = 0; i < pages.size(); i += 29) {
    testing::write_file(dir / "page.html", pages[i]);
    const auto single = run_vellumry({"-q", "--html-anchors", "--wrap", "30", (dir / "page.html").string()});
    EXPECT_EQ(lines[i].markdown, single.out) << i;
  }
  for (size_t i = 0; i < lines.size(); ++i) {
    EXPECT_EQ(lines[i].id, std::to_string(i));
    EXPECT_EQ(lines[i].title, "T" + std::to_string(i));
  }
}

// The content options and front matter apply to each record as to the same
// page given on standard input; a record's address is its source, and each
// record's warnings name it.
TEST(Stream, ContentOptionsApplyToEachRecord) {
  // The first page has navigation, a footer and an .ad paragraph around its main element. The
  // second has two columns alike, neither of which stands out as the main one. The third has an
  // article but no title.
  const std::vector<std::string> pages = {
      "<html lang=en><head><title>Guide</title></head><body><nav><a href=/>Home</a></nav><main><h1>Start</h1>"
      "<p>First steps, <a href=next.html>next</a>.</p><p class=ad>Buy now.</p></main><footer>Footer</footer></body>",
      "<body><div><p>The left column of the page.</p></div><div><p>The right column of the page.</p></div></body>",
      "<body><article><h2>Only</h2><p class=ad>Gone.</p></article></body>",
  };
  // id is JSON text, so a string id brings its own quotes. fields is put in as it is and has to
  // start with a comma when it is not empty.
  const auto record = [](const std::string& id, const std::string& fields, const std::string& html) {
    std::string line = "{\"id\": " + id + fields + ", \"html\": \"";
    for (char c : html) line += c == '"' ? std::string("\\\"") : std::string(1, c);
    return line + "\"}\n";
  };
  std::string input;
  for (std::size_t i = 0; i < pages.size(); ++i) input += record(std::to_string(i), "", pages[i]);
  input += record("\"at\"", ", \"url\": \"https://e.example/d/p.html\"", pages[0]);
  // Shared by the stream and the single runs, so that both convert with the same content options.
  const std::vector<std::string> options = {"--content", "main", "--exclude", ".ad", "--front-matter"};
  std::vector<std::string> args = {"-q", "--jsonl"};
  args.insert(args.end(), options.begin(), options.end());
  RunOptions in = with_stdin(input);
  const auto run = run_vellumry(args, in);
  EXPECT_EQ(run.status, 0);
  // The warning names the record by its id, 1, and comes through in spite of -q. Being compared
  // whole, standard error must hold nothing about the other records.
  EXPECT_EQ(run.err, "Warning: record 1: no block of the page is clearly its main content; the whole page is converted\n");
  const std::vector<Line> lines = read_lines(run.out);
  ASSERT_EQ(lines.size(), pages.size() + 1);
  std::vector<std::string> single = {"-q"};
  single.insert(single.end(), options.begin(), options.end());
  // Stops at the three pages without an address. The fourth record has no counterpart on standard
  // input here and is checked against written-out text below.
  for (std::size_t i = 0; i < pages.size(); ++i) {
    RunOptions page_in = with_stdin(pages[i]);
    EXPECT_EQ(lines[i].markdown, run_vellumry(single, page_in).out) << i;
  }
  // Without an address there is no source in the front matter, and the link stays relative.
  EXPECT_EQ(lines[0].markdown, "---\ntitle: \"Guide\"\nlang: \"en\"\n---\n\n# Start\n\nFirst steps, [next](next.html).\n");
  EXPECT_EQ(lines[3].markdown, "---\ntitle: \"Guide\"\nsource: \"https://e.example/d/p.html\"\nlang: \"en\"\n---\n\n"
                               "# Start\n\nFirst steps, [next](https://e.example/d/next.html).\n");
}

TEST(Stream, RefusedBesideOtherInputsAndOutputs) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  // The options come in different orders, and the wording of the conflict differs with the option
  // concerned. The last three try the ends of the ranges: zero lies below both minimums, and 1G,
  // at 1073741824 bytes, is above 536870912.
  const std::vector<Case> cases = {
      {{"--jsonl", "-i", "x.html"}, "the argument '--input <INPUT>' cannot be used with '--jsonl'"},
      {{"-d", "dir", "--jsonl"}, "the argument '--jsonl' cannot be used with '--directory <DIRECTORY>'"},
      {{"--jsonl", "-o", "out.md"}, "the argument '--output <OUTPUT>' cannot be used with '--jsonl'"},
      {{"--jsonl", "x.html"}, "the argument '--jsonl' cannot be used with the input 'x.html'"},
      {{"--jsonl", "--record-timeout", "0"},
       "invalid value '0' for '--record-timeout <SECONDS>': not a number of seconds in 0.001..=86400"},
      {{"--jsonl", "--max-record-size", "0"},
       "invalid value '0' for '--max-record-size <SIZE>': 0 is not in 1..=536870912"},
      {{"--jsonl", "--max-record-size", "1G"},
       "invalid value '1G' for '--max-record-size <SIZE>': 1G is not in 1..=536870912"},
  };
  for (const Case& c : cases) {
    const auto run = run_vellumry(c.args);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    // Just the first line of standard error is compared, so what follows it is left open. If there
    // is no line feed, find gives npos and the whole text is taken.
    EXPECT_EQ(run.err.substr(0, run.err.find('\n')), "error: " + c.message);
  }
  // Nothing in, nothing out.
  RunOptions empty = with_stdin("");
  const auto run = run_vellumry({"-q", "--jsonl"}, empty);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "");
}

}  // namespace
}  // namespace vellumry
