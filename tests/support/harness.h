// Runs the built kestrane binary for the end-to-end tests, each in a fresh temporary
// directory that is removed afterwards.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// The folder every end-to-end test runs in, and the lines of the console and the logs, which
// every end-to-end test reads and writes.
#include "support/host_scopes.h"
#include "support/lines.h"

namespace kestrane::testing {

struct RunResult {
  int ExitCode = -1;   // the exit code, or 128 + signal when the process was killed
  std::string Output;  // standard output, byte for byte
  std::string Errors;  // standard error
};

using Environment = std::vector<std::pair<std::string, std::string>>;

// Runs kestrane in `directory` with `arguments`. The environment is the test's own with
// PATH kept, KESTRANE_DRIVE_* removed, and `environment` added or replacing. Standard input
// is /dev/null.
RunResult RunKestrane(const std::filesystem::path& directory,
                      const std::vector<std::string>& arguments = {},
                      const Environment& environment = {});

// Runs kestrane as RunKestrane does, with standard output and standard error on one pipe, or
// on one pseudo-terminal in raw mode (no line end changed) with `terminal`: Output holds both,
// in the order the run wrote them, and Errors is empty. nullopt when no pseudo-terminal can
// be had.
std::optional<RunResult> RunKestraneOnOneOutput(const std::filesystem::path& directory,
                                                const std::vector<std::string>& arguments,
                                                const Environment& environment, bool terminal);

// Starts kestrane as RunKestrane does, with standard output and error on the given
// descriptors (which the child closes after taking them: open them with O_CLOEXEC), and
// returns its process id.
pid_t SpawnKestrane(const std::filesystem::path& directory,
                    const std::vector<std::string>& arguments, const Environment& environment,
                    int output_fd, int error_fd);
// The exit code of a wait status, 128 + signal for a process that was killed, else -1.
[[nodiscard]] int ExitCodeOf(int status);

// Runs a command line through the shell (the scripts under examples/, the peer's script),
// standard input /dev/null, standard output captured.
RunResult RunShell(const std::string& command);
// text in single quotes for the shell, any quote within it kept.
[[nodiscard]] std::string ShellQuote(const std::string& text);

// The path of the binary under test.
[[nodiscard]] std::filesystem::path KestraneBinary();
// The repository's top folder (for examples/ and the peer script).
[[nodiscard]] std::filesystem::path SourceDir();

void WriteFile(const std::filesystem::path& path, const std::string& content);
[[nodiscard]] std::string ReadFile(const std::filesystem::path& path);
// The names of the entries in a folder, in byte order; a folder that is not there throws.
[[nodiscard]] std::vector<std::string> NamesIn(const std::filesystem::path& folder);

// What an inbound file of the name holds in a made system: its own name, so that a file
// moved or copied shows which it was.
[[nodiscard]] std::string InboundContent(const std::string& name);
// A system in dir: config as KESTRANE.CFG, log as FD.LOG, the folders BAD, NETMAIL and IN,
// and in IN a file for each name, holding its InboundContent.
void MakeSystem(const std::filesystem::path& dir, const std::string& config,
                const std::vector<std::string>& files, const std::string& log);

// --- Runs in the background ----------------------------------------------------------------
// A kestrane run that goes on while the test acts: two runs at once, a signal during a run.
// Standard output and error go to files; a run still going at the end is killed.
class StartedRun {
 public:
  StartedRun(const std::filesystem::path& directory, const std::vector<std::string>& arguments,
             const Environment& environment = {});
  ~StartedRun();
  StartedRun(const StartedRun&) = delete;
  StartedRun& operator=(const StartedRun&) = delete;

  // Waits until standard output holds text (30 s at most); false when it never came.
  [[nodiscard]] bool WaitForOutput(const std::string& text);
  void Signal(int signal);
  // The run's end; one that has not ended within a minute is killed (exit code 137).
  RunResult Wait();
  [[nodiscard]] std::string Output() const;

 private:
  TempDir files_;
  int pid_ = -1;
  int status_ = 0;
};

}  // namespace kestrane::testing
