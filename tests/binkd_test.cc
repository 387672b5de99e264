// Kestrane against a real binkd: three binkd processes on the loopback interface, the tested
// system's server and two systems that call it, a hub with a session password and an
// unlisted system without one (support/binkd_rig.h). Kestrane then checks the tested
// system's inbound with the log its binkd wrote. Skipped only where binkd is not installed.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/binkd_rig.h"
#include "support/harness.h"

namespace kestrane::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class RealBinkd : public BinkdRig {
 protected:
  void SetUp() override {
    BinkdRig::SetUp();
    if (IsSkipped()) {
      return;
    }
    fs::create_directories(tested_.folder / "bad");
    WriteFile(
        tested_.folder / "KESTRANE.CFG",
        CrLf({"INBOUND inb", "BAD_DIR " + (tested_.folder / "bad").string(), "LOGFILE binkd.log",
              "LOG_FORMAT BINKD", "SAFELIST", "*.PKT 2:250/11", "*.TIC SECURE 2:250/11"}));
  }

  // The lines that the check appended to a log that held `before`; each must be a binkd line.
  static std::vector<std::string> AddedLines(const std::string& before, const std::string& after) {
    EXPECT_TRUE(after.starts_with(before)) << "the check changed binkd's own lines";
    std::vector<std::string> lines;
    std::istringstream added(after.substr(before.size()));
    for (std::string line; std::getline(added, line);) {
      lines.push_back(line);
    }
    return lines;
  }
};

// "+ 22 Dec 10:08:22 [31915] Moved ..." with the check's own process id.
const std::regex kBinkdLine(R"(\+ \d\d [A-Z][a-z]{2} \d\d:\d\d:\d\d \[\d+\] (.*))");

std::string MessageOf(const std::string& line) {
  std::smatch match;
  return std::regex_match(line, match, kBinkdLine) ? match[1].str() : "(no binkd line) " + line;
}

TEST_F(RealBinkd, TheHubsFilesStayAndTheUnlistedSystemsGoToQuarantine) {
  Queue(hub_, {{"0001abcd.pkt", "hub packet"}, {"nodediff.tic", "hub tic"}});
  Queue(other_, {{"4d2e0001.pkt", "other packet"}, {"games.tic", "other tic"}});
  StartServer();
  Call({&hub_, &other_});
  const std::string log = StopServer();
  ASSERT_EQ(Names(tested_.folder / "inb"),
            (std::vector<std::string>{"0001abcd.pkt", "4d2e0001.pkt", "games.tic", "nodediff.tic"}))
      << log;
  ASSERT_NE(log.find("pwd protected session"), std::string::npos) << log;

  const RunResult run = RunKestrane(tested_.folder, {"/CKESTRANE.CFG"});

  EXPECT_EQ(run.ExitCode, 0) << run.Output << run.Errors;
  EXPECT_EQ(Names(tested_.folder / "inb"),
            (std::vector<std::string>{"0001abcd.pkt", "nodediff.tic"}))
      << run.Output;
  EXPECT_EQ(Names(tested_.folder / "bad"), (std::vector<std::string>{"4d2e0001.pkt", "games.tic"}))
      << run.Output;
  EXPECT_NE(run.Output.find("*FROM* 2:250/11@fidonet (127.0.0.1), password-protected\r\n"),
            std::string::npos)
      << run.Output;
  EXPECT_NE(run.Output.find("*FROM* 2:250/99@fidonet (127.0.0.1)\r\n"), std::string::npos)
      << run.Output;

  const std::string after = ReadFile(tested_.folder / "binkd.log");
  EXPECT_EQ(after.find('\r'), std::string::npos);
  const std::string bad = (tested_.folder / "bad").string();
  std::vector<std::string> messages;
  for (const std::string& line : AddedLines(log, after)) {
    messages.push_back(MessageOf(line));
  }
  EXPECT_EQ(messages, (std::vector<std::string>{"Moved 4d2e0001.pkt to " + bad + "/4d2e0001.pkt",
                                                "Moved games.tic to " + bad + "/games.tic"}));

  // binkd's own statistics still read the log, Kestrane's lines among its lines.
  const fs::path logstat = binkd_->parent_path() / "binkdlogstat";
  if (fs::exists(logstat)) {
    const RunResult stat = RunShell(ShellQuote(logstat.string()) + " " +
                                    ShellQuote((tested_.folder / "binkd.log").string()));
    EXPECT_EQ(stat.ExitCode, 0) << stat.Output;
    EXPECT_NE(stat.Output.find("2:250/11 "), std::string::npos) << stat.Output;
    EXPECT_NE(stat.Output.find("2:250/99 "), std::string::npos) << stat.Output;
  }
}

TEST_F(RealBinkd, ANameAlreadyTakenIsJudgedByTheNameBinkdGaveTheFile) {
  // The unlisted system sends a packet first; the hub's packet of the same name then gets
  // another name from binkd.
  Queue(other_, {{"0001abcd.pkt", "a forged packet, longer than the hub's"}});
  Queue(hub_, {{"0001abcd.pkt", "hub packet"}});
  StartServer();
  Call({&other_});
  Call({&hub_});
  const std::string log = StopServer();
  ASSERT_EQ(Names(tested_.folder / "inb"),
            (std::vector<std::string>{"0001abc0.pkt", "0001abcd.pkt"}))
      << log;
  ASSERT_NE(log.find("0001abcd.pkt -> " + (tested_.folder / "inb" / "0001abc0.pkt").string()),
            std::string::npos)
      << log;

  const RunResult run = RunKestrane(tested_.folder, {"/CKESTRANE.CFG"});

  EXPECT_EQ(run.ExitCode, 0) << run.Output << run.Errors;
  EXPECT_EQ(Names(tested_.folder / "inb"), std::vector<std::string>{"0001abc0.pkt"}) << run.Output;
  EXPECT_EQ(Names(tested_.folder / "bad"), std::vector<std::string>{"0001abcd.pkt"}) << run.Output;
  EXPECT_EQ(ReadFile(tested_.folder / "inb" / "0001abc0.pkt"), "hub packet");

  const RunResult query = RunKestrane(tested_.folder, {"--config", "KESTRANE.CFG", "0001abc0.pkt"});
  EXPECT_EQ(query.ExitCode, 0);
  EXPECT_TRUE(std::regex_search(
      query.Output, std::regex(R"(0001ABC0\.PKT came from 2:250/11@fidonet \(127\.0\.0\.1\), )"
                               R"(password-protected, \d\d [A-Z][a-z]{2} \d\d:\d\d:\d\d\r\n)")))
      << query.Output;
}

// examples/binkd/binkd.cfg, its paths moved into the test's folders: its exec line runs the
// post-session hook, and so the check, once the session that received the files is over.
TEST_F(RealBinkd, TheExampleExecLineChecksTheInboundAfterASession) {
  const fs::path hook = SourceDir() / "examples" / "hook" / "kestrane-after-session";
  const std::vector<std::string> lines = ExampleBinkdLines(
      {{"/usr/share/doc/kestrane/examples/hook/kestrane-after-session", hook.string()},
       {"/etc/kestrane/kestrane.cfg", "KESTRANE.CFG"},
       {"/var/log/binkd/binkd", (tested_.folder / "binkd.log").string()},
       {"/var/spool/ftn/inb", (tested_.folder / "inb").string()}});
  const fs::path output = dir_ / "kestrane.out";
  Queue(hub_, {{"0001abcd.pkt", "hub packet"}});
  Queue(other_, {{"4d2e0001.pkt", "other packet"}});
  StartServer(lines, {{"KESTRANE", KestraneBinary().string()},
                      {"KESTRANE_OUTPUT", output.string()},
                      {"KESTRANE_WORKDIR", tested_.folder.string()}});
  Call({&hub_, &other_});
  // binkd runs the hook after each of the two sessions; each run ends its output so.
  bool checked = false;
  for (int tries = 0; tries < 1500 && !checked; ++tries) {
    const std::string kept = ReadFile(output);
    const std::size_t first = kept.find("=== exit code 0\n");
    checked = first != std::string::npos &&
              kept.find("=== exit code 0\n", first + 1) != std::string::npos;
    std::this_thread::sleep_for(20ms);
  }
  const std::string log = StopServer();
  EXPECT_TRUE(checked) << ReadFile(output) << log;
  EXPECT_EQ(Names(tested_.folder / "inb"), std::vector<std::string>{"0001abcd.pkt"}) << log;
  EXPECT_EQ(Names(tested_.folder / "bad"), std::vector<std::string>{"4d2e0001.pkt"}) << log;
  EXPECT_NE(log.find("] Moved 4d2e0001.pkt to "), std::string::npos) << log;
}

}  // namespace
}  // namespace kestrane::testing
