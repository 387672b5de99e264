#include "platform/posix_dos.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <map>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "platform/dos_wildcard.h"
#include "platform/host_resolver.h"

namespace kestrane::platform {
namespace {

// A signal handler can reach nothing but a flag of static storage; the one PosixDos of a
// run reads it at its next break check.
std::atomic<bool> g_break_requested{false};
static_assert(std::atomic<bool>::is_always_lock_free);

extern "C" void NoteBreak(int) {
  g_break_requested.store(true, std::memory_order_relaxed);
}

constexpr int kBreakSignals[] = {SIGINT, SIGTERM, SIGHUP};

// Kept below 2 GiB so that no caller that counts memory in 32 bits sees it wrap, and never
// below what a run needs, since the host pages where DOS could not.
constexpr std::uint64_t kLargestBlockCap = 0x7FFF0000;
constexpr std::uint64_t kLargestBlockFloor = 1 << 20;

constexpr unsigned kRenameNoReplace = 1;  // RENAME_NOREPLACE of renameat2

// --- The last failed host operation ---------------------------------------------------------
// A run-time error names only a DOS code; the line on standard error beside it names what
// the host refused: the operation, its host path or paths, and the system's own error text.
// Each public call says what it is doing, and every errno that becomes a DOS code is noted
// against it. The record is the process's, like the break flag: one host serves one run.
struct HostFailure {
  std::string Operation;  // the call being made: "open", "rename" ...
  std::string Path;       // its host path, as the resolver gave it
  std::string Target;     // a rename's target
  int Error = 0;          // 0 while nothing failed
};
HostFailure g_doing;
HostFailure g_failed;

void Doing(std::string_view operation, std::string path, std::string target = {}) {
  g_doing.Operation = operation;
  g_doing.Path = std::move(path);
  g_doing.Target = std::move(target);
}

// DosErrorOf, noting the failure first.
DosError Noted(int error, const std::string& host_path) {
  g_failed = g_doing;
  if (g_failed.Path.empty()) {
    g_failed.Path = host_path;
  }
  g_failed.Error = error;
  return DosErrorOf(error, host_path);
}

std::string NormalHostPath(std::string_view path);

// A relative host path as a shell anywhere could use it: the run never changes its working
// directory, so the one it has now is the one the path was taken in.
std::string AbsoluteHostPath(const std::string& path) {
  if (path.empty() || path.front() == '/') {
    return path;
  }
  std::error_code ignored;
  const std::filesystem::path here = std::filesystem::current_path(ignored);
  return here.empty() ? path : NormalHostPath((here / path).string());
}

// A failure whose DOS code the caller chose itself, noted all the same.
DosError NotedAs(DosError code, int error, const std::string& host_path) {
  (void)Noted(error, host_path);
  return code;
}

class UniqueFd {
 public:
  explicit UniqueFd(int fd) : fd_(fd) {}
  ~UniqueFd() {
    if (fd_ >= 0) {
      ::close(fd_);
    }
  }
  UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) {
      if (fd_ >= 0) {
        ::close(fd_);
      }
      fd_ = other.Release();
    }
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  [[nodiscard]] int Get() const { return fd_; }
  int Release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

// A file read from start to end (the mailer's log, a file hashed or copied) is read in
// blocks of 16 KiB, a system call each: a run's reading of a log of a few GiB spent a tenth
// of its time entering the kernel. So a regular file opened only for reading is read ahead
// once it streams (a read that follows a whole read, with no seek between), a larger block
// at a time, and each read is given from what was read ahead. A read that wants more than is
// ahead takes what is and reads on, so that it gives what a read of the file at that moment
// gives: what a mailer appends shows as soon as the reading reaches it.
constexpr std::size_t kReadAheadSize = std::size_t{128} * 1024;

struct OpenFile {
  OpenFile(UniqueFd fd, std::string host_path, bool may_read_ahead)
      : Fd(std::move(fd)), HostPath(std::move(host_path)), MayReadAhead(may_read_ahead) {}

  UniqueFd Fd;
  std::string HostPath;
  bool MayReadAhead;
  bool Streaming = false;     // the last read was whole, and no seek came after it
  std::vector<char> Ahead;    // read from the file, the descriptor's offset at its end
  std::size_t AheadNext = 0;  // the first byte of Ahead not yet given
  std::size_t AheadEnd = 0;

  [[nodiscard]] std::size_t AheadLeft() const { return AheadEnd - AheadNext; }
};

struct HostEntry {
  std::string RealName;
  std::string Shown;  // the real name, or its safe alias
  std::uint8_t Attributes = 0;
  std::int64_t Size = 0;
  bool RegularFile = true;
};

struct Listing {
  std::string Directory;  // host path
  dev_t Device = 0;
  ino_t Inode = 0;
  timespec Modified{};
  timespec Changed{};
  std::vector<HostEntry> Entries;  // in byte order of the real names
};

struct Search {
  std::shared_ptr<const Listing> From;
  std::string Pattern;
  std::uint8_t Mask = 0;
  std::size_t Next = 0;
};

bool SameTime(const timespec& a, const timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

bool IsSeparator(char c) {
  return c == '\\' || c == '/';
}

bool IsLetter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool OwnerMayWrite(const struct stat& info) {
  return (info.st_mode & S_IWUSR) != 0;
}

std::string BaseName(const std::string& host_path) {
  const std::size_t slash = host_path.rfind('/');
  return slash == std::string::npos ? host_path : host_path.substr(slash + 1);
}

std::uint8_t HostAttributes(std::string_view name, const struct stat& info) {
  std::uint8_t attributes = 0;
  if (S_ISDIR(info.st_mode)) {
    attributes |= kDirectory;
  } else if (S_ISREG(info.st_mode)) {
    attributes |= kArchive;
  }
  if (!OwnerMayWrite(info)) {
    attributes |= kReadOnly;
  }
  if (!name.empty() && name[0] == '.') {
    attributes |= kHidden;
  }
  return attributes;
}

// Opens with O_NONBLOCK so that a FIFO in a scanned directory cannot hang the run, then
// refuses anything that is not a file or a character device.
DosError OpenChecked(const std::string& host_path, int flags, mode_t mode, UniqueFd& out) {
  UniqueFd fd(::open(host_path.c_str(), flags | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, mode));
  if (fd.Get() < 0) {
    return Noted(errno, host_path);
  }
  struct stat info {};
  if (::fstat(fd.Get(), &info) != 0) {
    return Noted(errno, host_path);
  }
  if (!S_ISREG(info.st_mode) && !S_ISCHR(info.st_mode)) {
    return kAccessDenied;
  }
  const int status = ::fcntl(fd.Get(), F_GETFL);
  if (status < 0 || ::fcntl(fd.Get(), F_SETFL, status & ~O_NONBLOCK) != 0) {
    return Noted(errno, host_path);
  }
  out = UniqueFd(fd.Release());
  return kNoError;
}

// A system file is the program's own (the swap file, which holds the checker's memory and
// so the mailer log's text): its owner alone may read it.
mode_t CreationMode(std::uint8_t attributes) {
  if ((attributes & kSystem) != 0) {
    return (attributes & kReadOnly) != 0 ? 0400 : 0600;
  }
  return (attributes & kReadOnly) != 0 ? 0444 : 0666;
}

// The lexical form of an absolute host path: "." and ".." resolved, no doubled "/".
std::string NormalHostPath(std::string_view path) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) {
      end = path.size();
    }
    const std::string_view part = path.substr(start, end - start);
    if (part == "..") {
      if (!parts.empty()) {
        parts.pop_back();
      }
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    start = end + 1;
  }
  std::string normal;
  for (const std::string_view part : parts) {
    normal += '/';
    normal += part;
  }
  return normal.empty() ? "/" : normal;
}

// A host path below root in DOS form, "C:\" and the rest with "\" separators.
std::string DosFormBelow(char drive, const std::string& root, const std::string& host) {
  std::string rest =
      root == "/" ? host.substr(1) : host.substr(std::min(host.size(), root.size() + 1));
  std::replace(rest.begin(), rest.end(), '/', '\\');
  return std::string{drive, ':', '\\'} + rest;
}

}  // namespace

struct PosixDos::State {
  std::map<FileHandle, OpenFile> Handles;
  std::shared_ptr<const Listing> Cache;
  HostResolver Resolver;
  Search Active;
  struct sigaction Previous[std::size(kBreakSignals)]{};
  bool KeyHeld = false;
  std::uint8_t Key = 0;

  OpenFile* Handle(FileHandle handle) {
    const auto it = Handles.find(handle);
    return it == Handles.end() ? nullptr : &it->second;
  }

  DosError NewHandle(UniqueFd fd, std::string host_path, FileHandle& handle,
                     bool may_read_ahead = false) {
    FileHandle number = kFirstFileHandle;
    while (Handles.count(number) != 0) {
      if (number == 0xFFFF) {
        return kTooManyOpenFiles;
      }
      ++number;
    }
    Handles.emplace(number, OpenFile(std::move(fd), std::move(host_path), may_read_ahead));
    handle = number;
    return kNoError;
  }

  // The listing of a directory: the kept one while the directory's times stand.
  DosError ListingOf(const std::string& directory, std::shared_ptr<const Listing>& out) {
    struct stat info {};
    if (::stat(directory.c_str(), &info) != 0) {
      return NotedAs(errno == ENOENT ? kPathNotFound : DosErrorOf(errno, directory), errno,
                     directory);
    }
    if (!S_ISDIR(info.st_mode)) {
      return kPathNotFound;
    }
    if (Cache != nullptr && Cache->Directory == directory && Cache->Device == info.st_dev &&
        Cache->Inode == info.st_ino && SameTime(Cache->Modified, info.st_mtim) &&
        SameTime(Cache->Changed, info.st_ctim)) {
      out = Cache;
      return kNoError;
    }
    auto listing = std::make_shared<Listing>();
    listing->Directory = directory;
    listing->Device = info.st_dev;
    listing->Inode = info.st_ino;
    listing->Modified = info.st_mtim;
    listing->Changed = info.st_ctim;
    if (const DosError code = ReadDirectory(directory, listing->Entries)) {
      return code;
    }
    Cache = listing;
    out = std::move(listing);
    return kNoError;
  }

  static DosError ReadDirectory(const std::string& directory, std::vector<HostEntry>& entries) {
    DIR* stream = ::opendir(directory.c_str());
    if (stream == nullptr) {
      return Noted(errno, directory);
    }
    const int dir_fd = ::dirfd(stream);
    while (const dirent* entry = ::readdir(stream)) {
      const std::string_view name = entry->d_name;
      if (name == "." || name == "..") {
        continue;
      }
      struct stat info {};
      struct stat itself {};
      // A dangling link still shows, as itself.
      if (::fstatat(dir_fd, entry->d_name, &itself, AT_SYMLINK_NOFOLLOW) != 0) {
        continue;  // gone since readdir saw it
      }
      if (::fstatat(dir_fd, entry->d_name, &info, 0) != 0) {
        info = itself;
      }
      HostEntry found;
      // The entry itself, not what a link leads to: a link is moved as a link, never read.
      found.RegularFile = S_ISREG(itself.st_mode);
      found.RealName = name;
      found.Attributes = HostAttributes(name, info);
      found.Size = S_ISDIR(info.st_mode) ? 0 : static_cast<std::int64_t>(info.st_size);
      entries.push_back(std::move(found));
    }
    ::closedir(stream);
    std::sort(entries.begin(), entries.end(),
              [](const HostEntry& a, const HostEntry& b) { return a.RealName < b.RealName; });
    ShowEntries(entries);
    return kNoError;
  }

  // --- Aliases that stand clear of the directory's names ---
  // Each entry's shown name, once all names are known: an alias must equal none of them.
  static void ShowEntries(std::vector<HostEntry>& entries) {
    std::unordered_set<std::string> folded;
    for (const HostEntry& entry : entries) {
      folded.insert(FoldedName(entry.RealName));
    }
    const FoldedNameTaken taken = [&folded](const std::string& name) {
      return folded.contains(name);
    };
    for (HostEntry& entry : entries) {
      entry.Shown = NeedsAlias(entry.RealName) ? SafeAlias(entry.RealName, taken) : entry.RealName;
    }
  }

  DosError NextMatch(FoundEntry& found) {
    if (Active.From == nullptr) {
      return kNoMoreFiles;
    }
    const std::vector<HostEntry>& entries = Active.From->Entries;
    while (Active.Next < entries.size()) {
      const HostEntry& entry = entries[Active.Next++];
      if (AttributesMatch(entry.Attributes, Active.Mask) &&
          MatchesDosPattern(entry.Shown, Active.Pattern)) {
        found.Name = entry.Shown;
        found.Attributes = entry.Attributes;
        found.Size = entry.Size;
        found.RegularFile = entry.RegularFile;
        found.HostName = entry.Shown == entry.RealName ? std::string() : entry.RealName;
        return kNoError;
      }
    }
    Active.From.reset();
    return kNoMoreFiles;
  }

  DosError CreateFile(std::string_view path, std::uint8_t attributes, bool must_be_new,
                      FileHandle& handle) {
    Cache.reset();
    if ((attributes & (kDirectory | kVolumeLabel)) != 0) {
      return kAccessDenied;
    }
    const std::string host = Resolver.Resolve(path, LastComponent::ExactCase);
    Doing("create", host);
    struct stat info {};
    if (!must_be_new && ::stat(host.c_str(), &info) == 0 &&
        (S_ISDIR(info.st_mode) || (S_ISREG(info.st_mode) && !OwnerMayWrite(info)))) {
      return kAccessDenied;  // checked here too, as the host's superuser may write anyway
    }
    // A new file never follows a link (O_EXCL refuses one anyway; O_NOFOLLOW says so).
    const int flags = O_RDWR | O_CREAT | (must_be_new ? O_EXCL | O_NOFOLLOW : O_TRUNC);
    const mode_t mode = CreationMode(attributes);
    UniqueFd fd(-1);
    Resolver.PrepareChange(host);
    if (const DosError code = OpenChecked(host, flags, mode, fd)) {
      return code == kAccessDenied && must_be_new && ::lstat(host.c_str(), &info) == 0 ? kFileExists
                                                                                       : code;
    }
    Resolver.NoteAdded(host);
    if ((attributes & kReadOnly) != 0 && ::fstat(fd.Get(), &info) == 0) {
      ::fchmod(fd.Get(), info.st_mode & ~S_IWUSR & 07777);
    }
    return NewHandle(std::move(fd), host, handle);
  }
};

PosixDos::PosixDos() : state_(std::make_unique<State>()) {
  struct sigaction action {};
  action.sa_handler = NoteBreak;
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  for (std::size_t i = 0; i < std::size(kBreakSignals); ++i) {
    ::sigaction(kBreakSignals[i], &action, &state_->Previous[i]);
  }
}

PosixDos::~PosixDos() {
  for (std::size_t i = 0; i < std::size(kBreakSignals); ++i) {
    ::sigaction(kBreakSignals[i], &state_->Previous[i], nullptr);
  }
}

DosError PosixDos::FindFirst(std::string_view pattern, std::uint8_t attributes, FoundEntry& found) {
  State& s = *state_;
  s.Active = {};
  std::size_t split = 0;  // where the last component begins
  if (pattern.size() >= 2 && pattern[1] == ':' && IsLetter(pattern[0])) {
    split = 2;
  }
  for (std::size_t i = split; i < pattern.size(); ++i) {
    if (IsSeparator(pattern[i])) {
      split = i + 1;
    }
  }
  const std::string_view directory = pattern.substr(0, split);
  const std::string host = directory.empty() ? "." : s.Resolver.Resolve(directory);
  Doing("list", host);
  std::shared_ptr<const Listing> listing;
  if (const DosError code = s.ListingOf(host, listing)) {
    return code;
  }
  s.Active = {std::move(listing), std::string(pattern.substr(split)), attributes, 0};
  return s.NextMatch(found) == kNoError ? kNoError : kFileNotFound;
}

DosError PosixDos::FindNext(FoundEntry& found) {
  return state_->NextMatch(found);
}

DosError PosixDos::GetAttributes(std::string_view path, std::uint8_t& attributes) {
  const std::string host = state_->Resolver.Resolve(path);
  Doing("stat", host);
  struct stat info {};
  if (::stat(host.c_str(), &info) != 0) {
    return Noted(errno, host);
  }
  attributes = HostAttributes(BaseName(host), info);
  return kNoError;
}

DosError PosixDos::SetAttributes(std::string_view path, std::uint8_t attributes) {
  state_->Cache.reset();
  const std::string host = state_->Resolver.Resolve(path);
  Doing("chmod", host);
  struct stat info {};
  if (::stat(host.c_str(), &info) != 0) {
    return Noted(errno, host);
  }
  if ((attributes & (kDirectory | kVolumeLabel)) != 0) {
    return kAccessDenied;  // DOS does not turn a file into a directory or a label
  }
  // Hidden and system have no host form and are taken without a change.
  mode_t mode = info.st_mode & 07777;
  mode = (attributes & kReadOnly) != 0 ? (mode & ~S_IWUSR) : (mode | S_IWUSR);
  if (::chmod(host.c_str(), mode) != 0) {
    return Noted(errno, host);
  }
  return kNoError;
}

DosError PosixDos::Open(std::string_view path, OpenMode mode, FileHandle& handle) {
  const std::string host = state_->Resolver.Resolve(path);
  Doing("open", host);
  struct stat info {};
  if (::stat(host.c_str(), &info) != 0) {
    return Noted(errno, host);
  }
  if (S_ISDIR(info.st_mode)) {
    return kAccessDenied;
  }
  if (mode != OpenMode::Read && S_ISREG(info.st_mode) && !OwnerMayWrite(info)) {
    return kAccessDenied;  // a read-only file, also for the host's superuser
  }
  const int flags = mode == OpenMode::Read     ? O_RDONLY
                    : mode == OpenMode::Write  ? O_WRONLY
                    : mode == OpenMode::Append ? O_RDWR | O_APPEND
                                               : O_RDWR;
  UniqueFd fd(-1);
  if (const DosError code = OpenChecked(host, flags, 0, fd)) {
    return code;
  }
  return state_->NewHandle(std::move(fd), host, handle,
                           mode == OpenMode::Read && S_ISREG(info.st_mode));
}

DosError PosixDos::Create(std::string_view path, std::uint8_t attributes, FileHandle& handle) {
  return state_->CreateFile(path, attributes, false, handle);
}

DosError PosixDos::CreateNew(std::string_view path, std::uint8_t attributes, FileHandle& handle) {
  return state_->CreateFile(path, attributes, true, handle);
}

namespace {

// read() until `count` bytes or the file's end; the errno of a failure, else 0.
int ReadFully(int fd, char* bytes, std::size_t count, std::size_t& done) {
  done = 0;
  while (done < count) {
    const ssize_t n = ::read(fd, bytes + done, count - done);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n < 0) {
      return errno;
    }
    if (n == 0) {
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  return 0;
}

// What is ahead, as much of it as the read wants.
std::size_t TakeAhead(OpenFile& file, char* bytes, std::size_t count) {
  const std::size_t taken = std::min(count, file.AheadLeft());
  if (taken != 0) {
    std::memcpy(bytes, file.Ahead.data() + file.AheadNext, taken);
    file.AheadNext += taken;
  }
  return taken;
}

// The read of a streaming file: what is ahead, then the next block read ahead; a read of a
// block's size or more goes to the file directly.
int ReadStreaming(OpenFile& file, char* bytes, std::size_t count, std::size_t& done) {
  done = TakeAhead(file, bytes, count);
  if (done == count) {
    return 0;
  }
  Doing("read", file.HostPath);
  std::size_t more = 0;
  if (count - done >= kReadAheadSize) {
    const int error = ReadFully(file.Fd.Get(), bytes + done, count - done, more);
    done += more;
    return error;
  }
  file.Ahead.resize(kReadAheadSize);
  file.AheadNext = 0;
  const int error = ReadFully(file.Fd.Get(), file.Ahead.data(), kReadAheadSize, more);
  file.AheadEnd = more;
  done += TakeAhead(file, bytes + done, count - done);
  return error;
}

}  // namespace

DosError PosixDos::Read(FileHandle handle, void* buffer, std::uint32_t count, std::uint32_t& done) {
  done = 0;
  OpenFile* file = state_->Handle(handle);
  if (file == nullptr) {
    return kInvalidHandle;
  }
  auto* bytes = static_cast<char*>(buffer);
  std::size_t read = 0;
  int error = 0;
  if (file->Streaming) {
    error = ReadStreaming(*file, bytes, count, read);
  } else {
    Doing("read", file->HostPath);
    error = ReadFully(file->Fd.Get(), bytes, count, read);
    file->Streaming = file->MayReadAhead && error == 0 && read == count && count != 0;
  }
  done = static_cast<std::uint32_t>(read);
  if (error != 0) {
    return NotedAs(error == EBADF ? kAccessDenied : DosErrorOf(error, file->HostPath), error,
                   file->HostPath);
  }
  return kNoError;
}

DosError PosixDos::Write(FileHandle handle, const void* buffer, std::uint32_t count,
                         std::uint32_t& done) {
  done = 0;
  OpenFile* file = state_->Handle(handle);
  if (file == nullptr) {
    return kInvalidHandle;
  }
  Doing("write", file->HostPath);
  state_->Cache.reset();
  const int fd = file->Fd.Get();
  if (count == 0) {
    const off_t position = ::lseek(fd, 0, SEEK_CUR);
    if (position < 0 || ::ftruncate(fd, position) != 0) {
      return NotedAs(
          errno == EBADF || errno == EINVAL ? kAccessDenied : DosErrorOf(errno, file->HostPath),
          errno, file->HostPath);
    }
    return kNoError;
  }
  const auto* bytes = static_cast<const char*>(buffer);
  while (done < count) {
    const ssize_t n = ::write(fd, bytes + done, count - done);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n < 0 && (errno == ENOSPC || errno == EDQUOT || errno == EFBIG)) {
      (void)Noted(errno, file->HostPath);
      break;  // a full disk shows as a short write
    }
    if (n < 0) {
      return NotedAs(errno == EBADF ? kAccessDenied : DosErrorOf(errno, file->HostPath), errno,
                     file->HostPath);
    }
    done += static_cast<std::uint32_t>(n);
  }
  return kNoError;
}

DosError PosixDos::Seek(FileHandle handle, std::int64_t offset, SeekOrigin origin,
                        std::int64_t& position) {
  OpenFile* file = state_->Handle(handle);
  if (file == nullptr) {
    return kInvalidHandle;
  }
  Doing("seek", file->HostPath);
  const int whence = origin == SeekOrigin::Start     ? SEEK_SET
                     : origin == SeekOrigin::Current ? SEEK_CUR
                                                     : SEEK_END;
  // The descriptor's offset stands past what was read ahead and not yet given.
  const std::int64_t from_descriptor = origin == SeekOrigin::Current
                                           ? offset - static_cast<std::int64_t>(file->AheadLeft())
                                           : offset;
  const off_t result = ::lseek(file->Fd.Get(), static_cast<off_t>(from_descriptor), whence);
  if (result < 0) {
    return NotedAs(errno == EINVAL ? kSeekError : DosErrorOf(errno, file->HostPath), errno,
                   file->HostPath);
  }
  file->Streaming = false;
  file->AheadNext = file->AheadEnd = 0;
  position = result;
  return kNoError;
}

DosError PosixDos::Flush(FileHandle handle) {
  OpenFile* file = state_->Handle(handle);
  if (file == nullptr) {
    return kInvalidHandle;
  }
  Doing("fsync", file->HostPath);
  // A device (the console, /dev/null) has nothing to commit.
  if (::fsync(file->Fd.Get()) != 0 && errno != EINVAL && errno != EROFS) {
    return Noted(errno, file->HostPath);
  }
  return kNoError;
}

DosError PosixDos::Close(FileHandle handle) {
  const auto it = state_->Handles.find(handle);
  if (it == state_->Handles.end()) {
    return kInvalidHandle;
  }
  const int fd = it->second.Fd.Release();
  const std::string host = it->second.HostPath;
  Doing("close", host);
  state_->Handles.erase(it);
  // The descriptor is gone even when close reports an error; a late write error still
  // counts.
  if (::close(fd) != 0 && errno != EINTR) {
    return Noted(errno, host);
  }
  return kNoError;
}

DosError PosixDos::Delete(std::string_view path) {
  state_->Cache.reset();
  if (HasWildcard(path)) {
    return kFileNotFound;
  }
  const std::string host = state_->Resolver.Resolve(path, LastComponent::ExactCase);
  Doing("delete", host);
  struct stat info {};
  if (::lstat(host.c_str(), &info) != 0) {
    return Noted(errno, host);
  }
  if (S_ISDIR(info.st_mode) || (S_ISREG(info.st_mode) && !OwnerMayWrite(info))) {
    return kAccessDenied;
  }
  state_->Resolver.PrepareChange(host);
  if (::unlink(host.c_str()) != 0) {
    return Noted(errno, host);
  }
  state_->Resolver.NoteRemoved(host);
  return kNoError;
}

namespace {

// Moves from onto to only when to does not exist: renameat2 where the kernel and file system
// have it, else a hard link and the removal of the old name, else (directories, file systems
// without links) a check just before the rename.
DosError RenameNoReplace(const std::string& from, const std::string& to, bool directory) {
#ifdef SYS_renameat2
  if (::syscall(SYS_renameat2, AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), kRenameNoReplace) ==
      0) {
    return kNoError;
  }
  if (errno != ENOSYS && errno != EINVAL) {
    return NotedAs(errno == EEXIST || errno == ENOTEMPTY ? kAccessDenied : DosErrorOf(errno, to),
                   errno, to);
  }
#endif
  if (!directory) {
    if (::link(from.c_str(), to.c_str()) == 0) {
      if (::unlink(from.c_str()) != 0) {
        const int error = errno;
        ::unlink(to.c_str());
        return Noted(error, from);
      }
      return kNoError;
    }
    if (errno != EPERM && errno != EOPNOTSUPP && errno != EMLINK) {
      return NotedAs(errno == EEXIST ? kAccessDenied : DosErrorOf(errno, to), errno, to);
    }
  }
  struct stat info {};
  if (::lstat(to.c_str(), &info) == 0) {
    return kAccessDenied;
  }
  if (::rename(from.c_str(), to.c_str()) != 0) {
    return Noted(errno, to);
  }
  return kNoError;
}

}  // namespace

DosError PosixDos::Rename(std::string_view from, std::string_view to) {
  state_->Cache.reset();
  HostResolver& resolver = state_->Resolver;
  const std::string source = resolver.Resolve(from);
  const std::string target = resolver.Resolve(to, LastComponent::ExactCase);
  Doing("rename", source, target);
  struct stat info {};
  if (::lstat(source.c_str(), &info) != 0) {
    return Noted(errno, source);
  }
  struct stat taken {};
  if (source == target || ::lstat(target.c_str(), &taken) == 0) {
    // never replaces, not even the file itself
    return NotedAs(kAccessDenied, EEXIST, target);
  }
  resolver.PrepareChange(source);
  resolver.PrepareChange(target);
  if (const DosError code = RenameNoReplace(source, target, S_ISDIR(info.st_mode))) {
    return code;
  }
  resolver.NoteRemoved(source);
  resolver.NoteAdded(target);
  return kNoError;
}

bool PosixDos::NameTaken(std::string_view path) {
  const std::string host = state_->Resolver.Resolve(path, LastComponent::ExactCase);
  struct stat info {};
  return ::lstat(host.c_str(), &info) == 0;
}

bool PosixDos::SameFile(std::string_view a, std::string_view b) {
  const std::string first = state_->Resolver.Resolve(a);
  const std::string second = state_->Resolver.Resolve(b);
  struct stat one {};
  struct stat two {};
  if (::stat(first.c_str(), &one) == 0 && ::stat(second.c_str(), &two) == 0) {
    return one.st_dev == two.st_dev && one.st_ino == two.st_ino;
  }
  // A link that leads nowhere is still one entry, which two spellings can name.
  return ::lstat(first.c_str(), &one) == 0 && ::lstat(second.c_str(), &two) == 0 &&
         one.st_dev == two.st_dev && one.st_ino == two.st_ino;
}

char PosixDos::CurrentDrive() {
  return 'C';
}

std::string PosixDos::FullPath(std::string_view path) {
  if (path.size() >= 2 && path[1] == ':' && IsLetter(path[0])) {
    std::string rest(path.substr(2));
    std::replace(rest.begin(), rest.end(), '\\', '/');
    const char drive = static_cast<char>(path[0] & ~0x20);
    return DosFormBelow(drive, "/", NormalHostPath("/" + rest));
  }
  std::string host(path);
  std::replace(host.begin(), host.end(), '\\', '/');
  if (host.empty() || host[0] != '/') {
    char cwd[PATH_MAX];
    if (::getcwd(cwd, sizeof cwd) == nullptr) {
      return std::string(path);  // no better form is at hand
    }
    host = std::string(cwd) + "/" + host;
  }
  host = NormalHostPath(host);
  const std::string root = DriveRoot('C');
  if (root == "/" || host == root || host.compare(0, root.size() + 1, root + "/") == 0) {
    return DosFormBelow('C', root, host);
  }
  return host;
}

DosError PosixDos::FreeSpace(std::uint8_t drive, std::int64_t& bytes) {
  if (drive > 26) {
    return kInvalidDrive;
  }
  // The current drive's files go to the working directory (relative paths resolve there),
  // so its free space is that of the working directory's file system.
  const std::string place =
      drive == 0 ? std::string(".") : DriveRoot(static_cast<char>('A' + drive - 1));
  struct statvfs info {};
  if (::statvfs(place.c_str(), &info) != 0) {
    return kInvalidDrive;
  }
  const unsigned long long free_bytes =
      static_cast<unsigned long long>(info.f_bavail) * info.f_frsize;
  bytes = static_cast<std::int64_t>(std::min<unsigned long long>(free_bytes, INT64_MAX));
  return kNoError;
}

namespace {

struct LocalNow {
  std::tm Fields{};
  long Nanoseconds = 0;
};

LocalNow Now() {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  LocalNow local;
  ::localtime_r(&now.tv_sec, &local.Fields);
  local.Nanoseconds = now.tv_nsec;
  return local;
}

}  // namespace

ClockTime PosixDos::GetTime() {
  const LocalNow now = Now();
  return {static_cast<std::uint8_t>(now.Fields.tm_hour),
          static_cast<std::uint8_t>(now.Fields.tm_min),
          static_cast<std::uint8_t>(std::min(now.Fields.tm_sec, 59)),
          static_cast<std::uint8_t>(now.Nanoseconds / 10'000'000)};
}

ClockDate PosixDos::GetDate() {
  const LocalNow now = Now();
  return {static_cast<std::uint16_t>(now.Fields.tm_year + 1900),
          static_cast<std::uint8_t>(now.Fields.tm_mon + 1),
          static_cast<std::uint8_t>(now.Fields.tm_mday),
          static_cast<std::uint8_t>(now.Fields.tm_wday)};
}

std::string PosixDos::Environment(std::string_view name) {
  const char* value = std::getenv(std::string(name).c_str());
  return value == nullptr ? std::string() : std::string(value);
}

DosError PosixDos::WriteOutput(std::string_view bytes) {
  Doing("write", "/dev/stdout");
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(STDOUT_FILENO, bytes.data() + done, bytes.size() - done);
    if (n >= 0) {
      done += static_cast<std::size_t>(n);
    } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
      pollfd out{STDOUT_FILENO, POLLOUT, 0};
      ::poll(&out, 1, -1);
    } else if (errno != EINTR) {
      return Noted(errno, "");
    }
  }
  return kNoError;
}

bool PosixDos::OutputIsTerminal() {
  return ::isatty(STDOUT_FILENO) != 0;
}

std::string PosixDos::HostPath(std::string_view path) {
  const std::string host = state_->Resolver.Resolve(path);
  std::error_code error;
  const std::filesystem::path absolute = std::filesystem::absolute(host, error);
  return error ? host : absolute.lexically_normal().string();
}

bool PosixDos::KeyWaiting() {
  State& s = *state_;
  if (s.KeyHeld) {
    return true;
  }
  if (::isatty(STDIN_FILENO) == 0) {
    return false;
  }
  termios saved{};
  if (::tcgetattr(STDIN_FILENO, &saved) != 0) {
    return false;
  }
  // One look at the keyboard: no line buffering, no echo, no wait.
  termios raw = saved;
  raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
  raw.c_cc[VMIN] = 0;
  raw.c_cc[VTIME] = 0;
  if (::tcsetattr(STDIN_FILENO, TCSANOW, &raw) != 0) {
    return false;
  }
  unsigned char key = 0;
  ssize_t n = 0;
  do {
    n = ::read(STDIN_FILENO, &key, 1);
  } while (n < 0 && errno == EINTR);
  ::tcsetattr(STDIN_FILENO, TCSANOW, &saved);
  if (n == 1) {
    s.KeyHeld = true;
    s.Key = key;
  }
  return s.KeyHeld;
}

std::uint8_t PosixDos::ReadKey() {
  if (!KeyWaiting()) {
    return 0;
  }
  state_->KeyHeld = false;
  return state_->Key;
}

bool BreakWaiting() {
  return g_break_requested.load(std::memory_order_relaxed);
}

bool PosixDos::TakeBreak() {
  // Asked before every console line: a plain load of the flag is a few cycles, where the
  // exchange that takes it is a locked instruction, which a hub's hundreds of thousands of
  // lines would each wait for. A break that arrives after the load is taken at the next line.
  return g_break_requested.load(std::memory_order_relaxed) && g_break_requested.exchange(false);
}

// The host has no PC speaker: the tones are silent and take no time.
void PosixDos::Sound(std::uint16_t) {}
void PosixDos::Delay(std::uint16_t) {}
void PosixDos::NoSound() {}

std::uint64_t PosixDos::LargestFreeBlock() {
  const long pages = ::sysconf(_SC_AVPHYS_PAGES);
  const long page_size = ::sysconf(_SC_PAGESIZE);
  if (pages <= 0 || page_size <= 0) {
    return kLargestBlockFloor;
  }
  const std::uint64_t bytes =
      static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(page_size);
  return std::clamp(bytes, kLargestBlockFloor, kLargestBlockCap);
}

// --- The mailer's log ---------------------------------------------------------------------

DosError PosixDos::OpenLogForAppend(std::string_view path, FileHandle& handle) {
  // Open never creates; a missing directory on the way means no log either.
  const DosError code = Open(path, OpenMode::Append, handle);
  return code == kPathNotFound ? kFileNotFound : code;
}

// --- What the configuration check asks of the system --------------------------------------

DosError PosixDos::CheckAccess(std::string_view path, std::uint8_t rights) {
  const std::string host = state_->Resolver.Resolve(path);
  struct stat info {};
  if (::stat(host.c_str(), &info) != 0) {
    return DosErrorOf(errno, host);
  }
  int mode = 0;
  mode |= (rights & kMayRead) != 0 ? R_OK : 0;
  mode |= (rights & kMayWrite) != 0 ? W_OK : 0;
  mode |= (rights & kMayRun) != 0 ? X_OK : 0;
  // The effective ids, as the run's own calls meet them: the superuser passes the
  // permission bits, but not a read-only file system (EROFS).
  if (mode != 0 && ::faccessat(AT_FDCWD, host.c_str(), mode, AT_EACCESS) != 0) {
    return DosErrorOf(errno, host);
  }
  if ((rights & kMayWrite) != 0 && S_ISREG(info.st_mode) && !OwnerMayWrite(info)) {
    return kAccessDenied;  // Open refuses a read-only file for writing, also to the superuser
  }
  return kNoError;
}

DosError PosixDos::FileSystemOf(std::string_view path, std::uint64_t& file_system) {
  const std::string host = state_->Resolver.Resolve(path);
  struct stat info {};
  if (::stat(host.c_str(), &info) != 0) {
    return DosErrorOf(errno, host);
  }
  file_system = static_cast<std::uint64_t>(info.st_dev);
  return kNoError;
}

DosError PosixDos::DriveMapping(char letter, std::string& root) {
  root = DriveRoot(letter);
  const char upper = static_cast<char>(letter & ~0x20);
  const char* value = std::getenv((std::string("KESTRANE_DRIVE_") + upper).c_str());
  if (value == nullptr || *value == '\0') {
    return kInvalidDrive;
  }
  struct stat info {};
  if (::stat(root.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
    return kPathNotFound;
  }
  return kNoError;
}

// --- One run at a time, setup mistakes, error detail -----------------------------------------

namespace {

constexpr long kLockPollNanoseconds = 50'000'000;

std::uint64_t MillisecondsSince(const timespec& start) {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  const std::int64_t elapsed = (static_cast<std::int64_t>(now.tv_sec) - start.tv_sec) * 1000 +
                               (now.tv_nsec - start.tv_nsec) / 1'000'000;
  return elapsed < 0 ? 0 : static_cast<std::uint64_t>(elapsed);
}

}  // namespace

DosError PosixDos::LockDirectory(std::string_view path, std::uint32_t wait_milliseconds,
                                 FileHandle& lock) {
  const std::string host = path.empty() ? "." : state_->Resolver.Resolve(path);
  Doing("lock", host);
  // The lock is on the directory's own descriptor: nothing is created in it, and it goes
  // with the process. No child inherits it, so a mover left running cannot keep it.
  UniqueFd fd(::open(host.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY));
  if (fd.Get() < 0) {
    const int error = errno;
    return NotedAs(error == ENOENT || error == ENOTDIR ? kPathNotFound : DosErrorOf(error, host),
                   error, host);
  }
  timespec start{};
  ::clock_gettime(CLOCK_MONOTONIC, &start);
  while (::flock(fd.Get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) {
      continue;
    }
    if (errno != EWOULDBLOCK) {
      return Noted(errno, host);
    }
    // The break stays for TakeBreak: the caller ends the run by it as at a console line.
    if (g_break_requested.load(std::memory_order_relaxed) ||
        MillisecondsSince(start) >= wait_milliseconds) {
      return kLockViolation;
    }
    const timespec pause{0, kLockPollNanoseconds};
    ::nanosleep(&pause, nullptr);
  }
  return state_->NewHandle(std::move(fd), host, lock);
}

void PosixDos::UnlockDirectory(FileHandle lock) {
  state_->Handles.erase(lock);
}

bool PosixDos::IsRegularFile(std::string_view path) {
  struct stat info {};
  return ::stat(state_->Resolver.Resolve(path).c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// An empty INBOUND would be the working directory, an empty BAD_DIR the host's root.
bool PosixDos::EmptyPathIsAPlace() {
  return false;
}

std::string PosixDos::LastFailure() {
  if (g_failed.Error == 0) {
    return {};
  }
  std::string line = g_failed.Operation + " " + AbsoluteHostPath(g_failed.Path);
  if (!g_failed.Target.empty()) {
    line += " -> " + AbsoluteHostPath(g_failed.Target);
  }
  return line + ": " + std::strerror(g_failed.Error);
}

DosError PosixDos::WriteError(std::string_view bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(STDERR_FILENO, bytes.data() + done, bytes.size() - done);
    if (n >= 0) {
      done += static_cast<std::size_t>(n);
    } else if (errno != EINTR) {
      return DosErrorOf(errno, "");
    }
  }
  return kNoError;
}

// --- The program's own process, for the lines it writes to a binkd log ----------------------
std::uint32_t PosixDos::ProcessId() {
  return static_cast<std::uint32_t>(::getpid());
}

// --- A file that stays the one that was read ------------------------------------------------

namespace {

FileIdentity IdentityOfStat(const struct stat& info) {
  return {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
}

}  // namespace

DosError PosixDos::OpenUnfollowed(std::string_view path, FileHandle& handle,
                                  FileIdentity& identity) {
  const std::string host = state_->Resolver.Resolve(path);
  Doing("open", host);
  // O_NOFOLLOW refuses a link at the name (ELOOP); O_NONBLOCK keeps a FIFO from holding the
  // open, and the descriptor's own type decides, not what the name showed a moment before.
  UniqueFd fd(::open(host.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (fd.Get() < 0) {
    return errno == ELOOP ? NotedAs(kAccessDenied, errno, host) : Noted(errno, host);
  }
  struct stat info {};
  if (::fstat(fd.Get(), &info) != 0) {
    return Noted(errno, host);
  }
  if (!S_ISREG(info.st_mode)) {
    return kAccessDenied;
  }
  const int status = ::fcntl(fd.Get(), F_GETFL);
  if (status < 0 || ::fcntl(fd.Get(), F_SETFL, status & ~O_NONBLOCK) != 0) {
    return Noted(errno, host);
  }
  identity = IdentityOfStat(info);
  return state_->NewHandle(std::move(fd), host, handle, true);
}

DosError PosixDos::IdentityOf(std::string_view path, FileIdentity& identity) {
  const std::string host = state_->Resolver.Resolve(path);
  Doing("stat", host);
  struct stat info {};
  if (::lstat(host.c_str(), &info) != 0) {
    return Noted(errno, host);
  }
  identity = IdentityOfStat(info);
  return kNoError;
}

DosError PosixDos::IdentityOfOpen(FileHandle handle, FileIdentity& identity) {
  OpenFile* file = state_->Handle(handle);
  if (file == nullptr) {
    return kInvalidHandle;
  }
  Doing("stat", file->HostPath);
  struct stat info {};
  if (::fstat(file->Fd.Get(), &info) != 0) {
    return Noted(errno, file->HostPath);
  }
  identity = IdentityOfStat(info);
  return kNoError;
}

// --- A copy that is never seen half written ------------------------------------------------

DosError PosixDos::CommitName(std::string_view path) {
  const std::string host = state_->Resolver.Resolve(path, LastComponent::ExactCase);
  Doing("stat", host);
  struct stat info {};
  if (::lstat(host.c_str(), &info) != 0) {
    return Noted(errno, host);
  }
  const std::size_t slash = host.rfind('/');
  const std::string directory =
      slash == std::string::npos ? "." : (slash == 0 ? "/" : host.substr(0, slash));
  Doing("fsync", directory);
  UniqueFd fd(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY));
  if (fd.Get() < 0) {
    return Noted(errno, directory);
  }
  // A file system that cannot commit a directory (some network and fuse ones) has nothing
  // more to give.
  if (::fsync(fd.Get()) != 0 && errno != EINVAL && errno != EROFS) {
    return Noted(errno, directory);
  }
  return kNoError;
}

bool PosixDos::ProcessRunning(std::uint32_t id) {
  if (id == 0 || id > static_cast<std::uint32_t>(INT_MAX)) {
    return false;  // 0 and the negative ids would name process groups
  }
  // A process of another user cannot be signalled, but it runs all the same.
  return ::kill(static_cast<pid_t>(id), 0) == 0 || errno == EPERM;
}

bool PosixDos::OwnedByRunUser(std::string_view path) {
  const std::string host = state_->Resolver.Resolve(path, LastComponent::ExactCase);
  struct stat info {};
  return ::lstat(host.c_str(), &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == ::geteuid();
}

}  // namespace kestrane::platform
