/*
 * Runs the log scan over logs built in memory and compares what it leaves behind: the marks on the
 * inbound records in table, the texts and totals in state, and the lines printed through dos. Most
 * tests first add records, each tied to a safe-list entry by number, and then scan a log, because
 * received names are matched against records already in the table. The table-driven tests keep one
 * rig for their cases, so records and output are cleared between cases where a leftover could meet
 * an expectation. A few tests skip the scan and drive its steps directly: ApplyRules collects
 * date, sysop and connect line, ExtractOrigin cuts them into origin, time and address, RecordMarks
 * judges a record, and ReceivedName finds the file a line names.
 */
#include "logscan/log_scan.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <random>
#include <string>
#include <vector>

#include "logscan/frontdoor_log.h"
#include "logscan/frontdoor_rules.h"
#include "platform/memory_dos.h"
#include "run/run_end.h"
#include "support/lines.h"
#include "support/rig.h"
#include "support/scan_test_rig.h"

namespace kestrane::logscan {
namespace {

using testing::CrLf;

constexpr std::string_view kLog = "C:\\FD\\FD.LOG";
// The four words after the dashes become the date text, comma included: "SUN 05 MAY 91,".
constexpr std::string_view kHeader = "----------  Sun 05 May 91, FrontDoor 2.00";
// The plus, the time and the blanks take 12 characters, so the origin begins at the 13th. The last
// word is the address; its part from the @ on is the domain. Entry 1 of the safe list holds
// 2:250/11, so a record of that entry is verified under this line.
constexpr std::string_view kConnect = "+ 02:04:15  Some BBS, Somewhere  2:250/11@fidonet";
// "SYSOP:" ends at character 18 and a blank follows, so the name is taken from character 20 on.
constexpr std::string_view kSysop = "= 02:04:15  SYSOP: John Smith";

// The keyword must be the third word and the name the fourth, or the scan sees no received file.
// There are 17 characters before the name and 13 after it, so Received("A.MO1") is 35 long; the
// line-length cases count on that.
std::string Received(std::string_view name) {
  return "* 02:05:01  RCVD " + std::string(name) + " (1234 bytes)";
}

// One drive with the mailer's log, a safe list of two entries (one listing 2:250/11, one
// listing nobody) and the inbound files a test adds.
class LogScanTest : public testing::ScanTestRig {
 protected:
  // Entries are numbered from 1 in the order they are added, so a test that appends its own begins
  // at 3. Records carry their entry number directly, so in these tests the mask need not fit the
  // file name: A.MO1 may well be judged by entry 2.
  LogScanTest() : ScanTestRig(kLog) {
    dos.AddDirectory("C:\\FD");
    safe_list.Entries.push_back({"*.MO?", {"2:250/11", "2:250/12"}});
    safe_list.Entries.push_back({"*.*", {}});
  }

  // Each mark prints three lines: target, origin and an empty one. In a full scan the *FROM* line
  // of the first mark is therefore at index 1 and that of the second at index 4; an express scan
  // puts two lines in front.
  std::vector<std::string> OutputLines() const { return testing::SplitCrLf(dos.Output()); }
};

TEST_F(LogScanTest, MarksAFileFromItsConnectLineAndSysopLine) {
  AddInbound("0001ABCD.MO1");
  FullScanOf(CrLf({std::string(kHeader), std::string(kConnect), std::string(kSysop),
                   Received("0001ABCD.MO1")}));
  const check::InboundFile& file = table.File(1);
  EXPECT_TRUE(file.Verified);
  // The record stores the origin in upper case and with its domain, while the address in state
  // drops the domain. The printed form puts a capital only at the start of each word, which is why
  // BBS comes out as "Bbs" below.
  EXPECT_EQ(file.Origin.view(), "SOME BBS, SOMEWHERE  2:250/11@FIDONET");
  EXPECT_EQ(file.Time.view(), "SUN 05 MAY 91, 02:04:15");
  EXPECT_EQ(state.SenderAddress.view(), "2:250/11");
  EXPECT_EQ(OutputLines(), (std::vector<std::string>{
                               "*TARGET FILE* 0001ABCD.MO1",
                               "*FROM* Some Bbs, Somewhere  2:250/11@Fidonet (John Smith)",
                               "",
                           }));
}

TEST_F(LogScanTest, NotesWhichFilesTheLogNamesWithTheirSenderAndTheBytesRead) {
  AddInbound("0001ABCD.MO1");
  AddInbound("NEVER.MO1");
  const std::string log = CrLf(
      {std::string(kHeader), std::string(kConnect), std::string(kSysop), Received("0001ABCD.MO1")});
  FullScanOf(log);
  EXPECT_TRUE(table.File(1).NamedInLog);
  EXPECT_EQ(table.File(1).Sender.view(), "2:250/11");
  EXPECT_FALSE(table.File(2).NamedInLog);
  EXPECT_EQ(table.File(2).Sender.view(), "");
  // One full pass counts each byte once, line ends included, so the total equals the log's size.
  // The fallback test further down shows the sum of two passes instead.
  EXPECT_EQ(state.LogBytesRead, log.size());
  EXPECT_FALSE(state.ExpressPass);
}

TEST_F(LogScanTest, JudgesEachReceivedFileLine) {
  struct Case {
    std::string name;
    std::vector<std::string> log;
    std::string file;
    check::EntryNumber entry;
    // Read from Time being non-empty. A mark writes the blank between date and time even when both
    // are missing, so a file received before the first connect line still counts as marked, though
    // nobody can verify it.
    bool marked;
    bool verified;
  };
  const std::string connect(kConnect);
  const std::string other = "+ 03:00:00  Other BBS  2:250/99";
  // The reader delivers at most 255 characters, and a cut line names no file: 35 characters plus
  // 300 blanks fail, the same text shortened to 255 passes. In two connect cases the filler makes
  // a prefix end on the listed address: 12 + 59 + 1 + 8 puts 2:250/11 at characters 73 to 80, and
  // 12 + 234 + 1 + 8 puts it at 248 to 255. The unlisted 2:250/99 follows each time, so judging by
  // the prefix would verify a file that must stay unverified.
  const Case kCases[] = {
      {"listed sender", {connect, Received("A.MO1")}, "A.MO1", 1, true, true},
      {"unlisted sender", {other, Received("A.MO1")}, "A.MO1", 1, true, false},
      {"second node of the entry",
       {"+ 01:00:00  X  2:250/12", Received("A.MO1")},
       "A.MO1",
       1,
       true,
       true},
      {"no connect line yet", {Received("A.MO1")}, "A.MO1", 1, true, false},
      {"entry without nodes lists nobody", {connect, Received("A.ZIP")}, "A.ZIP", 2, true, false},
      {"rcvd in lower case", {connect, "* 02:05:01  rcvd a.mo1"}, "A.MO1", 1, true, true},
      {"RCVD as second word", {connect, "* RCVD A.MO1 x"}, "A.MO1", 1, false, false},
      {"RCVD as fourth word", {connect, "* 02:05:01 x RCVD A.MO1"}, "A.MO1", 1, false, false},
      {"RCVD last word with trailing blanks",
       {connect, "A.MO1 02:05:01 RCVD  "},
       "A.MO1",
       1,
       false,
       false},
      {"RCVD last word names nothing", {connect, "A.MO1 02:05:01 RCVD"}, "A.MO1", 1, false, false},
      {"name inside a longer name", {connect, Received("BA.MO1")}, "A.MO1", 1, false, false},
      {"name followed by a letter", {connect, Received("A.MO1X")}, "A.MO1", 1, false, false},
      {"name followed by a dot", {connect, Received("A.MO1.BAK")}, "A.MO1", 1, false, false},
      {"name followed by an underscore", {connect, Received("A.MO1_")}, "A.MO1", 1, false, false},
      {"name followed by a comma", {connect, Received("A.MO1,")}, "A.MO1", 1, false, false},
      {"name after a path", {connect, Received("C:\\FD\\IN\\A.MO1")}, "A.MO1", 1, true, true},
      {"name after a slash", {connect, Received("/in/A.MO1")}, "A.MO1", 1, true, true},
      {"name after a colon", {connect, Received("C:A.MO1")}, "A.MO1", 1, true, true},
      {"only the word after the keyword names a file",
       {connect, "* 02:05:01  RCVD BA.MO1 A.MO1"},
       "A.MO1",
       1,
       false,
       false},
      {"the keyword names no file", {connect, Received("A.MO1")}, "rcvd", 2, false, false},
      {"a later word names no file", {connect, Received("A.MO1")}, "bytes)", 2, false, false},
      {"a received name in another case", {connect, Received("a.Mo1")}, "A.MO1", 1, true, true},
      {"a path ending in a separator names nothing",
       {connect, Received("C:\\IN\\")},
       "IN",
       1,
       false,
       false},
      {"lower-case host name", {connect, Received("0001ABCD.MO1")}, "0001abcd.mo1", 1, true, true},
      {"a blank ends the received name",
       {connect, Received("a long name.mo1")},
       "A Long Name.MO1",
       1,
       false,
       false},
      {"received name beyond the 80th character",
       {connect, "* 02:05:01  RCVD C:\\" + std::string(90, 'x') + "\\A.MO1 (1 bytes)"},
       "A.MO1",
       1,
       true,
       true},
      {"a word beyond the 80th character",
       {connect, "* 02:05:01  RCVD " + std::string(70, 'x') + " A.MO1"},
       "A.MO1",
       1,
       false,
       false},
      {"a received-file line the reader had to cut",
       {connect, Received("A.MO1") + std::string(300, ' ')},
       "A.MO1",
       1,
       false,
       false},
      {"a received-file line of 255 characters",
       {connect, (Received("A.MO1") + std::string(300, ' ')).substr(0, 255)},
       "A.MO1",
       1,
       true,
       true},
      {"the last word of the whole connect line",
       {"+ 02:04:15  " + std::string(59, 'S') + " 2:250/11 2:250/99", Received("A.MO1")},
       "A.MO1",
       1,
       true,
       false},
      {"a connect line longer than 80 characters",
       {"+ 02:04:15  " + std::string(100, 'S') + " 2:250/11", Received("A.MO1")},
       "A.MO1",
       1,
       true,
       true},
      {"a connect line the reader had to cut",
       {"+ 02:04:15  " + std::string(234, 'S') + " 2:250/11 2:250/99", Received("A.MO1")},
       "A.MO1",
       1,
       true,
       false},
      {"listed, then unlisted: the last decides",
       {connect, Received("A.MO1"), other, Received("A.MO1")},
       "A.MO1",
       1,
       true,
       false},
      {"unlisted, then listed",
       {other, Received("A.MO1"), connect, Received("A.MO1")},
       "A.MO1",
       1,
       true,
       true},
      {"connect line needs a slash",
       {"+ 02:04:15  NO ADDRESS", Received("A.MO1")},
       "A.MO1",
       1,
       true,
       false},
      {"connect line needs the plus", {"= 2:250/11", Received("A.MO1")}, "A.MO1", 1, true, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // The new record has to be File(1) and start without a mark, and the search for the target
    // line must not hit text from an earlier case.
    table.Files.clear();
    dos.ClearOutput();
    AddInbound(c.file, c.entry);
    FullScanOf(CrLf(c.log));
    const check::InboundFile& file = table.File(1);
    EXPECT_EQ(!file.Time.empty(), c.marked);
    EXPECT_EQ(file.Verified, c.verified);
    // The search uses the record's own spelling, not the log's: for 0001abcd.mo1 the log says
    // 0001ABCD.MO1, and the target line still shows the lower-case name.
    EXPECT_EQ(dos.Output().find("*TARGET FILE* " + c.file) != std::string::npos, c.marked);
  }
}

TEST_F(LogScanTest, MarksOnlyTheTwinThatALineNamesExactly) {
  struct Case {
    std::string name;
    std::vector<std::string> log;
    // Marked and verified: the lower-case twin, its upper-case twin, and a third file
    // without a twin.
    std::vector<bool> marked;
    std::vector<bool> verified;
  };
  const std::string listed(kConnect);
  const std::string other = "+ 03:00:00  Other BBS  2:250/99";
  // Letter case is ignored only while a single file could be meant. With good.mo1 and GOOD.MO1
  // both present, a line must match one of them letter for letter; "Good.Mo1" fits neither, so it
  // marks nothing. SINGLE.mo1 has no twin and is found as "single.MO1".
  const Case kCases[] = {
      {"each twin by its own line",
       {other, Received("good.mo1"), listed, Received("GOOD.MO1")},
       {true, true, false},
       {false, true, false}},
      {"a name that is neither twin exactly",
       {listed, Received("Good.Mo1")},
       {false, false, false},
       {false, false, false}},
      {"a file without a twin, in any case",
       {listed, Received("single.MO1")},
       {false, false, true},
       {false, false, true}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    table.Files.clear();
    dos.ClearOutput();
    AddInbound("good.mo1");
    AddInbound("GOOD.MO1");
    AddInbound("SINGLE.mo1");
    FullScanOf(CrLf(c.log));
    for (std::size_t i = 0; i < 3; ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(!table.File(i + 1).Time.empty(), c.marked[i]);
      EXPECT_EQ(table.File(i + 1).Verified, c.verified[i]);
    }
  }
}

TEST_F(LogScanTest, MarksTwoRecordsOfOneFileFromOneLineDespiteATwin) {
  AddInbound("good.mo1", 1);
  // Equal names are not twins, so the exact line marks both records. Entry 2 lists nobody, which
  // is why only the time is checked for this record, not a verdict.
  AddInbound("good.mo1", 2);  // the same file, found by a second mask
  AddInbound("GOOD.MO1", 1);
  FullScanOf(CrLf({std::string(kConnect), Received("good.mo1")}));
  EXPECT_TRUE(table.File(1).Verified);
  EXPECT_FALSE(table.File(2).Time.empty());
  EXPECT_TRUE(table.File(3).Time.empty());
}

TEST_F(LogScanTest, FindsAFileUnderASafeAliasByItsRealNameToo) {
  struct Case {
    std::string name;
    std::string received;
    bool marked;
  };
  // Either name finds the record: the alias it goes by in the table or the real one kept in
  // HostName. "EVIL.MO1" is only a part of both and must not match.
  const Case kCases[] = {
      {"by its real name", "EVIL|X.MO1", true},
      {"by its real name in another case", "evil|x.mo1", true},
      {"by its alias", "EVIL_X~1A2B.MO1", true},
      {"by neither", "EVIL.MO1", false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    table.Files.clear();
    dos.ClearOutput();
    AddInbound("EVIL_X~1A2B.MO1");
    table.Files.back().HostName = "EVIL|X.MO1";
    // The sender is unlisted on purpose: Verified stays false in each case, so the cases turn on
    // the name match alone. The output shows the alias even when the log gave the real name.
    FullScanOf(CrLf({"+ 03:00:00  Other BBS  2:250/99", Received(c.received)}));
    EXPECT_EQ(!table.File(1).Time.empty(), c.marked);
    EXPECT_FALSE(table.File(1).Verified);
    EXPECT_EQ(dos.Output().find("*TARGET FILE* EVIL_X~1A2B.MO1") != std::string::npos, c.marked);
  }
}

TEST_F(LogScanTest, TakesTheAddressWithoutItsDomain) {
  AddInbound("A.MO1");
  FullScanOf(CrLf({"+ 02:04:15  Some BBS  2:250/11@fidonet.org", Received("A.MO1")}));
  EXPECT_EQ(state.SenderAddress.view(), "2:250/11");
  EXPECT_TRUE(table.File(1).Verified);
}

TEST_F(LogScanTest, MatchesANodeWithADomainAgainstTheConnectLinesDomain) {
  // A node written with a domain matches only a sender of that domain, in any letter case. So
  // 2:280/1@othernet fails against 2:280/1@fidonet although the numbers agree, while 1:*@othernet
  // takes in 1:2/3.4@OtherNet, net, node and point included.
  safe_list.Entries.push_back({"*.PKT", {"2:280/1@fidonet", "1:*@othernet"}});
  AddInbound("A.PKT", 3);
  AddInbound("B.PKT", 3);
  AddInbound("C.PKT", 3);
  FullScanOf(CrLf({"+ 02:04:15  Hub  2:280/1@fidonet", Received("A.PKT"),
                   "+ 02:05:15  Other  2:280/1@othernet", Received("B.PKT"),
                   "+ 02:06:15  Other  1:2/3.4@OtherNet", Received("C.PKT")}));
  EXPECT_TRUE(table.File(1).Verified);
  EXPECT_FALSE(table.File(2).Verified);
  EXPECT_TRUE(table.File(3).Verified);
}

// A FrontDoor log never tells of a password, so a SECURE line verifies nobody, and says why.
TEST_F(LogScanTest, VerifiesNothingForASecureLine) {
  check::SafeListEntry secure{"*.TIC", {"2:250/11"}};
  // The entry lists the same node that verifies files under entry 1, so the flag alone makes the
  // difference for A.TIC.
  secure.Secure = true;
  safe_list.Entries.push_back(secure);
  AddInbound("A.TIC", 3);
  AddInbound("B.TIC", 3);
  FullScanOf(CrLf({std::string(kConnect), std::string(kSysop), Received("A.TIC"),
                   "+ 02:07:15  Far  2:250/99", Received("B.TIC")}));
  EXPECT_FALSE(table.File(1).Verified);
  EXPECT_TRUE(table.File(1).NotProtected);
  EXPECT_FALSE(table.File(2).Verified);
  // NotProtected is set only where the sender is listed and lacks just the password. An unlisted
  // sender gets neither flag, and its *FROM* line carries no remark.
  EXPECT_FALSE(table.File(2).NotProtected);
  const std::vector<std::string> lines = OutputLines();
  ASSERT_GE(lines.size(), 5u);
  EXPECT_EQ(lines[1],
            "*FROM* Some Bbs, Somewhere  2:250/11@Fidonet (John Smith), not password-protected");
  // No second sysop line came, so the name from the first session is still printed with the later
  // connection.
  EXPECT_EQ(lines[4], "*FROM* Far  2:250/99 (John Smith)");
}

TEST_F(LogScanTest, MarksEveryRecordOfTheLineEachAgainstItsOwnEntry) {
  AddInbound("A.MO1", 1);
  AddInbound("A.MO1", 2);
  AddInbound("B.MO1", 1);
  FullScanOf(CrLf({std::string(kConnect), Received("A.MO1"), Received("B.MO1")}));
  EXPECT_TRUE(table.File(1).Verified);
  // Same line, same sender, other entry: entry 2 has no nodes, so this record is marked but not
  // verified. A verdict may not be carried over from one record of a file to the next.
  EXPECT_FALSE(table.File(2).Verified);
  EXPECT_TRUE(table.File(3).Verified);
  // Both files of one connection share its origin and time.
  EXPECT_EQ(table.File(1).Origin, table.File(3).Origin);
  EXPECT_EQ(table.File(2).Time, table.File(3).Time);
}

// A record named again and again is judged and told by each line that names it, whoever
// named it before: by its own sender, its date and its sysop.
TEST_F(LogScanTest, JudgesARecordAgainByEveryLineThatNamesIt) {
  constexpr std::string_view kOther = "+ 02:06:15  Other BBS, Elsewhere  2:250/99@fidonet";
  constexpr std::string_view kLaterHeader = "----------  Mon 06 May 91, FrontDoor 2.00";
  struct Case {
    std::string name;
    std::vector<std::string> log;
    bool verified;
    std::string time;
    std::vector<std::string> from;  // every *FROM* line, in order
  };
  const std::string listed = "*FROM* Some Bbs, Somewhere  2:250/11@Fidonet (John Smith)";
  const std::string unlisted = "*FROM* Other Bbs, Elsewhere  2:250/99@Fidonet (John Smith)";
  // The record keeps the outcome of the last line that named it, while the output keeps one *FROM*
  // line for each naming. In the third case the sysop changes to Mary Jones without a new connect
  // line and stays through the next day's header, so the last two lines both show her. In the
  // fourth, texts that differ only in case print alike, yet the file is still told twice.
  const Case kCases[] = {
      {"listed, unlisted, listed",
       {std::string(kHeader), std::string(kSysop), std::string(kConnect), Received("A.MO1"),
        std::string(kOther), Received("A.MO1"), std::string(kConnect), Received("A.MO1")},
       true,
       "SUN 05 MAY 91, 02:04:15",
       {listed, unlisted, listed}},
      {"unlisted, listed, unlisted",
       {std::string(kHeader), std::string(kSysop), std::string(kOther), Received("A.MO1"),
        std::string(kConnect), Received("A.MO1"), std::string(kOther), Received("A.MO1")},
       false,
       "SUN 05 MAY 91, 02:06:15",
       {unlisted, listed, unlisted}},
      {"the same connect line under another sysop and another day",
       {std::string(kHeader), std::string(kSysop), std::string(kConnect), Received("A.MO1"),
        "= 02:04:16  SYSOP: Mary Jones", Received("A.MO1"), std::string(kLaterHeader),
        std::string(kConnect), Received("A.MO1")},
       true,
       "MON 06 MAY 91, 02:04:15",
       {listed, "*FROM* Some Bbs, Somewhere  2:250/11@Fidonet (Mary Jones)",
        "*FROM* Some Bbs, Somewhere  2:250/11@Fidonet (Mary Jones)"}},
      {"the same texts in another letter case",
       {std::string(kHeader), std::string(kSysop), std::string(kConnect), Received("A.MO1"),
        "+ 02:04:15  some bbs, somewhere  2:250/11@FIDONET", Received("A.MO1")},
       true,
       "SUN 05 MAY 91, 02:04:15",
       {listed, listed}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    table.Files.clear();
    dos.ClearOutput();
    AddInbound("A.MO1");
    FullScanOf(CrLf(c.log));
    const check::InboundFile& file = table.File(1);
    EXPECT_EQ(file.Verified, c.verified);
    EXPECT_EQ(file.Time.view(), c.time);
    std::vector<std::string> from;
    for (const std::string& line : OutputLines()) {
      if (line.starts_with("*FROM*")) {
        from.push_back(line);
      }
    }
    EXPECT_EQ(from, c.from);
  }
}

// The verdicts that RecordMarks keeps, by record and by place, against the safe list's own
// rule on every mark: thousands of senders, so that the places are taken over again and
// again, whose addresses share their first and last bytes, as a hub's links' do, and which
// name the records in any order, protected or not, of a SECURE entry and of plain ones, of
// entries whose nodes are alike and of numbers outside the list.
TEST_F(LogScanTest, RecordMarksGiveTheSafeListsVerdictOnEveryMark) {
  safe_list.Entries.push_back({"*.TIC", {"2:251/*", "2:250/11.*"}});
  safe_list.Entries.back().Secure = true;
  safe_list.Entries.push_back({"*.ZIP", {"1:*/*", "2:251/11"}});
  // Entries one after the other whose nodes are the same, as an ARCmail line's seven: the
  // same SECURE or another.
  safe_list.Entries.push_back(safe_list.Entries[2]);
  safe_list.Entries.push_back(safe_list.Entries[2]);
  safe_list.Entries.back().Secure = false;
  safe_list.Entries.push_back(safe_list.Entries[3]);
  safe_list.Entries.back().Nodes.pop_back();
  const check::EntryNumber entries = 7;
  table.Files.clear();
  // Each of the seven entries gets two records: F0 and F7 belong to entry 1, F6 and F13 to entry
  // 7. The two added after the loop carry 0 and 8, the numbers just outside the list on either
  // side.
  for (std::size_t i = 0; i < 14; ++i) {
    AddInbound("F" + std::to_string(i) + ".MO1", static_cast<check::EntryNumber>(1 + i % entries));
  }
  AddInbound("OUTSIDE.MO1", 0);
  AddInbound("BEYOND.MO1", entries + 1);
  // A fixed seed lets a failing step be repeated; the assertions below print its number.
  std::mt19937_64 random(20270103);
  const auto pick = [&random](std::size_t count) {
    return static_cast<std::size_t>(random() % count);
  };
  const std::vector<std::string> stems = {"2:250/1", "2:251/1", "1:250/1", "2:250/11.", "2:251/"};
  std::vector<check::Sender> senders(3000);
  for (check::Sender& sender : senders) {
    for (std::size_t n = 1 + pick(3); n > 0; --n) {
      // One to three addresses per sender, built to fall on and beside the listed nodes. "2:250/1"
      // with 1 gives 2:250/11, which entry 1 lists; "2:250/11." with 3 gives a point that only the
      // pattern 2:250/11.* covers; "2:251/" with 11 gives a node that entry 4 names.
      sender.Addresses.push_back(stems[pick(stems.size())] + std::to_string(pick(12)) +
                                 (pick(2) == 0 ? "@fidonet" : ""));
    }
    sender.PasswordProtected = pick(2) == 0;
  }
  LogScan scan = Scan();
  // One object serves all the steps. Building a new one for each mark would leave no earlier
  // verdict that could be wrongly reused, and nothing would be tested.
  log_scan_detail::RecordMarks marks(table, safe_list);
  for (int step = 0; step < 30000; ++step) {
    const std::size_t number = 1 + pick(table.Count());
    // Runs of one sender, as a session's lines are, among senders seen before.
    const check::Sender& sender = senders[pick(step % 3 == 0 ? senders.size() : 40)];
    marks.Mark(scan, number, sender, "from");
    const check::InboundFile& file = table.File(number);
    // ListingOf works the answer out from the list each time, so it serves as the yardstick for
    // the kept verdicts. It also covers the entry numbers 0 and 8.
    const check::Listing listing = check::ListingOf(safe_list, file.EntryIndex, sender);
    ASSERT_EQ(file.Verified, listing == check::Listing::Listed) << "step " << step;
    ASSERT_EQ(file.NotProtected, listing == check::Listing::NotProtected) << "step " << step;
    ASSERT_EQ(file.SentBy.Addresses, sender.Addresses) << "step " << step;
    // Keeps the captured output from growing through 30,000 marks.
    if (step % 1000 == 0) {
      dos.ClearOutput();
    }
  }
}

TEST_F(LogScanTest, ApplyRulesAppliesTheFiveRules) {
  FrontDoorState rules;
  // The lines go into one shared state, so each expectation below also depends on the lines
  // applied before it: a text stays until another line of its kind replaces it.
  const auto Apply = [this, &rules](std::string_view line) {
    static_cast<void>(ApplyRules(rules, settings, line, false));
  };
  Apply("----------  Mon 06 May 91, FrontDoor 2.00");
  EXPECT_EQ(rules.DateText.view(), "MON 06 MAY 91,");
  // The rules are not exclusive: one line can set both texts. Its first character is no dash, so a
  // date line does not need a full row of them. With 17 characters it is too short to have a name
  // at character 20.
  Apply("x- 1 2 3 4 Sysop:");  // date and sysop line at once
  EXPECT_EQ(rules.DateText.view(), "1 2 3 4");
  EXPECT_EQ(rules.SysopText.view(), "(X- 1 2 3 4 SYSOP:)");  // under 19 characters: all of it
  Apply("= 02:04:15  SYSOP: ");                              // exactly 19 characters: nothing
  EXPECT_EQ(rules.SysopText.view(), "()");
  Apply("= 02:04:15  SYSOP: " + std::string(40, 'k'));
  EXPECT_EQ(rules.SysopText.view(), "(" + std::string(34, 'K'));  // the cut takes the ")"
  Apply("= 02:04:15  sysop- John");                               // no colon, no sysop line
  EXPECT_EQ(rules.SysopText.view(), "(" + std::string(34, 'K'));
  // "SYSOP:" starts at character 83 here, so the search may not stop at 80. The text is still
  // taken from character 20, which yields dashes, not "far".
  Apply("= " + std::string(80, '-') + "SYSOP: far");  // the whole line counts
  EXPECT_EQ(rules.SysopText.view(), "(" + std::string(34, '-'));
  // The text before the filler has 28 characters, so the stored line has 28 + 80 = 108, kept whole
  // and in upper case.
  Apply("+ 02:04:15  Far away  1:2/3 " + std::string(80, 'z'));
  EXPECT_EQ(rules.ConnectLine.size(), 108u);
  EXPECT_FALSE(rules.ConnectLineCut);
  EXPECT_EQ(rules.ConnectLine.view().substr(0, 28), "+ 02:04:15  FAR AWAY  1:2/3 ");
  Apply(std::string_view());  // an empty line that points nowhere changes nothing
  EXPECT_EQ(rules.ConnectLine.size(), 108u);
  Apply("+ 02:04:15  Far away  1:2/3 " + std::string(300, 'z'));
  EXPECT_EQ(rules.ConnectLine.size(), 255u);  // longer than the reader delivers: a cut line
  EXPECT_TRUE(rules.ConnectLineCut);
  // The origin is limited to 80 characters: 16 for "FAR AWAY  1:2/3 " and 64 of the filler. A cut
  // connect line gives no address at all, because its last word may not be the real one.
  ExtractOrigin(rules, state);
  EXPECT_EQ(state.OriginText.view(), "FAR AWAY  1:2/3 " + std::string(64, 'Z'));
  EXPECT_EQ(state.SenderAddress.view(), "");
}

TEST_F(LogScanTest, FindsSysopLinesWhereverTheBlocksFall) {
  // The SYSOP line at every offset of small blocks, within one block, across two, and with
  // its mark cut by a block end; in mixed case and beyond the 80th character.
  AddInbound("A.MO1");
  // "SYSOP:" has six characters, so with blocks of five it can never lie within one block; the
  // larger sizes and the pads move the block ends across the rest of the line.
  for (std::size_t size = 5; size <= 40; ++size) {
    for (const std::size_t pad : {0, 3, 11}) {
      SCOPED_TRACE("buffer " + std::to_string(size) + ", pad " + std::to_string(pad));
      dos.ClearOutput();
      buffer.assign(size, 0);
      // With pad 0 the third line is itself a sysop line, which the Jane Doe line must replace;
      // with 3 or 11 the extra letters spoil the word. The file is received twice so that both
      // later sysop texts reach the output.
      FullScanOf(CrLf({std::string(pad, 'x'), std::string(kConnect),
                       "= 02:04:15  SyS" + std::string(pad, 'o') + "op: not this",
                       "= 02:04:15  sYsOp: Jane Doe", Received("A.MO1"),
                       "= 02:04:15  " + std::string(80, '-') + "SYSOP: Far", Received("A.MO1")}));
      EXPECT_NE(dos.Output().find("(Jane Doe)"), std::string::npos);
      EXPECT_NE(dos.Output().find("(" + std::string(34, '-')), std::string::npos);
    }
  }
}

TEST_F(LogScanTest, ExtractOriginCutsTheConnectLine) {
  struct Case {
    std::string connect;
    std::string origin;
    std::string time;
    std::string address;
  };
  FrontDoorState rules;
  rules.DateText = "SUN 05 MAY 91,";
  // Origin is the text from character 13 on, or the whole line if it has fewer than 12 characters.
  // Address is the last word up to its @, and ExtractOrigin asks for no slash: a line with nothing
  // after the time yields "02:04:15". The time keeps its trailing blanks when no word follows it.
  const Case kCases[] = {
      {"+ 02:04:15  SOME BBS  2:250/11@FIDONET", "SOME BBS  2:250/11@FIDONET",
       "SUN 05 MAY 91, 02:04:15", "2:250/11"},
      {"+ 02:04:15  ", "", "SUN 05 MAY 91, 02:04:15  ", "02:04:15"},  // exactly 12 characters
      {"+ 1:2/3", "+ 1:2/3", "SUN 05 MAY 91, 1:2/3", "1:2/3"},        // under 12: all of it
      {"", "", "SUN 05 MAY 91, ", ""},
      {"+ 02:04:15  X  @DOMAIN", "X  @DOMAIN", "SUN 05 MAY 91, 02:04:15", ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.connect);
    // Set directly, without ApplyRules, so the text has to be in upper case already, as ApplyRules
    // would store it.
    rules.ConnectLine = c.connect;
    ExtractOrigin(rules, state);
    EXPECT_EQ(state.OriginText.view(), c.origin);
    EXPECT_EQ(state.TimeText.view(), c.time);
    EXPECT_EQ(state.SenderAddress.view(), c.address);
  }
}

TEST_F(LogScanTest, KeepsDateAndSysopButNotTheConnectLineFromBefore) {
  // What the format's lines read before left, as the express scan's tail leaves it to the
  // full scan that falls back from it.
  FrontDoorLog format(FormatContext{dos, state, settings});
  format.state().DateText = "OLD DATE";
  format.state().SysopText = "(OLD SYSOP)";
  // If the full scan kept this line, a file received before the log's first connect line would be
  // put down to a sender from the earlier pass.
  format.state().ConnectLine = "+ 01:00:00  OLD  2:250/11";
  state.ListedVerdict = false;
  AddInbound("A.ZIP", 2);
  dos.AddFile(kLog, CrLf({Received("A.ZIP")}));
  LogScan scan = Scan();
  FullLogScan(scan, format);
  const check::InboundFile& file = table.File(1);
  EXPECT_EQ(file.Origin.view(), "");
  // Old date, joining blank, no time. The two blanks in the *FROM* line below likewise enclose an
  // empty origin.
  EXPECT_EQ(file.Time.view(), "OLD DATE ");
  EXPECT_NE(dos.Output().find("*FROM*  (Old Sysop)"), std::string::npos);
}

TEST_F(LogScanTest, EndsTheRunWhenTheLogCannotBeOpened) {
  AddInbound("A.MO1");
  dos.AddFile(kLog, CrLf({Received("A.MO1")}));
  // Both opens have to fail. A failed express open alone does not end the run and prints nothing:
  // the message appears once, from the full scan.
  dos.FailNext(platform::DosOp::Open, 5, 2);  // the express open, then the full one
  settings.ExpressTailBytes = 500;
  LogScan scan = Scan();
  EXPECT_THROW(ExpressLogScan(scan), run::RunEnd);
  EXPECT_EQ(OutputLines(), std::vector<std::string>{"File access denied."});
}

// A caller that must tell a log it could not open gives the code; a log that opens ends no
// run.
TEST_F(LogScanTest, EndsTheRunWithTheCallersCodeWhenTheLogCannotBeOpened) {
  AddInbound("A.MO1");
  dos.AddFile(kLog, CrLf({Received("A.MO1")}));
  for (const bool express : {false, true}) {
    SCOPED_TRACE(express ? "express" : "full");
    dos.ClearOutput();
    // The count matches the opens each path makes, so no failure is left over for the last scan of
    // the loop, which has to open the log.
    dos.FailNext(platform::DosOp::Open, 5, express ? 2 : 1);
    settings.ExpressTailBytes = 500;
    LogScan scan = Scan();
    scan.LogNotOpenedExitCode = 66;
    const run::RunEnd end = testing::EndOf([&] {
      if (express) {
        ExpressLogScan(scan);
      } else {
        FullLogScan(scan);
      }
    });
    EXPECT_EQ(end.ExitCode, 66);
    EXPECT_FALSE(end.RunTimeError);
    EXPECT_EQ(OutputLines(), std::vector<std::string>{"File access denied."});
    // The same scan still carries exit code 66; the code only matters when the open fails.
    EXPECT_NO_THROW(FullLogScan(scan));
  }
}

TEST_F(LogScanTest, EndsTheScanAtAReadFault) {
  AddInbound("A.MO1");
  AddInbound("B.MO1");
  const std::string first = CrLf({std::string(kConnect), Received("A.MO1")});
  dos.FailReadAfter(kLog, static_cast<std::int64_t>(first.size()), 5);
  // The lines before the fault take 88 bytes, five blocks of 16 and half of the sixth. The fault
  // thus lies inside a block, and the scan must still judge what came before it and then end
  // without throwing.
  buffer.resize(16);
  FullScanOf(first + CrLf({Received("B.MO1")}));
  EXPECT_TRUE(table.File(1).Verified);
  EXPECT_TRUE(table.File(2).Time.empty());
}

TEST_F(LogScanTest, TakesAUserBreakAtTheNextBlock) {
  AddInbound("A.MO1");
  dos.RequestBreak();
  try {
    FullScanOf(CrLf({std::string(kConnect), Received("A.MO1")}));
    FAIL() << "the break was not taken";
  } catch (const run::RunEnd& end) {
    EXPECT_EQ(end.ExitCode, 255);
  }
  // The break wins over the lines of the first block: none of them has been examined when the run
  // ends.
  EXPECT_TRUE(table.File(1).Time.empty());
}

TEST_F(LogScanTest, TakesAUserBreakInsideALineThatSpansBlocks) {
  // No CR at all: the whole log is one line, which is never delivered here because the read
  // of its second block fails. The break must not wait for a line end.
  AddInbound("A.MO1");
  dos.FailReadAfter(kLog, 16, 5);
  // Two blocks are needed for the 40 characters, and the second one fails. A check made only when
  // a line is delivered would let the read fault end the scan quietly, and FAIL would be reached.
  buffer.resize(16);
  dos.RequestBreak();
  try {
    FullScanOf(std::string(40, 'x'));
    FAIL() << "the break was not taken";
  } catch (const run::RunEnd& end) {
    EXPECT_EQ(end.ExitCode, 255);
  }
}

TEST_F(LogScanTest, TakesAnyBytes) {
  struct Case {
    std::string name;
    std::string log;
    bool verified;
  };
  const std::string received = CrLf({std::string(kConnect), Received("A.MO1")});
  // The NUL case passes its length, 12, because a plain literal would end at the first NUL. A lone
  // LF ends no line, so the connect text after it is only the tail of a long line of x. A last
  // line without CR LF is still judged.
  const Case kCases[] = {
      {"empty log", "", false},
      {"NULs and high bytes",
       std::string("\0\0\xff\xfe\x80 RCVD \0", 12) + "\r\n" + received + std::string(300, '\xe9'),
       true},
      {"100,000-character lines",
       std::string(100'000, 'R') + "\r\n" + received + std::string(100'000, ':'), true},
      {"no CR at all", std::string(50'000, 'x') + "\n" + std::string(kConnect), false},
      {"cut-off last line", std::string(kConnect) + "\r\n" + Received("A.MO1"), true},
      {"Ctrl-Z at the end", received + "\x1a", true},
      {"a colon at every place", std::string(79, ':') + "\r\n" + received, true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    table.Files.clear();
    AddInbound("A.MO1");
    FullScanOf(c.log);
    EXPECT_EQ(table.File(1).Verified, c.verified);
  }
}

// A log of many sessions with the inbound files received in its last one.
std::string LongLog(const std::string& last_session) {
  std::string log = CrLf({std::string(kHeader)});
  // Each session takes about 100 bytes, so the log comes to nearly 40,000. A tail of 600 holds the
  // last session and a few of the latest early ones, but nothing near OLD7.
  for (int i = 0; i < 400; ++i) {
    log += CrLf({"+ 01:00:00  Early BBS  2:250/99", Received("OLD" + std::to_string(i) + ".MO1"),
                 "# 01:00:05  Nothing new"});
  }
  return log + last_session;
}

TEST_F(LogScanTest, ExpressScanReadsOnlyTheTailWhenItVerifiesEverything) {
  AddInbound("A.MO1");
  AddInbound("B.MO1");
  // Both files are named in the tail by a listed sender, so no full scan follows. The sysop is
  // missing there too, which leaves the blank at the end of each *FROM* line.
  ExpressScanOf(LongLog(CrLf({std::string(kConnect), Received("A.MO1"), Received("B.MO1")})), 600);
  EXPECT_EQ(OutputLines(), (std::vector<std::string>{
                               "*EXPRESS MODE ENABLED*",
                               "",
                               "*TARGET FILE* A.MO1",
                               "*FROM* Some Bbs, Somewhere  2:250/11@Fidonet ",
                               "",
                               "*TARGET FILE* B.MO1",
                               "*FROM* Some Bbs, Somewhere  2:250/11@Fidonet ",
                               "",
                           }));
  EXPECT_TRUE(table.File(1).Verified);
  EXPECT_TRUE(table.File(2).Verified);
  // The tail holds no date line.
  EXPECT_EQ(table.File(1).Time.view(), " 02:04:15");
  EXPECT_TRUE(state.ExpressPass);
  EXPECT_LT(state.LogBytesRead, dos.Content(kLog).size());
}

TEST_F(LogScanTest, ExpressScanFallsBackToTheFullScan) {
  AddInbound("A.MO1");
  AddInbound("OLD7.MO1");  // received long before the tail
  ExpressScanOf(LongLog(CrLf({std::string(kConnect), Received("A.MO1")})), 600);
  const std::vector<std::string> lines = OutputLines();
  // Two lines of banner, three for A.MO1 from the tail, two for the notice, then three each for
  // OLD7.MO1 and A.MO1 from the full scan, in log order. A.MO1 is told twice because the full scan
  // starts over from the beginning.
  ASSERT_EQ(lines.size(), 13u);
  EXPECT_EQ(lines[0], "*EXPRESS MODE ENABLED*");
  EXPECT_EQ(lines[2], "*TARGET FILE* A.MO1");
  EXPECT_EQ(lines[5], "*UNKNOWN FILE ORIGIN*  Express mode disengauged...");
  EXPECT_EQ(lines[6], "");
  EXPECT_EQ(lines[7], "*TARGET FILE* OLD7.MO1");
  EXPECT_EQ(lines[10], "*TARGET FILE* A.MO1");
  EXPECT_FALSE(table.File(2).Verified);  // sent by the unlisted early system
  // The date is there because only the full scan reaches the header at the top of the log.
  EXPECT_EQ(table.File(2).Time.view(), "SUN 05 MAY 91, 01:00:00");
  // Both scans count: the tail, then the whole log.
  EXPECT_TRUE(state.ExpressPass);
  EXPECT_GT(state.LogBytesRead, dos.Content(kLog).size());
}

TEST_F(LogScanTest, ExpressScanBeginsAtTheFirstWholeLine) {
  // The tail begins exactly at the listed connect line; whether that line is whole depends
  // on the bytes before it. A partial one is not examined: the file then counts as not seen
  // in the tail, and the full scan finds the unlisted sender.
  struct Case {
    std::string name;
    std::string before;  // the bytes just before the tail
    std::size_t extra;   // the tail begins this many bytes earlier
    bool whole;
  };
  // With a lone LF in front, the tail holds the same bytes as after a CR LF. Only the byte before
  // the tail tells the two apart, so the scan has to take it into account. A CR ends a line, an LF
  // does not.
  const Case kCases[] = {
      {"after CR LF", "\r\n", 0, true},
      {"after a lone CR", "\r", 0, true},
      {"at the LF of a CR LF", "\r\n", 1, true},
      {"after a lone LF", "\n", 0, false},
      {"in the middle of a line", "+ 02:00:00  Fake BBS ", 0, false},
  };
  const std::string unlisted = CrLf({"+ 03:00:00  Other BBS  2:250/99", Received("A.MO1")});
  const std::string tail = CrLf({std::string(kConnect), Received("A.MO1")});
  for (const Case& c : kCases) {
    // Blocks of 1 and 7 bytes split the CR LF and the first line, while 16384 takes the tail in
    // one read; where the first whole line starts may not depend on that.
    for (const std::size_t size : {1, 7, 64, 16384}) {
      SCOPED_TRACE(c.name + ", buffer " + std::to_string(size));
      table.Files.clear();
      dos.ClearOutput();
      buffer.assign(size, 0);
      AddInbound("A.MO1");
      // The bytes in before are glued to the sysop line. In the two partial cases the listed
      // connect text thus belongs to a line that begins with "=", and the full scan does not take
      // it for a connect line either.
      ExpressScanOf(LongLog(unlisted + "= 03:00:05  SYSOP: x" + c.before) + tail,
                    static_cast<std::int32_t>(tail.size() + c.extra));
      EXPECT_EQ(table.File(1).Verified, c.whole);
      EXPECT_EQ(dos.Output().find("disengauged") == std::string::npos, c.whole);
    }
  }
}

TEST_F(LogScanTest, ExpressScanReadsASmallLogInFull) {
  AddInbound("A.MO1");
  const std::string log = CrLf({std::string(kConnect), Received("A.MO1")});
  // A tail as long as the log already counts as the whole log, so the express banner must not
  // appear at the exact size nor one byte above it.
  for (const std::size_t size : {log.size(), log.size() + 1}) {
    SCOPED_TRACE(size);
    dos.ClearOutput();
    ExpressScanOf(log, static_cast<std::int32_t>(size));
    EXPECT_EQ(dos.Output().find("EXPRESS"), std::string::npos);
    EXPECT_TRUE(table.File(1).Verified);
  }
}

TEST(ReceivedName, IsTheWordAfterTheKeywordWithoutItsPath) {
  struct Case {
    std::string line;
    std::string name;
    // Comes from the settings, so its length varies: 4, 7 and 8 characters here. The line may
    // spell it in any case, but it must be the entire third word.
    std::string keyword = "RCVD";
  };
  const Case kCases[] = {
      {"* 02:05:01  RCVD A.ZIP (1 B)", "A.ZIP"},
      {"* 02:05:01  RcVd A", "A"},
      {"* 02:05:01  RCVD  ", ""},
      {"* 02:05:01  RCVDA.ZIP", ""},
      {"* 02:05:01  RCVD\tA.ZIP", ""},
      {"* 02:05:01  RCV A.ZIP", ""},
      {"* 02:05:01  GotFile A.ZIP", "A.ZIP", "GOTFILE"},
      {"* 02:05:01  GOTFILEA.ZIP", "", "GOTFILE"},
      {"* 02:05:01  RECEIVED A.ZIP", "A.ZIP", "RECEIVED"},
      {"* 02:05:01  received   b", "b", "RECEIVED"},
      {"* 02:05:01  RECEIVEDA.ZIP", "", "RECEIVED"},
      {"* 02:05:01  RECEIVE A.ZIP", "", "RECEIVED"},
      // Names and paths before, across and after sixteen bytes from the name's start.
      {"* 02:05:01  RCVD C:\\FD\\IN\\A.ZIP (1234 bytes)", "A.ZIP"},
      {"* 02:05:01  RCVD A.ZIP (1 B) c:\\x/y:z", "A.ZIP"},
      {"* 02:05:01  RCVD 0123456789ABCDEF.ZIP (1 B)", "0123456789ABCDEF.ZIP"},
      {"* 02:05:01  RCVD 0123456789ABCDE/.ZIP (1 B)", ".ZIP"},
      {"* 02:05:01  RCVD 0123456789ABCDEF/ZIP (1 B)", "ZIP"},
      {"* 02:05:01  RCVD /0123456789ABCDE Z (1 B)", "0123456789ABCDE"},
      {"* 02:05:01  RCVD C:\\A_RATHER_LONG\\PATH\\TO\\0001ABCD.MO1 (1 B)", "0001ABCD.MO1"},
      {"* 02:05:01  RCVD C:\\A_RATHER_LONG\\PATH\\TO\\0001ABCD.MO1", "0001ABCD.MO1"},
      {"* 02:05:01  RCVD 0123456789ABCDEF0123456789", "0123456789ABCDEF0123456789"},
      {"* 02:05:01  RCVD 0123456789ABCDE: (1 B)", ""},
      {"* 02:05:01  rcvd a.zip", "a.zip"},
      {"* 02:05:01  RCVD   A.ZIP", "A.ZIP"},
      {"* 02:05:01  RCVD BA.ZIP A.ZIP", "BA.ZIP"},
      {"* 02:05:01  RCVD A.ZIP,", "A.ZIP,"},
      {"* 02:05:01  RCVD A.ZIP\t(1 B)", "A.ZIP\t(1"},
      {"* 02:05:01  RCVD C:\\FD\\IN\\A.ZIP", "A.ZIP"},
      {"* 02:05:01  RCVD /in/A.ZIP", "A.ZIP"},
      {"* 02:05:01  RCVD C:A.ZIP", "A.ZIP"},
      {"* 02:05:01  RCVD a\\b/c:d", "d"},
      {"* 02:05:01  RCVD C:\\IN\\", ""},
      {"* 02:05:01  RCVD", ""},
      {"* 02:05:01  RCVD  ", ""},
      {"* 02:05:01  SENT A.ZIP", ""},
      {"* RCVD A.ZIP x", ""},
      {"A 02:05:01 RCVD A.ZIP", "A.ZIP"},
      {"", ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.keyword + ": " + c.line);
    run::Settings settings;
    settings.ReceivedKeyword = c.keyword;
    // Compared letter for letter: the name keeps the log's spelling, and ignoring case is left to
    // the matching against the records.
    EXPECT_EQ(ReceivedName(c.line, settings), c.name);
  }
}

}  // namespace
}  // namespace kestrane::logscan
