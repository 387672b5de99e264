// What received files claim, on files that real tools wrote: packets from crashwrite (the
// header's origin the session's node, the hub, a point of the session's node), ZIP bundles
// made with zip, TIC files with either line end. kestrane --claims shows the claims; a check
// with CLAIMS lines keeps a listed downlink's own files and quarantines those that claim
// another sender, with the reason in the register and --json, and a report that crashmail
// reads.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/harness.h"
#include "support/peer_files.h"

namespace kestrane::testing {
namespace {

// Tests write files into dir_ and ask for the claims of one by its bare name. The program runs in
// that folder, and its answer begins with the name as it was given.
class ClaimsOption : public ::testing::Test {
 protected:
  void SetUp() override {
    // The packets and bundles are made by external programs, so without them there is nothing to
    // test. The skip ends this SetUp alone; a derived fixture has to ask IsSkipped() before it
    // goes on.
    if (const std::string missing = MissingPacketTools(); !missing.empty()) {
      GTEST_SKIP() << missing;
    }
  }
  RunResult Claims(const std::string& name) { return RunKestrane(dir_.path(), {"--claims", name}); }
  TempDir dir_;
};

TEST_F(ClaimsOption, TellsWhatPacketsAndBundlesClaimAndNeverThePassword) {
  const auto own = WritePacket(dir_.path(), "0001ABCD.PKT", "2:250/99");
  const auto hub = WritePacket(dir_.path(), "0002ABCD.PKT", "2:250/11", "SECRET");
  // The name is in small letters on purpose: it must be recognised as a packet both as a file and
  // inside the bundle, and be printed unchanged.
  const auto point = WritePacket(dir_.path(), "0003abcd.pkt", "2:250/99.3");
  ASSERT_FALSE(own.empty() || hub.empty() || point.empty());
  // The three packets go in as own, hub, point, and the claims of the bundle are expected in that
  // order, one line for each packet. The second archive holds nothing but the first, so this one
  // must be made before it.
  ASSERT_TRUE(ZipFiles(dir_.path(), "00FA0002.MO0", {own, hub, point}));
  ASSERT_TRUE(ZipFiles(dir_.path(), "BUNDLE.ZIP", {dir_ / "00FA0002.MO0"}));
  // exit_code is 0 when at least one claim was read and 1 when none was. A password in the header
  // does not change it; the output merely says that one is present.
  struct Case {
    std::string name;
    std::string output;
    int exit_code;
  };
  const Case kCases[] = {
      {"0001ABCD.PKT", "0001ABCD.PKT claims 2:250/99: packet header type 2+, no password\r\n", 0},
      {"0002ABCD.PKT", "0002ABCD.PKT claims 2:250/11: packet header type 2+, password present\r\n",
       0},
      {"0003abcd.pkt", "0003abcd.pkt claims 2:250/99.3: packet header type 2+, no password\r\n", 0},
      {"00FA0002.MO0",
       "00FA0002.MO0 claims 2:250/99 by 0001ABCD.PKT: packet header type 2+, no password\r\n"
       "00FA0002.MO0 claims 2:250/11 by 0002ABCD.PKT: packet header type 2+, password present\r\n"
       "00FA0002.MO0 claims 2:250/99.3 by 0003abcd.pkt: packet header type 2+, no password\r\n",
       0},
      // A bundle inside a bundle is no packet: the tosser does not unpack it either.
      {"BUNDLE.ZIP", "BUNDLE.ZIP claims nothing readable: an archive without a packet\r\n", 1},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const RunResult run = Claims(c.name);
    EXPECT_EQ(run.ExitCode, c.exit_code);
    EXPECT_EQ(run.Output, c.output);
    EXPECT_EQ(run.Output.find("SECRET"), std::string::npos);
  }
}

TEST_F(ClaimsOption, ReadsTheFromLineOfEitherLineEnd) {
  // The Origin line stands before From and has another address, 2:1/1, so a reader that took the
  // first address it met would be found out. The password line must leave no trace in the one line
  // of output.
  const std::string tic =
      "Area NODEDIFF\nOrigin 2:1/1\nFrom 2:251/5@fidonet\nFile NODEDIFF.A45\nPw SECRET\n";
  WriteFile(dir_ / "LF.TIC", tic);
  std::string crlf;
  for (const char c : tic) {
    // Each LF becomes CR LF and the other characters are copied, so the two files differ in
    // nothing but their line ends. A CR left on the From line would show in the printed address.
    crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  }
  WriteFile(dir_ / "CRLF.TIC", crlf);
  for (const std::string name : {"LF.TIC", "CRLF.TIC"}) {
    SCOPED_TRACE(name);
    const RunResult run = Claims(name);
    EXPECT_EQ(run.ExitCode, 0);
    // The domain is written fidonet in the file and printed in capitals, while the file's name
    // comes back as given.
    EXPECT_EQ(run.Output, name + " claims 2:251/5@FIDONET: TIC From line\r\n");
  }
}

TEST_F(ClaimsOption, SaysWhyAFileClaimsNothingReadable) {
  const auto packet = WritePacket(dir_.path(), "0001ABCD.PKT", "2:250/11");
  ASSERT_FALSE(packet.empty());
  ASSERT_TRUE(ZipFiles(dir_.path(), "GOOD.ZIP", {packet}));
  const std::string zip = ReadFile(dir_ / "GOOD.ZIP");
  // A ZIP archive keeps its directory at the end. The first 40 bytes still begin like an archive
  // but have lost it, so the members cannot be listed.
  WriteFile(dir_ / "CUT.ZIP", zip.substr(0, 40));
  // A packet header is 58 bytes long; 57 is the longest file that is still too short.
  WriteFile(dir_ / "SHORT.PKT", ReadFile(packet).substr(0, 57));
  // At 100 bytes this is long enough for a header, so the length does not decide. The bytes where
  // a packet has its type, 2, are letters here, which makes it no packet.
  WriteFile(dir_ / "NOTE.PKT", std::string(100, 'A'));
  // Origin alone is no claim: its address must not stand in for the missing From line.
  WriteFile(dir_ / "NOFROM.TIC", "Area NODEDIFF\r\nOrigin 2:1/1\r\n");
  WriteFile(dir_ / "README.TXT", "hello");
  struct Case {
    std::string name;
    std::string reason;
  };
  // The reasons are told apart by the name first: README.TXT is not looked into, whatever it
  // contains. MISSING.PKT is not created above, so a packet's name without a file gives a reason
  // of its own instead of ending the program in another way.
  const Case kCases[] = {
      {"CUT.ZIP", "an archive that is damaged or of a format that is not read"},
      {"SHORT.PKT", "shorter than a packet header"},
      {"NOTE.PKT", "not a packet"},
      {"NOFROM.TIC", "a TIC file without a From line"},
      {"README.TXT", "no claim is read from a file of this name"},
      {"MISSING.PKT", "the file cannot be opened"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const RunResult run = Claims(c.name);
    EXPECT_EQ(run.ExitCode, 1);
    EXPECT_EQ(run.Output, c.name + " claims nothing readable: " + c.reason + "\r\n");
  }
}

namespace fs = std::filesystem;

// A FrontDoor system whose safe list lists every node of net 250 with CLAIMS. The hub sends
// its own packet; the downlink 2:250/99 sends its own files and files that claim the hub, a
// point of its node, or nothing readable.
class ClaimsCheck : public ClaimsOption {
 protected:
  void SetUp() override {
    ClaimsOption::SetUp();
    // A skip in the base class returns from that SetUp and not from this one. Without the
    // question, the packets would be asked for on a machine that lacks the tools, and the test
    // would fail where it should be skipped.
    if (IsSkipped()) {
      return;
    }
    // The packets are made beside the inbound, not in it, so the sources do not turn up in the
    // lists of files that the tests compare.
    const fs::path work = dir_ / "work";
    fs::create_directories(work);
    const fs::path hub = WritePacket(work, "HUB.PKT", "2:250/11", "SECRET");
    const fs::path own = WritePacket(work, "OWN.PKT", "2:250/99");
    const fs::path point = WritePacket(work, "POINT.PKT", "2:250/99.3");
    ASSERT_FALSE(hub.empty() || own.empty() || point.empty());
    const std::vector<std::string> received = {
        "0001ABCD.PKT", "0002ABCD.PKT", "0003ABCD.PKT", "0004ABCD.PKT", "00FA0002.MO0",
        "00FA0003.TU0", "BUNDLE.ZIP",   "NODEDIFF.TIC", "FILES.TIC",    "HUB00001.PKT"};
    // The safe list allows all of net 250, so by the session's address alone each of these files
    // would pass, and what is quarantined is so by its claim. CLAIMS is also written as Claims, as
    // its letter case does not matter. The log has two sessions: the hub's with HUB00001.PKT, and
    // that of 2:250/99 with the other nine. NETMESSAGE brings the reports, STATE_FILE the register
    // that --quarantine reads.
    MakeSystem(
        dir_.path(),
        CrLf({"INBOUND IN", "BAD_DIR BAD", "LOGFILE FD.LOG", "NETPATH NETMAIL", "NETMESSAGE",
              "SYSOP John Smith", "NET 250", "NODE 10", "STATE_FILE STATE.DB", "SAFELIST",
              "*.PKT CLAIMS 2:250/*", "ARCMAIL Claims 2:250/*", "*.ZIP CLAIMS 2:250/*",
              "*.TIC CLAIMS 2:250/*"}),
        received,
        CrLf({"----------  Sun 05 May 91, FrontDoor 2.00",
              "+ 02:04:15  Harbour Light, Kiel  2:250/11@fidonet",
              "* 02:04:20  RCVD HUB00001.PKT (188 bytes)", "+ 02:04:24  Session completed",
              "+ 04:30:25  Night Owl, Nowhere  2:250/99@fidonet",
              "* 04:30:31  RCVD 0001ABCD.PKT (1 bytes)", "* 04:30:31  RCVD 0002ABCD.PKT (1 bytes)",
              "* 04:30:31  RCVD 0003ABCD.PKT (1 bytes)", "* 04:30:31  RCVD 0004ABCD.PKT (1 bytes)",
              "* 04:30:31  RCVD 00FA0002.MO0 (1 bytes)", "* 04:30:31  RCVD 00FA0003.TU0 (1 bytes)",
              "* 04:30:31  RCVD BUNDLE.ZIP (1 bytes)", "* 04:30:31  RCVD NODEDIFF.TIC (1 bytes)",
              "* 04:30:31  RCVD FILES.TIC (1 bytes)", "+ 04:30:35  Session completed"}));
    const fs::path in = dir_ / "IN";
    fs::copy_file(hub, in / "HUB00001.PKT", fs::copy_options::overwrite_existing);
    fs::copy_file(own, in / "0001ABCD.PKT", fs::copy_options::overwrite_existing);
    // The same packet as HUB00001.PKT, byte for byte, but received in the session of 2:250/99. One
    // copy must stay and the other must go, which shows that the claim is held against the session
    // that brought the file.
    fs::copy_file(hub, in / "0002ABCD.PKT", fs::copy_options::overwrite_existing);
    fs::copy_file(point, in / "0003ABCD.PKT", fs::copy_options::overwrite_existing);
    // One byte short of the 58 of a packet header: no address can be read, though the packet was
    // the node's own.
    WriteFile(in / "0004ABCD.PKT", ReadFile(own).substr(0, 57));
    // zip adds to an archive that already exists under the name it is given, so the files put
    // there by MakeSystem have to go before the bundles are made.
    fs::remove(in / "00FA0002.MO0");
    fs::remove(in / "00FA0003.TU0");
    fs::remove(in / "BUNDLE.ZIP");
    // One foreign packet is enough to condemn a bundle: the first has the node's own packet and
    // the hub's, the third the node's own and its point's, and both go. The second, with the own
    // packet alone, stays.
    ASSERT_TRUE(ZipFiles(in, "00FA0002.MO0", {own, hub}));
    ASSERT_TRUE(ZipFiles(in, "00FA0003.TU0", {own}));
    ASSERT_TRUE(ZipFiles(in, "BUNDLE.ZIP", {own, point}));
    // From decides, not Origin: this file claims the hub and is quarantined. FILES.TIC below
    // claims 2:250/99@fidonet, the session's own address, and stays, although its lines end with
    // LF.
    WriteFile(in / "NODEDIFF.TIC",
              "Area NODEDIFF\r\nOrigin 2:1/1\r\nFrom 2:250/11\r\n"
              "File NODEDIFF.A45\r\nPw SECRET\r\n");
    WriteFile(in / "FILES.TIC", "Area FILES\nFrom 2:250/99@fidonet\nFile FILES.ZIP\n");
  }
};

TEST_F(ClaimsCheck, KeepsTheSessionsOwnFilesAndQuarantinesWhatClaimsAnotherSender) {
  const RunResult run = RunKestrane(dir_.path(), {"--json"});
  ASSERT_EQ(run.ExitCode, 0) << run.Output << run.Errors;
  EXPECT_EQ(NamesIn(dir_ / "IN"),
            (std::vector<std::string>{"0001ABCD.PKT", "00FA0003.TU0", "FILES.TIC", "HUB00001.PKT"}))
      << run.Output;
  EXPECT_EQ(NamesIn(dir_ / "BAD"),
            (std::vector<std::string>{"0002ABCD.PKT", "0003ABCD.PKT", "0004ABCD.PKT",
                                      "00FA0002.MO0", "BUNDLE.ZIP", "NODEDIFF.TIC"}))
      << run.Output;
  const std::string output = run.Output;
  const nlohmann::json document = nlohmann::json::parse(output);
  const std::vector<std::string> messages = document["messages"];
  // Three files with three messages apiece, the reason before the move. std::search wants them
  // side by side, so a message between them or another order fails the test. The second shows that
  // a point, 2:250/99.3, does not pass for its node, 2:250/99.
  const std::vector<std::string> moves = {
      "Claimed sender 2:250/11 is not the session's (2:250/99)",
      "Moving bad File: 0002ABCD.PKT",
      "File successfully moved",
      "Claimed sender 2:250/99.3 is not the session's (2:250/99)",
      "Moving bad File: 0003ABCD.PKT",
      "File successfully moved",
      "Unreadable claim: shorter than a packet header",
      "Moving bad File: 0004ABCD.PKT",
      "File successfully moved",
  };
  EXPECT_NE(std::search(messages.begin(), messages.end(), moves.begin(), moves.end()),
            messages.end())
      << output;

  // --json: the claimed address of every file that a claim sent.
  std::map<std::string, nlohmann::json> claimed;
  for (const nlohmann::json& file : document["files"]) {
    claimed[file["name"]] = file["claimed"];
  }
  // For a bundle the address is that of the packet that did not match, not of the first one in it:
  // 00FA0002.MO0 holds the packets of 2:250/99 and 2:250/11 and is reported with 2:250/11.
  EXPECT_EQ(claimed["0002ABCD.PKT"], "2:250/11");
  EXPECT_EQ(claimed["0003ABCD.PKT"], "2:250/99.3");
  EXPECT_EQ(claimed["00FA0002.MO0"], "2:250/11");
  EXPECT_EQ(claimed["BUNDLE.ZIP"], "2:250/99.3");
  EXPECT_EQ(claimed["NODEDIFF.TIC"], "2:250/11");
  // The three files that stayed have no claimed address, even though theirs could be read.
  // 0004ABCD.PKT was moved, but its claim was unreadable, so there is no address to give.
  for (const char* kept : {"0001ABCD.PKT", "0004ABCD.PKT", "HUB00001.PKT", "FILES.TIC"}) {
    EXPECT_TRUE(claimed[kept].is_null()) << kept;
  }

  // The register says why each went.
  const RunResult list = RunKestrane(dir_.path(), {"--quarantine", "--json"});
  ASSERT_EQ(list.ExitCode, 0) << list.Output << list.Errors;
  std::map<std::string, std::string> reasons;
  // The list is copied out of the parsed document, which is a temporary and ends with this
  // statement; a reference into it would be left dangling for the loop.
  const nlohmann::json rows = nlohmann::json::parse(list.Output)["files"];
  for (const nlohmann::json& row : rows) {
    reasons[row["name"]] = row["reason"];
  }
  // The whole map is compared, so the register must hold these six files and no other name; a file
  // that stayed in the inbound has no row.
  EXPECT_EQ(reasons, (std::map<std::string, std::string>{{"0002ABCD.PKT", "claimed_sender"},
                                                         {"0003ABCD.PKT", "claimed_sender"},
                                                         {"0004ABCD.PKT", "unreadable_claim"},
                                                         {"00FA0002.MO0", "claimed_sender"},
                                                         {"BUNDLE.ZIP", "claimed_sender"},
                                                         {"NODEDIFF.TIC", "claimed_sender"}}));

  // The packet password is nowhere: not on the console, in the log, a report or the register.
  EXPECT_EQ(run.Output.find("SECRET"), std::string::npos);
  EXPECT_EQ(list.Output.find("SECRET"), std::string::npos);
  EXPECT_EQ(ReadFile(dir_ / "FD.LOG").find("SECRET"), std::string::npos);
  for (const std::string& name : NamesIn(dir_ / "NETMAIL")) {
    EXPECT_EQ(ReadFile(dir_ / "NETMAIL" / name).find("SECRET"), std::string::npos) << name;
  }
}

TEST_F(ClaimsCheck, ATosserReadsTheReportsWithWhatTheFilesClaimed) {
  if (RunShell("command -v crashmail >/dev/null").ExitCode != 0) {
    GTEST_SKIP() << "crashmail is not installed (apt-get install crashmail)";
  }
  const RunResult run = RunKestrane(dir_.path());
  ASSERT_EQ(run.ExitCode, 0) << run.Output << run.Errors;
  // One report for each quarantined file: three packets, two bundles and one TIC file.
  EXPECT_EQ(NamesIn(dir_ / "NETMAIL").size(), 6u);
  const RunResult peer =
      RunShell("bash " + ShellQuote((SourceDir() / "tests" / "crashmail_read.sh").string()) + " " +
               ShellQuote((dir_ / "NETMAIL").string()) + " 2>&1");
  EXPECT_EQ(peer.ExitCode, 0) << peer.Output;
  EXPECT_NE(peer.Output.find("ok: crashmail read 6 messages"), std::string::npos) << peer.Output;
  // Six messages share three texts: the hub's address for 0002ABCD.PKT, 00FA0002.MO0 and
  // NODEDIFF.TIC, the point's for 0003ABCD.PKT and BUNDLE.ZIP, and the unreadable claim for
  // 0004ABCD.PKT. They are sought in what the script prints after crashmail has read the folder,
  // so the reason has survived the way through another program's reader.
  for (const std::string line : {"| Claimed sender 2:250/11 is not the session's (2:250/99)\n",
                                 "| Claimed sender 2:250/99.3 is not the session's (2:250/99)\n",
                                 "| Unreadable claim: shorter than a packet header\n"}) {
    EXPECT_NE(peer.Output.find(line), std::string::npos) << line << peer.Output;
  }
}

}  // namespace
}  // namespace kestrane::testing
