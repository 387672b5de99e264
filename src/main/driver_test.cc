#include "main/driver.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/child_programs.h"
#include "platform/expanded_memory.h"
#include "platform/memory_block.h"
#include "platform/memory_dos.h"
#include "platform/memory_state_store.h"

namespace kestrane::main {
namespace {

constexpr std::string_view kBanner = "Kestrane v2.00\r\nKestrane for versions 1.99/2.00\r\n\r\n";
constexpr std::string_view kMissingDefault =
    "Error #1 - Config File not present!!\n\r\n"
    "Please be sure the file \"KESTRANE.CFG\" is present in your path\r\n"
    "before attempting to run, or specify new config with the /c command\r\n"
    "  \r\n"
    "----------  Sun 05 May 91, KESTRANE 2.00\r\n"
    "! 02:04:09  Could not locate default config file! (KESTRANE.CFG)\r\n";

std::string Banner() {
  return std::string(kBanner);
}

// The in-memory machine with the services a run takes.
struct TestMachine {
  int Run(const std::vector<std::string>& arguments) {
    return RunProgram({dos, children, expanded, memory, states}, arguments);
  }

  platform::MemoryDos dos;
  platform::MemoryChildPrograms children{dos};
  platform::MemoryExpandedMemory expanded;
  platform::MemoryDosBlock memory;
  platform::MemoryStateStore states;
};

TEST(RunProgram, TooLittleMemoryEndsTheRunBeforeAnyFileIsOpened) {
  TestMachine machine;
  platform::MemoryDos& dos = machine.dos;
  dos.AddFile("C:\\KESTRANE.CFG", "NODE 1\r\n");
  dos.SetLargestFreeBlock(kRequiredFreeMemory - 1);
  EXPECT_EQ(machine.Run({}), 100);
  EXPECT_EQ(dos.Output(), Banner() + "Unable to allocate sufficient memory to run Kestrane...\r\n");
  EXPECT_TRUE(dos.Calls().empty());
  EXPECT_TRUE(dos.Tones().empty());
}

TEST(RunProgram, JustEnoughMemoryGoesOn) {
  TestMachine machine;
  platform::MemoryDos& dos = machine.dos;
  dos.SetLargestFreeBlock(kRequiredFreeMemory);
  EXPECT_EQ(machine.Run({}), 10);
  EXPECT_EQ(dos.Output(), Banner() + std::string(kMissingDefault));
}

TEST(RunProgram, AMissingSwitchFileEndsTheRunWithZero) {
  struct Case {
    std::vector<std::string> arguments;
  };
  const Case kCases[] = {
      {{"/C"}},
      {{"/cmissing.cfg"}},
      {{"/Cmissing.cfg", "EXTRA.ZIP"}},  // a second argument changes nothing
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.arguments.front());
    TestMachine machine;
    platform::MemoryDos& dos = machine.dos;
    dos.AddFile("C:\\KESTRANE.CFG", "NODE 1\r\n");
    EXPECT_EQ(machine.Run(c.arguments), 0);
    EXPECT_EQ(dos.Output(), Banner() + "\r\nConfig File not found!\r\n");
  }
}

TEST(RunProgram, AMissingDefaultFileEndsTheRunWithTen) {
  TestMachine machine;
  platform::MemoryDos& dos = machine.dos;
  EXPECT_EQ(machine.Run({}), 10);
  EXPECT_EQ(dos.Output(), Banner() + std::string(kMissingDefault));
}

TEST(RunProgram, TheReportRunsAfterAnEarlyExit) {
  TestMachine machine;
  platform::MemoryDos& dos = machine.dos;
  dos.PressKey(3);
  EXPECT_EQ(machine.Run({}), 10);
  EXPECT_EQ(dos.Output(), Banner() + std::string(kMissingDefault) +
                              "\a[BREAK] Program terminated by user request\r\n");
}

TEST(RunProgram, AConfigurationThatCannotBeOpenedIsReported) {
  TestMachine machine;
  platform::MemoryDos& dos = machine.dos;
  dos.AddFile("C:\\KESTRANE.CFG", "NODE 1\r\n");
  dos.FailNext(platform::DosOp::Open, "C:\\KESTRANE.CFG", 5);
  EXPECT_EQ(machine.Run({}), 5);
  EXPECT_EQ(dos.Output(), Banner() +
                              "\r\nRuntime Error #5 at Address [0000:0000]\r\n"
                              "DOS ERROR: File access was denied\r\n"
                              "Please check your config file\r\n");
}

TEST(RunProgram, AUserBreakEndsTheRunAtTheNextLine) {
  TestMachine machine;
  platform::MemoryDos& dos = machine.dos;
  dos.RequestBreak();
  EXPECT_EQ(machine.Run({}), 255);
  EXPECT_EQ(dos.Output(), "");
}

TEST(RunProgram, APlainFileNameIsAnOriginQueryAfterTheConfiguration) {
  TestMachine machine;
  platform::MemoryDos& dos = machine.dos;
  dos.AddFile("C:\\KESTRANE.CFG",
              "INBOUND C:\\IN\r\nLOGFILE C:\\FD.LOG\r\nSAFELIST\r\n*.ZIP 2:250/7\r\n");
  dos.AddFile("C:\\IN\\FILE.ZIP", "PK");
  dos.AddFile("C:\\FD.LOG", "");
  EXPECT_EQ(machine.Run({"file.zip", "/Cother.cfg"}), 0);
  // The query answers from the log; the inbound directory is not looked at.
  EXPECT_EQ(dos.Output(), Banner() + "I don't know where FILE.ZIP came from\r\n");
  EXPECT_TRUE(dos.Exists("C:\\IN\\FILE.ZIP"));
}

TEST(RunProgram, WithoutMatchingFilesTheLogIsNotRead) {
  TestMachine machine;
  platform::MemoryDos& dos = machine.dos;
  dos.AddFile("C:\\KESTRANE.CFG",
              "INBOUND C:\\IN\r\nLOGFILE C:\\FD.LOG\r\nSAFELIST\r\n*.ZIP 2:250/7\r\n");
  dos.AddFile("C:\\IN\\FILE.ARC", "PK");
  dos.AddFile("C:\\FD.LOG", "");
  EXPECT_EQ(machine.Run({}), 0);
  EXPECT_EQ(dos.Output(), Banner() + "Checking C:\\IN......\r\n\r\n");
  for (const std::string& call : dos.Calls()) {
    EXPECT_EQ(call.find("FD.LOG"), std::string::npos) << call;
  }
}

}  // namespace
}  // namespace kestrane::main
