/*
 * Runs the termination report on an in-memory DOS machine and compares everything it leaves
 * behind: console text, tones, the exit code and the line on standard error. The table tests go
 * through ReportOf, which builds a fresh machine for each code, so no tone, key or failure carries
 * over from one case to the next. Other tests queue a key, a break or a refused write before the
 * report runs, because it looks at these only once it has started. Two tests drive the termination
 * chain itself, for its order and for how it treats a handler that throws.
 */
#include "main/termination_report.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/memory_dos.h"
#include "run/file_utils.h"
#include "text/text_ops.h"

namespace kestrane::main {
namespace {

// Plays the tones on a machine of its own, so the expected list comes from SingleTone itself and
// holds no pitches or lengths here. Comparing whole lists also catches a third tone or a missing
// one.
std::vector<platform::Tone> TwoSingleTones() {
  platform::MemoryDos reference;
  run::Console reference_console(reference);
  reference_console.SingleTone();
  reference_console.SingleTone();
  return reference.Tones();
}

// The exit code keeps only the low byte of the error code: 1000 is 0x3E8, so ExitCode becomes
// 0xE8, or 232, while ErrorCode stays 1000. The last two values are the segment and the offset,
// both zero.
run::RunEnd ErrorOf(std::uint16_t code) {
  return run::RunEnd{static_cast<std::uint8_t>(code & 0xFF), true, code, 0, 0};
}

// What the report writes for a run-time error after the tones.
std::string ReportOf(std::uint16_t code) {
  platform::MemoryDos dos;
  run::Console console(dos);
  run::RunEnd outcome = ErrorOf(code);
  TerminationReport(dos, console, outcome);
  EXPECT_EQ(dos.Tones(), TwoSingleTones());
  // The report must leave the exit code as it found it when no break is pending.
  EXPECT_EQ(outcome.ExitCode, code & 0xFF);
  return dos.Output();
}

// The leading line end is the empty line that the report writes before its heading. The address is
// all zeros because ErrorOf sets segment and offset to 0, so this fits only outcomes made there.
std::string Heading(std::uint16_t code) {
  return "\r\nRuntime Error #" + std::to_string(code) + " at Address [0000:0000]\r\n";
}

TEST(HexWord, GivesFourLowerCaseDigits) {
  EXPECT_EQ(HexWord(0).view(), "0000");
  EXPECT_EQ(HexWord(0xABCD).view(), "abcd");
  EXPECT_EQ(HexWord(0x00A0).view(), "00a0");
  EXPECT_EQ(HexWord(0xFFFF).view(), "ffff");
  EXPECT_EQ(HexWord(0x1234).view(), "1234");
}

TEST(TerminationReport, ClassifiesEveryListedCode) {
  constexpr std::string_view kConfig = "Please check your config file";
  constexpr std::string_view kRemovable = "Current drive should not be removable media";
  struct Case {
    std::uint16_t code;
    std::string_view prefix;
    std::string_view message;
    std::string_view advice;
  };
  // Prefix and advice are chosen by separate ranges, so the advice can change inside one category:
  // 101 has none while 102 asks for a report, 152 names the drive while 153 has none, and 208 and
  // 209 differ.
  const Case kCases[] = {
      {1, "DOS ERROR: ", "Invalid funtion number in DOS", kConfig},
      {2, "DOS ERROR: ", "File not found", kConfig},
      {3, "DOS ERROR: ", "Path not found", kConfig},
      {4, "DOS ERROR: ", "Too many open files", kConfig},
      {5, "DOS ERROR: ", "File access was denied", kConfig},
      {6, "DOS ERROR: ", "Invalid file handle", kConfig},
      {12, "DOS ERROR: ", "Invalid file access code", kConfig},
      {15, "DOS ERROR: ", "Invalid drive number", kConfig},
      {17, "DOS ERROR: ", "Cannot rename files across drives", kConfig},
      {100, "I/O ERROR: ", "Unable to read disk", ""},
      {101, "I/O ERROR: ", "Unable to write to disk", ""},
      {102, "I/O ERROR: ", "File not assigned", kReportLine},
      {103, "I/O ERROR: ", "File not open", kReportLine},
      {104, "I/O ERROR: ", "File not open for input", kReportLine},
      {105, "I/O ERROR: ", "File not open for output", kReportLine},
      {106, "I/O ERROR: ", "Invalid numeric format", kReportLine},
      {150, "CRITICAL ERROR: ", "Disk is write protected", kRemovable},
      {151, "CRITICAL ERROR: ", "Unknown unit", kRemovable},
      {152, "CRITICAL ERROR: ", "Drive not ready", kRemovable},
      {153, "CRITICAL ERROR: ", "Unknown command", ""},
      {154, "CRITICAL ERROR: ", "CRC error in data", ""},
      {155, "CRITICAL ERROR: ", "Bad drive request structure length", ""},
      {156, "CRITICAL ERROR: ", "Disk seek error", ""},
      {157, "CRITICAL ERROR: ", "Unknown media type", ""},
      {158, "CRITICAL ERROR: ", "Sector not found", ""},
      {159, "CRITICAL ERROR: ", "Printer out of paper", ""},
      {160, "CRITICAL ERROR: ", "Device write fault", ""},
      {161, "CRITICAL ERROR: ", "Device read fault", ""},
      {162, "CRITICAL ERROR: ", "Hardware failure", "Please reboot system"},
      {200, "FATAL ERROR: ", "Division by zero", kReportLine},
      {201, "FATAL ERROR: ", "Range check error", kReportLine},
      {202, "FATAL ERROR: ", "Stack overflow error", kReportLine},
      {203, "FATAL ERROR: ", "Heap overflow error", kReportLine},
      {204, "FATAL ERROR: ", "Invalid pointer operation", kReportLine},
      {205, "FATAL ERROR: ", "Floating point overflow", kReportLine},
      {206, "FATAL ERROR: ", "Floating point underflow", kReportLine},
      {207, "FATAL ERROR: ", "Invalid floating point operation", kReportLine},
      {208, "FATAL ERROR: ", "Overlay manager not installed", kReportLine},
      {209, "FATAL ERROR: ", "Overlay file read error", "Overlay file may be corrupt"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.code);
    std::string expected = Heading(c.code);
    // The prefix is written without a line end, so the message shares its line.
    expected += std::string(c.prefix) + std::string(c.message) + "\r\n";
    // Empty advice writes no line at all, not a blank one.
    if (!c.advice.empty()) {
      expected += std::string(c.advice) + "\r\n";
    }
    EXPECT_EQ(ReportOf(c.code), expected);
  }
}

// These codes lie within 1 to 17, so they get the DOS prefix and the config advice by range
// although they have no message. The message write is skipped together with its line end, which
// leaves the advice right behind the prefix.
TEST(TerminationReport, DosCodesWithoutMessageCarryTheAdviceOnThePrefixLine) {
  for (const std::uint16_t code : {7, 8, 9, 10, 11, 13, 14, 16}) {
    SCOPED_TRACE(code);
    EXPECT_EQ(ReportOf(code), Heading(code) + "DOS ERROR: Please check your config file\r\n");
  }
}

// Most of these codes sit just outside a range: 18 follows 1 to 17, 99 and 107 enclose 100 to 106,
// 149 and 163 enclose 150 to 162, and 199 and 210 enclose 200 to 209. 1000 shows that the heading
// prints the full code, not the low byte kept as exit code.
TEST(TerminationReport, UnlistedCodesGetOnlyTheHeading) {
  for (const std::uint16_t code : {18, 99, 107, 149, 163, 199, 210, 255, 1000}) {
    SCOPED_TRACE(code);
    EXPECT_EQ(ReportOf(code), Heading(code));
  }
}

TEST(TerminationReport, PrintsTheLocation) {
  platform::MemoryDos dos;
  run::Console console(dos);
  // Segment and offset differ, so swapping them in the heading would show.
  run::RunEnd outcome{2, true, 2, 0x0012, 0x00FF};
  TerminationReport(dos, console, outcome);
  EXPECT_EQ(dos.Output(),
            "\r\nRuntime Error #2 at Address [0012:00ff]\r\n"
            "DOS ERROR: File not found\r\nPlease check your config file\r\n");
}

// The RunTimeError flag decides whether a report is written, not the number: exit code 100 stays
// silent here, although error code 100 has a report.
TEST(TerminationReport, WritesNothingAfterANormalEnd) {
  for (const std::uint8_t exit_code : {0, 10, 100, 255}) {
    SCOPED_TRACE(exit_code);
    platform::MemoryDos dos;
    run::Console console(dos);
    run::RunEnd outcome{exit_code};
    TerminationReport(dos, console, outcome);
    EXPECT_EQ(dos.Output(), "");
    EXPECT_TRUE(dos.Tones().empty());
    EXPECT_EQ(outcome.ExitCode, exit_code);
  }
}

// The break line does not stop the report function, but with no run-time error pending nothing
// follows it.
TEST(TerminationReport, ACtrlCTypedAheadGivesTheBreakLine) {
  platform::MemoryDos dos;
  run::Console console(dos);
  dos.PressKey(3);
  run::RunEnd outcome{0};
  TerminationReport(dos, console, outcome);
  EXPECT_EQ(dos.Output(), "\a[BREAK] Program terminated by user request\r\n");
  EXPECT_EQ(outcome.ExitCode, 0);
  EXPECT_FALSE(dos.KeyWaiting());
}

// Only the first waiting key is examined. The 'x' uses up that single read, so the Ctrl-C behind
// it gives no break line and the error report follows as usual.
TEST(TerminationReport, AnyOtherKeyIsConsumedSilently) {
  platform::MemoryDos dos;
  run::Console console(dos);
  dos.PressKey('x');
  dos.PressKey(3);
  run::RunEnd outcome = ErrorOf(101);
  TerminationReport(dos, console, outcome);
  EXPECT_EQ(dos.Output(), Heading(101) + "I/O ERROR: Unable to write to disk\r\n");
  EXPECT_TRUE(dos.KeyWaiting());  // one key is read, once
}

// The break is asked for before the keyboard is read, so the queued Ctrl-C adds no break line. It
// also returns before the tones and the heading, and replaces exit code 2 with 255.
TEST(TerminationReport, APendingBreakEndsTheRunAtTheKeyboardRead) {
  platform::MemoryDos dos;
  run::Console console(dos);
  dos.RequestBreak();
  dos.PressKey(3);
  run::RunEnd outcome = ErrorOf(2);
  TerminationReport(dos, console, outcome);
  EXPECT_EQ(dos.Output(), "^C\r\n");
  EXPECT_EQ(outcome.ExitCode, 255);
  EXPECT_TRUE(dos.Tones().empty());
}

TEST(TerminationReport, AFailingOutputEndsTheReport) {
  // The empty line is refused once; the lines after it would go through, but the report
  // has ended.
  platform::MemoryDos dos;
  run::Console console(dos);
  run::RunEnd outcome = ErrorOf(105);
  dos.FailNext(platform::DosOp::WriteOutput, 5, 1);
  TerminationReport(dos, console, outcome);
  EXPECT_EQ(dos.Output(), "");
  // The refused write does not put its own code in place of the error's.
  EXPECT_EQ(outcome.ExitCode, 105);
}

TEST(TerminationChain, RunsTheLastRegisteredFirstAndEachOnce) {
  platform::MemoryDos dos;
  run::Console console(dos);
  run::RunEnd outcome = ErrorOf(101);
  run::TerminationChain chain;
  // Registered first, so it runs last and its text comes after that of the other handler.
  InstallTerminationReport(chain, dos, console, outcome);
  chain.Register([&console] { (void)console.WriteLineUnchecked("swap released"); });
  chain.Run();
  // A second run must add nothing, since the expected output holds each handler's text once.
  chain.Run();
  EXPECT_EQ(dos.Output(),
            "swap released\r\n" + Heading(101) + "I/O ERROR: Unable to write to disk\r\n");
}

// The handler registered last runs first and throws out of Run, before the earlier one has its
// turn. The second Run must go on with the earlier handler and skip the one that threw, so both
// counters end at 1.
TEST(TerminationChain, AFailingHandlerIsNotRunAgain) {
  int runs = 0;
  int earlier = 0;
  run::TerminationChain chain;
  chain.Register([&earlier] { ++earlier; });
  chain.Register([&runs] {
    ++runs;
    run::EndRun(3);
  });
  EXPECT_THROW(chain.Run(), run::RunEnd);
  chain.Run();
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(earlier, 1);
}

TEST(TerminationReport, NamesTheFailedHostCallOnStandardError) {
  struct Case {
    std::string what;
    std::uint16_t code;
    bool host_failed;
    std::string line;
  };
  const Case kCases[] = {
      {"a refused call", 5, true, "kestrane: Delete C:\\IN\\A.ZIP: DOS error 5\n"},
      {"no host call failed", 101, false,
       "kestrane: run-time error 101: Unable to write to disk\n"},
      {"a code without a message", 77, false, "kestrane: run-time error 77\n"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    platform::MemoryDos dos;
    // The refused Delete gives the machine a last failure, which the report takes because the
    // outcome carries no HostFailure text. In the other cases there is none, so the line is built
    // from the code, and for 77 it stops after the number because there is no message.
    if (c.host_failed) {
      dos.FailNext(platform::DosOp::Delete, platform::kAccessDenied);
      EXPECT_EQ(dos.Delete("C:\\IN\\A.ZIP"), platform::kAccessDenied);
    }
    run::Console console(dos);
    run::RunEnd outcome = ErrorOf(c.code);
    // The line is also kept after the lines kept before it, without its line end.
    std::vector<std::string> kept = {"Checking C:\\IN......"};
    TerminationReport(dos, console, outcome, &kept);
    EXPECT_EQ(dos.ErrorOutput(), c.line);
    // The detail belongs on standard error alone and must not show up in the console text.
    EXPECT_EQ(dos.Output().find("kestrane:"), std::string::npos);
    EXPECT_EQ(kept, (std::vector<std::string>{"Checking C:\\IN......",
                                              c.line.substr(0, c.line.size() - 1)}));
  }
}

// The Delete is made to fail first, so a last failure is on record in every case. It must still
// stay unreported, because a refused host call alone is no run-time error.
TEST(TerminationReport, WritesNothingToStandardErrorWithoutARunTimeError) {
  for (const run::RunEnd& end :
       {run::RunEnd{0}, run::RunEnd{10}, run::RunEnd{75}, run::RunEnd{255}}) {
    SCOPED_TRACE(end.ExitCode);
    platform::MemoryDos dos;
    dos.FailNext(platform::DosOp::Delete, platform::kAccessDenied);
    EXPECT_EQ(dos.Delete("C:\\A.ZIP"), platform::kAccessDenied);
    run::Console console(dos);
    run::RunEnd outcome = end;
    TerminationReport(dos, console, outcome);
    EXPECT_EQ(dos.ErrorOutput(), "");
  }
}

}  // namespace
}  // namespace kestrane::main
