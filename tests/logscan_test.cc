// The log scan and the origin query, end to end: the built binary against a mailer log and
// an inbound folder on the host.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "harness.h"

namespace kestrane::testing {
namespace {

namespace fs = std::filesystem;

const std::string kHeader = "----------  Sun 05 May 91, FrontDoor 2.00";
const std::string kListed = "+ 02:04:15  Some BBS, Somewhere  2:250/11@fidonet";
const std::string kUnlisted = "+ 03:10:00  Other BBS  2:250/99";

std::string Received(const std::string& name) {
  return "* 02:05:01  RCVD " + name + " (1234 bytes)";
}

// A folder with KESTRANE.CFG, the inbound folder IN and the quarantine BAD. The log FD.LOG
// is the test's. MOVE_UNLISTED stays off, so a file with no origin in the log stays.
class LogScanRun : public ::testing::Test {
 protected:
  void Configure(const std::string& extra = "") {
    WriteFile(dir / "KESTRANE.CFG", CrLf({"INBOUND IN", "LOGFILE FD.LOG", "BAD_DIR BAD", extra,
                                          "SAFELIST", "*.MO? 2:250/11", "*.ZIP 2:250/11"}));
    fs::create_directories(dir / "BAD");
  }
  void Inbound(const std::string& name) { WriteFile(dir / "IN" / name, "data"); }
  void Log(const std::vector<std::string>& lines) { WriteFile(dir / "FD.LOG", CrLf(lines)); }

  static bool HasLine(const RunResult& run, const std::string& line) {
    return run.Output.find("\r\n" + line + "\r\n") != std::string::npos;
  }
  static std::size_t Count(const RunResult& run, const std::string& text) {
    std::size_t count = 0;
    for (std::size_t at = run.Output.find(text); at != std::string::npos;
         at = run.Output.find(text, at + 1)) {
      ++count;
    }
    return count;
  }

  TempDir dir;
};

TEST_F(LogScanRun, VerifiesAListedSenderWithADomainAndNotAnUnlistedOne) {
  Configure();
  Inbound("0001ABCD.MO1");
  Inbound("0002abcd.mo1");  // a lower-case host name is compared in upper case
  Inbound("EVIL.ZIP");
  Log({kHeader, kListed, "= 02:04:15  SYSOP: John Smith", Received("0001ABCD.MO1"),
       Received("0002ABCD.MO1"), kUnlisted, Received("EVIL.ZIP"),
       // A listed system's 'XEVIL.ZIP' must not verify the hostile 'EVIL.ZIP'.
       kListed, Received("XEVIL.ZIP")});
  const RunResult run = RunKestrane(dir.path());
  EXPECT_EQ(run.ExitCode, 0) << run.Output;
  EXPECT_TRUE(HasLine(run, "*TARGET FILE* 0001ABCD.MO1")) << run.Output;
  EXPECT_TRUE(HasLine(run, "*FROM* Some Bbs, Somewhere  2:250/11@Fidonet (John Smith)"));
  EXPECT_TRUE(HasLine(run, "*TARGET FILE* 0002abcd.mo1"));
  EXPECT_TRUE(HasLine(run, "*TARGET FILE* EVIL.ZIP"));
  EXPECT_TRUE(HasLine(run, "*FROM* Other Bbs  2:250/99 (John Smith)"));
  EXPECT_EQ(Count(run, "*TARGET FILE* EVIL.ZIP"), 1u);
  // Verified files stay where they are; the unlisted one is the disposition's.
  EXPECT_TRUE(fs::exists(dir / "IN" / "0001ABCD.MO1"));
  EXPECT_TRUE(fs::exists(dir / "IN" / "0002abcd.mo1"));
}

TEST_F(LogScanRun, ExpressReadsTheTailWhenItVerifiesEverything) {
  Configure("EXPRESS 500");
  Inbound("0001ABCD.MO1");
  std::vector<std::string> log{kHeader};
  for (int i = 0; i < 100; ++i) {
    log.push_back(kUnlisted);
    log.push_back(Received("OLD" + std::to_string(i) + ".MO1"));
  }
  log.push_back(kListed);
  log.push_back(Received("0001ABCD.MO1"));
  Log(log);
  const RunResult run = RunKestrane(dir.path());
  EXPECT_EQ(run.ExitCode, 0) << run.Output;
  EXPECT_TRUE(HasLine(run, "*EXPRESS MODE ENABLED*")) << run.Output;
  EXPECT_EQ(Count(run, "*TARGET FILE* 0001ABCD.MO1"), 1u);
  EXPECT_EQ(run.Output.find("disengauged"), std::string::npos);
  EXPECT_TRUE(fs::exists(dir / "IN" / "0001ABCD.MO1"));
}

TEST_F(LogScanRun, ExpressFallsBackToTheFullScan) {
  Configure("EXPRESS 500");
  Inbound("0001ABCD.MO1");
  std::vector<std::string> log{kHeader, kListed, Received("0001ABCD.MO1")};
  for (int i = 0; i < 100; ++i) {
    log.push_back(kUnlisted);
    log.push_back(Received("OLD" + std::to_string(i) + ".MO1"));
  }
  Log(log);
  const RunResult run = RunKestrane(dir.path());
  EXPECT_EQ(run.ExitCode, 0) << run.Output;
  const std::size_t express = run.Output.find("*EXPRESS MODE ENABLED*");
  const std::size_t fallback =
      run.Output.find("*UNKNOWN FILE ORIGIN*  Express mode disengauged...");
  const std::size_t mark = run.Output.find("*TARGET FILE* 0001ABCD.MO1");
  ASSERT_NE(express, std::string::npos) << run.Output;
  ASSERT_NE(fallback, std::string::npos);
  EXPECT_LT(express, fallback);
  EXPECT_LT(fallback, mark);  // found only by the full scan
  EXPECT_TRUE(fs::exists(dir / "IN" / "0001ABCD.MO1"));
}

TEST_F(LogScanRun, ExpressSeeksInALogOfMoreThanFourGiB) {
  Configure("EXPRESS 2000");
  Inbound("0001ABCD.MO1");
  const fs::path log = dir / "FD.LOG";
  WriteFile(log, "");
  // Sparse: the file system holds only the real lines at the end.
  fs::resize_file(log, (std::uintmax_t{9} << 29));  // 4.5 GiB
  {
    std::ofstream out(log, std::ios::binary | std::ios::app);
    out << CrLf({"", kHeader, kListed, "= 02:04:15  SYSOP: John Smith", Received("0001ABCD.MO1")});
  }
  const RunResult run = RunKestrane(dir.path());
  EXPECT_EQ(run.ExitCode, 0) << run.Output;
  EXPECT_TRUE(HasLine(run, "*EXPRESS MODE ENABLED*")) << run.Output;
  EXPECT_TRUE(HasLine(run, "*TARGET FILE* 0001ABCD.MO1"));
  EXPECT_EQ(run.Output.find("disengauged"), std::string::npos);
  EXPECT_TRUE(fs::exists(dir / "IN" / "0001ABCD.MO1"));
}

TEST_F(LogScanRun, EndsQuietlyWhenTheLogIsMissing) {
  Configure();
  Inbound("0001ABCD.MO1");
  const RunResult run = RunKestrane(dir.path());
  EXPECT_EQ(run.ExitCode, 0);
  EXPECT_TRUE(HasLine(run, "Couldn't find FD.LOG!")) << run.Output;
  // The log is the mailer's to create: the activity line is not written.
  EXPECT_FALSE(fs::exists(dir / "FD.LOG"));
  EXPECT_TRUE(fs::exists(dir / "IN" / "0001ABCD.MO1"));
}

TEST_F(LogScanRun, AnswersAnOriginQuery) {
  Configure();
  Log({kHeader, kListed, Received("BA.ZIP"), Received("0001ABCD.MO1"), kUnlisted,
       Received("0001ABCD.MO1")});
  struct Case {
    std::string argument;
    std::string answer;
  };
  const Case kCases[] = {
      {"0001abcd.mo1",
       "0001ABCD.MO1 came from Some Bbs, Somewhere  2:250/11@Fidonet, Sun 05 May 91, 02:04:15"},
      {"A.ZIP", "I don't know where A.ZIP came from"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.argument);
    const RunResult run = RunKestrane(dir.path(), {c.argument});
    EXPECT_EQ(run.ExitCode, 0);
    EXPECT_TRUE(HasLine(run, c.answer)) << run.Output;
  }
}

}  // namespace
}  // namespace kestrane::testing
