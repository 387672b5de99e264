// The driver: one run of the program, from the banner to the exit code. Every end of the
// run (the normal end, an early exit, a run-time error, a user break) comes back here as a
// RunEnd, runs the termination chain with the report last, and becomes the exit code.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/dos.h"

namespace kestrane::main {

// The smallest free block the run needs at start-up.
inline constexpr std::uint64_t kRequiredFreeMemory = 67'000;

// arguments: the command-line arguments after the program name. Only the first counts.
[[nodiscard]] int RunProgram(platform::Dos& dos, const std::vector<std::string>& arguments);

}  // namespace kestrane::main
