#include "platform/child_programs.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/memory_dos.h"
#include "platform/posix_dos.h"
#include "support/host_scopes.h"

namespace kestrane::platform {
namespace {

namespace fs = std::filesystem;

// A fresh host folder with a script that writes its arguments, one a line, to "args".
class HostChild : public ::testing::Test {
 protected:
  HostChild() {
    Script("record.sh", "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + (dir_ / "args").string() + "'\n");
  }
  void Script(const std::string& name, const std::string& text, fs::perms perms = fs::perms(0755)) {
    std::ofstream(dir_ / name) << text;
    fs::permissions(dir_ / name, perms);
  }
  std::string Args() {
    std::ifstream in(dir_ / "args");
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  ChildCommand Command(const std::string& program, std::vector<std::string> arguments) {
    ChildCommand command;
    command.ProgramPath = "C:\\COMMAND.COM";  // the DOS form, which the host never runs
    command.CommandTail = " /C ignored";
    command.Program = program;
    command.Arguments = std::move(arguments);
    return command;
  }

  // Waits a few seconds at most for a process to stop running.
  static bool Ends(pid_t pid) {
    for (int i = 0; i < 500; ++i) {
      std::ifstream status("/proc/" + std::to_string(pid) + "/stat");
      std::string pid_text;
      std::string name;
      char state = 'X';
      status >> pid_text >> name >> state;
      if (!status || state == 'Z' || state == 'X') {
        return true;
      }
      ::usleep(10'000);
    }
    return false;
  }

  testing::TempDir dir_;
  PosixChildPrograms children_;
};

TEST_F(HostChild, GivesEachArgumentAsOneAbsoluteWord) {
  const std::string cwd = fs::current_path().string();
  const std::string program = (dir_ / "RECORD.SH").string();  // found ignoring case
  EXPECT_EQ(children_.Execute(Command(program, {"-rf", "a b;$(x)|`y`"})), kNoError);
  EXPECT_EQ(Args(), cwd + "/-rf\n" + cwd + "/a b;$(x)|`y`\n");
}

TEST_F(HostChild, CountsAStartedChildAsRunAndKeepsHowItEnded) {
  Script("done.sh", "#!/bin/sh\nexit 0\n");
  Script("fails.sh", "#!/bin/sh\nexit 7\n");
  Script("killed.sh", "#!/bin/sh\nkill -KILL $$\n");
  struct Case {
    std::string script;
    std::uint16_t exit_code;
  };
  const Case kCases[] = {{"fails.sh", 7}, {"done.sh", 0}, {"killed.sh", 128 + 9}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.script);
    EXPECT_EQ(children_.Execute(Command((dir_ / c.script).string(), {})), kNoError);
    EXPECT_EQ(children_.LastExitCode(), c.exit_code);
  }
}

TEST_F(HostChild, ABreakStopsTheChildAndItsGroupAndStaysWaiting) {
  // The child starts a grandchild that would outlive it, then waits; the break arrives
  // while it runs. Both get SIGTERM, and the break is still there for the run to take.
  PosixDos dos;  // notes the break
  Script("waits.sh", "#!/bin/sh\nsleep 300 &\necho $! > '" + (dir_ / "grandchild").string() +
                         "'\nkill -TERM " + std::to_string(::getpid()) + "\nwait\n");
  EXPECT_EQ(children_.Execute(Command((dir_ / "waits.sh").string(), {})), kNoError);
  EXPECT_EQ(children_.LastExitCode(), 128 + SIGTERM);
  EXPECT_TRUE(BreakWaiting());
  EXPECT_TRUE(dos.TakeBreak());
  std::ifstream in(dir_ / "grandchild");
  pid_t grandchild = 0;
  in >> grandchild;
  ASSERT_GT(grandchild, 0);
  // The signal is on its way: the grandchild is soon gone (or a zombie), not asleep for
  // the 300 seconds it asked for.
  EXPECT_TRUE(Ends(grandchild));
}

TEST_F(HostChild, AChildThatIgnoresTheBreakIsKilled) {
  // It ignores SIGTERM and keeps going; SIGKILL ends it when the grace time is over.
  PosixDos dos;
  Script("stubborn.sh", "#!/bin/sh\ntrap '' TERM\nkill -TERM " + std::to_string(::getpid()) +
                            "\nwhile :; do sleep 1; done\n");
  EXPECT_EQ(children_.Execute(Command((dir_ / "stubborn.sh").string(), {})), kNoError);
  EXPECT_EQ(children_.LastExitCode(), 128 + SIGKILL);
  EXPECT_TRUE(dos.TakeBreak());
}

TEST_F(HostChild, GivesTheDosCodeOfAChildThatCannotStart) {
  Script("plain.sh", "#!/bin/sh\n", fs::perms(0644));
  Script("bare.sh", "touch ran\n");
  struct Case {
    std::string program;
    DosError code;
  };
  const Case kCases[] = {
      {(dir_ / "missing.sh").string(), kFileNotFound},
      {(dir_ / "nodir" / "missing.sh").string(), kPathNotFound},
      {(dir_ / "plain.sh").string(), kAccessDenied},
      {(dir_ / "bare.sh").string(), 11},  // no shell is asked to run what has no "#!"
      {"", kFileNotFound},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.program);
    EXPECT_EQ(children_.Execute(Command(c.program, {})), c.code);
  }
  EXPECT_FALSE(fs::exists(dir_ / "ran"));
  EXPECT_FALSE(fs::exists("ran"));
}

TEST(MemoryChildPrograms, RecordsTheDosFormAndRefusesAMissingInterpreter) {
  MemoryDos dos;
  dos.AddFile("C:\\COMMAND.COM", "interpreter");
  dos.AddDirectory("C:\\DOS");
  MemoryChildPrograms children(dos);
  ChildCommand command;
  command.CommandTail = " /C MV A B";
  for (const char* missing : {"", "C:\\NONE.COM", "C:\\DOS"}) {
    SCOPED_TRACE(missing);
    command.ProgramPath = missing;
    EXPECT_EQ(children.Execute(command), kFileNotFound);
  }
  command.ProgramPath = "C:\\COMMAND.COM";
  EXPECT_EQ(children.Execute(command), kNoError);
  children.SetHandler([](const ChildCommand&) { return DosError{8}; });
  EXPECT_EQ(children.Execute(command), 8);
  ASSERT_EQ(children.Runs().size(), 5U);
  EXPECT_EQ(children.Runs()[4].CommandTail, " /C MV A B");
  EXPECT_EQ(children.LastExitCode(), 0);
  children.SetExitCode(3);
  EXPECT_EQ(children.Execute(command), 8);
  EXPECT_EQ(children.LastExitCode(), 3);
}

}  // namespace
}  // namespace kestrane::platform
