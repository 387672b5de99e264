// The program's exit codes, in one table: a batch file's ERRORLEVEL test and a shell's "$?"
// read these numbers, so every end of the run takes its code from here. A run-time error
// ends with its own code's low byte instead (see run_end.h).
#pragma once

#include <cstdint>

#include "platform/internal_error.h"

namespace kestrane::run {

// The check ran to its end; also the early ends that are no failure: the log or the inbound
// directory is missing, the origin query answered, --check-config found no error.
inline constexpr std::uint8_t kDoneExitCode = 0;
// --match: no line accepts the address.
inline constexpr std::uint8_t kNoLineMatchesExitCode = 1;
// --claims: the file claims nothing that can be read.
inline constexpr std::uint8_t kNothingClaimedExitCode = 1;
// A quarantine command refused what it was asked (the reason goes to standard error).
inline constexpr std::uint8_t kCommandRefusedExitCode = 1;
// A directory or file setting that the host needs is empty, or the configuration file is
// not found.
inline constexpr std::uint8_t kSettingMissingExitCode = 10;
// A wrong command line, before anything else is done.
inline constexpr std::uint8_t kUsageExitCode = 64;
// A run started with --config whose log holds lines but none of the configured format's
// (EX_DATAERR): the scan named no file, and none of them could be verified.
inline constexpr std::uint8_t kLogFormatMismatchExitCode = 65;
// The file that --config names is not found.
inline constexpr std::uint8_t kConfigOptionNotFoundExitCode = 66;
// A run started with --config whose mailer log is missing or cannot be opened (EX_NOINPUT):
// the DOS form ends such a run with 0, which tells a script that all went well.
inline constexpr std::uint8_t kLogNotFoundExitCode = 66;
// A fault of the program's own (an exception that is no RunEnd), also where std::terminate
// would abort (EX_SOFTWARE).
inline constexpr std::uint8_t kInternalErrorExitCode = platform::kInternalErrorExitCode;
// A run started with --config that left a file in the inbound directory which no move and no
// rename could take out of it (EX_CANTCREAT).
inline constexpr std::uint8_t kFileLeftInInboundExitCode = 73;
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
