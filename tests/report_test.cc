// What a run leaves for the sysop on the host: its lines in the mailer's log, which must
// never cost the mailer a line of its own, and the stored reports, which must never be
// written through a link nor lose a path of the move they tell about.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <utility>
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
using host::MessageLines;
using host::Names;
using host::UnlistedSession;
using host::WithoutClock;

// A remote chooses its own sysop name, and so it can put a Ctrl-Z into the mailer's log.
// Only a Ctrl-Z that is the log's very last byte gives way to the run's lines; one inside
// the log is the mailer's text and stays, with every line after it.
TEST(ActivityLog, AppendsBehindTheWholeLogAndReplacesOnlyALastCtrlZ) {
  const std::string mailer =
      CrLf(Joined(Joined(kDateLine, UnlistedSession({"A.ZIP"})),
                  host::Session("05:00:00", "Quiet Point", "2:250/98", "Evil\x1AName", {})));
  struct Case {
    std::string name;
    std::string log;
    std::string kept;
  };
  const Case kCases[] = {
      {"Ctrl-Z in a sysop name", mailer, mailer},
      {"Ctrl-Z in a sysop name and at the end", mailer + "\x1A", mailer},
      {"Ctrl-Z one byte before the end", mailer + "\x1A\n", mailer + "\x1A\n"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    MakeSystem(dir.path(), kConfig, {"A.ZIP"}, c.log);

    const RunResult run = RunKestrane(dir.path());

    EXPECT_EQ(run.ExitCode, 0) << run.Output;
    EXPECT_EQ(Names(dir / "BAD"), std::vector<std::string>{"A.ZIP"});
    const std::string after = ReadFile(dir / "FD.LOG");
    ASSERT_TRUE(after.starts_with(c.kept)) << after;
    EXPECT_EQ(WithoutClock(CrLfLines(after.substr(c.kept.size()))),
              Joined(kHeader, {"! Moved A.ZIP to BAD\\A.ZIP"}));
  }
}

// A link at a message's name, dangling or not, is a taken number: the report is stored
// under the next free one, and nothing is written where a link points.
TEST(SysopReport, NeverStoresAMessageThroughALink) {
  TempDir dir;
  MakeSystem(dir.path(), kConfig, {"A.ZIP", "B.ZIP"},
             CrLf(Joined(kDateLine, UnlistedSession({"A.ZIP", "B.ZIP"}))));
  WriteFile(dir / "VICTIM", "the victim's own text\r\n");
  fs::create_symlink(dir / "NOWHERE", dir / "NETMAIL" / "1.MSG");
  fs::create_symlink(dir / "VICTIM", dir / "NETMAIL" / "2.MSG");

  const RunResult run = RunKestrane(dir.path());

  EXPECT_EQ(run.ExitCode, 0) << run.Output;
  EXPECT_EQ(Names(dir / "NETMAIL"), (std::vector<std::string>{"1.MSG", "2.MSG", "3.MSG", "4.MSG"}));
  EXPECT_TRUE(fs::is_symlink(dir / "NETMAIL" / "1.MSG"));
  EXPECT_TRUE(fs::is_symlink(dir / "NETMAIL" / "2.MSG"));
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "NOWHERE")));
  EXPECT_EQ(ReadFile(dir / "VICTIM"), "the victim's own text\r\n");
  for (const auto& [number, file] :
       std::vector<std::pair<std::string, std::string>>{{"3", "A.ZIP"}, {"4", "B.ZIP"}}) {
    SCOPED_TRACE(number);
    const std::vector<std::string> report = MessageLines(dir / "NETMAIL" / (number + ".MSG"));
    ASSERT_EQ(report.size(), host::kReportLines);
    EXPECT_EQ(report[5], "      Name:  " + file);
  }
}

// The line that tells where the file went names its whole paths: cut at 80 characters, a
// long quarantine path would lose the file's own name.
TEST(SysopReport, KeepsTheLineOfALongQuarantinePathWhole) {
  std::string bad = "QUARANTINE";
  for (int level = 0; level < 6; ++level) {
    bad += "\\LEVEL" + std::to_string(level) + "-OF-THE-TREE";
  }
  ASSERT_GT(bad.size(), 100U);
  TempDir dir;
  std::string config = kConfig;
  config.replace(config.find("BAD_DIR BAD"), 11, "BAD_DIR " + bad);
  MakeSystem(dir.path(), config, {"A.ZIP"}, CrLf(Joined(kDateLine, UnlistedSession({"A.ZIP"}))));
  std::string host_bad = bad;
  std::replace(host_bad.begin(), host_bad.end(), '\\', '/');
  fs::create_directories(dir / host_bad);

  const RunResult run = RunKestrane(dir.path());

  EXPECT_EQ(run.ExitCode, 0) << run.Output;
  EXPECT_TRUE(fs::exists(dir / host_bad / "A.ZIP"));
  const std::vector<std::string> report = MessageLines(dir / "NETMAIL" / "1.MSG");
  ASSERT_EQ(report.size(), host::kReportLines);
  EXPECT_EQ(report[3], "IN\\A.ZIP to " + bad + "\\A.ZIP.");
  EXPECT_EQ(report[5], "      Name:  A.ZIP");
}

}  // namespace
}  // namespace kestrane::testing
