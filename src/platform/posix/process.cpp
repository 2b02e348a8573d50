/*
 * Runs a child process to its end and collects its output and exit status. run_process sets up
 * pipes, signals, arguments and environment, spawns the child, closes the ends that belong to the
 * child, and lets drain move the data until both outputs end or the deadline passes. The child is
 * then waited for, taken off the cleanup record and reaped, in that order. Spawning and recording
 * share one cleanup lock, so the interrupt watcher finds a started child on record.
 */
#include "platform/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

#include "platform/posix/registry.hpp"

extern char** environ;

namespace vellumry::platform {

namespace {

// Owns both ends of a pipe, with -1 marking an end that is not open. Code that closes an end early
// must set it to -1, or the destructor closes that number again, by then perhaps another file's.
// It is passed by reference because a copy would close the same descriptors twice.
struct Pipe {
  int read = -1;
  int write = -1;
  ~Pipe() {
    if (read >= 0) ::close(read);
    if (write >= 0) ::close(write);
  }
  bool open() {
    int fds[2];
    // Close-on-exec keeps these descriptors out of the child and of others started meanwhile. The
    // copies that dup2 makes on the standard streams do not carry the flag, so those survive.
    if (::pipe2(fds, O_CLOEXEC) != 0) return false;
    read = fds[0];
    write = fds[1];
    return true;
  }
};

// Keeps the two spawn objects alive until run_process returns and destroys them on its early
// returns too.
class SpawnSetup {
 public:
  SpawnSetup() {
    ::posix_spawn_file_actions_init(&actions_);
    ::posix_spawnattr_init(&attributes_);
  }
  ~SpawnSetup() {
    ::posix_spawn_file_actions_destroy(&actions_);
    ::posix_spawnattr_destroy(&attributes_);
  }
  posix_spawn_file_actions_t actions_;
  posix_spawnattr_t attributes_;
};

// Reads both pipes to their ends, whichever the child fills first, while
// writing its input; false when the time-out came first.
Result<bool> drain(Pipe& out, Pipe& err, Pipe& in, std::string_view input, ProcessResult& result,
                   std::optional<std::chrono::steady_clock::time_point> deadline) {
  std::array<char, 1 << 16> buffer;
  pollfd fds[3] = {{out.read, POLLIN, 0}, {err.read, POLLIN, 0}, {in.write, POLLOUT, 0}};
  std::string* sinks[2] = {&result.out, &result.err};
  // Counts the output pipes not yet at their end. Unsent input does not keep the loop going: once
  // both outputs have ended, the rest is dropped.
  int open = 2;
  while (open > 0) {
    int wait = -1;
    if (deadline) {
      // Rounded up, so that 0.4 ms left becomes a wait of 1 ms; rounded down it would be 0 and
      // count as a time-out too early.
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      // The cap keeps the value within an int. A longer wait simply goes round the loop again with
      // the time left worked out anew.
      wait = static_cast<int>(std::min<long long>(left.count(), 1 << 30));
    }
    if (::poll(fds, fds[2].fd >= 0 ? 3 : 2, wait) < 0) {
      if (errno == EINTR) continue;
      return fail(system_message(errno));
    }
    if (fds[2].fd >= 0 && fds[2].revents != 0) {
      // The write end is non-blocking, so a large input goes out in parts: what the pipe takes is
      // cut from the front and the rest waits for the next round. A blocking write could stall
      // here while the child itself waits for its output to be read.
      const ssize_t n = ::write(in.write, input.data(), input.size());
      if (n > 0) input.remove_prefix(static_cast<size_t>(n));
      // A child that stops reading gets no more.
      if (input.empty() || (n < 0 && errno != EAGAIN && errno != EINTR)) {
        ::close(in.write);
        // Closing is what tells the child its input has ended. The -1 in fds also shortens the
        // next poll to the two outputs.
        in.write = fds[2].fd = -1;
      }
    }
    for (int i = 0; i < 2; ++i) {
      // A hang-up alone counts as an event too: the read then returns what is left, or 0 at the
      // end.
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      ssize_t n = ::read(fds[i].fd, buffer.data(), buffer.size());
      if (n > 0) {
        sinks[i]->append(buffer.data(), static_cast<size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        // poll skips negative descriptors. The descriptor itself stays open and is closed by its
        // Pipe.
        fds[i].fd = -1;
        --open;
      }
    }
  }
  return true;
}

// Our environment with the options' changes.
std::vector<std::string> environment(const ProcessOptions& options) {
  std::vector<std::string> entries;
  for (char** at = environ; *at != nullptr; ++at) entries.emplace_back(*at);
  // The name must be followed by '=': dropping PATH removes "PATH=/bin" but leaves "PATHS=x".
  auto drop = [&](const std::string& name) {
    std::erase_if(entries, [&](const std::string& entry) {
      return entry.size() > name.size() && entry.compare(0, name.size(), name) == 0 && entry[name.size()] == '=';
    });
  };
  // Removals come first, so a name in both lists ends up set. Of two values for one name the later
  // one stays, since drop runs before each addition.
  for (const std::string& name : options.unset_env) drop(name);
  for (const auto& [name, value] : options.set_env) {
    drop(name);
    entries.push_back(name + "=" + value);
  }
  return entries;
}

}  // namespace

Result<ProcessResult> run_process(const std::vector<std::string>& argv, const ProcessOptions& options) {
  if (argv.empty()) return fail(system_message(EINVAL));
  Pipe out;
  Pipe err;
  Pipe in;
  if (!out.open() || !err.open() || (options.input && !in.open())) return fail(system_message(errno));

  SpawnSetup setup;
  if (options.input) {
    ::posix_spawn_file_actions_adddup2(&setup.actions_, in.read, STDIN_FILENO);
    ::fcntl(in.write, F_SETFL, O_NONBLOCK);
  } else {
    ::posix_spawn_file_actions_addopen(&setup.actions_, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  }
  // The actions run in the child before the program is started, so a relative argv[0] with a
  // folder in it is looked up from this directory.
  if (options.directory) ::posix_spawn_file_actions_addchdir_np(&setup.actions_, options.directory->c_str());
  ::posix_spawn_file_actions_adddup2(&setup.actions_, out.write, STDOUT_FILENO);
  ::posix_spawn_file_actions_adddup2(&setup.actions_, err.write, STDERR_FILENO);
  // The child starts with the signals a program expects: none blocked (the
  // interrupt watcher blocks some in our threads), none ignored.
  sigset_t none;
  sigemptyset(&none);
  sigset_t defaults;
  sigemptyset(&defaults);
  // Ignored signals stay ignored across exec, unlike handled ones, so these are put back to their
  // default action by name.
  sigaddset(&defaults, SIGPIPE);
  sigaddset(&defaults, SIGINT);
  sigaddset(&defaults, SIGTERM);
  sigaddset(&defaults, SIGHUP);
  ::posix_spawnattr_setsigmask(&setup.attributes_, &none);
  ::posix_spawnattr_setsigdefault(&setup.attributes_, &defaults);
  ::posix_spawnattr_setflags(&setup.attributes_, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  // The pointers borrow from argv, which outlives the spawn; the list must end with a null
  // pointer.
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  const bool own_environment = !options.set_env.empty() || !options.unset_env.empty();
  std::vector<std::string> entries = own_environment ? environment(options) : std::vector<std::string>();
  std::vector<char*> env;
  // Pointers are taken only once entries is complete, since growing the vector could move the
  // strings they point into.
  for (std::string& entry : entries) env.push_back(entry.data());
  env.push_back(nullptr);
  // The clock starts before the spawn, so the time taken to start the child counts towards the
  // time-out.
  const auto deadline = options.timeout ? std::optional(std::chrono::steady_clock::now() + *options.timeout)
                                        : std::nullopt;

  pid_t child = -1;
  int spawn_error = 0;
  cleanup::locked([&] {
    spawn_error = ::posix_spawnp(&child, args[0], &setup.actions_, &setup.attributes_, args.data(),
                                 own_environment ? env.data() : environ);
    if (spawn_error == 0) cleanup::add_child(child);
  });
  if (spawn_error != 0) return fail(system_message(spawn_error));
  ::close(out.write);
  // With our copy of the write end still open, drain would never see the end of the output.
  out.write = -1;
  ::close(err.write);
  err.write = -1;
  if (options.input) {
    ::close(in.read);
    in.read = -1;
    // Nothing to send: the end is closed at once and drain starts with no input to poll for.
    if (options.input->empty()) {
      ::close(in.write);
      in.write = -1;
    }
  }

  ProcessResult result;
  auto drained = drain(out, err, in, options.input.value_or(""), result, deadline);
  // Only the time-out ends the child by force; a drain that failed holds no value to test.
  if (drained && !*drained) ::kill(child, SIGKILL);
  // The child leaves the record of running children before it is reaped:
  // once reaped, its process id may be given to another process, which an
  // interrupt would then signal. Waiting without reaping first keeps the id
  // ours until the record no longer holds it.
  siginfo_t info{};
  int waited;
  while ((waited = ::waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOWAIT)) < 0 && errno == EINTR) {
  }
  // Kept now because the calls below may change errno.
  const int wait_error = errno;
  cleanup::locked([&] { cleanup::remove_child(child); });
  while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
  }
  if (waited < 0) return fail(system_message(wait_error));
  if (!drained) return std::unexpected(drained.error());
  if (!*drained) return fail("timed out after " + std::to_string(options.timeout->count()) + " ms");
  // An exit with status 3 gives 3; an end by signal 9 gives 128 + 9 = 137.
  result.exit_status = info.si_code == CLD_EXITED ? info.si_status : 128 + info.si_status;
  return result;
}

}  // namespace vellumry::platform
