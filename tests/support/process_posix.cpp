// Runs programs on POSIX systems: a fork of our own, for what the platform
// layer's children do not have (pseudo-terminals).
#ifndef _WIN32
#include "support/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace vellumry::testing {

namespace {

// Reads errno, so it has to follow the system call directly.
void check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string(what) + ": " + std::strerror(errno));
}

}  // namespace

RunResult run_program(const std::vector<std::string>& argv, const RunOptions& options) {
  int out_pipe[2], err_pipe[2], in_pipe[2] = {-1, -1};
  // Close-on-exec keeps these descriptors out of the program, while the copies dup2 makes on 0 to
  // 2 stay open. Were the write end of the input pipe inherited, the program would never see its
  // input end.
  check(::pipe2(out_pipe, O_CLOEXEC) == 0, "pipe");
  check(::pipe2(err_pipe, O_CLOEXEC) == 0, "pipe");
  int pty_master = -1, pty_slave = -1;
  int err_master = -1, err_slave = -1;
  if (options.stderr_terminal) {
    termios raw{};
    ::cfmakeraw(&raw);
    winsize size{};
    size.ws_row = 24;
    size.ws_col = 80;
    check(::openpty(&err_master, &err_slave, nullptr, &raw, &size) == 0, "openpty");
    ::fcntl(err_master, F_SETFD, FD_CLOEXEC);
    ::fcntl(err_slave, F_SETFD, FD_CLOEXEC);
  }
  if (options.stdin_terminal) {
    check(::openpty(&pty_master, &pty_slave, nullptr, nullptr, nullptr) == 0, "openpty");
  } else if (options.stdin_data) {
    check(::pipe2(in_pipe, O_CLOEXEC) == 0, "pipe");
  }

  pid_t pid = ::fork();
  check(pid >= 0, "fork");
  if (pid == 0) {
    if (options.stdin_terminal) {
      ::setsid();
      ::dup2(pty_slave, STDIN_FILENO);
    } else if (options.stdin_data) {
      ::dup2(in_pipe[0], STDIN_FILENO);
    } else {
      int null_fd = ::open("/dev/null", O_RDONLY);
      ::dup2(null_fd, STDIN_FILENO);
    }
    ::dup2(out_pipe[1], STDOUT_FILENO);
    ::dup2(options.stderr_terminal ? err_slave : err_pipe[1], STDERR_FILENO);
    // _exit skips the exit handlers and stdio buffers the child copied from the test process. A
    // failure here shows as status 127, the same as a failed execv.
    if (options.cwd && ::chdir(options.cwd->c_str()) != 0) _exit(127);
    // Removal comes first, so a name in both lists ends up set.
    for (const auto& name : options.unset_env) ::unsetenv(name.c_str());
    for (const auto& [name, value] : options.env) ::setenv(name.c_str(), value.c_str(), 1);
    if (options.address_space_limit != 0) {
      const rlimit limit{options.address_space_limit, options.address_space_limit};
      if (::setrlimit(RLIMIT_AS, &limit) != 0) _exit(127);
    }
    // execv needs a null-terminated array and does not search PATH, so argv[0] has to be a path.
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execv(args[0], args.data());
    _exit(127);
  }

  ::close(out_pipe[1]);
  ::close(err_pipe[1]);
  if (pty_slave >= 0) ::close(pty_slave);
  if (err_slave >= 0) {
    // The terminal stands in for the pipe: what the program writes to it is
    // read from its other side, which reports an error once the program is gone.
    ::close(err_slave);
    ::close(err_pipe[0]);
    err_pipe[0] = err_master;
  }
  std::string pending_in;
  int in_fd = -1;
  if (options.stdin_data) {
    ::close(in_pipe[0]);
    in_fd = in_pipe[1];
    pending_in = *options.stdin_data;
    ::fcntl(in_fd, F_SETFL, O_NONBLOCK);
    if (pending_in.empty()) {
      ::close(in_fd);
      in_fd = -1;
    }
  }

  RunResult result;
  auto deadline = std::chrono::steady_clock::now() + options.timeout;
  int fds[2] = {out_pipe[0], err_pipe[0]};
  std::string* sinks[2] = {&result.out, &result.err};
  bool open[2] = {true, true};
  bool timed_out = false;
  // Runs until both outputs close or time is up; input not taken by then is dropped. Serving the
  // streams together keeps the two sides from waiting on each other's full pipes.
  while (open[0] || open[1]) {
    pollfd pfd[3];
    int n = 0;
    // Leads from a pollfd slot back to its stream: 0 output, 1 error, 2 input. Once output has
    // closed, slot 0 holds error and map[0] is 1.
    int map[3];
    for (int i = 0; i < 2; ++i)
      if (open[i]) {
        pfd[n] = {fds[i], POLLIN, 0};
        map[n++] = i;
      }
    if (in_fd >= 0) {
      pfd[n] = {in_fd, POLLOUT, 0};
      map[n++] = 2;
    }
    // Computed anew each round from the fixed deadline, so steady output or interrupted polls do
    // not extend the timeout.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      timed_out = true;
      ::kill(pid, SIGKILL);
      break;
    }
    int r = ::poll(pfd, static_cast<nfds_t>(n), static_cast<int>(left.count()));
    if (r < 0 && errno == EINTR) continue;
    check(r >= 0, "poll");
    for (int k = 0; k < n; ++k) {
      if (pfd[k].revents == 0) continue;
      if (map[k] == 2) {
        ssize_t w = ::write(in_fd, pending_in.data(), pending_in.size());
        if (w > 0) pending_in.erase(0, static_cast<size_t>(w));
        // A full pipe (EAGAIN) keeps the rest for a later round; another error gives it up, and
        // the pipe is closed below.
        if (w < 0 && errno != EAGAIN) pending_in.clear();
        if (pending_in.empty()) {
          ::close(in_fd);
          in_fd = -1;
        }
        continue;
      }
      char buf[65536];
      ssize_t got = ::read(pfd[k].fd, buf, sizeof buf);
      if (got > 0) {
        sinks[map[k]]->append(buf, static_cast<size_t>(got));
      } else if (got == 0 || errno != EINTR) {
        // A pipe ends with 0, a terminal with an error (EIO on Linux); both finish the stream.
        open[map[k]] = false;
      }
    }
  }
  if (in_fd >= 0) ::close(in_fd);
  ::close(out_pipe[0]);
  ::close(err_pipe[0]);
  int wstatus = 0;
  while (::waitpid(pid, &wstatus, 0) < 0 && errno == EINTR) {
  }
  // Held open until the program has exited, since closing it hangs up the program's terminal.
  if (pty_master >= 0) ::close(pty_master);
  // Thrown only now, with the killed child reaped and the pipes closed.
  if (timed_out) throw std::runtime_error("program timed out: " + argv[0]);
  // Death by SIGKILL, number 9, gives 137.
  result.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
  return result;
}

}  // namespace vellumry::testing
#endif
