// A sysop's tosser reads the reports: a whole check stores two messages, and an independent
// FidoNet tosser (crashmail, through tests/crashmail_read.sh) reads both, with the sender,
// the addressee, the subject, the date and the text that the program wrote.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "support/harness.h"

namespace kestrane::testing {
namespace {

namespace fs = std::filesystem;

fs::path PeerScript() {
  return SourceDir() / "tests" / "crashmail_read.sh";
}

// "05 May 91": the date part of a stored message's date, from the host's local clock.
std::string StoredMessageDay(std::time_t when) {
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::tm local{};
  localtime_r(&when, &local);
  char text[16];
  std::snprintf(text, sizeof text, "%02d %s %02d", local.tm_mday, kMonths[local.tm_mon],
                local.tm_year % 100);
  return text;
}

// What the peer script printed of one message.
struct PeerMessage {
  std::map<std::string, std::string> Read;  // from, orig, to, dest, subj, date
  std::vector<std::string> Dump;            // the text file crashmail made, line by line
};

// The blocks "== N.MSG" of the script's output, by message file name.
std::map<std::string, PeerMessage> ParsePeerOutput(const std::string& output) {
  static const std::regex kBlock(R"(^== (\d+\.MSG)$)");
  static const std::regex kRead(R"(^read: from=\[(.*)\] orig=\[(.*)\] to=\[(.*)\] dest=\[(.*)\] )"
                                R"(subj=\[(.*)\] date=\[(.*)\]$)");
  std::map<std::string, PeerMessage> messages;
  PeerMessage* current = nullptr;
  std::size_t at = 0;
  while (at < output.size()) {
    std::size_t end = output.find('\n', at);
    if (end == std::string::npos) {
      end = output.size();
    }
    const std::string line = output.substr(at, end - at);
    at = end + 1;
    std::smatch match;
    if (std::regex_match(line, match, kBlock)) {
      current = &messages[match[1]];
    } else if (line.rfind("== ", 0) == 0) {
      current = nullptr;
    } else if (current != nullptr && std::regex_match(line, match, kRead)) {
      const char* const kKeys[] = {"from", "orig", "to", "dest", "subj", "date"};
      for (std::size_t i = 0; i < 6; ++i) {
        current->Read[kKeys[i]] = match[i + 1];
      }
    } else if (current != nullptr && line.rfind("| ", 0) == 0) {
      current->Dump.push_back(line.substr(2));
    }
  }
  return messages;
}

// The message text in the dump: what follows the blank line after the dump's own header.
std::vector<std::string> DumpText(const std::vector<std::string>& dump) {
  for (std::size_t i = 0; i < dump.size(); ++i) {
    if (dump[i].empty()) {
      return {dump.begin() + static_cast<std::ptrdiff_t>(i) + 1, dump.end()};
    }
  }
  return {};
}

std::vector<std::string> ExpectedText(const std::string& name, const std::string& size) {
  return {"",
          "Dear John;",
          " ",
          "A file has failed the security check you set and has been moved from",
          "in\\" + name + " to bad\\" + name + ".",
          " ",
          "      Name:  " + name,
          "      Size:  " + size + " bytes",
          "      From:  Night Owl, Nowhere  2:250/99@Fidonet",
          "   Address:  2:250/99@FIDONET",
          "      Time:  Sun 05 May 91, 04:30:25",
          " ",
          " ",
          "--- Kestrane v2.00 by Halvorick"};
}

TEST(Peer, ATosserReadsBothReports) {
  if (RunShell("command -v crashmail 2>&1").ExitCode != 0) {
    GTEST_SKIP() << "crashmail is not installed (apt-get install crashmail)";
  }
  TempDir dir;
  for (const char* folder : {"in", "bad", "mail"}) {
    fs::create_directories(dir / folder);
  }
  WriteFile(dir / "FD.LOG",
            CrLf({"----------  Sun 05 May 91, FrontDoor 2.00",
                  "+ 04:30:25  Night Owl, Nowhere  2:250/99@fidonet",
                  "* 04:30:31  RCVD EVIL.PKT (5 bytes)", "* 04:30:33  RCVD EVIL.ZIP (6 bytes)",
                  "+ 04:30:35  Session completed"}));
  WriteFile(dir / "in" / "EVIL.PKT", "evilp");
  WriteFile(dir / "in" / "EVIL.ZIP", "evilzz");
  WriteFile(dir / "KESTRANE.CFG",
            CrLf({"INBOUND in", "BAD_DIR bad", "LOGFILE FD.LOG", "NETPATH mail", "NETMESSAGE",
                  "SYSOP John Smith", "NET 250", "NODE 10", "SAFELIST", "*.PKT 2:250/11",
                  "*.ZIP 2:250/11"}));

  const std::string day_before = StoredMessageDay(std::time(nullptr));
  const RunResult run = RunKestrane(dir.path());
  const std::string day_after = StoredMessageDay(std::time(nullptr));
  ASSERT_EQ(run.ExitCode, 0) << run.Output;

  const RunResult peer = RunShell("bash " + ShellQuote(PeerScript().string()) + " " +
                                  ShellQuote((dir / "mail").string()) + " 2>&1");
  EXPECT_EQ(peer.ExitCode, 0) << peer.Output;
  EXPECT_NE(peer.Output.find("ok: crashmail read 2 messages"), std::string::npos) << peer.Output;

  const std::map<std::string, PeerMessage> messages = ParsePeerOutput(peer.Output);
  ASSERT_EQ(messages.size(), 2u) << peer.Output;
  const std::map<std::string, std::vector<std::string>> kExpected = {
      {"1.MSG", ExpectedText("EVIL.PKT", "5")}, {"2.MSG", ExpectedText("EVIL.ZIP", "6")}};
  const std::regex kDate(R"(\d\d [A-Z][a-z]{2} \d\d  \d\d:\d\d:\d\d)");
  for (const auto& [name, text] : kExpected) {
    SCOPED_TRACE(name);
    ASSERT_EQ(messages.count(name), 1u) << peer.Output;
    const PeerMessage& message = messages.at(name);
    ASSERT_EQ(message.Read.size(), 6u) << peer.Output;
    EXPECT_EQ(message.Read.at("from"), "Kestrane Report");
    EXPECT_EQ(message.Read.at("to"), "John Smith");
    EXPECT_EQ(message.Read.at("subj"), "Un-Authorized Mail");
    // The peer supplies the zone the header does not hold.
    EXPECT_TRUE(std::regex_match(message.Read.at("orig"), std::regex(R"(\d+:250/10)")))
        << message.Read.at("orig");
    EXPECT_TRUE(std::regex_match(message.Read.at("dest"), std::regex(R"(\d+:250/10)")))
        << message.Read.at("dest");
    const std::string date = message.Read.at("date");
    EXPECT_TRUE(std::regex_match(date, kDate)) << date;
    EXPECT_TRUE(date.substr(0, 9) == day_before || date.substr(0, 9) == day_after) << date;
    EXPECT_EQ(DumpText(message.Dump), text) << peer.Output;
  }
}

// The Address line holds the sender whole, however long the system name that cuts it off the
// From line, and every address of a binkd session with its password; the tosser
// reads the line as it stands, longer than 80 characters too.
TEST(Peer, ATosserReadsTheSendersWholeAddress) {
  if (RunShell("command -v crashmail 2>&1").ExitCode != 0) {
    GTEST_SKIP() << "crashmail is not installed (apt-get install crashmail)";
  }
  const std::string long_name = "Harbour Light, Kiel - official backup feed of your hub, all fine";
  const std::string binkd_addresses =
      "2:250/98@fidonet, 2:250/99@fidonet, 21:1/100@fsxnet, 1:2/3@a-domain-of-its-own, "
      "password-protected";
  struct Case {
    std::string what;
    bool binkd;
    std::string from;  // how the From line begins
    std::string address;
  };
  const Case kCases[] = {
      {"a long system name", false, "      From:  Harbour Light, Kiel - Official Backup Feed Of",
       "   Address:  2:250/99@FIDONET"},
      {"a binkd session", true, "      From:  2:250/98@Fidonet (Other.example.net), Passwor",
       "   Address:  " + binkd_addresses},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    for (const char* folder : {"in", "bad", "mail"}) {
      fs::create_directories(dir / folder);
    }
    const std::string in = (dir / "in").string();
    auto binkd = [](const std::string& message) { return "+ 24 Mar 08:22:25 [2752] " + message; };
    WriteFile(dir / "FD.LOG",
              c.binkd
                  ? binkd("incoming session with other.example.net [198.51.100.7]") + "\n" +
                        binkd("addr: 2:250/98@fidonet") + "\n" + binkd("addr: 2:250/99@fidonet") +
                        "\n" + binkd("addr: 21:1/100@fsxnet") + "\n" +
                        binkd("addr: 1:2/3@a-domain-of-its-own") + "\n" +
                        binkd("pwd protected session (MD5)") + "\n" +
                        binkd("evil.pkt -> " + in + "/evil.pkt") + "\n" +
                        binkd("rcvd: evil.pkt (5, 5.00 CPS, 2:250/98@fidonet)") + "\n"
                  : CrLf({"----------  Sun 05 May 91, FrontDoor 2.00",
                          "+ 04:30:25  " + long_name + "  2:250/99@Fidonet",
                          "* 04:30:31  RCVD EVIL.PKT (5 bytes)"}));
    const std::string name = c.binkd ? "evil.pkt" : "EVIL.PKT";
    WriteFile(dir / "in" / name, "evilp");
    WriteFile(dir / "KESTRANE.CFG",
              CrLf({"INBOUND in", "BAD_DIR bad", "LOGFILE FD.LOG", "NETPATH mail", "NETMESSAGE",
                    "SYSOP John Smith", "NET 250", "NODE 10",
                    c.binkd ? "LOG_FORMAT BINKD" : "LOG_FORMAT FRONTDOOR", "SAFELIST",
                    "*.PKT 2:250/11"}));
    const RunResult run = RunKestrane(dir.path());
    ASSERT_EQ(run.ExitCode, 0) << run.Output;
    ASSERT_TRUE(fs::exists(dir / "bad" / name)) << run.Output;

    const RunResult peer = RunShell("bash " + ShellQuote(PeerScript().string()) + " " +
                                    ShellQuote((dir / "mail").string()) + " 2>&1");
    EXPECT_EQ(peer.ExitCode, 0) << peer.Output;
    const std::map<std::string, PeerMessage> messages = ParsePeerOutput(peer.Output);
    ASSERT_EQ(messages.count("1.MSG"), 1u) << peer.Output;
    const std::vector<std::string> text = DumpText(messages.at("1.MSG").Dump);
    const auto from = std::find_if(text.begin(), text.end(), [&](const std::string& line) {
      return line.starts_with(c.from);
    });
    ASSERT_NE(from, text.end()) << peer.Output;
    // The tosser's text file wraps a line at its 80 columns, at a blank: the lines up to the
    // Time line, joined again, are the Address line.
    const auto time = std::find_if(from, text.end(), [](const std::string& line) {
      return line.starts_with("      Time:  ");
    });
    ASSERT_NE(time, text.end()) << peer.Output;
    std::string address;
    for (auto line = from + 1; line != time; ++line) {
      address += (address.empty() ? "" : " ") + *line;
    }
    EXPECT_EQ(address, c.address) << peer.Output;
    // The message itself holds it on one line.
    EXPECT_NE(ReadFile(dir / "mail" / "1.MSG").find("\r\n" + c.address + "\r\n"),
              std::string::npos);
  }
}

}  // namespace
}  // namespace kestrane::testing
