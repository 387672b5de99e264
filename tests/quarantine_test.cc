// Quarantine on a real host: nothing in BAD_DIR is ever deleted or replaced, whatever runs
// beside the check (a second run, a tosser that takes files while the log is read), and a
// taken name gives the next free STEM~N.EXT; nothing the run creates follows a symbolic
// link; an entry that is no regular file is only renamed; a break never separates a move
// from its lines and its report, and stops a mover that runs.
#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <thread>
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
using host::Logged;
using host::Names;
using host::ScopedMount;
using host::UnlistedSession;
using host::WithoutClock;

std::vector<std::string> ZipNames(int count) {
  std::vector<std::string> names;
  for (int i = 0; i < count; ++i) {
    std::string name = "F";
    name += std::to_string(1000 + i);
    name += ".ZIP";
    names.push_back(name);
  }
  return names;
}

// The shared system with `files` in IN, all from an unlisted sender; returns the log.
std::string MakeSystem(const fs::path& dir, const std::vector<std::string>& files,
                       const std::string& config = kConfig) {
  const std::string log = CrLf(Joined(kDateLine, UnlistedSession(files)));
  WriteFile(dir / "KESTRANE.CFG", config);
  WriteFile(dir / "FD.LOG", log);
  for (const char* folder : {"BAD", "NETMAIL", "IN"}) {
    fs::create_directories(dir / folder);
  }
  for (const std::string& file : files) {
    WriteFile(dir / "IN" / file, InboundContent(file));
  }
  return log;
}

// How many times each content is found in the folders, symbolic links not followed.
std::map<std::string, int> Contents(const std::vector<fs::path>& folders) {
  std::map<std::string, int> found;
  for (const fs::path& folder : folders) {
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator(folder, ignored)) {
      if (entry.is_regular_file() && !entry.is_symlink()) {
        ++found[ReadFile(entry.path())];
      }
    }
  }
  return found;
}

// Every inbound file is still somewhere, whole, and every piece of evidence that was in
// quarantine before the run is as it was.
void ExpectNothingLost(const std::vector<std::string>& files,
                       const std::map<std::string, int>& found) {
  for (const std::string& file : files) {
    const auto it = found.find(InboundContent(file));
    EXPECT_TRUE(it != found.end() && it->second >= 1) << file << " was lost";
  }
}

// A run in a process of its own, so that several can go at once.
pid_t StartRun(const fs::path& dir) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    _exit(RunKestrane(dir).ExitCode);
  }
  return pid;
}

int ExitCodeOf(pid_t pid) {
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// The quarantine on the inbound's file system (renames) or on a tmpfs of its own (copies).
struct Layout {
  const char* name;
  bool own_file_system;
};
const Layout kLayouts[] = {{"renamed", false}, {"copied", true}};

bool Mounted(std::optional<ScopedMount>& mount, const fs::path& at) {
  mount.emplace(at, "size=64m");
  return mount->ok();
}

TEST(Quarantine, TwoRunsAtOnceLoseNothingAndReplaceNoEvidence) {
  for (const Layout& layout : kLayouts) {
    SCOPED_TRACE(layout.name);
    TempDir dir;
    std::optional<ScopedMount> bad;
    if (layout.own_file_system && !Mounted(bad, dir / "BAD")) {
      GTEST_SKIP() << "no second file system for the quarantine: " << bad->why();
    }
    const std::vector<std::string> files = ZipNames(300);
    MakeSystem(dir.path(), files);
    // Evidence of earlier runs under some of the names.
    for (int i = 0; i < 300; i += 7) {
      WriteFile(dir / "BAD" / files[i], "evidence " + files[i]);
    }
    const std::map<std::string, int> evidence = Contents({dir / "BAD"});

    const pid_t first = StartRun(dir.path());
    const pid_t second = StartRun(dir.path());
    EXPECT_EQ(ExitCodeOf(first), 0);
    EXPECT_EQ(ExitCodeOf(second), 0);

    const std::map<std::string, int> found = Contents({dir / "BAD", dir / "IN"});
    ExpectNothingLost(files, found);
    for (const auto& [text, count] : evidence) {
      EXPECT_EQ(found.count(text), 1U) << text;
    }
  }
}

// A tosser-like process takes the inbound files away while the run reads the log and
// moves: each file ends with the tosser or in quarantine, whole.
TEST(Quarantine, ATosserTakingFilesMeanwhileLosesNothing) {
  TempDir dir;
  const std::vector<std::string> files = ZipNames(300);
  MakeSystem(dir.path(), files);
  for (int i = 0; i < 300; i += 5) {
    WriteFile(dir / "BAD" / files[i], "evidence " + files[i]);
  }
  fs::create_directories(dir / "TOSSED");
  const fs::path stop = dir / "STOP";
  const pid_t tosser = ::fork();
  ASSERT_GE(tosser, 0);
  if (tosser == 0) {
    // Takes every third file it sees, over and over, until told to stop.
    while (::access(stop.c_str(), F_OK) != 0) {
      for (std::size_t i = 0; i < files.size(); i += 3) {
        (void)::rename((dir / "IN" / files[i]).c_str(), (dir / "TOSSED" / files[i]).c_str());
      }
      ::usleep(500);
    }
    _exit(0);
  }
  const RunResult run = RunKestrane(dir.path());
  WriteFile(stop, "");
  EXPECT_EQ(ExitCodeOf(tosser), 0);

  EXPECT_EQ(run.ExitCode, 0) << run.Output;
  const std::map<std::string, int> found = Contents({dir / "BAD", dir / "IN", dir / "TOSSED"});
  ExpectNothingLost(files, found);
  for (int i = 0; i < 300; i += 5) {
    EXPECT_EQ(ReadFile(dir / "BAD" / files[i]), "evidence " + files[i]);
  }
}

TEST(Quarantine, ATakenNameGivesTheFirstFreeNumberedName) {
  for (const Layout& layout : kLayouts) {
    SCOPED_TRACE(layout.name);
    TempDir dir;
    std::optional<ScopedMount> bad;
    if (layout.own_file_system && !Mounted(bad, dir / "BAD")) {
      GTEST_SKIP() << "no second file system for the quarantine: " << bad->why();
    }
    const std::string log = MakeSystem(dir.path(), {"A.ZIP", "ARC.TAR.ZIP"});
    WriteFile(dir / "BAD" / "A.ZIP", "evidence");
    WriteFile(dir / "BAD" / "A~1.ZIP", "more evidence");
    // A link that leads nowhere takes its name too, and nothing is written through it.
    fs::create_symlink(dir / "OUTSIDE", dir / "BAD" / "ARC.TAR.ZIP");

    const RunResult run = RunKestrane(dir.path());

    EXPECT_EQ(run.ExitCode, 0) << run.Output;
    EXPECT_EQ(ReadFile(dir / "BAD" / "A.ZIP"), "evidence");
    EXPECT_EQ(ReadFile(dir / "BAD" / "A~1.ZIP"), "more evidence");
    EXPECT_EQ(ReadFile(dir / "BAD" / "A~2.ZIP"), InboundContent("A.ZIP"));
    EXPECT_EQ(ReadFile(dir / "BAD" / "ARC.TAR~1.ZIP"), InboundContent("ARC.TAR.ZIP"));
    EXPECT_TRUE(fs::is_symlink(dir / "BAD" / "ARC.TAR.ZIP"));
    EXPECT_FALSE(fs::exists(dir / "OUTSIDE"));
    EXPECT_TRUE(Names(dir / "IN").empty());
    if (!layout.own_file_system) {  // the copy says nothing of a move that worked
      EXPECT_EQ(Logged(log, ReadFile(dir / "FD.LOG")),
                Joined(kHeader,
                       {"! Moved A.ZIP to BAD\\A~2.ZIP", "! Moved ARC.ZIP to BAD\\ARC.TAR~1.ZIP"}));
    }
    ASSERT_EQ(Names(dir / "NETMAIL"), (std::vector<std::string>{"1.MSG", "2.MSG"}));
    EXPECT_EQ(host::MessageLines(dir / "NETMAIL" / "1.MSG").at(3), "IN\\A.ZIP to BAD\\A~2.ZIP.");
  }
}

TEST(Quarantine, AnInboundEqualToTheQuarantineLeavesTheFileUnderItsBadName) {
  TempDir dir;
  MakeSystem(dir.path(), {"A.ZIP"},
             "INBOUND IN\r\nBAD_DIR IN\r\nLOGFILE FD.LOG\r\nSAFELIST\r\n*.ZIP 2:250/11\r\n");
  const RunResult run = RunKestrane(dir.path());
  EXPECT_EQ(run.ExitCode, 0) << run.Output;
  EXPECT_EQ(Names(dir / "IN"), std::vector<std::string>{"A.BAD"});
  EXPECT_EQ(ReadFile(dir / "IN" / "A.BAD"), InboundContent("A.ZIP"));
}

// A FIFO and links in the inbound: renamed as themselves, or renamed in place when the
// quarantine is on another file system; never opened, so nothing hangs and nothing that a
// link leads to is read or copied.
TEST(Quarantine, AnEntryThatIsNoRegularFileIsOnlyRenamed) {
  for (const Layout& layout : kLayouts) {
    SCOPED_TRACE(layout.name);
    TempDir dir;
    std::optional<ScopedMount> bad;
    if (layout.own_file_system && !Mounted(bad, dir / "BAD")) {
      GTEST_SKIP() << "no second file system for the quarantine: " << bad->why();
    }
    MakeSystem(dir.path(), {"PIPE.ZIP", "LINK.ZIP", "LOST.ZIP"});
    for (const char* name : {"PIPE.ZIP", "LINK.ZIP", "LOST.ZIP"}) {
      fs::remove(dir / "IN" / name);
    }
    WriteFile(dir / "SECRET", "the host's own file");
    ASSERT_EQ(::mkfifo((dir / "IN" / "PIPE.ZIP").c_str(), 0600), 0);
    fs::create_symlink(dir / "SECRET", dir / "IN" / "LINK.ZIP");
    fs::create_symlink(dir / "NOWHERE", dir / "IN" / "LOST.ZIP");

    const RunResult run = RunKestrane(dir.path());

    EXPECT_EQ(run.ExitCode, 0) << run.Output;
    const fs::path ends_in = layout.own_file_system ? dir / "IN" : dir / "BAD";
    const std::string extension = layout.own_file_system ? ".BAD" : ".ZIP";
    EXPECT_TRUE(fs::is_fifo(ends_in / ("PIPE" + extension)));
    EXPECT_TRUE(fs::is_symlink(ends_in / ("LINK" + extension)));
    EXPECT_TRUE(fs::is_symlink(ends_in / ("LOST" + extension)));
    EXPECT_EQ(ReadFile(dir / "SECRET"), "the host's own file");
    EXPECT_EQ(Contents({dir / "BAD"}).count("the host's own file"), 0U);
    EXPECT_FALSE(fs::exists(dir / "NOWHERE"));
  }
}

// A mover that records what it found of the swap file, then moves.
const std::string kSwapRecorder =
    "#!/bin/sh\n"
    "if [ -L 'KESTRANE.$$$' ]; then echo link; elif [ -e 'KESTRANE.$$$' ]; then\n"
    "  stat -c %a 'KESTRANE.$$$'; else echo absent; fi > \"$RECORD\"\n"
    "exec mv -- \"$1\" \"$2\"\n";

// A swap file name that is taken (a file, a link to a file, a link that leads nowhere)
// fails the allocation, and the mover runs without swapping; the run's memory, mailer log
// text included, is never written through it. A swap file that is made is its owner's.
TEST(Quarantine, TheSwapFileIsNewAndItsOwnersAlone) {
  struct Case {
    std::string what;
    std::string recorded;
  };
  const Case kCases[] = {{"free", "600"},
                         {"a file", "644"},
                         {"a link to a file", "link"},
                         {"a dangling link", "link"}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    MakeSystem(dir.path(), {"A.ZIP"},
               "INBOUND IN\r\nBAD_DIR BAD\r\nLOGFILE FD.LOG\r\nEXTERNMOVE RECORD.SH DPN DP\r\n"
               "SAFELIST\r\n*.ZIP 2:250/11\r\n");
    fs::create_directories(dir / "bin");
    WriteFile(dir / "bin" / "RECORD.SH", kSwapRecorder);
    fs::permissions(dir / "bin" / "RECORD.SH", fs::perms(0755));
    WriteFile(dir / "VICTIM", "precious");
    fs::permissions(dir / "VICTIM", fs::perms(0644));
    if (c.what == "a file") {
      fs::copy_file(dir / "VICTIM", dir / "KESTRANE.$$$");
      fs::permissions(dir / "KESTRANE.$$$", fs::perms(0644));
    } else if (c.what == "a link to a file") {
      fs::create_symlink(dir / "VICTIM", dir / "KESTRANE.$$$");
    } else if (c.what == "a dangling link") {
      fs::create_symlink(dir / "NOWHERE", dir / "KESTRANE.$$$");
    }
    const char* path = std::getenv("PATH");
    const RunResult run =
        RunKestrane(dir.path(), {},
                    {{"PATH", (dir / "bin").string() + ":" + (path ? path : "/usr/bin:/bin")},
                     {"RECORD", (dir / "record").string()}});

    EXPECT_EQ(run.ExitCode, 0) << run.Output;
    EXPECT_EQ(ReadFile(dir / "record"), c.recorded + "\n");
    EXPECT_EQ(run.Output.find("Unable to allocate swap space, attempting to run as is...") !=
                  std::string::npos,
              c.what != "free");
    EXPECT_EQ(ReadFile(dir / "VICTIM"), "precious");
    EXPECT_FALSE(fs::exists(dir / "NOWHERE"));
    EXPECT_EQ(c.what == "free", !fs::exists(fs::symlink_status(dir / "KESTRANE.$$$")));
    EXPECT_EQ(ReadFile(dir / "BAD" / "A.ZIP"), InboundContent("A.ZIP"));
  }
}

// A break while the mover runs stops it and what it started; the run then finishes the
// file (the mover left it, so the internal move quarantines it), its lines and its report,
// and ends as for any break.
TEST(Quarantine, ABreakStopsTheMoverAndWaitsForTheFilesReport) {
  TempDir dir;
  const std::string log =
      MakeSystem(dir.path(), {"A.ZIP", "B.ZIP"},
                 "INBOUND IN\r\nBAD_DIR BAD\r\nLOGFILE FD.LOG\r\nNETPATH NETMAIL\r\nNETMESSAGE\r\n"
                 "EXTERNMOVE SLOW.SH DPN DP\r\nNO_SWAP\r\nSAFELIST\r\n*.ZIP 2:250/11\r\n");
  fs::create_directories(dir / "bin");
  WriteFile(dir / "bin" / "SLOW.SH",
            "#!/bin/sh\nsleep 60 &\necho $! > \"$RECORD/sleeper\"\necho $PPID > \"$RECORD/run\"\n"
            "wait\n");
  fs::permissions(dir / "bin" / "SLOW.SH", fs::perms(0755));
  fs::create_directories(dir / "record");
  const char* path = std::getenv("PATH");
  const Environment environment = {
      {"PATH", (dir / "bin").string() + ":" + (path ? path : "/usr/bin:/bin")},
      {"RECORD", (dir / "record").string()}};

  const pid_t runner = ::fork();
  ASSERT_GE(runner, 0);
  if (runner == 0) {
    const RunResult run = RunKestrane(dir.path(), {}, environment);
    WriteFile(dir / "output", run.Output);
    _exit(run.ExitCode);
  }
  // Once the mover runs, the break arrives.
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (ReadFile(dir / "record" / "run").empty() && std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  const pid_t run_pid = std::atoi(ReadFile(dir / "record" / "run").c_str());
  ASSERT_GT(run_pid, 0);
  ::kill(run_pid, SIGTERM);
  EXPECT_EQ(ExitCodeOf(runner), 255);

  const pid_t sleeper = std::atoi(ReadFile(dir / "record" / "sleeper").c_str());
  ASSERT_GT(sleeper, 0);
  bool sleeper_gone = false;
  for (int i = 0; i < 500 && !sleeper_gone; ++i) {
    sleeper_gone = ::kill(sleeper, 0) != 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(sleeper_gone);
  const std::string output = ReadFile(dir / "output");
  EXPECT_NE(output.find("Moving bad File: A.ZIP\r\nFile successfully moved\r\n"), std::string::npos)
      << output;
  EXPECT_EQ(output.find("Moving bad File: B.ZIP"), std::string::npos) << output;
  EXPECT_EQ(ReadFile(dir / "BAD" / "A.ZIP"), InboundContent("A.ZIP"));
  EXPECT_EQ(ReadFile(dir / "IN" / "B.ZIP"), InboundContent("B.ZIP"));
  const std::vector<std::string> logged = Logged(log, ReadFile(dir / "FD.LOG"));
  ASSERT_EQ(logged.size(), 5U);
  EXPECT_EQ(logged[3], "! ExternMove failed (exit 143): IN\\A.ZIP");
  EXPECT_EQ(logged[4], "! Moved A.ZIP to BAD\\A.ZIP");
  EXPECT_EQ(Names(dir / "NETMAIL"), std::vector<std::string>{"1.MSG"});
}

}  // namespace
}  // namespace kestrane::testing
