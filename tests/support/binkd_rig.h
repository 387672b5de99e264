// A real binkd on the loopback interface for the end-to-end tests: the tested system's
// server and the systems that call it, each a binkd process in a folder of its own. Every
// process is bounded in time: the callers end by themselves when their outbound is sent (and
// are killed after a minute), the server is stopped at the end. A test that uses the rig is
// skipped where binkd is not installed.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/harness.h"

namespace kestrane::testing {

inline constexpr std::string_view kTested = "2:250/1@fidonet";
inline constexpr std::string_view kHub = "2:250/11@fidonet";
inline constexpr std::string_view kOther = "2:250/99@fidonet";

// binkd from PATH, or from the system folders that a user's PATH often lacks.
[[nodiscard]] std::optional<std::filesystem::path> FindBinkd();

// One process, its output in a file: `launcher` (the words of a program that runs the
// rest, such as unshare), then binkd and its arguments. Whatever still runs at the end is
// stopped.
class Binkd {
 public:
  Binkd(const std::filesystem::path& binkd, const std::vector<std::string>& arguments,
        const std::filesystem::path& output, const Environment& environment = {},
        const std::vector<std::string>& launcher = {});
  ~Binkd() { Stop(); }
  Binkd(const Binkd&) = delete;
  Binkd& operator=(const Binkd&) = delete;

  // The exit code once the process has ended within `limit`; stopped and -1 when it had not.
  int Wait(std::chrono::seconds limit);
  [[nodiscard]] bool Running();
  // SIGTERM, and SIGKILL when it has not ended 10 s later.
  void Stop();

 private:
  pid_t pid_ = -1;
};

// One FidoNet system run by binkd: its binkd.cfg in `folder`, and the log, inbound and
// outbound that binkd.cfg names, which are in `folder` unless a test puts them elsewhere.
struct System {
  std::filesystem::path folder;
  std::string address;
  std::filesystem::path log;
  std::filesystem::path inbound;
  std::filesystem::path outbound;
};

// A system whose log (binkd.log), inbound (inb) and outbound (outb) are in its folder,
// made with the folders.
[[nodiscard]] System SystemIn(const std::filesystem::path& folder, std::string_view address);

// The system's binkd.cfg, with `lines` after its own.
void WriteConfig(const System& system, const std::vector<std::string>& lines);
// The files that `from` sends to the tested system on its next call: name and content.
void Queue(const System& from, const std::vector<std::pair<std::string, std::string>>& files);

// The lines of the example's binkd.cfg (examples/binkd/binkd.cfg), every `from` of the
// replacements replaced by its `to`.
[[nodiscard]] std::vector<std::string> ExampleBinkdLines(
    const std::vector<std::pair<std::string, std::string>>& replacements);

// The tested system, 2:250/1, whose server the callers call: the hub, 2:250/11, with the
// session password "secret", and another system, 2:250/99, without one.
class BinkdRig : public ::testing::Test {
 protected:
  void SetUp() override;

  // The tested system's server on a free loopback port; the callers are configured for it.
  // A port taken between its choice and binkd's bind is chosen anew. `lines` go into the
  // tested system's binkd.cfg, `environment` to its binkd, which `launcher` starts.
  void StartServer(const std::vector<std::string>& lines = {}, const Environment& environment = {},
                   const std::vector<std::string>& launcher = {});
  // A caller of the tested system's server, which runs: its binkd.cfg names the server.
  void WriteCallerConfig(const System& caller, bool with_password) const;
  // Runs the callers at the same time; each must end by itself after its session.
  void Call(const std::vector<const System*>& callers);
  // The tested system's binkd log once its server has stopped: everything is written.
  std::string StopServer();

  [[nodiscard]] static std::string Config(const System& system) {
    return (system.folder / "binkd.cfg").string();
  }
  // The names in a folder, in byte order.
  [[nodiscard]] static std::vector<std::string> Names(const std::filesystem::path& folder);
  // The server's loopback port, for a caller of the test's own.
  [[nodiscard]] int Port() const { return port_; }

  TempDir dir_;
  std::optional<std::filesystem::path> binkd_;
  System tested_;
  System hub_;
  System other_;
  // Where the test reads the server's log: the tested system's log, unless the server sees
  // its files at other paths than the test does.
  std::filesystem::path server_log_;
  std::optional<Binkd> server_;

 private:
  // The server logs its listening socket once it has bound it.
  bool WaitForListening();

  int port_ = 0;
};

}  // namespace kestrane::testing
