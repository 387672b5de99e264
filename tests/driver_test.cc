// The driver's ends of the run on the host: the exit codes and the console, byte for byte.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>

#include "support/harness.h"

namespace kestrane::testing {
namespace {

const std::string kBanner = CrLf({"Kestrane v2.00", "Kestrane for versions 1.99/2.00", ""});

// The activity lines of a run, as they stand on the console without a log file. The header
// and the entry carry the host's clock, so they are matched by their layout.
const std::regex kActivityLines(
    "  \\r\\n"
    "----------  (Sun|Mon|Tue|Wed|Thu|Fri|Sat) [0-3][0-9] "
    "(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) [0-9][0-9], KESTRANE 2\\.00\\r\\n"
    "! [0-2][0-9]:[0-5][0-9]:[0-5][0-9]  "
    "Could not locate default config file! \\(KESTRANE\\.CFG\\)\\r\\n");

// A PATH that holds no configuration file.
Environment EmptyPath(const TempDir& dir) {
  std::filesystem::create_directories(dir / "bin");
  return {{"PATH", (dir / "bin").string()}};
}

TEST(Driver, WithoutAConfigurationEndsWithTen) {
  TempDir dir;
  const RunResult result = RunKestrane(dir.path(), {}, EmptyPath(dir));
  EXPECT_EQ(result.ExitCode, 10);
  const std::string expected_start =
      kBanner + "Error #1 - Config File not present!!\n\r\n" +
      CrLf({"Please be sure the file \"KESTRANE.CFG\" is present in your path",
            "before attempting to run, or specify new config with the /c command"});
  ASSERT_EQ(result.Output.substr(0, expected_start.size()), expected_start);
  EXPECT_TRUE(std::regex_match(result.Output.substr(expected_start.size()), kActivityLines))
      << result.Output;
}

TEST(Driver, AMissingSwitchFileEndsWithZero) {
  for (const std::string argument : {"/C", "/Cnothere.cfg", "/cnothere.cfg"}) {
    SCOPED_TRACE(argument);
    TempDir dir;
    WriteFile(dir / "KESTRANE.CFG", "INBOUND in\r\n");
    const RunResult result = RunKestrane(dir.path(), {argument, "second"}, EmptyPath(dir));
    EXPECT_EQ(result.ExitCode, 0);
    EXPECT_EQ(result.Output, kBanner + CrLf({"", "Config File not found!"}));
  }
}

TEST(Driver, TheSwitchFileIsReadInEitherCase) {
  for (const std::string argument : {"/Cmy.cfg", "/cmy.cfg", "/cMY.CFG"}) {
    SCOPED_TRACE(argument);
    TempDir dir;
    std::filesystem::create_directories(dir / "in");
    WriteFile(dir / "in" / "readme.txt", "not a mask of the list");
    // The default file would name another inbound directory: it must not be read.
    WriteFile(dir / "KESTRANE.CFG", "INBOUND other\r\n");
    WriteFile(
        dir / "my.cfg",
        "; the switch file\nINBOUND in\nBAD_DIR bad\nLOGFILE fd.log\nSAFELIST\n*.ZIP 2:250/7\n");
    const RunResult result = RunKestrane(dir.path(), {argument}, EmptyPath(dir));
    EXPECT_EQ(result.ExitCode, 0);
    EXPECT_EQ(result.Output, kBanner + CrLf({"", "Checking in......", ""}));
  }
}

// The log is the mailer's to create, also where its folder is missing: the run says that it
// is missing and ends as for any missing log, and nothing is made.
TEST(Driver, ALogInAMissingFolderIsNotCreated) {
  TempDir dir;
  WriteFile(dir / "in" / "FILE.ZIP", "PK");
  WriteFile(dir / "KESTRANE.CFG",
            "INBOUND in\r\nBAD_DIR bad\r\nLOGFILE nodir\\fd.log\r\nSAFELIST\r\n*.ZIP 2:250/7\r\n");
  const RunResult result = RunKestrane(dir.path(), {}, EmptyPath(dir));
  EXPECT_EQ(result.ExitCode, 0);
  EXPECT_EQ(result.Output, kBanner + CrLf({"Checking in......", "", "Reading Log File.......", "",
                                           "Couldn't find nodir\\fd.log!"}));
  EXPECT_FALSE(std::filesystem::exists(dir / "nodir"));
}

}  // namespace
}  // namespace kestrane::testing
