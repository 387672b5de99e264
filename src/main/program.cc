// The program's entry: the POSIX host and the command line for one run.
#include <string>
#include <vector>

#include "main/driver.h"
#include "platform/child_programs.h"
#include "platform/expanded_memory.h"
#include "platform/internal_error.h"
#include "platform/memory_block.h"
#include "platform/posix_dos.h"
#include "platform/sqlite_state_store.h"

int main(int argc, char** argv) {
  // Before anything can throw: an exception that escapes everything, or one thrown where none
  // may pass, ends the run with a line and exit code 70, never with an abort.
  kestrane::platform::EndTerminateAsInternalError();
  kestrane::platform::PosixDos dos;
  kestrane::platform::PosixChildPrograms children;
  // The host has no expanded memory manager: USE_EMS falls back to the disk swap file.
  kestrane::platform::AbsentExpandedMemory expanded;
  // The swappable image holds the run's text buffer, through which the configuration and
  // the mailer log are read.
  kestrane::platform::PosixMemoryBlock memory(kestrane::main::kLogBufferSize);
  // The quarantine register's database, opened only for a configuration with STATE_FILE.
  kestrane::platform::SqliteStateStore states;
  const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  return kestrane::main::RunProgram({dos, children, expanded, memory, states}, arguments);
}
