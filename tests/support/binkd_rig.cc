/*
 * Runs real binkd processes for the end-to-end tests, each held by a Binkd object that forks in
 * its constructor and stops the child in its destructor. A test starts the server first, since
 * that step picks the port and writes it into the callers' configurations; it then queues files,
 * runs the callers and stops the server to read its complete log. Processes and test share only
 * the files in the systems' folders, so progress is judged by polling the log and the process
 * state.
 */
#include "support/binkd_rig.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <thread>

namespace kestrane::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The tested system's outbound name for its own address, 2:250/1: net and node in hex.
constexpr std::string_view kFlowFile = "00fa0001.flo";

// A TCP port of 127.0.0.1 that was free a moment ago: bound to port 0, read, let go.
int FreeLoopbackPort() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  // 0 stands for failure here and below, when bind or getsockname fails; StartServer asserts that
  // it got another value.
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

}  // namespace

std::optional<fs::path> FindBinkd() {
  std::vector<fs::path> folders;
  // An unset PATH reads as empty, which leaves only the two system folders. They come last, so a
  // binkd in PATH wins.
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

Binkd::Binkd(const fs::path& binkd, const std::vector<std::string>& arguments,
             const fs::path& output, const Environment& environment,
             const std::vector<std::string>& launcher) {
  std::vector<std::string> words = launcher;
  words.push_back(binkd.string());
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& word : words) {
    // These pointers go into the strings of `words`, which must not change from here until execvp.
    argv.push_back(word.data());
  }
  argv.push_back(nullptr);
  pid_ = fork();
  if (pid_ == 0) {
    // Set in the child only, so the test's own environment stays as it was. It precedes execvp, so
    // a PATH given here also decides where the program is found.
    for (const auto& [name, value] : environment) {
      setenv(name.c_str(), value.c_str(), 1);
    }
    const FILE* out = freopen(output.c_str(), "w", stdout);
    // Opened for appending, because a second "w" would empty the file that stdout has just opened.
    const FILE* err = freopen(output.c_str(), "a", stderr);
    const FILE* in = freopen("/dev/null", "r", stdin);
    if (out != nullptr && err != nullptr && in != nullptr) {
      execvp(argv[0], argv.data());
    }
    // Reached only when a redirection or execvp failed. _exit skips the exit handlers and stdio
    // buffers copied from the test process; Wait reports the 127.
    _exit(127);
  }
}

int Binkd::Wait(std::chrono::seconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (pid_ > 0 && std::chrono::steady_clock::now() < end) {
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      // A death by signal is reported above 128: SIGKILL, 9, gives 137, so it can't pass for a
      // clean exit.
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    std::this_thread::sleep_for(20ms);
  }
  // Also reached when fork failed or the process was already collected; Stop then does nothing and
  // the result is still -1.
  Stop();
  return -1;
}

bool Binkd::Running() {
  return pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) == 0;
}

void Binkd::Stop() {
  if (pid_ <= 0) {
    return;
  }
  kill(pid_, SIGTERM);
  // 500 tries of 20 ms make the 10 s of grace.
  for (int tries = 0; tries < 500; ++tries) {
    if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
      pid_ = -1;
      return;
    }
    std::this_thread::sleep_for(20ms);
  }
  kill(pid_, SIGKILL);
  // This wait may block, since SIGKILL cannot be caught or ignored. It collects the child, so no
  // zombie is left.
  waitpid(pid_, nullptr, 0);
  pid_ = -1;
}

System SystemIn(const fs::path& folder, std::string_view address) {
  System system{folder, std::string(address), folder / "binkd.log", folder / "inb",
                folder / "outb"};
  fs::create_directories(system.inbound);
  fs::create_directories(system.outbound);
  return system;
}

void WriteConfig(const System& system, const std::vector<std::string>& lines) {
  // Secure and non-secure inbound are the same folder, so a test finds received files in one place
  // whether or not the session had a password.
  std::string text = "domain fidonet " + system.outbound.string() + " 2\n" + "address " +
                     system.address + "\n" + "sysname \"Test " + system.address + "\"\n" +
                     "location \"Loopback\"\nsysop \"Test\"\nnodeinfo 115200,TCP,BINKP\n" + "log " +
                     system.log.string() + "\nloglevel 4\nconlog 0\n" + "inbound " +
                     system.inbound.string() + "\n" + "inbound-nonsecure " +
                     system.inbound.string() + "\n";
  for (const std::string& line : lines) {
    text += line + "\n";
  }
  fs::create_directories(system.folder);
  WriteFile(system.folder / "binkd.cfg", text);
}

void Queue(const System& from, const std::vector<std::pair<std::string, std::string>>& files) {
  std::string flow;
  for (const auto& [name, content] : files) {
    const fs::path file = from.folder / "files" / name;
    WriteFile(file, content);
    flow += file.string() + "\n";
  }
  // The flow file holds one path per line and is named for 2:250/1, so the queue serves only calls
  // to the tested system.
  WriteFile(from.outbound / std::string(kFlowFile), flow);
}

std::vector<std::string> ExampleBinkdLines(
    const std::vector<std::pair<std::string, std::string>>& replacements) {
  std::string fragment = ReadFile(SourceDir() / "examples" / "binkd" / "binkd.cfg");
  for (const auto& [from, to] : replacements) {
    // The search resumes behind the inserted text, so a `to` that contains its `from` is not
    // replaced again: "a" to "aa" turns "aba" into "aabaa". Pairs apply in order, later ones also
    // to the results of earlier ones. `from` must not be empty, or the loop would not end.
    for (std::size_t at = 0; (at = fragment.find(from, at)) != std::string::npos; at += to.size()) {
      fragment.replace(at, from.size(), to);
    }
  }
  std::vector<std::string> lines;
  std::istringstream text(fragment);
  for (std::string line; std::getline(text, line);) {
    lines.push_back(line);
  }
  return lines;
}

void BinkdRig::SetUp() {
  binkd_ = FindBinkd();
  if (!binkd_) {
    // Returns from SetUp and keeps the test body from running, so the rest may rely on binkd_
    // having a value.
    GTEST_SKIP() << "binkd is not installed (apt-get install binkd)";
  }
  tested_ = SystemIn(dir_ / "tested", kTested);
  hub_ = SystemIn(dir_ / "hub", kHub);
  other_ = SystemIn(dir_ / "other", kOther);
  // Only a default: a test whose server sees other paths changes it before StartServer, which
  // reads this log.
  server_log_ = tested_.log;
}

void BinkdRig::StartServer(const std::vector<std::string>& lines, const Environment& environment,
                           const std::vector<std::string>& launcher) {
  // A server still held makes the loop do nothing. Each attempt takes a new port and so rewrites
  // all three configurations.
  for (int attempt = 0; attempt < 3 && !server_; ++attempt) {
    port_ = FreeLoopbackPort();
    ASSERT_NE(port_, 0) << "no port of 127.0.0.1 is free";
    // The hub's password must equal the one WriteCallerConfig writes. Nothing is added here for
    // the other system; a test that wants a line for it passes it in `lines`.
    std::vector<std::string> own{"iport " + std::to_string(port_), "listen 127.0.0.1",
                                 "node " + hub_.address + " - secret"};
    own.insert(own.end(), lines.begin(), lines.end());
    WriteConfig(tested_, own);
    WriteCallerConfig(hub_, true);
    WriteCallerConfig(other_, false);
    server_.emplace(*binkd_, std::vector<std::string>{"-q", "-s", Config(tested_)},
                    tested_.folder / "server.out", environment, launcher);
    if (!WaitForListening()) {
      server_.reset();
    }
  }
  ASSERT_TRUE(server_) << ReadFile(server_log_) << ReadFile(tested_.folder / "server.out");
}

void BinkdRig::WriteCallerConfig(const System& caller, bool with_password) const {
  WriteConfig(caller, {"node " + tested_.address + " 127.0.0.1:" + std::to_string(port_) +
                       (with_password ? " secret" : " -")});
}

bool BinkdRig::WaitForListening() {
  for (int tries = 0; tries < 500; ++tries) {
    // Waits up to about 10 s for the line. A false result, from an ended process or from running
    // out of tries, makes StartServer try another port.
    if (ReadFile(server_log_).find("listen on 127.0.0.1:") != std::string::npos) {
      return true;
    }
    if (!server_->Running()) {
      return false;
    }
    std::this_thread::sleep_for(20ms);
  }
  return false;
}

void BinkdRig::Call(const std::vector<const System*>& callers) {
  // Held by pointer because a Binkd can be neither copied nor moved, which a growing vector would
  // need.
  std::vector<std::unique_ptr<Binkd>> running;
  for (const System* caller : callers) {
    running.push_back(std::make_unique<Binkd>(*binkd_,
                                              std::vector<std::string>{"-q", "-p", Config(*caller)},
                                              caller->folder / "client.out"));
  }
  // Waiting starts only after all callers have been started, so their sessions can overlap. The 60
  // s count from each caller's own Wait, not from its start. EXPECT lets the loop go on to the
  // remaining callers after a failure.
  for (std::size_t i = 0; i < running.size(); ++i) {
    EXPECT_EQ(running[i]->Wait(60s), 0) << ReadFile(callers[i]->log);
  }
}

std::string BinkdRig::StopServer() {
  // Destroying the Binkd runs Stop, which returns after the process is gone; reading the log
  // earlier could miss its last lines.
  server_.reset();
  return ReadFile(server_log_);
}

std::vector<std::string> BinkdRig::Names(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  // directory_iterator promises no order, so sorting lets tests compare against a fixed list.
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace kestrane::testing
