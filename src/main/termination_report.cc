#include "main/termination_report.h"

#include <string>

#include "run/exit_codes.h"
#include "run/file_utils.h"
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

struct CodeMessage {
  std::uint16_t Code;
  std::string_view Message;
};

// Codes 7 to 11, 13, 14 and 16 have no message of their own: their report line is the
// prefix followed directly by the advice.
constexpr CodeMessage kMessages[] = {
    {1, "Invalid funtion number in DOS"},  // sic: the program's own spelling
    {2, "File not found"},
    {3, "Path not found"},
    {4, "Too many open files"},
    {5, "File access was denied"},
    {6, "Invalid file handle"},
    {12, "Invalid file access code"},
    {15, "Invalid drive number"},
    {17, "Cannot rename files across drives"},
    {100, "Unable to read disk"},
    {101, "Unable to write to disk"},
    {102, "File not assigned"},
    {103, "File not open"},
    {104, "File not open for input"},
    {105, "File not open for output"},
    {106, "Invalid numeric format"},
    {150, "Disk is write protected"},
    {151, "Unknown unit"},
    {152, "Drive not ready"},
    {153, "Unknown command"},
    {154, "CRC error in data"},
    {155, "Bad drive request structure length"},
    {156, "Disk seek error"},
    {157, "Unknown media type"},
    {158, "Sector not found"},
    {159, "Printer out of paper"},
    {160, "Device write fault"},
    {161, "Device read fault"},
    {162, "Hardware failure"},
    {200, "Division by zero"},
    {201, "Range check error"},
    {202, "Stack overflow error"},
    {203, "Heap overflow error"},
    {204, "Invalid pointer operation"},
    {205, "Floating point overflow"},
    {206, "Floating point underflow"},
    {207, "Invalid floating point operation"},
    {208, "Overlay manager not installed"},
    {209, "Overlay file read error"},
};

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

std::string_view MessageOf(std::uint16_t code) {
  for (const CodeMessage& entry : kMessages) {
    if (entry.Code == code) {
      return entry.Message;
    }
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
void ReportRunTimeError(platform::Dos& dos, run::Console& console, const run::RunEnd& outcome) {
  run::SingleTone(dos);
  run::SingleTone(dos);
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
void WriteErrorDetail(platform::Dos& dos, const run::RunEnd& outcome) {
  std::string line = "kestrane: ";
  const std::string failure = dos.LastFailure();
  if (!failure.empty()) {
    line += failure;
  } else {
    line += "run-time error ";
    line += text::IntToText(outcome.ErrorCode).view();
    const std::string_view message = MessageOf(outcome.ErrorCode);
    if (!message.empty()) {
      line += ": ";
      line += message;
    }
  }
  line += '\n';
  (void)dos.WriteError(line);
}

}  // namespace

ErrorDescription DescribeError(std::uint16_t code) {
  return {PrefixOf(code), MessageOf(code), AdviceOf(code)};
}

Text<4> HexWord(std::uint16_t value) {
  constexpr std::string_view kDigits = "0123456789abcdef";
  Text<4> result;
  for (int shift = 12; shift >= 0; shift -= 4) {
    result += kDigits[(value >> shift) & 0xF];
  }
  return result;
}

void TerminationReport(platform::Dos& dos, run::Console& console, run::RunEnd& outcome) {
  // First, so that even a report cut short by a break or a lost console leaves the line.
  if (outcome.RunTimeError) {
    WriteErrorDetail(dos, outcome);
  }
  if (!CheckKeyboard(dos, console, outcome)) {
    return;
  }
  if (outcome.RunTimeError) {
    ReportRunTimeError(dos, console, outcome);
  }
}

void InstallTerminationReport(run::TerminationChain& chain, platform::Dos& dos,
                              run::Console& console, run::RunEnd& outcome) {
  chain.Register([&dos, &console, &outcome] { TerminationReport(dos, console, outcome); });
}

}  // namespace kestrane::main
