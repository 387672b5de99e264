// The run beside the programs that share its files: the mailer appending to its log while
// the log is scanned and while files are moved, and a tosser storing messages in the
// netmail folder at the numbers the run takes. No line of the log is lost, doubled or
// broken, and no message is overwritten.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <set>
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
using host::UnlistedSession;
using host::WithoutClock;

// The mailer's way of adding to its log: one append of whole lines.
void MailerAppends(const fs::path& log, const std::string& lines) {
  const int fd = ::open(log.c_str(), O_WRONLY | O_APPEND);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, lines.data(), lines.size()), static_cast<ssize_t>(lines.size()));
  ::close(fd);
}

const std::string kOtherSession = CrLf(host::Session(
    "05:10:00", "Harbour Light, Kiel", "2:250/11@fidonet", "Jens Olsen", {"0001ABCD.MO1"}));

// The mailer takes a call while the run is in the middle of the scan: its lines stay whole
// and in place, and the program's own lines come after them.
TEST(Concurrency, MailerAppendsWhileTheLogIsScanned) {
  TempDir dir;
  std::vector<std::string> lines = Joined(kDateLine, UnlistedSession({"A.ZIP"}));
  for (int i = 0; i < 6000; ++i) {
    lines.push_back("# 05:00:00  Event C started, waiting for calls");
  }
  const std::string log = CrLf(Joined(lines, UnlistedSession({"B.ZIP"})));
  MakeSystem(dir.path(), kConfig, {"A.ZIP", "B.ZIP"}, log);
  // Held once A.ZIP's mark is out: the log is open and its first block read by then.
  const std::vector<std::string> until_mark =
      Joined(Joined(host::kBanner, kScanStart), {"*TARGET FILE* A.ZIP"});

  host::HeldRun run(dir.path(), CrLf(until_mark));
  ASSERT_TRUE(run.WaitUntilHeld()) << run.why();
  MailerAppends(dir / "FD.LOG", kOtherSession);
  const RunResult result = run.Finish();

  EXPECT_EQ(result.ExitCode, 0);
  EXPECT_EQ(result.Output,
            CrLf(Joined(Joined(Joined(host::kBanner, kScanStart), Marks({"A.ZIP", "B.ZIP"})),
                        {"Moving bad File: A.ZIP", "File successfully moved",
                         "Moving bad File: B.ZIP", "File successfully moved"})));
  EXPECT_EQ(Logged(log + kOtherSession, ReadFile(dir / "FD.LOG")),
            Joined(kHeader, {"! Moved A.ZIP to BAD\\A.ZIP", "! Moved B.ZIP to BAD\\B.ZIP"}));
  EXPECT_EQ(Names(dir / "BAD"), (std::vector<std::string>{"A.ZIP", "B.ZIP"}));
}

// The mailer writes between two moves: each of the program's entries goes to the log's end
// as it is then, so the mailer's lines stand between them, whole.
TEST(Concurrency, MailerAppendsBetweenTwoMoves) {
  TempDir dir;
  const std::string log = CrLf(Joined(kDateLine, UnlistedSession({"A.ZIP", "B.ZIP"})));
  MakeSystem(dir.path(), kConfig, {"A.ZIP", "B.ZIP"}, log);
  const std::vector<std::string> until_b =
      Joined(Joined(Joined(host::kBanner, kScanStart), Marks({"A.ZIP", "B.ZIP"})),
             {"Moving bad File: A.ZIP", "File successfully moved"});

  host::HeldRun run(dir.path(), CrLf(until_b));
  ASSERT_TRUE(run.WaitUntilHeld()) << run.why();
  ASSERT_TRUE(host::WaitUntilFileEnds(dir / "FD.LOG", "  Moved A.ZIP to BAD\\A.ZIP\r\n"));
  MailerAppends(dir / "FD.LOG", kOtherSession);
  const RunResult result = run.Finish();

  EXPECT_EQ(result.ExitCode, 0);
  EXPECT_EQ(result.Output,
            CrLf(Joined(until_b, {"Moving bad File: B.ZIP", "File successfully moved"})));
  EXPECT_EQ(CrLfLines(ReadFile(dir / "FD.LOG")).size(),
            CrLfLines(log).size() + 3 + CrLfLines(kOtherSession).size() + 1);
  const std::string after = ReadFile(dir / "FD.LOG");
  ASSERT_TRUE(after.starts_with(log));
  EXPECT_EQ(WithoutClock(CrLfLines(after.substr(log.size()))),
            Joined(Joined(kHeader, {"! Moved A.ZIP to BAD\\A.ZIP"}),
                   Joined(CrLfLines(kOtherSession), {"! Moved B.ZIP to BAD\\B.ZIP"})));
}

// A message number that the directory search does not see is taken all the same: a folder
// named 1.MSG and a dangling link named 2.MSG (a tosser's file half made). The report goes
// to 3.MSG, the folder stays, and nothing is written through the link.
TEST(Concurrency, AMessageNumberTakenUnseenIsPassedOver) {
  TempDir dir;
  const std::string log = CrLf(Joined(kDateLine, UnlistedSession({"A.ZIP"})));
  MakeSystem(dir.path(), kConfig, {"A.ZIP"}, log);
  fs::create_directories(dir / "NETMAIL" / "1.MSG");
  fs::create_symlink(dir / "ELSEWHERE.MSG", dir / "NETMAIL" / "2.MSG");

  const RunResult run = RunKestrane(dir.path());

  EXPECT_EQ(run.ExitCode, 0);
  EXPECT_EQ(Names(dir / "NETMAIL"), (std::vector<std::string>{"1.MSG", "2.MSG", "3.MSG"}));
  EXPECT_TRUE(fs::is_directory(dir / "NETMAIL" / "1.MSG"));
  EXPECT_TRUE(fs::is_symlink(dir / "NETMAIL" / "2.MSG"));
  EXPECT_FALSE(fs::exists(dir / "ELSEWHERE.MSG"));
  const std::vector<std::string> report = host::MessageLines(dir / "NETMAIL" / "3.MSG");
  ASSERT_EQ(report.size(), host::kReportLines);
  EXPECT_EQ(report[5], "      Name:  A.ZIP");
}

// The tosser: stores messages at the next free number, each created only if the name is
// free, until told to stop, and lists the numbers it stored.
[[noreturn]] void Tosser(const fs::path& netmail, const fs::path& stop, const fs::path& list) {
  for (int stored = 0; stored < 300 && ::access(stop.c_str(), F_OK) != 0;) {
    long highest = 0;
    if (DIR* folder = ::opendir(netmail.c_str())) {
      while (const dirent* entry = ::readdir(folder)) {
        char* end = nullptr;
        const long number = std::strtol(entry->d_name, &end, 10);
        if (end != entry->d_name && std::string(end) == ".MSG" && number > highest) {
          highest = number;
        }
      }
      ::closedir(folder);
    }
    const std::string number = std::to_string(highest + 1);
    const int fd = ::open((netmail / (number + ".MSG")).c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    if (fd >= 0) {
      const std::string text = "TOSSER " + number + "\r\n";
      (void)!::write(fd, text.data(), text.size());
      ::close(fd);
      const int out = ::open(list.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
      const std::string line = number + "\r\n";
      (void)!::write(out, line.data(), line.size());
      ::close(out);
      ++stored;
    }
    ::usleep(100);
  }
  _exit(0);
}

// A tosser stores its messages while the run stores its twenty reports: every message the
// tosser stored keeps its text, and every report of the run exists, once, under a number
// of its own. Whichever way the two interleave, that is the outcome.
TEST(Concurrency, TosserStoresMessagesWhileReportsAreStored) {
  TempDir dir;
  std::vector<std::string> files;
  for (int i = 10; i < 30; ++i) {
    files.push_back("F" + std::to_string(i) + ".ZIP");
  }
  MakeSystem(dir.path(), kConfig, files, CrLf(Joined(kDateLine, UnlistedSession(files))));
  const fs::path stop = dir / "STOP";
  const fs::path list = dir / "TOSSED";

  const pid_t tosser = ::fork();
  ASSERT_GE(tosser, 0);
  if (tosser == 0) {
    Tosser(dir / "NETMAIL", stop, list);
  }
  const RunResult run = RunKestrane(dir.path());
  WriteFile(stop, "");
  int status = 0;
  ::waitpid(tosser, &status, 0);

  EXPECT_EQ(run.ExitCode, 0);
  std::set<std::string> tossed;
  for (const std::string& number : CrLfLines(ReadFile(list))) {
    SCOPED_TRACE(number);
    tossed.insert(number + ".MSG");
  }
  std::multiset<std::string> reported;
  for (const std::string& name : Names(dir / "NETMAIL")) {
    SCOPED_TRACE(name);
    const std::string text = ReadFile(dir / "NETMAIL" / name);
    if (tossed.count(name) != 0) {
      EXPECT_EQ(text, "TOSSER " + name.substr(0, name.find('.')) + "\r\n");
      continue;
    }
    ASSERT_TRUE(text.starts_with("Kestrane Report")) << text;
    const std::vector<std::string> report = host::MessageLines(dir / "NETMAIL" / name);
    ASSERT_EQ(report.size(), host::kReportLines);
    reported.insert(report[5]);
  }
  std::multiset<std::string> expected;
  for (const std::string& file : files) {
    expected.insert("      Name:  " + file);
  }
  EXPECT_EQ(reported, expected);
  EXPECT_EQ(Names(dir / "BAD"), files);
}

}  // namespace
}  // namespace kestrane::testing
