// The log journal on the host, with a real SQLite state file: a run reads only what the log
// gained; after a rotation it reads the rest of the old log under its rotated name (renamed,
// compressed by gzip, copied and truncated), so that a file received before the rotation and
// checked after it is quarantined as its sender deserves, where a run without the journal
// keeps it as a file the log does not name; a rotation whose old log is gone is told on the
// console, in the mailer's log and in --json; the origin query answers from the journal; and
// Debian's logrotate, with the binkd package's rules and a state file of the test's own,
// rotates the log between runs.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/harness.h"
#include "support/host_faults.h"
#include "support/log_files.h"

namespace kestrane::testing {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

constexpr std::string_view kStateLine = "STATE_FILE state.db\r\n";

// One log format's lines: a session of a system that sent files.
struct Format {
  const char* Name;
  const char* Setting;  // the configuration's LOG_FORMAT line, or none
  std::string (*Session)(const std::string& address, const std::vector<std::string>& files);
};

std::string FrontDoorSession(const std::string& address, const std::vector<std::string>& files) {
  return CrLf(host::Joined(host::kDateLine,
                           host::Session("04:30:25", "Some Board", address, "Pete Rask", files)));
}

std::string BinkdSession(const std::string& address, const std::vector<std::string>& files) {
  const std::string prefix = "+ 24 Mar 08:22:25 [2751] ";
  std::string lines = prefix + "incoming session with node.example [192.0.2.10]\n" + prefix +
                      "addr: " + address + "\n";
  for (const std::string& file : files) {
    lines += prefix + "rcvd: " + file + " (3, 3.00 CPS, " + address + ")\n";
  }
  return lines + prefix + "done (from " + address + ", OK, S/R: 0/1 (0/3 bytes))\n";
}

const Format kFrontDoor = {"FrontDoor", "", FrontDoorSession};
const Format kBinkd = {"binkd", "LOG_FORMAT BINKD\r\n", BinkdSession};

class JournalSystem : public ::testing::Test {
 protected:
  JournalSystem() {
    for (const char* folder : {"IN", "BAD", "NETMAIL"}) {
      fs::create_directories(dir_ / folder);
    }
  }

  void Configure(const Format& format, bool journal = true) {
    std::string config = host::kConfig;
    config.insert(config.find("SAFELIST"),
                  std::string(format.Setting) + (journal ? std::string(kStateLine) : ""));
    WriteFile(dir_ / "KESTRANE.CFG", config);
  }

  void Append(const std::string& bytes) {
    std::ofstream(dir_ / "FD.LOG", std::ios::binary | std::ios::app) << bytes;
  }
  void Arrive(const std::string& name) { WriteFile(dir_ / "IN" / name, name); }

  RunResult Run(const std::vector<std::string>& arguments = {}) {
    return RunKestrane(dir_.path(), arguments);
  }
  json JsonRun() {
    const RunResult run = Run({"--json"});
    EXPECT_EQ(run.ExitCode, 0) << run.Errors;
    return json::parse(run.Output);
  }

  [[nodiscard]] bool Quarantined(const std::string& name) const {
    return fs::exists(dir_ / "BAD" / name) && !fs::exists(dir_ / "IN" / name);
  }

  TempDir dir_;
};

enum class Rotation { Renamed, Compressed, CopiedAndTruncated };

// The old log under its rotated name, and a new log at LOGFILE's, which the mailer begins.
void Rotate(const fs::path& dir, Rotation rotation, const std::string& first_line) {
  const fs::path log = dir / "FD.LOG";
  switch (rotation) {
    case Rotation::Renamed:
      fs::rename(log, dir / "FD.LOG.1");
      break;
    case Rotation::Compressed:
      WriteFile(dir / "FD.LOG.1.gz", Gzipped(ReadFile(log)));
      fs::remove(log);
      break;
    case Rotation::CopiedAndTruncated:
      fs::copy_file(log, dir / "FD.LOG.1");
      fs::resize_file(log, 0);
      break;
  }
  std::ofstream(log, std::ios::binary | std::ios::app) << first_line;
}

TEST_F(JournalSystem, QuarantinesAFileReceivedBeforeARotationAndCheckedAfterIt) {
  struct Case {
    const Format* format;
    Rotation rotation;
    const char* old_log;
  };
  const Case kCases[] = {
      {&kFrontDoor, Rotation::Renamed, "FD.LOG.1"},
      {&kFrontDoor, Rotation::Compressed, "FD.LOG.1.gz"},
      {&kFrontDoor, Rotation::CopiedAndTruncated, "FD.LOG.1"},
      {&kBinkd, Rotation::Renamed, "FD.LOG.1"},
      {&kBinkd, Rotation::Compressed, "FD.LOG.1.gz"},
      {&kBinkd, Rotation::CopiedAndTruncated, "FD.LOG.1"},
  };
  for (const Case& c : kCases) {
    for (const bool journal : {true, false}) {
      SCOPED_TRACE(std::string(c.format->Name) + ", " + c.old_log + ", rotation " +
                   std::to_string(static_cast<int>(c.rotation)) +
                   (journal ? ", with the journal" : ", without it"));
      for (const char* leftover : {"FD.LOG", "FD.LOG.1", "FD.LOG.1.gz", "state.db", "IN/GOOD.ZIP",
                                   "IN/EVIL.ZIP", "BAD/EVIL.ZIP"}) {
        fs::remove(dir_ / leftover);
      }
      Configure(*c.format, journal);
      Append(c.format->Session("2:250/11@fidonet", {"GOOD.ZIP"}));
      Arrive("GOOD.ZIP");
      ASSERT_EQ(Run().ExitCode, 0);
      // EVIL.ZIP arrives, and the log that names it is rotated before the next check.
      Append(c.format->Session("2:250/99@fidonet", {"EVIL.ZIP"}));
      Arrive("EVIL.ZIP");
      Rotate(dir_.path(), c.rotation, c.format->Session("2:250/11@fidonet", {"LATER.ZIP"}));
      const json document = JsonRun();
      EXPECT_EQ(Quarantined("EVIL.ZIP"), journal);
      EXPECT_FALSE(Quarantined("GOOD.ZIP"));
      if (journal) {
        EXPECT_EQ(document["log"]["journal"],
                  json({{"from", 0}, {"rotated", true}, {"old_log", c.old_log}}));
      } else {
        EXPECT_EQ(document["log"]["journal"], nullptr);
      }
    }
  }
}

TEST_F(JournalSystem, ReadsOnlyWhatTheLogGainedAndTellsARotationWhoseOldLogIsGone) {
  Configure(kFrontDoor);
  Append(FrontDoorSession("2:250/11@fidonet", {"GOOD.ZIP"}));
  Arrive("GOOD.ZIP");
  json document = JsonRun();
  EXPECT_EQ(document["log"]["journal"],
            json({{"from", 0}, {"rotated", false}, {"old_log", nullptr}}));
  const std::uintmax_t read = fs::file_size(dir_ / "FD.LOG");
  EXPECT_EQ(document["log"]["bytes_read"], read);
  const std::string session = FrontDoorSession("2:250/11@fidonet", {"MORE.ZIP"});
  Append(session);
  Arrive("MORE.ZIP");
  document = JsonRun();
  EXPECT_EQ(document["log"]["journal"],
            json({{"from", read}, {"rotated", false}, {"old_log", nullptr}}));
  EXPECT_EQ(document["log"]["bytes_read"], session.size());
  // GOOD.ZIP is decided by the receipt of the first run's reading.
  for (const json& file : document["files"]) {
    EXPECT_EQ(file["verdict"], "verified") << file["name"];
  }
  // The log is replaced, and nothing holds the lines the journal had not read.
  Append(FrontDoorSession("2:250/99@fidonet", {"EVIL.ZIP"}));
  Arrive("EVIL.ZIP");
  fs::remove(dir_ / "FD.LOG");
  Append(FrontDoorSession("2:250/11@fidonet", {"NEXT.ZIP"}));
  const std::string before = ReadFile(dir_ / "FD.LOG");
  const RunResult run = Run({"--json"});
  document = json::parse(run.Output);
  const std::string told = "Cannot find the rotated log of FD.LOG: reading it from its start";
  EXPECT_EQ(document["log"]["journal"],
            json({{"from", 0}, {"rotated", true}, {"old_log", nullptr}}));
  const json& messages = document["messages"];
  EXPECT_NE(std::find(messages.begin(), messages.end(), told), messages.end()) << messages;
  const std::vector<std::string> logged = host::Logged(before, ReadFile(dir_ / "FD.LOG"));
  EXPECT_NE(std::find(logged.begin(), logged.end(), "! " + told), logged.end())
      << ::testing::PrintToString(logged);
  // What the journal never read is not in the log: the file stays, as without the journal.
  EXPECT_FALSE(Quarantined("EVIL.ZIP"));
}

// A log that ends in a Ctrl-Z loses it to the run's own lines: its size goes back a byte and
// on again. The bytes before the place decide, and the next run reads on from it.
TEST_F(JournalSystem, ReadsOnFromThePlaceWhenTheLogsSizeWentBackAndForth) {
  Configure(kFrontDoor);
  const std::string first = FrontDoorSession("2:250/99@fidonet", {"A.ZIP"});
  Append(first + "\x1a");
  Arrive("A.ZIP");
  ASSERT_EQ(Run().ExitCode, 0);
  ASSERT_TRUE(Quarantined("A.ZIP"));
  const std::string log = ReadFile(dir_ / "FD.LOG");
  ASSERT_TRUE(log.starts_with(first) && log.find('\x1a') == std::string::npos) << log;
  Append(FrontDoorSession("2:250/99@fidonet", {"B.ZIP"}));
  Arrive("B.ZIP");
  const json document = JsonRun();
  EXPECT_EQ(document["log"]["journal"],
            json({{"from", first.size()}, {"rotated", false}, {"old_log", nullptr}}));
  EXPECT_TRUE(Quarantined("B.ZIP"));
}

TEST_F(JournalSystem, AnswersTheOriginQueryFromTheJournalAfterTheLogWasReplaced) {
  Configure(kFrontDoor);
  Append(FrontDoorSession("2:250/99@fidonet", {"A.ZIP"}));
  Arrive("A.ZIP");
  ASSERT_EQ(Run().ExitCode, 0);
  ASSERT_TRUE(Quarantined("A.ZIP"));
  fs::remove(dir_ / "FD.LOG");
  Append(FrontDoorSession("2:250/11@fidonet", {"B.ZIP"}));
  const std::string answer =
      "A.ZIP came from Some Board  2:250/99@Fidonet, Sun 05 May 91, 04:30:25";
  EXPECT_EQ(SplitCrLf(Run({"a.zip"}).Output).back(), answer);
  Configure(kFrontDoor, false);
  EXPECT_EQ(SplitCrLf(Run({"a.zip"}).Output).back(), "I don't know where A.ZIP came from");
}

// Debian's binkd package rotates /var/log/binkd/binkd weekly with these rules; logrotate is
// run forced, with a state file of the test's own.
class LogrotatedJournal : public JournalSystem {
 protected:
  void SetUp() override {
    if (::access("/usr/sbin/logrotate", X_OK) != 0) {
      GTEST_SKIP() << "logrotate is not installed (Debian's logrotate package)";
    }
    Configure(kBinkd);
  }

  void Logrotate() {
    const fs::path config = dir_ / "logrotate.conf";
    std::ofstream(config) << (dir_ / "FD.LOG").string()
                          << " {\n  weekly\n  rotate 4\n  delaycompress\n  compress\n"
                             "  nocreate\n  missingok\n  notifempty\n}\n";
    const std::string command = "/usr/sbin/logrotate -f -s '" +
                                (dir_ / "logrotate.state").string() + "' '" + config.string() +
                                "' 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
  }
};

TEST_F(LogrotatedJournal, DecidesEveryFileAcrossTheRotationsOfTheBinkdPackage) {
  Append(BinkdSession("2:250/11@fidonet", {"WEEK1.ZIP"}));
  Arrive("WEEK1.ZIP");
  ASSERT_EQ(Run().ExitCode, 0);
  // The first rotation leaves the log plain at .1 (delaycompress); binkd begins the new one
  // with its next line (nocreate).
  Append(BinkdSession("2:250/99@fidonet", {"EVIL1.ZIP"}));
  Arrive("EVIL1.ZIP");
  Logrotate();
  ASSERT_TRUE(fs::exists(dir_ / "FD.LOG.1"));
  ASSERT_FALSE(fs::exists(dir_ / "FD.LOG"));
  Append(BinkdSession("2:250/11@fidonet", {"WEEK2.ZIP"}));
  Arrive("WEEK2.ZIP");
  json document = JsonRun();
  EXPECT_TRUE(Quarantined("EVIL1.ZIP"));
  EXPECT_FALSE(Quarantined("WEEK1.ZIP"));
  EXPECT_FALSE(Quarantined("WEEK2.ZIP"));
  EXPECT_EQ(document["log"]["journal"]["old_log"], "FD.LOG.1");
  // The next rotation compresses that one to .2.gz and moves this week's to .1.
  Append(BinkdSession("2:250/99@fidonet", {"EVIL2.ZIP"}));
  Arrive("EVIL2.ZIP");
  Logrotate();
  ASSERT_TRUE(fs::exists(dir_ / "FD.LOG.2.gz"));
  Append(BinkdSession("2:250/12@fidonet", {"WEEK3.ZIP"}));
  document = JsonRun();
  EXPECT_TRUE(Quarantined("EVIL2.ZIP"));
  EXPECT_EQ(document["log"]["journal"]["old_log"], "FD.LOG.1");
  // Two rotations between two checks leave the old log at .2.gz, out of the journal's sight.
  Append(BinkdSession("2:250/99@fidonet", {"EVIL3.ZIP"}));
  Arrive("EVIL3.ZIP");
  Logrotate();
  Append(BinkdSession("2:250/11@fidonet", {"WEEK4.ZIP"}));
  Logrotate();
  Append(BinkdSession("2:250/11@fidonet", {"WEEK5.ZIP"}));
  document = JsonRun();
  EXPECT_EQ(document["log"]["journal"],
            json({{"from", 0}, {"rotated", true}, {"old_log", nullptr}}));
  EXPECT_FALSE(Quarantined("EVIL3.ZIP"));
  // Every file that a journal's reading saw is still decided by it.
  EXPECT_FALSE(Quarantined("WEEK1.ZIP"));
  for (const json& file : document["files"]) {
    if (file["name"] == "WEEK1.ZIP" || file["name"] == "WEEK2.ZIP") {
      EXPECT_EQ(file["verdict"], "verified") << file["name"];
    }
  }
}

}  // namespace
}  // namespace kestrane::testing
