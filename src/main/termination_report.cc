#include "main/termination_report.h"

#include <string>

#include "run/exit_codes.h"
#include "run/file_utils.h"
#include "run/run_time_errors.h"
#include "text/text_ops.h"

namespace kestrane::main {

namespace {

constexpr std::string_view kDosPrefix = "DOS ERROR: ";
constexpr std::string_view kIoPrefix = "I/O ERROR: ";
constexpr std::string_view kCriticalPrefix = "CRITICAL ERROR: ";
constexpr std::string_view kFatalPrefix = "FATAL ERROR: ";

constexpr std::string_view kConfigAdvice = "Please check your config file";
constexpr std::string_view kRemovableAdvice = "Current drive should not be removable media";

constexpr std::string_view kBreakLine = "\a[BREAK] Program terminated by user request";
constexpr std::uint8_t kCtrlC = 3;

bool InRange(std::uint16_t code, std::uint16_t low, std::uint16_t high) {
  return code >= low && code <= high;
}

std::string_view PrefixOf(std::uint16_t code) {
  if (InRange(code, 1, 17)) {
    return kDosPrefix;
  }
  if (InRange(code, 100, 106)) {
    return kIoPrefix;
  }
  if (InRange(code, 150, 162)) {
    return kCriticalPrefix;
  }
  if (InRange(code, 200, 209)) {
    return kFatalPrefix;
  }
  return {};
}

std::string_view AdviceOf(std::uint16_t code) {
  if (InRange(code, 1, 17)) {
    return kConfigAdvice;
  }
  if (InRange(code, 102, 106) || InRange(code, 200, 208)) {
    return kReportLine;
  }
  if (InRange(code, 150, 152)) {
    return kRemovableAdvice;
  }
  if (code == 162) {
    return "Please reboot system";
  }
  if (code == 209) {
    return "Overlay file may be corrupt";
  }
  return {};
}

// The keyboard read at the end of the run. Returns false when a pending Ctrl-Break ends the
// program there and then.
bool CheckKeyboard(platform::Dos& dos, run::Console& console, run::RunEnd& outcome) {
  if (dos.TakeBreak()) {
    (void)console.WriteLineUnchecked("^C");
    outcome.ExitCode = run::kUserBreakExitCode;
    return false;
  }
  if (dos.KeyWaiting() && dos.ReadKey() == kCtrlC) {
    return console.WriteLineUnchecked(kBreakLine) == platform::kNoError;
  }
  return true;
}

// Writes the classified report of a pending run-time error; stops at the first write that
// fails, because the output behind it is gone.
void ReportRunTimeError(run::Console& console, const run::RunEnd& outcome) {
  console.SingleTone();
  console.SingleTone();
  std::string location = "Runtime Error #";
  location += text::IntToText(outcome.ErrorCode).view();
  location += " at Address [";
  location += HexWord(outcome.Segment).view();
  location += ":";
  location += HexWord(outcome.Offset).view();
  location += "]";
  if (console.WriteLineUnchecked() != platform::kNoError ||
      console.WriteLineUnchecked(location) != platform::kNoError) {
    return;
  }
  const ErrorDescription description = DescribeError(outcome.ErrorCode);
  if (!description.Prefix.empty() &&
      console.WriteUnchecked(description.Prefix) != platform::kNoError) {
    return;
  }
  if (!description.Message.empty() &&
      console.WriteLineUnchecked(description.Message) != platform::kNoError) {
    return;
  }
  if (!description.Advice.empty()) {
    (void)console.WriteLineUnchecked(description.Advice);
  }
}

// The line beside the report on standard error: what the host refused, in its own words,
// so that a sysop sees which path and why without a table of DOS codes. Where no host call
// failed (a console that could not be written, a fault of the program's own), the code and
// its message stand in. The line ends with a LF alone, as a shell's diagnostics do.
void WriteErrorDetail(platform::Dos& dos, const run::RunEnd& outcome,
                      std::vector<std::string>* error_lines) {
  std::string line = "kestrane: ";
  const std::string failure = outcome.HostFailure.empty() ? dos.LastFailure() : outcome.HostFailure;
  if (!failure.empty()) {
    line += failure;
  } else {
    line += "run-time error ";
    line += text::IntToText(outcome.ErrorCode).view();
    const std::string_view message = run::RunTimeErrorMessage(outcome.ErrorCode);
    if (!message.empty()) {
      line += ": ";
      line += message;
    }
  }
  if (error_lines != nullptr) {
    error_lines->push_back(line);
  }
  line += '\n';
  (void)dos.WriteError(line);
}

}  // namespace

ErrorDescription DescribeError(std::uint16_t code) {
  return {PrefixOf(code), run::RunTimeErrorMessage(code), AdviceOf(code)};
}

Text<4> HexWord(std::uint16_t value) {
  constexpr std::string_view kDigits = "0123456789abcdef";
  Text<4> result;
  for (int shift = 12; shift >= 0; shift -= 4) {
    result += kDigits[(value >> shift) & 0xF];
  }
  return result;
}

void TerminationReport(platform::Dos& dos, run::Console& console, run::RunEnd& outcome,
                       std::vector<std::string>* error_lines) {
  // The run's lines go out before its line on standard error and the look at the keyboard.
  (void)console.FlushUnchecked();
  // First, so that even a report cut short by a break or a lost console leaves the line.
  if (outcome.RunTimeError) {
    WriteErrorDetail(dos, outcome, error_lines);
  }
  if (!CheckKeyboard(dos, console, outcome)) {
    return;
  }
  if (outcome.RunTimeError) {
    ReportRunTimeError(console, outcome);
  }
}

void InstallTerminationReport(run::TerminationChain& chain, platform::Dos& dos,
                              run::Console& console, run::RunEnd& outcome,
                              std::vector<std::string>* error_lines) {
  chain.Register([&dos, &console, &outcome, error_lines] {
    TerminationReport(dos, console, outcome, error_lines);
  });
}

}  // namespace kestrane::main
