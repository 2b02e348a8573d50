// The html5lib tokenizer tests, read from the shared conformance data.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "html/tokenizer.hpp"
#include "support/json.hpp"
#include "support/paths.hpp"
#include "util/text.hpp"

namespace vellumry::html {
namespace {

namespace fs = std::filesystem;
using testing::JsonValue;

// Tokens in the tests' own JSON-like notation, adjacent characters joined.
class Recorder final : public TokenSink {
 public:
  // Each entry is a flat string such as `StartTag:a|href=x|/`, built exactly as expected_tokens
  // builds its own, so a plain vector comparison decides a case. A change of format on one side
  // must be made on the other.
  std::vector<std::string> tokens;
  void process_token(const Token& t) override {
    switch (t.type) {
      case TokenType::Characters:
        // The tokenizer may hand over one run of text in several pieces, and where it splits is
        // not under test. Pieces `a` and `b` in a row become the single entry `Character:ab`; any
        // other token between them starts a new entry.
        if (!tokens.empty() && tokens.back().starts_with("Character:")) {
          tokens.back().append(t.data);
        } else {
          tokens.push_back("Character:" + std::string(t.data));
        }
        break;
      case TokenType::Comment:
        tokens.push_back("Comment:" + std::string(t.data));
        break;
      case TokenType::StartTag: {
        std::vector<std::pair<std::string, std::string>> attributes;
        for (std::size_t k = 0; k < t.attribute_count(); ++k)
          attributes.emplace_back(std::string(t.attribute_name(k)), std::string(t.attribute_value(k)));
        // Sorted here and in expected_tokens, so the order of attributes does not count in the
        // comparison.
        std::sort(attributes.begin(), attributes.end());
        std::string s = "StartTag:" + std::string(t.name);
        for (const auto& [n, v] : attributes) s += "|" + n + "=" + v;
        if (t.self_closing) s += "|/";
        tokens.push_back(s);
        break;
      }
      case TokenType::EndTag:
        tokens.push_back("EndTag:" + std::string(t.name));
        break;
      case TokenType::Doctype:
        // A missing part is written `<null>`, which keeps it apart from one that is present but
        // empty.
        tokens.push_back("DOCTYPE:" + (t.has_name ? std::string(t.name) : "<null>") + "|" +
                         (t.has_public_id ? std::string(t.public_id) : "<null>") + "|" +
                         (t.has_system_id ? std::string(t.system_id) : "<null>") + "|" +
                         (t.force_quirks ? "quirks" : "ok"));
        break;
      // The expected lists have no entry for the end of input, so nothing is recorded.
      case TokenType::EndOfFile:
        break;
    }
  }
};

// Undoes the extra \uXXXX escaping of the double-escaped cases; false when
// the text holds a surrogate.
bool unescape(std::string& text) {
  std::string out;
  for (std::size_t k = 0; k < text.size(); ++k) {
    if (text.compare(k, 2, "\\u") == 0 && k + 6 <= text.size()) {
      auto code = static_cast<char32_t>(std::stoul(text.substr(k + 2, 4), nullptr, 16));
      // Returning here leaves `text` unchanged, since the result is built in `out` and assigned
      // only at the end.
      if (code >= 0xD800 && code <= 0xDFFF) return false;
      // The parameter `text` does not hide the namespace here: a name before `::` is looked up
      // among namespaces and types only.
      text::append_utf8(out, code);
      k += 5;
    } else {
      out.push_back(text[k]);
    }
  }
  text = out;
  return true;
}

std::string null_or(const JsonValue& v) { return v.is_null() ? "<null>" : v.as_string(); }

// Turns the JSON arrays of a test's output into the strings Recorder makes. The first element
// names the kind of token and settles what the others mean; a kind not handled below adds nothing.
std::vector<std::string> expected_tokens(const JsonValue& output) {
  std::vector<std::string> out;
  for (const JsonValue& token : output.as_array()) {
    const auto& a = token.as_array();
    const std::string& kind = a[0].as_string();
    if (kind == "Character") {
      if (!out.empty() && out.back().starts_with("Character:")) {
        out.back() += a[1].as_string();
      } else {
        out.push_back("Character:" + a[1].as_string());
      }
    } else if (kind == "Comment") {
      out.push_back("Comment:" + a[1].as_string());
    } else if (kind == "EndTag") {
      out.push_back("EndTag:" + a[1].as_string());
    } else if (kind == "StartTag") {
      std::vector<std::pair<std::string, std::string>> attributes;
      for (const auto& [n, v] : a[2].as_object()) attributes.emplace_back(n, v.as_string());
      std::sort(attributes.begin(), attributes.end());
      std::string s = "StartTag:" + a[1].as_string();
      for (const auto& [n, v] : attributes) s += "|" + n + "=" + v;
      // The fourth element is optional and marks a self-closing tag: `["StartTag","br",{},true]`
      // becomes `StartTag:br|/`, and without it the entry is `StartTag:br`.
      if (a.size() > 3 && a[3].as_bool()) s += "|/";
      out.push_back(s);
    } else if (kind == "DOCTYPE") {
      // The last element says that the doctype is correct, the reverse of the token's
      // force_quirks, hence `ok` for true here and for false in Recorder.
      out.push_back("DOCTYPE:" + null_or(a[1]) + "|" + null_or(a[2]) + "|" + null_or(a[3]) + "|" +
                    (a[4].as_bool() ? "ok" : "quirks"));
    }
  }
  return out;
}

TokenizerState state_named(const std::string& name) {
  if (name == "PLAINTEXT state") return TokenizerState::Plaintext;
  if (name == "RCDATA state") return TokenizerState::Rcdata;
  if (name == "RAWTEXT state") return TokenizerState::Rawtext;
  if (name == "Script data state") return TokenizerState::ScriptData;
  if (name == "CDATA section state") return TokenizerState::CdataSection;
  // Takes "Data state" and also any name not listed above, so a further state used by the data
  // needs its own line.
  return TokenizerState::Data;
}

TEST(TokenizerConformance, PassesTheTokenizerTests) {
  VELLUMRY_REQUIRE_SHARED("conformance/html/tokenizer");
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(testing::shared_dir() / "conformance/html/tokenizer")) {
    if (entry.path().extension() == ".test") files.push_back(entry.path());
  }
  // Directory order is unspecified; sorting keeps the failure report in the same order from run to
  // run.
  std::sort(files.begin(), files.end());
  int total = 0, passed = 0, surrogates = 0;
  std::string failures;
  for (const fs::path& file : files) {
    JsonValue root = testing::parse_json(testing::read_file(file));
    const JsonValue* list = root.find("tests");
    // A file without a "tests" list is passed over and adds to none of the counts.
    if (list == nullptr) continue;
    for (const JsonValue& test : list->as_array()) {
      const JsonValue* input = test.find("input");
      const JsonValue* output = test.find("output");
      // Left out: inputs holding lone surrogates, which UTF-8 text, the only
      // input here, cannot carry.
      std::string text = input->as_string();
      std::vector<std::string> expected = expected_tokens(*output);
      bool representable = !input->has_lone_surrogate;
      if (test.find("doubleEscaped") != nullptr) {
        // Both the input and the expected strings carry the extra escaping. After the first
        // failure the `&&` stops further unescaping, which may leave some strings converted and
        // others not, but such a case is skipped just below.
        representable = representable && unescape(text);
        for (std::string& e : expected) representable = representable && unescape(e);
      }
      if (!representable) {
        // Counted once per case, before the starting states are gone through, and not part of
        // `total`.
        ++surrogates;
        continue;
      }
      // A case runs once for each starting state it lists, or in the data state alone if it lists
      // none. Two listed states therefore add two to `total`.
      std::vector<std::string> states{"Data state"};
      if (const JsonValue* s = test.find("initialStates")) {
        states.clear();
        for (const JsonValue& v : s->as_array()) states.push_back(v.as_string());
      }
      for (const std::string& state : states) {
        ++total;
        Recorder recorder;
        Tokenizer tokenizer(text, recorder);
        tokenizer.set_state(state_named(state));
        // In the RCDATA, RAWTEXT and script data states an end tag counts only if it matches the
        // last start tag. A case that starts in the middle of such text has had no start tag, so
        // the name is set before run().
        if (const JsonValue* last = test.find("lastStartTag")) tokenizer.set_last_start_tag(last->as_string());
        tokenizer.run();
        if (recorder.tokens == expected) {
          ++passed;
        } else if (failures.size() < 6000) {
          failures += file.filename().string() + ": " + test.find("description")->as_string() + " (" + state + ")\n";
          for (const auto& s : expected) failures += "  want " + s + "\n";
          for (const auto& s : recorder.tokens) failures += "  got  " + s + "\n";
        }
      }
    }
  }
  std::cout << "tokenizer: " << passed << " of " << total << " cases pass (" << surrogates
            << " with lone surrogates left out)\n";
  EXPECT_EQ(passed, total) << failures;
  // Guards against an empty or partly read directory, where 0 of 0 would satisfy the check above.
  EXPECT_GT(total, 6000);
}

}  // namespace
}  // namespace vellumry::html
