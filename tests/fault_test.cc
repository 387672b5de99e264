// The run on a host that fails under it: a quarantine on another file system, disks that
// fill while a file is copied, the log is appended to or a message is stored, a netmail
// folder that cannot be written, a file that goes before it is moved, and a log that the
// mailer cuts or rotates while it is read. Each run ends as it must, and no file is lost.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "host_faults.h"
#include "support/harness.h"

namespace kestrane::testing {
namespace {

namespace fs = std::filesystem;
using host::Joined;
using host::kConfig;
using host::kDateLine;
using host::kHeader;
using host::kScanStart;
using host::Marks;
using host::Names;
using host::ScopedMount;
using host::UnlistedSession;
using host::WithoutClock;

// The termination report of a run-time error: its third line is the advice of the code.
std::vector<std::string> RunTimeError(const std::string& code,
                                      const std::vector<std::string>& text) {
  return Joined({"", "Runtime Error #" + code + " at Address [0000:0000]"}, text);
}

const std::vector<std::string> kWriteError = {"I/O ERROR: Unable to write to disk"};

std::vector<std::string> Logged(const std::string& before, const std::string& after) {
  if (!after.starts_with(before)) {
    return {"(the log lost its own lines)"};
  }
  return WithoutClock(CrLfLines(after.substr(before.size())));
}

// A quarantine on another file system: the renames fail across devices and the copy moves
// the file, which says nothing of it, so the log gets no line at all.
TEST(HostFaults, QuarantineOnAnotherFileSystemIsReachedByTheCopy) {
  TempDir dir;
  ScopedMount bad(dir / "BAD", "size=1m");
  if (!bad.ok()) {
    GTEST_SKIP() << "no second file system for the quarantine: " << bad.why();
  }
  const std::string log = CrLf(Joined(kDateLine, UnlistedSession({"A.ZIP"})));
  MakeSystem(dir.path(), kConfig, {"A.ZIP"}, log);

  const RunResult run = RunKestrane(dir.path());

  EXPECT_EQ(run.ExitCode, 0);
  EXPECT_EQ(run.Output, CrLf(Joined(Joined(Joined(host::kBanner, kScanStart), Marks({"A.ZIP"})),
                                    {"Moving bad File: A.ZIP"})));
  EXPECT_EQ(Names(dir / "IN"), std::vector<std::string>{});
  EXPECT_EQ(Names(dir / "BAD"), std::vector<std::string>{"A.ZIP"});
  EXPECT_EQ(ReadFile(dir / "BAD" / "A.ZIP"), InboundContent("A.ZIP"));
  EXPECT_EQ(ReadFile(dir / "FD.LOG"), log);
  ASSERT_EQ(Names(dir / "NETMAIL"), std::vector<std::string>{"1.MSG"});
  EXPECT_EQ(host::MessageLines(dir / "NETMAIL" / "1.MSG").at(3), "IN\\A.ZIP to BAD\\A.ZIP.");
}

// The quarantine disk fills in the middle of the copy, three times: the file keeps its
// place under its .BAD name, whole, and the sysop hears that the move failed. No partial
// copy stays in quarantine to pass for the evidence.
TEST(HostFaults, FullQuarantineDiskLeavesTheFileInPlaceUnderItsBadName) {
  TempDir dir;
  ScopedMount bad(dir / "BAD", "size=64k");
  if (!bad.ok()) {
    GTEST_SKIP() << "no small file system for the quarantine: " << bad.why();
  }
  const std::string log = CrLf(Joined(kDateLine, UnlistedSession({"BIG.ZIP"})));
  MakeSystem(dir.path(), kConfig, {}, log);
  std::string big;
  for (int i = 0; big.size() < 300 * 1024; ++i) {
    big += "line " + std::to_string(i) + " of a bundle too big for the quarantine disk\r\n";
  }
  WriteFile(dir / "IN" / "BIG.ZIP", big);

  const RunResult run = RunKestrane(dir.path());

  EXPECT_EQ(run.ExitCode, 0);
  EXPECT_EQ(
      run.Output,
      CrLf(Joined(Joined(Joined(host::kBanner, kScanStart), Marks({"BIG.ZIP"})),
                  {"Moving bad File: BIG.ZIP", "Move failed!, Renaming file to IN\\BIG.BAD"})));
  EXPECT_EQ(Names(dir / "IN"), std::vector<std::string>{"BIG.BAD"});
  EXPECT_EQ(ReadFile(dir / "IN" / "BIG.BAD"), big);
  EXPECT_EQ(Names(dir / "BAD"), std::vector<std::string>{});
  EXPECT_EQ(Logged(log, ReadFile(dir / "FD.LOG")),
            Joined(kHeader, {"! Move failed!, Renaming file to IN\\BIG.BAD"}));
  ASSERT_EQ(Names(dir / "NETMAIL"), std::vector<std::string>{"1.MSG"});
  const std::vector<std::string> report = host::MessageLines(dir / "NETMAIL" / "1.MSG");
  ASSERT_EQ(report.size(), 12U);
  EXPECT_EQ(report[9], "P.S. The above information may not be correct. The move function has");
}

// The log's disk is full when the first activity line is appended: the file is already in
// quarantine, the run ends with the run-time error for a failed write, the log keeps its
// bytes, and the file after it is left where it was.
TEST(HostFaults, FullLogDiskEndsTheRunWithTheWriteError) {
  TempDir dir;
  ScopedMount logs(dir / "LOGS", "size=64k");
  if (!logs.ok()) {
    GTEST_SKIP() << "no small file system for the log: " << logs.why();
  }
  std::string log = CrLf(Joined(kDateLine, UnlistedSession({"A.ZIP", "B.ZIP"})));
  // A log that ends on a page boundary: any line more needs a page the disk no longer has.
  for (std::size_t left; (left = (host::kPage - log.size() % host::kPage) % host::kPage) != 0;) {
    const std::size_t length = left >= 2 && left <= 80 ? left - 2 : 60;
    std::string line = "# 05:00:00  Event C started";
    line.resize(length, ' ');
    log += line + "\r\n";
  }
  ASSERT_EQ(log.size() % host::kPage, 0U);
  MakeSystem(dir.path(), kConfig, {"A.ZIP", "B.ZIP"}, "");
  fs::remove(dir / "FD.LOG");
  WriteFile(dir / "KESTRANE.CFG",
            "INBOUND IN\r\nBAD_DIR BAD\r\nLOGFILE LOGS\\FD.LOG\r\nNETPATH NETMAIL\r\nNETMESSAGE\r\n"
            "SYSOP Anna Berg\r\nSAFELIST\r\n*.ZIP 2:250/11\r\n");
  WriteFile(dir / "LOGS" / "FD.LOG", log);
  host::FillDisk(dir / "LOGS", 0);

  const RunResult run = RunKestrane(dir.path());

  EXPECT_EQ(run.ExitCode, 101);
  EXPECT_EQ(run.Output,
            CrLf(Joined(Joined(Joined(Joined(host::kBanner, kScanStart), Marks({"A.ZIP", "B.ZIP"})),
                               {"Moving bad File: A.ZIP", "File successfully moved"}),
                        RunTimeError("101", kWriteError))));
  EXPECT_EQ(ReadFile(dir / "LOGS" / "FD.LOG"), log);
  EXPECT_EQ(Names(dir / "BAD"), std::vector<std::string>{"A.ZIP"});
  EXPECT_EQ(ReadFile(dir / "BAD" / "A.ZIP"), InboundContent("A.ZIP"));
  EXPECT_EQ(Names(dir / "IN"), std::vector<std::string>{"B.ZIP"});
  EXPECT_EQ(ReadFile(dir / "IN" / "B.ZIP"), InboundContent("B.ZIP"));
}

// Room for one message: the first report is stored whole, the second finds the disk full,
// its partial file goes and the run ends with the write error. Both files are in quarantine.
TEST(HostFaults, FullMessageDiskKeepsTheEarlierMessage) {
  TempDir dir;
  ScopedMount netmail(dir / "NETMAIL", "size=64k");
  if (!netmail.ok()) {
    GTEST_SKIP() << "no small file system for the netmail folder: " << netmail.why();
  }
  const std::string log = CrLf(Joined(kDateLine, UnlistedSession({"A.ZIP", "B.ZIP"})));
  MakeSystem(dir.path(), kConfig, {"A.ZIP", "B.ZIP"}, log);
  host::FillDisk(dir / "NETMAIL", 1);

  const RunResult run = RunKestrane(dir.path());

  EXPECT_EQ(run.ExitCode, 101);
  EXPECT_EQ(run.Output,
            CrLf(Joined(Joined(Joined(Joined(host::kBanner, kScanStart), Marks({"A.ZIP", "B.ZIP"})),
                               {"Moving bad File: A.ZIP", "File successfully moved",
                                "Moving bad File: B.ZIP", "File successfully moved"}),
                        RunTimeError("101", kWriteError))));
  EXPECT_EQ(Names(dir / "NETMAIL"), (std::vector<std::string>{"1.MSG", "FILLER.DAT"}));
  const std::vector<std::string> report = host::MessageLines(dir / "NETMAIL" / "1.MSG");
  ASSERT_EQ(report.size(), 12U);
  EXPECT_EQ(report[5], "      Name:  A.ZIP");
  EXPECT_EQ(report[11], std::string("--- Kestrane v2.00 by Halvorick") + std::string(3, '\0'));
  EXPECT_EQ(Names(dir / "BAD"), (std::vector<std::string>{"A.ZIP", "B.ZIP"}));
  EXPECT_EQ(ReadFile(dir / "BAD" / "B.ZIP"), InboundContent("B.ZIP"));
  EXPECT_EQ(Logged(log, ReadFile(dir / "FD.LOG")),
            Joined(kHeader, {"! Moved A.ZIP to BAD\\A.ZIP", "! Moved B.ZIP to BAD\\B.ZIP"}));
}

// A netmail folder on a read-only file system: the first report cannot be created, and
// the run ends with the DOS error for a refused access after the file was moved.
TEST(HostFaults, ReadOnlyNetmailFolderEndsTheRunWithAccessDenied) {
  TempDir dir;
  ScopedMount netmail(dir / "NETMAIL", "size=64k");
  if (!netmail.ok()) {
    GTEST_SKIP() << "no file system to make read-only: " << netmail.why();
  }
  const std::string log = CrLf(Joined(kDateLine, UnlistedSession({"A.ZIP", "B.ZIP"})));
  MakeSystem(dir.path(), kConfig, {"A.ZIP", "B.ZIP"}, log);
  ASSERT_TRUE(netmail.RemountReadOnly());

  const RunResult run = RunKestrane(dir.path());

  EXPECT_EQ(run.ExitCode, 5);
  EXPECT_EQ(run.Output,
            CrLf(Joined(Joined(Joined(Joined(host::kBanner, kScanStart), Marks({"A.ZIP", "B.ZIP"})),
                               {"Moving bad File: A.ZIP", "File successfully moved"}),
                        RunTimeError("5", {"DOS ERROR: File access was denied",
                                           "Please check your config file"}))));
  EXPECT_EQ(Names(dir / "NETMAIL"), std::vector<std::string>{});
  EXPECT_EQ(Names(dir / "BAD"), std::vector<std::string>{"A.ZIP"});
  EXPECT_EQ(Names(dir / "IN"), std::vector<std::string>{"B.ZIP"});
  EXPECT_EQ(Logged(log, ReadFile(dir / "FD.LOG")),
            Joined(kHeader, {"! Moved A.ZIP to BAD\\A.ZIP"}));
}

// The output of a run up to the line it is held at.
std::string Before(const std::vector<std::string>& lines) {
  return CrLf(lines);
}

// B.ZIP goes (a sysop's tool, a second checker) after the scan listed it and before its
// move: every attempt fails, the sysop is told, and the files before and after it move.
TEST(HostFaults, AFileThatGoesBeforeItsMoveIsReported) {
  TempDir dir;
  const std::string log = CrLf(Joined(kDateLine, UnlistedSession({"A.ZIP", "B.ZIP", "C.ZIP"})));
  MakeSystem(dir.path(), kConfig, {"A.ZIP", "B.ZIP", "C.ZIP"}, log);
  const std::vector<std::string> until_b =
      Joined(Joined(Joined(host::kBanner, kScanStart), Marks({"A.ZIP", "B.ZIP", "C.ZIP"})),
             {"Moving bad File: A.ZIP", "File successfully moved"});

  host::HeldRun run(dir.path(), Before(until_b));
  ASSERT_TRUE(run.WaitUntilHeld()) << run.why();
  fs::remove(dir / "IN" / "B.ZIP");
  const RunResult result = run.Finish();

  EXPECT_EQ(result.ExitCode, 0);
  EXPECT_EQ(
      result.Output,
      CrLf(Joined(until_b, {"Moving bad File: B.ZIP", "Move failed!, Renaming file to IN\\B.BAD",
                            "Help! I can't move or rename file IN\\B.ZIP!!",
                            "Moving bad File: C.ZIP", "File successfully moved"})));
  EXPECT_EQ(Names(dir / "IN"), std::vector<std::string>{});
  EXPECT_EQ(Names(dir / "BAD"), (std::vector<std::string>{"A.ZIP", "C.ZIP"}));
  EXPECT_EQ(ReadFile(dir / "BAD" / "C.ZIP"), InboundContent("C.ZIP"));
  EXPECT_EQ(
      Logged(log, ReadFile(dir / "FD.LOG")),
      Joined(kHeader, {"! Moved A.ZIP to BAD\\A.ZIP", "! Move failed!, Renaming file to IN\\B.BAD",
                       "! Unable to delete file IN\\B.ZIP", "! Moved C.ZIP to BAD\\C.ZIP"}));
  EXPECT_EQ(Names(dir / "NETMAIL"), (std::vector<std::string>{"1.MSG", "2.MSG", "3.MSG"}));
}

// A log with A.ZIP's session at its start and B.ZIP's far behind, past many blocks of the
// reader. The run is held at A.ZIP's mark, in the middle of the scan.
std::string LongLog(const std::string& tail_session_file) {
  std::vector<std::string> lines = Joined(kDateLine, UnlistedSession({"A.ZIP"}));
  for (int i = 0; i < 6000; ++i) {
    lines.push_back("# 05:00:00  Event C started, waiting for calls");
  }
  return CrLf(Joined(lines, UnlistedSession({tail_session_file})));
}

// The mailer starts its log afresh in the middle of the scan: what was read counts, the
// rest is gone. A.ZIP moves, B.ZIP's sender was never read and the file stays; the
// program's lines follow the mailer's new ones.
TEST(HostFaults, ALogCutDuringTheScanEndsTheScan) {
  TempDir dir;
  const std::string log = LongLog("B.ZIP");
  MakeSystem(dir.path(), kConfig, {"A.ZIP", "B.ZIP"}, log);
  // Held once A.ZIP's mark is out: the log is open and its first block read by then.
  const std::vector<std::string> until_mark =
      Joined(Joined(host::kBanner, kScanStart), {"*TARGET FILE* A.ZIP"});

  host::HeldRun run(dir.path(), Before(until_mark));
  ASSERT_TRUE(run.WaitUntilHeld()) << run.why();
  const std::string fresh =
      CrLf({"----------  Mon 06 May 91, FrontDoor 2.00", "# 00:00:05  Event A started"});
  ASSERT_EQ(::truncate((dir / "FD.LOG").c_str(), 0), 0);
  WriteFile(dir / "FD.LOG", fresh);
  const RunResult result = run.Finish();

  EXPECT_EQ(result.ExitCode, 0);
  EXPECT_EQ(result.Output, CrLf(Joined(Joined(Joined(host::kBanner, kScanStart), Marks({"A.ZIP"})),
                                       {"Moving bad File: A.ZIP", "File successfully moved",
                                        "Unlisted file not moved...   (B.ZIP)"})));
  EXPECT_EQ(Names(dir / "IN"), std::vector<std::string>{"B.ZIP"});
  EXPECT_EQ(Names(dir / "BAD"), std::vector<std::string>{"A.ZIP"});
  EXPECT_EQ(Logged(fresh, ReadFile(dir / "FD.LOG")),
            Joined(kHeader, {"! Moved A.ZIP to BAD\\A.ZIP"}));
}

// The mailer rotates its log in the middle of the scan: the scan reads the old log to its
// end, and the program's lines go to the new log, which the name now stands for.
TEST(HostFaults, ALogRotatedDuringTheScanIsReadToItsEnd) {
  TempDir dir;
  const std::string log = LongLog("B.ZIP");
  MakeSystem(dir.path(), kConfig, {"A.ZIP", "B.ZIP"}, log);
  // Held once A.ZIP's mark is out: the log is open and its first block read by then.
  const std::vector<std::string> until_mark =
      Joined(Joined(host::kBanner, kScanStart), {"*TARGET FILE* A.ZIP"});

  host::HeldRun run(dir.path(), Before(until_mark));
  ASSERT_TRUE(run.WaitUntilHeld()) << run.why();
  fs::rename(dir / "FD.LOG", dir / "FD.OLD");
  const std::string fresh = CrLf({"----------  Mon 06 May 91, FrontDoor 2.00"});
  WriteFile(dir / "FD.LOG", fresh);
  const RunResult result = run.Finish();

  EXPECT_EQ(result.ExitCode, 0);
  EXPECT_EQ(result.Output,
            CrLf(Joined(Joined(Joined(host::kBanner, kScanStart), Marks({"A.ZIP", "B.ZIP"})),
                        {"Moving bad File: A.ZIP", "File successfully moved",
                         "Moving bad File: B.ZIP", "File successfully moved"})));
  EXPECT_EQ(Names(dir / "IN"), std::vector<std::string>{});
  EXPECT_EQ(Names(dir / "BAD"), (std::vector<std::string>{"A.ZIP", "B.ZIP"}));
  EXPECT_EQ(ReadFile(dir / "FD.OLD"), log);
  EXPECT_EQ(Logged(fresh, ReadFile(dir / "FD.LOG")),
            Joined(kHeader, {"! Moved A.ZIP to BAD\\A.ZIP", "! Moved B.ZIP to BAD\\B.ZIP"}));
}

}  // namespace
}  // namespace kestrane::testing
