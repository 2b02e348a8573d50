#include "platform/process.hpp"

#include <algorithm>
#include <thread>

#include "platform/windows/registry.hpp"

namespace vellumry::platform {

namespace {

// One argument as the C runtime's parser reads it back: quoted when it is
// empty or holds a space, tab or quote; a quote is escaped with a backslash,
// and backslashes are doubled only where a quote follows them.
void append_quoted(std::wstring& line, const std::wstring& argument) {
  if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
    line += argument;
    return;
  }
  line += L'"';
  std::size_t backslashes = 0;
  for (wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    if (c == L'"') {
      line.append(backslashes * 2 + 1, L'\\');
    } else {
      line.append(backslashes, L'\\');
    }
    backslashes = 0;
    line += c;
  }
  line.append(backslashes * 2, L'\\');
  line += L'"';
}

// A program named without a folder is looked for on PATH alone, as on
// POSIX (not in the current directory, where a stray 7z.exe could stand),
// with ".exe" added when it has no extension.
Result<std::wstring> find_program(const std::wstring& name) {
  if (name.find_first_of(L"\\/:") != std::wstring::npos) return name;
  std::wstring path(::GetEnvironmentVariableW(L"PATH", nullptr, 0), L'\0');
  if (path.empty()) return win32::fail_with(ERROR_FILE_NOT_FOUND);
  path.resize(::GetEnvironmentVariableW(L"PATH", path.data(), static_cast<DWORD>(path.size())));
  std::wstring found(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = ::SearchPathW(path.c_str(), name.c_str(), L".exe", static_cast<DWORD>(found.size()),
                                       found.data(), nullptr);
    if (length == 0) return win32::fail_last();
    if (length < found.size()) {
      found.resize(length);
      return found;
    }
    found.resize(length + 1);
  }
}

struct Pipe {
  win32::Handle read;
  win32::Handle write;
  // The child's end is inherited; ours is not.
  bool open() {
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE r = nullptr;
    HANDLE w = nullptr;
    if (!::CreatePipe(&r, &w, &inherit, 0)) return false;
    read.reset(r);
    write.reset(w);
    return ::SetHandleInformation(r, HANDLE_FLAG_INHERIT, 0) != 0;
  }
};

void drain(HANDLE from, std::string& into) {
  char buffer[1 << 16];
  DWORD got = 0;
  while (::ReadFile(from, buffer, sizeof buffer, &got, nullptr) && got > 0) into.append(buffer, got);
}

// Our environment with the options' changes, as CreateProcessW takes it:
// NAME=value strings, each ended by a NUL, then one more. Windows compares
// names without regard to case.
std::wstring environment_block(const ProcessOptions& options) {
  std::vector<std::wstring> entries;
  if (wchar_t* strings = ::GetEnvironmentStringsW()) {
    for (const wchar_t* at = strings; *at != L'\0'; at += std::wcslen(at) + 1) entries.emplace_back(at);
    ::FreeEnvironmentStringsW(strings);
  }
  auto drop = [&](const std::wstring& name) {
    std::erase_if(entries, [&](const std::wstring& entry) {
      // Entries such as "=C:=C:\\" name a drive's folder: their name starts after the first "=".
      const std::size_t equals = entry.find(L'=', 1);
      return equals == name.size() && ::CompareStringOrdinal(entry.data(), static_cast<int>(equals), name.data(),
                                                             static_cast<int>(name.size()), TRUE) == CSTR_EQUAL;
    });
  };
  for (const std::string& name : options.unset_env) drop(win32::widen(name));
  for (const auto& [name, value] : options.set_env) {
    drop(win32::widen(name));
    entries.push_back(win32::widen(name) + L'=' + win32::widen(value));
  }
  std::wstring block;
  for (const std::wstring& entry : entries) {
    block += entry;
    block += L'\0';
  }
  block += L'\0';
  return block;
}

}  // namespace

Result<ProcessResult> run_process(const std::vector<std::string>& argv, const ProcessOptions& options) {
  if (argv.empty()) return win32::fail_with(ERROR_INVALID_PARAMETER);
  auto program = find_program(win32::widen(argv[0]));
  if (!program) return std::unexpected(program.error());
  std::wstring line;
  for (const std::string& argument : argv) {
    if (!line.empty()) line += L' ';
    append_quoted(line, win32::widen(argument));
  }

  Pipe out;
  Pipe err;
  if (!out.open() || !err.open()) return win32::fail_last();
  // Standard input: the null device, or a pipe that a thread of ours fills.
  Pipe in;
  win32::Handle input;
  if (options.input) {
    if (!in.open()) return win32::fail_last();
    // The child reads this end: it is the one to inherit.
    if (!::SetHandleInformation(in.read.get(), HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT) ||
        !::SetHandleInformation(in.write.get(), HANDLE_FLAG_INHERIT, 0))
      return win32::fail_last();
    input = std::move(in.read);
  } else {
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    input.reset(::CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0,
                              nullptr));
    if (!input) return win32::fail_last();
  }
  const bool own_environment = !options.set_env.empty() || !options.unset_env.empty();
  std::wstring environment = own_environment ? environment_block(options) : std::wstring();
  std::wstring directory = options.directory ? win32::system_path(*options.directory) : std::wstring();

  // The child dies with the job, which dies with us: an interrupt, a crash or
  // a kill of this process leaves no child running.
  win32::Handle job(::CreateJobObjectW(nullptr, nullptr));
  if (!job) return win32::fail_last();
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  if (!::SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation, &limits, sizeof limits))
    return win32::fail_last();

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = input.get();
  startup.hStdOutput = out.write.get();
  startup.hStdError = err.write.get();
  PROCESS_INFORMATION started{};
  DWORD create_error = 0;
  bool created = false;
  cleanup::locked([&] {
    // Suspended until it is in the job, so that nothing it starts escapes.
    created = ::CreateProcessW(program->c_str(), line.data(), nullptr, nullptr, TRUE,
                               CREATE_SUSPENDED | CREATE_UNICODE_ENVIRONMENT,
                               own_environment ? environment.data() : nullptr,
                               options.directory ? directory.c_str() : nullptr, &startup, &started) != 0;
    if (!created) {
      create_error = ::GetLastError();
      return;
    }
    if (!::AssignProcessToJobObject(job.get(), started.hProcess)) {
      create_error = ::GetLastError();
      ::TerminateProcess(started.hProcess, 1);
      created = false;
      return;
    }
    cleanup::add_job(job.get());
  });
  if (!created) {
    if (started.hProcess != nullptr) ::CloseHandle(started.hProcess);
    if (started.hThread != nullptr) ::CloseHandle(started.hThread);
    return win32::fail_with(create_error);
  }
  win32::Handle process(started.hProcess);
  ::ResumeThread(started.hThread);
  ::CloseHandle(started.hThread);
  // Only the child holds the write ends now: the reads end when it does.
  out.write.reset();
  err.write.reset();
  input.reset();

  ProcessResult result;
  // Each pipe has a thread of its own: a child filling the one not being
  // read, or waiting for its input, would otherwise wait on us forever.
  std::thread feeder;
  if (options.input) {
    feeder = std::thread([&] {
      std::string_view rest = *options.input;
      DWORD wrote = 0;
      while (!rest.empty() &&
             ::WriteFile(in.write.get(), rest.data(), static_cast<DWORD>(std::min<std::size_t>(rest.size(), 1 << 16)),
                         &wrote, nullptr))
        rest.remove_prefix(wrote);
      in.write.reset();
    });
  }
  std::thread errors([&] { drain(err.read.get(), result.err); });
  std::thread output([&] { drain(out.read.get(), result.out); });
  const DWORD limit = options.timeout ? static_cast<DWORD>(options.timeout->count()) : INFINITE;
  const bool timed_out = ::WaitForSingleObject(process.get(), limit) == WAIT_TIMEOUT;
  if (timed_out) {
    // Ending the job ends the child and whatever it started, which closes
    // the pipes' other ends.
    ::TerminateJobObject(job.get(), 1);
    ::WaitForSingleObject(process.get(), INFINITE);
  }
  output.join();
  errors.join();
  if (feeder.joinable()) feeder.join();
  DWORD code = 0;
  const bool known = ::GetExitCodeProcess(process.get(), &code) != 0;
  const DWORD wait_error = ::GetLastError();
  cleanup::locked([&] { cleanup::remove_job(job.get()); });
  if (timed_out) return fail("timed out after " + std::to_string(options.timeout->count()) + " ms");
  if (!known) return win32::fail_with(wait_error);
  result.exit_status = static_cast<int>(code);
  return result;
}

}  // namespace vellumry::platform
