/*
 * Runs the whole program through its command line and checks what the user and a calling script
 * see: the exit code, the console text, the one-line errors and the DOS calls made. A test builds
 * a ProgramRig, puts files, faults, locks or key presses into its in-memory DOS, and then calls
 * Run, so the set-up has to be complete before that call. The rig keeps its state from one Run to
 * the next, output included; a test that runs twice on the same rig calls ClearOutput in between,
 * or the second comparison would see both texts. Text is mostly compared whole, so a changed blank
 * line or a changed order of messages fails here.
 */
#include "main/driver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include "main/run_lock.h"
#include "platform/child_programs.h"
#include "platform/expanded_memory.h"
#include "platform/memory_block.h"
#include "platform/memory_dos.h"
#include "platform/memory_state_store.h"
#include "support/program_rig.h"

namespace kestrane::main {
namespace {

// Normal runs open the console text with this, blank line included. Help, version, --json and a
// refused command line do not write it, so their tests compare without it.
constexpr std::string_view kBanner = "Kestrane v2.00\r\nKestrane for versions 1.99/2.00\r\n\r\n";
// The last two lines carry a date and a time, so an exact comparison holds only while the rig's
// clock stands at 02:04:09 on 5 May 1991.
constexpr std::string_view kMissingDefault =
    "Error #1 - Config File not present!!\n\r\n"
    "Please be sure the file \"KESTRANE.CFG\" is present in your path\r\n"
    "before attempting to run, or specify new config with the /c command\r\n"
    "  \r\n"
    "----------  Sun 05 May 91, KESTRANE 2.00\r\n"
    "! 02:04:09  Could not locate default config file! (KESTRANE.CFG)\r\n";

// Gives a std::string because a string_view cannot be joined to a literal with +, which is how the
// tests build their expected text.
std::string Banner() {
  return std::string(kBanner);
}

using testing::ProgramRig;

// One byte under the limit, 66,999, is already too little. The configuration is there to be found,
// so the empty call list shows that the memory check comes before the search for it.
TEST(RunProgram, TooLittleMemoryEndsTheRunBeforeAnyFileIsOpened) {
  ProgramRig machine;
  platform::MemoryDos& dos = machine.dos;
  dos.AddFile("C:\\KESTRANE.CFG", "NODE 1\r\n");
  dos.SetLargestFreeBlock(kRequiredFreeMemory - 1);
  EXPECT_EQ(machine.Run({}), 100);
  EXPECT_EQ(dos.Output(), Banner() + "Unable to allocate sufficient memory to run Kestrane...\r\n");
  EXPECT_TRUE(dos.Calls().empty());
  EXPECT_TRUE(dos.Tones().empty());
}

// The other side of the limit: exactly 67,000 is enough. With no configuration in place the run
// then gets as far as the missing-file end, and its exit code 10 proves that the memory check let
// it through.
TEST(RunProgram, JustEnoughMemoryGoesOn) {
  ProgramRig machine;
  platform::MemoryDos& dos = machine.dos;
  dos.SetLargestFreeBlock(kRequiredFreeMemory);
  EXPECT_EQ(machine.Run({}), 10);
  EXPECT_EQ(dos.Output(), Banner() + std::string(kMissingDefault));
}

// The default configuration exists in these cases, so ending with 0 and "not found" shows that a
// name given with /C is not replaced by the default. A bare /C, with no name after it, ends the
// same way.
TEST(RunProgram, AMissingSwitchFileEndsTheRunWithZero) {
  struct Case {
    std::vector<std::string> arguments;
  };
  const Case kCases[] = {
      {{"/C"}},
      {{"/cmissing.cfg"}},
      {{"/Cmissing.cfg", "EXTRA.ZIP"}},  // a second argument changes nothing
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.arguments.front());
    ProgramRig machine;
    platform::MemoryDos& dos = machine.dos;
    dos.AddFile("C:\\KESTRANE.CFG", "NODE 1\r\n");
    EXPECT_EQ(machine.Run(c.arguments), 0);
    EXPECT_EQ(dos.Output(), Banner() + "\r\nConfig File not found!\r\n");
  }
}

// The same fault as a missing /C file, yet with another exit code: 10 for the default name, 0 for
// the switch. Batch files can depend on the difference, so the two must not be merged.
TEST(RunProgram, AMissingDefaultFileEndsTheRunWithTen) {
  ProgramRig machine;
  platform::MemoryDos& dos = machine.dos;
  EXPECT_EQ(machine.Run({}), 10);
  EXPECT_EQ(dos.Output(), Banner() + std::string(kMissingDefault));
}

// Character 3 is Ctrl-C. The key waits from the start but is reported only after the early exit
// has written its text, and the exit code stays that of the early exit, 10, not the 255 of a
// break.
TEST(RunProgram, TheReportRunsAfterAnEarlyExit) {
  ProgramRig machine;
  platform::MemoryDos& dos = machine.dos;
  dos.PressKey(3);
  EXPECT_EQ(machine.Run({}), 10);
  EXPECT_EQ(dos.Output(), Banner() + std::string(kMissingDefault) +
                              "\a[BREAK] Program terminated by user request\r\n");
}

// The file exists but its opening is refused, so this must not be taken for a missing file. DOS
// error 5 passes through unchanged: it is the number in the report and also the exit code.
TEST(RunProgram, AConfigurationThatCannotBeOpenedIsReported) {
  ProgramRig machine;
  platform::MemoryDos& dos = machine.dos;
  dos.AddFile("C:\\KESTRANE.CFG", "NODE 1\r\n");
  dos.FailNext(platform::DosOp::Open, "C:\\KESTRANE.CFG", platform::kAccessDenied);
  EXPECT_EQ(machine.Run({}), 5);
  EXPECT_EQ(dos.Output(), Banner() +
                              "\r\nRuntime Error #5 at Address [0000:0000]\r\n"
                              "DOS ERROR: File access was denied\r\n"
                              "Please check your config file\r\n");
}

// The break is pending before the run starts and is noticed at the first line to be written, so
// not even the banner appears.
TEST(RunProgram, AUserBreakEndsTheRunAtTheNextLine) {
  ProgramRig machine;
  platform::MemoryDos& dos = machine.dos;
  dos.RequestBreak();
  EXPECT_EQ(machine.Run({}), 255);
  EXPECT_EQ(dos.Output(), "");
}

// Only the first argument counts: /Cother.cfg comes second, names a file that does not exist, and
// does no harm. The name is given in lower case and answered in upper case. The log is empty,
// hence the answer that the origin is not known.
TEST(RunProgram, APlainFileNameIsAnOriginQueryAfterTheConfiguration) {
  ProgramRig machine;
  platform::MemoryDos& dos = machine.dos;
  dos.AddFile("C:\\KESTRANE.CFG",
              "INBOUND C:\\IN\r\nLOGFILE C:\\FD.LOG\r\nSAFELIST\r\n*.ZIP 2:250/7\r\n");
  dos.AddFile("C:\\IN\\FILE.ZIP", "PK");
  dos.AddFile("C:\\FD.LOG", "");
  EXPECT_EQ(machine.Run({"file.zip", "/Cother.cfg"}), 0);
  // The query answers from the log; the inbound directory is not looked at.
  EXPECT_EQ(dos.Output(), Banner() + "I don't know where FILE.ZIP came from\r\n");
  EXPECT_TRUE(dos.Exists("C:\\IN\\FILE.ZIP"));
}

// MOVE_UNLISTED is set and BAD_DIR is ready to receive files, so FILE.ZIP would be at risk if a
// missing log were treated as an empty one. The directory C:\FD has to exist, or the activity line
// could not create the log in it.
TEST(RunProgram, AMissingLogEndsTheRunBeforeTheScanAndMovesNothing) {
  ProgramRig machine;
  platform::MemoryDos& dos = machine.dos;
  dos.AddFile("C:\\KESTRANE.CFG",
              "INBOUND C:\\IN\r\nBAD_DIR C:\\BAD\r\nLOGFILE C:\\FD\\FD.LOG\r\nMOVE_UNLISTED\r\n"
              "SAFELIST\r\n*.ZIP 2:250/7\r\n");
  dos.AddDirectory("C:\\FD");
  dos.AddDirectory("C:\\BAD");
  dos.AddFile("C:\\IN\\FILE.ZIP", "PK");
  EXPECT_EQ(machine.Run({}), 0);
  EXPECT_NE(dos.Output().find("Couldn't find C:\\FD\\FD.LOG!\r\n"), std::string::npos);
  EXPECT_EQ(dos.Tones().size(), 6u);  // two double tones: two notes and a silence each
  // The activity line created the log.
  EXPECT_NE(dos.Content("C:\\FD\\FD.LOG").find("Couldn't find C:\\FD\\FD.LOG\r\n"),
            std::string::npos);
  EXPECT_TRUE(dos.Exists("C:\\IN\\FILE.ZIP"));
}

// FILE.ARC does not fit *.ZIP, the only mask in the safe list. Every recorded call is searched for
// the log's name, so even looking for the log without opening it would fail the test.
TEST(RunProgram, WithoutMatchingFilesTheLogIsNotRead) {
  ProgramRig machine;
  platform::MemoryDos& dos = machine.dos;
  dos.AddFile("C:\\KESTRANE.CFG",
              "INBOUND C:\\IN\r\nLOGFILE C:\\FD.LOG\r\nSAFELIST\r\n*.ZIP 2:250/7\r\n");
  dos.AddFile("C:\\IN\\FILE.ARC", "PK");
  dos.AddFile("C:\\FD.LOG", "");
  EXPECT_EQ(machine.Run({}), 0);
  EXPECT_EQ(dos.Output(), Banner() + "Checking C:\\IN......\r\n\r\n");
  for (const std::string& call : dos.Calls()) {
    EXPECT_EQ(call.find("FD.LOG"), std::string::npos) << call;
  }
}

// --- One run at a time, setup mistakes, error detail ---------------------------------------

constexpr std::string_view kPlainConfig =
    "INBOUND C:\\IN\r\nBAD_DIR C:\\BAD\r\nLOGFILE C:\\FD.LOG\r\nSAFELIST\r\n*.ZIP 2:250/7\r\n";

// The list keeps just the lock and the scan of the inbound, in the order they happened. A scan
// ahead of the lock would let two runs handle the same file. The mask in FindFirst comes from the
// safe-list line *.ZIP.
TEST(RunProgram, LocksTheInboundBeforeTheScanAndLetsGoAtTheEnd) {
  ProgramRig machine;
  platform::MemoryDos& dos = machine.dos;
  dos.AddFile("C:\\KESTRANE.CFG", kPlainConfig);
  dos.AddDirectory("C:\\IN");
  EXPECT_EQ(machine.Run({}), 0);
  std::vector<std::string> steps;
  for (const std::string& call : dos.Calls()) {
    if (call.starts_with("LockDirectory") || call.starts_with("FindFirst C:\\IN")) {
      steps.push_back(call);
    }
  }
  EXPECT_EQ(steps, (std::vector<std::string>{"LockDirectory C:\\IN", "FindFirst C:\\IN\\*.ZIP"}));
  EXPECT_FALSE(dos.Locked("C:\\IN"));
  // A second run finds the directory free again.
  dos.ClearOutput();
  EXPECT_EQ(machine.Run({}), 0);
  EXPECT_EQ(dos.Output(), Banner() + "Checking C:\\IN......\r\n\r\n");
}

// A dry run also gives way to a lock that is not released and ends with 75, just as a real run
// does. The file in the inbound keeps its content.
TEST(RunProgram, ADryRunTakesTheLockAsAnyRun) {
  ProgramRig machine;
  platform::MemoryDos& dos = machine.dos;
  dos.AddFile("C:\\KESTRANE.CFG", kPlainConfig);
  dos.AddFile("C:\\IN\\FILE.ARC", "PK");
  dos.HoldLockForAnotherRun("C:\\IN", platform::MemoryDos::kNeverReleased);
  EXPECT_EQ(machine.Run({"--dry-run"}), 75);
  EXPECT_NE(dos.Output().find("Another Kestrane run holds C:\\IN\r\n"), std::string::npos)
      << dos.Output();
  EXPECT_EQ(dos.Content("C:\\IN\\FILE.ARC"), "PK");
}

TEST(RunProgram, WaitsForAnotherRunOnTheSameInbound) {
  struct Case {
    std::string what;
    // How long the other run keeps the lock, in milliseconds, counted against
    // kRunLockWaitMilliseconds.
    std::uint32_t release_after;
    int exit_code;
    std::string after_wait;
  };
  const Case kCases[] = {
      {"it lets go", 90'000, 0, "Checking C:\\IN......\r\n\r\n"},
      {"it holds on", platform::MemoryDos::kNeverReleased, 75,
       "Another Kestrane run holds C:\\IN\r\n"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    ProgramRig machine;
    platform::MemoryDos& dos = machine.dos;
    dos.AddFile("C:\\KESTRANE.CFG", kPlainConfig);
    dos.AddFile("C:\\IN\\FILE.ARC", "PK");
    dos.HoldLockForAnotherRun("C:\\IN", c.release_after);
    const int exit_code = machine.Run({});
    EXPECT_EQ(exit_code, c.exit_code);
    EXPECT_EQ(dos.Output(),
              Banner() + "Waiting for another Kestrane run on C:\\IN\r\n" + c.after_wait);
    // Waiting stops at the release or at the limit, whichever is sooner. In the first case that is
    // 90,000 ms, since the run goes on and ends with 0; in the second it is the limit itself, and
    // the run gives up with 75.
    EXPECT_EQ(dos.LockWaited(), std::min(c.release_after, kRunLockWaitMilliseconds));
    EXPECT_EQ(dos.ErrorOutput(), "");
  }
}

// C:\IN is not created here. Taking the lock is the first step that needs the directory, so the
// error names LockDirectory and the "Checking" line has not been written yet. DOS error 3 becomes
// exit code 3.
TEST(RunProgram, AMissingInboundIsARunTimeErrorBeforeTheCheckingLine) {
  ProgramRig machine;
  platform::MemoryDos& dos = machine.dos;
  dos.AddFile("C:\\KESTRANE.CFG", kPlainConfig);
  EXPECT_EQ(machine.Run({}), 3);
  EXPECT_EQ(dos.Output(), Banner() +
                              "\r\nRuntime Error #3 at Address [0000:0000]\r\n"
                              "DOS ERROR: Path not found\r\n"
                              "Please check your config file\r\n");
  EXPECT_EQ(dos.ErrorOutput(), "kestrane: LockDirectory C:\\IN: DOS error 3\n");
}

// Options are checked before the banner: the console stays empty, the complaint goes to standard
// error alone, and the configuration is left unopened although it exists.
TEST(RunProgram, AWrongCommandLineIsToldOnStandardErrorAndTouchesNothing) {
  ProgramRig machine;
  platform::MemoryDos& dos = machine.dos;
  dos.AddFile("C:\\KESTRANE.CFG", "NODE 1\r\n");
  EXPECT_EQ(machine.Run({"--x"}), 64);
  EXPECT_EQ(dos.ErrorOutput(), "kestrane: unknown option --x (see kestrane --help)\n");
  EXPECT_EQ(dos.Output(), "");
  EXPECT_TRUE(dos.Calls().empty());
}

TEST(RunProgram, HelpAndVersionReadNoConfiguration) {
  // The first entry is spelled out as a vector because the type of the list is deduced from it;
  // the bare braces after it have no type of their own.
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"--help"}, {"/?"}, {"-V"}}) {
    SCOPED_TRACE(arguments.front());
    ProgramRig machine;
    platform::MemoryDos& dos = machine.dos;
    EXPECT_EQ(machine.Run(arguments), 0);
    EXPECT_TRUE(dos.Output().starts_with(arguments.front() == "-V"
                                             ? "kestrane 2.00\r\n"
                                             : "Usage: kestrane [OPTIONS] [/Cfile | NAME]\r\n"))
        << dos.Output();
    EXPECT_TRUE(dos.Calls().empty());
  }
}

// Both spellings are covered, --config NAME and --config=NAME. A missing file writes the same
// console text as with /C but ends with 66 where /C ends with 0.
TEST(RunProgram, TheConfigOptionNamesTheFileAndEndsWithSixtySixWithoutIt) {
  ProgramRig machine;
  platform::MemoryDos& dos = machine.dos;
  dos.AddFile("C:\\ETC\\Kestrane.cfg",
              "INBOUND C:\\IN\r\nBAD_DIR C:\\BAD\r\nLOGFILE C:\\FD.LOG\r\nSAFELIST\r\n*.ZIP\r\n");
  dos.AddDirectory("C:\\IN");
  EXPECT_EQ(machine.Run({"--config", "C:\\ETC\\Kestrane.cfg"}), 0);
  EXPECT_EQ(dos.Output(), Banner() + "\r\nChecking C:\\IN......\r\n\r\n");
  dos.ClearOutput();
  EXPECT_EQ(machine.Run({"--config=C:\\ETC\\NONE.CFG"}), 66);
  EXPECT_EQ(dos.Output(), Banner() + "\r\nConfig File not found!\r\n");
}

// Alone, --summary adds its line after the scan. Together with --json the console holds one
// document from the opening brace to the last newline, so the banner and the summary may appear
// only as strings inside it.
TEST(RunProgram, SummaryAndJsonTellTheEndOfTheRun) {
  ProgramRig machine;
  platform::MemoryDos& dos = machine.dos;
  dos.AddFile("C:\\KESTRANE.CFG",
              "INBOUND C:\\IN\r\nBAD_DIR C:\\BAD\r\nLOGFILE C:\\FD.LOG\r\nSAFELIST\r\n*.ZIP\r\n");
  dos.AddDirectory("C:\\IN");
  EXPECT_EQ(machine.Run({"--summary"}), 0);
  EXPECT_EQ(dos.Output(),
            Banner() + "Checking C:\\IN......\r\n\r\n" +
                "Checked 0 files: 0 kept, 0 quarantined, 0 not in the log, 0 failed\r\n");
  dos.ClearOutput();
  EXPECT_EQ(machine.Run({"--json", "--summary"}), 0);
  const std::string& document = dos.Output();
  EXPECT_TRUE(document.starts_with("{")) << document;
  EXPECT_TRUE(document.ends_with("}\n")) << document;
  EXPECT_NE(document.find("\"Checked 0 files: 0 kept, 0 quarantined, 0 not in the log, 0 failed\""),
            std::string::npos)
      << document;
  EXPECT_NE(document.find("\"exit_code\": 0"), std::string::npos) << document;
}

// Standard error gets the detail that the console report leaves out: the operation, the path and
// the DOS error number. The two streams stay apart, so a script can read one without the other.
TEST(RunProgram, ARunTimeErrorWritesOneLineToStandardError) {
  ProgramRig machine;
  platform::MemoryDos& dos = machine.dos;
  dos.AddFile("C:\\KESTRANE.CFG", "NODE 1\r\n");
  dos.FailNext(platform::DosOp::Open, "C:\\KESTRANE.CFG", platform::kAccessDenied);
  EXPECT_EQ(machine.Run({}), 5);
  EXPECT_EQ(dos.ErrorOutput(), "kestrane: Open C:\\KESTRANE.CFG: DOS error 5\n");
  // Standard output holds the report alone.
  EXPECT_EQ(dos.Output().find("kestrane:"), std::string::npos);
}

// On the host an empty setting is no place; the in-memory machine plays the host here. The
// first empty one in the order INBOUND, BAD_DIR, LOGFILE, NETPATH is named, in both modes.
TEST(RunProgram, AnEmptyPathSettingStopsTheRunBeforeAnyFileIsTouched) {
  struct Case {
    std::string config;
    std::string keyword;
  };
  // A keyword without a value counts the same as a keyword left out, as the first two rows show.
  // The fifth row sets the first three and turns on NETMESSAGE, which leaves NETPATH to be named.
  // In the last row nothing is set, and INBOUND wins because it is first in the order.
  const Case kCases[] = {
      {"BAD_DIR C:\\BAD\r\nLOGFILE C:\\FD.LOG\r\n", "INBOUND"},
      {"INBOUND\r\nLOGFILE C:\\FD.LOG\r\n", "INBOUND"},
      {"INBOUND C:\\IN\r\nLOGFILE C:\\FD.LOG\r\n", "BAD_DIR"},
      {"INBOUND C:\\IN\r\nBAD_DIR C:\\BAD\r\n", "LOGFILE"},
      {"INBOUND C:\\IN\r\nBAD_DIR C:\\BAD\r\nLOGFILE C:\\FD.LOG\r\nNETMESSAGE\r\n", "NETPATH"},
      {"NETMESSAGE\r\n", "INBOUND"},
  };
  for (const Case& c : kCases) {
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{}, std::vector<std::string>{"FILE.ZIP"}}) {
      SCOPED_TRACE(c.config + (arguments.empty() ? "check" : "query"));
      ProgramRig machine;
      platform::MemoryDos& dos = machine.dos;
      // Needed for the refusal: by default the in-memory DOS takes an empty path as a usable
      // place, and the run would go on to "Checking ......", as AnEmptySettingIsAPlaceOnDos shows.
      dos.SetEmptyPathIsAPlace(false);
      dos.AddFile("C:\\KESTRANE.CFG", c.config + "SAFELIST\r\n*.ZIP 2:250/7\r\n");
      dos.AddFile("C:\\IN\\FILE.ZIP", "PK");
      dos.AddFile("C:\\FD.LOG", "");
      EXPECT_EQ(machine.Run(arguments), 10);
      EXPECT_EQ(dos.Output(), Banner() + c.keyword + " is not set in C:\\KESTRANE.CFG\r\n");
      // Only the configuration was looked at.
      for (const std::string& call : dos.Calls()) {
        EXPECT_NE(call.find("KESTRANE.CFG"), std::string::npos) << call;
      }
      EXPECT_EQ(dos.Tones().size(), 4U);  // two single tones, each a sound and a silence
    }
  }
}

TEST(RunProgram, ALogFormatThatIsNotKnownStopsTheRunWithTen) {
  struct Case {
    std::string line;
    std::string said;
  };
  // The message gives the keyword in capitals however it was written, but the value as it stands;
  // an empty value therefore leaves two spaces before "is". "frontdoors" is one letter longer than
  // a known name, so comparing only the beginning would wrongly accept it.
  const Case kCases[] = {
      {"LOG_FORMAT Bink+\r\n", "LOG_FORMAT Bink+ is not known"},
      {"log_format\r\n", "LOG_FORMAT  is not known"},
      {"LOG_FORMAT BINKD 2\r\nLOG_FORMAT frontdoors\r\n", "LOG_FORMAT frontdoors is not known"},
  };
  for (const Case& c : kCases) {
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{}, std::vector<std::string>{"FILE.ZIP"}}) {
      SCOPED_TRACE(c.line + (arguments.empty() ? "check" : "query"));
      ProgramRig machine;
      platform::MemoryDos& dos = machine.dos;
      dos.AddFile("C:\\KESTRANE.CFG", "INBOUND C:\\IN\r\nLOGFILE C:\\FD.LOG\r\n" + c.line +
                                          "SAFELIST\r\n*.ZIP 2:250/7\r\n");
      dos.AddFile("C:\\IN\\FILE.ZIP", "PK");
      dos.AddFile("C:\\FD.LOG", "");
      EXPECT_EQ(machine.Run(arguments), 10);
      EXPECT_EQ(dos.Output(), Banner() + c.said + "\r\n");
      for (const std::string& call : dos.Calls()) {
        EXPECT_NE(call.find("KESTRANE.CFG"), std::string::npos) << call;
      }
    }
  }
}

TEST(RunProgram, AKnownLogFormatInAnyCaseGoesOn) {
  // The loop variable is a std::string, not a pointer to characters, so that it can be joined to
  // the literals around it.
  for (const std::string value : {"FRONTDOOR", "frontdoor", "FrontDoor"}) {
    SCOPED_TRACE(value);
    ProgramRig machine;
    platform::MemoryDos& dos = machine.dos;
    dos.AddFile("C:\\KESTRANE.CFG",
                "INBOUND C:\\IN\r\nLOG_FORMAT " + value + "\r\nSAFELIST\r\n*.ZIP 2:250/7\r\n");
    dos.AddDirectory("C:\\IN");
    EXPECT_EQ(machine.Run({}), 0);
    EXPECT_EQ(dos.Output(), Banner() + "Checking C:\\IN......\r\n\r\n");
  }
}

TEST(RunProgram, MatchTellsTheLinesThatAcceptAnAddress) {
  ProgramRig machine;
  platform::MemoryDos& dos = machine.dos;
  dos.AddFile("C:\\KESTRANE.CFG",
              "INBOUND C:\\IN\r\nSAFELIST\r\n*.PKT 2:250/*\r\n  ARCMAIL 2:250/11 12  \r\n\r\n"
              "*.TIC Secure 2:250/11.*\r\n*.ZIP 2:251/11\r\n");
  EXPECT_EQ(machine.Run({"--match", "2:250/11@fidonet"}), 0);
  EXPECT_EQ(dos.Output(),
            Banner() +
                "Line 3: *.PKT 2:250/* (any session)\r\n"
                "Line 4: ARCMAIL 2:250/11 12 (any session)\r\n"
                "Line 6: *.TIC Secure 2:250/11.* (password-protected sessions only)\r\n");
  // Only the configuration was looked at: no inbound, no log.
  for (const std::string& call : dos.Calls()) {
    EXPECT_NE(call.find("KESTRANE.CFG"), std::string::npos) << call;
  }
  ProgramRig other;
  other.dos.AddFile("C:\\KESTRANE.CFG", "SAFELIST\r\n*.PKT 2:250/*\r\n");
  EXPECT_EQ(other.Run({"--match", "2:250/11.1"}), 1);
  EXPECT_EQ(other.dos.Output(), Banner() + "No safe-list line accepts 2:250/11.1\r\n");
}

TEST(RunProgram, ClaimsTellsWhatAFileClaimsWithoutAConfiguration) {
  ProgramRig machine;
  platform::MemoryDos& dos = machine.dos;
  // A packet header is 58 bytes long. NOTE.PKT, with the 5 bytes of "hello", falls short of that
  // and gives exit code 1.
  std::string header(58, '\0');
  // The numbers in the header are 16-bit with the low byte first. Setting the low byte is enough
  // here because the high one is already zero.
  header[0x00] = 11;                      // node
  header[0x12] = 2;                       // packet version
  // 250 is beyond the 127 a signed char can hold, hence the cast. It also checks that the byte is
  // read back as unsigned: with the sign kept, the net would come out negative.
  header[0x14] = static_cast<char>(250);  // net
  header[0x1A] = 'S';                     // a password
  header[0x22] = 2;                       // zone
  dos.AddFile("C:\\IN\\0001ABCD.PKT", header);
  dos.AddFile("C:\\IN\\NOTE.PKT", "hello");
  EXPECT_EQ(machine.Run({"--claims", "C:\\IN\\0001ABCD.PKT"}), 0);
  EXPECT_EQ(dos.Output(),
            "C:\\IN\\0001ABCD.PKT claims 2:250/11: packet header type 2, password present\r\n");
  // Only the file was looked at.
  EXPECT_EQ(dos.Calls(), std::vector<std::string>{"Open C:\\IN\\0001ABCD.PKT"});
  dos.ClearOutput();
  EXPECT_EQ(machine.Run({"--claims", "C:\\IN\\NOTE.PKT"}), 1);
  EXPECT_EQ(dos.Output(),
            "C:\\IN\\NOTE.PKT claims nothing readable: shorter than a packet header\r\n");
}

// The counterpart of the refusal of empty settings: here INBOUND is not set, the scan goes ahead,
// and the missing path simply leaves nothing between "Checking " and the dots.
TEST(RunProgram, AnEmptySettingIsAPlaceOnDos) {
  ProgramRig machine;
  platform::MemoryDos& dos = machine.dos;
  dos.AddFile("C:\\KESTRANE.CFG", "SAFELIST\r\n*.ZIP 2:250/7\r\n");
  EXPECT_EQ(machine.Run({}), 0);
  EXPECT_EQ(dos.Output(), Banner() + "Checking ......\r\n\r\n");
}

// Keywords and file names are matched without regard to case, so c:\fd\In finds C:\FD\IN. The
// console still shows the path letter for letter as the configuration has it.
TEST(RunProgram, ShowsThePathSettingsAsWritten) {
  ProgramRig machine;
  platform::MemoryDos& dos = machine.dos;
  dos.AddFile(
      "C:\\kestrane.cfg",
      "inbound c:\\fd\\In\r\nbad_dir c:\\bad\r\nlogfile c:\\fd.log\r\nSAFELIST\r\n*.ZIP\r\n");
  dos.AddDirectory("C:\\FD\\IN");
  EXPECT_EQ(machine.Run({"/ckestrane.cfg"}), 0);
  EXPECT_EQ(dos.Output(), Banner() + "\r\nChecking c:\\fd\\In......\r\n\r\n");
}

// A FIFO or a device named like the configuration is passed over as a missing file.
TEST(RunProgram, AConfigurationThatIsNoRegularFileIsNotFound) {
  struct Case {
    std::vector<std::string> arguments;
    int exit_code;
    std::string output;
  };
  const Case kCases[] = {
      {{}, 10, std::string(kMissingDefault)},
      {{"/CKESTRANE.CFG"}, 0, "\r\nConfig File not found!\r\n"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.exit_code);
    ProgramRig machine;
    platform::MemoryDos& dos = machine.dos;
    // The name is present in the directory, so a check for existence alone would accept it; the
    // run has to ask what kind of entry it is.
    dos.AddSpecialEntry("C:\\KESTRANE.CFG");
    EXPECT_EQ(machine.Run(c.arguments), c.exit_code);
    EXPECT_EQ(dos.Output(), Banner() + c.output);
  }
}

// --- A fault of the program's own ----------------------------------------------------------

// A mover that throws stands for any fault that is no RunEnd (no memory left, a library
// that refuses its input) in the middle of a move, with the program swapped out: the run
// still ends as every run does, with one line on standard error and exit code 70, the swap
// file gone and the lock let go, and --json still tells the run.
TEST(RunProgram, AFaultOfItsOwnEndsTheRunWithSeventyAndNoAbort) {
  struct Case {
    std::vector<std::string> arguments;
  };
  const Case kCases[] = {{{}}, {{"--json"}}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.arguments.size());
    ProgramRig machine;
    platform::MemoryDos& dos = machine.dos;
    dos.AddFile("C:\\KESTRANE.CFG",
                "INBOUND C:\\IN\r\nBAD_DIR C:\\BAD\r\nLOGFILE C:\\FD.LOG\r\n"
                "EXTERNMOVE C:\\MV.EXE DPN DP\r\nSAFELIST\r\n*.ZIP 2:250/7\r\n");
    dos.AddFile("C:\\COMMAND.COM", "interpreter");
    dos.SetEnvironment("COMSPEC", "C:\\COMMAND.COM");
    dos.AddFile("C:\\MV.EXE", "mover");
    dos.AddDirectory("C:\\BAD");
    dos.AddFile("C:\\IN\\EVIL.ZIP", "PK");
    // The log says EVIL.ZIP came from 2:250/99, while the safe list accepts *.ZIP from 2:250/7
    // only. That makes the file a bad one, and the run starts the external mover, where the fault
    // is waiting.
    dos.AddFile("C:\\FD.LOG",
                "----------  Sun 05 May 91, FrontDoor 2.00\r\n"
                "+ 04:30:25  Night Owl  2:250/99\r\n"
                "* 04:30:31  RCVD EVIL.ZIP (2 bytes)\r\n");
    bool swapped_out = false;
    machine.children.SetHandler([&](const platform::ChildCommand&) -> platform::DosError {
      // The swap file has to be looked for while the mover runs, as it is gone again by the end of
      // the run. Without this check, the later test for its absence would also pass if no swap had
      // taken place.
      swapped_out = dos.Exists("C:\\KESTRANE.$$$");
      // The line break in the text is deliberate: it comes out as "?", which keeps the error to
      // one line on standard error and in the JSON document.
      throw std::runtime_error("the mover broke\nmidway");
    });
    EXPECT_EQ(machine.Run(c.arguments), 70);
    EXPECT_TRUE(swapped_out);
    EXPECT_FALSE(dos.Exists("C:\\KESTRANE.$$$"));
    EXPECT_FALSE(dos.Locked("C:\\IN"));
    EXPECT_EQ(dos.ErrorOutput(), "kestrane: internal error: the mover broke?midway\n");
    if (c.arguments.empty()) {
      EXPECT_NE(dos.Output().find("Moving bad File: EVIL.ZIP\r\n"), std::string::npos)
          << dos.Output();
    } else {
      EXPECT_NE(dos.Output().find("\"kestrane: internal error: the mover broke?midway\""),
                std::string::npos)
          << dos.Output();
      // The exit code is the last entry, so this ending shows that the document was completed
      // after the fault and not cut off in the middle.
      EXPECT_TRUE(dos.Output().ends_with("\"exit_code\": 70\n}\n")) << dos.Output();
    }
  }
}

// --- What a run that could not do its whole job ends with ----------------------------------

// The DOS form ends these runs with 0, as batch files of old expect; a run started with
// --config ends with the sysexits code of what it could not do.
TEST(RunProgram, ARunStartedWithConfigTellsWhatItCouldNotDo) {
  enum class Fault { LogMissing, LogNotOpened, FileStuck, QueryLogMissing, QueryLogNotOpened };
  struct Case {
    std::string what;
    Fault fault;
    std::string console;  // a line the run writes all the same
    int native;           // the exit code with --config
  };
  // 66 stands for input that could not be read, here the log, whether missing or refused. 73
  // stands for output that could not be made, here the quarantined copy of the file.
  const Case kCases[] = {
      {"log missing", Fault::LogMissing, "Couldn't find C:\\FD.LOG!", 66},
      {"log not to be opened", Fault::LogNotOpened, "File access denied.", 66},
      {"no move and no rename", Fault::FileStuck, "Help! I can't move or rename file", 73},
      {"query, log missing", Fault::QueryLogMissing, "File not found.", 66},
      {"query, log not to be opened", Fault::QueryLogNotOpened, "File access denied.", 66},
  };
  for (const Case& c : kCases) {
    for (const std::string form : {"--config", "/C", "default"}) {
      SCOPED_TRACE(c.what + ", " + form);
      ProgramRig machine;
      platform::MemoryDos& dos = machine.dos;
      dos.AddFile("C:\\KESTRANE.CFG", kPlainConfig);
      dos.AddDirectory("C:\\BAD");
      dos.AddFile("C:\\IN\\EVIL.ZIP", "PK");
      if (c.fault != Fault::LogMissing && c.fault != Fault::QueryLogMissing) {
        // A sender the safe list does not accept, 2:250/99 against 2:250/7, so that the check
        // really tries to move EVIL.ZIP. With an accepted sender the FileStuck case would have
        // nothing to fail at.
        dos.AddFile("C:\\FD.LOG",
                    "----------  Sun 05 May 91, FrontDoor 2.00\r\n"
                    "+ 04:30:25  Night Owl  2:250/99\r\n"
                    "* 04:30:31  RCVD EVIL.ZIP (2 bytes)\r\n");
      }
      if (c.fault == Fault::LogNotOpened || c.fault == Fault::QueryLogNotOpened) {
        dos.FailNext(platform::DosOp::Open, "C:\\FD.LOG", platform::kAccessDenied);
      }
      // Renaming the file and opening it are both refused, 100 times over, so that a repeated
      // attempt fails as well.
      if (c.fault == Fault::FileStuck) {
        dos.FailNext(platform::DosOp::Rename, "C:\\IN\\EVIL.ZIP", platform::kAccessDenied, 100);
        dos.FailNext(platform::DosOp::Open, "C:\\IN\\EVIL.ZIP", platform::kAccessDenied, 100);
      }
      std::vector<std::string> arguments;
      if (form == "--config") {
        arguments = {"--config", "C:\\KESTRANE.CFG"};
      } else if (form == "/C") {
        arguments = {"/CC:\\KESTRANE.CFG"};
      }
      const bool query = c.fault == Fault::QueryLogMissing || c.fault == Fault::QueryLogNotOpened;
      if (query && form == "/C") {
        continue;  // the query's name is the first argument: the DOS form has no /C then
      }
      if (query) {
        arguments.push_back("evil.zip");
      }
      // Only --config changes the exit code; the default name and /C both end with 0. The console
      // line below is expected in every form, so the fault is told even where the code hides it.
      EXPECT_EQ(machine.Run(arguments), form == "--config" ? c.native : 0);
      EXPECT_NE(dos.Output().find(c.console), std::string::npos) << dos.Output();
    }
  }
}

// With --summary the counting line still comes before the end that tells the fault.
TEST(RunProgram, TheSummaryIsWrittenBeforeANativeExitCode) {
  // The one file is counted as failed, not as quarantined, and the counts still add up to the
  // total: 0 + 0 + 0 + 1 = 1. Nothing may follow the summary line on the console, although the run
  // ends with 73.
  ProgramRig machine;
  platform::MemoryDos& dos = machine.dos;
  dos.AddFile("C:\\KESTRANE.CFG", kPlainConfig);
  dos.AddDirectory("C:\\BAD");
  dos.AddFile("C:\\IN\\EVIL.ZIP", "PK");
  dos.AddFile("C:\\FD.LOG",
              "+ 04:30:25  Night Owl  2:250/99\r\n* 04:30:31  RCVD EVIL.ZIP (2 bytes)\r\n");
  dos.FailNext(platform::DosOp::Rename, "C:\\IN\\EVIL.ZIP", platform::kAccessDenied, 100);
  dos.FailNext(platform::DosOp::Open, "C:\\IN\\EVIL.ZIP", platform::kAccessDenied, 100);
  EXPECT_EQ(machine.Run({"--summary", "--config", "C:\\KESTRANE.CFG"}), 73);
  EXPECT_TRUE(dos.Output().ends_with(
      "Checked 1 file: 0 kept, 0 quarantined, 0 not in the log, 1 failed\r\n"))
      << dos.Output();
}

// A missing configuration names itself on standard error, as written and as the host knows
// it; the console's lines and the exit code stay as they always were.
TEST(RunProgram, AMissingConfigurationNamesItselfOnStandardError) {
  struct Case {
    std::vector<std::string> arguments;
    bool directory;  // a directory of the name: no regular file
    int exit_code;
    std::string error;
  };
  // The name comes first as given, then in brackets as a full path: fd\kestrane.cfg becomes
  // C:\fd\kestrane.cfg with its case kept. The exit codes follow the way the file was named: 10
  // for the default, 0 for /C, 66 for --config.
  const Case kCases[] = {
      {{}, false, 10, "kestrane: KESTRANE.CFG (C:\\KESTRANE.CFG): no such file\n"},
      {{"/CC:\\FD\\KESTRANE.CFG"},
       false,
       0,
       "kestrane: C:\\FD\\KESTRANE.CFG (C:\\FD\\KESTRANE.CFG): no such file\n"},
      {{"/Cfd\\kestrane.cfg"},
       true,
       0,
       "kestrane: fd\\kestrane.cfg (C:\\fd\\kestrane.cfg): not a regular file\n"},
      // A wildcard names no file, though the directory matches it.
      {{"/CC:\\FD\\*.CFG"}, true, 0, "kestrane: C:\\FD\\*.CFG (C:\\FD\\*.CFG): no such file\n"},
      {{"--config", "C:\\FD\\KESTRANE.CFG"},
       false,
       66,
       "kestrane: C:\\FD\\KESTRANE.CFG (C:\\FD\\KESTRANE.CFG): no such file\n"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.error);
    ProgramRig machine;
    platform::MemoryDos& dos = machine.dos;
    // The directory exists in all rows, so what is missing is the file itself and not the path to
    // it.
    dos.AddDirectory("C:\\FD");
    if (c.directory) {
      dos.AddDirectory("C:\\FD\\KESTRANE.CFG");
    }
    EXPECT_EQ(machine.Run(c.arguments), c.exit_code);
    EXPECT_EQ(dos.ErrorOutput(), c.error);
    EXPECT_EQ(dos.Output().find("kestrane:"), std::string::npos);
  }
}

}  // namespace
}  // namespace kestrane::main
