// The disposition pass on the host: a whole check moves the files of unlisted senders into
// quarantine, logs each move in the mailer log after the run's header and leaves the sysop
// a stored message per file; a quarantine on another file system is reached by the copy.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/harness.h"

namespace kestrane::testing {
namespace {

namespace fs = std::filesystem;

const std::string kMailerLog =
    CrLf({"----------  Sun 05 May 91, FrontDoor 2.00",
          "+ 02:04:15  Harbour Light, Kiel  2:250/11@fidonet",
          "* 02:04:20  RCVD GOOD.PKT (4 bytes)", "+ 02:04:24  Session completed",
          "+ 04:30:25  Night Owl, Nowhere  2:250/99@fidonet", "* 04:30:31  RCVD EVIL.PKT (5 bytes)",
          "* 04:30:33  RCVD EVIL.ZIP (6 bytes)", "+ 04:30:35  Session completed"});

// A system with the folders in, bad and mail, the mailer log above and a configuration in
// which 2:250/11 is the only sender listed for *.PKT and *.ZIP.
class DisposeSystem : public ::testing::Test {
 protected:
  DisposeSystem() {
    for (const char* folder : {"in", "bad", "mail"}) {
      fs::create_directories(dir_ / folder);
    }
    WriteFile(dir_ / "FD.LOG", kMailerLog);
    WriteFile(dir_ / "in" / "GOOD.PKT", "good");
    WriteFile(dir_ / "in" / "EVIL.PKT", "evilp");
    WriteFile(dir_ / "in" / "EVIL.ZIP", "evilzz");
    WriteFile(dir_ / "in" / "UNKNOWN.ZIP", "?");
  }

  void Configure(const std::string& bad_dir) {
    WriteFile(dir_ / "KESTRANE.CFG",
              CrLf({"INBOUND in", "BAD_DIR " + bad_dir, "LOGFILE FD.LOG", "NETPATH mail",
                    "NETMESSAGE", "SYSOP John Smith", "NET 250", "NODE 10", "SAFELIST",
                    "*.PKT 2:250/11", "*.ZIP 2:250/11"}));
  }

  RunResult Run(const Environment& environment = {}) {
    return RunKestrane(dir_.path(), {}, environment);
  }

  // The lines the run added to the mailer log.
  std::vector<std::string> AddedLogLines() const {
    return AddedLines(kMailerLog, ReadFile(dir_ / "FD.LOG"));
  }

  TempDir dir_;
};

// Paths composed from host-style settings take the host's separator, so that the log lines
// and reports hold paths a shell can use.
TEST_F(DisposeSystem, HostStyleSettingsGiveHostStylePaths) {
  const std::string root = dir_.path().string();
  WriteFile(dir_ / "KESTRANE.CFG",
            CrLf({"INBOUND " + root + "/in", "BAD_DIR " + root + "/bad", "LOGFILE FD.LOG",
                  "NETPATH " + root + "/mail", "NETMESSAGE", "SYSOP John Smith", "NET 250",
                  "NODE 10", "SAFELIST", "*.PKT 2:250/11", "*.ZIP 2:250/11"}));
  const RunResult run = Run();
  EXPECT_EQ(run.ExitCode, 0) << run.Output << run.Errors;
  const std::vector<std::string> added = AddedLogLines();
  ASSERT_EQ(added.size(), 4u) << ReadFile(dir_ / "FD.LOG");
  EXPECT_EQ(ActivityMessage(added[2]), "Moved EVIL.PKT to " + root + "/bad/EVIL.PKT");
  const std::string first = ReadFile(dir_ / "mail" / "1.MSG");
  EXPECT_NE(first.find(root + "/in/EVIL.PKT to " + root + "/bad/EVIL.PKT."), std::string::npos)
      << first;
}

TEST_F(DisposeSystem, AWholeCheckQuarantinesTheFilesOfUnlistedSenders) {
  Configure("bad");
  const RunResult run = Run();
  EXPECT_EQ(run.ExitCode, 0);
  const std::string moves =
      CrLf({"Moving bad File: EVIL.PKT", "File successfully moved", "Moving bad File: EVIL.ZIP",
            "File successfully moved", "Unlisted file not moved...   (UNKNOWN.ZIP)"});
  ASSERT_GE(run.Output.size(), moves.size());
  EXPECT_EQ(run.Output.substr(run.Output.size() - moves.size()), moves) << run.Output;

  EXPECT_EQ(NamesIn(dir_ / "in"), (std::vector<std::string>{"GOOD.PKT", "UNKNOWN.ZIP"}));
  EXPECT_EQ(NamesIn(dir_ / "bad"), (std::vector<std::string>{"EVIL.PKT", "EVIL.ZIP"}));
  EXPECT_EQ(ReadFile(dir_ / "bad" / "EVIL.ZIP"), "evilzz");

  const std::vector<std::string> added = AddedLogLines();
  ASSERT_EQ(added.size(), 4u) << ReadFile(dir_ / "FD.LOG");
  EXPECT_EQ(added[0], "  ");
  EXPECT_EQ(added[1].substr(0, 12), "----------  ");
  EXPECT_EQ(added[1].substr(added[1].size() - 15), ", KESTRANE 2.00");
  EXPECT_EQ(ActivityMessage(added[2]), "Moved EVIL.PKT to bad\\EVIL.PKT");
  EXPECT_EQ(ActivityMessage(added[3]), "Moved EVIL.ZIP to bad\\EVIL.ZIP");

  EXPECT_EQ(NamesIn(dir_ / "mail"), (std::vector<std::string>{"1.MSG", "2.MSG"}));
  const std::string first = ReadFile(dir_ / "mail" / "1.MSG");
  ASSERT_GT(first.size(), 192u);
  EXPECT_EQ(first.substr(0, 16), std::string("Kestrane Report") + '\0');
  EXPECT_EQ(first.substr(36, 11), std::string("John Smith") + '\0');
  EXPECT_EQ(first.substr(72, 19), std::string("Un-Authorized Mail") + '\0');
  EXPECT_EQ(CrLfLines(first.substr(190)),
            (std::vector<std::string>{
                "", "Dear John;", " ",
                "A file has failed the security check you set and has been moved from",
                "in\\EVIL.PKT to bad\\EVIL.PKT.", " ", "      Name:  EVIL.PKT",
                "      Size:  5 bytes", "      From:  Night Owl, Nowhere  2:250/99@Fidonet",
                "   Address:  2:250/99@FIDONET", "      Time:  Sun 05 May 91, 04:30:25", " ", " ",
                std::string("--- Kestrane v2.00 by Halvorick") + std::string(3, '\0')}));
  EXPECT_NE(ReadFile(dir_ / "mail" / "2.MSG").find("\r\n      Name:  EVIL.ZIP\r\n"),
            std::string::npos);
}

TEST_F(DisposeSystem, AQuarantineFileOfAnotherCaseStaysBeside) {
  // The sysop's own lower-case file is another file on the host: it is not replaced.
  WriteFile(dir_ / "bad" / "evil.zip", "the sysop's");
  Configure("bad");
  EXPECT_EQ(Run().ExitCode, 0);
  EXPECT_EQ(ReadFile(dir_ / "bad" / "evil.zip"), "the sysop's");
  EXPECT_EQ(ReadFile(dir_ / "bad" / "EVIL.ZIP"), "evilzz");
  EXPECT_FALSE(fs::exists(dir_ / "in" / "EVIL.ZIP"));
}

TEST_F(DisposeSystem, TheInboundNamedAnotherWayKeepsItsFiles) {
  Configure("IN\\..\\IN");
  EXPECT_EQ(Run().ExitCode, 0);
  EXPECT_EQ(NamesIn(dir_ / "in"),
            (std::vector<std::string>{"EVIL.BAD", "EVIL~1.BAD", "GOOD.PKT", "UNKNOWN.ZIP"}));
  EXPECT_EQ(ReadFile(dir_ / "in" / "EVIL.BAD"), "evilp");
  EXPECT_EQ(ReadFile(dir_ / "in" / "EVIL~1.BAD"), "evilzz");
  EXPECT_TRUE(NamesIn(dir_ / "bad").empty());
  // Both bad files have the one stem: the first takes its .BAD name, the second the next
  // free one.
  const std::vector<std::string> added = AddedLogLines();
  ASSERT_EQ(added.size(), 2u + 2u) << ReadFile(dir_ / "FD.LOG");
  EXPECT_EQ(ActivityMessage(added[2]), "Move failed!, Renaming file to in\\EVIL.BAD");
  EXPECT_EQ(ActivityMessage(added[3]), "Move failed!, Renaming file to in\\EVIL~1.BAD");
}

// A directory on another file system than the temporary one, removed afterwards; empty when
// the machine has none.
class OtherFileSystemDir {
 public:
  OtherFileSystemDir(const fs::path& beside) {
    struct stat here {};
    struct stat there {};
    if (stat(beside.c_str(), &here) != 0 || stat("/dev/shm", &there) != 0 ||
        here.st_dev == there.st_dev) {
      return;
    }
    std::string pattern = "/dev/shm/kestrane-other-XXXXXX";
    if (mkdtemp(pattern.data()) != nullptr) {
      path_ = pattern;
    }
  }
  ~OtherFileSystemDir() {
    if (!path_.empty()) {
      std::error_code ignored;
      fs::remove_all(path_, ignored);
    }
  }
  OtherFileSystemDir(const OtherFileSystemDir&) = delete;
  OtherFileSystemDir& operator=(const OtherFileSystemDir&) = delete;
  [[nodiscard]] const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

TEST_F(DisposeSystem, AQuarantineOnAnotherFileSystemIsReachedByTheCopy) {
  const OtherFileSystemDir other(dir_.path());
  if (other.path().empty()) {
    GTEST_SKIP() << "/dev/shm is missing or on the same file system as " << dir_.path()
                 << ": no second file system to move across";
  }
  fs::create_directories(other.path() / "BAD");
  Configure("D:\\BAD");
  const RunResult run = Run({{"KESTRANE_DRIVE_D", other.path().string()}});
  EXPECT_EQ(run.ExitCode, 0);
  // The rename fails across the file systems and the copy moves the file without a word.
  const std::string moves = CrLf({"Moving bad File: EVIL.PKT", "Moving bad File: EVIL.ZIP",
                                  "Unlisted file not moved...   (UNKNOWN.ZIP)"});
  ASSERT_GE(run.Output.size(), moves.size());
  EXPECT_EQ(run.Output.substr(run.Output.size() - moves.size()), moves) << run.Output;
  EXPECT_EQ(NamesIn(other.path() / "BAD"), (std::vector<std::string>{"EVIL.PKT", "EVIL.ZIP"}));
  EXPECT_EQ(ReadFile(other.path() / "BAD" / "EVIL.PKT"), "evilp");
  EXPECT_EQ(ReadFile(other.path() / "BAD" / "EVIL.ZIP"), "evilzz");
  EXPECT_EQ(NamesIn(dir_ / "in"), (std::vector<std::string>{"GOOD.PKT", "UNKNOWN.ZIP"}));
  EXPECT_EQ(ReadFile(dir_ / "FD.LOG"), kMailerLog);
  EXPECT_EQ(NamesIn(dir_ / "mail"), (std::vector<std::string>{"1.MSG", "2.MSG"}));
}

}  // namespace
}  // namespace kestrane::testing
