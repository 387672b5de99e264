// Received files whose names a shell would read as commands: they are checked, moved by
// the program itself and by the sysop's mover, and arrive whole, and no command in a name
// ever runs. A name with a character no DOS name can hold ("|") travels under its alias.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "support/harness.h"
#include "support/host_faults.h"

namespace kestrane::testing {
namespace {

namespace fs = std::filesystem;
using host::Joined;
using host::kScanStart;
using host::Names;
using host::WithoutClock;

// Each would run "touch PWNED" if a shell ever saw it; one begins with "-", most hold
// blanks, one holds none, and the last holds a pipe, which no DOS name can. In byte order,
// as the inbound scan lists them.
const std::vector<std::string> kNames = {
    "$(touch PWNED).zip", "$(touch${IFS}PWNED).zip", "-rf x.zip",        ";touch PWNED;.zip",
    "`touch PWNED`.zip",  "a b & touch.zip",         "x|touch PWNED.zip"};
const std::string kPiped = "x|touch PWNED.zip";

std::string Content(const std::string& name) {
  return "the bundle called " + name + "\r\n";
}

std::string Config(const std::string& extra) {
  return "INBOUND IN\r\nBAD_DIR BAD\r\nLOGFILE FD.LOG\r\nMOVE_UNLISTED\r\n" + extra +
         "SAFELIST\r\n*.ZIP 2:250/11\r\n";
}

// The system: every file came from an unlisted system, and the log names each as the
// mailer wrote it.
std::string MakeSystem(const fs::path& dir, const std::string& extra) {
  WriteFile(dir / "KESTRANE.CFG", Config(extra));
  const std::string log = CrLf(Joined(
      {"----------  Sun 05 May 91, FrontDoor 2.00"},
      host::Session("04:30:25", "Night Owl, Nowhere", "2:250/99@fidonet", "Pete Rask", kNames)));
  WriteFile(dir / "FD.LOG", log);
  fs::create_directories(dir / "BAD");
  for (const std::string& name : kNames) {
    WriteFile(dir / "IN" / name, Content(name));
  }
  return log;
}

// No PWNED file anywhere a command could have made one.
void ExpectNothingRan(const fs::path& dir) {
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    EXPECT_EQ(entry.path().filename().string().find("PWNED") == 0, false) << entry.path();
  }
  EXPECT_FALSE(fs::exists(fs::current_path() / "PWNED"));
  EXPECT_FALSE(fs::exists("/PWNED"));
}

// The alias the piped name travels under: "_" for the pipe, "~" and four hexadecimal
// digits before the extension.
std::string AliasIn(const std::string& output) {
  std::smatch found;
  const std::regex alias("x_touch PWNED~[0-9A-F]{4}\\.zip");
  return std::regex_search(output, found, alias) ? found.str() : std::string("(no alias)");
}

// A blank ends the received name of a log line, so the lines name only the file whose name
// holds none; the others have no origin and are moved as unlisted files.
std::vector<std::string> Marks() {
  std::vector<std::string> lines;
  for (const std::string& name : kNames) {
    if (name.find(' ') == std::string::npos) {
      lines.insert(lines.end(), {"*TARGET FILE* " + name,
                                 "*FROM* Night Owl, Nowhere  2:250/99@Fidonet (Pete Rask)", ""});
    }
  }
  return lines;
}

TEST(Injection, NamesWithShellCharactersAreMovedInternally) {
  TempDir dir;
  const std::string log = MakeSystem(dir.path(), "");

  const RunResult run = RunKestrane(dir.path());

  EXPECT_EQ(run.ExitCode, 0);
  const std::string alias = AliasIn(run.Output);
  std::vector<std::string> moves;
  std::vector<std::string> logged;
  for (const std::string& name : kNames) {
    const std::string shown = name == kPiped ? alias : name;
    moves.insert(moves.end(), {"Moving bad File: " + shown, "File successfully moved"});
    logged.push_back("! Moved " + shown + " to BAD\\" + shown);
  }
  EXPECT_EQ(run.Output, CrLf(Joined(Joined(Joined(host::kBanner, kScanStart), Marks()), moves)));
  EXPECT_EQ(Names(dir / "IN"), std::vector<std::string>{});
  for (const std::string& name : kNames) {
    SCOPED_TRACE(name);
    EXPECT_EQ(ReadFile(dir / "BAD" / (name == kPiped ? alias : name)), Content(name));
  }
  const std::string after = ReadFile(dir / "FD.LOG");
  ASSERT_TRUE(after.starts_with(log));
  EXPECT_EQ(WithoutClock(CrLfLines(after.substr(log.size()))),
            Joined({"  ", "----------  (date), KESTRANE 2.00"}, logged));
  ExpectNothingRan(dir.path());
}

// The mover records each argument it was given on a line of its own, then moves the file
// as a sysop's mover would.
const std::string kMover =
    "#!/bin/sh\n"
    "for argument in \"$@\"; do printf '%s\\n' \"$argument\" >> \"$MOVER_RECORD\"; done\n"
    "printf '%s\\n' -- >> \"$MOVER_RECORD\"\n"
    "exec mv -- \"$1\" \"$2\"\n";

TEST(Injection, NamesWithShellCharactersReachTheMoverAsOneArgument) {
  TempDir dir;
  const std::string log = MakeSystem(dir.path(), "EXTERNMOVE mover DPN DP\r\n");
  WriteFile(dir / "bin" / "mover", kMover);
  fs::permissions(dir / "bin" / "mover", fs::perms::owner_all);
  const fs::path record = dir / "ARGUMENTS";

  const RunResult run = RunKestrane(
      dir.path(), {},
      {{"PATH", (dir / "bin").string() + ":/usr/bin:/bin"}, {"MOVER_RECORD", record.string()}});

  EXPECT_EQ(run.ExitCode, 0);
  const std::string alias = AliasIn(run.Output);
  std::vector<std::string> moves;
  std::vector<std::string> arguments;
  for (const std::string& name : kNames) {
    moves.push_back("Moving bad File: " + (name == kPiped ? alias : name));
    // Each argument is the absolute host path, the piped name's real one included.
    arguments.insert(arguments.end(), {(dir / "IN" / name).string(), (dir / "BAD").string(), "--"});
  }
  EXPECT_EQ(run.Output, CrLf(Joined(Joined(Joined(host::kBanner, kScanStart), Marks()), moves)));
  std::vector<std::string> recorded;
  std::string text = ReadFile(record);
  for (std::size_t end; (end = text.find('\n')) != std::string::npos; text.erase(0, end + 1)) {
    recorded.push_back(text.substr(0, end));
  }
  EXPECT_EQ(recorded, arguments);
  EXPECT_EQ(Names(dir / "IN"), std::vector<std::string>{});
  EXPECT_EQ(Names(dir / "BAD"), [] {
    std::vector<std::string> sorted = kNames;
    std::sort(sorted.begin(), sorted.end());
    return sorted;
  }());
  for (const std::string& name : kNames) {
    SCOPED_TRACE(name);
    EXPECT_EQ(ReadFile(dir / "BAD" / name), Content(name));
  }
  const std::string after = ReadFile(dir / "FD.LOG");
  ASSERT_TRUE(after.starts_with(log));
  const std::vector<std::string> added = WithoutClock(CrLfLines(after.substr(log.size())));
  ASSERT_EQ(added.size(), 2 + kNames.size()) << after.substr(log.size());
  for (std::size_t i = 0; i < kNames.size(); ++i) {
    SCOPED_TRACE(kNames[i]);
    const std::string shown = kNames[i] == kPiped ? alias : kNames[i];
    EXPECT_TRUE(
        std::regex_match(added[2 + i], std::regex("! ExternMove: .*mover IN\\\\.* to BAD\\\\")))
        << added[2 + i];
    EXPECT_TRUE(added[2 + i].ends_with(" IN\\" + shown + " to BAD\\")) << added[2 + i];
  }
  EXPECT_FALSE(fs::exists(dir / "KESTRANE.$$$"));
  ExpectNothingRan(dir.path());
}

}  // namespace
}  // namespace kestrane::testing
