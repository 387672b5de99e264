// A run as a whole on the host: one run at a time per inbound directory, settings that keep
// their letter case, settings that name no place, a configuration that is no regular file
// or never ends, and the line on standard error that names what the host refused.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/harness.h"
#include "support/host_faults.h"

namespace kestrane::testing {
namespace {

namespace fs = std::filesystem;

using host::Names;

const std::string kBanner = CrLf({"Kestrane v2.00", "Kestrane for versions 1.99/2.00", ""});
const std::string kWaiting = "Waiting for another Kestrane run on in\r\n";

// A PATH that holds no configuration file.
Environment EmptyPath(const TempDir& dir) {
  fs::create_directories(dir / "bin");
  return {{"PATH", (dir / "bin").string()}};
}

// A system whose log says that the unlisted 2:250/99 sent EVIL.ZIP.
void WriteSystem(const TempDir& dir) {
  fs::create_directories(dir / "bad");
  WriteFile(dir / "in" / "EVIL.ZIP", "evil");
  WriteFile(dir / "FD.LOG", CrLf({"+ 03:11:55  Night Owl, Nowhere  2:250/99@fidonet",
                                  "* 03:12:02  RCVD EVIL.ZIP (4 bytes)"}));
  WriteFile(dir / "KESTRANE.CFG",
            CrLf({"INBOUND in", "BAD_DIR bad", "LOGFILE FD.LOG", "SAFELIST", "*.ZIP 2:250/11"}));
}

// The inbound directory locked by this test process, as another run would hold it.
class HeldLock {
 public:
  explicit HeldLock(const fs::path& directory)
      : fd_(::open(directory.c_str(), O_RDONLY | O_DIRECTORY)) {
    locked_ = fd_ >= 0 && ::flock(fd_, LOCK_EX) == 0;
  }
  ~HeldLock() { Release(); }
  HeldLock(const HeldLock&) = delete;
  HeldLock& operator=(const HeldLock&) = delete;
  [[nodiscard]] bool locked() const { return locked_; }
  void Release() {
    if (fd_ >= 0) {
      ::close(fd_);
      fd_ = -1;
    }
  }

 private:
  int fd_;
  bool locked_ = false;
};

TEST(RunLevel, ASecondRunWaitsUntilTheFirstHasEnded) {
  TempDir dir;
  WriteSystem(dir);
  // The first run is held at the line after its checking lines: it has the lock by then.
  host::HeldRun first(dir.path(), kBanner + CrLf({"Checking in......", ""}), EmptyPath(dir));
  ASSERT_EQ(first.why(), "");
  ASSERT_TRUE(first.WaitUntilHeld());
  StartedRun second(dir.path(), {}, EmptyPath(dir));
  ASSERT_TRUE(second.WaitForOutput(kWaiting)) << second.Output();
  // The lock is held on the directory itself: nothing was added to it.
  EXPECT_EQ(Names(dir / "in"), std::vector<std::string>{"EVIL.ZIP"});
  EXPECT_EQ(second.Output(), kBanner + kWaiting);

  const RunResult first_end = first.Finish();
  EXPECT_EQ(first_end.ExitCode, 0) << first_end.Output;
  EXPECT_NE(first_end.Output.find("Moving bad File: EVIL.ZIP"), std::string::npos);
  // The second run checks only after the first is done, and finds nothing left to move.
  const RunResult second_end = second.Wait();
  EXPECT_EQ(second_end.ExitCode, 0);
  EXPECT_EQ(second_end.Output, kBanner + kWaiting + CrLf({"Checking in......", ""}));
  EXPECT_EQ(Names(dir / "bad"), std::vector<std::string>{"EVIL.ZIP"});
  EXPECT_EQ(Names(dir / "in"), std::vector<std::string>{});
}

TEST(RunLevel, ABreakEndsTheWaitForAnotherRun) {
  for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(signal);
    TempDir dir;
    WriteSystem(dir);
    HeldLock other(dir / "in");
    ASSERT_TRUE(other.locked());
    StartedRun run(dir.path(), {}, EmptyPath(dir));
    ASSERT_TRUE(run.WaitForOutput(kWaiting)) << run.Output();
    run.Signal(signal);
    const RunResult end = run.Wait();
    EXPECT_EQ(end.ExitCode, 255);
    EXPECT_EQ(end.Output, kBanner + kWaiting);
    EXPECT_EQ(end.Errors, "");
    EXPECT_EQ(Names(dir / "in"), std::vector<std::string>{"EVIL.ZIP"});
  }
}

TEST(RunLevel, AnInboundThatIsNoDirectoryIsARunTimeError) {
  struct Case {
    std::string what;
    std::string inbound;
    std::string error;
  };
  const Case kCases[] = {
      {"missing", "nowhere", "No such file or directory"},
      {"missing on the way", "nowhere/in", "No such file or directory"},
      {"a file", "FD.LOG", "Not a directory"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    WriteSystem(dir);
    WriteFile(dir / "KESTRANE.CFG", CrLf({"INBOUND " + c.inbound, "BAD_DIR bad", "LOGFILE FD.LOG",
                                          "SAFELIST", "*.ZIP 2:250/11"}));
    const RunResult run = RunKestrane(dir.path(), {}, EmptyPath(dir));
    EXPECT_EQ(run.ExitCode, 3);
    EXPECT_EQ(run.Output,
              kBanner + CrLf({"", "Runtime Error #3 at Address [0000:0000]",
                              "DOS ERROR: Path not found", "Please check your config file"}));
    EXPECT_EQ(run.Errors, "kestrane: lock " + (dir / c.inbound).string() + ": " + c.error + "\n");
  }
}

TEST(RunLevel, AnEmptyPathSettingStopsTheRunBeforeAnyFileIsTouched) {
  struct Case {
    std::vector<std::string> config;
    std::string keyword;
  };
  const Case kCases[] = {
      {{"BAD_DIR bad", "LOGFILE FD.LOG"}, "INBOUND"},
      {{"INBOUND in", "BAD_DIR", "LOGFILE FD.LOG"}, "BAD_DIR"},
      {{"INBOUND in", "BAD_DIRE bad", "LOGFILE FD.LOG"}, "BAD_DIR"},  // misspelt
      {{"INBOUND in", "BAD_DIR bad"}, "LOGFILE"},
      {{"INBOUND in", "BAD_DIR bad", "LOGFILE FD.LOG", "NETMESSAGE"}, "NETPATH"},
      {{"NETMESSAGE"}, "INBOUND"},
  };
  for (const Case& c : kCases) {
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{}, std::vector<std::string>{"EVIL.ZIP"}}) {
      SCOPED_TRACE(c.keyword + (arguments.empty() ? " check" : " query"));
      TempDir dir;
      WriteSystem(dir);
      fs::remove(dir / "FD.LOG");
      fs::remove(dir / "bad");
      std::vector<std::string> config = c.config;
      config.insert(config.end(), {"SAFELIST", "*.ZIP 2:250/11"});
      WriteFile(dir / "KESTRANE.CFG", CrLf(config));
      const Environment path = EmptyPath(dir);
      const std::vector<std::string> before = Names(dir.path());
      const RunResult run = RunKestrane(dir.path(), arguments, path);
      EXPECT_EQ(run.ExitCode, 10);
      const std::string line = c.keyword + " is not set in ";
      EXPECT_TRUE(run.Output.starts_with(kBanner + line)) << run.Output;
      EXPECT_TRUE(run.Output.ends_with("KESTRANE.CFG\r\n")) << run.Output;
      EXPECT_EQ(run.Output.find("\r\n", kBanner.size()), run.Output.size() - 2) << run.Output;
      EXPECT_EQ(Names(dir.path()), before);
      EXPECT_EQ(Names(dir / "in"), std::vector<std::string>{"EVIL.ZIP"});
      EXPECT_FALSE(fs::exists("/1.MSG"));
    }
  }
}

// LOGFILE fd.log is the mailer's fd.log, not an FD.LOG beside it; BAD_DIR Bad is Bad, and
// /ckestrane.cfg is kestrane.cfg.
TEST(RunLevel, PathSettingsReachTheHostAsWritten) {
  TempDir dir;
  WriteFile(dir / "in" / "GOOD.ZIP", "good");
  WriteFile(dir / "in" / "EVIL.ZIP", "evil");
  fs::create_directories(dir / "bad");
  fs::create_directories(dir / "Bad");
  const std::string mailer_log = CrLf(
      {"+ 03:11:55  Harbour Light, Kiel  2:250/11@fidonet", "* 03:12:02  RCVD GOOD.ZIP (4 bytes)",
       "+ 03:20:00  Night Owl, Nowhere  2:250/99@fidonet", "* 03:21:02  RCVD EVIL.ZIP (4 bytes)"});
  WriteFile(dir / "fd.log", mailer_log);
  // A stale log of the other case that would quarantine the good file.
  const std::string stale = CrLf(
      {"+ 01:00:00  Night Owl, Nowhere  2:250/99@fidonet", "* 01:00:02  RCVD GOOD.ZIP (4 bytes)"});
  WriteFile(dir / "FD.LOG", stale);
  WriteFile(dir / "kestrane.cfg",
            CrLf({"inbound in", "bad_dir Bad", "logfile fd.log", "SAFELIST", "*.ZIP 2:250/11"}));
  WriteFile(dir / "KESTRANE.CFG", CrLf({"INBOUND elsewhere", "SAFELIST", "*.ZIP 2:250/11"}));

  const RunResult run = RunKestrane(dir.path(), {"/ckestrane.cfg"}, EmptyPath(dir));

  EXPECT_EQ(run.ExitCode, 0) << run.Output;
  EXPECT_NE(run.Output.find("\r\nChecking in......\r\n"), std::string::npos) << run.Output;
  EXPECT_EQ(Names(dir / "in"), std::vector<std::string>{"GOOD.ZIP"});
  EXPECT_EQ(Names(dir / "Bad"), std::vector<std::string>{"EVIL.ZIP"});
  EXPECT_EQ(Names(dir / "bad"), std::vector<std::string>{});
  EXPECT_EQ(ReadFile(dir / "FD.LOG"), stale);
  const std::string log = ReadFile(dir / "fd.log");
  ASSERT_TRUE(log.starts_with(mailer_log));
  EXPECT_NE(log.find("  Moved EVIL.ZIP to Bad\\EVIL.ZIP\r\n"), std::string::npos) << log;
}

// Reading /dev/zero or a FIFO would never end, and a directory is no file: each counts as
// not found, for the default name and for the /C name.
TEST(RunLevel, AConfigurationThatIsNoRegularFileCountsAsNotFound) {
  struct Case {
    std::string what;
    std::string make;  // what KESTRANE.CFG is made into
    bool switch_given;
  };
  const Case kCases[] = {
      {"/dev/zero by /C", "", true},
      {"a FIFO by /C", "fifo", true},
      {"a directory by /C", "directory", true},
      {"a FIFO as the default", "fifo", false},
      {"a directory as the default", "directory", false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    WriteSystem(dir);
    fs::remove(dir / "KESTRANE.CFG");
    if (c.make == "fifo") {
      ASSERT_EQ(::mkfifo((dir / "KESTRANE.CFG").c_str(), 0600), 0);
    } else if (c.make == "directory") {
      fs::create_directories(dir / "KESTRANE.CFG");
    }
    const std::string name = c.make.empty() ? "/dev/zero" : (dir / "KESTRANE.CFG").string();
    StartedRun run(
        dir.path(),
        c.switch_given ? std::vector<std::string>{"/C" + name} : std::vector<std::string>{},
        EmptyPath(dir));
    const RunResult end = run.Wait();
    if (c.switch_given) {
      EXPECT_EQ(end.ExitCode, 0);
      EXPECT_EQ(end.Output, kBanner + CrLf({"", "Config File not found!"}));
    } else {
      EXPECT_EQ(end.ExitCode, 10);
      EXPECT_TRUE(end.Output.starts_with(kBanner + "Error #1 - Config File not present!!\n"))
          << end.Output;
    }
    EXPECT_EQ(Names(dir / "in"), std::vector<std::string>{"EVIL.ZIP"});
  }
}

// The console's lines name no file: standard error names the one looked for, as written and
// as the host knows it (through the drive variable), and what stood there instead.
TEST(RunLevel, AMissingConfigurationNamesItselfOnStandardError) {
  TempDir dir;
  WriteSystem(dir);
  fs::remove(dir / "KESTRANE.CFG");
  fs::create_directories(dir / "fd" / "Dir.cfg");
  Environment environment = EmptyPath(dir);
  environment.push_back({"KESTRANE_DRIVE_C", dir.path().string()});
  struct Case {
    std::vector<std::string> arguments;
    int exit_code;
    std::string error;
  };
  const Case kCases[] = {
      {{}, 10, "kestrane: KESTRANE.CFG (" + (dir / "KESTRANE.CFG").string() + "): no such file\n"},
      {{"/CC:\\FD\\KESTRANE.CFG"},
       0,
       "kestrane: C:\\FD\\KESTRANE.CFG (" + (dir / "fd" / "KESTRANE.CFG").string() +
           "): no such file\n"},
      {{"/CC:\\FD\\DIR.CFG"},
       0,
       "kestrane: C:\\FD\\DIR.CFG (" + (dir / "fd" / "Dir.cfg").string() +
           "): not a regular file\n"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.error);
    const RunResult run = RunKestrane(dir.path(), c.arguments, environment);
    EXPECT_EQ(run.ExitCode, c.exit_code);
    EXPECT_EQ(run.Errors, c.error);
    EXPECT_EQ(run.Output.find("kestrane:"), std::string::npos) << run.Output;
  }
  EXPECT_EQ(Names(dir / "in"), std::vector<std::string>{"EVIL.ZIP"});
}

// A configuration that reads on and on (a sparse file of a terabyte without a line end)
// still ends at a break.
TEST(RunLevel, ABreakEndsTheReadingOfTheConfiguration) {
  TempDir dir;
  WriteSystem(dir);
  {
    const int fd = ::open((dir / "HUGE.CFG").c_str(), O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, off_t{1} << 40), 0);
    ::close(fd);
  }
  // Line by line, so that the banner shows while the configuration is read.
  Environment environment = EmptyPath(dir);
  environment.emplace_back("KESTRANE_LINE_BUFFERED", "1");
  StartedRun run(dir.path(), {"/CHUGE.CFG"}, environment);
  ASSERT_TRUE(run.WaitForOutput(kBanner + "\r\n")) << run.Output();
  ::usleep(100'000);
  run.Signal(SIGTERM);
  const RunResult end = run.Wait();
  EXPECT_EQ(end.ExitCode, 255);
  EXPECT_EQ(end.Output, kBanner + "\r\n");
  EXPECT_EQ(Names(dir / "in"), std::vector<std::string>{"EVIL.ZIP"});
}

}  // namespace
}  // namespace kestrane::testing
