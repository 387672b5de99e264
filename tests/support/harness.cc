/*
 * Starts the built binary as a child process, collects what it writes and turns its wait status
 * into an exit code. SpawnKestrane does the fork and execve for each kind of run, and the callers
 * differ in where the output goes: two pipes, one shared pipe or pseudo-terminal, or two files.
 * The blocking runs keep one order: spawn, close the parent's write ends, read to the end, then
 * reap. StartedRun polls instead, and sets pid_ to -1 once it has reaped the child. The remaining
 * helpers lay out and read back the folders a run works on.
 */
#include "support/harness.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace kestrane::testing {

namespace fs = std::filesystem;

fs::path KestraneBinary() {
  return KESTRANE_BINARY;
}
fs::path SourceDir() {
  return KESTRANE_SOURCE_DIR;
}

namespace {

// The test's own environment without KESTRANE_DRIVE_*, with `extra` added or replacing.
std::vector<std::string> ChildEnvironment(const Environment& extra) {
  std::vector<std::string> result;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string_view text(*entry);
    // Only inherited entries are filtered, so a drive named in `extra` still reaches the child.
    if (text.starts_with("KESTRANE_DRIVE_")) {
      continue;
    }
    // An inherited entry that `extra` also names is left out, so the child does not see two
    // values: PATH=/bin with {"PATH", "/x"} in `extra` leaves just PATH=/x.
    const auto name = text.substr(0, text.find('='));
    bool replaced = false;
    for (const auto& [key, value] : extra) {
      replaced = replaced || key == name;
    }
    if (!replaced) {
      result.emplace_back(text);
    }
  }
  for (const auto& [key, value] : extra) {
    result.push_back(key + "=" + value);
  }
  return result;
}

}  // namespace

int ExitCodeOf(int status) {
  if (WIFEXITED(status)) {
    return WEXITSTATUS(status);
  }
  return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
}

pid_t SpawnKestrane(const fs::path& directory, const std::vector<std::string>& arguments,
                    const Environment& environment, int output_fd, int error_fd) {
  // Both pointer arrays point into these strings, so each vector is complete before its pointers
  // are taken. All of it is built before the fork, which leaves the child only system calls to
  // make before execve.
  std::vector<std::string> argv_text{KestraneBinary().string()};
  argv_text.insert(argv_text.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (auto& a : argv_text) {
    argv.push_back(a.data());
  }
  argv.push_back(nullptr);
  std::vector<std::string> env_text = ChildEnvironment(environment);
  std::vector<char*> envp;
  for (auto& e : env_text) {
    envp.push_back(e.data());
  }
  envp.push_back(nullptr);

  const pid_t pid = fork();
  if (pid < 0) {
    throw std::runtime_error("fork failed");
  }
  if (pid == 0) {
    // Exit code 126 means the folder could not be entered, 127 that the binary could not be
    // started. _exit skips the exit handlers and stdio buffers the child inherited from the test.
    if (chdir(directory.c_str()) != 0) {
      _exit(126);
    }
    const int null_fd = open("/dev/null", O_RDONLY);
    dup2(null_fd, 0);
    // dup2 leaves close-on-exec off on the copy, so 1 and 2 survive execve while originals opened
    // with O_CLOEXEC close.
    dup2(output_fd, 1);
    dup2(error_fd, 2);
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  return pid;
}

namespace {

std::string ReadAll(int fd) {
  std::string text;
  std::array<char, 65536> chunk{};
  ssize_t got = 0;
  // End of file (0) and an error (-1) both end the loop, and the text read so far is returned.
  while ((got = read(fd, chunk.data(), chunk.size())) > 0) {
    text.append(chunk.data(), static_cast<std::size_t>(got));
  }
  return text;
}

}  // namespace

RunResult RunKestrane(const fs::path& directory, const std::vector<std::string>& arguments,
                      const Environment& environment) {
  std::array<int, 2> output{};
  std::array<int, 2> errors{};
  if (pipe2(output.data(), O_CLOEXEC) != 0 || pipe2(errors.data(), O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe failed");
  }
  const pid_t pid = SpawnKestrane(directory, arguments, environment, output[1], errors[1]);
  // A pipe reports end of file only when no write end is open, so the parent drops its own first;
  // otherwise ReadAll would never return.
  close(output[1]);
  close(errors[1]);
  RunResult result;
  // Standard error holds a line or two, far less than a pipe holds: it cannot block the run
  // while its output is read first.
  result.Output = ReadAll(output[0]);
  result.Errors = ReadAll(errors[0]);
  close(output[0]);
  close(errors[0]);
  int status = 0;
  // Reaping comes after reading: a run that filled the pipe would block, and waiting for it first
  // would hang both.
  waitpid(pid, &status, 0);
  result.ExitCode = ExitCodeOf(status);
  return result;
}

std::optional<RunResult> RunKestraneOnOneOutput(const fs::path& directory,
                                                const std::vector<std::string>& arguments,
                                                const Environment& environment, bool terminal) {
  std::array<int, 2> ends{-1, -1};  // what the test reads, what the run writes
  if (terminal) {
    ends[0] = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    // The other side can be opened only after grantpt and unlockpt; a failure at any step leaves
    // name null and ends[1] at -1.
    const char* name = ends[0] >= 0 && grantpt(ends[0]) == 0 && unlockpt(ends[0]) == 0
                           ? ptsname(ends[0])
                           : nullptr;
    ends[1] = name != nullptr ? open(name, O_RDWR | O_NOCTTY | O_CLOEXEC) : -1;
    termios raw{};
    if (ends[1] < 0 || tcgetattr(ends[1], &raw) != 0) {
      for (const int fd : ends) {
        if (fd >= 0) {
          close(fd);
        }
      }
      return std::nullopt;
    }
    // Raw mode clears OPOST, which could turn LF into CR LF, and is set before the spawn so that
    // it covers the first byte.
    cfmakeraw(&raw);
    tcsetattr(ends[1], TCSANOW, &raw);
  } else if (pipe2(ends.data(), O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe failed");
  }
  const pid_t pid = SpawnKestrane(directory, arguments, environment, ends[1], ends[1]);
  close(ends[1]);
  RunResult result;
  // A terminal whose other side is closed reads as an error (EIO) once it is empty.
  result.Output = ReadAll(ends[0]);
  close(ends[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  result.ExitCode = ExitCodeOf(status);
  return result;
}

RunResult RunShell(const std::string& command) {
  RunResult result;
  FILE* pipe = popen((command + " </dev/null").c_str(), "r");
  if (pipe == nullptr) {
    return result;
  }
  std::array<char, 4096> chunk{};
  std::size_t got = 0;
  while ((got = fread(chunk.data(), 1, chunk.size(), pipe)) > 0) {
    result.Output.append(chunk.data(), got);
  }
  const int status = pclose(pipe);
  // A shell killed by a signal gives -1 here, not 128 + signal as ExitCodeOf does.
  result.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

std::string ShellQuote(const std::string& text) {
  std::string quoted = "'";
  for (const char c : text) {
    // A single-quoted shell string cannot hold a quote, so each one closes the string, adds an
    // escaped quote and reopens it: it's becomes 'it'\''s'.
    quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  }
  return quoted + "'";
}

void WriteFile(const fs::path& path, const std::string& content) {
  if (path.has_parent_path()) {
    fs::create_directories(path.parent_path());
  }
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
}

// A file that cannot be opened reads as an empty string, the same as an empty file.
std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<std::string> NamesIn(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::string InboundContent(const std::string& name) {
  return "contents of " + name + "\r\n";
}

void MakeSystem(const fs::path& dir, const std::string& config,
                const std::vector<std::string>& files, const std::string& log) {
  WriteFile(dir / "KESTRANE.CFG", config);
  WriteFile(dir / "FD.LOG", log);
  fs::create_directories(dir / "BAD");
  fs::create_directories(dir / "NETMAIL");
  fs::create_directories(dir / "IN");
  for (const std::string& file : files) {
    WriteFile(dir / "IN" / file, InboundContent(file));
  }
}

// --- Runs in the background ----------------------------------------------------------------

StartedRun::StartedRun(const fs::path& directory, const std::vector<std::string>& arguments,
                       const Environment& environment) {
  // Files take the output without a reader, so the run does not wait for the test, and Output can
  // be read again and again.
  const int output = open((files_ / "output").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  const int errors = open((files_ / "errors").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  pid_ = SpawnKestrane(directory, arguments, environment, output, errors);
  close(output);
  close(errors);
}

StartedRun::~StartedRun() {
  // A reaped process id may be reused by the system, so it is signalled only while pid_ is
  // positive. The child is gone before files_ is destroyed.
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
}

std::string StartedRun::Output() const {
  return ReadFile(files_ / "output");
}

bool StartedRun::WaitForOutput(const std::string& text) {
  for (int tries = 0; tries < 3000; ++tries) {
    if (Output().find(text) != std::string::npos) {
      return true;
    }
    if (pid_ > 0 && waitpid(pid_, &status_, WNOHANG) == pid_) {
      pid_ = -1;
      // The run may have written the text between the last look and its end, so the output is read
      // once more. status_ keeps the wait status for Wait.
      return Output().find(text) != std::string::npos;
    }
    usleep(10'000);
  }
  return false;
}

void StartedRun::Signal(int signal) {
  if (pid_ > 0) {
    kill(pid_, signal);
  }
}

// When WaitForOutput has already reaped the run, both steps are skipped and the stored status_ is
// used. The limit is 6000 tries of 10 ms.
RunResult StartedRun::Wait() {
  // A run that does not end within a minute is killed: the test fails instead of hanging.
  for (int tries = 0; pid_ > 0 && tries < 6000; ++tries) {
    if (waitpid(pid_, &status_, WNOHANG) == pid_) {
      pid_ = -1;
    } else {
      usleep(10'000);
    }
  }
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, &status_, 0);
    pid_ = -1;
  }
  return {ExitCodeOf(status_), Output(), ReadFile(files_ / "errors")};
}

}  // namespace kestrane::testing
