// The binkd example as Debian's binkd runs it: its systemd unit starts binkd as the user ftn
// with ProtectSystem=strict, so that only /var/log/binkd/, /var/spool/ftn/ and its state
// directory /var/lib/ftn can be written. The test gives the server that view: a mount
// namespace (unshare --mount) whose /var holds the three folders, bound from the test's own,
// with every other mount read-only, and binkd started in it as ftn (created as binkd's
// package creates it where the machine has no such user). Real binkd callers on 127.0.0.1
// then send it files, and the example's exec line runs the example hook, which runs the
// check with the example's kestrane.cfg unchanged.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "support/binkd_rig.h"
#include "support/harness.h"

namespace kestrane::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Run as root in a fresh mount namespace, with the test's folder as $1 and a command after
// it: sets up the unit's view of the file system, then runs the command as ftn.
constexpr std::string_view kUnitView = R"(set -e
folder=$1
shift
mount --make-rprivate /
mount -t tmpfs -o mode=0755 tmpfs /var
mkdir -p /var/log/binkd /var/spool/ftn /var/lib/ftn
mount --bind "$folder/log" /var/log/binkd
mount --bind "$folder/spool" /var/spool/ftn
mount --bind "$folder/lib" /var/lib/ftn
if ! getent passwd ftn >/dev/null; then
  # As binkd's package makes it: adduser --system --home /var/spool/ftn --uid 64000 --group
  cp /etc/passwd "$folder/passwd"
  cp /etc/group "$folder/group"
  echo 'ftn:x:64000:64000:Fidonet,,,:/var/spool/ftn:/bin/bash' >>"$folder/passwd"
  echo 'ftn:x:64000:' >>"$folder/group"
  mount --bind "$folder/passwd" /etc/passwd
  mount --bind "$folder/group" /etc/group
fi
chown -R ftn:ftn /var/log/binkd /var/spool/ftn /var/lib/ftn
chmod 0750 /var/log/binkd
# ProtectSystem=strict: all but the unit's folders and the kernel's file systems read-only.
awk '{ print $2 }' /proc/self/mounts | sort -u | while read -r point; do
  case $point in
    /var/log/binkd | /var/spool/ftn | /var/lib/ftn | /proc | /proc/* | /sys | /sys/* | /dev | /dev/*) ;;
    *) mount -o remount,bind,ro "$point" 2>/dev/null || true ;;
  esac
done
exec setpriv --reuid=ftn --regid=ftn --init-groups "$@"
)";

class BinkdUnit : public BinkdRig {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) {
      GTEST_SKIP() << "needs root: the unit's view of the file system is a mount namespace, "
                      "and binkd and the hook run as binkd's user ftn";
    }
    if (RunShell("command -v unshare setpriv >/dev/null && unshare --mount true").ExitCode != 0) {
      GTEST_SKIP() << "needs unshare and setpriv (util-linux), and mount namespaces";
    }
    BinkdRig::SetUp();
    if (IsSkipped()) {
      return;
    }
    // The server sees its files where Debian's binkd has them; the test sees them here.
    for (const char* folder : {"log", "spool/inb", "spool/outb", "lib", "bin", "etc"}) {
      fs::create_directories(dir_ / folder);
    }
    // What the sysop makes, as the example's kestrane.cfg says: the quarantine and the
    // register's folder.
    fs::create_directories(dir_ / "spool" / "bad");
    fs::create_directories(dir_ / "lib" / "kestrane");
    tested_.log = "/var/log/binkd/binkd";
    tested_.inbound = "/var/spool/ftn/inb";
    tested_.outbound = "/var/spool/ftn/outb";
    server_log_ = dir_ / "log" / "binkd";
    // The program and the hook where ftn may run them, and the example's kestrane.cfg as it
    // is shipped; the test's folder is ftn's to enter.
    fs::copy_file(KestraneBinary(), dir_ / "bin" / "kestrane");
    fs::copy_file(Examples() / "hook" / "kestrane-after-session",
                  dir_ / "bin" / "kestrane-after-session");
    fs::copy_file(Examples() / "binkd" / "kestrane.cfg", dir_ / "etc" / "kestrane.cfg");
    for (const fs::path& path : {dir_.path(), tested_.folder}) {
      fs::permissions(path, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                fs::perms::others_read | fs::perms::others_exec);
    }
  }

  static fs::path Examples() { return SourceDir() / "examples"; }

  // The words that run a command in the unit's view, as ftn.
  [[nodiscard]] std::vector<std::string> InTheUnit() const {
    return {"unshare", "--mount", "sh", "-c", std::string(kUnitView), "sh", dir_.path().string()};
  }

  // The example's binkd.cfg lines, the hook and kestrane.cfg at the test's copies.
  [[nodiscard]] std::vector<std::string> ExampleLines() const {
    return ExampleBinkdLines(
        {{"/usr/share/doc/kestrane/examples/hook/kestrane-after-session",
          (dir_ / "bin" / "kestrane-after-session").string()},
         {"/etc/kestrane/kestrane.cfg", (dir_ / "etc" / "kestrane.cfg").string()}});
  }

  // Three sessions, one after another: the hub's with its password (a packet and a TIC file,
  // which the example's safe list lets through), an unlisted node's without one (a packet),
  // and a stranger outside net 250 that sends nothing but a ZIP file.
  void ThreeSessions(const Environment& environment) {
    const System stranger = SystemIn(dir_ / "stranger", "2:251/99@fidonet");
    Queue(hub_, {{"0001abcd.pkt", "hub packet"}, {"nodediff.tic", "hub tic"}});
    Queue(other_, {{"4d2e0001.pkt", "other packet"}});
    Queue(stranger, {{"forged.zip", "stranger zip"}});
    Environment with_program{{"KESTRANE", (dir_ / "bin" / "kestrane").string()}};
    with_program.insert(with_program.end(), environment.begin(), environment.end());
    StartServer(ExampleLines(), with_program, InTheUnit());
    WriteCallerConfig(stranger, false);
    Call({&hub_});
    Call({&other_});
    Call({&stranger});
  }

  // Waits until every run of the hook that began has ended, in the text that `kept` reads,
  // and the quarantine holds the two files; the hook's runs as that text tells them.
  std::string WaitForTheChecks(const std::function<std::string()>& kept) {
    const std::vector<std::string> quarantined{"4d2e0001.pkt", "forged.zip"};
    std::string text;
    for (int tries = 0; tries < 1500; ++tries) {
      text = kept();
      const std::size_t started = Count(text, "=== 20");
      if (started > 0 && started == Count(text, "=== exit code") &&
          Names(dir_ / "spool" / "bad") == quarantined) {
        break;
      }
      std::this_thread::sleep_for(20ms);
    }
    return text;
  }

  static std::size_t Count(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
      ++count;
    }
    return count;
  }

  // What the example setup must have done after the three sessions.
  void ExpectTheChecksDone(const std::string& runs, const std::string& log) {
    EXPECT_EQ(Names(dir_ / "spool" / "inb"),
              (std::vector<std::string>{"0001abcd.pkt", "nodediff.tic"}))
        << runs << log;
    EXPECT_EQ(Names(dir_ / "spool" / "bad"),
              (std::vector<std::string>{"4d2e0001.pkt", "forged.zip"}))
        << runs << log;
    EXPECT_EQ(Count(runs, "=== exit code 0\n"), Count(runs, "=== exit code")) << runs;
    EXPECT_NE(runs.find(" --config " + (dir_ / "etc" / "kestrane.cfg").string() + "\n"),
              std::string::npos)
        << runs;
    EXPECT_NE(log.find("] Moved 4d2e0001.pkt to /var/spool/ftn/bad/4d2e0001.pkt\n"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("] Moved forged.zip to /var/spool/ftn/bad/forged.zip\n"), std::string::npos)
        << log;
    // The register is used where the unit lets ftn keep it.
    EXPECT_EQ(runs.find("not used"), std::string::npos) << runs;
    struct stat register_file {};
    ASSERT_EQ(::stat((dir_ / "lib" / "kestrane" / "state.db").c_str(), &register_file), 0);
    EXPECT_NE(register_file.st_uid, 0U);
  }
};

TEST_F(BinkdUnit, TheExampleHookChecksEverySessionAndKeepsItsOutputInBinkdsLogFolder) {
  ThreeSessions({});
  const fs::path output = dir_ / "log" / "kestrane.out";
  const std::string runs = WaitForTheChecks([&] { return ReadFile(output); });
  const std::string log = StopServer();
  ExpectTheChecksDone(runs, log + ReadFile(tested_.folder / "server.out"));

  // The example's configuration is sound where it is meant to run.
  std::string check;
  for (const std::string& word : InTheUnit()) {
    check += ShellQuote(word) + " ";
  }
  check += ShellQuote((dir_ / "bin" / "kestrane").string()) + " --check-config --config " +
           ShellQuote((dir_ / "etc" / "kestrane.cfg").string());
  const RunResult checked = RunShell(check);
  EXPECT_EQ(checked.ExitCode, 0) << checked.Output;
  EXPECT_EQ(checked.Output, "0 errors, 0 warnings\r\n");
}

// The output file that the hook was told to keep cannot be made under the unit: the check
// runs all the same, and its output goes to binkd's standard error.
TEST_F(BinkdUnit, TheExampleHookChecksWhenItCannotWriteItsOutput) {
  ThreeSessions({{"KESTRANE_OUTPUT", "/var/log/kestrane/kestrane.out"}});
  const fs::path binkd_output = tested_.folder / "server.out";
  const std::string runs = WaitForTheChecks([&] { return ReadFile(binkd_output); });
  const std::string log = StopServer();
  EXPECT_NE(runs.find("kestrane-after-session: cannot write /var/log/kestrane/kestrane.out; the "
                      "output goes to standard error\n"),
            std::string::npos)
      << runs;
  ExpectTheChecksDone(runs, log);
  EXPECT_NE(runs.find("Moving bad File: forged.zip\r\n"), std::string::npos) << runs;
}

// A real binkd log read as FrontDoor's names no file: the check says what it looks like, and
// a run started with --config ends with 65.
TEST_F(BinkdRig, ARealBinkdLogReadAsAFrontDoorLogIsTold) {
  Queue(hub_, {{"0001abcd.pkt", "hub packet"}});
  StartServer();
  Call({&hub_});
  StopServer();
  fs::create_directories(tested_.folder / "bad");
  WriteFile(tested_.folder / "K.CFG",
            "INBOUND inb\nBAD_DIR bad\nLOGFILE binkd.log\nSAFELIST\n*.PKT 2:250/11\n");
  const RunResult checked = RunKestrane(tested_.folder, {"--check-config", "--config", "K.CFG"});
  EXPECT_EQ(checked.ExitCode, 78);
  EXPECT_NE(checked.Output.find("K.CFG:3: error: LOGFILE looks like a binkd log: set LOG_FORMAT "
                                "BINKD\r\n"),
            std::string::npos)
      << checked.Output;
  const RunResult run = RunKestrane(tested_.folder, {"--config", "K.CFG"});
  EXPECT_EQ(run.ExitCode, 65) << run.Output << run.Errors;
  EXPECT_NE(run.Errors.find("K.CFG:3: warning: LOGFILE looks like a binkd log"), std::string::npos)
      << run.Errors;
  EXPECT_EQ(Names(tested_.folder / "inb"), std::vector<std::string>{"0001abcd.pkt"});
}

}  // namespace
}  // namespace kestrane::testing
