/*
 * Tests the register and the SHA-256 functions it relies on, against an in-memory machine and
 * store. The register tests mostly follow one path: open the register, put a file on the machine,
 * record a move or drop receipts, finish the run, then look at what the store has committed.
 * Looking only at committed data is what shows the transaction at work, since rows of a run that
 * failed or stored nothing must not appear there. Tests with a table of cases build a new store
 * for each case wherever a row left by the case before would spoil the count.
 */
#include "quarantine/register.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/memory_dos.h"
#include "platform/memory_state_store.h"
#include "quarantine/sha256.h"
#include "support/rig.h"

namespace kestrane::quarantine {
namespace {

TEST(Sha256Hex, GivesTheKnownDigests) {
  struct Case {
    std::string bytes;
    std::string hex;
  };
  const Case kCases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.bytes);
    EXPECT_EQ(Sha256Hex(c.bytes), c.hex);
  }
}

// Two updates must give the digest of the joined text, and Hex ends the digest: a second call
// gives an empty string, not a wrong hash.
TEST(Sha256Digest, ClaimsNothingASecondTime) {
  Sha256Digest digest;
  digest.Update("ab");
  digest.Update("c");
  EXPECT_EQ(digest.Hex(), Sha256Hex("abc"));
  EXPECT_EQ(digest.Hex(), "");
}

TEST(FileSha256, ReadsTheWholeFileAcrossBlocks) {
  platform::MemoryDos dos;
  // The content is long so that a read loop that stops after its first block hashes fewer bytes
  // and gives another digest.
  const std::string content(200'000, 'k');
  dos.AddFile("C:\\BIG.PKT", content);
  std::string hex;
  ASSERT_EQ(FileSha256(dos, "C:\\BIG.PKT", hex), platform::kNoError);
  EXPECT_EQ(hex, Sha256Hex(content));
}

TEST(FileSha256, GivesNoDigestForAFileItCannotRead) {
  platform::MemoryDos dos;
  dos.AddFile("C:\\A.PKT", "abc");
  dos.FailReadAfter("C:\\A.PKT", 1, platform::kAccessDenied);
  // The old value shows that a failed read clears the output; a caller that ignores the error, as
  // RecordMove does, then stores no stale hash.
  std::string hex = "old";
  EXPECT_EQ(FileSha256(dos, "C:\\A.PKT", hex), 5);
  EXPECT_EQ(hex, "");
  EXPECT_EQ(FileSha256(dos, "C:\\MISSING.PKT", hex), platform::kFileNotFound);
}

class RegisterTest : public ::testing::Test, protected testing::FdSystem {
 protected:
  RegisterTest() {
    // The activity log starts out empty, so a test can compare its whole content.
    dos.AddFile(kLogPath, "");
    check::SafeListEntry entry;
    entry.Mask = "*.PKT";
    entry.Nodes = {"2:250/7", "2:250/8"};
    entry.Secure = true;
    entry.ListLine = 2;
    safe_list.Entries.push_back(entry);
    // Register holds plain pointers to these two vectors. They are members of the fixture, so they
    // live as long as reg does.
    reg.Written = {&lines, &line_numbers};
  }

  // An inbound file covered by the fixture's one entry. Action, Target, Sender and the claim
  // fields keep their defaults, so a test sets only those it is about.
  check::InboundFile File(std::string name, std::string_view origin) {
    check::InboundFile file;
    file.Name = std::move(name);
    file.EntryIndex = 1;
    file.Size = 5;
    file.Origin = origin;
    file.Time = "SUN 05 MAY 91, 04:30:25";
    return file;
  }

  check::SafeList safe_list;
  // The safe list as written: its second line, on line 14 of the file, made the entry.
  run::SafeListLines lines = {"*.ZIP 2:250/7", "*.PKT  secure 2:250/7 8"};
  std::vector<std::size_t> line_numbers = {13, 14};
  platform::MemoryStateStore store;
  // Declared last because it binds references to the safe list and the store above, which must
  // exist first. The false is InUse, which OpenForRun sets, and the true is KeepChanges.
  Register reg{dos, store, settings, activity, safe_list, false, true, {}};
};

TEST_F(RegisterTest, DoesNothingWithoutAStateFile) {
  settings.StateFile.Clear();
  OpenForRun(reg);
  EXPECT_FALSE(reg.InUse);
  EXPECT_EQ(store.OpenedPath(), "");
  // The quarantined file does exist, so the missing row can only come from the register being off.
  dos.AddFile("C:\\FD\\BAD\\A.PKT", "evil!");
  RecordMove(reg, {File("A.PKT", "X 2:250/99"), "C:\\FD\\IN\\A.PKT", "C:\\FD\\BAD\\A.PKT"});
  FinishRun(reg);
  EXPECT_TRUE(store.Committed().empty());
  EXPECT_EQ(dos.Content(kLogPath), "");
}

TEST_F(RegisterTest, AStoreThatCannotBeOpenedIsToldAndLeftAlone) {
  store.FailOpen("file is not a database");
  OpenForRun(reg);
  EXPECT_FALSE(reg.InUse);
  EXPECT_EQ(dos.ErrorOutput(),
            "kestrane: State file C:\\FD\\STATE.DB not used: file is not a database\n");
  // The log is searched and not compared whole, as the message does not stand alone there: the
  // match starts with the blanks before it and ends in a DOS line end.
  EXPECT_NE(dos.Content(kLogPath).find(
                "  State file C:\\FD\\STATE.DB not used: file is not a database\r\n"),
            std::string::npos);
}

TEST_F(RegisterTest, RecordsEveryColumnOfAMove) {
  OpenForRun(reg);
  ASSERT_TRUE(reg.InUse);
  dos.AddFile("C:\\FD\\BAD\\A.PKT", "evil!");
  // Sender is left empty, so the address has to come from the origin: its last word, cut at "@",
  // gives the "2:250/99" expected below.
  check::InboundFile file = File("A.PKT", "NIGHT OWL, NOWHERE  2:250/99@FIDONET");
  file.Action = check::Disposal::Moved;
  file.Target = "C:\\FD\\BAD\\A.PKT";
  file.Report = "C:\\FD\\MAIL\\1.MSG";
  RecordMove(reg, {file, "C:\\FD\\IN\\A.PKT", "C:\\FD\\BAD\\A.PKT"});
  EXPECT_TRUE(store.Committed().empty()) << "nothing is kept before the run ends";
  FinishRun(reg);
  ASSERT_EQ(store.Committed().size(), 1u);
  // The whole record is compared at the end, so a column that RecordMove fills but this list lacks
  // fails the test as well.
  platform::QuarantineRecord expected;
  expected.Id = 1;
  expected.Time = "1991-05-05 02:04:09";
  expected.InboundPath = "C:\\FD\\IN\\A.PKT";
  expected.CurrentPath = "C:\\FD\\BAD\\A.PKT";
  expected.Outcome = "moved";
  expected.Mask = "*.PKT";
  expected.SafeListLine = "*.PKT  secure 2:250/7 8";
  // The entry's ListLine is 2, so the number is the second of line_numbers, 14, and not 2.
  expected.SafeListNumber = 14;
  expected.Reason = "unlisted_sender";
  expected.Senders = "2:250/99";
  expected.Origin = "NIGHT OWL, NOWHERE  2:250/99@FIDONET";
  expected.Session = "SUN 05 MAY 91, 04:30:25";
  expected.ReportFile = "C:\\FD\\MAIL\\1.MSG";
  expected.Size = 5;
  expected.Sha256 = Sha256Hex("evil!");
  EXPECT_EQ(store.Committed().front(), expected);
}

TEST_F(RegisterTest, TellsWhereTheFileIsAndWhy) {
  struct Case {
    std::string name;
    check::Disposal action;
    std::string target;
    std::string present;  // the file's place after the move, "" for none
    std::string origin;
    std::string current;
    std::string outcome;
    std::string reason;
  };
  // The last three cases share a failed action and differ in where the file is. Still at its
  // source, it is recorded there; found nowhere, it gets the path aimed at, A.PKT; with a target
  // reported by the pass, it gets that one, A~1.PKT.
  const Case kCases[] = {
      {"moved", check::Disposal::Moved, "C:\\FD\\BAD\\A~1.PKT", "C:\\FD\\BAD\\A~1.PKT",
       "X 2:250/99", "C:\\FD\\BAD\\A~1.PKT", "moved", "unlisted_sender"},
      {"in place", check::Disposal::RenamedInPlace, "C:\\FD\\IN\\A.BAD", "C:\\FD\\IN\\A.BAD", "",
       "C:\\FD\\IN\\A.BAD", "renamed_in_place", "not_in_log"},
      {"failed", check::Disposal::MoveFailed, "", "C:\\FD\\IN\\A.PKT", "X 2:250/99",
       "C:\\FD\\IN\\A.PKT", "move_failed", "unlisted_sender"},
      {"taken by the mover, which failed", check::Disposal::MoveFailed, "", "", "X 2:250/99",
       "C:\\FD\\BAD\\A.PKT", "move_failed", "unlisted_sender"},
      {"taken by the mover elsewhere", check::Disposal::MoveFailed, "C:\\FD\\BAD\\A~1.PKT",
       "C:\\FD\\BAD\\A~1.PKT", "X 2:250/99", "C:\\FD\\BAD\\A~1.PKT", "move_failed",
       "unlisted_sender"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // Each case needs its own machine, because PlaceOf asks whether the source file exists and a
    // file left by an earlier case would change the answer.
    platform::MemoryDos machine;
    machine.AddDirectory("C:\\FD\\IN");
    machine.AddDirectory("C:\\FD\\BAD");
    if (!c.present.empty()) {
      machine.AddFile(c.present, "evil!");
    }
    run::Console own_console{machine};
    report::ActivityLog own_activity{machine, own_console, settings};
    platform::MemoryStateStore own_store;
    Register own{machine, own_store, settings, own_activity, safe_list, false, true, {}};
    OpenForRun(own);
    check::InboundFile file = File("A.PKT", c.origin);
    file.Action = c.action;
    file.Target = c.target;
    RecordMove(own, {file, "C:\\FD\\IN\\A.PKT", "C:\\FD\\BAD\\A.PKT"});
    FinishRun(own);
    ASSERT_EQ(own_store.Committed().size(), 1u);
    const platform::QuarantineRecord& row = own_store.Committed().front();
    EXPECT_EQ(row.CurrentPath, c.current);
    EXPECT_EQ(row.Outcome, c.outcome);
    EXPECT_EQ(row.Reason, c.reason);
    // With no file at the recorded place there is nothing to read, so the row is still written but
    // without a hash.
    EXPECT_EQ(row.Sha256, c.present.empty() ? "" : Sha256Hex("evil!"));
  }
}

// A listed sender whose session had no password: the row says why the file went, and names
// the address the scan took from the log rather than a word of the origin text.
TEST_F(RegisterTest, RecordsAnUnprotectedSessionWithItsSender) {
  OpenForRun(reg);
  dos.AddFile("C:\\FD\\BAD\\A.PKT", "evil!");
  // The last word of this origin is "(hub.example.org)", which holds no "@" and would be stored
  // whole if the register took the sender from the origin.
  check::InboundFile file = File("A.PKT", "2:250/11@fidonet (hub.example.org)");
  file.NotProtected = true;
  file.Sender = "2:250/11@fidonet";
  file.Action = check::Disposal::Moved;
  RecordMove(reg, {file, "C:\\FD\\IN\\A.PKT", "C:\\FD\\BAD\\A.PKT"});
  FinishRun(reg);
  ASSERT_EQ(store.Committed().size(), 1u);
  EXPECT_EQ(store.Committed().front().Reason, "unprotected_session");
  // The "@fidonet" stays, since only an address taken from the origin is cut at "@".
  EXPECT_EQ(store.Committed().front().Senders, "2:250/11@fidonet");
}

// A CLAIMS line listed the sender, and the file's own claim sent it: the row says which way.
TEST_F(RegisterTest, RecordsWhyAClaimSentAListedFile) {
  struct Case {
    std::string claimed, unreadable, reason;
  };
  // Each case sets one of the two claim fields and leaves NotProtected alone, which would
  // otherwise decide the reason before the claims are looked at.
  const Case kCases[] = {
      {"2:250/11", "", "claimed_sender"},
      {"", "shorter than a packet header", "unreadable_claim"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.reason);
    platform::MemoryStateStore own_store;
    Register own{dos, own_store, settings, activity, safe_list, false, true, {}};
    OpenForRun(own);
    dos.AddFile("C:\\FD\\BAD\\A.PKT", "evil!");
    check::InboundFile file = File("A.PKT", "2:250/99@fidonet (downlink.example.org)");
    file.Sender = "2:250/99@fidonet";
    file.Claimed = c.claimed;
    file.ClaimUnreadable = c.unreadable;
    file.Action = check::Disposal::Moved;
    RecordMove(own, {file, "C:\\FD\\IN\\A.PKT", "C:\\FD\\BAD\\A.PKT"});
    FinishRun(own);
    ASSERT_EQ(own_store.Committed().size(), 1u);
    EXPECT_EQ(own_store.Committed().front().Reason, c.reason);
  }
}

TEST_F(RegisterTest, NeverReadsAnEntryThatIsNoRegularFile) {
  OpenForRun(reg);
  dos.AddFile("C:\\FD\\BAD\\A.PKT", "evil!");
  check::InboundFile file = File("A.PKT", "X 2:250/99");
  file.RegularFile = false;
  file.Action = check::Disposal::Moved;
  // The file is there and readable, so the empty hash below comes from RegularFile alone.
  file.Target = "C:\\FD\\BAD\\A.PKT";
  RecordMove(reg, {file, "C:\\FD\\IN\\A.PKT", "C:\\FD\\BAD\\A.PKT"});
  FinishRun(reg);
  ASSERT_EQ(store.Committed().size(), 1u);
  EXPECT_EQ(store.Committed().front().Sha256, "");
}

TEST_F(RegisterTest, AFailedWriteDropsTheRunsRowsAndGoesOnWithout) {
  OpenForRun(reg);
  dos.AddFile("C:\\FD\\BAD\\A.PKT", "evil!");
  dos.AddFile("C:\\FD\\BAD\\B.PKT", "evil!");
  RecordMove(reg, {File("A.PKT", "X 2:250/99"), "C:\\FD\\IN\\A.PKT", "C:\\FD\\BAD\\A.PKT"});
  // Set after the first row went in, so that the failure meets a transaction that already holds
  // something to lose.
  store.FailNextWrite("disk I/O error");
  RecordMove(reg, {File("B.PKT", "X 2:250/99"), "C:\\FD\\IN\\B.PKT", "C:\\FD\\BAD\\B.PKT"});
  EXPECT_FALSE(reg.InUse);
  // With InUse already false this must not commit; otherwise the row for A.PKT could survive on
  // its own.
  FinishRun(reg);
  EXPECT_TRUE(store.Committed().empty());
  // The exact match also shows that the failure is told once and that FinishRun adds no second
  // line.
  EXPECT_EQ(dos.ErrorOutput(), "kestrane: State file C:\\FD\\STATE.DB not used: disk I/O error\n");
}

TEST_F(RegisterTest, ADryRunKeepsNothing) {
  reg.KeepChanges = false;
  OpenForRun(reg);
  dos.AddFile("C:\\FD\\BAD\\A.PKT", "evil!");
  RecordMove(reg, {File("A.PKT", "X 2:250/99"), "C:\\FD\\IN\\A.PKT", "C:\\FD\\BAD\\A.PKT"});
  FinishRun(reg);
  EXPECT_TRUE(store.Committed().empty());
  // OpenForRun begins no transaction when KeepChanges is false, so none may be left open here.
  EXPECT_FALSE(store.InTransaction());
}

// The machine's clock stands at 1991-05-05 02:04:09: 90 days before it is 1991-02-04
// 02:04:09.
TEST_F(RegisterTest, DropsTheReceiptsOfNamesNotInTheInboundOnceTheyAreOld) {
  struct Row {
    std::string name;
    std::string recorded;
    bool stays;
  };
  // The first two rows mark the limit: a receipt one second older goes, and one of exactly that
  // time stays. The rows of 1980 are far past it, so only their names can save them, and "C.PKT.1"
  // matches no name in the table.
  const Row kRows[] = {
      {"gone.pkt", "1991-02-04 02:04:08", false},
      {"limit.pkt", "1991-02-04 02:04:09", true},
      {"recent.pkt", "1991-05-01 00:00:00", true},
      {"a.pkt", "1980-01-01 00:00:00", true},       // A.PKT is in the inbound
      {"real name", "1980-01-01 00:00:00", true},   // the real name behind B~1A2B.PKT
      {"B~1A2B.PKT", "1980-01-01 00:00:00", true},  // and its alias
      {"C.PKT.1", "1980-01-01 00:00:00", false},
  };
  // The receipts are committed in a transaction of their own first, so that the run under test
  // finds them as left by an earlier run.
  ASSERT_EQ(store.Open("C:\\FD\\STATE.DB", platform::StoreAccess::ReadWrite), "");
  ASSERT_EQ(store.Begin(), "");
  for (const Row& row : kRows) {
    platform::Receipt receipt;
    receipt.Name = row.name;
    receipt.Recorded = row.recorded;
    ASSERT_EQ(store.RecordReceipt(receipt), "");
  }
  ASSERT_EQ(store.Commit(), "");
  check::InboundTable table;
  table.Files = {File("A.PKT", ""), File("B~1A2B.PKT", "")};
  table.Files[1].HostName = "real name";
  OpenForRun(reg);
  DropOldReceipts(reg, table);
  // The drop belongs to the run's transaction, so the committed receipts are all still there until
  // FinishRun.
  EXPECT_EQ(store.CommittedReceipts().size(), std::size(kRows)) << "kept till the run ends";
  FinishRun(reg);
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.name);
    const auto& kept = store.CommittedReceipts();
    EXPECT_EQ(std::any_of(kept.begin(), kept.end(),
                          [&](const platform::Receipt& r) { return r.Name == row.name; }),
              row.stays);
  }
}

TEST_F(RegisterTest, DropsReceiptsAfterTheDaysThatJournalDaysSays) {
  struct Case {
    std::int32_t days;
    std::string recorded;
    bool stays;
  };
  // Pairs one second apart show where the limit falls for 0, 1 and 32767 days. The last reaches
  // back before 1970, where the day has to be rounded down and not toward zero.
  const Case kCases[] = {
      {0, "1991-05-05 02:04:08", false},     {0, "1991-05-05 02:04:09", true},
      {1, "1991-05-04 02:04:08", false},     {1, "1991-05-04 02:04:09", true},
      {-7, "1991-05-05 02:04:09", true},  // never below 0 days
      {32767, "1901-08-18 02:04:08", false}, {32767, "1901-08-18 02:04:09", true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::to_string(c.days) + " " + c.recorded);
    platform::MemoryStateStore fresh;
    Register fresh_reg{dos, fresh, settings, activity, safe_list, false, true, {}};
    // The register holds settings by reference, so a change made after it was built still counts.
    settings.JournalDays = c.days;
    ASSERT_EQ(fresh.Open("C:\\FD\\STATE.DB", platform::StoreAccess::ReadWrite), "");
    ASSERT_EQ(fresh.Begin(), "");
    platform::Receipt receipt;
    receipt.Name = "OLD.PKT";
    receipt.Recorded = c.recorded;
    ASSERT_EQ(fresh.RecordReceipt(receipt), "");
    ASSERT_EQ(fresh.Commit(), "");
    OpenForRun(fresh_reg);
    // An empty table protects no name, which leaves the age alone to decide.
    DropOldReceipts(fresh_reg, check::InboundTable{});
    FinishRun(fresh_reg);
    EXPECT_EQ(fresh.CommittedReceipts().size(), c.stays ? 1u : 0u);
  }
}

// A dry run stores nothing, and a store that refuses the drop is given up for the run, as a
// failed row is.
TEST_F(RegisterTest, DropsNoReceiptInADryRunAndGivesUpAStoreThatRefuses) {
  // A failed ASSERT_EQ returns only from this lambda, not from the test that calls it.
  const auto record_old = [this] {
    ASSERT_EQ(store.Open("C:\\FD\\STATE.DB", platform::StoreAccess::ReadWrite), "");
    ASSERT_EQ(store.Begin(), "");
    platform::Receipt receipt;
    receipt.Name = "OLD.PKT";
    receipt.Recorded = "1980-01-01 00:00:00";
    ASSERT_EQ(store.RecordReceipt(receipt), "");
    ASSERT_EQ(store.Commit(), "");
  };
  record_old();
  reg.KeepChanges = false;
  OpenForRun(reg);
  DropOldReceipts(reg, check::InboundTable{});
  FinishRun(reg);
  EXPECT_EQ(store.CommittedReceipts().size(), 1u);
  // The same register can be opened again, as FinishRun cleared InUse and OpenForRun empties the
  // released rows before it fills them.
  reg.KeepChanges = true;
  OpenForRun(reg);
  // Set after OpenForRun, so that the drop is the write that fails.
  store.FailNextWrite("database is locked");
  DropOldReceipts(reg, check::InboundTable{});
  EXPECT_FALSE(reg.InUse);
  FinishRun(reg);
  EXPECT_EQ(store.CommittedReceipts().size(), 1u);
  EXPECT_EQ(dos.ErrorOutput(),
            "kestrane: State file C:\\FD\\STATE.DB not used: database is locked\n");
}

TEST_F(RegisterTest, KeepsAReleasedFileOnlyWhileItsContentIsTheReleasedOne) {
  platform::QuarantineRecord released;
  // The name that counts is the one in InboundPath, the name the file arrived under; KeptByRelease
  // does not look at CurrentPath.
  released.InboundPath = "C:\\FD\\IN\\A.PKT";
  released.CurrentPath = "C:\\FD\\IN\\A.PKT";
  released.Sha256 = Sha256Hex("fine");
  released.ReleasedTime = "1991-05-05 01:00:00";
  ASSERT_EQ(testing::CommitRow(store, kStateFile, released), "");
  struct Case {
    std::string name;
    std::string content;
    bool regular;
    bool kept;
  };
  // The name matches in any letter case, while other content, another name or an entry that is not
  // a regular file each suffice to refuse.
  const Case kCases[] = {
      {"A.PKT", "fine", true, true},   {"a.pkt", "fine", true, true},
      {"A.PKT", "other", true, false}, {"B.PKT", "fine", true, false},
      {"A.PKT", "fine", false, false},
  };
  // One open serves every case, because the released rows are read here and only compared
  // afterwards.
  OpenForRun(reg);
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name + " " + c.content);
    dos.AddFile("C:\\FD\\IN\\" + c.name, c.content);
    // Drops the output of the case before, so the check below sees only this file's line, or
    // nothing for a file that is not kept.
    dos.ClearOutput();
    check::InboundFile file = File(c.name, "X 2:250/99");
    file.RegularFile = c.regular;
    EXPECT_EQ(KeptByRelease(reg, console, file, "C:\\FD\\IN\\" + c.name), c.kept);
    EXPECT_EQ(dos.Output(), c.kept ? "Released by the sysop: " + c.name + "\r\n" : "");
    (void)dos.Delete("C:\\FD\\IN\\" + c.name);
  }
}

TEST(ClockText, WritesTheDateAndTimeWithLeadingZeros) {
  platform::MemoryDos dos;
  // Month, day, hour, minute and second all have one digit, so each zero in the expected text is
  // padding that the format has to add.
  dos.SetClock({2027, 1, 2, 6}, {3, 4, 5, 0});
  EXPECT_EQ(ClockText(dos), "2027-01-02 03:04:05");
}

}  // namespace
}  // namespace kestrane::quarantine
