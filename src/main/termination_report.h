// The termination report: the last handler of the termination chain, run at every end of
// the run. It notices a user break still waiting at the keyboard, and turns a pending
// run-time error into a classified report (category, message, advice) instead of a bare
// number. It never raises anything itself: a failure while it writes (a full disk behind a
// redirected output) ends the report there, and the exit code stays the error's code.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos.h"
#include "run/console.h"
#include "run/run_end.h"
#include "run/termination_chain.h"
#include "text/text.h"

namespace kestrane::main {

inline constexpr std::string_view kReportLine =
    "Please write this down and report it to the author (Halvorick).";

// What the code table says about one run-time error code; empty views where it says nothing.
struct ErrorDescription {
  std::string_view Prefix;  // ends with one blank; written without a line end
  std::string_view Message;
  std::string_view Advice;  // kReportLine for the codes the author wants to hear about
};

[[nodiscard]] ErrorDescription DescribeError(std::uint16_t code);

// Four lower-case hexadecimal digits, leading zeros kept: 0x00A0 gives "00a0".
[[nodiscard]] Text<4> HexWord(std::uint16_t value);

// Runs the report for the run's outcome. A pending run-time error also gives one line on
// standard error: "kestrane: " and the platform's last failed host operation (operation,
// host path, the system's error text), or the code and its message when there is none; the
// line is also kept, without its line end, at the end of `error_lines` when there are such,
// so that a document of the run that holds the console's lines holds it in its place. A Ctrl-Break
// still pending at the keyboard read echoes "^C" and sets the outcome's exit code to 255, and
// nothing else is written; a Ctrl-C typed ahead gives the break line and leaves the exit code
// alone.
void TerminationReport(platform::Dos& dos, run::Console& console, run::RunEnd& outcome,
                       std::vector<std::string>* error_lines = nullptr);

// Registers the report in the chain; the driver does this first, so the report runs last.
// The report reads `outcome` when it runs, so the driver sets it before it runs the chain.
void InstallTerminationReport(run::TerminationChain& chain, platform::Dos& dos,
                              run::Console& console, run::RunEnd& outcome,
                              std::vector<std::string>* error_lines = nullptr);

}  // namespace kestrane::main
