// --check-config on the host: rights as the run's own user meets them, file systems, drive
// variables and the mover, with real files, mounts and processes; and the configuration's
// warnings on standard error of an ordinary run.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/harness.h"
#include "support/host_faults.h"

namespace kestrane::testing {
namespace {

namespace fs = std::filesystem;

// A system that a sound configuration describes, named relative to the run's folder.
class CheckConfig : public ::testing::Test {
 protected:
  // The folders and the log have the names that Sound() gives them, and the program is started in
  // dir_, so the relative names meet. BIN stays empty unless a test puts a program there. FD.LOG
  // may be empty: the check finds nothing wrong with it.
  CheckConfig() {
    fs::create_directories(dir_ / "IN");
    fs::create_directories(dir_ / "BAD");
    fs::create_directories(dir_ / "BIN");
    WriteFile(dir_ / "FD.LOG", "");
  }

  // The lines of --check-config for a configuration of these keyword lines and one safe-list
  // line, each without the configuration file's name before it.
  std::vector<std::string> Check(const std::string& keyword_lines, int expected_exit_code,
                                 const Environment& environment = {}) {
    WriteFile(dir_ / "K.CFG", keyword_lines + "SAFELIST\n*.ZIP 2:250/7\n");
    // With BIN as PATH, a test decides whether an EXTERNMOVE program is found by what it writes
    // there. The caller's variables, such as KESTRANE_DRIVE_D, come after it.
    Environment full{{"PATH", (dir_ / "BIN").string()}};
    full.insert(full.end(), environment.begin(), environment.end());
    const RunResult result =
        RunKestrane(dir_.path(), {"--check-config", "--config", "K.CFG"}, full);
    // An EXPECT, since gtest's ASSERT macros cannot be used in a function that returns a value;
    // the caller still gets the lines to compare.
    EXPECT_EQ(result.ExitCode, expected_exit_code) << result.Output;
    std::vector<std::string> lines;
    for (const std::string& line : SplitCrLf(result.Output)) {
      // Cuts up to and including the five characters of "K.CFG", so "K.CFG:2: error: ..." becomes
      // ":2: error: ..." whatever folder stands before the name. A line without the name, such as
      // the count at the end, is kept whole.
      const std::size_t name = line.find("K.CFG");
      lines.push_back(name == std::string::npos ? line : line.substr(name + 5));
    }
    return lines;
  }

  static std::string Sound() { return "INBOUND IN\nBAD_DIR BAD\nLOGFILE FD.LOG\n"; }

  TempDir dir_;
};

// The baseline for the tests below: as this system gives no finding, what another test finds comes
// from what that test changed.
TEST_F(CheckConfig, FindsNothingWrongWithASoundSystem) {
  EXPECT_EQ(Check(Sound(), 0), std::vector<std::string>{"0 errors, 0 warnings"});
}

TEST_F(CheckConfig, AFileThatIsNotFoundEndsWith78) {
  // Started without Check(), which would write a K.CFG and name it. BIN holds nothing here, so the
  // search along PATH fails as well as the one in the run's folder.
  const RunResult result = RunKestrane(dir_.path(), {"--check-config", "--config", "NONE.CFG"},
                                       {{"PATH", (dir_ / "BIN").string()}});
  EXPECT_EQ(result.ExitCode, 78);
  EXPECT_EQ(result.Output,
            CrLf({"NONE.CFG: error: the configuration file is not found, here or on PATH",
                  "1 error, 0 warnings"}));
}

TEST_F(CheckConfig, FindsWhatIsMissingOrOfTheWrongKind) {
  // PLAIN exists but is a regular file, which tells "is not a directory" apart from "does not
  // exist".
  WriteFile(dir_ / "PLAIN", "");
  EXPECT_EQ(Check("INBOUND NONE\nBAD_DIR PLAIN\nLOGFILE NONE.LOG\nNETMESSAGE\n", 78),
            (std::vector<std::string>{
                ":1: error: INBOUND NONE does not exist",
                ":2: error: BAD_DIR PLAIN is not a directory",
                ":3: error: LOGFILE NONE.LOG does not exist, and Kestrane never creates it",
                ": error: NETPATH is not set",
                "4 errors, 0 warnings",
            }));
}

// The superuser passes the permission bits, and so does the run: a folder of mode 0555 is
// refused only to another user.
TEST_F(CheckConfig, JudgesPermissionBitsAsTheRunsOwnUser) {
  // No write bit is left for anyone, the owner included, while the owner can still list and enter
  // the folder. So the refusal can come from nothing but the missing write permission.
  fs::permissions(dir_ / "BAD", fs::perms::owner_read | fs::perms::owner_exec |
                                    fs::perms::group_read | fs::perms::others_read);
  const std::vector<std::string> lines = Check(Sound(), ::geteuid() == 0 ? 0 : 78);
  if (::geteuid() == 0) {
    EXPECT_EQ(lines, std::vector<std::string>{"0 errors, 0 warnings"});
  } else {
    EXPECT_EQ(lines,
              (std::vector<std::string>{":2: error: BAD_DIR BAD cannot be written by this user",
                                        "1 error, 0 warnings"}));
  }
}

// Another user meets the permission bits: run as nobody, the folders and the log that only
// their owner may write are refused, and the check says so for that user.
TEST_F(CheckConfig, JudgesTheRightsOfTheUserWhoRunsIt) {
  if (::geteuid() != 0 || RunShell("command -v setpriv >/dev/null").ExitCode != 0) {
    GTEST_SKIP() << "needs the superuser and setpriv to run the check as another user";
  }
  const auto readable = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                        fs::perms::others_read | fs::perms::others_exec;
  // The empty name stands for dir_ itself. The other user must be able to enter it, or K.CFG and
  // the folders in it could not be reached and the check would never come to judge their rights.
  for (const char* folder : {"", "IN", "BAD", "BIN"}) {
    fs::permissions(dir_ / folder, readable);
  }
  // These two replace the rights that the loop gave. The run's user is neither the owner nor in
  // the group, so the bits for others count: IN gives them read and execute, BAD execute alone.
  // Neither has the write bit, and both get the same finding.
  fs::permissions(dir_ / "IN",
                  fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
  fs::permissions(dir_ / "BAD", fs::perms::owner_all | fs::perms::others_exec);
  WriteFile(dir_ / "K.CFG", Sound() + "SAFELIST\n*.ZIP 2:250/7\n");
  // The shell changes folder while it is still the superuser, and setpriv then gives up the user,
  // the group and, with --clear-groups, the supplementary groups, any of which could still grant
  // rights. Check() cannot be used, as it starts the program as the test's own user; K.CFG has the
  // same safe list that Check() writes.
  const RunResult result =
      RunShell("cd " + ShellQuote(dir_.path().string()) +
               " && setpriv --reuid=65534 --regid=65534 --clear-groups " +
               ShellQuote(KestraneBinary().string()) + " --check-config --config K.CFG");
  EXPECT_EQ(result.ExitCode, 78);
  EXPECT_NE(result.Output.find(":1: error: INBOUND IN cannot be written by this user\r\n"),
            std::string::npos)
      << result.Output;
  EXPECT_NE(result.Output.find(":2: error: BAD_DIR BAD cannot be written by this user\r\n"),
            std::string::npos)
      << result.Output;
  EXPECT_NE(
      result.Output.find(":3: error: LOGFILE FD.LOG cannot be read and written by this user\r\n"),
      std::string::npos)
      << result.Output;
  // The count shows that there is no further finding: BIN and the configuration file are not
  // complained of.
  EXPECT_TRUE(result.Output.ends_with("3 errors, 0 warnings\r\n")) << result.Output;
}

// Even the superuser cannot write on a read-only file system.
TEST_F(CheckConfig, FindsAReadOnlyFileSystem) {
  host::ScopedMount mount(dir_ / "RO", "size=64k");
  if (!mount.ok()) {
    GTEST_SKIP() << mount.why();
  }
  // The contents are made after the mount, which would hide anything put in RO before it, and
  // before the remount, after which nothing can be created there.
  fs::create_directories(dir_ / "RO" / "IN");
  fs::create_directories(dir_ / "RO" / "BAD");
  WriteFile(dir_ / "RO" / "FD.LOG", "");
  ASSERT_TRUE(mount.RemountReadOnly());
  EXPECT_EQ(Check("INBOUND RO/IN\nBAD_DIR RO/BAD\nLOGFILE RO/FD.LOG\n", 78),
            (std::vector<std::string>{
                ":1: error: INBOUND RO/IN cannot be written by this user",
                ":2: error: BAD_DIR RO/BAD cannot be written by this user",
                ":3: error: LOGFILE RO/FD.LOG cannot be read and written by this user",
                "3 errors, 0 warnings",
            }));
}

TEST_F(CheckConfig, WarnsOfAQuarantineOnAnotherFileSystem) {
  // A mount of its own gives OTHER another device than IN. A rename cannot cross file systems,
  // hence the copy that the warning speaks of. The system still works, so the exit code stays 0.
  host::ScopedMount mount(dir_ / "OTHER", "size=64k");
  if (!mount.ok()) {
    GTEST_SKIP() << mount.why();
  }
  EXPECT_EQ(Check("INBOUND IN\nBAD_DIR OTHER\nLOGFILE FD.LOG\n", 0),
            (std::vector<std::string>{
                ":2: warning: BAD_DIR OTHER is on another file system than INBOUND IN: every "
                "move will copy the file",
                "0 errors, 1 warning",
            }));
}

TEST_F(CheckConfig, WarnsOfAQuarantineThatIsTheInbound) {
  // The link's target is relative to the folder that holds the link, so SAME leads to dir_/IN. The
  // two names differ as text; the warning depends on the check seeing that they lead to one
  // directory.
  fs::create_directory_symlink("IN", dir_ / "SAME");
  EXPECT_EQ(Check("INBOUND IN\nBAD_DIR SAME\nLOGFILE FD.LOG\n", 0),
            (std::vector<std::string>{
                ":2: warning: BAD_DIR SAME is the INBOUND directory: a file that fails the check "
                "stays there, renamed to .BAD",
                "0 errors, 1 warning",
            }));
}

TEST_F(CheckConfig, FindsADriveLetterWithoutItsVariable) {
  WriteFile(dir_ / "PLAIN", "");
  // One configuration meets three states of the variable: not set, naming a regular file, and
  // naming dir_. In the last, D:\IN becomes the IN folder that the fixture made, and the finding
  // disappears without a change to the configuration.
  const std::string keywords = "INBOUND D:\\IN\nBAD_DIR BAD\nLOGFILE FD.LOG\n";
  EXPECT_EQ(Check(keywords, 78),
            (std::vector<std::string>{":1: error: INBOUND D:\\IN is on drive D:, but "
                                      "KESTRANE_DRIVE_D is not set (the drive would be the "
                                      "host's /)",
                                      "1 error, 0 warnings"}));
  const std::vector<std::string> plain =
      Check(keywords, 78, {{"KESTRANE_DRIVE_D", (dir_ / "PLAIN").string()}});
  // The finding and the count line. A fatal check, because the next statement reads plain[0],
  // which must exist.
  ASSERT_EQ(plain.size(), 2u);
  EXPECT_EQ(plain[0], ":1: error: INBOUND D:\\IN is on drive D:, but KESTRANE_DRIVE_D names " +
                          (dir_ / "PLAIN").string() + ", which is not a directory");
  EXPECT_EQ(Check(keywords, 0, {{"KESTRANE_DRIVE_D", dir_.path().string()}}),
            std::vector<std::string>{"0 errors, 0 warnings"});
}

TEST_F(CheckConfig, FindsAMoverThatIsMissingOrCannotBeRun) {
  WriteFile(dir_ / "BIN" / "MOVER", "#!/bin/sh\n");
  // No execute bit is set for anyone. Linux refuses to run such a file even for the superuser, so
  // this test needs no separate expectation for root, unlike the one on permission bits.
  fs::permissions(dir_ / "BIN" / "MOVER", fs::perms::owner_read | fs::perms::owner_write);
  // NETPATH is set here, so NETMESSAGE adds no finding and the size of 2 is the EXTERNMOVE error
  // and the count. The message gives the path at which the program was found, which changes from
  // run to run, so just its two ends are compared.
  const std::vector<std::string> lines =
      Check(Sound() + "EXTERNMOVE MOVER P N\nNETMESSAGE\nNETPATH BAD\n", 78);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_TRUE(lines[0].starts_with(":4: error: EXTERNMOVE program ")) << lines[0];
  EXPECT_TRUE(lines[0].ends_with("MOVER cannot be run by this user")) << lines[0];
  // The add option keeps the read and write bits; without it the call would replace the mode and
  // leave the execute bit alone.
  fs::permissions(dir_ / "BIN" / "MOVER", fs::perms::owner_exec, fs::perm_options::add);
  EXPECT_EQ(Check(Sound() + "EXTERNMOVE MOVER P N\n", 0),
            std::vector<std::string>{"0 errors, 0 warnings"});
  // NOMOVER is in neither dir_ nor BIN. With no path to report, the message repeats the name as
  // configured, and the whole line can be compared.
  EXPECT_EQ(Check(Sound() + "EXTERNMOVE NOMOVER P N\n", 78),
            (std::vector<std::string>{
                ":4: error: EXTERNMOVE program NOMOVER is not found, here or on PATH",
                "1 error, 0 warnings"}));
}

TEST_F(CheckConfig, AnOrdinaryRunWritesTheWarningsOnceToStandardError) {
  WriteFile(dir_ / "IN" / "A.ZIP", "PK");
  WriteFile(dir_ / "SOUND.CFG", Sound() + "SAFELIST\n*.ZIP 2:250/7\n");
  WriteFile(dir_ / "WARNED.CFG", Sound() + "MOVE_UNLISTD\nSAFELIST\n*.ZIP 2:250/7\n");
  const RunResult sound = RunKestrane(dir_.path(), {"--config", "SOUND.CFG"});
  const RunResult warned = RunKestrane(dir_.path(), {"--config", "WARNED.CFG"});
  EXPECT_EQ(warned.ExitCode, sound.ExitCode);
  EXPECT_EQ(warned.Output, sound.Output);
  EXPECT_EQ(sound.Errors, "");
  const std::string warning = "WARNED.CFG:4: warning: MOVE_UNLISTD: did you mean MOVE_UNLISTED?\n";
  ASSERT_TRUE(warned.Errors.ends_with(warning)) << warned.Errors;
  // First and last place are the same, so the word occurs once. The ASSERT before it is needed for
  // this: in a text without the word both searches would return npos and agree as well.
  EXPECT_EQ(warned.Errors.find("warning"), warned.Errors.rfind("warning")) << warned.Errors;
  // Every other mode reads the configuration too, and says so the same way.
  for (const std::vector<std::string>& mode :
       {std::vector<std::string>{"--config", "WARNED.CFG", "A.ZIP"},
        std::vector<std::string>{"--json", "--config", "WARNED.CFG"},
        std::vector<std::string>{"--dry-run", "--config", "WARNED.CFG"}}) {
    SCOPED_TRACE(mode.front());
    const RunResult other = RunKestrane(dir_.path(), mode);
    EXPECT_TRUE(other.Errors.ends_with(warning)) << other.Errors;
    EXPECT_EQ(other.Output.find("warning"), std::string::npos) << other.Output;
  }
}

// A log in another format than LOG_FORMAT names: --check-config names the format it looks
// like, and a run started with --config, whose scan names no file, says so and ends with 65.
TEST_F(CheckConfig, FindsALogInAnotherFormat) {
  // log_format is a configuration line put after Sound(). text is the part that two messages
  // share: --check-config prints it as an error, an ordinary run as a warning.
  struct Case {
    std::string name;
    std::string log_format;
    std::string log;
    std::string text;
  };
  // The logs tell of A.ZIP from 2:250/7, a sender the safe list allows, with the 2 bytes that "PK"
  // has, so nothing but the format is amiss. The third has the records of the second without the
  // CR before each LF.
  const Case kCases[] = {
      {"binkd's", "",
       "\n+ 24 Mar 08:22:25 [2751] A.ZIP -> " + (dir_ / "IN" / "A.ZIP").string() +
           "\n+ 24 Mar 08:22:25 [2751] rcvd: A.ZIP (2, 2.00 CPS, 2:250/7@fidonet)\n",
       "LOGFILE looks like a binkd log: set LOG_FORMAT BINKD"},
      {"FrontDoor's, read as binkd's", "LOG_FORMAT BINKD\n",
       "+ 02:04:15  Hub  2:250/7@fidonet\r\n* 02:04:20  RCVD A.ZIP (2 bytes)\r\n",
       "LOGFILE looks like a FrontDoor log: set LOG_FORMAT FRONTDOOR"},
      {"FrontDoor's with LF line ends", "",
       "+ 02:04:15  Hub  2:250/7@fidonet\n* 02:04:20  RCVD A.ZIP (2 bytes)\n",
       "LOGFILE's lines end with LF: a FrontDoor log ends them with CR LF"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    WriteFile(dir_ / "FD.LOG", c.log);
    WriteFile(dir_ / "IN" / "A.ZIP", "PK");
    EXPECT_EQ(Check(Sound() + c.log_format, 78),
              (std::vector<std::string>{":3: error: " + c.text, "1 error, 0 warnings"}));
    const RunResult run = RunKestrane(dir_.path(), {"--json", "--config", "K.CFG"});
    EXPECT_EQ(run.ExitCode, 65) << run.Output;
    EXPECT_TRUE(run.Errors.ends_with("K.CFG:3: warning: " + c.text + "\n")) << run.Errors;
    const std::string& output = run.Output;
    // Parsing starts at a brace that begins a line, past any text before the document. Where there
    // is no such place, find returns npos, the largest value of its type; adding 1 wraps it to 0
    // and the whole output is parsed.
    const nlohmann::json document = nlohmann::json::parse(output.substr(output.find("\n{") + 1));
    EXPECT_EQ(document["log_format_mismatch"], true);
    EXPECT_EQ(document["exit_code"], 65);
    // Nothing else changes: the file is one the log does not name, and stays.
    EXPECT_TRUE(fs::exists(dir_ / "IN" / "A.ZIP"));
  }
}

// The document of --check-config --json, read back by Python's json module (the pipe stands
// in brackets: the harness gives the whole command line /dev/null as its input): one line per
// finding, "line severity text", after the mode, the file read and the exit code.
TEST_F(CheckConfig, WritesTheFindingsIntoTheJsonDocument) {
  if (RunShell("command -v python3 >/dev/null").ExitCode != 0) {
    GTEST_SKIP() << "python3 is not installed";
  }
  WriteFile(dir_ / "K.CFG", "INBOUND NONE\nBAD_DIR BAD\nLOGFILE FD.LOG\nSAFELSIT\n");
  // Python prints a JSON null as None, which is how the finding without a line shows. The file
  // names are compared by their ends, as a folder may stand before them.
  const std::string reader =
      "import json, sys\n"
      "d = json.load(sys.stdin)\n"
      "print(d['mode'], d['config'].endswith('K.CFG'), d['exit_code'])\n"
      "for f in d['findings']:\n"
      "    print(f['file'].endswith('K.CFG'), f['line'], f['severity'], f['text'])\n"
      "print(d['messages'][-1])\n";
  WriteFile(dir_ / "read.py", reader);
  const RunResult result = RunShell(
      "(cd " + ShellQuote(dir_.path().string()) + " && " + ShellQuote(KestraneBinary().string()) +
      " --check-config --json --config K.CFG </dev/null | python3 read.py)");
  // A pipe ends with the exit code of its last command, so this 0 is Python's and says that the
  // document was parsed. The program's own code, 78, is read from the document.
  EXPECT_EQ(result.ExitCode, 0);
  EXPECT_EQ(result.Output,
            "check-config True 78\n"
            "True 4 warning SAFELSIT: did you mean SAFELIST?\n"
            "True None error there is no SAFELIST line, so nothing is checked\n"
            "True 1 error INBOUND NONE does not exist\n"
            "2 errors, 1 warning\n");
  // No configuration was read, so both the config field and the finding's line are null; the exit
  // code is 78, as in the run without --json.
  const RunResult missing = RunShell(
      "(cd " + ShellQuote(dir_.path().string()) + " && " + ShellQuote(KestraneBinary().string()) +
      " --check-config --json --config NONE.CFG </dev/null | python3 -c " +
      ShellQuote("import json, sys; d = json.load(sys.stdin); "
                 "print(d['config'], d['findings'][0]['line'], d['exit_code'])") +
      ")");
  EXPECT_EQ(missing.Output, "None None 78\n");
}

}  // namespace
}  // namespace kestrane::testing
