// The POSIX host: the Dos interface on Linux and other POSIX systems, by the host rules.
// Every path goes through the resolver (host_resolver.h). A directory search returns whole
// names (up to 255 characters) in the byte order of the names, never "." and "..", hidden
// for names that begin with "."; names that no DOS name could hold come under their safe
// alias. A rename never replaces an existing file, and one across file systems fails with
// 17. A full disk shows as a short write. The clock is local time; the speaker is silent and
// takes no time. SIGINT, SIGTERM and SIGHUP are noted for TakeBreak from construction on
// (the previous handlers come back at destruction). A regular file opened for reading alone
// is read ahead in larger blocks once it is read from one end to the other; each read still
// gives what a read of the file then gives.
//
// The last directory listing is kept, so the inbound scan's one search per safe list entry
// costs little more than one listing: it is answered again while the directory's change
// times stand and no call through this object has changed a file. The resolver it owns
// keeps an index of the names of the directories it looked into last, which this object's
// own creates, renames and deletes keep up to date.
#pragma once

#include <memory>

#include "platform/dos.h"

namespace kestrane::platform {

class PosixDos final : public Dos {
 public:
  PosixDos();
  ~PosixDos() override;
  PosixDos(const PosixDos&) = delete;
  PosixDos& operator=(const PosixDos&) = delete;

  DosError FindFirst(std::string_view pattern, std::uint8_t attributes, FoundEntry& found) override;
  DosError FindNext(FoundEntry& found) override;
  DosError GetAttributes(std::string_view path, std::uint8_t& attributes) override;
  DosError SetAttributes(std::string_view path, std::uint8_t attributes) override;
  DosError Open(std::string_view path, OpenMode mode, FileHandle& handle) override;
  DosError Create(std::string_view path, std::uint8_t attributes, FileHandle& handle) override;
  DosError CreateNew(std::string_view path, std::uint8_t attributes, FileHandle& handle) override;
  DosError Read(FileHandle handle, void* buffer, std::uint32_t count, std::uint32_t& done) override;
  DosError Write(FileHandle handle, const void* buffer, std::uint32_t count,
                 std::uint32_t& done) override;
  DosError Seek(FileHandle handle, std::int64_t offset, SeekOrigin origin,
                std::int64_t& position) override;
  DosError Flush(FileHandle handle) override;
  DosError Close(FileHandle handle) override;
  DosError Delete(std::string_view path) override;
  DosError Rename(std::string_view from, std::string_view to) override;
  bool NameTaken(std::string_view path) override;
  bool SameFile(std::string_view a, std::string_view b) override;
  char CurrentDrive() override;
  std::string FullPath(std::string_view path) override;
  DosError FreeSpace(std::uint8_t drive, std::int64_t& bytes) override;
  ClockTime GetTime() override;
  ClockDate GetDate() override;
  std::string Environment(std::string_view name) override;
  DosError WriteOutput(std::string_view bytes) override;
  bool OutputIsTerminal() override;
  std::string HostPath(std::string_view path) override;
  bool KeyWaiting() override;
  std::uint8_t ReadKey() override;
  bool TakeBreak() override;
  void Sound(std::uint16_t hertz) override;
  void Delay(std::uint16_t milliseconds) override;
  void NoSound() override;
  std::uint64_t LargestFreeBlock() override;
  // The configuration check's questions.
  DosError CheckAccess(std::string_view path, std::uint8_t rights) override;
  DosError FileSystemOf(std::string_view path, std::uint64_t& file_system) override;
  DosError DriveMapping(char letter, std::string& root) override;

  // One run at a time, setup mistakes, error detail.
  DosError LockDirectory(std::string_view path, std::uint32_t wait_milliseconds,
                         FileHandle& lock) override;
  void UnlockDirectory(FileHandle lock) override;
  bool IsRegularFile(std::string_view path) override;
  bool EmptyPathIsAPlace() override;
  std::string LastFailure() override;
  DosError WriteError(std::string_view bytes) override;

  // The program's own process, for the lines it writes to a binkd log.
  std::uint32_t ProcessId() override;

  // The mailer's log.
  DosError OpenLogForAppend(std::string_view path, FileHandle& handle) override;

  // A file that stays the one that was read.
  DosError OpenUnfollowed(std::string_view path, FileHandle& handle,
                          FileIdentity& identity) override;
  DosError IdentityOf(std::string_view path, FileIdentity& identity) override;
  DosError IdentityOfOpen(FileHandle handle, FileIdentity& identity) override;

  // A copy that is never seen half written.
  DosError CommitName(std::string_view path) override;
  bool ProcessRunning(std::uint32_t id) override;
  bool OwnedByRunUser(std::string_view path) override;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// --- A waiting break, for the child runner ---
// True while a user break waits for TakeBreak; looking does not take it, so the run still
// ends at its next console line.
[[nodiscard]] bool BreakWaiting();

}  // namespace kestrane::platform
