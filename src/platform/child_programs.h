// Child programs: running the external mover while the checker waits.
//
// One request carries the command in both of the forms it can take, and each machine runs
// the form it knows:
//   - the DOS form, the command interpreter named by COMSPEC and its command tail
//     " /C program source target", as the DOS execution service takes it. The in-memory DOS
//     machine runs and records this form, so the tail and path limits of the swapped and
//     the plain run can be tested.
//   - the host form, the mover program and its two arguments as separate words. The POSIX
//     host runs this form and never starts a shell or interpreter: a received file's name
//     is one argument whatever characters it holds, so it cannot change the command.
// The logic composes both forms the same way on every machine, so nothing above this
// folder knows which one runs. Handing the interrupt vectors back around the run is part
// of the execution on DOS; the host has none to hand back.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/dos.h"

namespace kestrane::platform {

class MemoryDos;

struct ChildCommand {
  // DOS form. The tail is the characters only: the machine adds the length byte and the
  // carriage return.
  std::string ProgramPath;
  std::string CommandTail;
  // Host form: the program as the program search found it, and the arguments as composed
  // (DOS paths). An empty argument is left out, as the interpreter would drop two blanks.
  std::string Program;
  std::vector<std::string> Arguments;
};

class ChildPrograms {
 public:
  virtual ~ChildPrograms() = default;
  // Runs the child and waits for it. 0 when it was started (its own exit code is not
  // looked at), else the DOS error code of the refusal: 2 for a missing program, 5 when it
  // may not be run, 8 for too little memory.
  [[nodiscard]] virtual DosError Execute(const ChildCommand& command) = 0;
  // --- How the last child ended ---
  // The exit code of the last child that was started: its own code, or 128 + the signal
  // that ended it. The caller judges the move by it.
  [[nodiscard]] virtual std::uint16_t LastExitCode() const = 0;
};

// The in-memory machine's children: each call is recorded; the interpreter must be a file
// on the machine (else 2, as DOS answers), and then the test's handler decides the result
// (0 when none is set). The handler runs while the child would run, so it can look at the
// machine at that moment (the swap file, the memory block) or move a file as a mover does.
class MemoryChildPrograms final : public ChildPrograms {
 public:
  using Handler = std::function<DosError(const ChildCommand&)>;
  explicit MemoryChildPrograms(MemoryDos& dos) : dos_(dos) {}

  void SetHandler(Handler handler) { handler_ = std::move(handler); }
  [[nodiscard]] const std::vector<ChildCommand>& Runs() const { return runs_; }

  DosError Execute(const ChildCommand& command) override;
  // Every child started from now on ends with this code (0 at first).
  void SetExitCode(std::uint16_t code) { exit_code_ = code; }
  [[nodiscard]] std::uint16_t LastExitCode() const override { return exit_code_; }

 private:
  MemoryDos& dos_;
  Handler handler_;
  std::vector<ChildCommand> runs_;
  std::uint16_t exit_code_ = 0;
};

// The POSIX host: the program and its arguments each go through the path resolver to an
// absolute host path (so no argument can begin with "-" and pass for an option), and the
// child is started directly with the checker's own environment, in a process group of its
// own. A user break while it runs (seen by BreakWaiting, and left waiting) stops it: its
// group gets SIGTERM, and SIGKILL when it is still there 10 seconds later.
class PosixChildPrograms final : public ChildPrograms {
 public:
  DosError Execute(const ChildCommand& command) override;
  [[nodiscard]] std::uint16_t LastExitCode() const override { return exit_code_; }

 private:
  std::uint16_t exit_code_ = 0;
};

}  // namespace kestrane::platform
