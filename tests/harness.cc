/*
 * Gives tests a scratch folder, a way to run the program under test or a shell command and collect
 * its result, and helpers for files and text. RunKestrane builds the argument and environment
 * arrays before it forks, then the parent drains a pipe of the child's standard output and reaps
 * it. RunShell gathers the same kind of result through popen. Standard error is not captured by
 * either one.
 */
#include "harness.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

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

TempDir::TempDir() {
  std::string pattern = (fs::temp_directory_path() / "kestrane-test-XXXXXX").string();
  // mkdtemp overwrites the X's in place, so `pattern` holds the real folder name only after this
  // call.
  if (mkdtemp(pattern.data()) == nullptr) {
    throw std::runtime_error("mkdtemp failed");
  }
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  // A test may leave a read-only folder behind; make it writable so it can go.
  for (const auto& entry : fs::recursive_directory_iterator(path_, ignored)) {
    // This runs before the iterator steps into the entry, so a locked subfolder is opened up in
    // time to be walked.
    fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add, ignored);
  }
  fs::remove_all(path_, ignored);
}

fs::path KestraneBinary() {
  return KESTRANE_BINARY;
}
fs::path SourceDir() {
  return KESTRANE_SOURCE_DIR;
}

namespace {

// Inherited KESTRANE_DRIVE_ variables are dropped, so a child sees only those given in `extra`.
// With PATH=/usr/bin inherited and {"PATH", "/x"} in `extra`, the result holds just PATH=/x.
std::vector<std::string> ChildEnvironment(const Environment& extra) {
  std::vector<std::string> result;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string_view text(*entry);
    if (text.starts_with("KESTRANE_DRIVE_")) {
      continue;
    }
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

RunResult RunKestrane(const fs::path& directory, const std::vector<std::string>& arguments,
                      const Environment& environment) {
  std::vector<std::string> argv_text{KestraneBinary().string()};
  argv_text.insert(argv_text.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  // The pointers refer into `argv_text`, which must not change or go away before execve.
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

  std::array<int, 2> pipe_fds{};
  if (pipe(pipe_fds.data()) != 0) {
    throw std::runtime_error("pipe failed");
  }
  const pid_t pid = fork();
  if (pid < 0) {
    throw std::runtime_error("fork failed");
  }
  if (pid == 0) {
    if (chdir(directory.c_str()) != 0) {
      // _exit skips the exit handlers and stdio buffers copied from the parent.
      _exit(126);
    }
    const int null_fd = open("/dev/null", O_RDONLY);
    dup2(null_fd, 0);
    dup2(pipe_fds[1], 1);
    close(pipe_fds[0]);
    close(pipe_fds[1]);
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  // While the parent holds a write end, read would never report end of file.
  close(pipe_fds[1]);
  RunResult result;
  std::array<char, 65536> chunk{};
  ssize_t got = 0;
  // Reading comes before waitpid because a child blocked on a full pipe would never exit.
  while ((got = read(pipe_fds[0], chunk.data(), chunk.size())) > 0) {
    result.Output.append(chunk.data(), static_cast<std::size_t>(got));
  }
  close(pipe_fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (WIFEXITED(status)) {
    result.ExitCode = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    // Death by signal 9 gives 137, as a shell reports it.
    result.ExitCode = 128 + WTERMSIG(status);
  }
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
  // Unlike RunKestrane, a shell ended by a signal yields -1.
  result.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

// Closes the quotes around each apostrophe: it's becomes 'it'\''s'.
std::string ShellQuote(const std::string& text) {
  std::string quoted = "'";
  for (const char c : text) {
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

// A file that cannot be opened reads as an empty string.
std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The last line is terminated too; an empty list gives an empty string.
std::string CrLf(const std::vector<std::string>& lines) {
  std::string result;
  for (const auto& line : lines) {
    result += line;
    result += "\r\n";
  }
  return result;
}

}  // namespace kestrane::testing
