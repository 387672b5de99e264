// How a run ends early. A failure that no caller handles is a run-time error:
// RaiseRunTimeError throws one RunEnd carrying its code, and EndRun throws one for the early
// exits with an exit code of their own (exit_codes.h). Nothing else throws. Only the
// program's entry catches it, runs the termination chain and returns the exit code, so every
// end of the run can be reached by a test.
#pragma once

#include <cstdint>

namespace kestrane::run {

struct RunEnd {
  std::uint8_t ExitCode = 0;
  bool RunTimeError = false;    // a run-time error is pending: the report classifies it
  std::uint16_t ErrorCode = 0;  // the run-time error's code (its exit code is the low byte)
  std::uint16_t Segment = 0;    // where it arose; the host knows no such address
  std::uint16_t Offset = 0;
};

inline constexpr std::uint16_t kDiskReadError = 100;
inline constexpr std::uint16_t kDiskWriteError = 101;
inline constexpr std::uint16_t kFileNotOpenForOutput = 105;

[[noreturn]] inline void RaiseRunTimeError(std::uint16_t code) {
  throw RunEnd{static_cast<std::uint8_t>(code & 0xFF), true, code, 0, 0};
}

[[noreturn]] inline void EndRun(std::uint8_t exit_code) {
  throw RunEnd{exit_code};
}

}  // namespace kestrane::run
