// The disposition pass with a quarantine register: every move attempt becomes a row with
// the report it was told in, and a file the sysop released stays where it is.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "dispose/disposition.h"
#include "platform/memory_dos.h"
#include "platform/memory_state_store.h"
#include "quarantine/sha256.h"
#include "support/rig.h"

namespace kestrane::dispose {
namespace {

class QuarantineHookTest : public ::testing::Test, protected testing::FdSystem {
 protected:
  QuarantineHookTest() {
    settings.NetMessage = true;
    check::SafeListEntry entry;
    entry.Mask = "*.PKT";
    entry.Nodes = {"2:250/7"};
    safe_list.Entries.push_back(entry);
    disposition.quarantine_register = &reg;
  }

  void Arrive(const std::string& name, const std::string& content) {
    dos.AddFile(In(name), content);
    check::InboundFile file;
    file.Name = name;
    file.EntryIndex = 1;
    file.Size = static_cast<std::int64_t>(content.size());
    file.Origin = "NIGHT OWL  2:250/99";
    table.Files.push_back(file);
  }

  void Release(const std::string& name, const std::string& content) {
    platform::QuarantineRecord row;
    row.InboundPath = In(name);
    row.CurrentPath = row.InboundPath;
    row.Sha256 = quarantine::Sha256Hex(content);
    row.ReleasedTime = "1991-05-04 10:00:00";
    ASSERT_EQ(testing::CommitRow(store, "x", row), "");
  }

  check::SafeList safe_list;
  check::InboundTable table;
  platform::MemoryStateStore store;
  // Must stay below store and safe_list, which its initialiser names: members are built in the
  // order they are declared.
  quarantine::Register reg{dos, store, settings, activity, safe_list, false, true, {}};
  Disposition disposition{dos, console, settings, activity};
};

TEST_F(QuarantineHookTest, RecordsTheMoveWithItsReportAndKeepsAReleasedFile) {
  Release("FREED.PKT", "freed");
  Arrive("FREED.PKT", "freed");
  Arrive("EVIL.PKT", "evil");
  quarantine::OpenForRun(reg);
  ASSERT_TRUE(reg.InUse);
  DisposeUnverified(disposition, table);
  quarantine::FinishRun(reg);
  EXPECT_TRUE(dos.Exists("C:\\FD\\IN\\FREED.PKT"));
  EXPECT_TRUE(dos.Exists("C:\\FD\\BAD\\EVIL.PKT"));
  EXPECT_NE(dos.Output().find("Released by the sysop: FREED.PKT\r\n"), std::string::npos);
  EXPECT_EQ(dos.Output().find("Moving bad File: FREED.PKT"), std::string::npos);
  // One row is the release committed by hand, the other the move of EVIL.PKT. The kept file adds
  // no row, so back() is the move.
  ASSERT_EQ(store.Committed().size(), 2u);
  const platform::QuarantineRecord& row = store.Committed().back();
  EXPECT_EQ(row.InboundPath, "C:\\FD\\IN\\EVIL.PKT");
  EXPECT_EQ(row.CurrentPath, "C:\\FD\\BAD\\EVIL.PKT");
  EXPECT_EQ(row.ReportFile, "C:\\FD\\MAIL\\1.MSG");
  EXPECT_EQ(row.Sha256, quarantine::Sha256Hex("evil"));
}

TEST_F(QuarantineHookTest, TakesTheDigestOfACopyWhileItIsCopied) {
  // The inbound directory is on C: and the quarantine on D:. A rename cannot cross drives, so this
  // move has to copy the bytes, which is the path under test.
  dos.AddDrive('D');
  dos.AddDirectory("D:\\BAD");
  settings.BadDir = "D:\\BAD";
  const std::string content(10'000, 'c');
  Arrive("FAR.PKT", content);
  quarantine::OpenForRun(reg);
  DisposeUnverified(disposition, table);
  quarantine::FinishRun(reg);
  ASSERT_EQ(dos.Content("D:\\BAD\\FAR.PKT"), content);
  ASSERT_EQ(store.Committed().size(), 1u);
  EXPECT_EQ(store.Committed().front().Sha256, quarantine::Sha256Hex(content));
  // The copy in quarantine was written, and never read again.
  for (const std::string& call : dos.Calls()) {
    EXPECT_NE(call, "Open D:\\BAD\\FAR.PKT");
  }
}

TEST_F(QuarantineHookTest, AReleasedNameWithOtherContentIsMovedAsAnyOther) {
  // Name and path match the arriving file and just the digest differs, so a release matched by
  // name alone would fail here.
  Release("A.PKT", "what the sysop saw");
  Arrive("A.PKT", "something else");
  quarantine::OpenForRun(reg);
  DisposeUnverified(disposition, table);
  EXPECT_TRUE(dos.Exists("C:\\FD\\BAD\\A.PKT"));
  EXPECT_EQ(dos.Output().find("Released by the sysop"), std::string::npos);
}

// Reports that cannot be stored keep their files out of the inbound all the same, and the
// register holds a row for each, with the report that was stored or none.
TEST_F(QuarantineHookTest, RecordsEveryMoveWhenTheReportsCannotBeStored) {
  Arrive("ONE.PKT", "1");
  Arrive("TWO.PKT", "2");
  dos.FailNext(platform::DosOp::Create, "C:\\FD\\MAIL\\2.MSG", platform::kAccessDenied);
  quarantine::OpenForRun(reg);
  const run::RunEnd end = testing::EndOf([&] { DisposeUnverified(disposition, table); });
  quarantine::FinishRun(reg);
  EXPECT_EQ(end.ErrorCode, platform::kAccessDenied);
  ASSERT_EQ(store.Committed().size(), 2u);
  EXPECT_EQ(store.Committed()[0].CurrentPath, "C:\\FD\\BAD\\ONE.PKT");
  EXPECT_EQ(store.Committed()[0].ReportFile, "C:\\FD\\MAIL\\1.MSG");
  EXPECT_EQ(store.Committed()[1].CurrentPath, "C:\\FD\\BAD\\TWO.PKT");
  EXPECT_EQ(store.Committed()[1].ReportFile, "");
}

// The sysop's release is asked before the log's silence: a released file that no line of the
// log names stays as released, and only the file that is not released is told as unlisted.
TEST_F(QuarantineHookTest, AReleasedFileThatTheLogDoesNotNameIsKeptAsReleased) {
  Release("FREED.PKT", "freed");
  Arrive("FREED.PKT", "freed");
  Arrive("LOST.PKT", "lost");
  for (check::InboundFile& file : table.Files) {
    file.Origin.Clear();
  }
  quarantine::OpenForRun(reg);
  DisposeUnverified(disposition, table);
  quarantine::FinishRun(reg);
  EXPECT_EQ(dos.Output(),
            "Released by the sysop: FREED.PKT\r\nUnlisted file not moved...   (LOST.PKT)\r\n");
  EXPECT_EQ(dos.Content(In("FREED.PKT")), "freed");
  EXPECT_EQ(dos.Content(In("LOST.PKT")), "lost");
  EXPECT_EQ(store.Committed().size(), 1u);  // the release alone
}

// A copy whose source cannot be deleted leaves the file in both directories: its row is a
// failed move that finds the file in the inbound, with the report it was told in and the
// SHA-256 taken while it was copied, and the record names the copy.
TEST_F(QuarantineHookTest, RecordsACopyWhoseSourceStaysAsAFailedMove) {
  dos.AddDrive('D');
  dos.AddDirectory("D:\\BAD");
  settings.BadDir = "D:\\BAD";
  Arrive("STUCK.PKT", "stuck");
  dos.FailNext(platform::DosOp::Delete, In("STUCK.PKT"), platform::kAccessDenied);
  quarantine::OpenForRun(reg);
  DisposeUnverified(disposition, table);
  quarantine::FinishRun(reg);
  EXPECT_EQ(dos.Content(In("STUCK.PKT")), "stuck");
  EXPECT_EQ(dos.Content("D:\\BAD\\STUCK.PKT"), "stuck");
  EXPECT_EQ(table.File(1).Action, check::Disposal::MoveFailed);
  EXPECT_EQ(table.File(1).Target, "D:\\BAD\\STUCK.PKT");
  ASSERT_EQ(store.Committed().size(), 1u);
  const platform::QuarantineRecord& row = store.Committed().front();
  EXPECT_EQ(row.Outcome, "move_failed");
  EXPECT_EQ(row.CurrentPath, In("STUCK.PKT"));
  EXPECT_EQ(row.ReportFile, Mail(1));
  EXPECT_EQ(row.Sha256, quarantine::Sha256Hex("stuck"));
  // Read once, by the copy.
  const std::vector<std::string>& calls = dos.Calls();
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "Open " + In("STUCK.PKT")), 1);
}

}  // namespace
}  // namespace kestrane::dispose
