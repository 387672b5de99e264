// The log scan and the origin query, end to end: the built binary against a mailer log and
// an inbound folder on the host.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/harness.h"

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

// Patterns, domains and SECURE in a real run: a FrontDoor log shows no password, so the
// SECURE line's file goes to quarantine, and its report says why on a line of its own.
TEST_F(LogScanRun, MatchesPatternsAndDomainsAndQuarantinesWhatASecureLineCannotVerify) {
  WriteFile(dir / "KESTRANE.CFG",
            CrLf({"INBOUND IN", "LOGFILE FD.LOG", "BAD_DIR BAD", "NETMESSAGE", "NETPATH NETMAIL",
                  "SAFELIST", "*.PKT 2:280/1@fidonet 2:250/*", "*.TIC SECURE 2:250/11"}));
  fs::create_directories(dir / "BAD");
  fs::create_directories(dir / "NETMAIL");
  Inbound("HUB.PKT");
  Inbound("NODE.PKT");
  Inbound("POINT.PKT");
  Inbound("OTHER.PKT");
  Inbound("FILES.TIC");
  Log({kHeader, "+ 02:00:00  Hub  2:280/1@fidonet", Received("HUB.PKT"),
       "+ 02:01:00  Node  2:250/2500@fidonet", Received("NODE.PKT"),
       "+ 02:02:00  Point  2:250/7.1@fidonet", Received("POINT.PKT"),
       "+ 02:03:00  Other  2:280/1@othernet", Received("OTHER.PKT"), kListed,
       Received("FILES.TIC")});
  const RunResult run = RunKestrane(dir.path());
  EXPECT_EQ(run.ExitCode, 0) << run.Output;
  EXPECT_TRUE(fs::exists(dir / "IN" / "HUB.PKT"));
  EXPECT_TRUE(fs::exists(dir / "IN" / "NODE.PKT"));
  EXPECT_TRUE(fs::exists(dir / "BAD" / "POINT.PKT"));
  EXPECT_TRUE(fs::exists(dir / "BAD" / "OTHER.PKT"));
  EXPECT_TRUE(fs::exists(dir / "BAD" / "FILES.TIC"));
  EXPECT_TRUE(HasLine(run, "*FROM* Some Bbs, Somewhere  2:250/11@Fidonet, not password-protected"))
      << run.Output;
  std::size_t notes = 0;
  for (const fs::directory_entry& message : fs::directory_iterator(dir / "NETMAIL")) {
    std::ifstream in(message.path(), std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    notes += text.find("\r\nnot password-protected\r\n--- Kestrane") != std::string::npos;
  }
  EXPECT_EQ(notes, 1u);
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

TEST_F(LogScanRun, AnswersAnOriginQueryFromTheLastReceivedFileLine) {
  Configure();
  Log({kHeader, kListed, Received("BA.ZIP"), Received("0001ABCD.MO1"),
       "* 02:05:03  SENT OUTBOUND.PKT (99 bytes)", kUnlisted, Received("0001ABCD.MO1")});
  struct Case {
    std::string argument;
    std::string answer;
  };
  const Case kCases[] = {
      // Received twice: the file in the inbound is the second one.
      {"0001abcd.mo1", "0001ABCD.MO1 came from Other Bbs  2:250/99, Sun 05 May 91, 03:10:00"},
      {"A.ZIP", "I don't know where A.ZIP came from"},
      {"outbound.pkt", "I don't know where OUTBOUND.PKT came from"},  // sent, not received
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.argument);
    const RunResult run = RunKestrane(dir.path(), {c.argument});
    EXPECT_EQ(run.ExitCode, 0);
    EXPECT_TRUE(HasLine(run, c.answer)) << run.Output;
  }
}

// A LOGFILE of 95 characters, and at its first 80 an old log in which the hub sent EVIL.ZIP:
// the check, the express check and the origin query all read the log that LOGFILE names.
TEST_F(LogScanRun, ReadsTheLogOfTheWholeLogFileNameNeverOneAtItsCut) {
  const std::string name = "logs/" + std::string(86, 'f') + ".LOG";
  ASSERT_EQ(name.size(), 95u);
  fs::create_directories(dir / "logs");
  std::vector<std::string> log{kHeader};
  for (int i = 0; i < 20; ++i) {
    log.push_back(kListed);
    log.push_back(Received("OLD" + std::to_string(i) + ".MO1"));
  }
  log.push_back(kUnlisted);
  log.push_back(Received("EVIL.ZIP"));
  WriteFile(dir / name, CrLf(log));
  WriteFile(dir / name.substr(0, 80), CrLf({kHeader, kListed, Received("EVIL.ZIP")}));
  struct Case {
    std::string name;
    std::string extra;  // a configuration line
    std::vector<std::string> arguments;
  };
  const Case kCases[] = {
      {"the check", "", {}},
      {"the express check", "EXPRESS 500", {}},
      {"the origin query", "", {"evil.zip"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    WriteFile(dir / "KESTRANE.CFG", CrLf({"INBOUND IN", "LOGFILE " + name, "BAD_DIR BAD", c.extra,
                                          "SAFELIST", "*.MO? 2:250/11", "*.ZIP 2:250/11"}));
    fs::create_directories(dir / "BAD");
    fs::remove_all(dir / "BAD" / "EVIL.ZIP");
    Inbound("EVIL.ZIP");
    const RunResult run = RunKestrane(dir.path(), c.arguments);
    EXPECT_EQ(run.ExitCode, 0) << run.Output;
    if (c.arguments.empty()) {
      EXPECT_TRUE(HasLine(run, "*FROM* Other Bbs  2:250/99 ")) << run.Output;
      EXPECT_FALSE(fs::exists(dir / "IN" / "EVIL.ZIP")) << run.Output;
      EXPECT_TRUE(fs::exists(dir / "BAD" / "EVIL.ZIP"));
    } else {
      EXPECT_TRUE(HasLine(run, "EVIL.ZIP came from Other Bbs  2:250/99, Sun 05 May 91, 03:10:00"))
          << run.Output;
    }
  }
}

// The safe list of the runs below: *.PKT files from 2:250/11 only, and MOVE_UNLISTED, so
// that a file that no line names is moved too.
class HostNameRun : public LogScanRun {
 protected:
  void SetUp() override {
    WriteFile(dir / "KESTRANE.CFG", CrLf({"INBOUND IN", "LOGFILE FD.LOG", "BAD_DIR BAD",
                                          "MOVE_UNLISTED", "SAFELIST", "*.PKT 2:250/11"}));
    fs::create_directories(dir / "BAD");
    fs::create_directories(dir / "IN");
  }
  void Put(const std::string& name, const std::string& content) {
    WriteFile(dir / "IN" / name, content);
  }
  [[nodiscard]] bool StaysIn(const std::string& name, const std::string& content) const {
    return fs::exists(dir / "IN" / name) && ReadFile(dir / "IN" / name) == content;
  }
};

TEST_F(HostNameRun, OfTwinsInLetterCaseALineVerifiesOnlyTheOneItNames) {
  Put("good.pkt", "from the remote");
  Put("GOOD.PKT", "from the hub");
  Put("Other.Pkt", "twin of nothing");
  Put("OTHER.pkt", "twin of nothing either");
  Log({kHeader, kUnlisted, Received("good.pkt"), kListed, Received("GOOD.PKT"),
       Received("other.pkt")});
  const RunResult run = RunKestrane(dir.path());
  EXPECT_EQ(run.ExitCode, 0) << run.Output;
  EXPECT_TRUE(StaysIn("GOOD.PKT", "from the hub")) << run.Output;
  EXPECT_FALSE(fs::exists(dir / "IN" / "good.pkt"));
  EXPECT_EQ(ReadFile(dir / "BAD" / "good.pkt"), "from the remote");
  // Named exactly by no line: as a file the log does not name.
  EXPECT_FALSE(fs::exists(dir / "IN" / "Other.Pkt"));
  EXPECT_FALSE(fs::exists(dir / "IN" / "OTHER.pkt"));
  EXPECT_EQ(Count(run, "*TARGET FILE* "), 2u);
}

TEST_F(HostNameRun, OnlyTheReceivedNameNamesAFile) {
  WriteFile(dir / "KESTRANE.CFG",
            CrLf({"INBOUND IN", "LOGFILE FD.LOG", "BAD_DIR BAD", "MOVE_UNLISTED", "SAFELIST",
                  "*.PKT 2:250/11", "RCVD 2:250/11"}));
  Put("rcvd", "named by no line");
  Put("BYTES).PKT", "named by no line either");
  Put("0001ABCD.PKT", "far to the right");
  const std::string path = "C:\\FD\\INBOUND\\" + std::string(80, 'D') + "\\";
  Log({kHeader, kListed, Received("A.PKT"), "* 02:05:01  RCVD A.PKT (9 BYTES).PKT",
       Received(path + "0001ABCD.PKT")});
  const RunResult run = RunKestrane(dir.path());
  EXPECT_EQ(run.ExitCode, 0) << run.Output;
  EXPECT_TRUE(StaysIn("0001ABCD.PKT", "far to the right")) << run.Output;
  EXPECT_EQ(run.Output.find("*TARGET FILE* rcvd"), std::string::npos);
  EXPECT_EQ(run.Output.find("*TARGET FILE* BYTES).PKT"), std::string::npos);
  // No origin: moved as unlisted files.
  EXPECT_FALSE(fs::exists(dir / "IN" / "rcvd"));
  EXPECT_FALSE(fs::exists(dir / "IN" / "BYTES).PKT"));
}

TEST_F(HostNameRun, FindsAFileUnderASafeAliasByItsRealName) {
  Put("EVIL|X.PKT", "hostile");
  Log({kHeader, kUnlisted, Received("EVIL|X.PKT")});
  const RunResult run = RunKestrane(dir.path());
  EXPECT_EQ(run.ExitCode, 0) << run.Output;
  EXPECT_TRUE(HasLine(run, "*FROM* Other Bbs  2:250/99 ")) << run.Output;
  EXPECT_FALSE(fs::exists(dir / "IN" / "EVIL|X.PKT"));
  EXPECT_EQ(Count(run, "Moving bad File: EVIL_X~"), 1u);
}

TEST_F(HostNameRun, AnAliasNeverEqualsANameInTheDirectory) {
  // The alias the file would get on its own, as the run shows it.
  Put("EVIL|X.PKT", "hostile");
  Log({kHeader, kListed, Received("EVIL|X.PKT")});
  const RunResult first = RunKestrane(dir.path());
  const std::size_t at = first.Output.find("*TARGET FILE* ");
  ASSERT_NE(at, std::string::npos) << first.Output;
  const std::size_t from = at + std::string("*TARGET FILE* ").size();
  const std::string alias = first.Output.substr(from, first.Output.find('\r', from) - from);
  ASSERT_EQ(alias.substr(0, 7), "EVIL_X~");

  // A file named like that alias, in another letter case, from a listed system: neither
  // file may stand in for the other.
  std::string lookalike = alias;
  for (char& c : lookalike) {
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  Put(lookalike, "innocent");
  Log({kHeader, kUnlisted, Received("EVIL|X.PKT"), kListed, Received(lookalike)});
  const RunResult run = RunKestrane(dir.path());
  EXPECT_EQ(run.ExitCode, 0) << run.Output;
  EXPECT_TRUE(StaysIn(lookalike, "innocent")) << run.Output;
  EXPECT_FALSE(fs::exists(dir / "IN" / "EVIL|X.PKT"));
  EXPECT_EQ(Count(run, "Moving bad File: "), 1u);
  EXPECT_EQ(run.Output.find("Moving bad File: " + alias), std::string::npos);  // another hash
}

TEST_F(HostNameRun, TheSenderIsTheLastWordOfTheWholeConnectLine) {
  Put("A.PKT", "from a forger");
  Put("B.PKT", "from a cut line");
  // A system name that fills the line's first 80 characters up to the listed address,
  // then the real one.
  const std::string forged = "+ 02:04:15  " + std::string(59, 'S') + " 2:250/11 2:250/99";
  // Longer than the reader keeps: its last word is unknown, though the cut ends in 2:250/11.
  const std::string cut = "+ 02:04:15  " + std::string(234, 'S') + " 2:250/11 2:250/99";
  Log({kHeader, forged, Received("A.PKT"), cut, Received("B.PKT")});
  const RunResult run = RunKestrane(dir.path());
  EXPECT_EQ(run.ExitCode, 0) << run.Output;
  EXPECT_FALSE(fs::exists(dir / "IN" / "A.PKT")) << run.Output;
  EXPECT_FALSE(fs::exists(dir / "IN" / "B.PKT"));
  EXPECT_EQ(Count(run, "*TARGET FILE* "), 2u);  // both shown with their origin
  EXPECT_EQ(ReadFile(dir / "BAD" / "B.PKT"), "from a cut line");
}

TEST_F(HostNameRun, ExpressBeginsAtTheFirstWholeLine) {
  WriteFile(dir / "KESTRANE.CFG", CrLf({"INBOUND IN", "LOGFILE FD.LOG", "BAD_DIR BAD",
                                        "EXPRESS 500", "SAFELIST", "*.PKT 2:250/11"}));
  Put("A.PKT", "hostile");
  // The tail of 500 bytes begins inside the remote's sysop name, exactly where it reads as
  // a connect line from the listed node.
  const std::string fake = "+ 02:04:15  Fake  2:250/11";
  std::string after = CrLf({Received("A.PKT")});
  after += CrLf({"# 02:06:00  " + std::string(500 - fake.size() - 2 - after.size() - 14, 'x')});
  ASSERT_EQ(fake.size() + 2 + after.size(), 500u);
  std::vector<std::string> log{kHeader};
  for (int i = 0; i < 40; ++i) {
    log.push_back("# 01:00:00  Nothing new");
  }
  log.push_back(kUnlisted);
  log.push_back("= 03:10:00  SYSOP: Mallory " + fake);
  WriteFile(dir / "FD.LOG", CrLf(log) + after);
  const RunResult run = RunKestrane(dir.path());
  EXPECT_EQ(run.ExitCode, 0) << run.Output;
  EXPECT_TRUE(HasLine(run, "*UNKNOWN FILE ORIGIN*  Express mode disengauged...")) << run.Output;
  EXPECT_TRUE(HasLine(run, "*FROM* Other Bbs  2:250/99 (Mallory + 02:04:15  Fake  2:250/11"))
      << run.Output;
  EXPECT_FALSE(fs::exists(dir / "IN" / "A.PKT"));
}

}  // namespace
}  // namespace kestrane::testing
