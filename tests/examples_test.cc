// The example systems under examples/ do what the README says they do: the demo (a check,
// origin queries, run-demo.sh, the sample mover), the FrontDoor-under-an-emulator layout, the
// native layout with absolute paths, the post-session hook and the binkd setup's
// configuration (its binkd.cfg lines run with a real binkd in binkd_test.cc). Each test runs the
// built kestrane on a copy, so examples/ stays as it is.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "support/harness.h"
#include "support/host_faults.h"

namespace kestrane::testing {
namespace {

namespace fs = std::filesystem;
using host::MessageLines;

fs::path Examples() {
  return SourceDir() / "examples";
}

// A copy of examples/<name> in `into`.
fs::path CopyExample(const std::string& name, const fs::path& into) {
  const fs::path target = into / name;
  fs::copy(Examples() / name, target, fs::copy_options::recursive);
  return target;
}

std::string Upper(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') {
      c = static_cast<char>(c - 'a' + 'A');
    }
  }
  return text;
}

// The names in a folder, hidden ones left out, in byte order.
std::vector<std::string> Names(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (!name.starts_with(".")) {
      names.push_back(name);
    }
  }
  std::sort(names.begin(), names.end());
  return names;
}

TEST(Demo, ChecksTheInboundAsTheReadmeShows) {
  TempDir temp;
  const fs::path demo = CopyExample("demo", temp.path());
  const std::string log_before = ReadFile(demo / "FD.LOG");

  const RunResult run = RunKestrane(demo);

  EXPECT_EQ(run.ExitCode, 0);
  EXPECT_EQ(run.Output, CrLf({"Kestrane v2.00",
                              "Kestrane for versions 1.99/2.00",
                              "",
                              "Checking inbound......",
                              "",
                              "Reading Log File.......",
                              "",
                              "*TARGET FILE* 0001ABCD.MO1",
                              "*FROM* Harbour Light, Kiel  2:250/11@Fidonet (Jens Olsen)",
                              "",
                              "*TARGET FILE* 7C3A1E02.PKT",
                              "*FROM* Harbour Light, Kiel  2:250/11@Fidonet (Jens Olsen)",
                              "",
                              "*TARGET FILE* NODEDIFF.TIC",
                              "*FROM* File Forge, Luebeck  2:251/5@Fidonet (Mara Lind)",
                              "",
                              "*TARGET FILE* 00FA0002.TU0",
                              "*FROM* Night Owl, Nowhere  2:250/99@Fidonet (Pete Rask)",
                              "",
                              "*TARGET FILE* 4D2E0001.PKT",
                              "*FROM* Night Owl, Nowhere  2:250/99@Fidonet (Pete Rask)",
                              "",
                              "Moving bad File: 00FA0002.TU0",
                              "File successfully moved",
                              "Moving bad File: 4D2E0001.PKT",
                              "File successfully moved",
                              "Unlisted file not moved...   (GAMES.ZIP)"}));

  // Verified files, the unlisted one and the one that no mask names stay; the two files
  // of the unlisted system are in quarantine.
  EXPECT_EQ(Names(demo / "inbound"),
            (std::vector<std::string>{"0001ABCD.MO1", "7C3A1E02.PKT", "GAMES.ZIP", "NODEDIFF.A45",
                                      "NODEDIFF.TIC"}));
  EXPECT_EQ(Names(demo / "bad"), (std::vector<std::string>{"00FA0002.TU0", "4D2E0001.PKT"}));
  EXPECT_EQ(ReadFile(demo / "bad" / "00FA0002.TU0"),
            ReadFile(Examples() / "demo" / "inbound" / "00FA0002.TU0"));

  const std::vector<std::string> added = AddedLines(log_before, ReadFile(demo / "FD.LOG"));
  ASSERT_EQ(added.size(), 4U) << ReadFile(demo / "FD.LOG");
  EXPECT_EQ(added[0], "  ");
  EXPECT_TRUE(added[1].starts_with("----------  ") && added[1].ends_with(", KESTRANE 2.00"))
      << added[1];
  EXPECT_EQ(ActivityMessage(added[2]), "Moved 00FA0002.TU0 to bad\\00FA0002.TU0");
  EXPECT_EQ(ActivityMessage(added[3]), "Moved 4D2E0001.PKT to bad\\4D2E0001.PKT");

  EXPECT_EQ(Names(demo / "netmail"), (std::vector<std::string>{"1.MSG", "2.MSG"}));
  const std::vector<std::string> report = MessageLines(demo / "netmail" / "1.MSG");
  ASSERT_EQ(report.size(), 13U);  // the twelve lines and the Address line
  EXPECT_EQ(report[0], "Dear Anna;");
  EXPECT_EQ(report[3], "inbound\\00FA0002.TU0 to bad\\00FA0002.TU0.");
  EXPECT_EQ(report[5], "      Name:  00FA0002.TU0");
  EXPECT_EQ(report[6], "      Size:  " +
                           std::to_string(fs::file_size(demo / "bad" / "00FA0002.TU0")) + " bytes");
  EXPECT_EQ(report[7], "      From:  Night Owl, Nowhere  2:250/99@Fidonet");
  EXPECT_EQ(report[8], "   Address:  2:250/99@FIDONET");
  EXPECT_EQ(report[9], "      Time:  Sun 05 May 91, 04:30:25");
}

TEST(Demo, AnswersTheOriginQuery) {
  TempDir temp;
  const fs::path demo = CopyExample("demo", temp.path());
  struct Case {
    std::string name;
    std::string answer;
  };
  const Case kCases[] = {
      {"0001abcd.mo1",
       "0001ABCD.MO1 came from Harbour Light, Kiel  2:250/11@Fidonet, Sat 04 May 91, 02:04:15"},
      {"NODEDIFF.A45",
       "NODEDIFF.A45 came from File Forge, Luebeck  2:251/5@Fidonet, Sun 05 May 91, 03:11:55"},
      {"GAMES.ZIP", "I don't know where GAMES.ZIP came from"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const RunResult run = RunKestrane(demo, {c.name});
    EXPECT_EQ(run.ExitCode, 0);
    EXPECT_EQ(run.Output,
              CrLf({"Kestrane v2.00", "Kestrane for versions 1.99/2.00", "", c.answer}));
  }
  // The query reads the log only.
  EXPECT_EQ(Names(demo / "bad"), std::vector<std::string>{});
  EXPECT_EQ(ReadFile(demo / "FD.LOG"), ReadFile(Examples() / "demo" / "FD.LOG"));
}

TEST(Demo, RunDemoScriptLeavesTheBundledDemoAsItIs) {
  TempDir temp;
  const std::vector<std::string> inbound_before = Names(Examples() / "demo" / "inbound");
  const std::string log_before = ReadFile(Examples() / "demo" / "FD.LOG");

  const RunResult run = RunShell("env KESTRANE=" + ShellQuote(KestraneBinary()) +
                                 " TMPDIR=" + ShellQuote(temp.path()) + " bash " +
                                 ShellQuote(Examples() / "run-demo.sh"));

  EXPECT_EQ(run.ExitCode, 0) << run.Output;
  for (const std::string expected :
       {"Moving bad File: 00FA0002.TU0", "Unlisted file not moved...   (GAMES.ZIP)",
        "0001ABCD.MO1 came from Harbour Light, Kiel", "Moved 4D2E0001.PKT to bad\\4D2E0001.PKT",
        "Dear Anna;"}) {
    EXPECT_NE(run.Output.find(expected), std::string::npos) << expected << "\n" << run.Output;
  }
  EXPECT_EQ(Names(Examples() / "demo" / "inbound"), inbound_before);
  EXPECT_EQ(ReadFile(Examples() / "demo" / "FD.LOG"), log_before);
  EXPECT_EQ(Names(Examples() / "demo" / "bad"), std::vector<std::string>{});
}

// The demo with the sample mover as the README shows it: an EXTERNMOVE line before SAFELIST,
// and the mover's folder on PATH.
TEST(Demo, MovesWithTheSampleMover) {
  TempDir temp;
  const fs::path demo = CopyExample("demo", temp.path());
  std::string config = ReadFile(demo / "KESTRANE.CFG");
  config.insert(config.find("\nSAFELIST") + 1, "EXTERNMOVE kestrane-move.sh DPN DP\n");
  WriteFile(demo / "KESTRANE.CFG", config);
  const char* path = std::getenv("PATH");
  const std::string search =
      (Examples() / "movers").string() + ":" + (path != nullptr ? path : "/usr/bin:/bin");

  const RunResult run = RunKestrane(demo, {}, {{"PATH", search}});

  EXPECT_EQ(run.ExitCode, 0);
  EXPECT_NE(run.Output.find("Moving bad File: 4D2E0001.PKT\r\n"), std::string::npos) << run.Output;
  EXPECT_EQ(Names(demo / "bad"), (std::vector<std::string>{"00FA0002.TU0", "4D2E0001.PKT"}));
  const std::vector<std::string> added =
      AddedLines(ReadFile(Examples() / "demo" / "FD.LOG"), ReadFile(demo / "FD.LOG"));
  ASSERT_EQ(added.size(), 4U);
  EXPECT_EQ(ActivityMessage(added[2]), "ExternMove: " + (Examples() / "movers").string() +
                                           "/kestrane-move.sh inbound\\00FA0002.TU0 to bad\\");
  // The swap file lives only while the mover runs.
  EXPECT_FALSE(fs::exists(demo / "KESTRANE.$$$"));
}

// FrontDoor in a DOS emulator: the configuration speaks of C:\FD, the emulator's C: drive
// is a host folder, and the host names there are in lower case.
TEST(ExampleSetups, FrontDoorUnderADosEmulator) {
  TempDir temp;
  const fs::path setup = CopyExample("frontdoor-dosemu", temp.path());
  const fs::path fd = setup / "drive_c" / "fd";
  const std::string log_before = ReadFile(fd / "fd.log");

  const RunResult run = RunKestrane(setup, {"/CC:\\FD\\KESTRANE.CFG"},
                                    {{"KESTRANE_DRIVE_C", (setup / "drive_c").string()}});

  EXPECT_EQ(run.ExitCode, 0);
  const std::string output = Upper(run.Output);
  EXPECT_NE(output.find("CHECKING C:\\FD\\INBOUND......\r\n"), std::string::npos) << run.Output;
  EXPECT_NE(output.find("MOVING BAD FILE: 00FA0002.WE0\r\n"), std::string::npos) << run.Output;
  EXPECT_EQ(Upper(run.Output).find("UNLISTED FILE"), std::string::npos) << run.Output;

  EXPECT_EQ(Names(fd / "inbound"),
            (std::vector<std::string>{"0001abcd.we1", "fdn0508.tic", "fdn0508.zip"}));
  EXPECT_EQ(Names(fd / "bad"), std::vector<std::string>{"00fa0002.we0"});
  EXPECT_EQ(Names(fd / "netmail"), std::vector<std::string>{"1.MSG"});
  const std::vector<std::string> added = AddedLines(log_before, ReadFile(fd / "fd.log"));
  ASSERT_EQ(added.size(), 3U) << ReadFile(fd / "fd.log");
  EXPECT_EQ(Upper(ActivityMessage(added[2])), "MOVED 00FA0002.WE0 TO C:\\FD\\BAD\\00FA0002.WE0");
}

// Every `from` in text replaced by its `to`.
std::string Replaced(std::string text,
                     const std::vector<std::pair<std::string, std::string>>& replacements) {
  for (const auto& [from, to] : replacements) {
    for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size()) {
      text.replace(at, from.size(), to);
    }
  }
  return text;
}

// The native layout under `temp`: the example's /srv/fido there, holding the demo's inbound
// and log, and its KESTRANE.CFG in temp/etc/kestrane, which is returned.
fs::path NativeLayout(const TempDir& temp) {
  const fs::path fido = temp / "srv" / "fido";
  fs::create_directories(fido);
  fs::copy(Examples() / "demo" / "inbound", fido / "inbound", fs::copy_options::recursive);
  fs::create_directories(fido / "log");
  fs::copy_file(Examples() / "demo" / "FD.LOG", fido / "log" / "fd.log");
  fs::create_directories(fido / "quarantine");
  fs::create_directories(fido / "netmail");
  const fs::path config_file = temp / "etc" / "kestrane" / "KESTRANE.CFG";
  WriteFile(config_file, Replaced(ReadFile(Examples() / "native" / "KESTRANE.CFG"),
                                  {{"/srv/fido", fido.string()}}));
  return config_file;
}

// The binkd setup's kestrane.cfg in `temp`, its Debian folders there: ftn/inb, ftn/bad,
// binkd.log and lib/kestrane for the register. Returns the configuration's path.
fs::path BinkdLayout(const TempDir& temp) {
  fs::create_directories(temp / "ftn" / "inb");
  fs::create_directories(temp / "ftn" / "bad");
  fs::create_directories(temp / "lib" / "kestrane");
  const fs::path config_file = temp / "kestrane.cfg";
  WriteFile(config_file, Replaced(ReadFile(Examples() / "binkd" / "kestrane.cfg"),
                                  {{"/var/spool/ftn", (temp / "ftn").string()},
                                   {"/var/log/binkd/binkd", (temp / "binkd.log").string()},
                                   {"/var/lib/ftn", (temp / "lib").string()}}));
  return config_file;
}

// Absolute host paths, the configuration outside the current directory, MOVE_UNLISTED and
// EXPRESS. The example's /srv/fido is put under the test's own folder.
TEST(ExampleSetups, NativeLayoutWithAbsolutePaths) {
  TempDir temp;
  const fs::path fido = temp / "srv" / "fido";
  const fs::path config_file = NativeLayout(temp);
  fs::create_directories(temp / "home");

  const RunResult run = RunKestrane(temp / "home", {"/C" + config_file.string()});

  EXPECT_EQ(run.ExitCode, 0);
  EXPECT_EQ(run.Output.find("*EXPRESS MODE ENABLED*"), std::string::npos) << run.Output;
  EXPECT_NE(run.Output.find("Moving bad File: GAMES.ZIP\r\n"), std::string::npos) << run.Output;
  EXPECT_EQ(Names(fido / "inbound"), (std::vector<std::string>{"0001ABCD.MO1", "7C3A1E02.PKT",
                                                               "NODEDIFF.A45", "NODEDIFF.TIC"}));
  EXPECT_EQ(Names(fido / "quarantine"),
            (std::vector<std::string>{"00FA0002.TU0", "4D2E0001.PKT", "GAMES.ZIP"}));
  EXPECT_EQ(Names(fido / "netmail"), (std::vector<std::string>{"1.MSG", "2.MSG", "3.MSG"}));
  const std::vector<std::string> report = MessageLines(fido / "netmail" / "3.MSG");
  ASSERT_EQ(report.size(), 13U);  // the twelve lines and the Address line
  EXPECT_EQ(report[7], "      From:  -Unknown-");
  EXPECT_EQ(report[8], "   Address:  -unknown-");
  EXPECT_EQ(Names(temp / "home"), std::vector<std::string>{});
}

// The post-session hook: each run appends its heading, the console output and the exit code.
TEST(ExampleSetups, PostSessionHookKeepsTheConsoleOutput) {
  TempDir temp;
  const fs::path demo = CopyExample("demo", temp.path());
  const fs::path output = temp / "log" / "kestrane.out";
  const std::string command =
      "env KESTRANE=" + ShellQuote(KestraneBinary()) + " KESTRANE_OUTPUT=" + ShellQuote(output) +
      " KESTRANE_WORKDIR=" + ShellQuote(demo) + " sh " +
      ShellQuote(Examples() / "hook" / "kestrane-after-session") + " KESTRANE.CFG";

  const RunResult first = RunShell(command);
  const RunResult second = RunShell(command);

  EXPECT_EQ(first.ExitCode, 0) << first.Output;
  EXPECT_EQ(second.ExitCode, 0) << second.Output;
  const std::string kept = ReadFile(output);
  std::size_t runs = 0;
  for (std::size_t at = 0; (at = kept.find("=== exit code 0\n", at)) != std::string::npos; ++at) {
    ++runs;
  }
  EXPECT_EQ(runs, 2U) << kept;
  EXPECT_NE(kept.find("Moving bad File: 00FA0002.TU0\r\n"), std::string::npos) << kept;
  // The second session found the bad files gone; the unlisted one is still noted.
  EXPECT_EQ(kept.find("Moving bad File: 00FA0002.TU0"),
            kept.rfind("Moving bad File: 00FA0002.TU0"));
  EXPECT_NE(kept.rfind("Unlisted file not moved...   (GAMES.ZIP)\r\n"),
            kept.find("Unlisted file not moved...   (GAMES.ZIP)\r\n"));
  EXPECT_EQ(Names(demo / "bad"), (std::vector<std::string>{"00FA0002.TU0", "4D2E0001.PKT"}));
}

// A run that ends in an error passes its exit code on to the mailer's script, with the
// error report kept in the output file.
TEST(ExampleSetups, PostSessionHookPassesTheExitCodeOn) {
  TempDir temp;
  // The report of the moved file has no netmail folder to go to: run-time error 3.
  WriteFile(temp / "KESTRANE.CFG",
            "INBOUND in\nBAD_DIR bad\nLOGFILE FD.LOG\nNETMESSAGE\nNETPATH NOMAIL\nMOVE_UNLISTED\n"
            "SAFELIST\n*.ZIP 1:2/3\n");
  WriteFile(temp / "FD.LOG", "");
  WriteFile(temp / "in" / "A.ZIP", "x");
  fs::create_directories(temp / "bad");
  const fs::path output = temp / "kestrane.out";

  const RunResult run = RunShell(
      "env KESTRANE=" + ShellQuote(KestraneBinary()) + " KESTRANE_OUTPUT=" + ShellQuote(output) +
      " KESTRANE_WORKDIR=" + ShellQuote(temp.path()) + " sh " +
      ShellQuote(Examples() / "hook" / "kestrane-after-session") + " KESTRANE.CFG");

  EXPECT_EQ(run.ExitCode, 3) << run.Output;
  const std::string kept = ReadFile(output);
  EXPECT_NE(kept.find("Runtime Error #3 at Address ["), std::string::npos) << kept;
  EXPECT_TRUE(kept.ends_with("=== exit code 3\n")) << kept;
}

// The binkd setup's kestrane.cfg, its Debian paths moved into a temporary folder: the hub's
// files from its password-protected session stay; a file from a session without the
// password that claims the hub's address, and one from an unlisted system, go to quarantine.
TEST(ExampleSetups, TheBinkdConfigurationTrustsTheHubOnlyWithItsPassword) {
  TempDir temp;
  const fs::path ftn = temp / "ftn";
  const fs::path log = temp / "binkd.log";
  (void)BinkdLayout(temp);
  for (const char* name : {"0001abcd.pkt", "nodediff.tic", "0001abcd.we1", "forged.tic",
                           "4d2e0001.pkt", "games.zip"}) {
    WriteFile(ftn / "inb" / name, name);
  }
  const std::string inb = (ftn / "inb").string() + "/";
  auto at = [](int pid, const std::string& message) {
    return "+ 24 Mar 08:22:25 [" + std::to_string(pid) + "] " + message + "\n";
  };
  auto received = [&](int pid, const std::string& name, const std::string& address) {
    return at(pid, name + " -> " + inb + name) +
           at(pid, "rcvd: " + name + " (3, 3.00 CPS, " + address + ")");
  };
  WriteFile(log,
            at(1, "incoming session with hub.example.org [192.0.2.10]") +
                at(1, "addr: 2:250/11@fidonet") + at(1, "pwd protected session (MD5)") +
                received(1, "0001abcd.pkt", "2:250/11@fidonet") +
                received(1, "nodediff.tic", "2:250/11@fidonet") +
                received(1, "0001abcd.we1", "2:250/11@fidonet") +
                at(2, "incoming session with forger.example.net [198.51.100.7]") +
                at(2, "addr: 2:250/11@fidonet") + received(2, "forged.tic", "2:250/11@fidonet") +
                at(3, "incoming session with other.example.net [198.51.100.8]") +
                at(3, "addr: 2:251/99@fidonet") + received(3, "4d2e0001.pkt", "2:251/99@fidonet") +
                at(4, "incoming session with node.example.net [198.51.100.9]") +
                at(4, "addr: 2:250/77@fidonet") + received(4, "games.zip", "2:250/77@fidonet"));

  const RunResult run = RunKestrane(temp.path(), {"/Ckestrane.cfg"});

  EXPECT_EQ(run.ExitCode, 0) << run.Output << run.Errors;
  EXPECT_EQ(Names(ftn / "inb"),
            (std::vector<std::string>{"0001abcd.pkt", "0001abcd.we1", "games.zip", "nodediff.tic"}))
      << run.Output;
  EXPECT_EQ(Names(ftn / "bad"), (std::vector<std::string>{"4d2e0001.pkt", "forged.tic"}))
      << run.Output;
  EXPECT_NE(run.Output.find("*FROM* 2:250/11@fidonet (forger.example.net), not "
                            "password-protected\r\n"),
            std::string::npos)
      << run.Output;
}

// What the README tells a sysop to start from must pass the check it tells them to run.
TEST(ExampleSetups, EveryExampleConfigurationPassesTheCheck) {
  struct Case {
    std::string name;
    std::function<RunResult(const TempDir&)> check;
  };
  const Case kCases[] = {
      {"demo",
       [](const TempDir& temp) {
         return RunKestrane(CopyExample("demo", temp.path()), {"--check-config"});
       }},
      {"frontdoor-dosemu",
       [](const TempDir& temp) {
         const fs::path setup = CopyExample("frontdoor-dosemu", temp.path());
         return RunKestrane(setup, {"--check-config", "/CC:\\FD\\KESTRANE.CFG"},
                            {{"KESTRANE_DRIVE_C", (setup / "drive_c").string()}});
       }},
      {"native",
       [](const TempDir& temp) {
         return RunKestrane(temp.path(),
                            {"--check-config", "--config", NativeLayout(temp).string()});
       }},
      {"binkd",
       [](const TempDir& temp) {
         const fs::path config = BinkdLayout(temp);
         WriteFile(temp / "binkd.log", "");
         return RunKestrane(temp.path(), {"--check-config", "--config", config.string()});
       }},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    TempDir temp;
    const RunResult result = c.check(temp);
    EXPECT_EQ(result.ExitCode, 0) << result.Output;
    EXPECT_EQ(result.Output, "0 errors, 0 warnings\r\n");
  }
}

// The configuration the README shows as the demo's is the demo's.
TEST(ExampleSetups, TheReadmeShowsTheDemosConfiguration) {
  const std::string readme = ReadFile(SourceDir() / "README.md");
  const std::string heading = "The demo's `examples/demo/KESTRANE.CFG`:\n\n```\n";
  const std::size_t start = readme.find(heading);
  ASSERT_NE(start, std::string::npos);
  const std::size_t body = start + heading.size();
  const std::string shown = readme.substr(body, readme.find("```\n", body) - body);
  std::string file = ReadFile(Examples() / "demo" / "KESTRANE.CFG");
  std::erase(file, '\r');
  EXPECT_EQ(shown, file);
}

// binkd runs the hook only after a session that received a file of one of its exec masks:
// a safe-list mask they leave out is checked only after some other session.
TEST(ExampleSetups, TheBinkdExecLineCoversEveryMaskOfTheSafeList) {
  std::vector<std::string> exec_masks;
  std::istringstream binkd_cfg(ReadFile(Examples() / "binkd" / "binkd.cfg"));
  for (std::string line; std::getline(binkd_cfg, line);) {
    if (line.starts_with("exec \"")) {
      std::istringstream words(line.substr(line.find('"', 6) + 1));
      for (std::string mask; words >> mask;) {
        exec_masks.push_back(mask);
      }
    }
  }
  ASSERT_FALSE(exec_masks.empty());
  std::vector<std::string> list_masks;
  std::istringstream kestrane_cfg(ReadFile(Examples() / "binkd" / "kestrane.cfg"));
  bool in_list = false;
  for (std::string line; std::getline(kestrane_cfg, line);) {
    const std::string mask = line.substr(0, line.find(' '));
    if (in_list && Upper(mask) == "ARCMAIL") {
      list_masks.insert(list_masks.end(),
                        {"*.MO?", "*.TU?", "*.WE?", "*.TH?", "*.FR?", "*.SA?", "*.SU?"});
    } else if (in_list && !mask.empty()) {
      list_masks.push_back(mask);
    }
    in_list = in_list || line == "SAFELIST";
  }
  ASSERT_FALSE(list_masks.empty());
  // binkd compares its masks ignoring case, as Kestrane does.
  for (const std::string& mask : list_masks) {
    SCOPED_TRACE(mask);
    EXPECT_TRUE(std::any_of(exec_masks.begin(), exec_masks.end(),
                            [&](const std::string& exec) { return Upper(exec) == Upper(mask); }));
  }
}

// The hook's output file cannot be written: the check runs all the same, and what it printed
// goes to standard error, with the exit code.
TEST(ExampleSetups, PostSessionHookChecksWhenItCannotWriteItsOutput) {
  TempDir temp;
  const fs::path demo = CopyExample("demo", temp.path());
  const RunResult run = RunShell(
      "env KESTRANE=" + ShellQuote(KestraneBinary()) +
      " KESTRANE_OUTPUT=/proc/version/kestrane.out KESTRANE_WORKDIR=" + ShellQuote(demo) + " sh " +
      ShellQuote(Examples() / "hook" / "kestrane-after-session") + " KESTRANE.CFG 2>&1");
  EXPECT_EQ(run.ExitCode, 0) << run.Output;
  EXPECT_TRUE(
      run.Output.starts_with("kestrane-after-session: cannot write "
                             "/proc/version/kestrane.out; the output goes to standard "
                             "error\n"))
      << run.Output;
  EXPECT_NE(run.Output.find("Moving bad File: 00FA0002.TU0\r\n"), std::string::npos) << run.Output;
  EXPECT_TRUE(run.Output.ends_with("=== exit code 0\n")) << run.Output;
  EXPECT_EQ(Names(demo / "bad"), (std::vector<std::string>{"00FA0002.TU0", "4D2E0001.PKT"}));
}

}  // namespace
}  // namespace kestrane::testing
