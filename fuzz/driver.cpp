// A small mutation fuzzer around one LLVMFuzzerTestOneInput, for tool chains
// without libFuzzer. A supervising process forks a worker; the worker writes
// every input to a file before running it, so when it dies (sanitizer report,
// signal, failed check) or stops answering (hang) or grows too large, the
// supervisor saves that input as crash-/timeout-/oom-<target>-<hash> and
// starts a new worker, until the time budget is spent.
//
//   fuzz_<target> [--seconds N] [--max-len N] [--dict FILE] [--out DIR]
//                 [--corpus DIR] [--timeout N] [--rss-limit-mb N]
//                 [--max-crashes N] [--seed N] [--no-fork] SEED...
//
// SEED is a file or a directory of files. --seconds 0 runs the seeds once and
// stops, which is also how a saved crash is replayed.
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "coverage.hpp"

// Runs a target on seeds and then on mutated inputs, keeping those that reach new coverage. The
// process loads the seeds, maps the input file and a block of shared counters, and forks a worker
// that does the running. Inside the worker, an input is picked from the pool, mutated, executed
// and judged by the edge map, and a rewarding one joins the pool. The supervisor polls the shared
// block for overdue inputs and reads a dead worker's input from the mapping. Seed progress and the
// hashes of fatal inputs live in shared memory, so a replacement worker continues from there.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);
// Weak, so a target may leave it out; its address is then null, which main tests before calling.
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int* argc, char*** argv);

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

#ifndef VELLUMRY_FUZZ_TARGET
#define VELLUMRY_FUZZ_TARGET "target"
#endif
#ifndef VELLUMRY_FUZZ_DICT
#define VELLUMRY_FUZZ_DICT ""
#endif
#ifndef VELLUMRY_FUZZ_OUT
#define VELLUMRY_FUZZ_OUT "."
#endif

// Times are in seconds. Seeds have a longer limit of their own because they run at full length,
// even beyond max_len.
struct Options {
  double seconds = 60;
  std::size_t max_len = 4096;
  std::string dict = VELLUMRY_FUZZ_DICT;
  std::string out_dir = VELLUMRY_FUZZ_OUT;
  std::string corpus_dir;
  unsigned timeout = 10;
  unsigned seed_timeout = 60;
  std::size_t rss_limit_mb = 2048;
  unsigned max_crashes = 8;
  std::uint64_t seed = 0;
  bool fork = true;
  std::vector<std::string> inputs;
};

// State the worker shares with the supervisor.
struct Shared {
  std::atomic<std::uint64_t> execs;
  std::atomic<std::uint64_t> pool_size;
  // Describes the current worker only: each new one starts it again from zero.
  std::atomic<std::uint64_t> edges;
  std::atomic<std::int64_t> started_ms;  // when the current input began; 0 when idle
  std::atomic<std::uint32_t> limit_s;    // the time the current input may take
  // Advanced only after a seed has returned or been skipped. If seed 5 kills the worker this stays
  // at 5, and the next worker meets the same seed, finds its hash in the skip list and moves on.
  std::atomic<std::uint64_t> seeds_done;
  // Counts every failure and may pass 256, so readers must clamp it before using it as a length.
  std::atomic<std::uint32_t> skip_count;
  std::uint64_t skip[256];  // hashes of inputs that killed a worker
};

// The steady clock does not jump when the wall clock is set, and on Linux its readings compare
// across processes, which the hang check relies on.
std::int64_t now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// The skip list and the names of saved files both use this hash, so a change here must serve both.
// No bytes at all give the starting constant.
std::uint64_t fnv1a(const std::uint8_t* p, std::size_t n) {
  std::uint64_t h = 0xcbf29ce484222325ULL;
  for (std::size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 0x100000001b3ULL;
  return h;
}

std::string hex(std::uint64_t v) {
  // Sixteen digits and the terminating NUL.
  char buf[17];
  std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(v));
  return buf;
}

// The SplitMix64 generator: the state advances by a constant and the output is a scrambled copy,
// so any starting state works, zero included.
struct Rng {
  std::uint64_t state;
  std::uint64_t next() {
    std::uint64_t z = (state += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  }
  // Uniform in [0, n); n > 0.
  std::size_t below(std::size_t n) { return static_cast<std::size_t>(next() % n); }
  // True about once in one_in calls, so chance(4) holds a quarter of the time; one_in must not be
  // 0.
  bool chance(unsigned one_in) { return below(one_in) == 0; }
};

// An unreadable file gives an empty vector, the same as an empty file.
Bytes read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool write_file(const fs::path& path, const std::uint8_t* p, std::size_t n) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(p), static_cast<std::streamsize>(n));
  return static_cast<bool>(out);
}

// Dictionary lines: `"token"` or `name="token"`, with \\, \", \n, \r, \t and
// \xHH escapes; '#' starts a comment line.
std::vector<Bytes> load_dictionary(const std::string& path) {
  std::vector<Bytes> tokens;
  if (path.empty()) return tokens;
  std::ifstream in(path);
  // A missing dictionary is reported but does not stop the run; token() then has other sources.
  if (!in) {
    std::fprintf(stderr, "fuzz: cannot read dictionary %s\n", path.c_str());
    return tokens;
  }
  std::string line;
  while (std::getline(in, line)) {
    std::size_t open = line.find('"');
    std::size_t first = line.find_first_not_of(" \t");
    if (first == std::string::npos || line[first] == '#' || open == std::string::npos) continue;
    std::size_t close = line.rfind('"');
    // The first and last quotes of the line delimit the token, so a line with a single quote has
    // none.
    if (close <= open) continue;
    Bytes token;
    // For "a\n\x41" between the quotes this yields three bytes: 'a', a line feed and 0x41. A
    // backslash right before the closing quote stands for itself, and an unknown escape gives the
    // character after the backslash.
    for (std::size_t i = open + 1; i < close; ++i) {
      char c = line[i];
      if (c != '\\' || i + 1 >= close) {
        token.push_back(static_cast<std::uint8_t>(c));
        continue;
      }
      char e = line[++i];
      if (e == 'n') token.push_back('\n');
      else if (e == 'r') token.push_back('\r');
      else if (e == 't') token.push_back('\t');
      else if (e == 'x' && i + 2 < close) {
        token.push_back(static_cast<std::uint8_t>(std::stoi(line.substr(i + 1, 2), nullptr, 16)));
        i += 2;
      } else token.push_back(static_cast<std::uint8_t>(e));
    }
    // An empty token would make a mutation that changes nothing.
    if (!token.empty()) tokens.push_back(std::move(token));
  }
  return tokens;
}

// Files named on the command line and the files below named directories.
std::vector<std::pair<std::string, Bytes>> load_seeds(const std::vector<std::string>& inputs) {
  std::vector<std::pair<std::string, Bytes>> seeds;
  for (const auto& input : inputs) {
    std::error_code ec;
    if (fs::is_directory(input, ec)) {
      std::vector<fs::path> files;
      for (const auto& entry : fs::recursive_directory_iterator(input, ec))
        if (entry.is_regular_file()) files.push_back(entry.path());
      // Directory iteration has no defined order; sorting gives the same seed order on every run.
      std::sort(files.begin(), files.end());
      for (const auto& f : files) seeds.emplace_back(f.string(), read_file(f));
    } else if (fs::is_regular_file(input, ec)) {
      seeds.emplace_back(input, read_file(input));
    } else {
      // Only this argument is dropped; the remaining seeds still load.
      std::fprintf(stderr, "fuzz: no such seed: %s\n", input.c_str());
    }
  }
  return seeds;
}

// ---- The worker ----

class Worker {
 public:
  // Keeps references to the options, the shared block and the seeds, so all three must outlive the
  // worker. The input mapping must hold capacity bytes, the first 8 of them for the size.
  Worker(const Options& options, Shared& shared, std::uint8_t* input_file, std::size_t capacity,
         const std::vector<std::pair<std::string, Bytes>>& seeds)
      : options_(options), shared_(shared), input_file_(input_file), capacity_(capacity), seeds_(seeds) {
    // The process id and the time are mixed in, so a replacement worker does not repeat the
    // mutations of the one that died.
    rng_.state = options.seed ^ (static_cast<std::uint64_t>(getpid()) << 32) ^ static_cast<std::uint64_t>(now_ms());
    dict_ = load_dictionary(options.dict);
    // Coverage knowledge is private to the process and dies with it, so the shared edge count is
    // reset to match.
    virgin_.assign(kFuzzEdgeMapSize, 0);
    shared_.edges = 0;
  }

  // Works in three stages: seeds, then coverage rebuilding if an earlier worker died, then
  // mutation until the deadline. With no time left it still finishes the seeds and returns before
  // mutating.
  void run(double seconds) {
    const std::int64_t deadline = now_ms() + static_cast<std::int64_t>(seconds * 1000);
    const bool restarted = shared_.seeds_done.load() > 0;
    // Seeds first, each once; a restarted worker only refills its pool.
    for (std::size_t i = 0; i < seeds_.size(); ++i) {
      const Bytes& seed = seeds_[i].second;
      // Seeds below this index were run by an earlier worker and are only added to the pool.
      if (i >= shared_.seeds_done.load()) {
        if (!skipped(seed)) execute(seed, options_.seed_timeout);
        shared_.seeds_done = i + 1;
      }
      add_seed_to_pool(seed);
    }
    // This worker has not executed the seeds finished before it, so its coverage map lacks them.
    // Running the pool again restores that knowledge; otherwise old ground would count as new.
    if (restarted && seconds > 0) {
      for (const Bytes& entry : pool_)
        if (!skipped(entry)) execute(entry, options_.timeout);
      load_corpus_dir();
    }
    // pick() takes a remainder by the pool size, so the pool must hold at least one entry.
    if (pool_.empty()) pool_.push_back(Bytes{'a'});
    if (seconds <= 0) return;

    // Off until here, so the ring of compared strings is filled by mutated inputs and not by
    // seeds.
    vellumry_fuzz_recording = true;
    Bytes input;
    while (now_ms() < deadline) {
      input = pool_[pick()];
      mutate(input);
      if (skipped(input)) continue;
      if (execute(input, options_.timeout)) keep(input);
    }
  }

 private:
  // The list needs no lock: the supervisor adds a hash only after the worker has died and before
  // it forks the next one.
  bool skipped(const Bytes& input) const {
    std::uint64_t h = fnv1a(input.data(), input.size());
    std::uint32_t n = std::min<std::uint32_t>(shared_.skip_count.load(), 256);
    for (std::uint32_t i = 0; i < n; ++i)
      if (shared_.skip[i] == h) return true;
    return false;
  }

  // Runs one input; true when it reached something new.
  bool execute(const Bytes& input, unsigned limit_s) {
    // The shared mapping holds an 8-byte size and then the bytes. It is filled before the target
    // runs, because after a crash it is the supervisor's only copy of the input.
    std::size_t n = std::min(input.size(), capacity_ - 8);
    std::uint64_t size = n;
    std::memcpy(input_file_, &size, 8);
    // A heap copy of exactly the input's size (none for an empty input), so
    // reading past it is caught.
    std::unique_ptr<std::uint8_t[]> copy(new std::uint8_t[n]);
    if (n > 0) {
      std::memcpy(input_file_ + 8, input.data(), n);
      std::memcpy(copy.get(), input.data(), n);
    }
    // The limit is stored before the start time. The supervisor looks at the limit only when the
    // start time is not 0, so it cannot apply the previous input's limit.
    shared_.limit_s = limit_s;
    shared_.started_ms = now_ms();
    // Cleared last, so that the map holds the transitions of this input alone.
    vellumry_fuzz_reset_edges();
    LLVMFuzzerTestOneInput(copy.get(), n);
    // Marks the worker idle, so that time spent on bookkeeping is not taken for a hang.
    shared_.started_ms = 0;
    shared_.execs.fetch_add(1, std::memory_order_relaxed);
    return news();
  }

  // Groups hit counts into eight classes, one bit each: 1, 2, 3, 4-7, 8-15, 16-31, 32-127 and 128
  // up. A loop going from 5 to 6 rounds stays in one class, while 7 to 8 counts as new. The count
  // must not be 0, as the shift would be negative.
  static std::uint8_t bucket(std::uint8_t count) {
    if (count <= 3) return static_cast<std::uint8_t>(1u << (count - 1));
    if (count <= 7) return 8;
    if (count <= 15) return 16;
    if (count <= 31) return 32;
    if (count <= 127) return 64;
    return 128;
  }

  // Merges the edge map into what this worker has seen and tells whether anything was added. It
  // changes state, so a second call for the same input returns false.
  bool news() {
    bool found = false;
    const auto* words = reinterpret_cast<const std::uint64_t*>(vellumry_fuzz_edges);
    for (std::size_t w = 0; w < kFuzzEdgeMapSize / 8; ++w) {
      // Most of the map is usually zero, so eight counters are passed over at a time.
      if (words[w] == 0) continue;
      for (std::size_t i = w * 8; i < w * 8 + 8; ++i) {
        std::uint8_t c = vellumry_fuzz_edges[i];
        if (c == 0) continue;
        std::uint8_t b = bucket(c);
        if ((virgin_[i] & b) == 0) {
          // A slot is counted as an edge once, on its first class; further classes are news but
          // not new edges.
          if (virgin_[i] == 0) shared_.edges.fetch_add(1, std::memory_order_relaxed);
          virgin_[i] |= b;
          found = true;
        }
      }
    }
    return found;
  }

  void add_seed_to_pool(const Bytes& seed) {
    if (seed.size() <= options_.max_len) {
      add_to_pool(seed);
      return;
    }
    // A large page contributes its start and a few windows of its inside.
    add_to_pool(Bytes(seed.begin(), seed.begin() + static_cast<std::ptrdiff_t>(options_.max_len)));
    for (int k = 0; k < 4; ++k) {
      // The size exceeds max_len here, so the range is not empty. With 10,000 bytes and a max_len
      // of 4,096 the start is 0 to 5,903, and the window ends by 9,999.
      std::size_t at = rng_.below(seed.size() - options_.max_len);
      add_to_pool(Bytes(seed.begin() + static_cast<std::ptrdiff_t>(at),
                        seed.begin() + static_cast<std::ptrdiff_t>(at + options_.max_len)));
    }
  }

  void add_to_pool(Bytes input) {
    // A full pool stays at its cap: the new entry replaces a random one.
    if (pool_.size() >= kPoolCap) pool_[rng_.below(pool_.size())] = std::move(input);
    else pool_.push_back(std::move(input));
    shared_.pool_size = pool_.size();
  }

  void keep(const Bytes& input) {
    add_to_pool(input);
    // Named by content hash, so keeping the same input again rewrites one file instead of adding
    // another.
    if (!options_.corpus_dir.empty())
      write_file(fs::path(options_.corpus_dir) / hex(fnv1a(input.data(), input.size())), input.data(), input.size());
  }

  void load_corpus_dir() {
    if (options_.corpus_dir.empty()) return;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(options_.corpus_dir, ec)) {
      Bytes b = read_file(entry.path());
      if (b.size() > options_.max_len || skipped(b)) continue;
      // Run for its coverage; the entry joins the pool whether or not it reached anything new.
      execute(b, options_.timeout);
      add_to_pool(std::move(b));
    }
  }

  // Newer entries are picked more often: they are the ones that just
  // reached something.
  std::size_t pick() {
    // Half the picks come from the last 64 entries and half from the whole pool. With 1,000
    // entries the first kind gives an index from 936 to 999.
    if (rng_.chance(2)) {
      std::size_t recent = std::min<std::size_t>(pool_.size(), 64);
      return pool_.size() - 1 - rng_.below(recent);
    }
    return rng_.below(pool_.size());
  }

  // The reference may point into scratch_, which the next call overwrites, so a caller must finish
  // with one token before asking for another.
  const Bytes& token() {
    // Compared strings the code under test looked for, once any are known.
    if (vellumry_fuzz_compared_next > 0 && rng_.chance(4)) {
      // The counter keeps growing while the ring wraps, so the number of filled slots is capped at
      // 512.
      std::size_t known = std::min<std::size_t>(vellumry_fuzz_compared_next, kFuzzComparedSlots);
      const FuzzToken& t = vellumry_fuzz_compared[rng_.below(known)];
      scratch_.assign(t.bytes, t.bytes + t.size);
      return scratch_;
    }
    if (!dict_.empty()) return dict_[rng_.below(dict_.size())];
    // Reached only without a dictionary: values around the limits of common integer types.
    static const char* const kNumbers[] = {"0", "-1", "1", "65535", "65536", "4294967295", "4294967296",
                                           "18446744073709551616", "99999999999999999999", "0x7f", "1e308"};
    std::string_view n = kNumbers[rng_.below(std::size(kNumbers))];
    scratch_.assign(n.begin(), n.end());
    return scratch_;
  }

  void mutate(Bytes& d) {
    static constexpr std::uint8_t kInteresting[] = {0x00, 0xFF, 0x7F, 0x80, 0xC0, 0xE0, 0xF0, 0xF4, 0xEF, 0xBB, 0xBF,
                                                    '<',  '>',  '"',  '\'', '&',  ';',  '/',  '=',  '\n', '\r', '\t',
                                                    ' ',  '#',  '%',  '@',  ':',  '[',  ']',  '\\', '`',  '*',  '|'};
    // 1, 2, 4 or 8 changes in a row, each equally likely.
    int rounds = 1 << rng_.below(4);
    for (int r = 0; r < rounds; ++r) {
      switch (rng_.below(12)) {
        case 0:  // flip a bit
          if (!d.empty()) d[rng_.below(d.size())] ^= static_cast<std::uint8_t>(1u << rng_.below(8));
          break;
        case 1:  // set a byte
          if (!d.empty()) d[rng_.below(d.size())] = static_cast<std::uint8_t>(rng_.next());
          break;
        case 2:  // an interesting byte
          if (!d.empty()) d[rng_.below(d.size())] = kInteresting[rng_.below(std::size(kInteresting))];
          else d.push_back(kInteresting[rng_.below(std::size(kInteresting))]);
          break;
        case 3: {  // insert random bytes
          // One more than the size, so that appending is possible and an empty input can grow.
          std::size_t at = rng_.below(d.size() + 1);
          std::size_t n = 1 + rng_.below(8);
          Bytes ins(n);
          for (auto& b : ins) b = static_cast<std::uint8_t>(rng_.next());
          d.insert(d.begin() + static_cast<std::ptrdiff_t>(at), ins.begin(), ins.end());
          break;
        }
        case 4: {  // delete a range
          if (d.size() < 2) break;
          std::size_t at = rng_.below(d.size());
          // At least one byte and never past the end: at position 7 of 10 bytes, 1 to 3 are
          // removed.
          std::size_t n = 1 + rng_.below(std::min<std::size_t>(d.size() - at, rng_.chance(4) ? 256 : 16));
          d.erase(d.begin() + static_cast<std::ptrdiff_t>(at), d.begin() + static_cast<std::ptrdiff_t>(at + n));
          break;
        }
        case 5: {  // copy a range of itself elsewhere
          if (d.empty()) break;
          std::size_t from = rng_.below(d.size());
          std::size_t n = 1 + rng_.below(std::min<std::size_t>(d.size() - from, 64));
          // Copied out first, because inserting a vector's own range into itself is not allowed.
          Bytes chunk(d.begin() + static_cast<std::ptrdiff_t>(from), d.begin() + static_cast<std::ptrdiff_t>(from + n));
          std::size_t at = rng_.below(d.size() + 1);
          d.insert(d.begin() + static_cast<std::ptrdiff_t>(at), chunk.begin(), chunk.end());
          break;
        }
        // Three of the twelve cases, so inserting a token is three times as likely as any other
        // single change.
        case 6:
        case 7:
        case 8: {  // insert a token
          const Bytes& t = token();
          std::size_t at = rng_.below(d.size() + 1);
          d.insert(d.begin() + static_cast<std::ptrdiff_t>(at), t.begin(), t.end());
          break;
        }
        case 9: {  // overwrite with a token
          const Bytes& t = token();
          // Must come before the subtraction below, which would wrap around for a token longer
          // than the input.
          if (d.size() < t.size()) break;
          std::size_t at = rng_.below(d.size() - t.size() + 1);
          std::copy(t.begin(), t.end(), d.begin() + static_cast<std::ptrdiff_t>(at));
          break;
        }
        case 10: {  // splice: our start, another entry's end
          // The input being mutated is a copy made in run(), so even when this is the entry it
          // came from, the two do not overlap.
          const Bytes& other = pool_[rng_.below(pool_.size())];
          if (other.empty()) break;
          std::size_t keep_len = rng_.below(d.size() + 1);
          std::size_t from = rng_.below(other.size());
          d.resize(keep_len);
          d.insert(d.end(), other.begin() + static_cast<std::ptrdiff_t>(from), other.end());
          break;
        }
        case 11: {  // insert a piece of another entry
          const Bytes& other = pool_[rng_.below(pool_.size())];
          if (other.empty()) break;
          std::size_t from = rng_.below(other.size());
          std::size_t n = 1 + rng_.below(std::min<std::size_t>(other.size() - from, 128));
          std::size_t at = rng_.below(d.size() + 1);
          d.insert(d.begin() + static_cast<std::ptrdiff_t>(at), other.begin() + static_cast<std::ptrdiff_t>(from),
                   other.begin() + static_cast<std::ptrdiff_t>(from + n));
          break;
        }
      }
    }
    // Applied after all rounds; in between, the input may be longer than the limit.
    if (d.size() > options_.max_len) d.resize(options_.max_len);
  }

  static constexpr std::size_t kPoolCap = 20000;
  const Options& options_;
  Shared& shared_;
  std::uint8_t* input_file_;
  std::size_t capacity_;
  const std::vector<std::pair<std::string, Bytes>>& seeds_;
  Rng rng_{};
  std::vector<Bytes> dict_;
  std::vector<Bytes> pool_;
  Bytes scratch_;
  // The hit-count classes seen so far for each edge slot; 0 means never reached.
  std::vector<std::uint8_t> virgin_;
};

// ---- The supervisor ----

std::size_t resident_mb(pid_t pid) {
  // The second field of statm is the resident size in pages: 262,144 pages of 4,096 bytes are
  // 1,024 MB. If the process is gone the reads fail and the result is 0, which is under any limit.
  std::ifstream statm("/proc/" + std::to_string(pid) + "/statm");
  std::size_t total = 0, resident = 0;
  statm >> total >> resident;
  return resident * static_cast<std::size_t>(sysconf(_SC_PAGESIZE)) / (1024 * 1024);
}

void usage() {
  std::fprintf(stderr,
               "usage: fuzz_%s [--seconds N] [--max-len N] [--dict FILE] [--out DIR] [--corpus DIR]\n"
               "       [--timeout N] [--seed-timeout N] [--rss-limit-mb N] [--max-crashes N] [--seed N]\n"
               "       [--no-fork] SEED...\n",
               VELLUMRY_FUZZ_TARGET);
}

// Returns false when the usage text should be shown. The order of the tests matters: switches
// without a value come first, then seeds, and whatever is left takes the next argument as its
// value before its name is compared.
bool parse_options(int argc, char** argv, Options& o) {
  for (int i = 1; i < argc; ++i) {
    std::string_view a = argv[i];
    auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
    const char* v = nullptr;
    if (a == "--no-fork") o.fork = false;
    else if (a == "--help" || a == "-h") return false;
    else if (!a.starts_with("--")) o.inputs.emplace_back(a);
    else if ((v = value()) == nullptr) return false;
    else if (a == "--seconds") o.seconds = std::atof(v);
    else if (a == "--max-len") o.max_len = std::strtoull(v, nullptr, 10);
    else if (a == "--dict") o.dict = v;
    else if (a == "--out") o.out_dir = v;
    else if (a == "--corpus") o.corpus_dir = v;
    else if (a == "--timeout") o.timeout = static_cast<unsigned>(std::atoi(v));
    else if (a == "--seed-timeout") o.seed_timeout = static_cast<unsigned>(std::atoi(v));
    else if (a == "--rss-limit-mb") o.rss_limit_mb = std::strtoull(v, nullptr, 10);
    else if (a == "--max-crashes") o.max_crashes = static_cast<unsigned>(std::atoi(v));
    else if (a == "--seed") o.seed = std::strtoull(v, nullptr, 10);
    else return false;
  }
  // With a limit of 0 every mutated input would be cut to nothing.
  if (o.max_len == 0) o.max_len = 1;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!parse_options(argc, argv, options)) {
    usage();
    return 2;
  }
  if (LLVMFuzzerInitialize) LLVMFuzzerInitialize(&argc, &argv);
  const auto seeds = load_seeds(options.inputs);
  // Seeds are run uncut, so the mapping has to fit the largest of them as well as max_len.
  std::size_t largest = options.max_len;
  for (const auto& s : seeds) largest = std::max(largest, s.second.size());
  const std::size_t capacity = largest + 8;

  // The input being run, in a file that outlives the worker.
  const std::string input_path =
      (fs::temp_directory_path() / ("vellumry-fuzz-" + std::string(VELLUMRY_FUZZ_TARGET) + "-" +
                                    std::to_string(getpid()) + ".input"))
          .string();
  // The process id in the name keeps parallel runs of one target apart, and only the owner can
  // read the file.
  int fd = ::open(input_path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  // The file needs its full length before it is mapped, since touching a mapped page beyond the
  // end of a file raises a signal.
  if (fd < 0 || ::ftruncate(fd, static_cast<off_t>(capacity)) != 0) {
    std::perror("fuzz: input file");
    return 1;
  }
  // Shared, so what the worker wrote is still visible here after it has been killed.
  auto* input_file = static_cast<std::uint8_t*>(mmap(nullptr, capacity, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0));
  auto* shared = static_cast<Shared*>(
      mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
  if (input_file == MAP_FAILED || shared == MAP_FAILED) {
    std::perror("fuzz: mmap");
    return 1;
  }
  // Constructed before the first fork, so every worker finds the same initialised block.
  new (shared) Shared{};
  if (!options.corpus_dir.empty()) fs::create_directories(options.corpus_dir);

  std::fprintf(stderr, "fuzz %s: %zu seeds, max-len %zu, %.0f s, per-input limit %u s\n", VELLUMRY_FUZZ_TARGET,
               seeds.size(), options.max_len, options.seconds, options.timeout);

  // The target runs in this very process, which suits a debugger: a crash ends the program, and
  // the input file stays behind because the removal below is not reached.
  if (!options.fork) {
    Worker(options, *shared, input_file, capacity, seeds).run(options.seconds);
    std::fprintf(stderr, "fuzz %s: done, %llu inputs\n", VELLUMRY_FUZZ_TARGET,
                 static_cast<unsigned long long>(shared->execs.load()));
    ::unlink(input_path.c_str());
    return 0;
  }

  const std::int64_t start = now_ms();
  const std::int64_t budget_ms = static_cast<std::int64_t>(options.seconds * 1000);
  unsigned failures = 0;
  std::vector<std::string> saved;
  // Forces one pass even with --seconds 0 and no seeds, where the condition would otherwise be
  // false from the start.
  bool first = true;
  // A failed worker is replaced while time or unread seeds remain.
  while (first || ((now_ms() - start < budget_ms || shared->seeds_done.load() < seeds.size()) &&
                   failures < options.max_crashes)) {
    first = false;
    // Zero when only unread seeds keep the loop going; the worker then runs those and stops.
    const double remaining = std::max<double>(0, static_cast<double>(budget_ms - (now_ms() - start)) / 1000.0);
    // Text still buffered at the fork would be printed by both processes.
    std::fflush(stdout);
    std::fflush(stderr);
    pid_t pid = fork();
    if (pid < 0) {
      std::perror("fuzz: fork");
      return 1;
    }
    if (pid == 0) {
      Worker(options, *shared, input_file, capacity, seeds).run(remaining);
      std::fflush(stdout);
      // Leaves without exit handlers or static destructors, which belong to the supervisor; this
      // is why standard output is flushed by hand.
      _exit(0);
    }

    int status = 0;
    std::string kind;
    std::int64_t last_report = now_ms();
    // Polls every 50 ms until the worker has been reaped. After a kill the loop goes on, and the
    // reason already set stops a second kill.
    for (;;) {
      pid_t r = waitpid(pid, &status, WNOHANG);
      if (r == pid) break;
      usleep(50 * 1000);
      const std::int64_t t = now_ms();
      const std::int64_t started = shared->started_ms.load();
      if (kind.empty() && started != 0 && t - started > static_cast<std::int64_t>(shared->limit_s.load()) * 1000) {
        kind = "timeout";
        ::kill(pid, SIGKILL);
      } else if (kind.empty() && resident_mb(pid) > options.rss_limit_mb) {
        // Memory is measured over the whole worker, so its pool counts along with what the target
        // uses.
        kind = "oom";
        ::kill(pid, SIGKILL);
      }
      if (t - last_report >= 10000) {
        last_report = t;
        const double elapsed = static_cast<double>(t - start) / 1000.0;
        std::fprintf(stderr, "fuzz %s: %6.0f s  %10llu inputs  %7.0f/s  pool %llu  edges %llu  failures %u\n",
                     VELLUMRY_FUZZ_TARGET, elapsed, static_cast<unsigned long long>(shared->execs.load()),
                     static_cast<double>(shared->execs.load()) / elapsed,
                     static_cast<unsigned long long>(shared->pool_size.load()),
                     static_cast<unsigned long long>(shared->edges.load()), failures);
      }
    }
    // A clean exit means the worker used up its time, which ends the run. Any other end is a
    // failure of the input in the mapping.
    if (kind.empty() && WIFEXITED(status) && WEXITSTATUS(status) == 0) break;
    if (kind.empty()) kind = "crash";

    std::uint64_t size = 0;
    std::memcpy(&size, input_file, 8);
    // Bounds the recorded size to the mapping, so a damaged header cannot cause a read past its
    // end.
    size = std::min<std::uint64_t>(size, capacity - 8);
    // Must be the same hash over the same bytes as in skipped(), or the next worker would run the
    // fatal input again.
    const std::uint64_t h = fnv1a(input_file + 8, size);
    const fs::path path = fs::path(options.out_dir) / (kind + "-" + VELLUMRY_FUZZ_TARGET + "-" + hex(h));
    write_file(path, input_file + 8, size);
    std::uint32_t slot = shared->skip_count.fetch_add(1);
    // Beyond 256 failures the input is still saved but no longer remembered for skipping.
    if (slot < 256) shared->skip[slot] = h;
    // The dead worker left its start time behind. Uncleared, it could get the next worker killed
    // as hung before it begins its first input.
    shared->started_ms = 0;
    ++failures;
    saved.push_back(path.string());
    if (WIFSIGNALED(status))
      std::fprintf(stderr, "fuzz %s: worker died (%s, signal %d); input saved to %s\n", VELLUMRY_FUZZ_TARGET,
                   kind.c_str(), WTERMSIG(status), path.c_str());
    else
      std::fprintf(stderr, "fuzz %s: worker died (%s, exit status %d); input saved to %s\n", VELLUMRY_FUZZ_TARGET,
                   kind.c_str(), WEXITSTATUS(status), path.c_str());
  }

  const double elapsed = static_cast<double>(now_ms() - start) / 1000.0;
  std::fprintf(stderr, "fuzz %s: done after %.0f s, %llu inputs, pool %llu, edges %llu, %u failures\n",
               VELLUMRY_FUZZ_TARGET, elapsed, static_cast<unsigned long long>(shared->execs.load()),
               static_cast<unsigned long long>(shared->pool_size.load()),
               static_cast<unsigned long long>(shared->edges.load()), failures);
  for (const auto& s : saved) std::fprintf(stderr, "  %s\n", s.c_str());
  ::unlink(input_path.c_str());
  // Status 1 tells a calling script that at least one input failed, even though the run itself
  // completed.
  return failures == 0 ? 0 : 1;
}
