// Where the journal's reading of a log stands, and what became of the log since: the same
// log, grown, which is read on from the place, or another one at LOGFILE's name (the old one
// rotated away, truncated or replaced), whose predecessor is looked for under the names a
// rotation gives it.
//
// A place is the log's device and inode, its size and the SHA-256 of the up to 4 KiB
// before the offset the reading stands at. The hash decides, not the size alone: a log that
// copytruncate emptied and the mailer filled again past the offset has the same identity and
// is long enough, but other bytes before it. A log may not be longer than it was (a reading
// that stopped before a last line's end, which the next run reads again), but it must hold
// the offset's bytes.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "journal/log_source.h"
#include "platform/dos.h"
#include "platform/state_store.h"

namespace kestrane::journal {

// The bytes before a place that its hash covers.
inline constexpr std::uint64_t kTailHashBytes = 4096;

// The SHA-256 (32 bytes) of the up to 4 KiB before `offset` of the source, which is left at
// offset to read on; empty when the source holds fewer than offset bytes.
[[nodiscard]] platform::DosError TailHashAt(LogSource& source, std::uint64_t offset,
                                            std::string& hash);

// The place after a reading of `log` up to `offset`, for the store: LOGFILE's name, the
// offset, the log's identity, its size and the hash before the offset, and the time. The
// scan state is the caller's to add. The source is left at offset.
[[nodiscard]] platform::DosError PlaceIn(PlainLogSource& log, std::string_view log_file,
                                         std::uint64_t offset, std::string_view time,
                                         platform::JournalLog& place);
// The same in any source, whose identity and size the caller gives: a rotated log's, whose
// gzip file has no identity of the log's own ({0, 0}), nor a size but its bytes read.
[[nodiscard]] platform::DosError PlaceIn(LogSource& log, const platform::FileIdentity& identity,
                                         std::uint64_t size, std::string_view log_file,
                                         std::uint64_t offset, std::string_view time,
                                         platform::JournalLog& place);

enum class Standing : std::uint8_t {
  New,       // the journal has no place in this log: it is read from its start
  Grown,     // the same log, up to the place at least: it is read on from the place
  Replaced,  // another file, shorter than the place, or other bytes before it
};

// What LOGFILE, open as `log`, is to the journal's place in it (none: null). For Grown the
// source is left at the place's offset; else where the look left it.
[[nodiscard]] platform::DosError JudgeLog(PlainLogSource& log, const platform::JournalLog* place,
                                          Standing& standing);

// The names a rotation gives the log, in the order they are looked at: LOGFILE.1 plain, as
// logrotate leaves it with delaycompress (and copytruncate its copy), LOGFILE.0, as savelog
// leaves it, and LOGFILE.1.gz, as logrotate's compress leaves it at once.
struct RotatedName {
  std::string_view Suffix;
  bool Compressed;
};
inline constexpr RotatedName kRotatedNames[] = {{".1", false}, {".0", false}, {".1.gz", true}};

struct OldLog {
  std::string Path;                   // LOGFILE's name and the rotated suffix
  bool Compressed = false;            // a gzip file, read decompressed
  bool SameFile = false;              // the very file of the place: its device and inode
  std::unique_ptr<LogSource> Source;  // at the place's offset: the old log's rest follows
};

// The old log of a place that LOGFILE no longer is: the first of the rotated names whose
// bytes before the place's offset (a gzip file's decompressed bytes) hash as the place's.
// After a rename that is the very file; after copytruncate, or a compression, a file with
// the same bytes. None when no name holds it (it was rotated twice meanwhile, or deleted).
[[nodiscard]] std::optional<OldLog> FindOldLog(platform::Dos& dos, std::string_view log_file,
                                               const platform::JournalLog& place);

}  // namespace kestrane::journal
