// The in-memory DOS machine: a small simulated DOS for the unit tests. It holds drives with
// directories and files (name, content, attributes), free space per drive, a settable clock,
// a keyboard queue, a speaker log, environment variables, the console output and the largest
// free memory block. It enforces the DOS rules the logic relies on: names compare ignoring
// case, 8.3 wildcards, a rename never replaces and fails across drives (17), a read-only
// file cannot be deleted or opened for writing (5), a missing file is 2 and a missing
// directory on the way 3. Faults are injected per operation.
//
// It is deterministic: a directory search returns its entries in creation order, handles
// are numbered from 5, and the clock stands still unless a test moves it.
//
// Paths given to the test helpers are DOS paths ("C:\FD\IN\0001ABCD.MO1"); directories on
// the way are created as needed. A new machine has drive C: with an empty root directory,
// 10,000,000 bytes free, current drive C: and current directory "\", the clock at
// Sunday 05 May 1991 02:04:09, and standard output on the screen (a terminal).
//
// Free space: the test helpers (AddFile ...) take none, so SetFreeSpace says exactly what a
// run can still write; a write through the machine takes what the file grows by, a cut or
// a delete gives it back. A search does not show "." and "..", as on the host.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos.h"

namespace kestrane::platform {

// The operations a test can make fail.
enum class DosOp : std::uint8_t {
  FindFirst,
  GetAttributes,
  SetAttributes,
  Open,
  Create,  // Create and CreateNew
  Read,
  Write,
  Seek,
  Flush,
  Close,
  Delete,
  Rename,
  WriteOutput,
  CommitName,
};

struct Tone {
  std::uint16_t Hertz = 0;         // 0 for a silence
  std::uint16_t Milliseconds = 0;  // the delay that followed it
  friend bool operator==(const Tone&, const Tone&) = default;
};

class MemoryDos final : public Dos {
 public:
  MemoryDos();
  ~MemoryDos() override;

  // --- The machine's contents -------------------------------------------------------------
  void AddDrive(char letter, std::int64_t free_bytes = 10'000'000);
  void AddDirectory(std::string_view path, std::uint8_t attributes = kDirectory);
  void AddFile(std::string_view path, std::string_view content, std::uint8_t attributes = kArchive);
  // A file of size bytes: the letters A to Z over and over, so a lost or doubled block shows.
  void AddFile(std::string_view path, std::int64_t size, std::uint8_t attributes = kArchive);
  // --- Entries that are not regular files ---
  // An entry that is not a regular file (a device, a FIFO, a symbolic link): the search
  // shows it with RegularFile false and IsRegularFile says no. It is renamed like a file;
  // whoever reads it can be seen in Calls().
  void AddSpecialEntry(std::string_view path);

  [[nodiscard]] bool Exists(std::string_view path) const;                // a file or a directory
  [[nodiscard]] std::string Content(std::string_view path) const;        // empty when missing
  [[nodiscard]] std::uint8_t AttributesOf(std::string_view path) const;  // 0 when missing
  // The names in a directory, in creation order.
  [[nodiscard]] std::vector<std::string> Names(std::string_view directory) const;
  // --- The real name behind a safe alias ---
  // The entry at path stands for a host entry of another name, as under a safe alias on the
  // host: the directory search gives that name as its HostName, until a rename renames it.
  void SetHostName(std::string_view path, std::string_view host_name);
  void SetFreeSpace(char drive, std::int64_t bytes);     // a write past it is short
  void SetCurrentDirectory(std::string_view directory);  // "\FD"
  void SetCurrentDrive(char letter);

  // --- Faults -----------------------------------------------------------------------------
  // The next `times` calls of op fail with code. With a path, only calls naming that path
  // (either path of a rename) count.
  void FailNext(DosOp op, DosError code, int times = 1);
  void FailNext(DosOp op, std::string_view path, DosError code, int times = 1);
  // Reads of the named file fail with code once `after_bytes` bytes of it have been read:
  // a read that crosses the mark stops there, every read from the mark on fails.
  void FailReadAfter(std::string_view path, std::int64_t after_bytes, DosError code);
  // The calls made so far, in order, as "Rename C:\A C:\B", "Delete C:\A", "Create C:\B" ...
  // These are the calls that name a path (FindFirst, GetAttributes, SetAttributes, Open,
  // Create, CreateNew, Delete, Rename), with the paths as given, refused ones included.
  [[nodiscard]] const std::vector<std::string>& Calls() const;

  // --- Clock, environment, keyboard, speaker, console, memory ------------------------------
  void SetClock(ClockDate date, ClockTime time);
  void SetEnvironment(std::string_view name, std::string_view value);
  void PressKey(std::uint8_t code);  // queued for KeyWaiting and ReadKey
  void RequestBreak();               // a user break, for TakeBreak
  // A user break that arrives right after the next write to standard output, as a signal
  // arrives while the program goes on: whatever the program writes next comes after it.
  void RequestBreakAfterOutput();
  [[nodiscard]] const std::vector<Tone>& Tones() const;
  [[nodiscard]] const std::string& Output() const;  // everything written to standard output
  void ClearOutput();
  // Standard output is the screen, a terminal, until a test redirects it (false).
  void SetOutputIsTerminal(bool terminal);
  void SetLargestFreeBlock(std::uint64_t bytes);  // 1,000,000 at start

  // --- One run at a time, setup mistakes, error detail -------------------------------------
  // Another run holds the lock on directory. It lets go once a run has waited
  // release_after_milliseconds for it; by default it never does. A wait takes no time: the
  // machine's clock stands still, and LockWaited tells how long the last lock waited.
  void HoldLockForAnotherRun(std::string_view directory,
                             std::uint32_t release_after_milliseconds = kNeverReleased);
  static constexpr std::uint32_t kNeverReleased = 0xFFFFFFFF;
  [[nodiscard]] bool Locked(std::string_view directory) const;  // by a LockDirectory here
  [[nodiscard]] std::uint32_t LockWaited() const;
  // DOS takes an empty path as the current drive's directory; false plays the host.
  void SetEmptyPathIsAPlace(bool place);
  // Everything written to standard error.
  [[nodiscard]] const std::string& ErrorOutput() const;

  // --- What the run showed, in order -------------------------------------------------------
  // Every call that a person or another program could see besides the run, in the order it
  // was made: each write to standard output (one entry a write, so the blocks show) and to
  // standard error, each tone, each look at the keyboard, a lock that had to be waited for,
  // a child program started and a write to the mailer's log (a handle of OpenLogForAppend).
  enum class Shown : std::uint8_t { Output, Error, Tone, KeyCheck, LockWait, Child, LogWrite };
  struct ShownCall {
    Shown What = Shown::Output;
    std::string Text;  // the bytes written, the Hertz of a tone, a lock's or a child's path
    friend bool operator==(const ShownCall&, const ShownCall&) = default;
    // "Output line\r\n" with its bytes escaped, for a test that fails.
    friend std::ostream& operator<<(std::ostream& out, const ShownCall& call);
  };
  [[nodiscard]] const std::vector<ShownCall>& Record() const;
  // MemoryChildPrograms notes the child it starts here.
  void RecordChild(std::string_view program);

  // --- Rights and file systems, for the configuration check --------------------------------
  // From now on the run's user may not do `rights` on path (CheckAccess answers 5). Besides
  // that, a read-only file may not be written; each drive is a file system of its own.
  void DenyAccess(std::string_view path, std::uint8_t rights);

  // --- Owners and other processes ----------------------------------------------------------
  // The entry belongs to another user from now on; every other entry is the run's user's.
  void SetOwnedByAnotherUser(std::string_view path);
  // A process of this id runs besides the machine's own (ProcessId), until the test ends it.
  void StartProcess(std::uint32_t id);
  void EndProcess(std::uint32_t id);
  // The paths given to CommitName so far, in order.
  [[nodiscard]] const std::vector<std::string>& CommittedNames() const;

  // --- Dos --------------------------------------------------------------------------------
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

  // The mailer's log.
  DosError OpenLogForAppend(std::string_view path, FileHandle& handle) override;

  // --- A file that stays the one that was read ---
  // OpenUnfollowed counts as an Open for FailNext and Calls(); a special entry is refused as
  // a link would be. A file's identity is its entry: a rename keeps it, and so does a write
  // into it; a file put at the name after the old one was deleted or renamed away has its own.
  DosError OpenUnfollowed(std::string_view path, FileHandle& handle,
                          FileIdentity& identity) override;
  DosError IdentityOf(std::string_view path, FileIdentity& identity) override;
  DosError IdentityOfOpen(FileHandle handle, FileIdentity& identity) override;
  // The action runs once, just before the next IdentityOf looks: a test swaps the file
  // there, between the reading and the check, as another process could.
  void BeforeNextIdentity(std::function<void()> action);

  // A copy that is never seen half written.
  DosError CommitName(std::string_view path) override;
  bool ProcessRunning(std::uint32_t id) override;
  bool OwnedByRunUser(std::string_view path) override;

 private:
  struct State;
  std::unique_ptr<State> state_;

  // --- The program's own process, for the lines it writes to a binkd log ----------------
  // DOS has no process ids: the machine answers 1 until a test sets another.
 public:
  void SetProcessId(std::uint32_t id) { process_id_ = id; }
  std::uint32_t ProcessId() override { return process_id_; }

 private:
  std::uint32_t process_id_ = 1;
};

}  // namespace kestrane::platform
