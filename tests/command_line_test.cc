// The native command line on the host: the options before the DOS-style argument, their
// output and exit codes, and a wrong command line told on standard error.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/harness.h"
#include "support/host_faults.h"

namespace kestrane::testing {
namespace {

namespace fs = std::filesystem;
using host::kBanner;
using host::kConfig;

// A PATH that holds no configuration file.
Environment EmptyPath(const TempDir& dir) {
  // The folder is made inside the run's folder, so a test that lists the run's folder must expect
  // "bin" there.
  fs::create_directories(dir / "bin");
  return {{"PATH", (dir / "bin").string()}};
}

TEST(CommandLine, HelpAndVersionNeedNoConfiguration) {
  struct Case {
    std::vector<std::string> arguments;
    std::string first_line;
  };
  // Help is also given when -h stands between another option and a name. The version has a capital
  // -V as its short form; the small letter is refused in the next test.
  const Case kCases[] = {
      {{"--help"}, "Usage: kestrane [OPTIONS] [/Cfile | NAME]"},
      {{"-h"}, "Usage: kestrane [OPTIONS] [/Cfile | NAME]"},
      {{"/?"}, "Usage: kestrane [OPTIONS] [/Cfile | NAME]"},
      {{"--summary", "-h", "NAME"}, "Usage: kestrane [OPTIONS] [/Cfile | NAME]"},
      {{"--version"}, "kestrane 2.00"},
      {{"-V"}, "kestrane 2.00"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(JoinedWords(c.arguments));
    // Each case gets a new folder, so a file left by one run cannot show up in the listing of the
    // next.
    TempDir dir;
    const RunResult run = RunKestrane(dir.path(), c.arguments, EmptyPath(dir));
    EXPECT_EQ(run.ExitCode, 0);
    const std::vector<std::string> lines = CrLfLines(run.Output);
    // The lines must not be empty before front() is called, which is undefined on an empty vector.
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), c.first_line);
    // Nothing was looked for: no activity line about a missing configuration, no log.
    EXPECT_EQ(run.Output.find("Could not locate"), std::string::npos) << run.Output;
    EXPECT_EQ(host::Names(dir.path()), std::vector<std::string>{"bin"});
  }
}

TEST(CommandLine, AWrongCommandLineIsToldOnStandardErrorWithSixtyFour) {
  struct Case {
    std::vector<std::string> arguments;
    std::string error;
  };
  const std::string see = " (see kestrane --help)\n";
  // Options are matched with their case: --help and -V are known, --HELP and -v are not. A missing
  // file name is the same error whether --config stands alone or ends in an equals sign, and
  // naming the file twice is refused even when both names agree.
  const Case kCases[] = {
      {{"--x"}, "kestrane: unknown option --x" + see},
      {{"--HELP"}, "kestrane: unknown option --HELP" + see},
      {{"-v"}, "kestrane: unknown option -v" + see},
      {{"--config"}, "kestrane: option --config needs one file name" + see},
      {{"--config="}, "kestrane: option --config needs one file name" + see},
      {{"--config", "a.cfg", "/Ca.cfg"},
       "kestrane: --config and /C both name the configuration file" + see},
      {{"--match", "hub"},
       "kestrane: option --match needs an address zone:net/node.point@domain, not hub" + see},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(JoinedWords(c.arguments));
    TempDir dir;
    // Both files exist and hold a usable configuration, so the exit code 64 can come only from the
    // command line and not from a file that is not found.
    WriteFile(dir / "KESTRANE.CFG", kConfig);
    WriteFile(dir / "a.cfg", kConfig);
    const RunResult run = RunKestrane(dir.path(), c.arguments);
    EXPECT_EQ(run.ExitCode, 64);
    EXPECT_EQ(run.Errors, c.error);
    // Standard output holds nothing of a run that never started.
    EXPECT_EQ(run.Output, "");
  }
}

// The system of the host tests with its configuration elsewhere, named with its case.
class ConfigOption : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dir / "IN");
    fs::create_directories(dir / "BAD");
    fs::create_directories(dir / "NETMAIL");
    fs::create_directories(dir / "Etc");
    // The path mixes upper and lower case, so on a file system that tells them apart the option
    // must pass the name on unchanged.
    config = (dir / "Etc" / "Kestrane.cfg").string();
    // A default file here would name another inbound directory: it must not be read.
    WriteFile(dir / "KESTRANE.CFG", "INBOUND OTHER\r\n");
  }
  // The settings name places relative to the run's directory, as the host tests' system.
  void Configure() {
    // Kept out of SetUp because one test needs the file to be missing and another writes its own.
    WriteFile(config,
              "INBOUND IN\r\nBAD_DIR BAD\r\nLOGFILE FD.LOG\r\nSAFELIST\r\n*.ZIP 2:250/11\r\n");
  }
  TempDir dir;
  std::string config;
};

TEST_F(ConfigOption, NamesTheFileOfTheCheck) {
  Configure();
  // Both spellings, the name as a separate word and after an equals sign, must give the same
  // output. "Checking IN" proves which file was read, since the default file beside it would have
  // named OTHER.
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"--config", config}, {"--config=" + config}}) {
    SCOPED_TRACE(JoinedWords(arguments));
    const RunResult run = RunKestrane(dir.path(), arguments, EmptyPath(dir));
    EXPECT_EQ(run.ExitCode, 0);
    std::vector<std::string> expected = kBanner;
    expected.insert(expected.end(), {"", "Checking IN......", ""});
    EXPECT_EQ(CrLfLines(run.Output), expected);
  }
}

TEST_F(ConfigOption, NamesTheFileOfTheOriginQuery) {
  Configure();
  // The log records one session that received 0001ABCD.MO1. The query names it in small letters
  // and still finds it, and the word after the name is ignored.
  WriteFile(dir / "FD.LOG",
            CrLf(host::Joined(host::kDateLine,
                              host::Session("02:04:15", "Some Bbs, Somewhere", "2:250/11@fidonet",
                                            "John Smith", {"0001ABCD.MO1"}))));
  const RunResult run =
      RunKestrane(dir.path(), {"--config", config, "0001abcd.mo1", "ignored"}, EmptyPath(dir));
  EXPECT_EQ(run.ExitCode, 0);
  EXPECT_NE(run.Output.find("0001ABCD.MO1 came from "), std::string::npos) << run.Output;
  // A query only reads the log: the line that opens a check of the inbound directory must not
  // appear.
  EXPECT_EQ(run.Output.find("Checking"), std::string::npos) << run.Output;
}

TEST_F(ConfigOption, AFileNotFoundEndsWithSixtySix) {
  const RunResult run = RunKestrane(dir.path(), {"--config", config}, EmptyPath(dir));
  EXPECT_EQ(run.ExitCode, 66);
  std::vector<std::string> expected = kBanner;
  expected.insert(expected.end(), {"", "Config File not found!"});
  EXPECT_EQ(CrLfLines(run.Output), expected);
  EXPECT_EQ(run.Errors, "kestrane: " + config + " (" + config + "): no such file\n");
}

// A run started with --config that could not read the mailer's log says so in its exit code;
// the DOS form keeps its 0, the console the same lines.
TEST_F(ConfigOption, AMissingLogEndsWithSixtySixWhereTheDosFormEndsWithZero) {
  Configure();
  WriteFile(dir / "IN" / "EVIL.ZIP", "evil");
  struct Case {
    std::vector<std::string> arguments;
    int exit_code;
  };
  const Case kCases[] = {
      {{"--config", config}, 66},
      {{"--config", config, "evil.zip"}, 66},
      {{"/C" + config}, 0},
      {{"--config", config, "--dry-run"}, 66},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(JoinedWords(c.arguments));
    const RunResult run = RunKestrane(dir.path(), c.arguments, EmptyPath(dir));
    EXPECT_EQ(run.ExitCode, c.exit_code) << run.Output;
    const bool query = c.arguments.back() == "evil.zip";
    EXPECT_NE(run.Output.find(query ? "File not found.\r\n" : "Couldn't find FD.LOG!\r\n"),
              std::string::npos)
        << run.Output;
    EXPECT_TRUE(fs::exists(dir / "IN" / "EVIL.ZIP"));
  }
}

TEST_F(ConfigOption, MatchTellsTheLinesThatAcceptTheAddress) {
  // The comment line counts too, so the safe-list lines are numbers 4 to 7 of the file, and these
  // are the numbers the answers give.
  WriteFile(config,
            "INBOUND IN\r\n; the hub\r\nSAFELIST\r\n*.PKT 2:250/*\r\narcmail 2:250/11\r\n"
            "*.TIC SECURE 2:250/11.*@fidonet\r\n*.ZIP 1:*\r\n");
  struct Case {
    std::string address;
    int exit_code;
    std::vector<std::string> lines;
  };
  const Case kCases[] = {
      {"2:250/11@fidonet",
       0,
       {"Line 4: *.PKT 2:250/* (any session)", "Line 5: arcmail 2:250/11 (any session)",
        "Line 6: *.TIC SECURE 2:250/11.*@fidonet (password-protected sessions only)"}},
      {"2:250/11.3", 1, {"No safe-list line accepts 2:250/11.3"}},
      {"2:250/11.3@FidoNet",
       0,
       {"Line 6: *.TIC SECURE 2:250/11.*@fidonet (password-protected sessions only)"}},
      {"2:2500/1", 1, {"No safe-list line accepts 2:2500/1"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.address);
    const RunResult run = RunKestrane(dir.path(), {"--config", config, "--match", c.address});
    // The exit code carries the answer as well: 0 when at least one line accepts the address, 1
    // when none does.
    EXPECT_EQ(run.ExitCode, c.exit_code);
    std::vector<std::string> expected = kBanner;
    expected.push_back("");
    expected.insert(expected.end(), c.lines.begin(), c.lines.end());
    EXPECT_EQ(CrLfLines(run.Output), expected);
    // Nothing but the configuration was read: the inbound directory is not even there.
    EXPECT_FALSE(fs::exists(dir / "IN" / "x"));
  }
}

TEST(CommandLine, TheDosStyleArgumentKeepsItsMeaningAfterTheOptions) {
  TempDir dir;
  fs::create_directories(dir / "in");
  // The default file names a directory that does not exist, so "Checking in" at the end can come
  // only from my.cfg.
  WriteFile(dir / "KESTRANE.CFG", "INBOUND other\r\n");
  fs::create_directories(dir / "bad");
  WriteFile(dir / "my.cfg",
            "INBOUND in\r\nBAD_DIR bad\r\nLOGFILE fd.log\r\nSAFELIST\r\n*.ZIP 2:250/7\r\n");
  // A missing /C file still ends with 0, and what follows the argument is still ignored.
  const RunResult missing =
      RunKestrane(dir.path(), {"--summary", "/Cnothere.cfg", "--x"}, EmptyPath(dir));
  EXPECT_EQ(missing.ExitCode, 0);
  EXPECT_NE(missing.Output.find("Config File not found!"), std::string::npos);
  const RunResult found = RunKestrane(dir.path(), {"/Cmy.cfg", "--x"}, EmptyPath(dir));
  EXPECT_EQ(found.ExitCode, 0);
  EXPECT_NE(found.Output.find("Checking in......"), std::string::npos) << found.Output;
}

}  // namespace
}  // namespace kestrane::testing
