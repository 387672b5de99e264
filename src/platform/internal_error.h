// The end of a run that a fault of the program's own cut short: an exception that is no
// RunEnd (no memory left, a library that refused its input). The run must never end in an
// abort and a core dump instead of an exit code a batch file or a shell can test: such an
// end leaves the sysop nothing to read, and a mailer's hook only "killed by a signal".
#pragma once

#include <cstdint>
#include <exception>
#include <string>

namespace kestrane::platform {

// "kestrane: internal error: " + what the exception says ("unknown exception" for one
// that is no std::exception, "no exception" for none), ended by a LF alone. Every control
// character of its text shows as "?", so that the text stays one line.
[[nodiscard]] std::string InternalErrorLine(const std::exception_ptr& error);

// EX_SOFTWARE of sysexits: the exit code of every such end.
inline constexpr std::uint8_t kInternalErrorExitCode = 70;

// From this call on, std::terminate (an exception that nothing caught, or one thrown where
// none may pass: out of a destructor while another unwinds, out of a noexcept function)
// writes InternalErrorLine of the exception in flight to standard error and ends the
// process at once with kInternalErrorExitCode. No destructor runs then: the lock on the
// inbound directory goes with the process, and the register stays as it was before the run,
// as after a kill.
void EndTerminateAsInternalError();

}  // namespace kestrane::platform
