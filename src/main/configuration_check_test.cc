/*
 * Drives the configuration check on an in-memory machine and compares what it tells, word for
 * word, with the lines a sysop would read. Most tests are tables: each row holds a configuration
 * text, the expected lines and, where needed, a change to the machine, and RunCases hands every
 * row to CheckLines, which builds the machine, runs the whole check and adds the counts line. Rows
 * share no machine, so their order does not matter. Line numbers in the expectations follow from
 * the text that Sound puts together, so a change there moves them. The tests at the end call the
 * smaller entry points directly: the missing file, the output, the warnings of an ordinary run and
 * the nearest keyword.
 */
#include "main/configuration_check.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "main/configuration_keywords.h"
#include "main/driver.h"
#include "platform/memory_dos.h"
#include "report/activity_log.h"
#include "support/rig.h"

namespace kestrane::main {
namespace {

// A system that a sound configuration describes: the inbound, the quarantine, the netmail
// folder, the mailer's log and a mover on PATH.
constexpr std::string_view kSound =
    "INBOUND C:\\FD\\IN\r\n"
    "BAD_DIR C:\\FD\\BAD\r\n"
    "LOGFILE C:\\FD\\FD.LOG\r\n"
    "SAFELIST\r\n"
    "*.ZIP 2:250/7\r\n";

using MachineSetup = std::function<void(platform::MemoryDos&)>;

// One row of a table, filled by position, so the order of the fields is part of every table below.
// The name serves the failure message alone.
struct Case {
  std::string name;
  std::string configuration;
  // Compared as a whole, so the order counts as well as the wording: findings about the lines come
  // before those about the system, whatever their line numbers.
  std::vector<std::string> findings;  // as written, the counts line last
  // Left out by rows that need no change to the machine: an empty std::function tests false, and
  // CheckLines then skips the call.
  MachineSetup setup = nullptr;
};

// The lines --check-config writes for a configuration file on a fresh machine.
std::vector<std::string> CheckLines(const Case& c) {
  // A new rig for each row, so rights denied or files replaced by one setup cannot reach the next
  // row.
  testing::RunRig rig;
  platform::MemoryDos& dos = rig.dos;
  dos.AddDirectory("C:\\FD\\IN");
  dos.AddDirectory("C:\\FD\\BAD");
  dos.AddDirectory("C:\\FD\\NET");
  // The log is empty, so it has no line whose shape could be judged. Rows that set LOG_FORMAT
  // BINKD can therefore use this log without a finding about its format.
  dos.AddFile("C:\\FD\\FD.LOG", "");
  dos.AddFile("C:\\BIN\\MOVER.EXE", "");
  // Rows name the mover as MOVER.EXE without a directory; this entry is what lets the check find
  // it in C:\BIN.
  dos.SetEnvironment("PATH", "C:\\BIN");
  // kFile spells out this same path as the start of the expected lines, so the two have to change
  // together.
  dos.AddFile("C:\\KESTRANE.CFG", c.configuration);
  // Runs after the sound machine is in place, because setups take rights away from the entries
  // above or add FD.LOG again with other contents or attributes. Run earlier, their changes to the
  // log would be overwritten.
  if (c.setup) {
    c.setup(dos);
  }
  // The check reads through a buffer that its caller owns; it has to outlive the call and nothing
  // more, since the findings hold strings of their own.
  std::array<char, kLogBufferSize> buffer{};
  const std::vector<Finding> findings =
      CheckConfigurationFile(dos, rig.console, rig.activity, rig.settings, buffer).Findings;
  std::vector<std::string> lines;
  for (const Finding& finding : findings) {
    lines.push_back(FindingLine(finding));
  }
  // Added even when there are no findings, so a sound configuration is expected as the one line "0
  // errors, 0 warnings" and not as an empty list.
  lines.push_back(CountsLine(findings));
  // The check touches nothing: it only reads.
  EXPECT_EQ(dos.Output(), "");
  // A list of what is allowed, not of what is forbidden: a call of a new kind fails here until
  // someone decides that it changes nothing. The blank at the end of each prefix keeps a longer
  // call name that merely begins the same way from passing. EXPECT is needed because the ASSERT
  // macros return without a value, which a function returning a vector cannot do.
  for (const std::string& call : dos.Calls()) {
    EXPECT_TRUE(call.starts_with("Open ") || call.starts_with("GetAttributes ") ||
                call.starts_with("FindFirst "))
        << call;
  }
  return lines;
}

// Goes on after a row that fails, so one run shows all the rows of a table that differ.
void RunCases(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    // The comparison below sits on one source line for all the tables, so without the name a
    // failure would not tell which row it came from.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(CheckLines(c), c.findings);
  }
}

std::string Sound(std::string_view before_safelist, std::string_view list = "*.ZIP 2:250/7\r\n") {
  return "INBOUND C:\\FD\\IN\r\nBAD_DIR C:\\FD\\BAD\r\nLOGFILE C:\\FD\\FD.LOG\r\n" +
         std::string(before_safelist) + "SAFELIST\r\n" + std::string(list);
}

// Ends with the colon, so a row goes on with a number ("4: warning: ...") or, where no line is to
// blame, with a blank (" error: ...").
const std::string kFile = "C:\\KESTRANE.CFG:";

// Guards against false alarms. NETPATH C:\NONE names no existing directory and is still no
// finding, because the netmail folder matters only once NETMESSAGE is set. Keywords and paths in
// lower case, comments with and without a blank after the semicolon, and lines of blanks alone
// must stay silent too.
TEST(CheckConfiguration, FindsNothingInASoundConfiguration) {
  RunCases({
      {"sound", std::string(kSound), {"0 errors, 0 warnings"}},
      {"with a mover and netmail",
       Sound("EXTERNMOVE MOVER.EXE P N\r\nNETMESSAGE\r\nNETPATH C:\\FD\\NET\r\n; a comment\r\n"
             ";joined\r\n\r\n   \r\n"),
       {"0 errors, 0 warnings"}},
      {"an unused NETPATH", Sound("NETPATH C:\\NONE\r\n"), {"0 errors, 0 warnings"}},
      {"every other keyword",
       Sound("SYSOP Anna Berg\r\nNET 250\r\nNODE 10\r\nMOVE_UNLISTED\r\nUSE_EMS\r\nNO_SWAP\r\n"
             "EXPRESS 600\r\nnetmessage\r\nnetpath c:\\fd\\net\r\nJOURNAL_DAYS 30\r\n"),
       {"0 errors, 0 warnings"}},
      {"an ARCMAIL line",
       Sound("", "ARCMAIL 2:250/7\r\n*.ZIP 2:250/7\r\n"),
       {"0 errors, 0 warnings"}},
  });
}

// The wording depends on how near the word is: MOVE_UNLISTD lacks one letter and badd_ir has two
// swapped, so both get "did you mean", while HELLO is four edits from NET and is told to have no
// effect. One slip can have consequences of its own. With a tab after INBOUND the whole text up to
// the next blank is one unknown word, so INBOUND is also unset. With SAFELIST misspelt the list is
// never entered, so its lines are judged as keyword lines and the missing SAFELIST is an error
// without a line.
TEST(CheckConfiguration, WarnsOfAFirstWordThatIsNoKeyword) {
  RunCases({
      {"misspelt",
       Sound("MOVE_UNLISTD\r\n"),
       {kFile + "4: warning: MOVE_UNLISTD: did you mean MOVE_UNLISTED?", "0 errors, 1 warning"}},
      {"swapped letters, as written",
       Sound("badd_ir C:\\X\r\nnet_path C:\\X\r\n"),
       {kFile + "4: warning: badd_ir: did you mean BAD_DIR?",
        kFile + "5: warning: net_path: did you mean NETPATH?", "0 errors, 2 warnings"}},
      {"far from every keyword",
       Sound("HELLO WORLD\r\n"),
       {kFile + "4: warning: HELLO is no keyword, so the line has no effect (the nearest keyword "
                "is NET)",
        "0 errors, 1 warning"}},
      {"joined by a tab",
       "INBOUND\tC:\\FD\\IN\r\nBAD_DIR C:\\FD\\BAD\r\nLOGFILE C:\\FD\\FD.LOG\r\nSAFELIST\r\n*.ZIP "
       "2:250/7\r\n",
       {kFile + "1: warning: INBOUND: a tab is no blank and does not end the keyword; did you "
                "mean INBOUND?",
        kFile + " error: INBOUND is not set", "1 error, 1 warning"}},
      {"a misspelt SAFELIST leaves the list lines as keyword lines",
       "INBOUND C:\\FD\\IN\r\nBAD_DIR C:\\FD\\BAD\r\nLOGFILE C:\\FD\\FD.LOG\r\nSAFELSIT\r\n"
       "MASK.ZIP 2:250/7\r\n",
       {kFile + "4: warning: SAFELSIT: did you mean SAFELIST?",
        kFile +
            "5: warning: MASK.ZIP is no keyword, so the line has no effect (the nearest keyword "
            "is SYSOP)",
        kFile + " error: there is no SAFELIST line, so nothing is checked", "1 error, 2 warnings"}},
  });
}

// Blanks at the end do two different things. After a keyword alone they make the line no keyword
// line, so the setting is lost. After a value they become part of it: "LOGFILE C:\FD\FD.LOG "
// names a file whose name ends in a blank, which is why a second finding says that it does not
// exist and why two blanks stand before "does". Words too many depend on the keyword: SYSOP takes
// two, so of "John Smith Jr" only Jr is lost, while INBOUND takes one. USE_EMS takes none, and
// there the blank at the end gets no warning of its own.
TEST(CheckConfiguration, WarnsOfBlanksAndWordsThatALineLoses) {
  RunCases({
      {"a flag with blanks after it",
       Sound("MOVE_UNLISTED  \r\n"),
       {kFile + "4: warning: MOVE_UNLISTED: blanks at the end of the line make it no keyword line, "
                "so it sets nothing",
        "0 errors, 1 warning"}},
      {"a keyword alone with a blank",
       Sound("EXPRESS \r\n"),
       {kFile + "4: warning: EXPRESS: blanks at the end of the line make it no keyword line, so it "
                "sets nothing",
        "0 errors, 1 warning"}},
      {"SAFELIST with a blank after it",
       "INBOUND C:\\FD\\IN\r\nBAD_DIR C:\\FD\\BAD\r\nLOGFILE C:\\FD\\FD.LOG\r\nSAFELIST \r\n",
       {kFile +
            "4: warning: SAFELIST: blanks at the end of the line make it no keyword line, so no "
            "safe list follows and nothing is checked",
        kFile + " error: there is no SAFELIST line, so nothing is checked", "1 error, 1 warning"}},
      {"a value with a blank after it",
       Sound("NET 170 \r\n"),
       {kFile + "4: warning: NET: blanks at the end of the line become part of its value",
        "0 errors, 1 warning"}},
      {"a path with a blank after it",
       "INBOUND C:\\FD\\IN\r\nBAD_DIR C:\\FD\\BAD\r\nLOGFILE C:\\FD\\FD.LOG \r\nSAFELIST\r\n*.ZIP "
       "2:250/7\r\n",
       {kFile + "3: warning: LOGFILE: blanks at the end of the line become part of its value",
        kFile + "3: error: LOGFILE C:\\FD\\FD.LOG  does not exist, and Kestrane never creates it",
        "1 error, 1 warning"}},
      {"words after a value",
       Sound("SYSOP John Smith Jr\r\nINBOUND C:\\FD\\IN C:\\OTHER\r\n"),
       {kFile + "4: warning: SYSOP: the words after its value are ignored: Jr",
        kFile + "5: warning: INBOUND: the words after its value are ignored: C:\\OTHER",
        "0 errors, 2 warnings"}},
      {"words after a flag",
       Sound("USE_EMS yes please \r\n"),
       {kFile + "4: warning: USE_EMS takes no value, so what follows it is ignored: yes please",
        "0 errors, 1 warning"}},
  });
}

TEST(CheckConfiguration, WarnsOfAMaskGivenTwice) {
  RunCases({
      {"in another letter case",
       Sound("", "*.ZIP 2:250/7\r\n*.TIC 2:250/7\r\n*.zip 2:250/8\r\n"),
       {kFile +
            "7: warning: *.zip: the same mask as on line 5; a file it matches is kept only when "
            "both lines list its sender",
        "0 errors, 1 warning"}},
      {"three times, each naming the first",
       Sound("", "*.ZIP 2:250/7\r\n*.ZIP 2:250/8\r\n*.Zip 2:250/9\r\n"),
       {kFile +
            "6: warning: *.ZIP: the same mask as on line 5; a file it matches is kept only when "
            "both lines list its sender",
        kFile +
            "7: warning: *.Zip: the same mask as on line 5; a file it matches is kept only when "
            "both lines list its sender",
        "0 errors, 2 warnings"}},
  });
}

TEST(CheckConfiguration, WarnsWhereTheQuarantineIsNoPlaceToRenameInto) {
  RunCases({
      {"another drive",
       Sound("BAD_DIR D:\\BAD\r\n"),
       {kFile +
            "4: warning: BAD_DIR D:\\BAD is on another file system than INBOUND C:\\FD\\IN: every "
            "move will copy the file",
        "0 errors, 1 warning"},
       [](platform::MemoryDos& dos) { dos.AddDirectory("D:\\BAD"); }},
      {"the inbound itself, spelt otherwise",
       Sound("BAD_DIR c:\\fd\\..\\FD\\in\r\n"),
       {kFile +
            "4: warning: BAD_DIR c:\\fd\\..\\FD\\in is the INBOUND directory: a file that fails "
            "the check stays there, renamed to .BAD",
        "0 errors, 1 warning"}},
  });
}

TEST(CheckConfiguration, FindsDirectoriesARunCannotUse) {
  // Makes a setup that takes the given rights away from one path. Path and rights are captured by
  // value, because the setup runs in CheckLines, long after this call has returned.
  const auto deny = [](std::string path, std::uint8_t rights) -> MachineSetup {
    return [path, rights](platform::MemoryDos& dos) { dos.DenyAccess(path, rights); };
  };
  RunCases({
      {"no INBOUND line",
       "BAD_DIR C:\\FD\\BAD\r\nLOGFILE C:\\FD\\FD.LOG\r\nSAFELIST\r\n*.ZIP 2:250/7\r\n",
       {kFile + " error: INBOUND is not set", "1 error, 0 warnings"}},
      {"an empty BAD_DIR",
       "INBOUND C:\\FD\\IN\r\nBAD_DIR\r\nLOGFILE C:\\FD\\FD.LOG\r\nSAFELIST\r\n*.ZIP 2:250/7\r\n",
       {kFile + "2: error: BAD_DIR is not set", "1 error, 0 warnings"}},
      {"the last line counts",
       Sound("INBOUND C:\\FD\\NONE\r\n"),
       {kFile + "4: error: INBOUND C:\\FD\\NONE does not exist", "1 error, 0 warnings"}},
      {"a file for a directory",
       Sound("BAD_DIR C:\\FD\\FD.LOG\r\n"),
       {kFile + "4: error: BAD_DIR C:\\FD\\FD.LOG is not a directory", "1 error, 0 warnings"}},
      {"an inbound that cannot be listed",
       std::string(kSound),
       {kFile + "1: error: INBOUND C:\\FD\\IN cannot be listed by this user",
        "1 error, 0 warnings"},
       deny("C:\\FD\\IN", platform::kMayRead)},
      {"an inbound that cannot be written",
       std::string(kSound),
       {kFile + "1: error: INBOUND C:\\FD\\IN cannot be written by this user",
        "1 error, 0 warnings"},
       deny("C:\\FD\\IN", platform::kMayWrite)},
      {"a quarantine that cannot be written",
       std::string(kSound),
       {kFile + "2: error: BAD_DIR C:\\FD\\BAD cannot be written by this user",
        "1 error, 0 warnings"},
       deny("c:\\fd\\bad", platform::kMayWrite)},
      {"netmail without NETPATH",
       Sound("NETMESSAGE\r\n"),
       {kFile + " error: NETPATH is not set", "1 error, 0 warnings"}},
      {"a netmail folder that cannot be written",
       Sound("NETMESSAGE\r\nNETPATH C:\\FD\\NET\r\n"),
       {kFile + "5: error: NETPATH C:\\FD\\NET cannot be written by this user",
        "1 error, 0 warnings"},
       deny("C:\\FD\\NET", platform::kMayWrite)},
  });
}

// A run needs to read the log and to write it, so a read-only file and one without read rights end
// in the same message. A missing log is an error because the run does not create it. The row with
// a directory shows that an existing entry is not enough.
TEST(CheckConfiguration, FindsALogARunCannotUse) {
  RunCases({
      {"no LOGFILE line",
       "INBOUND C:\\FD\\IN\r\nBAD_DIR C:\\FD\\BAD\r\nSAFELIST\r\n*.ZIP 2:250/7\r\n",
       {kFile + " error: LOGFILE is not set", "1 error, 0 warnings"}},
      {"a missing log",
       Sound("LOGFILE C:\\FD\\NONE.LOG\r\n"),
       {kFile + "4: error: LOGFILE C:\\FD\\NONE.LOG does not exist, and Kestrane never creates it",
        "1 error, 0 warnings"}},
      {"a directory",
       Sound("LOGFILE C:\\FD\r\n"),
       {kFile + "4: error: LOGFILE C:\\FD is a directory, not a file", "1 error, 0 warnings"}},
      {"a read-only log",
       std::string(kSound),
       {kFile + "3: error: LOGFILE C:\\FD\\FD.LOG cannot be read and written by this user",
        "1 error, 0 warnings"},
       [](platform::MemoryDos& dos) { dos.AddFile("C:\\FD\\FD.LOG", "", platform::kReadOnly); }},
      {"a log that cannot be read",
       std::string(kSound),
       {kFile + "3: error: LOGFILE C:\\FD\\FD.LOG cannot be read and written by this user",
        "1 error, 0 warnings"},
       [](platform::MemoryDos& dos) { dos.DenyAccess("C:\\FD\\FD.LOG", platform::kMayRead); }},
  });
}

// The last MiB of the log is read for the shape of its lines: a log in another format names
// no file, and the run would find every file not in the log.
TEST(CheckConfiguration, FindsALogInAnotherFormat) {
  // Makes a setup that puts text in place of the empty log. The text is captured by value for the
  // same reason as in the test of the directories.
  const auto log = [](std::string text) -> MachineSetup {
    return [text](platform::MemoryDos& dos) { dos.AddFile("C:\\FD\\FD.LOG", text); };
  };
  // Lines that end with LF, as binkd writes them; the FrontDoor sample below ends its lines with
  // CR LF. The difference matters, as one row takes FrontDoor lines, ends them with LF and expects
  // a message about the line ends instead of one about another format.
  const std::string kBinkd =
      "\n+ 24 Mar 08:22:25 [2751] rcvd: 0001abcd.pkt (3, 3.00 CPS, 2:250/11@fidonet)\n";
  const std::string kFrontDoor =
      "+ 02:04:15  Hub  2:250/11@fidonet\r\n* 02:04:20  RCVD 0001ABCD.MO1 (151 bytes)\r\n";
  // Both directions are covered, as are both matching pairs, so the advice has to follow from the
  // lines in the log and not from the configured format alone.
  RunCases({
      {"a binkd log",
       std::string(kSound),
       {kFile + "3: error: LOGFILE looks like a binkd log: set LOG_FORMAT BINKD",
        "1 error, 0 warnings"},
       log(kBinkd)},
      {"a FrontDoor log read as binkd's",
       Sound("LOG_FORMAT BINKD\r\n"),
       {kFile + "3: error: LOGFILE looks like a FrontDoor log: set LOG_FORMAT FRONTDOOR",
        "1 error, 0 warnings"},
       log(kFrontDoor)},
      {"a FrontDoor log with LF line ends",
       std::string(kSound),
       {kFile + "3: error: LOGFILE's lines end with LF: a FrontDoor log ends them with CR LF",
        "1 error, 0 warnings"},
       log("+ 02:04:15  Hub  2:250/11@fidonet\n* 02:04:20  RCVD 0001ABCD.MO1 (151 bytes)\n")},
      {"a FrontDoor log", std::string(kSound), {"0 errors, 0 warnings"}, log(kFrontDoor)},
      {"a binkd log read as binkd's",
       Sound("LOG_FORMAT BINKD\r\n"),
       {"0 errors, 0 warnings"},
       log(kBinkd)},
      // A log that cannot be read is told once, by its rights.
      {"a log that cannot be read",
       std::string(kSound),
       {kFile + "3: error: LOGFILE C:\\FD\\FD.LOG cannot be read and written by this user",
        "1 error, 0 warnings"},
       [&](platform::MemoryDos& dos) {
         // The contents alone would give the "looks like a binkd log" error, so the single
         // expected line proves that the shape is not judged once the rights have failed. kBinkd
         // is captured by reference, which holds because RunCases runs the setup before this test
         // body ends.
         dos.AddFile("C:\\FD\\FD.LOG", kBinkd);
         dos.DenyAccess("C:\\FD\\FD.LOG", platform::kMayRead);
       }},
  });
}

// A mover that is not found is told as the configuration writes it. One that is found but may not
// be run is told with the full path where the search met it: MOVER.EXE becomes C:\BIN\MOVER.EXE,
// so the sysop knows which file needs the right.
TEST(CheckConfiguration, FindsAMoverThatCannotRun) {
  RunCases({
      {"not on PATH",
       Sound("EXTERNMOVE NOMOVER.EXE P N\r\n"),
       {kFile + "4: error: EXTERNMOVE program NOMOVER.EXE is not found, here or on PATH",
        "1 error, 0 warnings"}},
      {"not to be run",
       Sound("EXTERNMOVE MOVER.EXE P N\r\n"),
       {kFile + "4: error: EXTERNMOVE program C:\\BIN\\MOVER.EXE cannot be run by this user",
        "1 error, 0 warnings"},
       [](platform::MemoryDos& dos) { dos.DenyAccess("C:\\BIN\\MOVER.EXE", platform::kMayRun); }},
  });
}

// The missing drive is told instead of "does not exist" or "is not found", so there is one error
// and not two. The path keeps the spelling of the configuration, while the letter is raised for
// the drive and the variable: r:\move.exe gives R: and KESTRANE_DRIVE_R.
TEST(CheckConfiguration, FindsADriveTheMachineDoesNotHave) {
  RunCases({
      {"the inbound",
       Sound("INBOUND Q:\\IN\r\n"),
       {kFile +
            "4: error: INBOUND Q:\\IN is on drive Q:, but KESTRANE_DRIVE_Q is not set (the drive "
            "would be the host's /)",
        "1 error, 0 warnings"}},
      {"the mover, in lower case",
       Sound("EXTERNMOVE r:\\move.exe P N\r\n"),
       {kFile + "4: error: EXTERNMOVE r:\\move.exe is on drive R:, but KESTRANE_DRIVE_R is not set "
                "(the drive would be the host's /)",
        "1 error, 0 warnings"}},
  });
}

// A bad node is an error by itself; "lists nobody" comes on top only when the line has no node
// left that can match. So 280/1@fidonet alone gives two errors, while 2:250/hub beside 2:250/7
// gives one. A mask that holds a path or a drive is told as matching no name, and its good node
// brings no further finding.
TEST(CheckConfiguration, FindsSafeListLinesThatListNobody) {
  // Holds the text without "error: ", which the rows add; the constant of the same name in the
  // next test includes it.
  const std::string kNobody = "this line lists nobody, every matching file will be quarantined";
  RunCases({
      {"a mask alone",
       Sound("", "*.ZIP\r\n"),
       {kFile + "5: error: " + kNobody, "1 error, 0 warnings"}},
      // A domain is matched now; a node that is no pattern still cannot match one.
      {"a domain", Sound("", "*.ZIP 2:280/1@fidonet\r\n"), {"0 errors, 0 warnings"}},
      {"patterns",
       Sound("", "*.ZIP 2:* 2:250/*.* 2:250/11.* *@fidonet *\r\n"),
       {"0 errors, 0 warnings"}},
      {"a domain without a zone",
       Sound("", "*.ZIP 280/1@fidonet\r\n"),
       {kFile + "5: error: 280/1@fidonet: a node is written zone:net/node.point@domain, and this "
                "one has no zone",
        kFile + "5: error: " + kNobody, "2 errors, 0 warnings"}},
      {"a star inside a number",
       Sound("", "*.ZIP 2:250/7 2:250/1*\r\n"),
       {kFile + "5: error: 2:250/1*: a node is written zone:net/node.point@domain, each part a "
                "number or *",
        "1 error, 0 warnings"}},
      {"letters beside a good node",
       Sound("", "*.ZIP 2:250/7 2:250/hub\r\n"),
       {kFile + "5: error: 2:250/hub: a node is written zone:net/node.point@domain, and an "
                "address holds no letters",
        "1 error, 0 warnings"}},
      {"a mask with a path",
       Sound("", "in\\*.ZIP 2:250/7\r\nC:*.TIC 2:250/7\r\n"),
       {kFile + "5: error: mask in\\*.ZIP holds \"\\\", so it can match no name",
        kFile + "6: error: mask C:*.TIC holds \":\", so it can match no name",
        "2 errors, 0 warnings"}},
  });
}

// Nodes as other lists write them can never match a sender: each is named as written, with
// the form the list reads and, where one slip explains it, what was meant.
TEST(CheckConfiguration, FindsNodesWrittenAsOtherListsWriteThem) {
  // "error: " is part of this constant, so a row joins it straight after the line number.
  const std::string kNobody =
      "error: this line lists nobody, every matching file will be quarantined";
  // The beginning shared by several messages. What follows depends on the slip: a suggestion where
  // one change explains it, otherwise the part that is missing.
  const std::string kForm = "a node is written zone:net/node.point@domain";
  // A bare number takes zone and net from the node before it, and suggestions do the same: after
  // 2:250/10 the word "11." is answered with 2:250/11. In "403 9:110/20 22" nothing comes before
  // 403, so it is an error, but 22 is completed and the line still lists somebody. A comma
  // followed by a blank spoils only the word it sticks to, whereas 2:250/11,2:250/12 is one word,
  // so that line loses both nodes.
  RunCases({
      {"commas, on an ARCMAIL line",
       Sound("", "ARCMAIL 2:250/11,2:250/12\r\n"),
       {kFile + "5: error: 2:250/11,2:250/12: nodes are separated by blanks: 2:250/11 2:250/12",
        kFile + "5: " + kNobody, "2 errors, 0 warnings"}},
      {"a comma and a blank",
       Sound("", "*.PKT 2:250/11, 2:250/12\r\n"),
       {kFile + "5: error: 2:250/11,: nodes are separated by blanks: 2:250/11",
        "1 error, 0 warnings"}},
      {"a tab",
       Sound("", "*.PKT 2:250/11\t12\r\n"),
       {kFile + "5: error: 2:250/11\t12: nodes are separated by blanks: 2:250/11 12",
        kFile + "5: " + kNobody, "2 errors, 0 warnings"}},
      {"semicolons between bare numbers",
       Sound("", "*.PKT 2:250/10 11;12\r\n"),
       {kFile + "5: error: 11;12: nodes are separated by blanks: 11 12", "1 error, 0 warnings"}},
      {"no zone",
       Sound("", "*.PKT 250/11\r\n"),
       {kFile + "5: error: 250/11: " + kForm + ", and this one has no zone",
        kFile + "5: " + kNobody, "2 errors, 0 warnings"}},
      {"a colon for the slash",
       Sound("", "*.PKT 2:250:11\r\n"),
       {kFile + "5: error: 2:250:11: " + kForm + "; did you mean 2:250/11?",
        kFile + "5: " + kNobody, "2 errors, 0 warnings"}},
      {"a dot for the colon",
       Sound("", "*.PKT 2.250/11\r\n"),
       {kFile + "5: error: 2.250/11: " + kForm + "; did you mean 2:250/11?",
        kFile + "5: " + kNobody, "2 errors, 0 warnings"}},
      {"a dot at the end",
       Sound("", "*.PKT 2:250/11.\r\n"),
       {kFile + "5: error: 2:250/11.: " + kForm + "; did you mean 2:250/11?",
        kFile + "5: " + kNobody, "2 errors, 0 warnings"}},
      {"a bare number with a dot, completed from the node before it",
       Sound("", "*.PKT 2:250/10 11.\r\n"),
       {kFile + "5: error: 11.: " + kForm + "; did you mean 2:250/11?", "1 error, 0 warnings"}},
      {"a bare number before any net",
       Sound("", "*.TIC 403 9:110/20 22\r\n"),
       {kFile + "5: error: 403: a bare node number takes its zone and net from a zone:net/node "
                "before it on the line, and none comes before it",
        "1 error, 0 warnings"}},
      {"every form the list reads",
       Sound("", "*.PKT 2:250/11 12 2:251/5 7 2:* * 2:250/*.* 2:250/11.*@fidonet 2:250/11.3\r\n"),
       {"0 errors, 0 warnings"}},
  });
}

// Only a node's first 20 characters count: what stands after them is lost, and what is left
// may be no pattern at all.
TEST(CheckConfiguration, WarnsOfANodeLongerThanItsTwentyCharacters) {
  RunCases({
      {"still a pattern",
       Sound("", "*.PKT 2:250/11@fidonet.example\r\n"),
       {kFile + "5: warning: 2:250/11@fidonet.example: only the first 20 characters of a node "
                "count: 2:250/11@fidonet.exa",
        "0 errors, 1 warning"}},
      {"no pattern when cut",
       Sound("", "*.PKT 2:250/7 65535:65535/65535.1@f\r\n"),
       {kFile + "5: warning: 65535:65535/65535.1@f: only the first 20 characters of a node "
                "count: 65535:65535/65535.1@",
        kFile + "5: error: 65535:65535/65535.1@f: a node is written zone:net/node.point@domain, "
                "and its first 20 characters, which count, are none",
        "1 error, 1 warning"}},
      {"a bare number that its net makes long",
       Sound("", "*.PKT 65535:65535/1 65535.65535\r\n"),
       {kFile + "5: warning: 65535.65535: only the first 20 characters of a node count: "
                "65535:65535/65535.65",
        "0 errors, 1 warning"}},
  });
}

// A configuration whose safe list has no entry lists no file, and the run ends as if all
// were well.
TEST(CheckConfiguration, FindsAConfigurationThatChecksNothing) {
  const std::string kPlaces =
      "INBOUND C:\\FD\\IN\r\nBAD_DIR C:\\FD\\BAD\r\nLOGFILE C:\\FD\\FD.LOG\r\n";
  // Has no line number, since no line can be blamed for one that is not there. Where SAFELIST is
  // present but empty, the error stands at its line instead.
  const std::string kNoList = kFile + " error: there is no SAFELIST line, so nothing is checked";
  // A line of blanks and a tab does not count as a list line, so SAFELIST followed by such lines
  // is as empty as at the end of the file. A blank before SAFELIST does no harm, unlike one after
  // it.
  RunCases({
      {"no SAFELIST line", kPlaces, {kNoList, "1 error, 0 warnings"}},
      {"misspelt",
       kPlaces + "SAFE_LIST\r\n*.ZIP 2:250/7\r\n",
       {kFile + "4: warning: SAFE_LIST: did you mean SAFELIST?",
        kFile + "5: warning: *.ZIP is no keyword, so the line has no effect (the nearest keyword "
                "is SYSOP)",
        kNoList, "1 error, 2 warnings"}},
      {"the last line",
       kPlaces + "SAFELIST\r\n",
       {kFile + "4: error: SAFELIST: no safe-list line follows it, so nothing is checked",
        "1 error, 0 warnings"}},
      {"followed by blank lines only",
       kPlaces + "SAFELIST\r\n\r\n  \t\r\n",
       {kFile + "4: error: SAFELIST: no safe-list line follows it, so nothing is checked",
        "1 error, 0 warnings"}},
      {"a blank before it is no harm",
       kPlaces + " SAFELIST\r\n*.ZIP 2:250/7\r\n",
       {"0 errors, 0 warnings"}},
  });
}

TEST(CheckConfiguration, WarnsOfMoveUnlistedWithABinkdLog) {
  const std::string kWarning =
      "warning: MOVE_UNLISTED with LOG_FORMAT BINKD: a file that binkd has just stored for a "
      "session still going has no rcvd: line yet, and would be quarantined";
  RunCases({
      {"binkd",
       Sound("MOVE_UNLISTED\r\nLOG_FORMAT BINKD\r\n"),
       {kFile + "4: " + kWarning, "0 errors, 1 warning"}},
      {"frontdoor", Sound("MOVE_UNLISTED\r\n"), {"0 errors, 0 warnings"}},
      {"binkd alone", Sound("LOG_FORMAT BINKD\r\n"), {"0 errors, 0 warnings"}},
  });
}

TEST(CheckConfiguration, WarnsOfAJournalDaysValueThatIsNoNumberOfDays) {
  // Begins with the blank that separates it from the value. In the row without a value the message
  // therefore has two blanks after JOURNAL_DAYS.
  const std::string kKept =
      " is no number of days from 0 to 32767: the journal keeps receipts "
      "for 90 days";
  RunCases({
      {"a number", Sound("JOURNAL_DAYS 30\r\n"), {"0 errors, 0 warnings"}},
      {"none at all",
       Sound("JOURNAL_DAYS\r\n"),
       {kFile + "4: warning: JOURNAL_DAYS " + kKept, "0 errors, 1 warning"}},
      {"too many",
       Sound("JOURNAL_DAYS 40000\r\n"),
       {kFile + "4: warning: JOURNAL_DAYS 40000" + kKept, "0 errors, 1 warning"}},
      {"the last one counts",
       Sound("JOURNAL_DAYS x\r\nJOURNAL_DAYS 5\r\n"),
       {"0 errors, 0 warnings"}},
      {"the last one is none",
       Sound("journal_days 5\r\nJOURNAL_DAYS weeks\r\n"),
       {kFile + "5: warning: JOURNAL_DAYS weeks" + kKept, "0 errors, 1 warning"}},
  });
}

TEST(CheckConfiguration, WarnsThatExpressHasNoEffectWithAJournal) {
  RunCases({
      {"with a register",
       Sound("EXPRESS 8192\r\nSTATE_FILE C:\\STATE.DB\r\n"),
       {kFile + "4: warning: EXPRESS has no effect with STATE_FILE: the log journal reads only "
                "what the log gained since the last run",
        "0 errors, 1 warning"}},
      {"without one", Sound("EXPRESS 8192\r\n"), {"0 errors, 0 warnings"}},
      {"a register alone", Sound("STATE_FILE C:\\STATE.DB\r\n"), {"0 errors, 0 warnings"}},
  });
}

// Format names are read without regard to letter case, and an unknown one is quoted as written. An
// empty value is unknown as well; the two blanks in its message enclose the empty text.
TEST(CheckConfiguration, FindsALogFormatThatIsNotKnown) {
  RunCases({
      {"frontdoor", Sound("LOG_FORMAT FrontDoor\r\n"), {"0 errors, 0 warnings"}},
      {"binkd", Sound("log_format binkd\r\n"), {"0 errors, 0 warnings"}},
      {"another",
       Sound("LOG_FORMAT Bink+\r\n"),
       {kFile + "4: error: LOG_FORMAT Bink+ is not known", "1 error, 0 warnings"}},
      {"none",
       Sound("LOG_FORMAT\r\n"),
       {kFile + "4: error: LOG_FORMAT  is not known", "1 error, 0 warnings"}},
  });
}

// SECURE is a flag only next to the mask, in any letter case. After a node it is read as another
// node and told as misplaced; the error about the FrontDoor log is then absent, since the line
// asks for no verification, and 2:250/7 still lists a sender. With LOG_FORMAT BINKD the flag gives
// no finding.
TEST(CheckConfiguration, FindsASecureLineThatAFrontDoorLogCannotVerify) {
  const std::string kVerifiesNobody =
      "5: error: SECURE: a FrontDoor log shows no password-protected session, so this line "
      "verifies nobody";
  RunCases({
      {"frontdoor",
       Sound("", "*.TIC secure 2:250/7\r\n"),
       {kFile + kVerifiesNobody, "1 error, 0 warnings"}},
      {"arcmail, one line",
       Sound("", "ARCMAIL SECURE 2:250/7\r\n"),
       {kFile + kVerifiesNobody, "1 error, 0 warnings"}},
      {"binkd",
       Sound("LOG_FORMAT BINKD\r\n", "*.TIC SECURE 2:250/7\r\n"),
       {"0 errors, 0 warnings"}},
      // Elsewhere on the line the word is a node, and no address.
      {"later on the line",
       Sound("", "*.TIC 2:250/7 SECURE\r\n"),
       {kFile +
            "5: error: SECURE: SECURE counts only right after the mask (SECURE and CLAIMS, each "
            "once, in either order)",
        "1 error, 0 warnings"}},
  });
}

TEST(CheckConfiguration, WarnsWhereClaimsCoversAMaskWhoseFilesCarryNoClaim) {
  // Follows directly on the mask, which the message quotes as written, hence the blank at the
  // start.
  const std::string kNoClaim =
      " finds carry no claim that Kestrane reads (a packet *.PKT, a TIC file *.TIC, an ARCmail "
      "bundle or *.ZIP), so CLAIMS checks none of them";
  RunCases({
      {"packets", Sound("", "*.PKT CLAIMS 2:250/7\r\n"), {"0 errors, 0 warnings"}},
      {"bundles", Sound("", "ARCMAIL claims 2:250/7\r\n"), {"0 errors, 0 warnings"}},
      {"tic files, beside SECURE",
       Sound("LOG_FORMAT BINKD\r\n", "*.TIC SECURE CLAIMS 2:250/7\r\n"),
       {"0 errors, 0 warnings"}},
      {"every file", Sound("", "*.* CLAIMS 2:250/7\r\n"), {"0 errors, 0 warnings"}},
      {"lha archives",
       Sound("", "*.LZH CLAIMS 2:250/7\r\n"),
       {kFile + "5: warning: CLAIMS: the files that *.LZH" + kNoClaim, "0 errors, 1 warning"}},
      {"nodelist diffs",
       Sound("", "NODEDIFF.A?? Claims 2:250/7\r\n"),
       {kFile + "5: warning: CLAIMS: the files that NODEDIFF.A??" + kNoClaim,
        "0 errors, 1 warning"}},
      {"without CLAIMS", Sound("", "*.LZH 2:250/7\r\n"), {"0 errors, 0 warnings"}},
      // Elsewhere on the line the word is a node, and no address.
      {"after a node",
       Sound("", "*.PKT 2:250/7 CLAIMS\r\n"),
       {kFile +
            "5: error: CLAIMS: CLAIMS counts only right after the mask (SECURE and CLAIMS, each "
            "once, in either order)",
        "1 error, 0 warnings"}},
  });
}

// The name is a full path to a file that the machine does not have. FileRead is what tells this
// case from a file that was read and has errors, since both come back as findings.
TEST(CheckConfiguration, AMissingFileIsAnError) {
  testing::RunRig rig;
  rig.settings.ConfigFileName = "C:\\ETC\\NONE.CFG";
  std::array<char, kLogBufferSize> buffer{};
  const ConfigurationCheck check =
      CheckConfigurationFile(rig.dos, rig.console, rig.activity, rig.settings, buffer);
  EXPECT_FALSE(check.FileRead);
  const std::vector<Finding>& findings = check.Findings;
  // ASSERT and not EXPECT: with an empty list the next check would read findings[0] out of range.
  ASSERT_EQ(findings.size(), 1u);
  EXPECT_EQ(FindingLine(findings[0]),
            "C:\\ETC\\NONE.CFG: error: the configuration file is not found, here or on PATH");
  EXPECT_TRUE(HasError(findings));
  EXPECT_EQ(rig.dos.Output(), "");
}

// The warning is given before the error and has to come out first, so the writer keeps the order
// it is handed and does not sort by severity. One of each also tests the singular in the counts
// line.
TEST(CheckConfiguration, WritesOneLinePerFindingAndTheCounts) {
  platform::MemoryDos dos;
  run::Console console(dos);
  // Findings are filled by position: file, line, level, text. The empty braces make a finding
  // without a line, so its output has no number.
  WriteFindings(console,
                {{"K.CFG", 3, Severity::Warning, "a"}, {"K.CFG", {}, Severity::Error, "b"}});
  EXPECT_EQ(dos.Output(), "K.CFG:3: warning: a\r\nK.CFG: error: b\r\n1 error, 1 warning\r\n");
}

TEST(ConfigurationWarnings, AreTheWarningsOfTheCheckWithoutItsSystemErrors) {
  platform::MemoryDos dos;
  dos.AddDirectory("C:\\FD\\IN");
  dos.AddDirectory("D:\\BAD");
  run::Settings settings;
  settings.ConfigFileName = "C:\\KESTRANE.CFG";
  settings.InboundDir = "C:\\FD\\IN";
  settings.BadDir = "D:\\BAD";
  // Written by hand, as nothing is read here, so it has to agree with the settings above: they
  // supply the directories, the lines supply the numbers. The last value of each row is true for
  // the lines of the safe list.
  const ConfigurationText text = {
      {1, "INBOUND C:\\FD\\IN", false},
      {2, "BAD_DIR D:\\BAD", false},
      {3, "NETMESAGE", false},
      {4, "SAFELIST", false},
      {5, "*.ZIP", true},
      {6, "*.zip 2:250/7", true},
  };
  std::vector<std::string> lines;
  for (const Finding& finding : ConfigurationWarnings(dos, settings, text)) {
    lines.push_back(FindingLine(finding));
  }
  EXPECT_EQ(lines,
            (std::vector<std::string>{
                kFile + "3: warning: NETMESAGE: did you mean NETMESSAGE?",
                kFile + "6: warning: *.zip: the same mask as on line 5; a file it matches is "
                        "kept only when both lines list its sender",
                kFile + "2: warning: BAD_DIR D:\\BAD is on another file system than INBOUND "
                        "C:\\FD\\IN: every move will copy the file",
            }));
  // Only questions that the machine does not record as calls: no missing LOGFILE is told.
  EXPECT_TRUE(dos.Calls().empty());
}

// All rows but the last are one edit from their keyword: SAFELSIT has two letters swapped, BADDIR
// and NOSWAP lack an underscore, LOG_FILE and INBOUNDS have a character too many, and NE lacks its
// T. The last row depends on the order of the keyword table, so moving STATE_FILE behind SAFELIST
// there would break it.
TEST(NearestKeyword, TakesTheFewestEditsAndTheFirstOnATie) {
  struct Case {
    std::string word;
    std::string nearest;
  };
  const Case kCases[] = {
      {"SAFELSIT", "SAFELIST"},
      {"INBOUNDS", "INBOUND"},
      {"BADDIR", "BAD_DIR"},
      {"LOG_FILE", "LOGFILE"},
      {"NOSWAP", "NO_SWAP"},
      {"NE", "NET"},
      // Three edits from STATE_FILE and from SAFELIST: the reader tests STATE_FILE first.
      {"SAFEFILE", "STATE_FILE"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.word);
    EXPECT_EQ(NearestKeyword(c.word), c.nearest);
  }
}

// Every keyword the reader knows is one the check knows, as the nearest keyword to itself
// and with no finding about its line's first word. Each value word is "7", which every
// keyword takes (a path, a number of days).
TEST(NearestKeyword, KnowsEveryKeywordOfTheReader) {
  // Walks the reader's own table, so a keyword added there is tested without a change here.
  for (const Keyword& keyword : kKeywords) {
    SCOPED_TRACE(keyword.Name);
    EXPECT_EQ(NearestKeyword(keyword.Name), keyword.Name);
    std::string line(keyword.Name);
    // Gives the keyword exactly as many values as it takes. One fewer or one more could bring a
    // finding about the line itself, which would hide what is tested here.
    for (std::uint8_t word = 0; word < keyword.ValueWords; ++word) {
      line += " 7";
    }
    const ConfigurationText text = {{1, Line(line), false}, {2, "*.ZIP 2:250/7", true}};
    run::Settings settings;
    for (const Finding& finding : CheckConfigurationLines(settings, text)) {
      EXPECT_NE(finding.Line, std::optional<std::uint32_t>(1)) << FindingLine(finding);
    }
  }
}

}  // namespace
}  // namespace kestrane::main
