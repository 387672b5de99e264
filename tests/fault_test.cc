// The run on a host that fails under it: a quarantine on another file system, disks that
// fill while a file is copied, the log is appended to or a message is stored, a netmail
// folder that cannot be written, a file that goes before it is moved, and a log that the
// mailer cuts or rotates while it is read. Each run ends as it must, and no file is lost.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/harness.h"
#include "support/host_faults.h"

namespace kestrane::testing {
namespace {

namespace fs = std::filesystem;
using host::Joined;
using host::kConfig;
using host::kDateLine;
using host::kHeader;
using host::kScanStart;
using host::Logged;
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
  ASSERT_EQ(report.size(), host::kReportLines);
  EXPECT_EQ(report[10], "P.S. The above information may not be correct. The move function has");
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

// Room for one message: the first report is stored whole, the second finds the disk full
// and its partial file goes; the sysop hears it once, the third file gets no report, and
// all three are in quarantine before the run ends with the write error. --json tells each
// file by what became of it and of its report. The quarantine lies on a file system of its
// own, so every move copies and the host refuses a rename for each: the line on standard
// error still names what ended the run, the message the disk had no room for.
TEST(HostFaults, FullMessageDiskKeepsNoFileInTheInbound) {
  TempDir dir;
  ScopedMount netmail(dir / "NETMAIL", "size=64k");
  ScopedMount bad(dir / "BAD", "size=1m");
  if (!netmail.ok() || !bad.ok()) {
    GTEST_SKIP() << "no small file systems for the netmail folder and the quarantine: "
                 << netmail.why() << bad.why();
  }
  const std::vector<std::string> files = {"A.ZIP", "B.ZIP", "C.ZIP"};
  const std::string log = CrLf(Joined(kDateLine, UnlistedSession(files)));
  MakeSystem(dir.path(), kConfig, files, log);
  host::FillDisk(dir / "NETMAIL", 1);

  const RunResult run = RunKestrane(dir.path(), {"--json"});

  EXPECT_EQ(run.ExitCode, 101);
  const nlohmann::json document = nlohmann::json::parse(run.Output);
  std::vector<std::string> messages;
  for (const nlohmann::json& message : document["messages"]) {
    messages.push_back(message);
  }
  // The run-time error's line on standard error stands before its report.
  EXPECT_EQ(messages,
            Joined(Joined(Joined(Joined(host::kBanner, kScanStart), Marks(files)),
                          {"Moving bad File: A.ZIP", "Moving bad File: B.ZIP",
                           "Reports not stored: Unable to write to disk", "Moving bad File: C.ZIP",
                           "kestrane: write " + (dir / "NETMAIL" / "2.MSG").string() +
                               ": No space left on device"}),
                   RunTimeError("101", kWriteError)));
  EXPECT_EQ(document["exit_code"], 101);
  ASSERT_EQ(document["files"].size(), 3U);
  const std::string reports[] = {"NETMAIL\\1.MSG", "", ""};
  for (std::size_t i = 0; i < files.size(); ++i) {
    SCOPED_TRACE(files[i]);
    const nlohmann::json& file = document["files"][i];
    EXPECT_EQ(file["action"], "moved");
    EXPECT_EQ(file["target"], "BAD\\" + files[i]);
    if (reports[i].empty()) {
      EXPECT_TRUE(file["report"].is_null());
    } else {
      EXPECT_EQ(file["report"], reports[i]);
    }
  }
  EXPECT_EQ(document["counts"]["quarantined"], 3);
  // After the check's warning that the quarantine is on another file system.
  const std::string detail =
      "\nkestrane: write " + (dir / "NETMAIL" / "2.MSG").string() + ": No space left on device\n";
  EXPECT_TRUE(run.Errors.ends_with(detail)) << run.Errors;
  EXPECT_EQ(Names(dir / "IN"), std::vector<std::string>{});
  EXPECT_EQ(Names(dir / "BAD"), files);
  EXPECT_EQ(ReadFile(dir / "BAD" / "C.ZIP"), InboundContent("C.ZIP"));
  EXPECT_EQ(Names(dir / "NETMAIL"), (std::vector<std::string>{"1.MSG", "FILLER.DAT"}));
  const std::vector<std::string> report = host::MessageLines(dir / "NETMAIL" / "1.MSG");
  ASSERT_EQ(report.size(), host::kReportLines);
  EXPECT_EQ(report[5], "      Name:  A.ZIP");
  EXPECT_EQ(report[12], std::string("--- Kestrane v2.00 by Halvorick") + std::string(3, '\0'));
  EXPECT_EQ(Logged(log, ReadFile(dir / "FD.LOG")),
            Joined(kHeader, {"! Reports not stored: Unable to write to disk"}));
}

// NETPATH names no folder: no report can be stored, yet every file goes into quarantine,
// with its "Moved" line; the register keeps a row for each, without a report, and the run
// ends with the error the first report met, its report after the last move.
TEST(HostFaults, MissingNetPathKeepsNoFileInTheInbound) {
  TempDir dir;
  const std::vector<std::string> files = {"A.ZIP", "B.ZIP", "C.ZIP"};
  const std::string log = CrLf(Joined(kDateLine, UnlistedSession(files)));
  std::string config = kConfig;
  config.replace(config.find("NETPATH NETMAIL"), 15, "NETPATH NOMAIL\r\nSTATE_FILE state.db");
  MakeSystem(dir.path(), config, files, log);

  const RunResult run = RunKestrane(dir.path(), {"--summary"});

  EXPECT_EQ(run.ExitCode, 3);
  EXPECT_EQ(
      run.Output,
      CrLf(Joined(
          Joined(Joined(Joined(host::kBanner, kScanStart), Marks(files)),
                 {"Moving bad File: A.ZIP", "File successfully moved",
                  "Reports not stored: Path not found", "Moving bad File: B.ZIP",
                  "File successfully moved", "Moving bad File: C.ZIP", "File successfully moved"}),
          Joined(RunTimeError("3", {"DOS ERROR: Path not found", "Please check your config file"}),
                 {"Checked 3 files: 0 kept, 3 quarantined, 0 not in the log, 0 failed"}))));
  EXPECT_EQ(run.Errors, "kestrane: create " + (dir / "NOMAIL" / "1.MSG").string() +
                            ": No such file or directory\n");
  EXPECT_EQ(Names(dir / "IN"), std::vector<std::string>{});
  EXPECT_EQ(Names(dir / "BAD"), files);
  EXPECT_EQ(Logged(log, ReadFile(dir / "FD.LOG")),
            Joined(kHeader, {"! Moved A.ZIP to BAD\\A.ZIP", "! Reports not stored: Path not found",
                             "! Moved B.ZIP to BAD\\B.ZIP", "! Moved C.ZIP to BAD\\C.ZIP"}));

  const RunResult listed = RunKestrane(dir.path(), {"--quarantine", "--json"});
  ASSERT_EQ(listed.ExitCode, 0) << listed.Output << listed.Errors;
  const nlohmann::json rows = nlohmann::json::parse(listed.Output)["files"];
  ASSERT_EQ(rows.size(), 3U);
  for (const nlohmann::json& row : rows) {
    SCOPED_TRACE(row.dump());
    EXPECT_EQ(row["outcome"], "moved");
    EXPECT_TRUE(row["present"].get<bool>());
    EXPECT_TRUE(row["report"].is_null());
  }
}

// A netmail folder on a read-only file system: no report can be created, both files are
// moved all the same, and the run ends with the DOS error for a refused access.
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
                               {"Moving bad File: A.ZIP", "File successfully moved",
                                "Reports not stored: File access was denied",
                                "Moving bad File: B.ZIP", "File successfully moved"}),
                        RunTimeError("5", {"DOS ERROR: File access was denied",
                                           "Please check your config file"}))));
  EXPECT_EQ(Names(dir / "NETMAIL"), std::vector<std::string>{});
  EXPECT_EQ(Names(dir / "BAD"), (std::vector<std::string>{"A.ZIP", "B.ZIP"}));
  EXPECT_EQ(Names(dir / "IN"), std::vector<std::string>{});
  EXPECT_EQ(Logged(log, ReadFile(dir / "FD.LOG")),
            Joined(kHeader,
                   {"! Moved A.ZIP to BAD\\A.ZIP", "! Reports not stored: File access was denied",
                    "! Moved B.ZIP to BAD\\B.ZIP"}));
}

// BAD_DIR names no folder: both bundles of one stem end under free .BAD names in place,
// the second as STEM~1.BAD, and nobody is asked for help.
TEST(HostFaults, TwoStemsInAMissingQuarantineTakeFreeBadNames) {
  TempDir dir;
  const std::vector<std::string> files = {"00FA0002.WE0", "00FA0002.WE1"};
  const std::string log = CrLf(Joined(kDateLine, UnlistedSession(files)));
  std::string config = kConfig;
  config.replace(config.find("BAD_DIR BAD"), 11, "BAD_DIR NOWHERE");
  config += "*.WE? 2:250/11\r\n";
  MakeSystem(dir.path(), config, files, log);

  const RunResult run = RunKestrane(dir.path());

  EXPECT_EQ(run.ExitCode, 0) << run.Errors;
  EXPECT_EQ(run.Output, CrLf(Joined(Joined(Joined(host::kBanner, kScanStart), Marks(files)),
                                    {"Moving bad File: 00FA0002.WE0",
                                     "Move failed!, Renaming file to IN\\00FA0002.BAD",
                                     "Moving bad File: 00FA0002.WE1",
                                     "Move failed!, Renaming file to IN\\00FA0002~1.BAD"})));
  EXPECT_EQ(Names(dir / "IN"), (std::vector<std::string>{"00FA0002.BAD", "00FA0002~1.BAD"}));
  EXPECT_EQ(ReadFile(dir / "IN" / "00FA0002.BAD"), InboundContent("00FA0002.WE0"));
  EXPECT_EQ(ReadFile(dir / "IN" / "00FA0002~1.BAD"), InboundContent("00FA0002.WE1"));
  EXPECT_EQ(Logged(log, ReadFile(dir / "FD.LOG")),
            Joined(kHeader, {"! Move failed!, Renaming file to IN\\00FA0002.BAD",
                             "! Move failed!, Renaming file to IN\\00FA0002~1.BAD"}));
  const std::vector<std::string> second = host::MessageLines(dir / "NETMAIL" / "2.MSG");
  ASSERT_EQ(second.size(), host::kReportLines);
  EXPECT_EQ(second[10], "P.S. The above information may not be correct. The move function has");
}

// --- A run killed in the middle of a copy -----------------------------------------------

constexpr std::size_t kMebibyte = 1 << 20;
constexpr std::size_t kBigFileMebibytes = 300;

// The i-th mebibyte of the big file: every one differs, so a block lost, doubled or out of
// place shows.
std::string BigFileChunk(std::size_t i) {
  std::string chunk(kMebibyte, '\0');
  for (std::size_t j = 0; j < chunk.size(); ++j) {
    chunk[j] = static_cast<char>((j * 131 + i * 7 + j / 4096) % 251);
  }
  return chunk;
}

void WriteBigFile(const fs::path& path) {
  std::ofstream out(path, std::ios::binary);
  for (std::size_t i = 0; i < kBigFileMebibytes; ++i) {
    const std::string chunk = BigFileChunk(i);
    out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
  }
}

// True when the file holds the big file's bytes, all of them and nothing more.
bool HoldsTheBigFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::string chunk(kMebibyte, '\0');
  for (std::size_t i = 0; i < kBigFileMebibytes; ++i) {
    if (!in.read(chunk.data(), static_cast<std::streamsize>(chunk.size())) ||
        chunk != BigFileChunk(i)) {
      return false;
    }
  }
  return in.get() == std::ifstream::traits_type::eof();
}

// The names in folder that a copy's temporary has.
std::vector<std::string> Temporaries(const fs::path& folder) {
  std::vector<std::string> found;
  for (const std::string& name : Names(folder)) {
    if (name.starts_with(".kestrane-copy-")) {
      found.push_back(name);
    }
  }
  return found;
}

// Starts a check in dir and stops it (SIGSTOP) as soon as its copy's temporary appears in
// the quarantine, which an inotify watch tells at once. True when the run was stopped with
// the copy under way: the temporary there and shorter than the file. The copy of 300 MiB in
// blocks of 2 KiB takes far longer than the test needs to stop it; a machine too busy to
// let it in time shows as false, and the caller tries again on a fresh system.
bool StoppedInTheMiddleOfTheCopy(const fs::path& dir, std::unique_ptr<StartedRun>& run) {
  const int watch = ::inotify_init1(IN_CLOEXEC);
  if (watch < 0 || ::inotify_add_watch(watch, (dir / "BAD").c_str(), IN_CREATE) < 0) {
    return false;
  }
  run = std::make_unique<StartedRun>(dir, std::vector<std::string>{});
  pollfd event{watch, POLLIN, 0};
  const bool created = ::poll(&event, 1, 60'000) == 1;
  run->Signal(SIGSTOP);
  ::close(watch);
  const std::vector<std::string> temporaries = Temporaries(dir / "BAD");
  std::error_code ignored;
  return created && temporaries.size() == 1 &&
         fs::file_size(dir / "BAD" / temporaries.front(), ignored) < kBigFileMebibytes * kMebibyte;
}

// A run killed at any instant of a copy into quarantine (another file system) leaves no
// partial file under a real name: at most its temporary, with the file still whole in the
// inbound. The next run takes the temporary away before it moves anything, and quarantines
// the file whole under its own name; the register never lists a temporary.
TEST(HostFaults, ARunKilledDuringACopyLeavesNoPartialFileUnderARealName) {
  for (int attempt = 1; attempt <= 3; ++attempt) {
    SCOPED_TRACE("attempt " + std::to_string(attempt));
    TempDir dir;
    ScopedMount bad(dir / "BAD", "size=400m");
    if (!bad.ok()) {
      GTEST_SKIP() << "no second file system for the quarantine: " << bad.why();
    }
    std::string config = kConfig;
    config.insert(config.find("SAFELIST"), "STATE_FILE state.db\r\n");
    MakeSystem(dir.path(), config, {}, CrLf(Joined(kDateLine, UnlistedSession({"BIG.ZIP"}))));
    WriteBigFile(dir / "IN" / "BIG.ZIP");

    std::unique_ptr<StartedRun> run;
    if (!StoppedInTheMiddleOfTheCopy(dir.path(), run)) {
      continue;
    }
    run->Signal(SIGKILL);
    EXPECT_EQ(run->Wait().ExitCode, 128 + SIGKILL);
    const std::vector<std::string> left = Names(dir / "BAD");
    ASSERT_EQ(left.size(), 1U);
    EXPECT_TRUE(left.front().starts_with(".kestrane-copy-")) << left.front();
    EXPECT_TRUE(HoldsTheBigFile(dir / "IN" / "BIG.ZIP"));

    const RunResult second = RunKestrane(dir.path());

    EXPECT_EQ(second.ExitCode, 0) << second.Output << second.Errors;
    EXPECT_EQ(Names(dir / "BAD"), std::vector<std::string>{"BIG.ZIP"});
    EXPECT_TRUE(HoldsTheBigFile(dir / "BAD" / "BIG.ZIP"));
    EXPECT_EQ(Names(dir / "IN"), std::vector<std::string>{});
    const RunResult listed = RunKestrane(dir.path(), {"--quarantine"});
    EXPECT_EQ(listed.ExitCode, 0);
    EXPECT_NE(listed.Output.find("BIG.ZIP"), std::string::npos) << listed.Output;
    EXPECT_EQ(listed.Output.find(".kestrane-copy-"), std::string::npos) << listed.Output;
    return;
  }
  FAIL() << "three runs ended their copy of " << kBigFileMebibytes
         << " MiB before the test could stop them";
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
