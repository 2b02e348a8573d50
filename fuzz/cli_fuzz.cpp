// The command line: the input split at NUL bytes is argv after the program
// name. Every vector either parses or ends the process with 0 or 2.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "cli/parse.hpp"

// Turns the input into an argument vector, parses it and checks the outcome. A refusal must carry
// a message, and accepted arguments may hold at most one of the three anchor switches. A broken
// rule aborts, so the driver records the input.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> argv{"vellumry"};
  if (!bytes.empty()) {
    // "a\0" gives the arguments "a" and "", so empty arguments are tested as well.
    for (std::size_t start = 0;;) {
      std::size_t nul = bytes.find('\0', start);
      argv.emplace_back(bytes.substr(start, nul == std::string_view::npos ? std::string_view::npos : nul - start));
      if (nul == std::string_view::npos) break;
      start = nul + 1;
    }
  }
  vellumry::cli::Styles styles;
  // The low two bits of the length choose the styling: length 3 styles both streams, length 4
  // neither.
  styles.stdout_styled = (size & 1) != 0;
  styles.stderr_styled = (size & 2) != 0;
  auto result = vellumry::cli::parse(argv, styles);
  if (auto* exit = std::get_if<vellumry::cli::ParseExit>(&result)) {
    if (exit->status != 0 && exit->status != 2) {
      std::fprintf(stderr, "cli_fuzz: exit status %d\n", exit->status);
      std::abort();
    }
    if (exit->status == 2 && exit->err_text.empty()) {
      std::fprintf(stderr, "cli_fuzz: refusal without a message\n");
      std::abort();
    }
  } else {
    const auto& args = std::get<vellumry::cli::Args>(result);
    if (int{args.heading_links} + int{args.html_anchors} + int{args.html_anchors_hidden} > 1) {
      std::fprintf(stderr, "cli_fuzz: more than one anchor switch accepted\n");
      std::abort();
    }
  }
  return 0;
}
