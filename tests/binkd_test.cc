// Kestrane against a real binkd: three binkd processes on the loopback interface, the tested
// system's server and two systems that call it, a hub with a session password and an
// unlisted system without one. Kestrane then checks the tested system's inbound with the log
// its binkd wrote. Every process is bounded in time: the callers end by themselves when their
// outbound is sent (and are killed after a minute), the server is stopped at the end.
// Skipped only where binkd is not installed.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/harness.h"

namespace kestrane::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr std::string_view kTested = "2:250/1@fidonet";
constexpr std::string_view kHub = "2:250/11@fidonet";
constexpr std::string_view kOther = "2:250/99@fidonet";
// The tested system's outbound name for its own address, 2:250/1: net and node in hex.
constexpr std::string_view kFlowFile = "00fa0001.flo";

// binkd from PATH, or from the system folders that a user's PATH often lacks.
std::optional<fs::path> FindBinkd() {
  std::vector<fs::path> folders;
  std::istringstream path(std::getenv("PATH") != nullptr ? std::getenv("PATH") : "");
  for (std::string folder; std::getline(path, folder, ':');) {
    folders.emplace_back(folder);
  }
  folders.emplace_back("/usr/sbin");
  folders.emplace_back("/usr/local/sbin");
  for (const fs::path& folder : folders) {
    const fs::path binkd = folder / "binkd";
    if (!folder.empty() && access(binkd.c_str(), X_OK) == 0) {
      return binkd;
    }
  }
  return std::nullopt;
}

// A TCP port of 127.0.0.1 that was free a moment ago: bound to port 0, read, let go.
int FreeLoopbackPort() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) {
    return 0;
  }
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  socklen_t length = sizeof address;
  int port = 0;
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
    port = ntohs(address.sin_port);
  }
  close(fd);
  return port;
}

// One binkd process, its output in a file. Whatever still runs at the end is killed.
class Binkd {
 public:
  Binkd(const fs::path& binkd, const std::vector<std::string>& arguments, const fs::path& output,
        const Environment& environment = {}) {
    std::vector<std::string> words{binkd.string()};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words) {
      argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    pid_ = fork();
    if (pid_ == 0) {
      for (const auto& [name, value] : environment) {
        setenv(name.c_str(), value.c_str(), 1);
      }
      const FILE* out = freopen(output.c_str(), "w", stdout);
      const FILE* err = freopen(output.c_str(), "a", stderr);
      const FILE* in = freopen("/dev/null", "r", stdin);
      if (out != nullptr && err != nullptr && in != nullptr) {
        execv(argv[0], argv.data());
      }
      _exit(127);
    }
  }
  ~Binkd() { Stop(); }
  Binkd(const Binkd&) = delete;
  Binkd& operator=(const Binkd&) = delete;

  // The exit code once the process has ended within `limit`; killed and -1 when it had not.
  int Wait(std::chrono::seconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (pid_ > 0 && std::chrono::steady_clock::now() < end) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      std::this_thread::sleep_for(20ms);
    }
    Stop();
    return -1;
  }
  [[nodiscard]] bool Running() { return pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) == 0; }
  // SIGTERM, and SIGKILL when it has not ended 10 s later.
  void Stop() {
    if (pid_ <= 0) {
      return;
    }
    kill(pid_, SIGTERM);
    for (int tries = 0; tries < 500; ++tries) {
      if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
        pid_ = -1;
        return;
      }
      std::this_thread::sleep_for(20ms);
    }
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
};

// One FidoNet system run by binkd, in a folder of its own: binkd.cfg, binkd.log, the inbound
// inb, the outbound outb and the files it sends in files.
struct System {
  fs::path folder;
  std::string address;
};

void WriteConfig(const System& system, const std::vector<std::string>& lines) {
  std::string text = "domain fidonet " + (system.folder / "outb").string() + " 2\n" + "address " +
                     system.address + "\n" + "sysname \"Test " + system.address + "\"\n" +
                     "location \"Loopback\"\nsysop \"Test\"\nnodeinfo 115200,TCP,BINKP\n" + "log " +
                     (system.folder / "binkd.log").string() + "\nloglevel 4\nconlog 0\n" +
                     "inbound " + (system.folder / "inb").string() + "\n" + "inbound-nonsecure " +
                     (system.folder / "inb").string() + "\n";
  for (const std::string& line : lines) {
    text += line + "\n";
  }
  fs::create_directories(system.folder / "inb");
  fs::create_directories(system.folder / "outb");
  WriteFile(system.folder / "binkd.cfg", text);
}

// The files that `from` sends to the tested system on its next call: name and content.
void Queue(const System& from, const std::vector<std::pair<std::string, std::string>>& files) {
  std::string flow;
  for (const auto& [name, content] : files) {
    const fs::path file = from.folder / "files" / name;
    WriteFile(file, content);
    flow += file.string() + "\n";
  }
  WriteFile(from.folder / "outb" / std::string(kFlowFile), flow);
}

class RealBinkd : public ::testing::Test {
 protected:
  void SetUp() override {
    binkd_ = FindBinkd();
    if (!binkd_) {
      GTEST_SKIP() << "binkd is not installed (apt-get install binkd)";
    }
    tested_ = {dir_ / "tested", std::string(kTested)};
    hub_ = {dir_ / "hub", std::string(kHub)};
    other_ = {dir_ / "other", std::string(kOther)};
    fs::create_directories(tested_.folder / "bad");
    WriteFile(
        tested_.folder / "KESTRANE.CFG",
        CrLf({"INBOUND inb", "BAD_DIR " + (tested_.folder / "bad").string(), "LOGFILE binkd.log",
              "LOG_FORMAT BINKD", "SAFELIST", "*.PKT 2:250/11", "*.TIC SECURE 2:250/11"}));
  }

  // The tested system's server on a free loopback port; the callers are configured for it.
  // A port taken between its choice and binkd's bind is chosen anew.
  // `lines` go into the tested system's binkd.cfg, `environment` to its binkd.
  void StartServer(const std::vector<std::string>& lines = {},
                   const Environment& environment = {}) {
    for (int attempt = 0; attempt < 3 && !server_; ++attempt) {
      const int port = FreeLoopbackPort();
      ASSERT_NE(port, 0) << "no port of 127.0.0.1 is free";
      const std::string at = "127.0.0.1:" + std::to_string(port);
      std::vector<std::string> own{"iport " + std::to_string(port), "listen 127.0.0.1",
                                   "node " + hub_.address + " - secret"};
      own.insert(own.end(), lines.begin(), lines.end());
      WriteConfig(tested_, own);
      WriteConfig(hub_, {"node " + tested_.address + " " + at + " secret"});
      WriteConfig(other_, {"node " + tested_.address + " " + at + " -"});
      server_.emplace(*binkd_, std::vector<std::string>{"-q", "-s", Config(tested_)},
                      tested_.folder / "server.out", environment);
      if (!WaitForListening()) {
        server_.reset();
      }
    }
    ASSERT_TRUE(server_) << ReadFile(tested_.folder / "binkd.log");
  }

  [[nodiscard]] static std::string Config(const System& system) {
    return (system.folder / "binkd.cfg").string();
  }

  // The server logs its listening socket once it has bound it.
  bool WaitForListening() {
    for (int tries = 0; tries < 500; ++tries) {
      if (ReadFile(tested_.folder / "binkd.log").find("listen on 127.0.0.1:") !=
          std::string::npos) {
        return true;
      }
      if (!server_->Running()) {
        return false;
      }
      std::this_thread::sleep_for(20ms);
    }
    return false;
  }

  // Runs the callers at the same time; each must end by itself after its session.
  void Call(const std::vector<const System*>& callers) {
    std::vector<std::unique_ptr<Binkd>> running;
    for (const System* caller : callers) {
      running.push_back(
          std::make_unique<Binkd>(*binkd_, std::vector<std::string>{"-q", "-p", Config(*caller)},
                                  caller->folder / "client.out"));
    }
    for (std::size_t i = 0; i < running.size(); ++i) {
      EXPECT_EQ(running[i]->Wait(60s), 0) << ReadFile(callers[i]->folder / "binkd.log");
    }
  }

  // The tested system's binkd log once its server has stopped: everything is written.
  std::string StopServer() {
    server_.reset();
    return ReadFile(tested_.folder / "binkd.log");
  }

  [[nodiscard]] std::vector<std::string> Names(const fs::path& folder) const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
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

  TempDir dir_;
  std::optional<fs::path> binkd_;
  System tested_;
  System hub_;
  System other_;
  std::optional<Binkd> server_;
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

// examples/binkd/binkd.cfg, its paths moved into the test's folders: its exec line runs the
// post-session hook, and so the check, once the session that received the files is over.
TEST_F(RealBinkd, TheExampleExecLineChecksTheInboundAfterASession) {
  std::string fragment = ReadFile(SourceDir() / "examples" / "binkd" / "binkd.cfg");
  const fs::path hook = SourceDir() / "examples" / "hook" / "kestrane-after-session";
  for (const auto& [from, to] :
       {std::pair<std::string, std::string>{
            "/usr/share/doc/kestrane/examples/hook/kestrane-after-session", hook.string()},
        {"/etc/kestrane/kestrane.cfg", "KESTRANE.CFG"},
        {"/var/log/binkd/binkd", (tested_.folder / "binkd.log").string()},
        {"/var/spool/ftn/inb", (tested_.folder / "inb").string()}}) {
    for (std::size_t at; (at = fragment.find(from)) != std::string::npos;) {
      fragment.replace(at, from.size(), to);
    }
  }
  std::vector<std::string> lines;
  std::istringstream text(fragment);
  for (std::string line; std::getline(text, line);) {
    lines.push_back(line);
  }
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

}  // namespace
}  // namespace kestrane::testing
