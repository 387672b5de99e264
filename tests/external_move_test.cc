// The external mover on the host: a real program found on PATH, run as a child of its own
// with its two arguments as separate words, with the run's memory swapped out to
// KESTRANE.$$$ while it runs. Each test writes its movers as shell scripts into a PATH
// folder of its own temporary system.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/harness.h"

namespace kestrane::testing {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kSwapFile = "KESTRANE.$$$";

// Records its arguments, one a line, and what it found of the swap file, then moves.
constexpr std::string_view kRecordingMover =
    "printf '%s\\n' \"$@\" > \"$RECORD/args\"\n"
    "if [ -e 'KESTRANE.$$$' ]; then wc -c < 'KESTRANE.$$$' | tr -d ' ' > \"$RECORD/swap\";\n"
    "else echo absent > \"$RECORD/swap\"; fi\n"
    "mv -- \"$1\" \"$2\" 2>/dev/null\n";

// A system with inbound and bad folders, a PATH folder for movers and a mailer log in
// which 2:250/99, which is not listed for *.ZIP, sent FOO.ZIP.
class ExternalMoveSystem : public ::testing::Test {
 protected:
  ExternalMoveSystem() {
    fs::create_directories(dir_ / "in");
    fs::create_directories(dir_ / "bad");
    fs::create_directories(dir_ / "bin");
    fs::create_directories(dir_ / "record");
    WriteFile(dir_ / "FD.LOG", CrLf({"----------  Sun 05 May 91, FrontDoor 2.00",
                                     "+ 03:11:55  Night Owl, Nowhere  2:250/99@fidonet",
                                     "* 03:12:02  RCVD FOO.ZIP (3 bytes)"}));
  }

  void Mover(const std::string& name, std::string_view body, bool executable = true,
             bool interpreter_line = true) {
    const fs::path path = dir_ / "bin" / name;
    WriteFile(path, (interpreter_line ? "#!/bin/sh\n" : "") + std::string(body));
    fs::permissions(path, executable ? fs::perms(0755) : fs::perms(0644));
  }

  void Configure(const std::string& extern_move, const std::string& more = "") {
    WriteFile(dir_ / "KESTRANE.CFG",
              CrLf({"INBOUND in", "BAD_DIR bad", "LOGFILE FD.LOG", "EXTERNMOVE " + extern_move}) +
                  more + CrLf({"SAFELIST", "*.ZIP 2:250/7"}));
  }

  RunResult Run() {
    const char* path = std::getenv("PATH");
    return RunKestrane(dir_.path(), {},
                       {{"PATH", (dir_ / "bin").string() + ":" + (path ? path : "/usr/bin:/bin")},
                        {"RECORD", (dir_ / "record").string()}});
  }

  // The activity log's messages, without the time.
  std::vector<std::string> Logged() { return ActivityMessages(ReadFile(dir_ / "FD.LOG")); }

  std::vector<std::string> RecordedArguments() {
    std::vector<std::string> arguments;
    std::string text = ReadFile(dir_ / "record" / "args");
    std::size_t at = 0;
    while (at < text.size()) {
      const std::size_t end = text.find('\n', at);
      arguments.push_back(text.substr(at, end - at));
      at = end == std::string::npos ? text.size() : end + 1;
    }
    return arguments;
  }

  std::string Recorded(const std::string& name) {
    const fs::path path = dir_ / "record" / name;
    if (!fs::exists(path)) {
      return "";
    }
    std::string text = ReadFile(path);
    while (!text.empty() && text.back() == '\n') {
      text.pop_back();
    }
    return text;
  }

  // The program as the search found it: the PATH directory, a host path, and "/".
  std::string Found(const std::string& name) { return (dir_ / "bin").string() + "/" + name; }
  std::string Host(const std::string& relative) { return (dir_ / relative).string(); }
  bool SwapFileLeft() { return fs::exists(dir_ / std::string(kSwapFile)); }

  TempDir dir_;
};

TEST_F(ExternalMoveSystem, RunsTheMoverFromPathWhileTheRunIsSwappedOut) {
  Mover("record.sh", kRecordingMover);
  Configure("RECORD.SH DPN DPN");
  WriteFile(dir_ / "in" / "FOO.ZIP", "PK!");
  const RunResult result = Run();
  EXPECT_EQ(result.ExitCode, 0) << result.Output;
  EXPECT_EQ(RecordedArguments(),
            (std::vector<std::string>{Host("in/FOO.ZIP"), Host("bad/FOO.ZIP")}));
  // The image, the run's 16,384-byte text buffer, was on the disk while the mover ran.
  EXPECT_EQ(Recorded("swap"), "16384");
  EXPECT_FALSE(SwapFileLeft());
  EXPECT_EQ(ReadFile(dir_ / "bad" / "FOO.ZIP"), "PK!");
  EXPECT_FALSE(fs::exists(dir_ / "in" / "FOO.ZIP"));
  EXPECT_EQ(Logged(), std::vector<std::string>{"ExternMove: " + Found("RECORD.SH") +
                                               " in\\FOO.ZIP to bad\\FOO.ZIP"});
  EXPECT_EQ(result.Output.find("File successfully moved"), std::string::npos);
}

// Host paths in the settings: the "ExternMove:" line joins them with "/", as the "Moved"
// line and the report do, so that it holds paths a shell can use.
TEST_F(ExternalMoveSystem, LogsHostPathsAsEveryOtherLineDoes) {
  Mover("record.sh", kRecordingMover);
  const std::string root = dir_.path().string();
  WriteFile(dir_ / "KESTRANE.CFG",
            CrLf({"INBOUND " + root + "/in", "BAD_DIR " + root + "/bad", "LOGFILE FD.LOG",
                  "EXTERNMOVE RECORD.SH DPN DP", "SAFELIST", "*.ZIP 2:250/7"}));
  WriteFile(dir_ / "in" / "FOO.ZIP", "PK!");
  EXPECT_EQ(Run().ExitCode, 0);
  EXPECT_EQ(Logged(), std::vector<std::string>{"ExternMove: " + Found("RECORD.SH") + " " + root +
                                               "/in/FOO.ZIP to " + root + "/bad/"});
  EXPECT_EQ(RecordedArguments(), (std::vector<std::string>{Host("in/FOO.ZIP"), Host("bad")}));
  EXPECT_EQ(ReadFile(dir_ / "bad" / "FOO.ZIP"), "PK!");
}

TEST_F(ExternalMoveSystem, ComposesTheArgumentsFromTheTemplates) {
  struct Case {
    std::string templates;
    std::vector<std::string> arguments;
    std::string logged;
    bool mover_fails;  // and the internal move then quarantines the file
  };
  const std::vector<Case> cases = {
      {"dpn dp", {Host("in/FOO.ZIP"), Host("bad")}, "in\\FOO.ZIP to bad\\", false},
      {"NPD PDN", {Host("in/FOO.ZIP"), Host("bad/FOO.ZIP")}, "in\\FOO.ZIP to bad\\FOO.ZIP", false},
      {"N DPN", {Host("FOO.ZIP"), Host("bad/FOO.ZIP")}, "FOO.ZIP to bad\\FOO.ZIP", true},
      // No template letter: an empty argument, left out of the child's words.
      {"XYZ DPN", {Host("bad/FOO.ZIP")}, " to bad\\FOO.ZIP", true},
  };
  Mover("record.sh", kRecordingMover);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.templates);
    fs::remove_all(dir_ / "bad");
    fs::create_directories(dir_ / "bad");
    WriteFile(dir_ / "in" / "FOO.ZIP", "PK!");
    WriteFile(dir_ / "FD.LOG", CrLf({"+ 03:11:55  Night Owl, Nowhere  2:250/99@fidonet",
                                     "* 03:12:02  RCVD FOO.ZIP (3 bytes)"}));
    Configure("RECORD.SH " + c.templates);
    EXPECT_EQ(Run().ExitCode, 0);
    EXPECT_EQ(RecordedArguments(), c.arguments);
    std::vector<std::string> logged{"ExternMove: " + Found("RECORD.SH") + " " + c.logged};
    if (c.mover_fails) {
      logged.push_back("ExternMove failed (exit 1): in\\FOO.ZIP");
      logged.push_back("Moved FOO.ZIP to bad\\FOO.ZIP");
    }
    EXPECT_EQ(Logged(), logged);
    EXPECT_EQ(ReadFile(dir_ / "bad" / "FOO.ZIP"), "PK!");
  }
}

TEST_F(ExternalMoveSystem, FallsBackToTheInternalMoveOnceForTheRun) {
  Configure("NOWHERE.SH DPN DPN", CrLf({"MOVE_UNLISTED"}));
  WriteFile(dir_ / "in" / "FOO.ZIP", "PK!");
  WriteFile(dir_ / "in" / "BAR.ZIP", "PK?");
  const RunResult result = Run();
  EXPECT_EQ(result.ExitCode, 0);
  const std::string fallback =
      CrLf({"Unable to locate your Move utility!", "Defaulting to internal move utility"});
  const std::size_t first = result.Output.find(fallback);
  ASSERT_NE(first, std::string::npos) << result.Output;
  EXPECT_EQ(result.Output.find(fallback, first + 1), std::string::npos);
  EXPECT_EQ(ReadFile(dir_ / "bad" / "FOO.ZIP"), "PK!");
  EXPECT_EQ(ReadFile(dir_ / "bad" / "BAR.ZIP"), "PK?");
  const std::vector<std::string> logged = Logged();
  ASSERT_EQ(logged.size(), 4U);
  EXPECT_EQ(logged[0], "Unable to locate your Move utility! (Not in Path)");
  EXPECT_EQ(logged[1], "Defaulting to internal move utility");
  EXPECT_EQ(logged[2].rfind("Moved ", 0), 0U);
  EXPECT_EQ(logged[3].rfind("Moved ", 0), 0U);
}

TEST_F(ExternalMoveSystem, RunsWithoutSwappingWithNoSwap) {
  Mover("record.sh", kRecordingMover);
  Configure("RECORD.SH DPN DPN", CrLf({"NO_SWAP"}));
  WriteFile(dir_ / "in" / "FOO.ZIP", "PK!");
  EXPECT_EQ(Run().ExitCode, 0);
  EXPECT_EQ(Recorded("swap"), "absent");
  EXPECT_EQ(ReadFile(dir_ / "bad" / "FOO.ZIP"), "PK!");
  EXPECT_EQ(Logged(), std::vector<std::string>{"ExternMove: " + Found("RECORD.SH") +
                                               " in\\FOO.ZIP to bad\\FOO.ZIP"});
}

TEST_F(ExternalMoveSystem, AFailedMoverLeavesTheFileToTheInternalMove) {
  struct Case {
    const char* name;
    std::string body;
    std::string exit;
    bool internal_move;  // the file was still there
  };
  const Case kCases[] = {
      {"exits with an error", "exit 3\n", "3", true},
      {"is killed by a signal", "kill -KILL $$\n", "137", true},
      {"says it moved but did not", "exit 0\n", "0", true},
      {"moved it and exits with an error", "mv -- \"$1\" \"$2\"; exit 4\n", "4", false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Mover("failing.sh", c.body);
    Configure("FAILING.SH DPN DPN");
    WriteFile(dir_ / "in" / "FOO.ZIP", "PK!");
    const RunResult result = Run();
    EXPECT_EQ(result.ExitCode, 0);
    std::vector<std::string> logged{
        "ExternMove: " + Found("FAILING.SH") + " in\\FOO.ZIP to bad\\FOO.ZIP",
        "ExternMove failed (exit " + c.exit + "): in\\FOO.ZIP"};
    if (c.internal_move) {
      logged.push_back("Moved FOO.ZIP to bad\\FOO.ZIP");
    }
    EXPECT_EQ(Logged(), logged);
    EXPECT_EQ(result.Output.find("File successfully moved") != std::string::npos, c.internal_move);
    EXPECT_EQ(ReadFile(dir_ / "bad" / "FOO.ZIP"), "PK!");
    EXPECT_FALSE(fs::exists(dir_ / "in" / "FOO.ZIP"));
    fs::remove(dir_ / "bad" / "FOO.ZIP");
    EXPECT_FALSE(SwapFileLeft());
    fs::remove(dir_ / "FD.LOG");
    WriteFile(dir_ / "FD.LOG", CrLf({"+ 03:11:55  Night Owl, Nowhere  2:250/99@fidonet",
                                     "* 03:12:02  RCVD FOO.ZIP (3 bytes)"}));
  }
}

TEST_F(ExternalMoveSystem, LogsTheDosCodeOfAMoverThatCannotStart) {
  struct Case {
    const char* name;
    bool executable;
    bool interpreter_line;
    std::string swapped_log;
    std::string unswapped_log;
  };
  const Case kCases[] = {
      {"not executable", false, true, "ExternMove: ?Error in swapping",
       "ExternMove: *ERROR* DOS returned error #5"},
      // Without "#!" only a shell would run it, and no shell is ever asked.
      {"no interpreter line", true, false, "ExternMove: ?Error in swapping",
       "ExternMove: *ERROR* DOS returned error #11"},
  };
  for (const Case& c : kCases) {
    for (const bool no_swap : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (no_swap ? ", NO_SWAP" : ", swapped"));
      Mover("broken.sh", "touch \"$RECORD/ran\"\n", c.executable, c.interpreter_line);
      Configure("BROKEN.SH DPN DPN", no_swap ? CrLf({"NO_SWAP"}) : "");
      WriteFile(dir_ / "in" / "FOO.ZIP", "PK!");
      WriteFile(dir_ / "FD.LOG", CrLf({"+ 03:11:55  Night Owl, Nowhere  2:250/99@fidonet",
                                       "* 03:12:02  RCVD FOO.ZIP (3 bytes)"}));
      EXPECT_EQ(Run().ExitCode, 0);
      // The internal move follows a mover that could not start.
      EXPECT_EQ(Logged(), (std::vector<std::string>{no_swap ? c.unswapped_log : c.swapped_log,
                                                    "Moved FOO.ZIP to bad\\FOO.ZIP"}));
      EXPECT_FALSE(fs::exists(dir_ / "record" / "ran"));
      EXPECT_EQ(ReadFile(dir_ / "bad" / "FOO.ZIP"), "PK!");
      fs::remove(dir_ / "bad" / "FOO.ZIP");
      EXPECT_FALSE(SwapFileLeft());
    }
  }
}

TEST_F(ExternalMoveSystem, HandsNamesWithShellCharactersOverIntact) {
  const std::vector<std::string> names = {
      "semi;touch PWNED.zip", "pipe|touch PWNED.zip", "$(touch PWNED).zip",
      "`touch PWNED`.zip",    "two  blanks.zip",      "-rf.zip",
  };
  for (std::size_t i = 0; i < names.size(); ++i) {
    WriteFile(dir_ / "in" / names[i], "content " + std::to_string(i));
  }
  fs::copy_file(SourceDir() / "examples" / "movers" / "kestrane-move.sh",
                dir_ / "bin" / "kestrane-move.sh");
  Configure("KESTRANE-MOVE.SH DPN DP", CrLf({"MOVE_UNLISTED"}));
  const RunResult result = Run();
  EXPECT_EQ(result.ExitCode, 0) << result.Output;
  EXPECT_TRUE(fs::is_empty(dir_ / "in"));
  std::vector<std::string> contents;
  for (const fs::directory_entry& entry : fs::directory_iterator(dir_ / "bad")) {
    contents.push_back(ReadFile(entry.path()));
  }
  std::sort(contents.begin(), contents.end());
  std::vector<std::string> expected;
  for (std::size_t i = 0; i < names.size(); ++i) {
    expected.push_back("content " + std::to_string(i));
  }
  EXPECT_EQ(contents, expected);
  for (const std::string& name : names) {
    if (name.find('|') == std::string::npos) {  // the others keep their names whole
      EXPECT_TRUE(fs::exists(dir_ / "bad" / name)) << name;
    }
  }
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(dir_.path())) {
    EXPECT_NE(entry.path().filename(), "PWNED") << entry.path();
  }
  EXPECT_EQ(Logged().size(), names.size());
  EXPECT_FALSE(SwapFileLeft());
}

// Long directories reach the bundled mover whole: a cut argument once sent three files
// onto one cut name. A name taken in quarantine is not replaced: the mover leaves the file,
// and the internal move puts it under the first free numbered name.
TEST_F(ExternalMoveSystem, TheBundledMoverGetsLongPathsWholeAndReplacesNothing) {
  const std::string inbound = "inbound-" + std::string(34, 'i');
  const std::string bad = "quarantine-" + std::string(49, 'q');
  fs::create_directories(dir_ / inbound);
  fs::create_directories(dir_ / bad);
  const std::vector<std::string> names = {"ONE.ZIP", "TWO.ZIP", "THREE.ZIP"};
  std::vector<std::string> log = {"+ 03:11:55  Night Owl, Nowhere  2:250/99@fidonet"};
  for (const std::string& name : names) {
    WriteFile(dir_ / inbound / name, "bundle " + name);
    log.push_back("* 03:12:02  RCVD " + name + " (8 bytes)");
  }
  WriteFile(dir_ / bad / "TWO.ZIP", "evidence");
  WriteFile(dir_ / "FD.LOG", CrLf(log));
  fs::copy_file(SourceDir() / "examples" / "movers" / "kestrane-move.sh",
                dir_ / "bin" / "kestrane-move.sh");
  WriteFile(dir_ / "KESTRANE.CFG",
            CrLf({"INBOUND " + inbound, "BAD_DIR " + bad, "LOGFILE FD.LOG",
                  "EXTERNMOVE KESTRANE-MOVE.SH DPN DP", "SAFELIST", "*.ZIP 2:250/7"}));
  const RunResult result = Run();
  EXPECT_EQ(result.ExitCode, 0) << result.Output;
  EXPECT_TRUE(fs::is_empty(dir_ / inbound));
  EXPECT_EQ(ReadFile(dir_ / bad / "ONE.ZIP"), "bundle ONE.ZIP");
  EXPECT_EQ(ReadFile(dir_ / bad / "TWO.ZIP"), "evidence");
  EXPECT_EQ(ReadFile(dir_ / bad / "TWO~1.ZIP"), "bundle TWO.ZIP");
  EXPECT_EQ(ReadFile(dir_ / bad / "THREE.ZIP"), "bundle THREE.ZIP");
}

TEST_F(ExternalMoveSystem, EndsAtOnceWhenTheImageCannotBeReadBack) {
  // The mover empties the swap file: the image cannot come back, and the run ends with 254
  // before anything else is written, the swap file given up first.
  Mover("spoiler.sh", ": > 'KESTRANE.$$$'\n");
  Configure("SPOILER.SH DPN DPN");
  WriteFile(dir_ / "in" / "FOO.ZIP", "PK!");
  const RunResult result = Run();
  EXPECT_EQ(result.ExitCode, 254) << result.Output;
  EXPECT_FALSE(SwapFileLeft());
  EXPECT_TRUE(Logged().empty());
  EXPECT_EQ(ReadFile(dir_ / "in" / "FOO.ZIP"), "PK!");
}

TEST_F(ExternalMoveSystem, RemovesTheSwapFileAfterARunTimeError) {
  // The mover takes the log's place with a directory: the "ExternMove: " line cannot be
  // written, and the run ends with a run-time error while the swap file is still held.
  Mover("spoiler.sh", "rm -f FD.LOG && mkdir FD.LOG\n");
  Configure("SPOILER.SH DPN DPN");
  WriteFile(dir_ / "in" / "FOO.ZIP", "PK!");
  const RunResult result = Run();
  EXPECT_EQ(result.ExitCode, 105) << result.Output;
  EXPECT_NE(result.Output.find("Unable to Create a log file!!"), std::string::npos);
  EXPECT_FALSE(SwapFileLeft());
}

}  // namespace
}  // namespace kestrane::testing
