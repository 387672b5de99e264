#include "platform/child_programs.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/memory_dos.h"

namespace kestrane::platform {
namespace {

namespace fs = std::filesystem;

// A fresh host folder with a script that writes its arguments, one a line, to "args".
class HostChild : public ::testing::Test {
 protected:
  HostChild() {
    std::string pattern = (fs::temp_directory_path() / "kestrane-child-XXXXXX").string();
    dir_ = ::mkdtemp(pattern.data());
    Script("record.sh", "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + (dir_ / "args").string() + "'\n");
  }
  ~HostChild() override { fs::remove_all(dir_); }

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

  fs::path dir_;
  PosixChildPrograms children_;
};

TEST_F(HostChild, GivesEachArgumentAsOneAbsoluteWord) {
  const std::string cwd = fs::current_path().string();
  const std::string program = (dir_ / "RECORD.SH").string();  // found ignoring case
  EXPECT_EQ(children_.Execute(Command(program, {"-rf", "a b;$(x)|`y`"})), kNoError);
  EXPECT_EQ(Args(), cwd + "/-rf\n" + cwd + "/a b;$(x)|`y`\n");
}

TEST_F(HostChild, CountsAStartedChildAsRunHoweverItEnds) {
  Script("fails.sh", "#!/bin/sh\nexit 7\n");
  Script("killed.sh", "#!/bin/sh\nkill -KILL $$\n");
  EXPECT_EQ(children_.Execute(Command((dir_ / "fails.sh").string(), {})), kNoError);
  EXPECT_EQ(children_.Execute(Command((dir_ / "killed.sh").string(), {})), kNoError);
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
}

}  // namespace
}  // namespace kestrane::platform
