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
  console.WriteLines({"*TARGET FILE* A.MO1", "", "*FROM* x"});
  EXPECT_EQ(dos.Output(),
            "Kestrane\r\n\r\nI/O ERROR: Unable to write to disk\r\n"
            "*TARGET FILE* A.MO1\r\n\r\n*FROM* x\r\n");
}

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
  console.WriteLines({"one", "", "two"});
  EXPECT_EQ(dos.Output(), "before\r\n");
  EXPECT_EQ(lines, (std::vector<std::string>{"Kestrane", "", "I/O ERROR: Unable to write to disk",
                                             "unchecked", "one", "", "two"}));
}

TEST(Console, ABreakEndsTheRunBeforeTheNextLine) {
  struct Case {
    const char* label;
    void (*write)(Console&);
  };
  const Case kCases[] = {
      {"WriteLine", [](Console& console) { console.WriteLine("never shown"); }},
      {"WriteLines",
       [](Console& console) {
         console.WriteLines({"never", "shown"});
       }},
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

// A break that arrives while lines written together go out ends the run before the next of
// them, on a terminal, which is shown each line as it comes, and on a collecting console, whose
// block the first line fills.
TEST(Console, ABreakAmongLinesWrittenTogetherEndsTheRunBeforeTheNextOfThem) {
  for (const bool terminal : {true, false}) {
    SCOPED_TRACE(terminal ? "a terminal" : "a file");
    MemoryDos dos;
    dos.SetOutputIsTerminal(terminal);
    Console console(dos);
    const std::string filler(terminal ? 0 : Console::kBlockBytes - 4, 'x');
    (void)console.WriteUnchecked(filler);
    ASSERT_EQ(dos.Output(), terminal ? filler : "");
    dos.RequestBreakAfterOutput();
    const RunEnd end = EndOf([&] { console.WriteLines({"first", "second", "third"}); });
    EXPECT_EQ(end.ExitCode, kUserBreakExitCode);
    console.Flush();
    EXPECT_EQ(dos.Output(), filler + "first\r\n");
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

TEST(Tones, SoundTheirFrequenciesForTheirTimesThenSilence) {
  MemoryDos single;
  Console(single).SingleTone();
  EXPECT_EQ(single.Tones(), (std::vector<platform::Tone>{{700, 100}, {0, 0}}));
  MemoryDos two;
  Console(two).DoubleTone();
  EXPECT_EQ(two.Tones(), (std::vector<platform::Tone>{{800, 150}, {600, 100}, {0, 0}}));
}

// --- A standard output that is no terminal ---------------------------------------------

using Shown = MemoryDos::Shown;

// The sizes of the writes to standard output, in order.
std::vector<std::size_t> OutputWrites(const MemoryDos& dos) {
  std::vector<std::size_t> sizes;
  for (const MemoryDos::ShownCall& call : dos.Record()) {
    if (call.What == Shown::Output) {
      sizes.push_back(call.Text.size());
    }
  }
  return sizes;
}

// 100 lines of 1,000 bytes and CR LF: 66 of them fill the first block of 64 KiB.
TEST(Console, WritesATerminalLineByLineAndElseInBlocks) {
  struct Case {
    const char* what;
    bool terminal;
    const char* line_buffered;
    std::vector<std::size_t> writes;  // before the flush
  };
  const std::vector<std::size_t> kEveryLine(100, 1002);
  const Case kCases[] = {
      {"a terminal", true, "", kEveryLine},
      {"a file", false, "", {66 * 1002}},
      {"a file, line buffered", false, "1", kEveryLine},
  };
  const std::string line(1000, 'x');
  std::string all;
  for (int i = 0; i < 100; ++i) {
    all += line + "\r\n";
  }
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    MemoryDos dos;
    dos.SetOutputIsTerminal(c.terminal);
    dos.SetEnvironment(Console::kLineBufferedVariable, c.line_buffered);
    Console console(dos);
    for (int i = 0; i < 100; ++i) {
      console.WriteLine(line);
    }
    EXPECT_EQ(OutputWrites(dos), c.writes);
    console.Flush();
    EXPECT_EQ(dos.Output(), all);
  }
}

// Whatever comes next that someone could see, the lines collected before it go out first.
TEST(Console, WritesWhatItCollectedBeforeWhatComesNext) {
  struct Case {
    const char* what;
    void (*next)(Console&);
    Shown shown;  // the machine's last record after it
  };
  const Case kCases[] = {
      {"Flush", [](Console& console) { console.Flush(); }, Shown::Output},
      {"FlushUnchecked", [](Console& console) { (void)console.FlushUnchecked(); }, Shown::Output},
      {"WriteError", [](Console& console) { (void)console.WriteError("kestrane: x\n"); },
       Shown::Error},
      {"SingleTone", [](Console& console) { console.SingleTone(); }, Shown::Tone},
      {"DoubleTone", [](Console& console) { console.DoubleTone(); }, Shown::Tone},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    MemoryDos dos;
    dos.SetOutputIsTerminal(false);
    Console console(dos);
    console.WriteLine("one");
    console.Write("two ");
    console.WriteLine("three");
    EXPECT_EQ(dos.Output(), "");
    c.next(console);
    ASSERT_FALSE(dos.Record().empty());
    EXPECT_EQ(dos.Record().front(), (MemoryDos::ShownCall{Shown::Output, "one\r\ntwo three\r\n"}));
    EXPECT_EQ(dos.Record().back().What, c.shown);
  }
}

TEST(Console, WritesWhatIsLeftAtItsEnd) {
  MemoryDos dos;
  dos.SetOutputIsTerminal(false);
  {
    Console console(dos);
    console.WriteLine("last");
    (void)console.WriteUnchecked("words");
    EXPECT_EQ(dos.Output(), "");
  }
  EXPECT_EQ(dos.Output(), "last\r\nwords");
}

// The break is still taken at the line after it, with the lines before it written out.
TEST(Console, ABreakEndsACollectingConsoleAtTheNextLine) {
  MemoryDos dos;
  dos.SetOutputIsTerminal(false);
  Console console(dos);
  console.WriteLine("before");
  dos.RequestBreak();
  {
    const Console::BreakHold hold(console);
    console.WriteLine("held");
  }
  const RunEnd end = EndOf([&] { console.WriteLine("never shown"); });
  EXPECT_EQ(end.ExitCode, kUserBreakExitCode);
  EXPECT_EQ(dos.Output(), "before\r\nheld\r\n");
}

// A block that cannot be written ends the run as a line that could not be written does:
// at once from a checked write or Flush, else at the next checked one.
TEST(Console, ABlockThatCannotBeWrittenIsAWriteError) {
  struct Case {
    const char* what;
    bool (*fails)(Console&);  // true when this step raised the error
  };
  const Case kCases[] = {
      {"Flush",
       [](Console& console) {
         console.WriteLine("lost");
         return EndOf([&] { console.Flush(); }).ErrorCode == kDiskWriteError;
       }},
      {"the line that fills the block",
       [](Console& console) {
         const std::string line(Console::kBlockBytes, 'x');
         return EndOf([&] { console.WriteLine(line); }).ErrorCode == kDiskWriteError;
       }},
      {"the line of several that fills the block, before the next",
       [](Console& console) {
         const std::string line(Console::kBlockBytes, 'x');
         return EndOf([&] {
                  console.WriteLines({"lost", line, "never collected"});
                }).ErrorCode == kDiskWriteError;
       }},
      {"the line after a failed unchecked flush",
       [](Console& console) {
         console.WriteLine("lost");
         if (console.WriteError("kestrane: x\n") != platform::kNoError) {
           return false;  // standard error itself is fine
         }
         return EndOf([&] { console.WriteLine("next"); }).ErrorCode == kDiskWriteError;
       }},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    MemoryDos dos;
    dos.SetOutputIsTerminal(false);
    Console console(dos);
    dos.FailNext(DosOp::WriteOutput, platform::kAccessDenied);
    EXPECT_TRUE(c.fails(console));
    // Raised once: the termination report writes on, and what it writes goes out.
    EXPECT_EQ(console.WriteLineUnchecked("report"), platform::kNoError);
    console.Flush();
    EXPECT_EQ(dos.Output(), "report\r\n");
  }
}

}  // namespace
}  // namespace kestrane::run
