/*
 * Exercises the move of one inbound file by an external program, from the setting's words to the
 * outcome handed back. A rig joins in-memory DOS, memory and child programs to a swap runner and a
 * mover; each move test adjusts that rig, runs one move and then inspects the recorded child
 * command, the log, the console or the files. A handler plays the child, so whether the file
 * leaves the inbound is up to the test. Settings, faults and handlers must be in place before the
 * move, because the run reads them as it goes.
 */
#include "dispose/external_move.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/child_programs.h"
#include "platform/expanded_memory.h"
#include "platform/memory_block.h"
#include "platform/memory_dos.h"
#include "report/activity_log.h"
#include "run/console.h"
#include "run/settings.h"
#include "run/termination_chain.h"
#include "support/lines.h"
#include "support/rig.h"

namespace kestrane::dispose {
namespace {

constexpr std::string_view kSwapPath = "C:\\KESTRANE.$$$";
// What the rig's own setting logs: the program by its full path, the first argument, "to", then
// the second. It is expected even when the mover goes on to fail, but not when no child could be
// started.
constexpr std::string_view kMoved =
    "ExternMove: C:\\UTIL\\MV.EXE C:\\FD\\IN\\FOO.ZIP to C:\\BAD\\FOO.ZIP";

// A system with a mover on PATH, the interpreter in COMSPEC and FOO.ZIP in the inbound.
struct System : testing::RunRig {
  // The tests override these values after construction. MV.EXE lies in the second PATH entry, so
  // the search has to go past the first. The handler holds this object's address, so a System must
  // stay where it was built.
  System() {
    dos.AddFile("C:\\COMMAND.COM", "interpreter");
    dos.AddFile("C:\\UTIL\\MV.EXE", "mover");
    dos.AddFile("C:\\FD\\IN\\FOO.ZIP", "zip");
    dos.AddDirectory("C:\\BAD");
    dos.SetEnvironment("COMSPEC", "C:\\COMMAND.COM");
    dos.SetEnvironment("PATH", "C:\\DOS;C:\\UTIL");
    settings.InboundDir = "C:\\FD\\IN";
    settings.BadDir = "C:\\BAD";
    settings.ExternMove = "MV.EXE DPN DPN";
    settings.LogFile = "C:\\FD\\FD.LOG";
    // A mover that does its work.
    children.SetHandler([this](const platform::ChildCommand&) {
      TakeTheFile();
      return platform::kNoError;
    });
  }
  // Acts on FOO.ZIP in the rig's own directories and ignores the result. A test that uses another
  // name or directory needs a handler of its own if the file is to leave the inbound.
  void TakeTheFile() { (void)dos.Rename("C:\\FD\\IN\\FOO.ZIP", "C:\\BAD\\FOO.ZIP"); }
  // The path is built from the literal inbound directory, not from settings.InboundDir. A test
  // that changes that setting and cares about the outcome calls ExternalMove itself with a
  // matching path.
  [[nodiscard]] ExternalOutcome Move(std::string_view name = "FOO.ZIP") {
    return ExternalMove(mover, name, "C:\\FD\\IN\\" + std::string(name));
  }
  // This and NotRun perform a move before they compare, so calling either twice would attempt two
  // moves.
  [[nodiscard]] bool Moved() { return Move().Result == ExternalResult::Moved; }
  [[nodiscard]] bool NotRun() { return Move().Result == ExternalResult::NotRun; }
  // The messages of the activity log, without the header and the time.
  [[nodiscard]] std::vector<std::string> Logged() const {
    return testing::ActivityMessages(dos.Content(settings.LogFile));
  }
  [[nodiscard]] std::string ConsoleLines(std::initializer_list<std::string_view> lines) const {
    std::string text;
    for (const std::string_view line : lines) {
      text += line;
      text += "\r\n";
    }
    return text;
  }

  // Members are initialised in the order they are declared: the fakes and the chain must precede
  // the swap runner, and the swap runner must precede the mover that uses it.
  platform::MemoryExpandedMemory expanded;
  platform::MemoryDosBlock memory;
  platform::MemoryChildPrograms children{dos};
  run::TerminationChain chain;
  SwapRunner swap{dos, expanded, memory, children, chain, settings, {}};
  ExternalMover mover{dos, console, settings, activity, children, swap};
};

TEST(ExpandTemplate, ComposesDrivePathAndNameInThatOrder) {
  const PathPieces pieces = SplitPathPieces("C:\\FD\\INBOUND", "FOO.ZIP");
  struct Case {
    std::string_view word;
    std::string_view argument;
  };
  // D gives "C:", P gives "\FD\INBOUND\" and N gives "FOO.ZIP", in either letter case. The order
  // of the letters in the word does not count, so "nD" yields "C:" and then the name, and any
  // other letter adds nothing.
  const Case kCases[] = {
      {"DPN", "C:\\FD\\INBOUND\\FOO.ZIP"},
      {"NPD", "C:\\FD\\INBOUND\\FOO.ZIP"},
      {"XNXDXPX", "C:\\FD\\INBOUND\\FOO.ZIP"},
      {"DP", "C:\\FD\\INBOUND\\"},
      {"N", "FOO.ZIP"},
      {"PN", "\\FD\\INBOUND\\FOO.ZIP"},
      {"D", "C:"},
      {"dpn", "C:\\FD\\INBOUND\\FOO.ZIP"},
      {"nD", "C:FOO.ZIP"},
      {"XYZ", ""},
      {"", ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.word);
    EXPECT_EQ(ExpandTemplate(c.word, pieces), c.argument);
  }
}

// The arguments, and so the "ExternMove:" line that shows them, join the setting and the
// name as every other line of the run does: "/" after a host path, "\" after any other.
TEST(SplitPathPieces, EndsThePathWithTheSettingsSeparator) {
  struct Case {
    std::string directory;
    std::string dpn;
    std::string dp;
  };
  // Only a path with "/" and no "\" is ended with "/". The bare "in" holds neither and so takes
  // "\".
  const Case kCases[] = {
      {"C:\\FD\\IN", "C:\\FD\\IN\\FOO.ZIP", "C:\\FD\\IN\\"},
      {"/srv/fido/in", "/srv/fido/in/FOO.ZIP", "/srv/fido/in/"},
      {"in", "in\\FOO.ZIP", "in\\"},
      {"/srv/fido\\in", "/srv/fido\\in\\FOO.ZIP", "/srv/fido\\in\\"},  // a "\" makes it DOS form
      {"C:\\FD\\IN\\", "C:\\FD\\IN\\FOO.ZIP", "C:\\FD\\IN\\"},         // one separator, not two
      {"/srv/fido/in/", "/srv/fido/in/FOO.ZIP", "/srv/fido/in/"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.directory);
    const PathPieces pieces = SplitPathPieces(c.directory, "FOO.ZIP");
    EXPECT_EQ(ExpandTemplate("DPN", pieces), c.dpn);
    EXPECT_EQ(ExpandTemplate("DP", pieces), c.dp);
  }
}

// The host form and the DOS form name the same files here: MV.EXE was added as C:\UTIL\MV.EXE and
// is found and logged as /UTIL/MV.EXE. PATH is split at ":" in this form, and DP leaves the target
// as a directory, so the logged line ends in a separator.
TEST(ExternalMove, LogsHostPathsWithTheHostsSeparator) {
  System s;
  s.dos.AddFile("C:\\SRV\\IN\\FOO.ZIP", "zip");
  s.dos.AddDirectory("C:\\SRV\\BAD");
  s.dos.SetEnvironment("PATH", "/DOS:/UTIL");
  s.settings.InboundDir = "/SRV/IN";
  s.settings.BadDir = "/SRV/BAD";
  s.settings.ExternMove = "MV.EXE DPN DP";
  s.children.SetHandler([&s](const platform::ChildCommand&) {
    (void)s.dos.Rename("C:\\SRV\\IN\\FOO.ZIP", "C:\\SRV\\BAD\\FOO.ZIP");
    return platform::kNoError;
  });
  EXPECT_EQ(ExternalMove(s.mover, "FOO.ZIP", "/SRV/IN/FOO.ZIP").Result, ExternalResult::Moved);
  EXPECT_EQ(s.Logged(),
            std::vector<std::string>{"ExternMove: /UTIL/MV.EXE /SRV/IN/FOO.ZIP to /SRV/BAD/"});
}

// GCC 12 takes its own inlined string code in "C:\\" + std::string(...) for a copy of overlapping
// bytes ("accessing 9223372036854775810 or more bytes", -Wrestrict), a false alarm of
// that release; the warning is silenced here alone.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
#endif
TEST(ExpandTemplate, KeepsEveryPieceWhole) {
  // A cut argument would name another file: three files onto one cut name, or a listed one.
  const std::string directory = "C:\\" + std::string(60, 'D');
  const std::string name = std::string(120, 'n') + ".zip";
  const PathPieces pieces = SplitPathPieces(directory, name);
  EXPECT_EQ(pieces.Path, "\\" + std::string(60, 'D') + "\\");
  // The directory has 63 characters and the name 124, so with the separator all 188 must come
  // back.
  EXPECT_EQ(ExpandTemplate("DPN", pieces), directory + "\\" + name);
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

TEST(ExternalMove, RunsTheMoverSwappedAndLogsItsFullPath) {
  System s;
  bool swap_file_seen = false;
  s.children.SetHandler([&](const platform::ChildCommand&) {
    // Looked up inside the handler because the swap file exists only around the run: AllocateSwap
    // creates it and ReleaseSwap deletes it. Finding it also shows that the image went to disk and
    // not to expanded memory.
    swap_file_seen = s.dos.Exists(kSwapPath);
    s.TakeTheFile();
    return platform::kNoError;
  });
  EXPECT_TRUE(s.Moved());
  // ASSERT leaves the test when there was no run, which keeps the index below within bounds.
  ASSERT_EQ(s.children.Runs().size(), 1U);
  const platform::ChildCommand& run = s.children.Runs()[0];
  EXPECT_EQ(run.ProgramPath, "C:\\COMMAND.COM");
  EXPECT_EQ(run.CommandTail, " /C C:\\UTIL\\MV.EXE C:\\FD\\IN\\FOO.ZIP C:\\BAD\\FOO.ZIP");
  // The same call is handed over twice: as one tail for the interpreter, and as a program with
  // separate arguments.
  EXPECT_EQ(run.Program, "C:\\UTIL\\MV.EXE");
  EXPECT_EQ(run.Arguments, (std::vector<std::string>{"C:\\FD\\IN\\FOO.ZIP", "C:\\BAD\\FOO.ZIP"}));
  EXPECT_TRUE(swap_file_seen);
  EXPECT_FALSE(s.dos.Exists(kSwapPath));
  EXPECT_EQ(s.Logged(), std::vector<std::string>{std::string(kMoved)});
  EXPECT_EQ(s.dos.Output(), "");
  // A run that works leaves the setting alone, so the next file is moved the same way.
  EXPECT_EQ(s.settings.ExternMove.view(), "MV.EXE DPN DPN");
}

TEST(ExternalMove, TakesCopyAndXcopyWithoutASearch) {
  for (const std::string_view program : {"COPY", "XCOPY"}) {
    SCOPED_TRACE(program);
    System s;
    s.settings.ExternMove = std::string(program) + " DPN DP";
    EXPECT_TRUE(s.Moved());
    EXPECT_EQ(s.Logged(), std::vector<std::string>{"ExternMove: " + std::string(program) +
                                                   " C:\\FD\\IN\\FOO.ZIP to C:\\BAD\\"});
    // A search would show up as a DOS call that holds the program's name. COPY is built into the
    // interpreter, so there would be no file to find.
    for (const std::string& call : s.dos.Calls()) {
      EXPECT_EQ(call.find(program), std::string::npos) << call;
    }
  }
}

// C:\FD is not on PATH, so the program can only be found through the current directory. It is
// still passed on with its drive and directory.
TEST(ExternalMove, FindsTheProgramUnderItsOwnNameFirst) {
  System s;
  s.dos.AddFile("C:\\FD\\MOVER.COM", "mover");
  s.dos.SetCurrentDirectory("\\FD");
  s.settings.ExternMove = "MOVER.COM DPN DPN";
  EXPECT_TRUE(s.Moved());
  ASSERT_EQ(s.children.Runs().size(), 1U);
  EXPECT_EQ(s.children.Runs()[0].Program, "C:\\FD\\MOVER.COM");
}

TEST(ExternalMove, FallsBackToTheInternalMoveForTheRestOfTheRun) {
  System s;
  s.settings.ExternMove = "MISSING.EXE DPN DPN";
  EXPECT_TRUE(s.NotRun());
  // Emptying the setting is what makes the fallback last: later files no longer see an external
  // mover.
  EXPECT_TRUE(s.settings.ExternMove.empty());
  EXPECT_TRUE(s.children.Runs().empty());
  EXPECT_EQ(s.dos.Output(), s.ConsoleLines({"Unable to locate your Move utility!",
                                            "Defaulting to internal move utility"}));
  EXPECT_EQ(s.Logged(),
            (std::vector<std::string>{"Unable to locate your Move utility! (Not in Path)",
                                      "Defaulting to internal move utility"}));
  EXPECT_FALSE(s.dos.Exists(kSwapPath));
}

TEST(ExternalMove, RunsAsIsWhenNoSwapSpaceCanBeHad) {
  System s;
  // Less than the image, enough for the log.
  s.dos.SetFreeSpace('C', s.memory.HeapTop() - s.memory.ResidentBoundary() - 1000);
  EXPECT_TRUE(s.Moved());
  EXPECT_EQ(s.dos.Output(),
            s.ConsoleLines({"Unable to allocate swap space, attempting to run as is..."}));
  EXPECT_EQ(s.Logged(),
            (std::vector<std::string>{"Insuffecient Swap Space, Attempting to run without swap",
                                      std::string(kMoved)}));
  EXPECT_EQ(s.children.Runs().size(), 1U);
  EXPECT_TRUE(s.memory.Resizes().empty());  // the checker stayed in memory
}

// With swapping turned off nothing is attempted, so unlike a lack of space it leaves no message
// and no DOS call that names the swap file.
TEST(ExternalMove, RunsAsIsWithNoSwap) {
  System s;
  s.settings.UseSwap = false;
  EXPECT_TRUE(s.Moved());
  EXPECT_EQ(s.Logged(), std::vector<std::string>{std::string(kMoved)});
  EXPECT_EQ(s.dos.Output(), "");
  EXPECT_TRUE(s.memory.Resizes().empty());
  for (const std::string& call : s.dos.Calls()) {
    EXPECT_EQ(call.find("KESTRANE.$$$"), std::string::npos) << call;
  }
}

TEST(ExternalMove, LogsTheDosCodeOfARefusedRunAsIs) {
  struct Case {
    const char* name;
    std::function<void(System&)> fault;
    std::string_view logged;
  };
  const Case kCases[] = {
      {"no COMSPEC", [](System& s) { s.dos.SetEnvironment("COMSPEC", ""); },
       "ExternMove: *ERROR* DOS returned error #2"},
      {"too little memory",
       [](System& s) {
         // This replaces the rig's handler, so the file is not taken. The handler's return value
         // is the DOS error of starting the child, not the child's exit code.
         s.children.SetHandler([](const platform::ChildCommand&) { return platform::DosError{8}; });
       },
       "ExternMove: *ERROR* DOS returned error #8"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    System s;
    s.settings.UseSwap = false;
    c.fault(s);
    EXPECT_TRUE(s.NotRun());
    EXPECT_EQ(s.Logged(), std::vector<std::string>{std::string(c.logged)});
    EXPECT_TRUE(s.dos.Exists("C:\\FD\\IN\\FOO.ZIP"));
  }
}

// RunSwapped answers kNothingRun both for an image that cannot be written and for a block that
// cannot be shrunk, so no DOS code is left to log.
TEST(ExternalMove, LogsAFailedSwappedRunWithoutItsCode) {
  struct Case {
    const char* name;
    std::function<void(System&)> fault;
  };
  // The image is written before the block is shrunk, so a refusal at either step leaves the
  // program whole in memory. Refusing the later regrowth instead would end the program.
  const Case kCases[] = {
      {"no COMSPEC", [](System& s) { s.dos.SetEnvironment("COMSPEC", ""); }},
      {"the block is not shrunk", [](System& s) { s.memory.RefuseResizeAfter(0); }},
      {"the image is not written",
       [](System& s) { s.dos.FailNext(platform::DosOp::Write, platform::kAccessDenied); }},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    System s;
    c.fault(s);
    EXPECT_TRUE(s.NotRun());
    EXPECT_EQ(s.Logged(), std::vector<std::string>{"ExternMove: ?Error in swapping"});
    EXPECT_FALSE(s.dos.Exists(kSwapPath));
    // AllocateSwap refuses while a medium is still marked as held, so a flag left set would keep
    // later files from being swapped.
    EXPECT_FALSE(s.swap.state.FileHeld);
  }
}

// X expands to nothing. The blanks around it stay in the tail and in the log, hence the two
// spaces, while the argument list drops the entry.
TEST(ExternalMove, LeavesAnEmptyArgumentOut) {
  System s;
  s.settings.ExternMove = "MV.EXE X DPN";
  EXPECT_TRUE(s.Moved());
  ASSERT_EQ(s.children.Runs().size(), 1U);
  EXPECT_EQ(s.children.Runs()[0].CommandTail, " /C C:\\UTIL\\MV.EXE  C:\\BAD\\FOO.ZIP");
  EXPECT_EQ(s.children.Runs()[0].Arguments, std::vector<std::string>{"C:\\BAD\\FOO.ZIP"});
  EXPECT_EQ(s.Logged(),
            std::vector<std::string>{"ExternMove: C:\\UTIL\\MV.EXE  to C:\\BAD\\FOO.ZIP"});
}

// The interpreter path has 93 characters and is cut to 79. The full tail would be 4 + 14 + 1 + 71
// + 1 + 71 = 162 characters and is cut to 126. Swapping is off because RunSwapped applies limits
// of its own.
TEST(ExternalMove, CutsTheInterpreterPathAndTailOfARunAsIs) {
  System s;
  s.settings.UseSwap = false;
  const std::string interpreter = "C:\\" + std::string(90, 'I');
  s.dos.SetEnvironment("COMSPEC", interpreter);
  s.settings.InboundDir = "C:\\" + std::string(60, 'A');
  s.settings.BadDir = "C:\\" + std::string(60, 'B');
  s.settings.ExternMove = "MV.EXE DPN DPN";
  (void)s.Move();
  ASSERT_EQ(s.children.Runs().size(), 1U);
  EXPECT_EQ(s.children.Runs()[0].ProgramPath, interpreter.substr(0, 79));
  EXPECT_EQ(s.children.Runs()[0].CommandTail.size(), 126U);
}

TEST(ExternalMove, TakesTheSettingInAnyLetterCase) {
  for (const std::string_view setting : {"copy dpn dp", "Xcopy Dpn dP", "mv.exe dpn dpn"}) {
    SCOPED_TRACE(setting);
    System s;
    s.dos.AddFile("C:\\UTIL\\mv.exe", "mover");
    s.settings.ExternMove = setting;
    EXPECT_TRUE(s.Moved());
    ASSERT_EQ(s.children.Runs().size(), 1U);
    // Only the first argument is compared, since the second differs between the settings: DP stops
    // at the directory and DPN adds the name.
    EXPECT_EQ(s.children.Runs()[0].Arguments.front(), "C:\\FD\\IN\\FOO.ZIP");
  }
}

// These arguments have 113 and 168 characters, far beyond the 126 a tail may hold. The separate
// list must keep them whole all the same.
TEST(ExternalMove, HandsTheArgumentsOverWhole) {
  System s;
  s.settings.UseSwap = false;
  s.settings.BadDir = "C:\\" + std::string(60, 'B');
  const std::string name = std::string(100, 'n') + ".zip";
  s.dos.AddFile("C:\\FD\\IN\\" + name, "zip");
  (void)s.Move(name);
  ASSERT_EQ(s.children.Runs().size(), 1U);
  EXPECT_EQ(
      s.children.Runs()[0].Arguments,
      (std::vector<std::string>{"C:\\FD\\IN\\" + name, s.settings.BadDir.str() + "\\" + name}));
}

// Two facts decide. A file still in the inbound is LeftInPlace whatever the exit code; a file that
// is gone is Moved with exit code 0 and Failed with any other.
TEST(ExternalMove, JudgesTheMoverByItsExitCodeAndTheInboundDirectory) {
  struct Case {
    std::string what;
    std::uint16_t exit_code;
    bool takes_file;
    ExternalResult result;
    std::string failed;
  };
  const Case kCases[] = {
      {"done", 0, true, ExternalResult::Moved, ""},
      {"left the file", 0, false, ExternalResult::LeftInPlace,
       "ExternMove failed (exit 0): C:\\FD\\IN\\FOO.ZIP"},
      {"failed and left it", 3, false, ExternalResult::LeftInPlace,
       "ExternMove failed (exit 3): C:\\FD\\IN\\FOO.ZIP"},
      {"took it and failed", 1, true, ExternalResult::Failed,
       "ExternMove failed (exit 1): C:\\FD\\IN\\FOO.ZIP"},
      {"ended by a signal", 143, false, ExternalResult::LeftInPlace,
       "ExternMove failed (exit 143): C:\\FD\\IN\\FOO.ZIP"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    System s;
    // The exit code is set apart from the handler, which reports that the child started without
    // error in every case.
    s.children.SetExitCode(c.exit_code);
    s.children.SetHandler([&](const platform::ChildCommand&) {
      if (c.takes_file) {
        s.TakeTheFile();
      }
      return platform::kNoError;
    });
    const ExternalOutcome outcome = s.Move();
    EXPECT_EQ(outcome.Result, c.result);
    std::vector<std::string> logged{std::string(kMoved)};
    if (!c.failed.empty()) {
      logged.push_back(c.failed);
    }
    EXPECT_EQ(s.Logged(), logged);
    // A target is given only for a completed move, so a caller cannot take a failed one for a
    // known location.
    EXPECT_EQ(outcome.Target, c.result == ExternalResult::Moved ? "C:\\BAD\\FOO.ZIP" : "");
  }
}

// The second argument is just "C:\BAD\", yet the outcome must name the file itself, so the file
// name is added to a directory target.
TEST(ExternalMove, NamesTheFileInADirectoryTarget) {
  System s;
  s.settings.ExternMove = "MV.EXE DPN DP";
  EXPECT_EQ(s.Move().Target, "C:\\BAD\\FOO.ZIP");
}

}  // namespace
}  // namespace kestrane::dispose
