// The program's exit codes, in one table: a batch file's ERRORLEVEL test and a shell's "$?"
// read these numbers, so every end of the run takes its code from here. A run-time error
// ends with its own code's low byte instead (see run_end.h).
#pragma once

#include <cstdint>

namespace kestrane::run {

// The check ran to its end; also the early ends that are no failure: the log or the inbound
// directory is missing, the origin query answered, --check-config found no error.
inline constexpr std::uint8_t kDoneExitCode = 0;
// --match: no line accepts the address.
inline constexpr std::uint8_t kNoLineMatchesExitCode = 1;
// A quarantine command refused what it was asked (the reason goes to standard error).
inline constexpr std::uint8_t kCommandRefusedExitCode = 1;
// A directory or file setting that the host needs is empty, or the configuration file is
// not found.
inline constexpr std::uint8_t kSettingMissingExitCode = 10;
// A wrong command line, before anything else is done.
inline constexpr std::uint8_t kUsageExitCode = 64;
// The file that --config names is not found.
inline constexpr std::uint8_t kConfigOptionNotFoundExitCode = 66;
// Another run holds the inbound directory's lock and kept it for the whole wait.
inline constexpr std::uint8_t kRunLockHeldExitCode = 75;
// --check-config found an error.
inline constexpr std::uint8_t kConfigurationErrorExitCode = 78;
// The free memory at start-up is below what the run needs.
inline constexpr std::uint8_t kOutOfMemoryExitCode = 100;
// The swapped-out program cannot be brought back: an expanded-memory page cannot be mapped,
// the swap file cannot be positioned or read in full, the memory block cannot be regrown.
inline constexpr std::uint8_t kPageNotMappedExitCode = 253;
inline constexpr std::uint8_t kSwapFileNotReadExitCode = 254;
inline constexpr std::uint8_t kBlockNotRegrownExitCode = 255;
// A user break (Ctrl-C or Ctrl-Break) ended the run.
inline constexpr std::uint8_t kUserBreakExitCode = 255;

}  // namespace kestrane::run
