// The in-memory run that most unit tests set up: the DOS machine, with the run's console,
// settings and activity log over it; the machine with every service of a whole run; and
// what the tests ask of such a run.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/child_programs.h"
#include "platform/dos.h"
#include "platform/expanded_memory.h"
#include "platform/memory_block.h"
#include "platform/memory_dos.h"
#include "platform/memory_state_store.h"
#include "platform/state_store.h"
#include "report/activity_log.h"
#include "run/console.h"
#include "run/run_end.h"
#include "run/settings.h"

namespace kestrane::testing {

// A fixture derives from it (or a test makes one) and sets the settings it needs before it
// acts; the members are built in order, so a member declared after them may take them.
struct RunRig {
  platform::MemoryDos dos;
  run::Console console{dos};
  run::Settings settings;
  report::ActivityLog activity{dos, console, settings};
};

// The system that the tests of moves, reports and the register share, on drive C: the
// inbound folder C:\FD\IN, the quarantine C:\FD\BAD and the netmail folder C:\FD\MAIL are
// there; the mailer's log C:\FD\FD.LOG and the register's file C:\FD\STATE.DB are named
// but not made, so that a test decides whether they exist. NETMESSAGE is off.
struct FdSystem : RunRig {
  static constexpr std::string_view kInbound = "C:\\FD\\IN";
  static constexpr std::string_view kBad = "C:\\FD\\BAD";
  static constexpr std::string_view kNetPath = "C:\\FD\\MAIL";
  static constexpr std::string_view kLogPath = "C:\\FD\\FD.LOG";
  static constexpr std::string_view kStateFile = "C:\\FD\\STATE.DB";

  FdSystem();

  // The paths of a file of the name in the inbound folder and in the quarantine, and of the
  // report stored under the number.
  [[nodiscard]] static std::string In(std::string_view name);
  [[nodiscard]] static std::string Bad(std::string_view name);
  [[nodiscard]] static std::string Mail(int number);
};

// The in-memory machine with every service a whole run takes besides DOS: child programs,
// expanded memory, the program's memory block and the register's store.
struct MachineRig {
  platform::MemoryDos dos;
  platform::MemoryChildPrograms children{dos};
  platform::MemoryExpandedMemory expanded;
  platform::MemoryDosBlock memory;
  platform::MemoryStateStore states;
};

// Commits the row in the store at path, as an earlier run left it (the store gives the row
// its Id): "" when the store took it, else the step that failed and the store's words.
[[nodiscard]] std::string CommitRow(platform::StateStore& store, std::string_view path,
                                    platform::QuarantineRecord& row);

// The RunEnd that step ends the run with; a step that returns fails the test.
[[nodiscard]] run::RunEnd EndOf(const std::function<void()>& step);

// The whole file at path, read through dos in pieces of piece bytes (small pieces cross many
// read boundaries). code is the open's error, else the last read's; what was read until
// then is returned. The file is closed again.
[[nodiscard]] std::string ReadAll(platform::Dos& dos, std::string_view path,
                                  platform::DosError& code, std::uint32_t piece);
// The same, "<not opened>" when the file cannot be opened.
[[nodiscard]] std::string ReadAll(platform::Dos& dos, std::string_view path, std::uint32_t piece);

}  // namespace kestrane::testing
