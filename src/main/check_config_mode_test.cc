// --check-config as a mode of the program, and the configuration's warnings in the other
// modes, on the in-memory DOS machine.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "main/driver.h"
#include "main/options.h"
#include "platform/child_programs.h"
#include "platform/expanded_memory.h"
#include "platform/memory_block.h"
#include "platform/memory_dos.h"
#include "platform/memory_state_store.h"
#include "support/program_rig.h"

namespace kestrane::main {
namespace {

// The start of standard output in the check and query modes. The expected output of --check-config
// below has no banner, so it leaves this out.
constexpr std::string_view kBanner = "Kestrane v2.00\r\nKestrane for versions 1.99/2.00\r\n\r\n";
constexpr std::string_view kSound =
    "INBOUND C:\\IN\r\nBAD_DIR C:\\BAD\r\nLOGFILE C:\\FD.LOG\r\nSAFELIST\r\n*.ZIP 2:250/7\r\n";
// Two warnings and nothing wrong with the system.
constexpr std::string_view kWarned =
    "INBOUND C:\\IN\r\nBAD_DIR C:\\BAD\r\nLOGFILE C:\\FD.LOG\r\nNETMESAGE\r\nSAFELIST\r\n"
    "*.ZIP 2:250/7\r\n*.zip 2:250/7\r\n";
const std::string kWarnings =
    "C:\\KESTRANE.CFG:4: warning: NETMESAGE: did you mean NETMESSAGE?\n"
    "C:\\KESTRANE.CFG:7: warning: *.zip: the same mask as on line 6; a file it matches is kept "
    "only when both lines list its sender\n";

// The places that the configurations above name.
struct TestMachine : testing::ProgramRig {
  // No configuration file is made here: each test adds its own, and the test of a missing file
  // relies on there being none. The log starts empty, so a test that needs a sender or a received
  // file must add the log with its lines.
  TestMachine() {
    dos.AddDirectory("C:\\IN");
    dos.AddDirectory("C:\\BAD");
    dos.AddFile("C:\\FD.LOG", "");
  }
};

TEST(CheckConfigMode, IsAnOptionBeforeTheDosStyleArgument) {
  EXPECT_TRUE(ParseCommandLine({"--check-config"}).Parsed.CheckConfig);
  EXPECT_TRUE(ParseCommandLine({"--config", "k.cfg", "--check-config"}).Parsed.CheckConfig);
  // Once a DOS-style argument has come, a later --check-config no longer counts as the option.
  EXPECT_FALSE(ParseCommandLine({"/Ck.cfg", "--check-config"}).Parsed.CheckConfig);
  EXPECT_FALSE(ParseCommandLine({}).Parsed.CheckConfig);
  EXPECT_EQ(ParseCommandLine({"--check-config=1"}).Error,
            "kestrane: option --check-config takes no value (see kestrane --help)");
}

// The exit code follows the errors alone: two warnings still give 0, while one error gives 78. The
// closing count is written even when nothing was found, and takes the singular for exactly one, as
// in "1 error, 0 warnings".
TEST(CheckConfigMode, WritesTheFindingsAndEndsWith78OnlyForAnError) {
  struct Case {
    std::string name;
    std::string configuration;
    int exit_code;
    std::string output;
  };
  const Case kCases[] = {
      {"sound", std::string(kSound), 0, "0 errors, 0 warnings\r\n"},
      {"warnings alone", std::string(kWarned), 0,
       "C:\\KESTRANE.CFG:4: warning: NETMESAGE: did you mean NETMESSAGE?\r\n"
       "C:\\KESTRANE.CFG:7: warning: *.zip: the same mask as on line 6; a file it matches is "
       "kept only when both lines list its sender\r\n"
       "0 errors, 2 warnings\r\n"},
      {"an error",
       "INBOUND C:\\NONE\r\nBAD_DIR C:\\BAD\r\nLOGFILE C:\\FD.LOG\r\nSAFELIST\r\n*.ZIP 2:250/7\r\n",
       78, "C:\\KESTRANE.CFG:1: error: INBOUND C:\\NONE does not exist\r\n1 error, 0 warnings\r\n"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    TestMachine machine;
    platform::MemoryDos& dos = machine.dos;
    dos.AddFile("C:\\KESTRANE.CFG", c.configuration);
    dos.AddFile("C:\\IN\\A.ZIP", "PK");
    EXPECT_EQ(machine.Run({"--check-config"}), c.exit_code);
    EXPECT_EQ(dos.Output(), c.output);
    // In this mode the findings are the program's output, so nothing may go to standard error,
    // unlike the warnings of an ordinary run.
    EXPECT_EQ(dos.ErrorOutput(), "");
    // Nothing is scanned, moved, created or logged.
    EXPECT_EQ(dos.Content("C:\\FD.LOG"), "");
    EXPECT_TRUE(dos.Exists("C:\\IN\\A.ZIP"));
    // The machine records its calls by name, so a call of any other name than these three fails
    // the test and is printed. The blank after each name keeps a longer name with the same
    // beginning from passing.
    for (const std::string& call : dos.Calls()) {
      EXPECT_TRUE(call.starts_with("Open ") || call.starts_with("GetAttributes ") ||
                  call.starts_with("FindFirst "))
          << call;
    }
  }
}

TEST(CheckConfigMode, AFileThatIsNotFoundIsAnError) {
  struct Case {
    std::vector<std::string> arguments;
    std::string output;
  };
  // The message gives the name as it was asked for, in the same letter case and without a
  // directory where none was given; with no name given it is KESTRANE.CFG.
  const Case kCases[] = {
      {{"--check-config"},
       "KESTRANE.CFG: error: the configuration file is not found, here or on PATH\r\n"},
      {{"--check-config", "--config", "C:\\ETC\\none.cfg"},
       "C:\\ETC\\none.cfg: error: the configuration file is not found, here or on PATH\r\n"},
      {{"--check-config", "/Cnone.cfg"},
       "none.cfg: error: the configuration file is not found, here or on PATH\r\n"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.arguments.back());
    TestMachine machine;
    EXPECT_EQ(machine.Run(c.arguments), 78);
    EXPECT_EQ(machine.dos.Output(), c.output + "1 error, 0 warnings\r\n");
    // A missing configuration must sound no tone in this mode.
    EXPECT_TRUE(machine.dos.Tones().empty());
  }
}

TEST(CheckConfigMode, ChecksTheFileThatTheOptionOrTheSwitchNames) {
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"--check-config", "--config", "C:\\etc\\k.cfg"},
        std::vector<std::string>{"--check-config", "/cC:\\etc\\k.cfg"}}) {
    SCOPED_TRACE(arguments.back());
    TestMachine machine;
    machine.dos.AddFile("C:\\ETC\\K.CFG", std::string(kSound) + "*.ZIP\r\n");
    EXPECT_EQ(machine.Run(arguments), 78);
    EXPECT_EQ(machine.dos.Output(),
              "C:\\etc\\k.cfg:6: error: this line lists nobody, every matching file will be "
              "quarantined\r\n"
              "C:\\etc\\k.cfg:6: warning: *.ZIP: the same mask as on line 5; a file it matches is "
              "kept only when both lines list its sender\r\n"
              "1 error, 1 warning\r\n");
  }
}

TEST(ConfigurationWarnings, GoToStandardErrorOnceInEveryModeThatReadsTheConfiguration) {
  struct Case {
    std::vector<std::string> arguments;
    std::string output;
  };
  const Case kCases[] = {
      {{}, std::string(kBanner) + "Checking C:\\IN......\r\n\r\n"},
      {{"a.zip"}, std::string(kBanner) + "I don't know where A.ZIP came from\r\n"},
  };
  for (const Case& c : kCases) {
    // The first case has no arguments, and back() of an empty vector is undefined, so the trace
    // cannot use it here.
    SCOPED_TRACE(c.arguments.empty() ? "check" : "query");
    TestMachine machine;
    machine.dos.AddFile("C:\\KESTRANE.CFG", std::string(kWarned));
    EXPECT_EQ(machine.Run(c.arguments), 0);
    // Standard output is what it is without the warnings.
    EXPECT_EQ(machine.dos.Output(), c.output);
    // The comparison is of the whole text, so a warning written twice would fail as well as one
    // left out.
    EXPECT_EQ(machine.dos.ErrorOutput(), kWarnings);
  }
}

// A node that can never match is an error of the check, but a run compares it as it always
// has: as text with the sender's address. The run says so on standard error, as a warning.
TEST(ConfigurationWarnings, TellARunOfANodeThatCanNeverMatch) {
  TestMachine machine;
  machine.dos.AddFile("C:\\KESTRANE.CFG",
                      "INBOUND C:\\IN\r\nBAD_DIR C:\\BAD\r\nLOGFILE C:\\FD.LOG\r\nSAFELIST\r\n"
                      "*.ZIP 2:250/7,2:250/8\r\n");
  machine.dos.AddFile("C:\\IN\\A.ZIP", "PK");
  // The log must name A.ZIP together with its sender: a file that the log does not mention stays
  // in the inbound directory and would prove nothing about the node.
  machine.dos.AddFile("C:\\FD.LOG",
                      "+ 02:04:15  Hub  2:250/7@fidonet\r\n* 02:04:20  RCVD A.ZIP (2 bytes)\r\n");
  EXPECT_EQ(machine.Run({}), 0);
  EXPECT_EQ(machine.dos.ErrorOutput(),
            "C:\\KESTRANE.CFG:5: warning: 2:250/7,2:250/8: nodes are separated by blanks: "
            "2:250/7 2:250/8\n");
  // The hub is not listed by that node, so its file goes to quarantine as before.
  EXPECT_TRUE(machine.dos.Exists("C:\\BAD\\A.ZIP"));
}

TEST(ConfigurationWarnings, AreNotWrittenForASoundConfiguration) {
  TestMachine machine;
  machine.dos.AddFile("C:\\KESTRANE.CFG", std::string(kSound));
  EXPECT_EQ(machine.Run({}), 0);
  EXPECT_EQ(machine.dos.ErrorOutput(), "");
}

// A log in another format names no file: the run compares as always, says so on standard
// error and in --json, and ends with 65 when it was started with --config.
TEST(LogFormatMismatch, IsToldByARunWhoseScanNamedNoFile) {
  const std::string kBinkdLog =
      "+ 24 Mar 08:22:24 [2751] incoming session with hub.example.org [192.0.2.10]\n"
      "+ 24 Mar 08:22:25 [2751] rcvd: a.zip (2, 2.00 CPS, 2:250/7@fidonet)\n";
  const std::string kFrontDoorLog =
      "+ 02:04:15  Hub  2:250/7@fidonet\r\n* 02:04:20  RCVD A.ZIP (2 bytes)\r\n";
  // In the right format but about another file: the scan finds no record here either, yet this
  // must not count as a mismatch.
  const std::string kOtherFile =
      "+ 02:04:15  Hub  2:250/7@fidonet\r\n* 02:04:20  RCVD B.ZIP (2 bytes)\r\n";
  const std::string kWarning = "C:\\KESTRANE.CFG:3: warning: ";
  struct Case {
    std::string name;
    std::string keywords;  // after INBOUND, BAD_DIR and LOGFILE
    std::string log;
    std::vector<std::string> arguments;
    int exit_code;
    std::string errors;
  };
  const Case kCases[] = {
      {"a binkd log read as FrontDoor's",
       "",
       kBinkdLog,
       {"--config", "C:\\KESTRANE.CFG"},
       65,
       kWarning + "LOGFILE looks like a binkd log: set LOG_FORMAT BINKD\n"},
      {"the same without --config",
       "",
       kBinkdLog,
       {},
       0,
       kWarning + "LOGFILE looks like a binkd log: set LOG_FORMAT BINKD\n"},
      {"a FrontDoor log read as binkd's",
       "LOG_FORMAT BINKD\r\n",
       kFrontDoorLog,
       {"--config", "C:\\KESTRANE.CFG"},
       65,
       kWarning + "LOGFILE looks like a FrontDoor log: set LOG_FORMAT FRONTDOOR\n"},
      {"a FrontDoor log with LF line ends",
       "",
       "+ 02:04:15  Hub  2:250/7@fidonet\n* 02:04:20  RCVD A.ZIP (2 bytes)\n",
       {"--config", "C:\\KESTRANE.CFG"},
       65,
       kWarning + "LOGFILE's lines end with LF: a FrontDoor log ends them with CR LF\n"},
      {"a FrontDoor log that names another file",
       "",
       kOtherFile,
       {"--config", "C:\\KESTRANE.CFG"},
       0,
       ""},
      {"an empty log", "", "", {"--config", "C:\\KESTRANE.CFG"}, 0, ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    TestMachine machine;
    platform::MemoryDos& dos = machine.dos;
    // The list accepts 2:250/8, while the logs name 2:250/7 as the sender. Had a scan understood
    // the line for A.ZIP, the file would have gone to quarantine, so its staying shows that the
    // log gave it no sender.
    dos.AddFile("C:\\KESTRANE.CFG", "INBOUND C:\\IN\r\nBAD_DIR C:\\BAD\r\nLOGFILE C:\\FD.LOG\r\n" +
                                        c.keywords + "SAFELIST\r\n*.ZIP 2:250/8\r\n");
    dos.AddFile("C:\\FD.LOG", c.log);
    dos.AddFile("C:\\IN\\A.ZIP", "PK");
    std::vector<std::string> arguments = c.arguments;
    arguments.insert(arguments.begin(), "--json");
    EXPECT_EQ(machine.Run(arguments), c.exit_code);
    EXPECT_EQ(dos.ErrorOutput(), c.errors);
    const std::string output = dos.Output();
    // Other text comes before the JSON document, which starts at the first line that opens with a
    // brace; adding 1 steps over the line feed. If there is no such line, npos + 1 wraps to 0 and
    // the whole output is parsed.
    const nlohmann::json document = nlohmann::json::parse(output.substr(output.find("\n{") + 1));
    // These configurations give no warnings of their own, so an expected error text is exactly the
    // sign of a mismatch. An empty log gives nothing to judge by and counts as none.
    EXPECT_EQ(document["log_format_mismatch"], !c.errors.empty());
    // The file is one the log does not mention, and stays, as it always did.
    EXPECT_TRUE(dos.Exists("C:\\IN\\A.ZIP"));
  }
}

}  // namespace
}  // namespace kestrane::main
