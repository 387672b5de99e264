// How a run ends early. A failure that no caller handles is a run-time error:
// RaiseRunTimeError throws one RunEnd carrying its code, and EndRun throws one for the early
// exits with an exit code of their own (exit_codes.h). Nothing else throws. Only the
// program's entry catches it, runs the termination chain and returns the exit code, so every
// end of the run can be reached by a test.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

namespace kestrane::run {

struct RunEnd {
  std::uint8_t ExitCode = 0;
  bool RunTimeError = false;    // a run-time error is pending: the report classifies it
  std::uint16_t ErrorCode = 0;  // the run-time error's code (its exit code is the low byte)
  std::uint16_t Segment = 0;    // where it arose; the host knows no such address
  std::uint16_t Offset = 0;
  // The host's words for the failure (operation, path, the system's text), taken where it
  // arose, for an error that ends the run only after more calls were made (a report not
  // stored ends the run once every file is moved). Empty: the platform's last failure says
  // it.
  std::string HostFailure{};
};

inline constexpr std::uint16_t kDiskReadError = 100;
inline constexpr std::uint16_t kDiskWriteError = 101;
inline constexpr std::uint16_t kFileNotOpenForOutput = 105;

[[noreturn]] inline void RaiseRunTimeError(std::uint16_t code) {
  throw RunEnd{static_cast<std::uint8_t>(code & 0xFF), true, code, 0, 0};
}

[[noreturn]] inline void RaiseRunTimeError(std::uint16_t code, std::string host_failure) {
  throw RunEnd{static_cast<std::uint8_t>(code & 0xFF), true, code, 0, 0, std::move(host_failure)};
}

[[noreturn]] inline void EndRun(std::uint8_t exit_code) {
  throw RunEnd{exit_code};
}

}  // namespace kestrane::run
