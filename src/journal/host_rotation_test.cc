// The journal's log places on the host, against what Debian's logrotate really leaves: its
// rules for binkd's log (rotate 4, delaycompress, compress, nocreate), compress without
// delaycompress, and copytruncate, run with a state file of the test's own. Each old log is
// found under its rotated name and read on from the place, a .gz decompressed.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "support/log_files.h"
#include "journal/log_place.h"
#include "support/dos_test_machines.h"

namespace kestrane::journal {
namespace {

using testing::LogBytes;
using testing::ReadRest;

constexpr std::string_view kLog = "C:\\log\\binkd";

class HostRotation : public ::testing::Test {
 protected:
  HostRotation() { machine_.AddDirectory("C:\\log"); }

  void SetUp() override {
    if (::access("/usr/sbin/logrotate", X_OK) != 0) {
      GTEST_SKIP() << "logrotate is not installed (Debian's logrotate package)";
    }
  }

  platform::Dos& dos() { return machine_.dos(); }
  std::filesystem::path Host(std::string_view dos_path) const {
    return machine_.HostPath(dos_path);
  }

  void Append(std::string_view bytes) {
    std::ofstream(Host(kLog), std::ios::binary | std::ios::app) << bytes;
  }

  // logrotate, forced, with these rules for the log and a state file of the test's own.
  void Rotate(std::string_view rules) {
    const std::filesystem::path config = machine_.root() / "logrotate.conf";
    std::ofstream(config) << Host(kLog).string() << " {\n" << rules << "}\n";
    const std::string command = "/usr/sbin/logrotate -f -s '" +
                                (machine_.root() / "logrotate.state").string() + "' '" +
                                config.string() + "' 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
  }

  platform::JournalLog PlaceAtEnd() {
    PlainLogSource log(dos(), kLog);
    platform::JournalLog place;
    EXPECT_EQ(PlaceIn(log, kLog, log.Size(), "2026-12-22 09:30:00", place), platform::kNoError);
    return place;
  }

  // The log at LOGFILE now is another one, and the place's old log is found at `path`,
  // where `rest` follows the place.
  void ExpectOldLog(const platform::JournalLog& place, std::string_view path, bool same_file,
                    std::string_view rest) {
    {
      PlainLogSource log(dos(), kLog);
      Standing standing = Standing::Grown;
      ASSERT_EQ(JudgeLog(log, &place, standing), platform::kNoError);
      EXPECT_EQ(standing, Standing::Replaced);
    }
    const std::optional<OldLog> old = FindOldLog(dos(), kLog, place);
    ASSERT_TRUE(old.has_value());
    EXPECT_EQ(old->Path, path);
    EXPECT_EQ(old->SameFile, same_file);
    EXPECT_EQ(ReadRest(*old->Source, 65'536), rest);
  }

  kestrane::testing::HostMachine machine_;
};

// Debian's binkd package: the first rotation leaves the log plain at .1, the next compresses
// it to .2.gz and moves the later log to .1. binkd creates the new log with its next line.
TEST_F(HostRotation, FindsTheOldLogThatTheBinkdPackagesRulesLeave) {
  constexpr std::string_view kRules =
      "rotate 4\ndelaycompress\ncompress\nnocreate\nmissingok\n"
      "notifempty\n";
  Append(LogBytes(300'000, "first week"));
  platform::JournalLog place = PlaceAtEnd();
  Append("+ 07 Jan 23:59:59 [11] rcvd: late.pkt (3, 3.00 CPS, 2:250/99@fidonet)\n");
  Rotate(kRules);
  ASSERT_FALSE(std::filesystem::exists(Host(kLog)));
  Append("+ 08 Jan 00:00:01 [12] incoming session with hub [192.0.2.10]\n");
  ExpectOldLog(place, "C:\\log\\binkd.1", true,
               "+ 07 Jan 23:59:59 [11] rcvd: late.pkt (3, 3.00 CPS, 2:250/99@fidonet)\n");

  Append(LogBytes(200'000, "second week"));
  place = PlaceAtEnd();
  Append("+ 14 Jan 23:59:58 [13] rcvd: later.pkt (3, 3.00 CPS, 2:250/99@fidonet)\n");
  Rotate(kRules);
  ASSERT_TRUE(std::filesystem::exists(Host("C:\\log\\binkd.2.gz")));
  Append("+ 15 Jan 00:00:01 [14] incoming session with hub [192.0.2.10]\n");
  ExpectOldLog(place, "C:\\log\\binkd.1", true,
               "+ 14 Jan 23:59:58 [13] rcvd: later.pkt (3, 3.00 CPS, 2:250/99@fidonet)\n");
}

// compress without delaycompress: gzip leaves .1.gz, a file of its own, whose decompressed
// bytes are the old log's.
TEST_F(HostRotation, ReadsTheOldLogThatARotationCompressedAtOnce) {
  const std::string rest = LogBytes(150'000, "after the place");
  Append(LogBytes(2'000'000, "before"));
  const platform::JournalLog place = PlaceAtEnd();
  Append(rest);
  Rotate("rotate 4\ncompress\nnocreate\n");
  ASSERT_TRUE(std::filesystem::exists(Host("C:\\log\\binkd.1.gz")));
  Append("+ 08 Jan 00:00:01 [12] the new log\n");
  ExpectOldLog(place, "C:\\log\\binkd.1.gz", false, rest);
}

// copytruncate: the log keeps its inode and is emptied; .1 is a copy.
TEST_F(HostRotation, FindsTheCopyThatCopytruncateLeaves) {
  Append(LogBytes(100'000, "before"));
  const platform::JournalLog place = PlaceAtEnd();
  Append("+ 07 Jan 23:59:59 [11] rcvd: late.pkt\n");
  Rotate("rotate 4\ncopytruncate\ndelaycompress\ncompress\n");
  Append("+ 08 Jan 00:00:01 [12] the same file, emptied\n");
  ExpectOldLog(place, "C:\\log\\binkd.1", false, "+ 07 Jan 23:59:59 [11] rcvd: late.pkt\n");
}

}  // namespace
}  // namespace kestrane::journal
