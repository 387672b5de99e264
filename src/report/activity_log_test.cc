/*
 * Pins the exact bytes ActivityLog leaves in a log or on the console, using an in-memory machine
 * for files, clock, process id and failures. The tests prepare that machine, call WriteActivity
 * and compare the content; where the run must end, EndOf makes the call and returns the RunEnd. An
 * ActivityLog writes its header once, so the table-driven tests build a new machine, console and
 * log for each case. The binkd fixture builds on the plain one and changes only the log format and
 * the process id.
 */
#include "report/activity_log.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/memory_dos.h"
#include "run/file_utils.h"
#include "run/run_end.h"
#include "support/lines.h"
#include "support/rig.h"

namespace kestrane::report {
namespace {

using testing::CrLf;
using testing::EndOf;

constexpr std::string_view kLogPath = "C:\\FD\\FD.LOG";
// Matches the date a MemoryDos starts with, Sunday 5 May 1991. A test that changes the date before
// its first entry needs a header of its own.
constexpr std::string_view kHeader = "----------  Sun 05 May 91, KESTRANE 2.00";

// ActivityLog keeps a reference to the settings and reads them at each entry, so a test can still
// change them in its body, after the rig has built the log.
class ActivityLogTest : public ::testing::Test, protected testing::RunRig {
 protected:
  ActivityLogTest() {
    // The directory has to exist before a log can be created in it; the log itself is left out, so
    // a test that needs one adds it.
    dos.AddDirectory("C:\\FD");
    settings.LogFile = kLogPath;
  }
};

TEST_F(ActivityLogTest, TheFirstEntryOfARunComesAfterTheHeader) {
  dos.AddFile(kLogPath, "+ 01 May 02:00:00  FD  Connect\r\n");
  activity.WriteActivity("Moved FILE.ZIP to C:\\BAD\\FILE.ZIP");
  // Only the time moves on. The second entry must show the new clock without a second header,
  // because the first one cleared LogHeaderPending.
  dos.SetClock({1991, 5, 5, 0}, {2, 5, 0, 0});
  activity.WriteActivity("second");
  EXPECT_EQ(dos.Content(kLogPath),
            "+ 01 May 02:00:00  FD  Connect\r\n" +
                CrLf({"  ", std::string(kHeader), "! 02:04:09  Moved FILE.ZIP to C:\\BAD\\FILE.ZIP",
                      "! 02:05:00  second"}));
  EXPECT_EQ(dos.Output(), "");
}

TEST_F(ActivityLogTest, AMissingLogIsCreated) {
  activity.WriteActivity("Couldn't find C:\\FD\\FD.LOG");
  EXPECT_EQ(dos.Content(kLogPath),
            CrLf({"  ", std::string(kHeader), "! 02:04:09  Couldn't find C:\\FD\\FD.LOG"}));
}

// OpenLog turns kFileNotFound into false, so WriteActivity returns before it clears
// LogHeaderPending. No tone, message or run-time error follows, unlike a creation that fails with
// another code.
TEST_F(ActivityLogTest, AMissingLogTheMachineLeavesToTheMailerGetsNoEntry) {
  // The host's answer for a log it never creates.
  dos.FailNext(platform::DosOp::Create, kLogPath, platform::kFileNotFound);
  activity.WriteActivity("Couldn't find C:\\FD\\FD.LOG");
  EXPECT_FALSE(dos.Exists(kLogPath));
  EXPECT_EQ(dos.Output(), "");
  // The header comes with the first entry that reaches a log.
  dos.AddFile(kLogPath, "mailer\r\n");
  activity.WriteActivity("second");
  EXPECT_EQ(dos.Content(kLogPath),
            "mailer\r\n" + CrLf({"  ", std::string(kHeader), "! 02:04:09  second"}));
}

// The fourth date field picks the weekday name; it is not worked out from the date, so the cases
// must give a matching one, and they go through all seven. Years keep their last two digits (2000
// gives "00", 2009 gives "09"), and hundredths are dropped, not rounded: 23:59:59 with 99
// hundredths stays 23:59:59.
TEST_F(ActivityLogTest, NamesTheDayAndPadsTheNumbers) {
  struct Case {
    platform::ClockDate date;
    platform::ClockTime time;
    std::string header;
    std::string entry;
  };
  const Case kCases[] = {
      {{1991, 5, 5, 0}, {2, 4, 9, 0}, "Sun 05 May 91", "! 02:04:09  x"},
      {{1991, 5, 6, 1}, {0, 0, 0, 0}, "Mon 06 May 91", "! 00:00:00  x"},
      {{1991, 5, 7, 2}, {23, 59, 59, 99}, "Tue 07 May 91", "! 23:59:59  x"},
      {{1991, 5, 8, 3}, {10, 10, 10, 0}, "Wed 08 May 91", "! 10:10:10  x"},
      {{1991, 5, 9, 4}, {9, 8, 7, 0}, "Thu 09 May 91", "! 09:08:07  x"},
      {{1991, 5, 10, 5}, {12, 0, 1, 0}, "Fri 10 May 91", "! 12:00:01  x"},
      {{1991, 5, 11, 6}, {1, 2, 3, 0}, "Sat 11 May 91", "! 01:02:03  x"},
      {{2000, 1, 1, 6}, {0, 0, 0, 0}, "Sat 01 Jan 00", "! 00:00:00  x"},
      {{2009, 12, 31, 4}, {0, 0, 0, 0}, "Thu 31 Dec 09", "! 00:00:00  x"},
      {{2026, 2, 9, 1}, {0, 0, 0, 0}, "Mon 09 Feb 26", "! 00:00:00  x"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.header);
    platform::MemoryDos fresh;
    run::Console fresh_console(fresh);
    // Default settings name no log file, so the lines can be read from the console output.
    run::Settings no_log;
    ActivityLog log(fresh, fresh_console, no_log);
    fresh.SetClock(c.date, c.time);
    log.WriteActivity("x");
    EXPECT_EQ(fresh.Output(), CrLf({"  ", "----------  " + c.header + ", KESTRANE 2.00", c.entry}));
  }
}

TEST_F(ActivityLogTest, AnEmptyLogFileWritesToTheConsole) {
  // With no log named the entry counts as written, so the header is used up here too and "again"
  // comes without one.
  settings.LogFile.Clear();
  activity.WriteActivity("Could not locate default config file! (KESTRANE.CFG)");
  activity.WriteActivity("again");
  EXPECT_EQ(dos.Output(), CrLf({"  ", std::string(kHeader),
                                "! 02:04:09  Could not locate default config file! (KESTRANE.CFG)",
                                "! 02:04:09  again"}));
}

// GCC 12 takes its own inlined string code in "a" + std::string(...) for a copy of overlapping
// bytes ("accessing 9223372036854775810 or more bytes", -Wrestrict), a false alarm of
// that release; the warning is silenced here alone.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
#endif
// Just one byte is ever cut: of two marks at the end the first stays. Anything behind a mark, even
// a single LF, makes it text that must survive. The case 128 bytes from the end has the mark
// followed by 127 letters, which a search through the last 128-byte block would find and wrongly
// cut at.
TEST_F(ActivityLogTest, OnlyAnEndOfFileMarkThatIsTheLastByteIsReplaced) {
  const std::string lines = CrLf({"  ", std::string(kHeader), "! 02:04:09  x"});
  // The escape ends at 1A because N is no hexadecimal digit.
  const std::string sysop = "= 02:04:15  SYSOP: Evil\x1AName\r\n";
  struct Case {
    std::string name;
    std::string content;
    std::string kept;
  };
  const Case kCases[] = {
      {"mark at the end", "old\r\n\x1A", "old\r\n"},
      {"mark alone", "\x1A", ""},
      {"two marks at the end", "old\r\n\x1A\x1A", "old\r\n\x1A"},
      {"mark in a remote's sysop name", "old\r\n" + sysop, "old\r\n" + sysop},
      {"mark in the text and at the end", "old\r\n\x1Atail\x1A", "old\r\n\x1Atail"},
      {"mark one byte before the end", "old\x1A\n", "old\x1A\n"},
      {"mark 128 bytes from the end", "a" + std::string("\x1A") + std::string(127, 'b'),
       "a\x1A" + std::string(127, 'b')},
      {"no mark", "old\r\n", "old\r\n"},
      {"empty", "", ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    platform::MemoryDos fresh;
    run::Console fresh_console(fresh);
    ActivityLog log(fresh, fresh_console, settings);
    fresh.AddFile(kLogPath, c.content);
    log.WriteActivity("x");
    EXPECT_EQ(fresh.Content(kLogPath), c.kept + lines);
  }
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

TEST_F(ActivityLogTest, ALongMessageIsCutAtTheLineLimit) {
  activity.WriteActivity(std::string(300, 'm'));
  // The stamp "! 02:04:09  " takes 12 of the 255 characters, leaving 243 for the message. CR LF is
  // added after the cut and does not count.
  const std::string entry = "! 02:04:09  " + std::string(255 - 12, 'm');
  EXPECT_EQ(dos.Content(kLogPath), CrLf({"  ", std::string(kHeader), entry}));
}

TEST_F(ActivityLogTest, ALogThatCannotBeCreatedIsRunTimeError105) {
  // A second machine records the two tones, so the test compares them without knowing their pitch
  // or length.
  platform::MemoryDos reference;
  run::Console reference_console(reference);
  reference_console.SingleTone();
  reference_console.SingleTone();
  // This directory was never added, so the log is neither present nor can it be created.
  settings.LogFile = "C:\\NODIR\\FD.LOG";
  const run::RunEnd end =
      EndOf([this] { activity.WriteActivity("Couldn't find C:\\NODIR\\FD.LOG"); });
  EXPECT_TRUE(end.RunTimeError);
  EXPECT_EQ(end.ErrorCode, 105);
  EXPECT_EQ(end.ExitCode, 105);
  EXPECT_EQ(dos.Output(), "Unable to Create a log file!!\r\n");
  EXPECT_EQ(dos.Tones(), reference.Tones());
}

// The log is present in each case, so a refused open raises its own DOS code instead of the
// "Unable to Create" message. A refused close passes its code on through Raise as well.
TEST_F(ActivityLogTest, FailuresOfAnExistingLogAreRunTimeErrors) {
  struct Case {
    std::string name;
    platform::DosOp op;
    std::uint16_t code;
  };
  const Case kCases[] = {
      {"open refused", platform::DosOp::Open, 5},
      {"write refused", platform::DosOp::Write, 101},
      {"close refused", platform::DosOp::Close, 6},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    platform::MemoryDos fresh;
    run::Console fresh_console(fresh);
    ActivityLog log(fresh, fresh_console, settings);
    fresh.AddFile(kLogPath, "old\r\n");
    // The write fails with 29 but 101 is expected: WriteEntry reports kDiskWriteError whatever
    // code the write gave.
    fresh.FailNext(c.op, kLogPath, c.op == platform::DosOp::Write ? 29 : c.code);
    const run::RunEnd end = EndOf([&log] { log.WriteActivity("x"); });
    EXPECT_TRUE(end.RunTimeError);
    EXPECT_EQ(end.ErrorCode, c.code);
  }
}

TEST_F(ActivityLogTest, AFullDiskIsAWriteError) {
  dos.AddFile(kLogPath, "old\r\n");
  // Ten bytes hold the separator's four but not the whole entry, so the write comes up short.
  // WriteEntry sees that from the byte count, even if the write itself reports no error.
  dos.SetFreeSpace('C', 10);
  const run::RunEnd end = EndOf([this] { activity.WriteActivity("x"); });
  EXPECT_EQ(end.ErrorCode, 101);
  // The separator fitted and stays.
  EXPECT_EQ(dos.Content(kLogPath).substr(0, 9), "old\r\n  \r\n");
}

// --- Entries in a binkd log -----------------------------------------------------------------

class BinkdActivityLogTest : public ActivityLogTest {
 protected:
  // The process id is set on the rig's machine only; a test that makes its own MemoryDos must set
  // it again.
  BinkdActivityLogTest() {
    settings.LogFormat = run::LogFormat::Binkd;
    dos.SetProcessId(2751);
  }
};

// A half line is told by its last byte not being LF, so one ending in CR gets a leading LF too.
// With a Ctrl-Z the mark must be cut before that check: then LF is the last byte and none is
// added. The second entry never needs mending, since the first ended its line.
TEST_F(BinkdActivityLogTest, EveryEntryIsABinkdLineEndedByLineFeedAlone) {
  struct Case {
    std::string name;
    std::string log;    // before the run
    std::string added;  // what the run's two entries append
  };
  const std::string kTwo =
      "+ 05 May 02:04:09 [2751] Moved 0001ABCD.PKT to bad/0001ABCD.PKT\n"
      "+ 05 May 02:04:09 [2751] second\n";
  const Case kCases[] = {
      {"a log whose last line is whole", "+ 05 May 02:00:00 [7] done (from 2:250/11@fidonet)\n",
       kTwo},
      {"binkd's own CR LF", "+ 05 May 02:00:00 [7] done (from 2:250/11@fidonet)\r\n", kTwo},
      {"a half line binkd left", "+ 05 May 02:00:00 [7] rcvd: 0001ab", "\n" + kTwo},
      {"a half line that ends in CR", "+ 05 May 02:00:00 [7] x\r", "\n" + kTwo},
      {"an empty log", "", kTwo},
      {"a Ctrl-Z after the last line", "+ 05 May 02:00:00 [7] x\n\x1A", kTwo},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    platform::MemoryDos fresh;
    fresh.SetProcessId(2751);
    fresh.AddFile(kLogPath, c.log);
    run::Console fresh_console(fresh);
    ActivityLog log(fresh, fresh_console, settings);
    log.WriteActivity("Moved 0001ABCD.PKT to bad/0001ABCD.PKT");
    log.WriteActivity("second");
    // The mark is the one byte of the old log that may disappear.
    const std::string kept = c.log.ends_with('\x1A') ? c.log.substr(0, c.log.size() - 1) : c.log;
    EXPECT_EQ(fresh.Content(kLogPath), kept + c.added);
  }
}

TEST_F(BinkdActivityLogTest, PadsTheDayAndTheClock) {
  dos.AddFile(kLogPath, "");
  dos.SetClock({2026, 3, 4, 3}, {8, 2, 5, 0});
  activity.WriteActivity("x");
  dos.SetClock({2026, 12, 24, 4}, {23, 59, 59, 0});
  activity.WriteActivity("y");
  EXPECT_EQ(dos.Content(kLogPath), "+ 04 Mar 08:02:05 [2751] x\n+ 24 Dec 23:59:59 [2751] y\n");
}

TEST_F(BinkdActivityLogTest, ALongMessageIsCutAtTheLineLimit) {
  dos.AddFile(kLogPath, "");
  activity.WriteActivity(std::string(300, 'm'));
  // This stamp is 25 characters long, so 230 of the message remain; a process id with more digits
  // would leave fewer.
  const std::string prefix = "+ 05 May 02:04:09 [2751] ";
  EXPECT_EQ(dos.Content(kLogPath), prefix + std::string(255 - prefix.size(), 'm') + "\n");
}

// LF alone belongs to the log file; on the console WriteLine ends the line with CR LF. The
// format's header lines are empty and are skipped, so no blank line comes first.
TEST_F(BinkdActivityLogTest, AnEmptyLogFileWritesTheEntryAloneToTheConsole) {
  settings.LogFile.Clear();
  activity.WriteActivity("Couldn't find binkd.log");
  EXPECT_EQ(dos.Output(), CrLf({"+ 05 May 02:04:09 [2751] Couldn't find binkd.log"}));
}

TEST(DateTimeText, IsTheStoredMessageDate) {
  platform::MemoryDos dos;
  EXPECT_EQ(DateTimeText(dos).view(), "05 May 91  02:04:09");
  dos.SetClock({2000, 1, 2, 0}, {3, 4, 5, 0});
  const Text<19> text = DateTimeText(dos);
  EXPECT_EQ(text.view(), "02 Jan 00  03:04:05");
  // 2 + 1 + 3 + 1 + 2 for the date, two blanks and 8 for the clock make 19, which fills Text<19>
  // exactly.
  EXPECT_EQ(text.size(), 19u);
}

}  // namespace
}  // namespace kestrane::report
