#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <ctime>
#include <string>
#include <vector>

#include "platform/child_programs.h"
#include "platform/host_resolver.h"
#include "platform/posix_dos.h"

extern char** environ;

namespace kestrane::platform {

namespace {

constexpr DosError kNotEnoughMemory = 8;
constexpr DosError kBadEnvironment = 10;
constexpr DosError kBadFormat = 11;

// How long one step of the wait lasts at most, and how long a stopped mover may take to go.
constexpr int kWaitStepMilliseconds = 20;
constexpr std::chrono::seconds kTermGrace{10};
constexpr std::uint16_t kSignalledBase = 128;

// Absolute, so that no argument can begin with "-" and pass for an option, and the child
// sees the same file whatever directory it works in.
std::string AbsoluteHostPath(std::string_view dos_path) {
  std::string path = ResolveHostPath(dos_path);
  if (!path.empty() && path.front() == '/') {
    return path;
  }
  std::vector<char> directory(4096);
  while (::getcwd(directory.data(), directory.size()) == nullptr && errno == ERANGE) {
    directory.resize(directory.size() * 2);
  }
  std::string absolute = directory.data();
  if (absolute.empty() || absolute.back() != '/') {
    absolute += '/';
  }
  return path == "." ? absolute : absolute + path;
}

DosError SpawnError(int error, const std::string& program) {
  switch (error) {
    case ENOEXEC:  // no interpreter is ever tried for a file the system cannot run
      return kBadFormat;
    case ENOMEM:
      return kNotEnoughMemory;
    case E2BIG:
      return kBadEnvironment;
    default:
      return DosErrorOf(error, program);
  }
}

// The child starts with every signal at its default and none blocked, whatever the
// checker does with its own breaks while it waits.
class SpawnAttributes {
 public:
  SpawnAttributes() {
    ::posix_spawnattr_init(&attributes_);
    sigset_t all;
    sigset_t none;
    sigfillset(&all);
    sigemptyset(&none);
    ::posix_spawnattr_setsigdefault(&attributes_, &all);
    ::posix_spawnattr_setsigmask(&attributes_, &none);
    // A group of its own: a break stops the mover and whatever it started, and a Ctrl-C at
    // the terminal reaches the checker alone, which decides.
    ::posix_spawnattr_setpgroup(&attributes_, 0);
    ::posix_spawnattr_setflags(
        &attributes_, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETPGROUP);
  }
  ~SpawnAttributes() { ::posix_spawnattr_destroy(&attributes_); }
  SpawnAttributes(const SpawnAttributes&) = delete;
  SpawnAttributes& operator=(const SpawnAttributes&) = delete;
  [[nodiscard]] const posix_spawnattr_t* get() const { return &attributes_; }

 private:
  posix_spawnattr_t attributes_{};
};

// One step of the wait for a child: it ends when the child does (through a descriptor for
// the child, where the system has one) or when a signal arrives, a break among them, so
// neither an ended mover nor a break waits for the step to pass.
class ChildWatch {
 public:
  explicit ChildWatch(pid_t child) {
#ifdef SYS_pidfd_open
    fd_ = static_cast<int>(::syscall(SYS_pidfd_open, child, 0));
#else
    (void)child;
#endif
  }
  ~ChildWatch() {
    if (fd_ >= 0) {
      ::close(fd_);
    }
  }
  ChildWatch(const ChildWatch&) = delete;
  ChildWatch& operator=(const ChildWatch&) = delete;

  void Step() const {
    if (fd_ >= 0) {
      pollfd ready{fd_, POLLIN, 0};
      (void)::poll(&ready, 1, kWaitStepMilliseconds);
      return;
    }
    const timespec step{0, kWaitStepMilliseconds * 1'000'000L};
    (void)::nanosleep(&step, nullptr);
  }

 private:
  int fd_ = -1;
};

// True when the child has ended; its status is then in status.
bool Ended(pid_t child, int& status) {
  pid_t result = 0;
  do {
    result = ::waitpid(child, &status, WNOHANG);
  } while (result < 0 && errno == EINTR);
  return result == child || result < 0;
}

// The break stops the child's whole group: SIGTERM, and SIGKILL for one that is still
// there after the grace time.
void Stop(pid_t child, const ChildWatch& watch, int& status) {
  ::kill(-child, SIGTERM);
  const auto deadline = std::chrono::steady_clock::now() + kTermGrace;
  while (!Ended(child, status)) {
    if (std::chrono::steady_clock::now() >= deadline) {
      ::kill(-child, SIGKILL);
      while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
      }
      return;
    }
    watch.Step();
  }
}

std::uint16_t ExitCodeOf(int status) {
  if (WIFSIGNALED(status)) {
    return static_cast<std::uint16_t>(kSignalledBase + WTERMSIG(status));
  }
  return WIFEXITED(status) ? static_cast<std::uint16_t>(WEXITSTATUS(status)) : 0;
}

}  // namespace

DosError PosixChildPrograms::Execute(const ChildCommand& command) {
  if (command.Program.empty()) {
    return kFileNotFound;
  }
  std::vector<std::string> words;
  words.push_back(AbsoluteHostPath(command.Program));
  for (const std::string& argument : command.Arguments) {
    if (!argument.empty()) {
      words.push_back(AbsoluteHostPath(argument));
    }
  }
  std::vector<char*> argv;
  for (std::string& word : words) {
    argv.push_back(word.data());
  }
  argv.push_back(nullptr);

  const SpawnAttributes attributes;
  pid_t child = 0;
  const int error =
      ::posix_spawn(&child, words.front().c_str(), nullptr, attributes.get(), argv.data(), environ);
  if (error != 0) {
    return SpawnError(error, words.front());
  }
  // A child that started counts as run, however it ends; how it ended is kept for the
  // caller. The break flag is only looked at here: the run takes it at its next line.
  int status = 0;
  const ChildWatch watch(child);
  while (!Ended(child, status)) {
    if (BreakWaiting()) {
      Stop(child, watch, status);
      break;
    }
    watch.Step();
  }
  exit_code_ = ExitCodeOf(status);
  return kNoError;
}

}  // namespace kestrane::platform
