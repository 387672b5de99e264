// A check run on a busy system: thousands of inbound files and a safe list of hundreds of
// lines, far past the tables a DOS machine could hold. Every matching file must be recorded
// and checked, and every one that fails the check must end up in quarantine: a table that
// stopped recording would leave files unchecked in the inbound directory.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "support/harness.h"

namespace kestrane::testing {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kDays[] = {"MO", "TU", "WE", "TH", "FR", "SA", "SU"};

// One inbound file and what the run must make of it.
struct Sample {
  std::string name;
  bool hidden = false;  // a dot-file, which no search hands out
  // The node lists of the safe list entries whose masks find the file, one per record.
  std::vector<std::vector<std::string>> records;
  // The last word of the connect line of the session that delivered it; none when the log
  // never names the file.
  std::optional<std::string> sender;
};

std::string Address(const std::string& sender) {
  return sender.substr(0, sender.find('@'));
}

bool Listed(const std::vector<std::string>& nodes, const std::string& address) {
  return std::find(nodes.begin(), nodes.end(), address) != nodes.end();
}

// Unverified records whose sender the log names; each one is a move.
std::size_t Moves(const Sample& s) {
  if (!s.sender) {
    return 0;
  }
  return static_cast<std::size_t>(
      std::count_if(s.records.begin(), s.records.end(),
                    [&](const auto& nodes) { return !Listed(nodes, Address(*s.sender)); }));
}

std::string Number(int value, int width) {
  char text[16];
  std::snprintf(text, sizeof text, "%0*d", width, value);
  return text;
}

std::string Hex8(int value) {
  char text[16];
  std::snprintf(text, sizeof text, "%08X", value);
  return text;
}

std::vector<std::string> NodeList(const std::string& net, int first, int last) {
  std::vector<std::string> nodes;
  for (int node = first; node <= last; ++node) {
    nodes.push_back(net + std::to_string(node));
  }
  return nodes;
}

// The safe list lines and the inbound files that go with them.
struct System {
  std::vector<std::string> safe_list;
  std::vector<Sample> samples;
  std::vector<std::string> unmatched;  // ordinary files that no mask names
};

// GCC 12 takes its own inlined string code in " " + std::to_string(node) for a copy of overlapping
// bytes ("accessing 9223372036854775810 or more bytes", -Wrestrict), a false alarm of
// that release; the warning is silenced here alone.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
#endif
System BuildSystem() {
  System sys;
  // Two ARCMAIL lines: every bundle is recorded once for each, against its own nodes.
  const std::vector<std::string> arc_first = {"2:250/1", "2:250/2", "2:250/3"};
  const std::vector<std::string> arc_second = {"2:250/1", "2:250/2", "2:250/3", "2:250/4"};
  sys.safe_list.push_back("ARCMAIL 2:250/1 2 3");
  sys.safe_list.push_back("arcmail 2:250/1 2 3 4");
  for (int k = 0; k < 1900; ++k) {
    Sample s{Hex8(0x00A00000 + k) + "." + std::string(kDays[k % 7]) + std::to_string(k / 7 % 10),
             false,
             {arc_first, arc_second},
             {}};
    const char* const kSenders[] = {"2:250/1", "2:250/4@fidonet", "2:250/2@fidonet"};
    if (k % 4 < 3) {
      s.sender = kSenders[k % 4];
    }
    sys.samples.push_back(s);
  }
  for (int k = 0; k < 100; ++k) {
    sys.samples.push_back({".hidden" + std::to_string(k) + ".MO1", true, {}, "2:250/9"});
  }
  // Mail packets: a net each, two nodes, and senders that only resemble a listed node.
  for (int i = 0; i < 200; ++i) {
    const std::string net = "2:" + std::to_string(300 + i) + "/";
    sys.safe_list.push_back("P" + Number(i, 3) + "*.PKT " + net + "1 2");
    const char* const kNodes[] = {"1", "2", "20", "3", "1@fidonet"};
    for (int j = 0; j < 5; ++j) {
      sys.samples.push_back({"P" + Number(i, 3) + std::to_string(j) + ".PKT",
                             false,
                             {{net + "1", net + "2"}},
                             net + kNodes[j]});
    }
  }
  // File echo announcements: a bare node number before the first full address stays bare.
  for (int i = 0; i < 100; ++i) {
    const std::string net = "2:" + std::to_string(600 + i) + "/";
    sys.safe_list.push_back("T" + Number(i, 3) + "*.TIC 403 " + net + "1");
    const std::optional<std::string> kSenders[] = {"403", net + "1", net + "403", std::nullopt,
                                                   net + "1@fidonet"};
    for (int j = 0; j < 5; ++j) {
      sys.samples.push_back({"T" + Number(i, 3) + std::to_string(j) + ".TIC",
                             false,
                             {{"403", net + "1"}},
                             kSenders[j]});
    }
  }
  // Archives, some under long lower-case host names, from lines of 60 nodes each.
  for (int i = 0; i < 100; ++i) {
    const std::string net = "1:" + std::to_string(100 + i) + "/";
    std::string line = "Z" + Number(i, 3) + "*.ZIP " + net + "1";
    for (int node = 2; node <= 60; ++node) {
      line += " " + std::to_string(node);
    }
    sys.safe_list.push_back(line);
    const std::optional<std::string> kSenders[] = {net + "55", net + "60", net + "61", net + "1",
                                                   std::nullopt};
    for (int j = 0; j < 5; ++j) {
      const std::string stem = Number(i, 3) + std::to_string(j);
      sys.samples.push_back({"Z" + stem + ".ZIP", false, {NodeList(net, 1, 60)}, kSenders[j]});
      sys.samples.push_back({"z" + stem + "-weekly-file-echo-archive.zip",
                             false,
                             {NodeList(net, 1, 60)},
                             kSenders[(j + 2) % 5]});
    }
  }
  // A mask without nodes lists nobody.
  sys.safe_list.push_back("*.NOD");
  for (int k = 0; k < 100; ++k) {
    std::optional<std::string> sender;
    if (k % 2 == 0) {
      sender = "2:250/1";
    }
    sys.samples.push_back({"N" + Number(k, 4) + ".NOD", false, {{}}, sender});
  }
  // Lines whose masks find nothing, so the list reaches 500 lines.
  while (sys.safe_list.size() < 500) {
    sys.safe_list.push_back("Q" + Number(static_cast<int>(sys.safe_list.size()), 3) +
                            "*.REQ 2:999/1");
  }
  for (int k = 0; k < 400; ++k) {
    sys.unmatched.push_back("U" + Number(k, 4) + ".TXT");
  }
  return sys;
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

std::string ConfigText(const System& sys) {
  std::vector<std::string> lines = {"INBOUND IN", "BAD_DIR BAD", "LOGFILE FD.LOG", "SAFELIST"};
  lines.insert(lines.end(), sys.safe_list.begin(), sys.safe_list.end());
  return CrLf(lines);
}

// One session per file, in the order of the samples.
std::string LogText(const System& sys) {
  std::vector<std::string> lines = {"----------  Sun 05 May 91, FrontDoor 2.00"};
  int second = 0;
  for (const Sample& s : sys.samples) {
    if (!s.sender) {
      continue;
    }
    const std::string time = "* 03:" + Number(second / 60 % 60, 2) + ":" + Number(second % 60, 2);
    ++second;
    lines.push_back(": " + time.substr(2) + "  CONNECT 9600/ARQ");
    lines.push_back("+ " + time.substr(2) + "  Relay/Hub System, Kiel  " + *s.sender);
    lines.push_back("= " + time.substr(2) + "  SYSOP: Jens Olsen");
    lines.push_back(time + "  RCVD " + s.name + " (" + std::to_string(s.name.size()) + " bytes)");
    lines.push_back("+ " + time.substr(2) + "  Session completed");
  }
  return CrLf(lines);
}

std::size_t CountLinesStartingWith(const std::string& output, std::string_view prefix) {
  std::size_t count = 0;
  for (const std::string& line : SplitCrLf(output)) {
    if (line.starts_with(prefix)) {
      ++count;
    }
  }
  return count;
}

std::set<std::string> NamesIn(const fs::path& directory) {
  std::set<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(directory)) {
    if (entry.is_regular_file()) {
      names.insert(entry.path().filename().string());
    }
  }
  return names;
}

TEST(Scale, ChecksEveryMatchingFileAndMovesEveryOneThatFails) {
  const System sys = BuildSystem();
  TempDir dir;
  fs::create_directory(dir / "IN");
  fs::create_directory(dir / "BAD");
  fs::create_directory(dir / "IN" / "SUBDIR.MO1");
  WriteFile(dir / "KESTRANE.CFG", ConfigText(sys));
  WriteFile(dir / "FD.LOG", LogText(sys));
  std::size_t total_files = sys.unmatched.size();
  for (const Sample& s : sys.samples) {
    WriteFile(dir / "IN" / s.name, "content of " + s.name);
    ++total_files;
  }
  for (const std::string& name : sys.unmatched) {
    WriteFile(dir / "IN" / name, "content of " + name);
  }
  ASSERT_GE(total_files, 5000U);
  ASSERT_EQ(sys.safe_list.size(), 500U);

  std::size_t marked = 0;
  std::size_t moves = 0;
  std::size_t left_unlisted = 0;
  std::set<std::string> moved;
  std::set<std::string> kept(sys.unmatched.begin(), sys.unmatched.end());
  for (const Sample& s : sys.samples) {
    // Each file was delivered once, so each of its records is marked once.
    marked += s.sender ? s.records.size() : 0;
    left_unlisted += s.sender ? 0 : s.records.size();
    moves += Moves(s);
    // A second failed record would try to move a file that is gone already.
    ASSERT_LE(Moves(s), 1U) << s.name;
    (Moves(s) > 0 ? moved : kept).insert(s.name);
  }
  ASSERT_GT(moved.size(), 1000U);

  const RunResult run = RunKestrane(dir.path(), {"/CKESTRANE.CFG"});
  EXPECT_EQ(run.ExitCode, 0);
  EXPECT_EQ(CountLinesStartingWith(run.Output, "Checking IN......"), 1U);
  EXPECT_EQ(CountLinesStartingWith(run.Output, "*TARGET FILE* "), marked);
  EXPECT_EQ(CountLinesStartingWith(run.Output, "Moving bad File: "), moves);
  EXPECT_EQ(CountLinesStartingWith(run.Output, "File successfully moved"), moves);
  EXPECT_EQ(CountLinesStartingWith(run.Output, "Unlisted file not moved...   ("), left_unlisted);
  EXPECT_EQ(CountLinesStartingWith(ReadFile(dir / "FD.LOG"), "! "), moves);

  const std::set<std::string> in_bad = NamesIn(dir / "BAD");
  EXPECT_EQ(in_bad, moved);
  const std::set<std::string> in_inbound = NamesIn(dir / "IN");
  EXPECT_EQ(in_inbound, kept);
  for (const std::string& name : moved) {
    ASSERT_EQ(ReadFile(dir / "BAD" / name), "content of " + name);
  }
  EXPECT_TRUE(fs::is_directory(dir / "IN" / "SUBDIR.MO1"));
}

// Two masks find one file and the sender is listed for neither: the file is checked twice
// and must end up in quarantine once, whole, and nowhere else.
TEST(Scale, MovesAFileThatFailsTwoEntriesOnce) {
  TempDir dir;
  fs::create_directory(dir / "IN");
  fs::create_directory(dir / "BAD");
  WriteFile(dir / "KESTRANE.CFG", CrLf({"INBOUND IN", "BAD_DIR BAD", "LOGFILE FD.LOG", "SAFELIST",
                                        "*.ZIP 2:250/1", "GAMES*.ZIP 2:250/2"}));
  WriteFile(dir / "FD.LOG",
            CrLf({"----------  Sun 05 May 91, FrontDoor 2.00",
                  "+ 03:00:01  Night Owl, Nowhere  2:250/99@fidonet",
                  "= 03:00:01  SYSOP: Pete Rask", "* 03:00:05  RCVD GAMES.ZIP (12 bytes)"}));
  WriteFile(dir / "IN" / "GAMES.ZIP", "twelve bytes");

  const RunResult run = RunKestrane(dir.path(), {"/CKESTRANE.CFG"});
  EXPECT_EQ(run.ExitCode, 0);
  EXPECT_EQ(CountLinesStartingWith(run.Output, "*TARGET FILE* GAMES.ZIP"), 2U);
  EXPECT_EQ(NamesIn(dir / "IN"), std::set<std::string>{});
  EXPECT_EQ(NamesIn(dir / "BAD"), std::set<std::string>{"GAMES.ZIP"});
  EXPECT_EQ(ReadFile(dir / "BAD" / "GAMES.ZIP"), "twelve bytes");
}

}  // namespace
}  // namespace kestrane::testing
