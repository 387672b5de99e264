// The console of the built program: redirected to a pipe its lines go out in blocks, on a
// terminal one by one, and either way standard output and standard error, and what a child
// program writes to them, reach one file in the same order.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/harness.h"

namespace kestrane::testing {
namespace {

namespace fs = std::filesystem;

// Writes its own line to each of the two outputs, then moves the file.
constexpr std::string_view kTalkingMover =
    "#!/bin/sh\n"
    "echo \"mover: $1\"\n"
    "echo \"mover, on standard error: $1\" >&2\n"
    "mv -- \"$1\" \"$2\"\n";

// 1,200 files of the listed 2:250/7, whose marks fill more than one block, then three of
// the unlisted 2:250/99 that the mover takes. The ARC line is warned of on standard error.
void MakeHub(const TempDir& dir, const std::string& inbound) {
  std::vector<std::string> log = {"----------  Sun 05 May 91, FrontDoor 2.00",
                                  "+ 03:11:55  Harbour Light, Kiel  2:250/7@fidonet"};
  std::vector<std::string> files;
  for (int i = 1; i <= 1200; ++i) {
    char name[24];
    std::snprintf(name, sizeof name, "G%07d.ZIP", i);
    files.emplace_back(name);
    log.push_back(std::string("* 03:12:02  RCVD ") + name + " (9 bytes)");
  }
  log.emplace_back("+ 04:11:55  Night Owl, Nowhere  2:250/99@fidonet");
  for (const std::string name : {"EVIL1.ZIP", "EVIL2.ZIP", "EVIL3.ZIP"}) {
    files.push_back(name);
    log.push_back("* 04:12:02  RCVD " + name + " (9 bytes)");
  }
  MakeSystem(dir.path(), "", files, CrLf(log));
  fs::create_directories(dir / "bin");
  WriteFile(dir / "bin" / "MOVER.SH", std::string(kTalkingMover));
  fs::permissions(dir / "bin" / "MOVER.SH", fs::perms(0755));
  WriteFile(dir / "KESTRANE.CFG",
            CrLf({"INBOUND " + inbound, "BAD_DIR BAD", "LOGFILE FD.LOG",
                  "EXTERNMOVE MOVER.SH DPN DP", "SAFELIST", "*.ZIP 2:250/7", "*.ARC 2:250/7,8"}));
}

TEST(ConsoleOutput, KeepsItsOrderWithStandardErrorAndAChildOnAPipeAsOnATerminal) {
  struct Case {
    std::string what;
    std::string inbound;
    int exit_code;
    std::vector<std::string> in_order;  // texts the one output holds in this order
  };
  const Case kCases[] = {
      {"a check with an external mover",
       "IN",
       0,
       {"Kestrane for versions 1.99/2.00\r\n\r\n", "KESTRANE.CFG:7: warning: 2:250/7,8",
        "*TARGET FILE* G0001200.ZIP", "Moving bad File: EVIL1.ZIP\r\nmover: ",
        "EVIL1.ZIP\nmover, on standard error: ", "Moving bad File: EVIL3.ZIP\r\nmover: ",
        "Checked 1203 files: 1200 kept, 3 quarantined, 0 not in the log, 0 failed\r\n"}},
      {"a run-time error",
       "NOWHERE",
       3,
       {"Kestrane for versions 1.99/2.00\r\n\r\n", "KESTRANE.CFG:7: warning: 2:250/7,8",
        "kestrane: ", "NOWHERE", "Runtime Error #3"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    // Both runs in one folder, made afresh for each, so that they print the same paths.
    TempDir dir;
    std::optional<RunResult> runs[2];
    for (const bool terminal : {false, true}) {
      for (const fs::directory_entry& entry : fs::directory_iterator(dir.path())) {
        fs::remove_all(entry.path());
      }
      MakeHub(dir, c.inbound);
      const char* path = std::getenv("PATH");
      runs[terminal] = RunKestraneOnOneOutput(
          dir.path(), {"--summary"},
          {{"PATH", (dir / "bin").string() + ":" + (path != nullptr ? path : "/usr/bin:/bin")}},
          terminal);
    }
    const std::optional<RunResult>& piped = runs[0];
    const std::optional<RunResult>& on_terminal = runs[1];
    ASSERT_TRUE(piped.has_value());
    EXPECT_EQ(piped->ExitCode, c.exit_code);
    std::size_t at = 0;
    for (const std::string& text : c.in_order) {
      SCOPED_TRACE(text);
      const std::size_t found = piped->Output.find(text, at);
      ASSERT_NE(found, std::string::npos) << piped->Output.substr(at, 2000);
      at = found + text.size();
    }
    if (!on_terminal.has_value()) {
      GTEST_SKIP() << "no pseudo-terminal can be had here for the line-by-line run";
    }
    EXPECT_EQ(on_terminal->ExitCode, c.exit_code);
    // Line by line on the terminal: the same bytes in the same order.
    EXPECT_EQ(piped->Output, on_terminal->Output);
  }
}

}  // namespace
}  // namespace kestrane::testing
