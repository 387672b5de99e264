// The driver: one run of the program, from the banner to the exit code. Every end of the
// run (the normal end, an early exit, a run-time error, a user break) comes back here as a
// RunEnd, runs the termination chain with the report last, and becomes the exit code.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/child_programs.h"
#include "platform/dos.h"
#include "platform/expanded_memory.h"
#include "platform/memory_block.h"
#include "platform/state_store.h"

namespace kestrane::main {

// The program's one text buffer, which the driver owns: the configuration file and then
// the log are read through it.
inline constexpr std::size_t kLogBufferSize = 16384;
// The smallest free block the run needs at start-up.
inline constexpr std::uint64_t kRequiredFreeMemory = 67'000;

// The machine a run uses: DOS itself, and for the external move the child programs, the
// expanded memory manager and the program's memory block, whose image the swap takes out;
// and the store that keeps the quarantine register between runs (used with STATE_FILE).
struct Machine {
  platform::Dos& dos;
  platform::ChildPrograms& children;
  platform::ExpandedMemory& expanded;
  platform::MemoryBlock& memory;
  platform::StateStore& states;
};

// arguments: the command-line arguments after the program name: the options, then the
// DOS-style argument, of which only the first counts.
[[nodiscard]] int RunProgram(const Machine& machine, const std::vector<std::string>& arguments);

}  // namespace kestrane::main
