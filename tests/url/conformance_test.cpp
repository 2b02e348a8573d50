// Runs the shared URL conformance data: parsing cases and host (IDNA) cases.
#include <gtest/gtest.h>
#include <unicode/uchar.h>

#include <cstdio>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "support/json.hpp"
#include "support/paths.hpp"
#include "url/url.hpp"
#include "util/text.hpp"

namespace vellumry::url {
namespace {

using testing::JsonValue;

// Host cases that need IDNA data newer than the system's ICU (72, Unicode
// 15.0): inputs holding a code point that ICU does not know yet fail there.
bool needs_newer_unicode(std::string_view input) {
  for (size_t i = 0; i < input.size();) {
    if (!u_isdefined(static_cast<UChar32>(text::next_code_point(input, i)))) return true;
  }
  return false;
}

struct Tally {
  int passed = 0;
  int known = 0;
  int skipped = 0;
  std::vector<std::string> failures;
};

std::string printable(std::string_view s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c < 0x20 || c == 0x7F) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02X", c);
      out += buf;
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  return out + "\"";
}

JsonValue load(const std::string& name) {
  return testing::parse_json(testing::read_file(testing::shared_dir() / "conformance/url" / name));
}

bool lone_surrogate_in(const JsonValue& c) {
  for (const auto& [key, value] : c.as_object())
    if (value.is_string() && value.has_lone_surrogate) return true;
  return false;
}

void record(Tally& tally, std::string_view file, std::string_view input, std::string mismatch) {
  if (mismatch.empty()) {
    ++tally.passed;
  } else if (file != "urltestdata.json" && needs_newer_unicode(input)) {
    ++tally.known;
  } else {
    tally.failures.push_back(std::string(file) + " " + printable(input) + ": " + mismatch);
  }
}

// What the URL API getters would report, for comparison with the data.
std::string check_parse_case(const JsonValue& c) {
  const std::string& input = c.find("input")->as_string();
  const JsonValue* base_value = c.find("base");
  std::optional<Url> base;
  if (base_value != nullptr && base_value->is_string()) {
    base = Url::parse(base_value->as_string());
    if (!base) return "base does not parse";
  }
  std::optional<Url> url = base ? Url::parse(input, *base) : Url::parse(input);
  const JsonValue* failure = c.find("failure");
  if (failure != nullptr && failure->as_bool()) return url ? "parsed as " + printable(url->href()) + ", expected failure" : "";
  if (!url) return "failed, expected " + printable(c.find("href")->as_string());

  std::string mismatch;
  const auto expect = [&](const char* key, std::string_view actual) {
    const JsonValue* v = c.find(key);
    if (v != nullptr && v->as_string() != actual)
      mismatch += std::string(key) + " " + printable(actual) + " != " + printable(v->as_string()) + "; ";
  };
  expect("href", url->href());
  expect("protocol", url->protocol());
  expect("username", url->username());
  expect("password", url->password());
  expect("host", url->host_and_port());
  expect("hostname", url->hostname());
  expect("port", url->port_string());
  expect("pathname", url->pathname());
  expect("search", url->search());
  expect("hash", url->hash());
  return mismatch;
}

// A host case: "https://{input}/x" either fails or has that host.
std::string check_host_case(const JsonValue& c) {
  const std::string& input = c.find("input")->as_string();
  const JsonValue* output = c.find("output");
  auto url = Url::parse("https://" + input + "/x");
  if (output->is_null()) return url ? "parsed with host " + printable(url->hostname()) + ", expected failure" : "";
  if (!url) return "failed, expected " + printable(output->as_string());
  if (url->hostname() != output->as_string())
    return "host " + printable(url->hostname()) + " != " + printable(output->as_string());
  return "";
}

void run_file(Tally& tally, const std::string& name, std::string (*check)(const JsonValue&)) {
  JsonValue data = load(name);
  for (const JsonValue& c : data.as_array()) {
    if (!c.is_object()) continue;  // comments
    if (lone_surrogate_in(c)) {
      // UTF-8 cannot carry a lone surrogate, so such input never reaches us.
      ++tally.skipped;
      continue;
    }
    if (check == check_host_case && c.find("input")->as_string().empty()) {
      // An empty host cannot be written as https://{input}/x.
      ++tally.skipped;
      continue;
    }
    record(tally, name, c.find("input")->as_string(), check(c));
  }
}

TEST(UrlConformance, AllSharedCasesPass) {
  VELLUMRY_REQUIRE_SHARED("conformance/url");
  Tally total;
  const std::pair<const char*, std::string (*)(const JsonValue&)> files[] = {
      {"urltestdata.json", check_parse_case},
      {"toascii.json", check_host_case},
      {"IdnaTestV2.json", check_host_case},
  };
  for (const auto& [name, check] : files) {
    Tally tally;
    run_file(tally, name, check);
    std::cout << "url conformance, " << name << ": " << tally.passed << " passed, " << tally.known
              << " known differences, " << tally.skipped << " skipped\n";
    total.passed += tally.passed;
    total.known += tally.known;
    total.skipped += tally.skipped;
    total.failures.insert(total.failures.end(), tally.failures.begin(), tally.failures.end());
  }
  // Known differences: host inputs with code points newer than the system
  // ICU's Unicode. Skipped: lone surrogates, which UTF-8 cannot carry, and
  // the empty host, which https://{input}/x cannot express.
  std::cout << "url conformance: " << total.passed << " passed, " << total.known << " listed as known differences, "
            << total.skipped << " skipped\n";
  RecordProperty("passed", total.passed);
  RecordProperty("known_differences", total.known);
  size_t shown = 0;
  for (const auto& f : total.failures) {
    if (++shown > 50) break;
    ADD_FAILURE() << f;
  }
  EXPECT_TRUE(total.failures.empty()) << total.failures.size() << " cases fail";
}

}  // namespace
}  // namespace vellumry::url
