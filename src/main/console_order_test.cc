// The console collected into blocks shows a whole run as the console written line by line
// does: the same lines, and the same order with everything else that can be seen meanwhile
// (standard error, the mailer's log, tones, the keyboard, a wait for the lock, a child
// program). Every case runs twice on the same machine, once on a terminal and once
// redirected, and the two records must agree once the writes of standard output that follow
// each other are joined.
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "main/driver.h"
#include "main/termination_report.h"
#include "platform/child_programs.h"
#include "platform/memory_dos.h"
#include "run/console.h"
#include "support/program_rig.h"

namespace kestrane::main {
namespace {

using platform::MemoryDos;
using Shown = MemoryDos::Shown;

using testing::ProgramRig;

// The record with each run of standard output writes joined into one entry.
std::vector<MemoryDos::ShownCall> Joined(const std::vector<MemoryDos::ShownCall>& record) {
  std::vector<MemoryDos::ShownCall> joined;
  for (const MemoryDos::ShownCall& call : record) {
    if (call.What == Shown::Output && !joined.empty() && joined.back().What == Shown::Output) {
      joined.back().Text += call.Text;
    } else {
      joined.push_back(call);
    }
  }
  return joined;
}

std::size_t OutputWrites(const std::vector<MemoryDos::ShownCall>& record) {
  std::size_t writes = 0;
  for (const MemoryDos::ShownCall& call : record) {
    writes += call.What == Shown::Output ? 1 : 0;
  }
  return writes;
}

// A log in which the unlisted 2:250/99 sent `count` files EVIL0001.ZIP ..., and an inbound
// directory that holds them.
void AddUnlistedFiles(MemoryDos& dos, int count) {
  std::string log =
      "----------  Sun 05 May 91, FrontDoor 2.00\r\n+ 04:30:25  Night Owl  2:250/99\r\n";
  for (int i = 1; i <= count; ++i) {
    char name[24];
    std::snprintf(name, sizeof name, "EVIL%04d.ZIP", i);
    dos.AddFile(std::string("C:\\IN\\") + name, "PK");
    log += std::string("* 04:30:31  RCVD ") + name + " (2 bytes)\r\n";
  }
  dos.AddFile("C:\\FD.LOG", log);
}

// The settings of every case; a case adds its own lines before the safe list. The ARC line
// has its nodes joined by a comma, which every run warns of on standard error.
std::string Config(const std::string& own_lines) {
  return "INBOUND C:\\IN\r\nBAD_DIR C:\\BAD\r\nLOGFILE C:\\FD.LOG\r\n" + own_lines +
         "SAFELIST\r\n*.ZIP 2:250/7\r\n*.ARC 2:250/7,8\r\n";
}

// A mover program, its interpreter and the external move setting.
void AddMover(ProgramRig& machine) {
  machine.dos.AddFile("C:\\COMMAND.COM", "interpreter");
  machine.dos.SetEnvironment("COMSPEC", "C:\\COMMAND.COM");
  machine.dos.AddFile("C:\\MV.EXE", "mover");
}

TEST(ConsoleOrder, ARedirectedRunShowsWhatALineByLineRunShowsInTheSameOrder) {
  struct Case {
    std::string what;
    std::vector<std::string> arguments;
    std::function<void(ProgramRig&)> prepare;
  };
  const Case kCases[] = {
      {"many marks and moves, with the summary",
       {"--summary"},
       [](ProgramRig& machine) {
         machine.dos.AddFile("C:\\KESTRANE.CFG", Config(""));
         machine.dos.AddDirectory("C:\\BAD");
         AddUnlistedFiles(machine.dos, 900);
       }},
      {"the --json document",
       {"--json"},
       [](ProgramRig& machine) {
         machine.dos.AddFile("C:\\KESTRANE.CFG", Config(""));
         machine.dos.AddDirectory("C:\\BAD");
         AddUnlistedFiles(machine.dos, 3);
       }},
      {"a wait for another run",
       {},
       [](ProgramRig& machine) {
         machine.dos.AddFile("C:\\KESTRANE.CFG", Config(""));
         machine.dos.AddDirectory("C:\\BAD");
         AddUnlistedFiles(machine.dos, 2);
         machine.dos.HoldLockForAnotherRun("C:\\IN", 90'000);
       }},
      {"a mover run swapped and one run as is",
       {},
       [](ProgramRig& machine) {
         machine.dos.AddFile("C:\\KESTRANE.CFG", Config("EXTERNMOVE C:\\MV.EXE DPN DP\r\n"));
         machine.dos.AddDirectory("C:\\BAD");
         AddMover(machine);
         AddUnlistedFiles(machine.dos, 2);
         // The swap file cannot be made for the first file: that mover runs as is.
         machine.dos.FailNext(platform::DosOp::Create, "C:\\KESTRANE.$$$", platform::kAccessDenied,
                              1);
       }},
      {"a break while the mover runs, with Ctrl-C typed",
       {},
       [](ProgramRig& machine) {
         machine.dos.AddFile("C:\\KESTRANE.CFG",
                             Config("EXTERNMOVE C:\\MV.EXE DPN DP\r\nNO_SWAP\r\n"));
         machine.dos.AddDirectory("C:\\BAD");
         AddMover(machine);
         AddUnlistedFiles(machine.dos, 3);
         machine.children.SetHandler([&machine](const platform::ChildCommand&) {
           machine.dos.RequestBreak();
           machine.dos.PressKey(3);
           return platform::kNoError;
         });
       }},
      {"a fault of the program's own in the mover",
       {},
       [](ProgramRig& machine) {
         machine.dos.AddFile("C:\\KESTRANE.CFG", Config("EXTERNMOVE C:\\MV.EXE DPN DP\r\n"));
         machine.dos.AddDirectory("C:\\BAD");
         AddMover(machine);
         AddUnlistedFiles(machine.dos, 2);
         machine.children.SetHandler([](const platform::ChildCommand&) -> platform::DosError {
           throw std::runtime_error("the mover broke");
         });
       }},
      {"a missing log, with its tones",
       {},
       [](ProgramRig& machine) {
         machine.dos.AddFile("C:\\KESTRANE.CFG", Config(""));
         machine.dos.AddFile("C:\\IN\\EVIL.ZIP", "PK");
       }},
      {"a run-time error and its line on standard error",
       {},
       [](ProgramRig& machine) {
         machine.dos.AddFile("C:\\KESTRANE.CFG", Config(""));
         machine.dos.AddDirectory("C:\\BAD");
         AddUnlistedFiles(machine.dos, 2);
         // The first "Moved" line cannot be written to the log.
         machine.dos.FailNext(platform::DosOp::Write, "C:\\FD.LOG", platform::kWriteFault);
       }},
      {"a register that cannot store the moves",
       {},
       [](ProgramRig& machine) {
         machine.dos.AddFile("C:\\KESTRANE.CFG", Config("STATE_FILE C:\\STATE.DB\r\n"));
         machine.dos.AddDirectory("C:\\BAD");
         AddUnlistedFiles(machine.dos, 3);
         machine.states.FailNextWrite("disk I/O error");
       }},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    ProgramRig line_by_line;
    c.prepare(line_by_line);
    const int line_by_line_code = line_by_line.Run(c.arguments);
    ProgramRig redirected;
    redirected.dos.SetOutputIsTerminal(false);
    c.prepare(redirected);
    const int redirected_code = redirected.Run(c.arguments);

    EXPECT_EQ(redirected_code, line_by_line_code);
    EXPECT_EQ(redirected.dos.Output(), line_by_line.dos.Output());
    EXPECT_EQ(Joined(redirected.dos.Record()), Joined(line_by_line.dos.Record()));
    // The lines of the line-by-line run went out one write each; the redirected run wrote
    // them in as many (the --json document is one) or fewer, larger pieces.
    EXPECT_LE(OutputWrites(redirected.dos.Record()), OutputWrites(line_by_line.dos.Record()));
    EXPECT_NE(line_by_line.dos.ErrorOutput(), "");
  }
}

// A check that prints a block of lines for each of many files writes them in blocks of at
// least 64 KiB: the few smaller writes are those before something else shows.
TEST(ConsoleOrder, AHubsMarksGoOutInBlocks) {
  ProgramRig machine;
  MemoryDos& dos = machine.dos;
  dos.SetOutputIsTerminal(false);
  // Every file verifies, so that nothing but the console shows while the marks are written.
  dos.AddFile("C:\\KESTRANE.CFG", Config("").replace(Config("").find("2:250/7"), 7, "2:250/99"));
  AddUnlistedFiles(dos, 4000);
  EXPECT_EQ(machine.Run({}), 0);
  ASSERT_GT(dos.Output().size(), 3 * run::Console::kBlockBytes);
  std::vector<std::size_t> sizes;
  for (const MemoryDos::ShownCall& call : dos.Record()) {
    if (call.What == Shown::Output) {
      sizes.push_back(call.Text.size());
    }
  }
  // The banner before the warning, the blocks, and the rest at the end.
  ASSERT_GE(sizes.size(), 5U);
  EXPECT_LE(sizes.size(), 2 + dos.Output().size() / run::Console::kBlockBytes);
  for (std::size_t i = 1; i + 1 < sizes.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_GE(sizes[i], run::Console::kBlockBytes);
  }
}

// The termination report follows whatever the run collected (here the lines a handler of the
// chain wrote before it): its line on standard error, the look at the keyboard and its
// tones come after them.
TEST(ConsoleOrder, TheTerminationReportComesAfterTheLinesBeforeIt) {
  MemoryDos dos;
  dos.SetOutputIsTerminal(false);
  dos.PressKey(3);
  run::Console console(dos);
  console.WriteLine("swap released");
  run::RunEnd outcome{101, true, 101};
  TerminationReport(dos, console, outcome);
  ASSERT_GE(dos.Record().size(), 4U);
  EXPECT_EQ(dos.Record()[0], (MemoryDos::ShownCall{Shown::Output, "swap released\r\n"}));
  EXPECT_EQ(dos.Record()[1].What, Shown::Error);
  EXPECT_EQ(dos.Record()[2].What, Shown::KeyCheck);
  EXPECT_EQ(
      dos.Record()[3],
      (MemoryDos::ShownCall{Shown::Output, "\a[BREAK] Program terminated by user request\r\n"}));
}

}  // namespace
}  // namespace kestrane::main
