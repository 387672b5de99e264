// The two machines the platform tests run against, behind one small set-up interface: the
// in-memory DOS machine, and the POSIX host in a fresh temporary directory mapped as drive C
// (KESTRANE_DRIVE_C), which is removed, and the variable restored, afterwards.
#pragma once

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

#include "platform/memory_dos.h"
#include "platform/posix_dos.h"
#include "support/host_scopes.h"

namespace kestrane::testing {

class MemoryMachine {
 public:
  platform::Dos& dos() { return dos_; }
  void AddDirectory(std::string_view path) { dos_.AddDirectory(path); }
  void AddFile(std::string_view path, std::string_view content) { dos_.AddFile(path, content); }
  // Hidden on DOS by its attribute; the name begins with "." so the host agrees.
  void AddHiddenFile(std::string_view path) { dos_.AddFile(path, "", platform::kHidden); }
  // An entry that is not a regular file.
  void AddSpecialEntry(std::string_view path) { dos_.AddSpecialEntry(path); }
  // The entry belongs to another user; false when the machine cannot do that.
  bool GiveToAnotherUser(std::string_view path) {
    dos_.SetOwnedByAnotherUser(path);
    return true;
  }
  // Standard output on a terminal or redirected, until RestoreOutput; false when the
  // machine cannot do that.
  bool PutOutputOnTerminal(bool terminal) {
    dos_.SetOutputIsTerminal(terminal);
    return true;
  }
  void RestoreOutput() { dos_.SetOutputIsTerminal(true); }

 private:
  platform::MemoryDos dos_;
};

// A fresh temporary folder that is drive C (KESTRANE_DRIVE_C) for the life of the object.
class HostDriveC {
 public:
  HostDriveC() : drive_("KESTRANE_DRIVE_C", root_.path().string()) {}
  [[nodiscard]] const std::filesystem::path& path() const { return root_.path(); }

 private:
  TempDir root_;
  ScopedVariable drive_;
};

class HostMachine {
 public:
  platform::Dos& dos() { return dos_; }
  void AddDirectory(std::string_view path) { std::filesystem::create_directories(HostPath(path)); }
  void AddFile(std::string_view path, std::string_view content) {
    std::ofstream out(HostPath(path), std::ios::binary);
    out << content;
  }
  void AddHiddenFile(std::string_view path) { AddFile(path, ""); }
  // An entry that is not a regular file: a symbolic link that leads nowhere.
  void AddSpecialEntry(std::string_view path) {
    std::filesystem::create_symlink(root() / "nowhere", HostPath(path));
  }
  // The entry belongs to nobody (65534); only the superuser can give a file away.
  bool GiveToAnotherUser(std::string_view path) {
    return ::lchown(HostPath(path).c_str(), 65534, 65534) == 0;
  }
  // The host place of a "C:\..." path, spelt exactly as given.
  [[nodiscard]] std::filesystem::path HostPath(std::string_view dos_path) const {
    std::string rest(dos_path.substr(3));
    for (char& c : rest) {
      if (c == '\\') {
        c = '/';
      }
    }
    return root() / rest;
  }
  [[nodiscard]] const std::filesystem::path& root() const { return drive_.path(); }
  // Standard output (descriptor 1) on a pseudo-terminal or on a pipe, until RestoreOutput;
  // false when neither can be had. The test's own output waits meanwhile.
  bool PutOutputOnTerminal(bool terminal) {
    RestoreOutput();
    int ends[2] = {-1, -1};
    if (terminal) {
      ends[0] = ::posix_openpt(O_RDWR | O_NOCTTY);
      const char* name = ends[0] >= 0 && ::grantpt(ends[0]) == 0 && ::unlockpt(ends[0]) == 0
                             ? ::ptsname(ends[0])
                             : nullptr;
      ends[1] = name != nullptr ? ::open(name, O_RDWR | O_NOCTTY) : -1;
    } else if (::pipe(ends) != 0) {
      ends[0] = ends[1] = -1;
    }
    std::fflush(stdout);
    saved_output_ = ends[1] >= 0 ? ::dup(STDOUT_FILENO) : -1;
    if (saved_output_ < 0 || ::dup2(ends[1], STDOUT_FILENO) < 0) {
      CloseAll({ends[0], ends[1], std::exchange(saved_output_, -1)});
      return false;
    }
    ::close(ends[1]);
    other_end_ = ends[0];
    return true;
  }
  void RestoreOutput() {
    if (saved_output_ >= 0) {
      ::dup2(saved_output_, STDOUT_FILENO);
    }
    CloseAll({std::exchange(saved_output_, -1), std::exchange(other_end_, -1)});
  }
  ~HostMachine() { RestoreOutput(); }

 private:
  static void CloseAll(std::initializer_list<int> fds) {
    for (const int fd : fds) {
      if (fd >= 0) {
        ::close(fd);
      }
    }
  }

  HostDriveC drive_;
  platform::PosixDos dos_;
  int saved_output_ = -1;
  int other_end_ = -1;
};

}  // namespace kestrane::testing
