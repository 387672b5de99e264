#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <string>
#include <vector>

#include "platform/child_programs.h"
#include "platform/host_resolver.h"

extern char** environ;

namespace kestrane::platform {

namespace {

constexpr DosError kNotEnoughMemory = 8;
constexpr DosError kBadEnvironment = 10;
constexpr DosError kBadFormat = 11;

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
    ::posix_spawnattr_setflags(&attributes_, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  }
  ~SpawnAttributes() { ::posix_spawnattr_destroy(&attributes_); }
  SpawnAttributes(const SpawnAttributes&) = delete;
  SpawnAttributes& operator=(const SpawnAttributes&) = delete;
  [[nodiscard]] const posix_spawnattr_t* get() const { return &attributes_; }

 private:
  posix_spawnattr_t attributes_{};
};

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
  // A child that started counts as run, however it ends.
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  return kNoError;
}

}  // namespace kestrane::platform
