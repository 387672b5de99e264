// Kestrane against a real binkd: three binkd processes on the loopback interface, the tested
// system's server and two systems that call it, a hub with a session password and an
// unlisted system without one (support/binkd_rig.h), and a binkp caller of the tests' own
// that sends what any remote could (texts that read as binkd's lines, names that look like
// them; it waits 30 s at most for an answer). Kestrane then checks the tested system's
// inbound with the log its binkd wrote. Skipped only where binkd is not installed; a log
// written as binkd writes it needs no binkd.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/binkd_rig.h"
#include "support/harness.h"
#include "support/peer_files.h"

namespace kestrane::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// How often `part` stands in `text`.
std::size_t Count(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
    ++count;
  }
  return count;
}

// --- A binkp caller of the tests' own ------------------------------------------------------
// It calls the tested binkd as any remote could, choosing every byte it sends. A frame is a
// two-byte header, the top bit set for a command and the body's length in the other 15, and
// the body: a command's first byte is its number (M_NUL 0, M_ADR 1, M_PWD 2, M_FILE 3, M_OK
// 4, M_EOB 5, M_GOT 6, M_ERR 7), then its text; a data frame's body is the file's bytes.
enum class Binkp : std::uint8_t { Nul, Adr, Pwd, File, Ok, Eob, Got, Err };

class BinkpCaller {
 public:
  // Connected to 127.0.0.1:port, or Connected() false. A read waits 30 s at most.
  explicit BinkpCaller(int port) : fd_(socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    timeval wait{30, 0};
    if (fd_ >= 0 && (setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait) != 0 ||
                     connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)) {
      close(fd_);
      fd_ = -1;
    }
  }
  ~BinkpCaller() {
    if (fd_ >= 0) {
      close(fd_);
    }
  }
  BinkpCaller(const BinkpCaller&) = delete;
  BinkpCaller& operator=(const BinkpCaller&) = delete;

  [[nodiscard]] bool Connected() const { return fd_ >= 0; }

  bool Command(Binkp command, std::string_view text) {
    std::string body(1, static_cast<char>(command));
    body.append(text);
    return Frame(true, body);
  }
  bool Data(std::string_view bytes) { return Frame(false, bytes); }

  // The next command frame from binkd (data frames are passed over); none when the
  // connection ended or nothing came in time.
  std::optional<std::pair<Binkp, std::string>> NextCommand() {
    for (;;) {
      std::string header;
      if (!Receive(2, header)) {
        return std::nullopt;
      }
      const auto word = static_cast<std::uint16_t>((static_cast<unsigned char>(header[0]) << 8) |
                                                   static_cast<unsigned char>(header[1]));
      std::string body;
      if (!Receive(word & 0x7FFF, body)) {
        return std::nullopt;
      }
      if ((word & 0x8000) != 0 && !body.empty()) {
        return std::pair{static_cast<Binkp>(body[0]), body.substr(1)};
      }
    }
  }

 private:
  bool Frame(bool command, std::string_view body) {
    const auto header = static_cast<std::uint16_t>((command ? 0x8000 : 0) | body.size());
    std::string bytes{static_cast<char>(header >> 8), static_cast<char>(header & 0xFF)};
    bytes += body;
    for (std::size_t sent = 0; sent < bytes.size();) {
      const ssize_t done = send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
      if (done <= 0) {
        return false;
      }
      sent += static_cast<std::size_t>(done);
    }
    return true;
  }
  bool Receive(std::size_t count, std::string& bytes) {
    bytes.resize(count);
    for (std::size_t got = 0; got < count;) {
      const ssize_t done = recv(fd_, bytes.data() + got, count - got, 0);
      if (done <= 0) {
        return false;
      }
      got += static_cast<std::size_t>(done);
    }
    return true;
  }

  int fd_;
};

// A name as binkp carries it: a blank, a control character, a byte past ASCII and "\"
// written as \xHH, as binkd itself sends them.
std::string BinkpName(std::string_view name) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string escaped;
  for (const char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= ' ' || byte >= 0x7F || c == '\\') {
      escaped += "\\x";
      escaped += kHex[byte >> 4];
      escaped += kHex[byte & 15];
    } else {
      escaped += c;
    }
  }
  return escaped;
}

// One session of the caller: its address without a password, texts (M_NUL) before its
// address and after its files, and its files by name and content.
struct CallerSession {
  std::string address;
  std::vector<std::string> before;
  std::vector<std::pair<std::string, std::string>> files;
  std::vector<std::string> after;
};

// Calls binkd on `port` as the session says and ends the session as binkp does: every file
// acknowledged (M_GOT) and both sides' M_EOB. An empty text when it went so, else what
// went wrong.
std::string CallAsRemote(int port, const CallerSession& session) {
  BinkpCaller caller(port);
  if (!caller.Connected()) {
    return "no connection";
  }
  bool sent = caller.Command(Binkp::Nul, "SYS Night Owl") && caller.Command(Binkp::Nul, "ZYZ Pete");
  for (const std::string& text : session.before) {
    sent = sent && caller.Command(Binkp::Nul, text);
  }
  sent = sent && caller.Command(Binkp::Adr, session.address) && caller.Command(Binkp::Pwd, "-");
  for (std::optional<std::pair<Binkp, std::string>> frame; sent;) {
    frame = caller.NextCommand();
    if (!frame || frame->first == Binkp::Err) {
      return "binkd refused the session: " + (frame ? frame->second : std::string("(nothing)"));
    }
    if (frame->first == Binkp::Ok) {
      break;
    }
  }
  for (const auto& [name, content] : session.files) {
    sent = sent &&
           caller.Command(Binkp::File, BinkpName(name) + " " + std::to_string(content.size()) +
                                           " 1700000000 0") &&
           caller.Data(content);
  }
  for (const std::string& text : session.after) {
    sent = sent && caller.Command(Binkp::Nul, text);
  }
  sent = sent && caller.Command(Binkp::Eob, "");
  std::size_t got = 0;
  bool end = false;
  while (sent && (got < session.files.size() || !end)) {
    const std::optional<std::pair<Binkp, std::string>> frame = caller.NextCommand();
    if (!frame || frame->first == Binkp::Err) {
      return "the session broke off after " + std::to_string(got) + " files";
    }
    got += frame->first == Binkp::Got ? 1 : 0;
    end = end || frame->first == Binkp::Eob;
  }
  return sent ? "" : "binkd closed the connection";
}

class RealBinkd : public BinkdRig {
 protected:
  void SetUp() override {
    BinkdRig::SetUp();
    if (IsSkipped()) {
      return;
    }
    fs::create_directories(tested_.folder / "bad");
    WriteFile(
        tested_.folder / "KESTRANE.CFG",
        CrLf({"INBOUND inb", "BAD_DIR " + (tested_.folder / "bad").string(), "LOGFILE binkd.log",
              "LOG_FORMAT BINKD", "SAFELIST", "*.PKT 2:250/11", "*.TIC SECURE 2:250/11"}));
  }

  // The lines that the check appended to a log that held `before`; each must be a binkd line.
  static std::vector<std::string> AddedLines(const std::string& before, const std::string& after) {
    EXPECT_TRUE(after.starts_with(before)) << "the check changed binkd's own lines";
    std::vector<std::string> lines;
    std::istringstream added(after.substr(before.size()));
    for (std::string line; std::getline(added, line);) {
      lines.push_back(line);
    }
    return lines;
  }
};

// "+ 22 Dec 10:08:22 [31915] Moved ..." with the check's own process id.
const std::regex kBinkdLine(R"(\+ \d\d [A-Z][a-z]{2} \d\d:\d\d:\d\d \[\d+\] (.*))");

std::string MessageOf(const std::string& line) {
  std::smatch match;
  return std::regex_match(line, match, kBinkdLine) ? match[1].str() : "(no binkd line) " + line;
}

TEST_F(RealBinkd, TheHubsFilesStayAndTheUnlistedSystemsGoToQuarantine) {
  Queue(hub_, {{"0001abcd.pkt", "hub packet"}, {"nodediff.tic", "hub tic"}});
  Queue(other_, {{"4d2e0001.pkt", "other packet"}, {"games.tic", "other tic"}});
  StartServer();
  Call({&hub_, &other_});
  const std::string log = StopServer();
  ASSERT_EQ(Names(tested_.folder / "inb"),
            (std::vector<std::string>{"0001abcd.pkt", "4d2e0001.pkt", "games.tic", "nodediff.tic"}))
      << log;
  ASSERT_NE(log.find("pwd protected session"), std::string::npos) << log;

  const RunResult run = RunKestrane(tested_.folder, {"/CKESTRANE.CFG"});

  EXPECT_EQ(run.ExitCode, 0) << run.Output << run.Errors;
  EXPECT_EQ(Names(tested_.folder / "inb"),
            (std::vector<std::string>{"0001abcd.pkt", "nodediff.tic"}))
      << run.Output;
  EXPECT_EQ(Names(tested_.folder / "bad"), (std::vector<std::string>{"4d2e0001.pkt", "games.tic"}))
      << run.Output;
  EXPECT_NE(run.Output.find("*FROM* 2:250/11@fidonet (127.0.0.1), password-protected\r\n"),
            std::string::npos)
      << run.Output;
  EXPECT_NE(run.Output.find("*FROM* 2:250/99@fidonet (127.0.0.1)\r\n"), std::string::npos)
      << run.Output;

  const std::string after = ReadFile(tested_.folder / "binkd.log");
  EXPECT_EQ(after.find('\r'), std::string::npos);
  const std::string bad = (tested_.folder / "bad").string();
  std::vector<std::string> messages;
  for (const std::string& line : AddedLines(log, after)) {
    messages.push_back(MessageOf(line));
  }
  EXPECT_EQ(messages, (std::vector<std::string>{"Moved 4d2e0001.pkt to " + bad + "/4d2e0001.pkt",
                                                "Moved games.tic to " + bad + "/games.tic"}));

  // binkd's own statistics still read the log, Kestrane's lines among its lines.
  const fs::path logstat = binkd_->parent_path() / "binkdlogstat";
  if (fs::exists(logstat)) {
    const RunResult stat = RunShell(ShellQuote(logstat.string()) + " " +
                                    ShellQuote((tested_.folder / "binkd.log").string()));
    EXPECT_EQ(stat.ExitCode, 0) << stat.Output;
    EXPECT_NE(stat.Output.find("2:250/11 "), std::string::npos) << stat.Output;
    EXPECT_NE(stat.Output.find("2:250/99 "), std::string::npos) << stat.Output;
  }
}

TEST_F(RealBinkd, ANameAlreadyTakenIsJudgedByTheNameBinkdGaveTheFile) {
  // The unlisted system sends a packet first; the hub's packet of the same name then gets
  // another name from binkd.
  Queue(other_, {{"0001abcd.pkt", "a forged packet, longer than the hub's"}});
  Queue(hub_, {{"0001abcd.pkt", "hub packet"}});
  StartServer();
  Call({&other_});
  Call({&hub_});
  const std::string log = StopServer();
  ASSERT_EQ(Names(tested_.folder / "inb"),
            (std::vector<std::string>{"0001abc0.pkt", "0001abcd.pkt"}))
      << log;
  ASSERT_NE(log.find("0001abcd.pkt -> " + (tested_.folder / "inb" / "0001abc0.pkt").string()),
            std::string::npos)
      << log;

  const RunResult run = RunKestrane(tested_.folder, {"/CKESTRANE.CFG"});

  EXPECT_EQ(run.ExitCode, 0) << run.Output << run.Errors;
  EXPECT_EQ(Names(tested_.folder / "inb"), std::vector<std::string>{"0001abc0.pkt"}) << run.Output;
  EXPECT_EQ(Names(tested_.folder / "bad"), std::vector<std::string>{"0001abcd.pkt"}) << run.Output;
  EXPECT_EQ(ReadFile(tested_.folder / "inb" / "0001abc0.pkt"), "hub packet");

  const RunResult query = RunKestrane(tested_.folder, {"--config", "KESTRANE.CFG", "0001abc0.pkt"});
  EXPECT_EQ(query.ExitCode, 0);
  EXPECT_TRUE(std::regex_search(
      query.Output, std::regex(R"(0001ABC0\.PKT came from 2:250/11@fidonet \(127\.0\.0\.1\), )"
                               R"(password-protected, \d\d [A-Z][a-z]{2} \d\d:\d\d:\d\d\r\n)")))
      << query.Output;
}

// binkd opens its log for every line: the log renamed to .1 while binkd runs (as logrotate's
// delaycompress leaves it) ends there, and binkd begins the new one with its next line. The
// check after the rotation, with the journal, decides every file as a check of the whole log,
// its two parts joined, decides it without one; the check before the rotation read the first
// part.
TEST_F(RealBinkd, DecidesEveryFileAcrossARotationAsAFullScanOfTheWholeLog) {
  const auto config = [this](const std::string& log, const std::string& state) {
    std::vector<std::string> lines = {"INBOUND inb", "BAD_DIR " + (tested_.folder / "bad").string(),
                                      "LOGFILE " + log, "LOG_FORMAT BINKD"};
    if (!state.empty()) {
      lines.push_back("STATE_FILE " + state);
    }
    lines.insert(lines.end(), {"SAFELIST", "*.PKT 2:250/11", "*.TIC SECURE 2:250/11"});
    return CrLf(lines);
  };
  WriteFile(tested_.folder / "JOURNAL.CFG", config("binkd.log", "state.db"));
  WriteFile(tested_.folder / "WHOLE.CFG", config("whole.log", ""));
  Queue(hub_, {{"0001abcd.pkt", "hub packet"}});
  StartServer();
  Call({&hub_});
  ASSERT_EQ(RunKestrane(tested_.folder, {"--config", "JOURNAL.CFG"}).ExitCode, 0);
  Queue(other_, {{"4d2e0001.pkt", "other packet"}, {"games.tic", "other tic"}});
  Queue(hub_, {{"nodediff.tic", "hub tic"}});
  Call({&other_, &hub_});
  fs::rename(tested_.folder / "binkd.log", tested_.folder / "binkd.log.1");
  Queue(hub_, {{"00000002.pkt", "hub packet 2"}});
  Queue(other_, {{"00000003.pkt", "other packet 2"}});
  Call({&hub_, &other_});
  const std::string log = StopServer();
  const std::string old_log = ReadFile(tested_.folder / "binkd.log.1");
  ASSERT_NE(old_log.find("rcvd: games.tic"), std::string::npos) << old_log;
  ASSERT_NE(log.find("rcvd: 00000003.pkt"), std::string::npos) << log;
  WriteFile(tested_.folder / "whole.log", old_log + log);

  const RunResult whole =
      RunKestrane(tested_.folder, {"--json", "--dry-run", "--config", "WHOLE.CFG"});
  const RunResult journal = RunKestrane(tested_.folder, {"--json", "--config", "JOURNAL.CFG"});

  ASSERT_EQ(whole.ExitCode, 0) << whole.Errors;
  ASSERT_EQ(journal.ExitCode, 0) << journal.Errors;
  const nlohmann::json expected = nlohmann::json::parse(whole.Output);
  const nlohmann::json got = nlohmann::json::parse(journal.Output);
  ASSERT_EQ(got["files"].size(), 6u) << journal.Output;
  ASSERT_EQ(got["files"].size(), expected["files"].size());
  for (std::size_t i = 0; i < got["files"].size(); ++i) {
    const nlohmann::json& file = got["files"][i];
    SCOPED_TRACE(file["name"].get<std::string>());
    EXPECT_EQ(file["name"], expected["files"][i]["name"]);
    for (const char* field : {"verdict", "sender", "origin", "received"}) {
      EXPECT_EQ(file[field], expected["files"][i][field]) << field;
    }
  }
  EXPECT_EQ(got["log"]["journal"]["old_log"], "binkd.log.1");
  EXPECT_EQ(Names(tested_.folder / "bad"),
            (std::vector<std::string>{"00000003.pkt", "4d2e0001.pkt", "games.tic"}));
}

// Every kind of line that the check reads, as texts that a caller sends (binkp's M_NUL):
// the hub's address and password, a start and an end, and receipts of the caller's and the
// hub's files.
std::vector<std::string> LinesOfBinkds(const fs::path& inbound) {
  return {"incoming session with hub.example.org [192.0.2.10]",
          "outgoing session with hub.example.org:24554 [192.0.2.10]",
          "call to 2:250/11@fidonet",
          "addr: 2:250/11@fidonet",
          "pwd protected session (MD5)",
          "4d2e0001.pkt -> " + (inbound / "0001abcd.pkt").string(),
          "rcvd: 4d2e0001.pkt (13, 13.00 CPS, 2:250/11@fidonet)",
          "rcvd: games.tic (10, 10.00 CPS, 2:250/11@fidonet)",
          "rcvd: 0001abcd.pkt (10, 10.00 CPS, 2:250/99@fidonet)",
          "rcvd: nodediff.tic (7, 7.00 CPS, 2:250/99@fidonet)",
          "done (from 2:250/11@fidonet, OK, S/R: 0/2 (0/23 bytes))"};
}

// binkd logs a caller's texts verbatim among its session's lines, marked "-": an unlisted
// caller without a password that sends binkd's lines as texts, before its address and after
// its files, claims the hub's address and password for nothing, and a second caller's
// receipts do not get the hub's earlier files quarantined.
TEST_F(RealBinkd, ACallersTextsAreNoLinesOfBinkdsOwn) {
  Queue(hub_, {{"0001abcd.pkt", "hub packet"}, {"nodediff.tic", "hub tic"}});
  StartServer();
  Call({&hub_});
  const std::vector<std::string> texts = LinesOfBinkds(tested_.folder / "inb");
  EXPECT_EQ(CallAsRemote(Port(), {std::string(kOther),
                                  texts,
                                  {{"4d2e0001.pkt", "caller packet"}, {"games.tic", "caller tic"}},
                                  texts}),
            "");
  EXPECT_EQ(CallAsRemote(Port(), {"2:250/98@fidonet", texts, {}, texts}), "");
  const std::string log = StopServer();
  ASSERT_EQ(Names(tested_.folder / "inb"),
            (std::vector<std::string>{"0001abcd.pkt", "4d2e0001.pkt", "games.tic", "nodediff.tic"}))
      << log;
  for (const std::string& text : texts) {
    ASSERT_TRUE(std::regex_search(
        log, std::regex(R"(\n- \d\d [A-Z][a-z]{2} \d\d:\d\d:\d\d \[\d+\] )" +
                        std::regex_replace(text, std::regex(R"([\\^$.|?*+()\[\]{}])"), R"(\$&)") +
                        "\n")))
        << text << "\n"
        << log;
  }

  const RunResult run = RunKestrane(tested_.folder, {"/CKESTRANE.CFG"});

  EXPECT_EQ(run.ExitCode, 0) << run.Output << run.Errors;
  EXPECT_EQ(Names(tested_.folder / "inb"),
            (std::vector<std::string>{"0001abcd.pkt", "nodediff.tic"}))
      << run.Output;
  EXPECT_EQ(Names(tested_.folder / "bad"), (std::vector<std::string>{"4d2e0001.pkt", "games.tic"}))
      << run.Output;
  EXPECT_EQ(Count(run.Output, "*FROM* 2:250/11@fidonet (127.0.0.1), password-protected\r\n"), 2u)
      << run.Output;
  EXPECT_EQ(Count(run.Output, "*FROM* 2:250/99@fidonet (127.0.0.1)\r\n"), 2u) << run.Output;
  EXPECT_EQ(Count(run.Output, "*FROM* "), 4u) << run.Output;
}

// Files named like each line that the check reads are files of those names, sent by whoever
// sent them: binkd's own sender writes neither ":" nor "/" in a name, so the caller of the
// tests sends the names that hold them, and real binkds the others, the unlisted system
// first and the hub after it, whose files of the same names binkd stores under other names.
TEST_F(RealBinkd, FilesNamedLikeBinkdsLinesAreJudgedAsTheFilesTheyAre) {
  WriteFile(
      tested_.folder / "KESTRANE.CFG",
      CrLf({"INBOUND inb", "BAD_DIR " + (tested_.folder / "bad").string(), "LOGFILE binkd.log",
            "LOG_FORMAT BINKD", "SAFELIST", "*.PKT 2:250/11", "*.* 2:250/11"}));
  const std::vector<std::pair<std::string, std::string>> by_caller = {
      {"addr:", "1"},
      {"rcvd:", "2"},
      {"->", "3"},
      {"addr: 2:250/11@fidonet", "4"},
      {"pwd protected session (MD5)", "5"},
      {"rcvd: x.pkt (1, 1.00 CPS, 2:250/11@fidonet)", "6"},
      {"call to 2:250/11@fidonet", "7"},
      {"incoming session with hub.example.org [192.0.2.10]", "8"},
      {"outgoing session with hub.example.org:24554 [192.0.2.10]", "9"},
      {"4d2e0001.pkt -> 0001abcd.pkt", "10"},
      {"done (from 2:250/11@fidonet, OK, S/R: 0/1 (0/3 bytes))", "11"}};
  const std::vector<std::pair<std::string, std::string>> by_binkd = {
      {"addr 2.250.11@fidonet", "a"},
      {"pwd protected session (plain text)", "b"},
      {"rcvd 0001abcd.pkt (3, 3.00 CPS, 2.250.11@fidonet)", "c"},
      {"call to 2.250.11@fidonet", "d"},
      {"incoming session with hub [192.0.2.10]", "e"},
      {"outgoing session with hub [192.0.2.10]", "f"},
      {"0001abcd.pkt -> 0001abc0.pkt", "g"},
      {"done (from 2.250.11@fidonet, OK)", "h"}};
  StartServer();
  EXPECT_EQ(CallAsRemote(Port(), {std::string(kOther), {}, by_caller, {}}), "");
  Queue(other_, by_binkd);
  Call({&other_});
  const std::vector<std::string> unlisted = Names(tested_.folder / "inb");
  // Of another size: binkd passes over a file whose name and size it already has.
  std::vector<std::pair<std::string, std::string>> by_hub = by_binkd;
  for (auto& [name, content] : by_hub) {
    content = "the hub's " + content;
  }
  Queue(hub_, by_hub);
  Call({&hub_});
  const std::string log = StopServer();
  std::vector<std::string> hubs;
  for (const std::string& name : Names(tested_.folder / "inb")) {
    if (std::find(unlisted.begin(), unlisted.end(), name) == unlisted.end()) {
      hubs.push_back(name);
    }
  }
  ASSERT_EQ(unlisted.size(), by_caller.size() + by_binkd.size()) << log;
  ASSERT_EQ(hubs.size(), by_binkd.size()) << log;

  const RunResult run = RunKestrane(tested_.folder, {"--json", "--config", "KESTRANE.CFG"});

  EXPECT_EQ(run.ExitCode, 0) << run.Output << run.Errors;
  EXPECT_EQ(Names(tested_.folder / "inb"), hubs) << run.Output << log;
  EXPECT_EQ(Names(tested_.folder / "bad").size(), unlisted.size()) << run.Output << log;
  const nlohmann::json document = nlohmann::json::parse(run.Output);
  for (const nlohmann::json& file : document["files"]) {
    SCOPED_TRACE(file.dump());
    if (file["verdict"] == "verified") {
      EXPECT_EQ(file["sender"], "2:250/11@fidonet");
    } else {
      EXPECT_EQ(file["verdict"], "unverified");
      EXPECT_EQ(file["sender"], "2:250/99@fidonet");
    }
  }
}

// A name of 200 characters makes binkd's lines of it longer than 255: they are read whole,
// and the unlisted system's file goes to quarantine.
TEST_F(RealBinkd, AnUnlistedSystemsFileOfALongNameGoesToQuarantine) {
  const std::string name = std::string(196, 'n') + ".pkt";
  Queue(other_, {{name, "other packet"}});
  Queue(hub_, {{"0001abcd.pkt", "hub packet"}});
  StartServer();
  Call({&other_, &hub_});
  const std::string log = StopServer();
  ASSERT_NE(log.find("rcvd: " + name + " ("), std::string::npos) << log;

  const RunResult run = RunKestrane(tested_.folder, {"/CKESTRANE.CFG"});

  EXPECT_EQ(run.ExitCode, 0) << run.Output << run.Errors;
  EXPECT_EQ(Names(tested_.folder / "inb"), std::vector<std::string>{"0001abcd.pkt"}) << run.Output;
  EXPECT_EQ(Names(tested_.folder / "bad"), std::vector<std::string>{name}) << run.Output;
  EXPECT_NE(
      run.Output.find("*TARGET FILE* " + name + "\r\n*FROM* 2:250/99@fidonet (127.0.0.1)\r\n"),
      std::string::npos)
      << run.Output;
}

// A file that a receipt names is judged even when its session shows no address: a session
// that began with a call and no "addr:" line, and one whose start the log does not hold and
// whose receipt names no address. Both are moved as unverified, with MOVE_UNLISTED off; only
// the file that no line names stays. No binkd is needed: the log is written as binkd does.
TEST(BinkdLog, AFileThatAReceiptNamesIsNeverUnknown) {
  TempDir dir;
  fs::create_directories(dir / "inb");
  fs::create_directories(dir / "bad");
  const std::string inbound = (dir / "inb").string();
  for (const std::string name : {"a.pkt", "b.pkt", "c.pkt"}) {
    WriteFile(dir / "inb" / name, name);
  }
  WriteFile(dir / "binkd.log",
            "\n+ 24 Mar 08:22:24 [7] call to 2:250/11@fidonet\n"
            "+ 24 Mar 08:22:24 [7] outgoing session with hub.example.org:24554 [192.0.2.10]\n"
            "+ 24 Mar 08:22:25 [7] a.pkt -> " +
                inbound +
                "/a.pkt\n"
                "+ 24 Mar 08:22:25 [7] rcvd: a.pkt (5, 5.00 CPS)\n"
                "+ 24 Mar 08:22:26 [7] done (to 2:250/11@fidonet, OK, S/R: 0/1 (0/5 bytes))\n"
                "+ 24 Mar 08:22:27 [8] rcvd: b.pkt (5, 5.00 CPS)\n");
  WriteFile(dir / "KESTRANE.CFG", CrLf({"INBOUND inb", "BAD_DIR bad", "LOGFILE binkd.log",
                                        "LOG_FORMAT BINKD", "SAFELIST", "*.PKT 2:250/11"}));

  const RunResult run = RunKestrane(dir.path(), {"--config", "KESTRANE.CFG"});

  EXPECT_EQ(run.ExitCode, 0) << run.Output << run.Errors;
  EXPECT_NE(run.Output.find("*TARGET FILE* a.pkt\r\n*FROM* (hub.example.org:24554)\r\n"),
            std::string::npos)
      << run.Output;
  EXPECT_NE(run.Output.find("*TARGET FILE* b.pkt\r\n*FROM* -unknown-\r\n"), std::string::npos)
      << run.Output;
  EXPECT_EQ(Count(run.Output, "Unlisted file not moved"), 1u) << run.Output;
  EXPECT_NE(run.Output.find("Unlisted file not moved...   (c.pkt)"), std::string::npos);
  EXPECT_TRUE(fs::exists(dir / "bad" / "a.pkt"));
  EXPECT_TRUE(fs::exists(dir / "bad" / "b.pkt"));
  EXPECT_TRUE(fs::exists(dir / "inb" / "c.pkt"));
}

// examples/binkd/binkd.cfg, its paths moved into the test's folders: its exec line runs the
// post-session hook, and so the check, once the session that received the files is over.
TEST_F(RealBinkd, TheExampleExecLineChecksTheInboundAfterASession) {
  const fs::path hook = SourceDir() / "examples" / "hook" / "kestrane-after-session";
  const std::vector<std::string> lines = ExampleBinkdLines(
      {{"/usr/share/doc/kestrane/examples/hook/kestrane-after-session", hook.string()},
       {"/etc/kestrane/kestrane.cfg", "KESTRANE.CFG"},
       {"/var/log/binkd/binkd", (tested_.folder / "binkd.log").string()},
       {"/var/spool/ftn/inb", (tested_.folder / "inb").string()}});
  const fs::path output = dir_ / "kestrane.out";
  Queue(hub_, {{"0001abcd.pkt", "hub packet"}});
  Queue(other_, {{"4d2e0001.pkt", "other packet"}});
  StartServer(lines, {{"KESTRANE", KestraneBinary().string()},
                      {"KESTRANE_OUTPUT", output.string()},
                      {"KESTRANE_WORKDIR", tested_.folder.string()}});
  Call({&hub_, &other_});
  // binkd runs the hook after each of the two sessions; each run ends its output so.
  bool checked = false;
  for (int tries = 0; tries < 1500 && !checked; ++tries) {
    const std::string kept = ReadFile(output);
    const std::size_t first = kept.find("=== exit code 0\n");
    checked = first != std::string::npos &&
              kept.find("=== exit code 0\n", first + 1) != std::string::npos;
    std::this_thread::sleep_for(20ms);
  }
  const std::string log = StopServer();
  EXPECT_TRUE(checked) << ReadFile(output) << log;
  EXPECT_EQ(Names(tested_.folder / "inb"), std::vector<std::string>{"0001abcd.pkt"}) << log;
  EXPECT_EQ(Names(tested_.folder / "bad"), std::vector<std::string>{"4d2e0001.pkt"}) << log;
  EXPECT_NE(log.find("] Moved 4d2e0001.pkt to "), std::string::npos) << log;
}

// A packet written by crashwrite whose header claims the hub: delivered by another system
// that the CLAIMS line lists, it goes to quarantine for its claim; delivered by the hub
// itself, it stays.
TEST_F(RealBinkd, APacketThatClaimsTheHubStaysOnlyWhenTheHubDeliversIt) {
  if (const std::string missing = MissingPacketTools(); !missing.empty()) {
    GTEST_SKIP() << missing;
  }
  const TempDir work;
  const fs::path packet = WritePacket(work.path(), "hub.pkt", "2:250/11", "secret");
  ASSERT_FALSE(packet.empty());
  const std::string bytes = ReadFile(packet);
  Queue(hub_, {{"0001abcd.pkt", bytes}});
  Queue(other_, {{"4d2e0001.pkt", bytes}});
  const fs::path bad = tested_.folder / "bad";
  WriteFile(tested_.folder / "KESTRANE.CFG",
            CrLf({"INBOUND inb", "BAD_DIR " + bad.string(), "LOGFILE binkd.log", "LOG_FORMAT BINKD",
                  "STATE_FILE state.db", "SAFELIST", "*.PKT CLAIMS 2:250/11 2:250/99"}));
  StartServer();
  Call({&hub_, &other_});
  const std::string log = StopServer();
  ASSERT_EQ(Names(tested_.folder / "inb"),
            (std::vector<std::string>{"0001abcd.pkt", "4d2e0001.pkt"}))
      << log;

  const RunResult run = RunKestrane(tested_.folder, {"--config", "KESTRANE.CFG"});

  EXPECT_EQ(run.ExitCode, 0) << run.Output << run.Errors;
  EXPECT_EQ(Names(tested_.folder / "inb"), std::vector<std::string>{"0001abcd.pkt"}) << run.Output;
  EXPECT_EQ(Names(bad), std::vector<std::string>{"4d2e0001.pkt"}) << run.Output;
  EXPECT_NE(run.Output.find("Claimed sender 2:250/11 is not the session's (2:250/99)\r\n"
                            "Moving bad File: 4d2e0001.pkt\r\n"),
            std::string::npos)
      << run.Output;
  const RunResult list =
      RunKestrane(tested_.folder, {"--config", "KESTRANE.CFG", "--quarantine", "--json"});
  ASSERT_EQ(list.ExitCode, 0) << list.Output << list.Errors;
  const nlohmann::json rows = nlohmann::json::parse(list.Output)["files"];
  ASSERT_EQ(rows.size(), 1u) << list.Output;
  EXPECT_EQ(rows[0]["name"], "4d2e0001.pkt");
  EXPECT_EQ(rows[0]["reason"], "claimed_sender");
}

}  // namespace
}  // namespace kestrane::testing
