// The one door to the operating system. Everything above this folder speaks DOS through
// this interface: DOS paths (drive letter, "\" separators), DOS attributes and DOS error
// codes. Two implementations exist: the POSIX host (posix_dos.h), which the program uses,
// and the in-memory DOS machine (memory_dos.h), which the unit tests use.
//
// Every call reports what the service reports, as data; the caller decides what counts as
// success. Nothing here throws.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kestrane::platform {

using DosError = std::uint16_t;  // 0 success, else the DOS code: 2, 3, 4, 5, 6, 17, 80 ...
using FileHandle = std::uint16_t;

inline constexpr DosError kNoError = 0;
inline constexpr DosError kFileNotFound = 2;
inline constexpr DosError kPathNotFound = 3;
inline constexpr DosError kTooManyOpenFiles = 4;
inline constexpr DosError kAccessDenied = 5;
inline constexpr DosError kInvalidHandle = 6;
inline constexpr DosError kInvalidDrive = 15;
inline constexpr DosError kNotSameDevice = 17;
inline constexpr DosError kNoMoreFiles = 18;
inline constexpr DosError kSeekError = 25;  // a seek before the start of a file
inline constexpr DosError kGeneralFailure = 31;
inline constexpr DosError kLockViolation = 33;  // another run holds the lock
inline constexpr DosError kDiskFull = 39;       // only where no short write can tell it
inline constexpr DosError kFileExists = 80;

// --- The device faults a read or a write reports (a bad sector, a drive gone) ---
inline constexpr DosError kWriteFault = 29;
inline constexpr DosError kReadFault = 30;

// --- The end-of-file mark of a DOS text file ---
inline constexpr char kCtrlZ = 26;

// File attributes, as the DOS directory entry holds them.
inline constexpr std::uint8_t kReadOnly = 0x01;
inline constexpr std::uint8_t kHidden = 0x02;
inline constexpr std::uint8_t kSystem = 0x04;
inline constexpr std::uint8_t kVolumeLabel = 0x08;
inline constexpr std::uint8_t kDirectory = 0x10;
inline constexpr std::uint8_t kArchive = 0x20;
inline constexpr std::uint8_t kAnyAttribute = 0x3F;

// The rights the configuration check asks about (CheckAccess).
inline constexpr std::uint8_t kMayRead = 0x04;
inline constexpr std::uint8_t kMayWrite = 0x02;
inline constexpr std::uint8_t kMayRun = 0x01;  // run a file, enter a directory

// Handles 0 to 4 are the standard devices; files get handles from 5 on.
inline constexpr FileHandle kFirstFileHandle = 5;

// One directory entry as find-first and find-next deliver it.
struct FoundEntry {
  std::string Name;  // the whole name, without directory (on the host up to 255 characters)
  std::uint8_t Attributes = 0;
  std::int64_t Size = 0;
  // --- Kind of entry ---
  // False for an entry that is not itself a regular file: a symbolic link (also one to a
  // file), a device, a FIFO, a socket. Such an entry is moved by rename only, never read.
  bool RegularFile = true;
  // --- The real name behind a safe alias ---
  // The host's own name of an entry that Name shows under a safe alias, empty when Name is
  // the real name: the mailer's log names the file by its real name.
  std::string HostName;
};

// Append reads and writes, and every write lands at the file's end as it is at that moment:
// another program appending to the same file (the mailer, to its log) loses nothing.
enum class OpenMode : std::uint8_t { Read, Write, ReadWrite, Append };
enum class SeekOrigin : std::uint8_t { Start, Current, End };

struct ClockTime {
  std::uint8_t Hour = 0;  // 0 to 23
  std::uint8_t Minute = 0;
  std::uint8_t Second = 0;
  std::uint8_t Hundredths = 0;
};

struct ClockDate {
  std::uint16_t Year = 1980;
  std::uint8_t Month = 1;      // 1 to 12
  std::uint8_t Day = 1;        // 1 to 31
  std::uint8_t DayOfWeek = 2;  // 0 Sunday, 1 Monday ... 6 Saturday
};

// --- Who a file is, apart from its name (OpenUnfollowed, IdentityOf) ---
// Two equal identities are one file, however it was reached; a file put at a name in place
// of another has another identity.
struct FileIdentity {
  std::uint64_t Device = 0;
  std::uint64_t Inode = 0;
  friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

class Dos {
 public:
  virtual ~Dos() = default;

  // Directory search. One search is active at a time, as with the DOS transfer area:
  // FindFirst starts it, FindNext continues it, and returns kNoMoreFiles (18) at its end.
  // The attribute mask follows the DOS rule: ordinary files (archive and read-only) are
  // always found; hidden, system and directory entries only when their bit is in the mask;
  // the volume label only when the mask asks for it. Wildcards follow the 8.3 rules.
  [[nodiscard]] virtual DosError FindFirst(std::string_view pattern, std::uint8_t attributes,
                                           FoundEntry& found) = 0;
  [[nodiscard]] virtual DosError FindNext(FoundEntry& found) = 0;

  [[nodiscard]] virtual DosError GetAttributes(std::string_view path, std::uint8_t& attributes) = 0;
  [[nodiscard]] virtual DosError SetAttributes(std::string_view path, std::uint8_t attributes) = 0;

  // Open an existing file. Create makes a new file or empties an existing one; CreateNew
  // fails with kFileExists (80) when an entry of that name exists (on the host also a
  // symbolic link, which it never follows), so what it creates replaces nothing.
  [[nodiscard]] virtual DosError Open(std::string_view path, OpenMode mode, FileHandle& handle) = 0;
  [[nodiscard]] virtual DosError Create(std::string_view path, std::uint8_t attributes,
                                        FileHandle& handle) = 0;
  [[nodiscard]] virtual DosError CreateNew(std::string_view path, std::uint8_t attributes,
                                           FileHandle& handle) = 0;
  // Read and Write move at most count bytes and report how many moved. A short write with
  // no error is a full disk. A write of 0 bytes cuts the file at the current position.
  [[nodiscard]] virtual DosError Read(FileHandle handle, void* buffer, std::uint32_t count,
                                      std::uint32_t& done) = 0;
  [[nodiscard]] virtual DosError Write(FileHandle handle, const void* buffer, std::uint32_t count,
                                       std::uint32_t& done) = 0;
  [[nodiscard]] virtual DosError Seek(FileHandle handle, std::int64_t offset, SeekOrigin origin,
                                      std::int64_t& position) = 0;
  // Commits the file's data to the disk, so that a copy exists before its source goes.
  [[nodiscard]] virtual DosError Flush(FileHandle handle) = 0;
  [[nodiscard]] virtual DosError Close(FileHandle handle) = 0;

  [[nodiscard]] virtual DosError Delete(std::string_view path) = 0;
  // Never replaces an existing target: a taken name is refused, as on DOS.
  [[nodiscard]] virtual DosError Rename(std::string_view from, std::string_view to) = 0;

  // --- Entries that must not be followed or replaced ---
  // True when an entry of exactly this name exists, whatever it is: a file, a directory, a
  // device, a symbolic link (also one that leads nowhere). A link is never followed, so a
  // name that this says is free can be claimed by a rename or a CreateNew.
  [[nodiscard]] virtual bool NameTaken(std::string_view path) = 0;

  // True when both paths name one existing file, however spelt (another drive letter that
  // maps to the same place, a relative against an absolute path, another letter case that
  // the lookup resolves to the same entry). A copy onto its own source must be refused.
  [[nodiscard]] virtual bool SameFile(std::string_view a, std::string_view b) = 0;

  // The current drive as an upper-case letter ('C').
  [[nodiscard]] virtual char CurrentDrive() = 0;
  // The full DOS form of a path: drive letter, colon, the current directory where the path
  // does not start at the root, "." and ".." resolved. Letter case is kept.
  [[nodiscard]] virtual std::string FullPath(std::string_view path) = 0;
  // Free bytes on a drive (0 the current drive, 1 A:, 3 C:); kInvalidDrive for none.
  [[nodiscard]] virtual DosError FreeSpace(std::uint8_t drive, std::int64_t& bytes) = 0;

  [[nodiscard]] virtual ClockTime GetTime() = 0;
  [[nodiscard]] virtual ClockDate GetDate() = 0;

  // The value of an environment variable; empty when it is not set.
  [[nodiscard]] virtual std::string Environment(std::string_view name) = 0;

  // Standard output, the program's console. A failure is reported, not retried.
  [[nodiscard]] virtual DosError WriteOutput(std::string_view bytes) = 0;
  // True when standard output is a terminal, which a person reads as the lines come: the
  // screen on DOS, a tty on the host. False when it is redirected to a file or a pipe.
  [[nodiscard]] virtual bool OutputIsTerminal() = 0;

  // --- The host's name of a path, for the --json document ---------------------------------
  // The absolute path that the host's own tools know the file by (on the host: through the
  // resolver, drive variables, letter case and safe aliases applied; on a DOS machine the
  // full DOS path). The file need not exist.
  [[nodiscard]] virtual std::string HostPath(std::string_view path) = 0;

  // The keyboard. TakeBreak answers true once for every user break (Ctrl-C, Ctrl-Break, or
  // on the host SIGINT, SIGTERM and SIGHUP) that arrived since it was last asked.
  [[nodiscard]] virtual bool KeyWaiting() = 0;
  [[nodiscard]] virtual std::uint8_t ReadKey() = 0;
  [[nodiscard]] virtual bool TakeBreak() = 0;

  // The speaker.
  virtual void Sound(std::uint16_t hertz) = 0;
  virtual void Delay(std::uint16_t milliseconds) = 0;
  virtual void NoSound() = 0;

  // The largest block of memory the program could still allocate, in bytes.
  [[nodiscard]] virtual std::uint64_t LargestFreeBlock() = 0;

  // --- The mailer's log ------------------------------------------------------------------
  // Opens the mailer's log for appending, as Open with OpenMode::Append does. A missing log
  // is where the machines part. DOS creates it, an archive file as Create makes it, since
  // the first entry has always started a log that was not there. The host never creates
  // it: the log belongs to the mailer, and one made by this program (under a name the
  // mailer does not write, or owned by root) would leave the mailer writing another. The
  // host then answers kFileNotFound, also when a directory on the way is missing.
  [[nodiscard]] virtual DosError OpenLogForAppend(std::string_view path, FileHandle& handle) = 0;

  // --- What the configuration check asks of the system ------------------------------------
  // Whether the run's own user may do `rights` (kMayRead, kMayWrite, kMayRun: run a file,
  // enter a directory) on an existing file or directory: 0, kAccessDenied (5), or the code
  // of a missing entry (2, 3). Asked as the run would meet it: on the host with the
  // effective ids, so the superuser passes the permission bits but not a read-only file
  // system, and a file whose owner may not write it is refused for writing, as Open does.
  [[nodiscard]] virtual DosError CheckAccess(std::string_view path, std::uint8_t rights) = 0;
  // The identity of the file system that holds an existing entry: two entries with the same
  // identity can be renamed into each other; a move between two others has to copy.
  [[nodiscard]] virtual DosError FileSystemOf(std::string_view path,
                                              std::uint64_t& file_system) = 0;
  // Where the root of a drive letter is: kInvalidDrive (15) when the machine has no such
  // drive (on the host: KESTRANE_DRIVE_<letter> unset or empty, so the root is "/"),
  // kPathNotFound (3) when its place is not a directory. root is the place as the machine
  // names it, also on failure.
  [[nodiscard]] virtual DosError DriveMapping(char letter, std::string& root) = 0;

  // --- One run at a time, setup mistakes, error detail ------------------------------------
  // An exclusive lock on a directory, held on the directory itself so that it leaves no file
  // in it, until UnlockDirectory (or the end of the process). When another holder has it,
  // waits up to wait_milliseconds for it; a user break ends the wait early and stays pending
  // for TakeBreak. kLockViolation (33) when it was not had in time; kPathNotFound (3) when
  // the directory does not exist, kAccessDenied (5) when it cannot be read.
  [[nodiscard]] virtual DosError LockDirectory(std::string_view path,
                                               std::uint32_t wait_milliseconds,
                                               FileHandle& lock) = 0;
  virtual void UnlockDirectory(FileHandle lock) = 0;
  // True when path names a regular file: not a directory, device, FIFO or socket.
  [[nodiscard]] virtual bool IsRegularFile(std::string_view path) = 0;
  // False on the host, where an empty path setting names no place; on DOS the current
  // drive's root or directory stands in for it.
  [[nodiscard]] virtual bool EmptyPathIsAPlace() = 0;
  // The last operation that failed, as one line without its end: the operation, the host
  // path or paths, and the system's own error text. Empty when none failed.
  [[nodiscard]] virtual std::string LastFailure() = 0;
  // Standard error, for the lines that go beside the console. A failure is reported.
  [[nodiscard]] virtual DosError WriteError(std::string_view bytes) = 0;

  // --- The program's own process, for the lines it writes to a binkd log ----------------
  // The id the system knows this process by, as binkd logs its own between "[" and "]".
  [[nodiscard]] virtual std::uint32_t ProcessId() = 0;

  // --- A file that stays the one that was read --------------------------------------------
  // The register's release and purge act on the very file whose content they checked: they
  // read it through a handle of this open, and just before the rename or the delete ask
  // whether the name still leads to it. The open is for reading and refused (kAccessDenied)
  // for anything at the name that is not a regular file: a symbolic link is never followed,
  // a directory, device or FIFO never read. identity is the opened file's; it stays the
  // file's own while the handle is open (the host gives no held file's inode to another).
  [[nodiscard]] virtual DosError OpenUnfollowed(std::string_view path, FileHandle& handle,
                                                FileIdentity& identity) = 0;
  // The identity of the entry the name leads to now; a symbolic link is itself, not what it
  // points to. The code of a missing entry (2, 3) when there is none.
  [[nodiscard]] virtual DosError IdentityOf(std::string_view path, FileIdentity& identity) = 0;
  // The identity of the file a handle has open, whatever name leads to it now: the mailer's
  // log is known again by it after a rotation renamed it, and its bytes are the ones of the
  // file so identified, where a look at the name beside the open could see another file.
  // kInvalidHandle (6) for a handle that is not open.
  [[nodiscard]] virtual DosError IdentityOfOpen(FileHandle handle, FileIdentity& identity) = 0;

  // --- A copy that is never seen half written ---------------------------------------------
  // Commits the directory entry that names an existing path to the disk (on the host: the
  // fsync of its directory), so that a rename is kept by a crash before anything that
  // relies on it is done. kPathNotFound or kFileNotFound for a path that is not there.
  [[nodiscard]] virtual DosError CommitName(std::string_view path) = 0;
  // True while a process of this id exists, this one included; DOS runs only this one.
  [[nodiscard]] virtual bool ProcessRunning(std::uint32_t id) = 0;
  // True when path names a regular file (a link is not followed and never counts) that
  // belongs to the user this process runs as, so that this process may take it for its
  // own leftover.
  [[nodiscard]] virtual bool OwnedByRunUser(std::string_view path) = 0;
};

}  // namespace kestrane::platform
