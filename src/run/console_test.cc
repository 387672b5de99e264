/*
 * Drives the console over an in-memory DOS and compares the exact bytes that reach its output.
 * Breaks and write failures are planted beforehand with RequestBreak and FailNext; where the run
 * should end, EndOf hands back how it ended for the test to inspect.
 */
#include "run/console.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/memory_dos.h"
#include "run/exit_codes.h"
#include "run/run_end.h"
#include "support/rig.h"

namespace kestrane::run {
namespace {

using platform::DosOp;
using platform::MemoryDos;
using testing::EndOf;

TEST(Console, EndsEveryLineWithCrLf) {
  MemoryDos dos;
  Console console(dos);
  console.WriteLine("Kestrane");
  console.WriteLine();
  console.Write("I/O ERROR: ");
  console.WriteLine("Unable to write to disk");
  EXPECT_EQ(dos.Output(), "Kestrane\r\n\r\nI/O ERROR: Unable to write to disk\r\n");
}

// Capturing starts in the middle, so the line before it must stay in the output and nothing later
// may join it. The prefix written without a line end must open the next kept line, not become an
// entry of its own, and the unchecked write is captured as well.
TEST(Console, KeepsItsLinesInsteadOfWritingThemOnceAskedTo) {
  MemoryDos dos;
  Console console(dos);
  console.WriteLine("before");
  std::vector<std::string> lines;
  console.CaptureLines(lines);
  console.WriteLine("Kestrane");
  console.WriteLine();
  console.Write("I/O ERROR: ");
  console.WriteLine("Unable to write to disk");
  EXPECT_EQ(console.WriteLineUnchecked("unchecked"), platform::kNoError);
  EXPECT_EQ(dos.Output(), "before\r\n");
  EXPECT_EQ(lines, (std::vector<std::string>{"Kestrane", "", "I/O ERROR: Unable to write to disk",
                                             "unchecked"}));
}

// All three entry points must take the break before any output, so the output has to be empty when
// the run ends.
TEST(Console, ABreakEndsTheRunBeforeTheNextLine) {
  struct Case {
    const char* label;
    void (*write)(Console&);
  };
  const Case kCases[] = {
      {"WriteLine", [](Console& console) { console.WriteLine("never shown"); }},
      {"Write", [](Console& console) { console.Write("never shown"); }},
      {"CheckBreak", [](Console& console) { console.CheckBreak(); }},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.label);
    MemoryDos dos;
    Console console(dos);
    dos.RequestBreak();
    const RunEnd end = EndOf([&] { c.write(console); });
    EXPECT_EQ(end.ExitCode, kUserBreakExitCode);
    EXPECT_FALSE(end.RunTimeError);
    EXPECT_EQ(dos.Output(), "");
    // The break is taken once: the termination report can still write.
    console.WriteLine("after");
    EXPECT_EQ(dos.Output(), "after\r\n");
  }
}

// The break requested here is still waiting when both writes succeed, as the termination report
// needs. A failure comes back as the DOS error itself, with no run-time error raised.
TEST(Console, UncheckedWritesIgnoreABreakAndReportFailures) {
  MemoryDos dos;
  Console console(dos);
  dos.RequestBreak();
  EXPECT_EQ(console.WriteLineUnchecked("report"), platform::kNoError);
  EXPECT_EQ(console.WriteUnchecked("x"), platform::kNoError);
  EXPECT_EQ(dos.Output(), "report\r\nx");
  dos.FailNext(DosOp::WriteOutput, platform::kAccessDenied);
  EXPECT_EQ(console.WriteLineUnchecked("lost"), platform::kAccessDenied);
}

TEST(Console, AnOutputThatCannotBeWrittenIsAWriteError) {
  MemoryDos dos;
  Console console(dos);
  dos.FailNext(DosOp::WriteOutput, platform::kAccessDenied);
  const RunEnd end = EndOf([&] { console.WriteLine("lost"); });
  EXPECT_TRUE(end.RunTimeError);
  // The checked write replaces the DOS error by the general write error, so the access-denied code
  // does not reach the run's end.
  EXPECT_EQ(end.ErrorCode, kDiskWriteError);
}

}  // namespace
}  // namespace kestrane::run
