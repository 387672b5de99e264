// --summary, --json and --dry-run on the host: the counting line, the document as a JSON
// parser reads it, and a dry run that leaves every byte where it was.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/harness.h"
#include "support/host_faults.h"

namespace kestrane::testing {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// The host tests' system: GOOD.ZIP came from the listed 2:250/11, EVIL.ZIP from 2:250/99,
// which is not listed, and no line of the log names NONE.ZIP.
class AccountSystem : public ::testing::Test {
 protected:
  // GoogleTest builds a new fixture object for each TEST_F, so this runs before each test body.
  // Tests may therefore delete, overwrite or add files without touching one another.
  AccountSystem() {
    for (const char* folder : {"IN", "BAD", "NETMAIL", "bin"}) {
      fs::create_directories(dir / folder);
    }
    WriteFile(dir / "KESTRANE.CFG", host::kConfig);
    WriteFile(dir / "FD.LOG",
              CrLf(host::Joined(
                  host::Joined(host::kDateLine,
                               host::Session("02:04:15", "Some Bbs, Somewhere", "2:250/11@fidonet",
                                             "John Smith", {"GOOD.ZIP"})),
                  host::UnlistedSession({"EVIL.ZIP"}))));
    // Each file's bytes hold its own name, so a snapshot would show two files that were swapped as
    // well as one that was changed.
    for (const char* name : {"GOOD.ZIP", "EVIL.ZIP", "NONE.ZIP"}) {
      WriteFile(dir / "IN" / name, std::string("PK ") + name);
    }
  }

  // The system's own bin folder comes first in PATH, so a program that a test puts there wins over
  // one of the same name on the host. The fallback is needed because getenv returns null when PATH
  // is unset, and a null pointer must not be appended to a string.
  RunResult Run(const std::vector<std::string>& arguments) {
    const char* path = std::getenv("PATH");
    return RunKestrane(dir.path(), arguments,
                       {{"PATH", (dir / "bin").string() + ":" + (path ? path : "/usr/bin:/bin")}});
  }

  // Every file below the system's folder with its bytes.
  std::map<std::string, std::string> Contents() {
    // The map sorts by relative path, so two snapshots compare equal whatever order the directory
    // walk took. Only regular files are recorded: a folder that appears or goes without any file
    // in it leaves the snapshot unchanged.
    std::map<std::string, std::string> contents;
    for (const auto& entry : fs::recursive_directory_iterator(dir.path())) {
      if (entry.is_regular_file()) {
        contents[fs::relative(entry.path(), dir.path()).string()] = ReadFile(entry.path());
      }
    }
    return contents;
  }

  TempDir dir;
};

// The parser accepts one whole JSON text and throws on anything before or after it. Parsing the
// entire output thus also proves that no console line slipped out beside the document.
json Parsed(const RunResult& run) {
  return json::parse(run.Output);
}

// The result points into the document passed in, so callers keep that document in a named variable
// for as long as they use the pointer. The first entry of that name is returned, or null if there
// is none, which callers assert on before they look inside.
const json* FileNamed(const json& document, const std::string& name) {
  for (const json& file : document["files"]) {
    if (file["name"] == name) {
      return &file;
    }
  }
  return nullptr;
}

// The counts overlap: the 2 kept files are GOOD.ZIP and NONE.ZIP, and NONE.ZIP is counted again as
// the 1 not in the log. Only kept, quarantined and failed add up to the 3 checked.
TEST_F(AccountSystem, SummaryIsTheLastLine) {
  const RunResult run = Run({"--summary"});
  EXPECT_EQ(run.ExitCode, 0);
  const std::vector<std::string> lines = CrLfLines(run.Output);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "Checked 3 files: 2 kept, 1 quarantined, 1 not in the log, 0 failed");
}

TEST_F(AccountSystem, SummaryCountsAFileThatTwoMasksFoundOnceAndSaysOneFile) {
  fs::remove(dir / "IN" / "GOOD.ZIP");
  fs::remove(dir / "IN" / "NONE.ZIP");
  // The configuration ends with its safe list, so the appended line becomes a second mask.
  // EVIL.ZIP, the one file left, matches both *.ZIP and EVIL.* and must still count as 1.
  WriteFile(dir / "KESTRANE.CFG", host::kConfig + "EVIL.*\r\n");
  const RunResult run = Run({"--summary"});
  EXPECT_EQ(run.ExitCode, 0);
  EXPECT_EQ(CrLfLines(run.Output).back(),
            "Checked 1 file: 0 kept, 1 quarantined, 0 not in the log, 0 failed");
}

TEST_F(AccountSystem, SummaryCountsMovedUnlistedFilesAsNotInTheLog) {
  // With this setting NONE.ZIP is moved along with EVIL.ZIP, which makes 2 quarantined and leaves
  // only GOOD.ZIP kept. NONE.ZIP still counts as not in the log, whatever was done with it.
  WriteFile(dir / "KESTRANE.CFG", "MOVE_UNLISTED\r\n" + host::kConfig);
  const RunResult run = Run({"--summary"});
  EXPECT_EQ(CrLfLines(run.Output).back(),
            "Checked 3 files: 1 kept, 2 quarantined, 1 not in the log, 0 failed");
}

TEST_F(AccountSystem, JsonTellsEveryFileInPlaceOfTheConsole) {
  const RunResult run = Run({"--json", "--summary"});
  EXPECT_EQ(run.ExitCode, 0);
  const json document = Parsed(run);
  EXPECT_EQ(document["schema"], 1);
  EXPECT_EQ(document["version"], "2.00");
  EXPECT_EQ(document["config"], (dir / "KESTRANE.CFG").string());
  EXPECT_EQ(document["mode"], "check");
  ASSERT_EQ(document["files"].size(), 3u);

  const json* evil = FileNamed(document, "EVIL.ZIP");
  ASSERT_NE(evil, nullptr);
  EXPECT_EQ((*evil)["host_path"], (dir / "IN" / "EVIL.ZIP").string());
  EXPECT_EQ((*evil)["mask"], "*.ZIP");
  // The number is the line's place in KESTRANE.CFG, counted from 1. A setting put in front of the
  // configuration shifts it, as the test of both log formats relies on.
  EXPECT_EQ((*evil)["safe_list_line"], json({{"number", 10}, {"text", "*.ZIP 2:250/11"}}));
  EXPECT_EQ((*evil)["verdict"], "unverified");
  EXPECT_EQ((*evil)["sender"], "2:250/99@fidonet");
  EXPECT_EQ((*evil)["origin"], "Night Owl, Nowhere  2:250/99@fidonet");
  EXPECT_EQ((*evil)["received"], "SUN 05 MAY 91, 04:30:25");
  EXPECT_EQ((*evil)["action"], "moved");
  // Targets and reports are told in the configuration's own terms, with backslashes and relative
  // to the system, while host_path above is the full path on the host.
  EXPECT_EQ((*evil)["target"], "BAD\\EVIL.ZIP");
  EXPECT_EQ((*evil)["report"], "NETMAIL\\1.MSG");
  EXPECT_TRUE(fs::exists(dir / "NETMAIL" / "1.MSG"));

  const json* good = FileNamed(document, "GOOD.ZIP");
  ASSERT_NE(good, nullptr);
  EXPECT_EQ((*good)["verdict"], "verified");
  EXPECT_EQ((*good)["sender"], "2:250/11@fidonet");
  EXPECT_EQ((*good)["action"], "kept");
  // A field without a value is written as null and not left out. The lookup through a const json
  // requires the key to exist, so a dropped field would break this line rather than compare equal
  // to null.
  EXPECT_EQ((*good)["target"], nullptr);
  EXPECT_EQ((*good)["report"], nullptr);

  const json* none = FileNamed(document, "NONE.ZIP");
  ASSERT_NE(none, nullptr);
  EXPECT_EQ((*none)["verdict"], "not_in_log");
  for (const char* field : {"sender", "origin", "received", "target", "report"}) {
    SCOPED_TRACE(field);
    EXPECT_EQ((*none)[field], nullptr);
  }

  EXPECT_EQ(
      document["counts"],
      json({{"checked", 3}, {"kept", 2}, {"quarantined", 1}, {"not_in_log", 1}, {"failed", 0}}));
  EXPECT_EQ(document["log"]["path"], "FD.LOG");
  EXPECT_EQ(document["log"]["express"], false);
  // The scan read the log as it was before the run's own lines were added.
  EXPECT_GT(document["log"]["bytes_read"].get<std::uint64_t>(), 0u);
  EXPECT_LT(document["log"]["bytes_read"].get<std::uint64_t>(), fs::file_size(dir / "FD.LOG"));
  const json& messages = document["messages"];
  ASSERT_GE(messages.size(), 3u);
  EXPECT_EQ(messages[0], "Kestrane v2.00");
  EXPECT_NE(std::find(messages.begin(), messages.end(), "Moving bad File: EVIL.ZIP"),
            messages.end());
  EXPECT_EQ(messages.back(), "Checked 3 files: 2 kept, 1 quarantined, 1 not in the log, 0 failed");
  EXPECT_EQ(document["exit_code"], 0);
}

TEST_F(AccountSystem, JsonIsWrittenAlsoWhenTheRunEndsWithAnError) {
  // An empty config means that KESTRANE.CFG is removed. A null config_field means that the
  // document must name no configuration, and otherwise it holds the ending of the path expected
  // there.
  struct Case {
    const char* label;
    std::string config;
    std::vector<std::string> arguments;
    int exit_code;
    std::string message;
    json config_field;
  };
  // The second case reads its configuration but stops at the missing BAD_DIR, so the document
  // names the file. In the third KESTRANE.CFG is present, yet a missing --config file is not
  // replaced by it: the run ends with 66 and config stays null.
  const Case kCases[] = {
      {"no configuration", "", {"--json"}, 10, "Error #1 - Config File not present!!\n", nullptr},
      {"empty setting", "INBOUND IN\r\n", {"--json"}, 10, "BAD_DIR is not set in ", "KESTRANE.CFG"},
      {"missing --config file",
       host::kConfig,
       {"--json", "--config", "nothere.cfg"},
       66,
       "Config File not found!",
       nullptr},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.label);
    if (c.config.empty()) {
      fs::remove(dir / "KESTRANE.CFG");
    } else {
      WriteFile(dir / "KESTRANE.CFG", c.config);
    }
    // PATH holds only the system's bin folder here, without the host's own, so no configuration
    // file elsewhere on the host can be found in place of the removed one.
    const RunResult run = RunKestrane(dir.path(), c.arguments, {{"PATH", (dir / "bin").string()}});
    EXPECT_EQ(run.ExitCode, c.exit_code);
    const json document = Parsed(run);
    EXPECT_EQ(document["exit_code"], c.exit_code);
    EXPECT_EQ(document["files"], json::array());
    bool said = false;
    for (const json& message : document["messages"]) {
      // Only the start is compared, because the line about an empty setting goes on with the
      // configuration's path, which differs with each temporary directory.
      said = said || message.get<std::string>().starts_with(c.message);
    }
    EXPECT_TRUE(said) << document["messages"];
    if (c.config_field.is_null()) {
      EXPECT_EQ(document["config"], nullptr);
    } else {
      EXPECT_TRUE(
          document["config"].get<std::string>().ends_with(c.config_field.get<std::string>()));
    }
  }
}

// One shape for both log formats: the sender whole with its domain, the origin as the log
// wrote it (its letter case, however long), the safe list line with its text as written.
TEST_F(AccountSystem, JsonTellsTheSenderOfEitherLogWholeAndAsLogged) {
  const std::string in = (dir / "IN").string();
  auto binkd = [](const std::string& message) { return "+ 24 Mar 08:22:25 [2752] " + message; };
  // The name has 64 characters. With two spaces and the 16 of the address the origin comes to 82,
  // so a cut at 80 columns would show.
  const std::string long_system =
      "Harbour Light, Kiel - official backup feed of your hub, all fine";
  struct Case {
    std::string what;
    std::string format;
    std::string log;
    std::string sender;
    std::string origin;
  };
  // The binkd caller gives two addresses, and the sender is the first, which the rcvd line
  // repeats. Having no system name, the origin puts the host name in brackets behind the address
  // and adds that the session had a password.
  const Case kCases[] = {
      {"a long system name", "FRONTDOOR",
       CrLf(host::Joined(host::kDateLine, host::Session("04:30:25", long_system, "2:250/99@FidoNet",
                                                        "Pete Rask", {"EVIL.ZIP"}))),
       "2:250/99@FidoNet", long_system + "  2:250/99@FidoNet"},
      {"a binkd session", "BINKD",
       binkd("incoming session with other.example.net [198.51.100.7]") + "\n" +
           binkd("addr: 2:250/99@fidonet") + "\n" + binkd("addr: 2:250/98@fidonet") + "\n" +
           binkd("pwd protected session (MD5)") + "\n" + binkd("EVIL.ZIP -> " + in + "/EVIL.ZIP") +
           "\n" + binkd("rcvd: EVIL.ZIP (6, 6.00 CPS, 2:250/99@fidonet)") + "\n",
       "2:250/99@fidonet", "2:250/99@fidonet (other.example.net), password-protected"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    // LOG_FORMAT in front moves the first list line from 10 to 11, and the appended one becomes
    // 12. Its trailing blank is deliberate: the document must give the line's text untrimmed.
    WriteFile(dir / "KESTRANE.CFG",
              "LOG_FORMAT " + c.format + "\r\n" + host::kConfig + "*.ZIP SECURE 2:250/1 \r\n");
    WriteFile(dir / "FD.LOG", c.log);
    // The run of the case before has moved EVIL.ZIP into BAD. The folder is emptied and the file
    // written anew, so that each case starts with the file inbound and its name free in the
    // quarantine.
    fs::remove_all(dir / "BAD");
    fs::create_directories(dir / "BAD");
    WriteFile(dir / "IN" / "EVIL.ZIP", "PK EVIL.ZIP");
    const json document = Parsed(Run({"--json"}));
    EXPECT_EQ(document["schema"], 1);
    std::vector<json> lines;
    for (const json& file : document["files"]) {
      if (file["name"] != "EVIL.ZIP") {
        continue;
      }
      EXPECT_EQ(file["sender"], c.sender);
      EXPECT_EQ(file["origin"], c.origin);
      lines.push_back(file["safe_list_line"]);
    }
    // A file that two masks match has two entries, in the order of the list lines, although the
    // summary counts it once.
    EXPECT_EQ(lines, (std::vector<json>{{{"number", 11}, {"text", "*.ZIP 2:250/11"}},
                                        {{"number", 12}, {"text", "*.ZIP SECURE 2:250/1 "}}}));
  }
}

// The line on standard error that tells a run-time error's operation, host path and system
// error is in the document's messages too, where it stands among the console's lines.
TEST_F(AccountSystem, JsonMessagesHoldTheRunTimeErrorsDetail) {
  // The 10 is the length of "INBOUND IN". Should that text ever leave the shared configuration,
  // find returns npos and replace throws, so the test cannot go on with an unchanged setting.
  std::string config = host::kConfig;
  config.replace(config.find("INBOUND IN"), 10, "INBOUND FD.LOG");
  WriteFile(dir / "KESTRANE.CFG", config);
  const RunResult run = Run({"--json"});
  EXPECT_EQ(run.ExitCode, 3);
  // The same text is expected in two places: with a line feed as the whole of standard error, and
  // without one as an item of the messages.
  const std::string detail = "kestrane: lock " + (dir / "FD.LOG").string() + ": Not a directory";
  EXPECT_EQ(run.Errors, detail + "\n");
  const json document = Parsed(run);
  const std::vector<std::string> messages = document["messages"].get<std::vector<std::string>>();
  const auto at = std::find(messages.begin(), messages.end(), detail);
  ASSERT_NE(at, messages.end()) << document["messages"];
  ASSERT_NE(at + 1, messages.end());
  EXPECT_EQ(*(at + 1), "");
  EXPECT_EQ(*(at + 2), "Runtime Error #3 at Address [0000:0000]");
}

// A remote chooses its file names and its system name, and a file system keeps any byte
// of them: what is no UTF-8 shows as U+FFFD, and the document stays one JSON text.
TEST_F(AccountSystem, JsonShowsBytesThatAreNoUtf8AsReplacementCharacters) {
  // Neither byte forms UTF-8 here: \xe9 opens a sequence that the blank breaks off, and \xff
  // occurs in no sequence. The blank, the quote and the dot also end the hex escapes, which would
  // otherwise swallow any hex digit that follows.
  WriteFile(dir / "FD.LOG",
            CrLf(host::Joined(host::kDateLine,
                              host::Session("04:30:25", "Caf\xe9 \xff", "2:250/99@fidonet",
                                            "Pete Rask", {"EVIL\xff.ZIP"}))));
  WriteFile(dir / "IN" / "EVIL\xff.ZIP", "PK");
  const RunResult run = Run({"--json"});
  EXPECT_EQ(run.ExitCode, 0);
  const json document = Parsed(run);
  // U+FFFD is EF BF BD in UTF-8, one for each bad byte. The replacement is for the document alone:
  // the file on disk keeps its \xff and is still found in the log and moved.
  const json* evil = FileNamed(document, "EVIL\xef\xbf\xbd.ZIP");
  ASSERT_NE(evil, nullptr) << document;
  EXPECT_EQ((*evil)["origin"], "Caf\xef\xbf\xbd \xef\xbf\xbd  2:250/99@fidonet");
  EXPECT_EQ((*evil)["action"], "moved");
}

TEST_F(AccountSystem, JsonTellsAnOriginQuery) {
  // The name is given in small letters, while the log, the file and the answer have capitals.
  const RunResult run = Run({"--json", "evil.zip"});
  EXPECT_EQ(run.ExitCode, 0);
  const json document = Parsed(run);
  EXPECT_EQ(document["mode"], "query");
  EXPECT_EQ(document["files"], json::array());
  // Searching backwards from position 0 can match only at the start, so a result of 0 means that
  // the message begins with this text.
  EXPECT_EQ(document["messages"].back().get<std::string>().rfind("EVIL.ZIP came from ", 0), 0u)
      << document["messages"];
  EXPECT_TRUE(fs::exists(dir / "IN" / "EVIL.ZIP"));
}

TEST_F(AccountSystem, DryRunTellsEveryDecisionAndChangesNoByte) {
  // The quarantine holds a file of the name already: the move would take the next one.
  WriteFile(dir / "BAD" / "EVIL.ZIP", "evidence");
  WriteFile(dir / "KESTRANE.CFG", "MOVE_UNLISTED\r\n" + host::kConfig);
  // The snapshot comes after the last change the test makes itself. Comparing it with the state
  // after the run covers the log, the configuration and the message folder too, not just the
  // inbound files.
  const std::map<std::string, std::string> before = Contents();
  const RunResult run = Run({"--dry-run", "--summary"});
  EXPECT_EQ(run.ExitCode, 0);
  EXPECT_EQ(Contents(), before);
  const std::vector<std::string> lines = CrLfLines(run.Output);
  std::vector<std::string> decisions;
  for (const std::string& line : lines) {
    // Lines of a real move are collected as well, so a dry run that announced one would add an
    // entry and fail the comparison below.
    if (line.starts_with("Would ") || line.starts_with("Moving bad File:") ||
        line.starts_with("Checked ")) {
      decisions.push_back(line);
    }
  }
  // BAD\EVIL.ZIP is taken, so the free name EVIL~1.ZIP is told, while NONE.ZIP keeps its name. The
  // summary counts both as quarantined though neither was moved.
  EXPECT_EQ(decisions,
            (std::vector<std::string>{
                "Would move EVIL.ZIP to BAD\\EVIL~1.ZIP", "Would move NONE.ZIP to BAD\\NONE.ZIP",
                "Checked 3 files: 1 kept, 2 quarantined, 1 not in the log, 0 failed"}))
      << run.Output;
}

TEST_F(AccountSystem, DryRunTellsTheMoversCommandLine) {
  // The mover is a working script, so a dry run that really started it would move EVIL.ZIP and the
  // snapshots would differ.
  WriteFile(dir / "bin" / "mover.sh", "#!/bin/sh\nmv -- \"$1\" \"$2\"\n");
  fs::permissions(dir / "bin" / "mover.sh", fs::perms(0755));
  WriteFile(dir / "KESTRANE.CFG", "EXTERNMOVE mover.sh DPN DP\r\n" + host::kConfig);
  const std::map<std::string, std::string> before = Contents();
  const RunResult run = Run({"--dry-run", "--json"});
  EXPECT_EQ(run.ExitCode, 0);
  EXPECT_EQ(Contents(), before);
  const json document = Parsed(run);
  EXPECT_EQ(document["mode"], "dry-run");
  // The program is told with the full path found through PATH. DPN stands for the file's path with
  // its name, and DP for the target folder alone with its closing backslash.
  const std::string command =
      "Would run " + (dir / "bin").string() + "/mover.sh IN\\EVIL.ZIP BAD\\";
  EXPECT_NE(std::find(document["messages"].begin(), document["messages"].end(), command),
            document["messages"].end())
      << document["messages"];
  const json* evil = FileNamed(document, "EVIL.ZIP");
  ASSERT_NE(evil, nullptr);
  EXPECT_EQ((*evil)["action"], "would_move");
  EXPECT_EQ((*evil)["target"], "BAD\\EVIL.ZIP");
  EXPECT_EQ((*evil)["report"], nullptr);
  // Without MOVE_UNLISTED, NONE.ZIP stays inbound, so EVIL.ZIP is the only one counted.
  EXPECT_EQ(document["counts"]["quarantined"], 1);
}

}  // namespace
}  // namespace kestrane::testing
