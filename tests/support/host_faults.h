// Tools for the tests that put the running binary under the host's faults and rivals: small
// file systems mounted inside a test's folder, a run that is held at a chosen console line
// while the test changes the world under it, and the reading of a mailer log afterwards.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/harness.h"
#include "support/lines.h"

namespace kestrane::testing::host {

namespace fs = std::filesystem;

// A tmpfs mounted on `at` for the life of the object. Mounting needs the superuser (or a
// container that allows it); ok() says whether it worked, and why not.
class ScopedMount {
 public:
  ScopedMount(const fs::path& at, const std::string& options, unsigned long flags = 0) : at_(at) {
    fs::create_directories(at);
    if (::mount("tmpfs", at.c_str(), "tmpfs", flags, options.c_str()) == 0) {
      mounted_ = true;
    } else {
      why_ = std::string("mount -t tmpfs -o ") + options + " " + at.string() + ": " +
             std::strerror(errno);
    }
  }
  ~ScopedMount() { Unmount(); }
  ScopedMount(const ScopedMount&) = delete;
  ScopedMount& operator=(const ScopedMount&) = delete;

  [[nodiscard]] bool ok() const { return mounted_; }
  [[nodiscard]] const std::string& why() const { return why_; }

  // Makes the mounted file system read-only from now on.
  [[nodiscard]] bool RemountReadOnly() {
    return ::mount("tmpfs", at_.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, nullptr) == 0;
  }

  void Unmount() {
    if (mounted_ && ::umount2(at_.c_str(), 0) != 0) {
      (void)::umount2(at_.c_str(), MNT_DETACH);
    }
    mounted_ = false;
  }

 private:
  fs::path at_;
  bool mounted_ = false;
  std::string why_;
};

constexpr std::size_t kPage = 4096;

// Fills the file system of `folder` with one file until the disk is full, then gives back
// `pages_left` pages by cutting the filler, so exactly that much room is left.
inline void FillDisk(const fs::path& folder, std::size_t pages_left) {
  const fs::path filler = folder / "FILLER.DAT";
  const int fd = ::open(filler.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) {
    return;
  }
  const std::string block(kPage, 'F');
  off_t size = 0;
  for (;;) {
    const ssize_t n = ::write(fd, block.data(), block.size());
    if (n <= 0) {
      break;
    }
    size += n;
  }
  size -= static_cast<off_t>(size % kPage);
  const off_t cut = static_cast<off_t>(pages_left * kPage);
  (void)::ftruncate(fd, size > cut ? size - cut : 0);
  ::close(fd);
}

// The binary, run with its standard output on a pipe of one page that the test has filled
// so far that the run's console output fits exactly up to `held_before`, the text the run
// writes before the line it must wait at. Its next console line then blocks until the test
// lets it go. With KESTRANE_LINE_BUFFERED set every console line is one write of at most a
// page, which a pipe takes whole or not at all, so the run waits exactly before that line
// and has done nothing the line announces.
class HeldRun {
 public:
  HeldRun(const fs::path& directory, const std::string& held_before,
          const Environment& environment = {})
      : held_before_(held_before) {
    std::array<int, 2> fds{};
    if (::pipe2(fds.data(), O_CLOEXEC) != 0) {
      why_ = "pipe failed";
      return;
    }
    read_fd_ = fds[0];
    const int write_fd = fds[1];
    if (::fcntl(write_fd, F_SETPIPE_SZ, static_cast<int>(kPage)) != static_cast<int>(kPage) ||
        held_before.size() >= kPage) {
      why_ = "a pipe of one page cannot be had";
      ::close(write_fd);
      return;
    }
    filler_ = kPage - held_before.size();
    const std::string filler(filler_, '#');
    if (::write(write_fd, filler.data(), filler.size()) != static_cast<ssize_t>(filler.size())) {
      why_ = "the pipe would not take the filler";
      ::close(write_fd);
      return;
    }
    Environment held = environment;
    held.emplace_back("KESTRANE_LINE_BUFFERED", "1");
    // Standard error stays the test's own.
    pid_ = SpawnKestrane(directory, {}, held, write_fd, STDERR_FILENO);
    ::close(write_fd);
  }

  ~HeldRun() {
    if (pid_ > 0 && !reaped_) {
      ::kill(pid_, SIGKILL);
      int status = 0;
      ::waitpid(pid_, &status, 0);
    }
    if (read_fd_ >= 0) {
      ::close(read_fd_);
    }
  }
  HeldRun(const HeldRun&) = delete;
  HeldRun& operator=(const HeldRun&) = delete;

  [[nodiscard]] const std::string& why() const { return why_; }

  // True once the run has written everything before the held line and waits; false when
  // it ended before that, or did not get there within half a minute.
  [[nodiscard]] bool WaitUntilHeld() {
    if (pid_ <= 0) {
      return false;
    }
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < give_up) {
      int queued = 0;
      if (::ioctl(read_fd_, FIONREAD, &queued) == 0 && queued == static_cast<int>(kPage)) {
        return true;
      }
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        reaped_ = true;
        status_ = status;
        return false;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
  }

  // Lets the run go on, reads the rest of its output and waits for its end (killing it
  // after half a minute). The filler is not part of the output.
  RunResult Finish() {
    RunResult result;
    if (pid_ <= 0) {
      return result;
    }
    std::string bytes;
    std::array<char, 65536> chunk{};
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    ::fcntl(read_fd_, F_SETFL, O_NONBLOCK);
    for (;;) {
      const ssize_t got = ::read(read_fd_, chunk.data(), chunk.size());
      if (got > 0) {
        bytes.append(chunk.data(), static_cast<std::size_t>(got));
        continue;
      }
      if (got == 0) {
        break;
      }
      if (std::chrono::steady_clock::now() > give_up) {
        ::kill(pid_, SIGKILL);
        bytes += "(killed: the run did not end)";
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (!reaped_) {
      ::waitpid(pid_, &status_, 0);
      reaped_ = true;
    }
    result.Output = bytes.substr(std::min(filler_, bytes.size()));
    result.ExitCode = ExitCodeOf(status_);
    return result;
  }

 private:
  std::string held_before_;
  std::string why_;
  int read_fd_ = -1;
  pid_t pid_ = -1;
  bool reaped_ = false;
  int status_ = 0;
  std::size_t filler_ = 0;
};

// Waits (at most half a minute) until the file ends with `ending`: a held run may still be
// finishing the entry it made before the line it waits at.
[[nodiscard]] inline bool WaitUntilFileEnds(const fs::path& file, const std::string& ending) {
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < give_up) {
    if (ReadFile(file).ends_with(ending)) {
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

// The program's own lines in a log, with the clock taken out: "! 04:30:31  Moved X"
// becomes "! Moved X" and the header keeps only its fixed part, so whole logs compare.
inline std::vector<std::string> WithoutClock(const std::vector<std::string>& lines) {
  std::vector<std::string> result;
  for (const std::string& line : lines) {
    if (line.size() >= 12 && line.starts_with("! ") && line.substr(10, 2) == "  ") {
      result.push_back("! " + line.substr(12));
    } else if (line.starts_with("----------  ") && line.ends_with(", KESTRANE 2.00")) {
      result.push_back("----------  (date), KESTRANE 2.00");
    } else {
      result.push_back(line);
    }
  }
  return result;
}

// What a run added to a log behind `before`, with the clock taken out; a log that lost
// its own lines says so.
inline std::vector<std::string> Logged(const std::string& before, const std::string& after) {
  return WithoutClock(AddedLines(before, after));
}

// The names in a folder, in byte order; none when the folder is not there.
inline std::vector<std::string> Names(const fs::path& folder) {
  std::vector<std::string> names;
  std::error_code ignored;
  for (const auto& entry : fs::directory_iterator(folder, ignored)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// A stored report's text: the twelve lines of the letter and the sender's Address line after
// its From line.
inline constexpr std::size_t kReportLines = 13;

// The text lines of a stored message, after its 190-byte header and the CR LF behind it.
inline std::vector<std::string> MessageLines(const fs::path& file) {
  const std::string message = ReadFile(file);
  return message.size() < 192 ? std::vector<std::string>{} : CrLfLines(message.substr(192));
}

inline const std::vector<std::string> kBanner = {"Kestrane v2.00",
                                                 "Kestrane for versions 1.99/2.00", ""};

// The system the host tests share: files in IN, quarantine in BAD, the mailer's log FD.LOG,
// reports in NETMAIL; only 2:250/11 may send .ZIP files.
inline const std::string kConfig =
    "INBOUND IN\r\nBAD_DIR BAD\r\nLOGFILE FD.LOG\r\nNETPATH NETMAIL\r\nNETMESSAGE\r\n"
    "SYSOP Anna Berg\r\nNET 250\r\nNODE 10\r\nSAFELIST\r\n*.ZIP 2:250/11\r\n";
inline const std::vector<std::string> kDateLine = {"----------  Sun 05 May 91, FrontDoor 2.00"};
inline const std::vector<std::string> kScanStart = {"Checking IN......", "",
                                                    "Reading Log File.......", ""};
// The run's separator and header in the mailer's log, with the date taken out.
inline const std::vector<std::string> kHeader = {"  ", "----------  (date), KESTRANE 2.00"};

// A mailer session in the log: the connect line, the sysop line and one received line for
// each file.
inline std::vector<std::string> Session(const std::string& time, const std::string& system,
                                        const std::string& address, const std::string& sysop,
                                        const std::vector<std::string>& files) {
  std::vector<std::string> lines = {"+ " + time + "  " + system + "  " + address,
                                    "= " + time + "  SYSOP: " + sysop};
  for (const std::string& file : files) {
    lines.push_back("* " + time + "  RCVD " + file + " (12 bytes)");
  }
  lines.push_back("+ " + time + "  Session completed");
  return lines;
}

inline std::vector<std::string> Joined(std::vector<std::string> first,
                                       const std::vector<std::string>& second) {
  first.insert(first.end(), second.begin(), second.end());
  return first;
}

// The mailer's log: every named file came from a system the safe list does not hold.
inline std::vector<std::string> UnlistedSession(const std::vector<std::string>& files) {
  return Session("04:30:25", "Night Owl, Nowhere", "2:250/99@fidonet", "Pete Rask", files);
}

// The scan's lines for files of the unlisted session.
inline std::vector<std::string> Marks(const std::vector<std::string>& files) {
  std::vector<std::string> lines;
  for (const std::string& file : files) {
    lines.insert(lines.end(), {"*TARGET FILE* " + file,
                               "*FROM* Night Owl, Nowhere  2:250/99@Fidonet (Pete Rask)", ""});
  }
  return lines;
}

}  // namespace kestrane::testing::host
