// The disposition pass: every unverified file with an origin (or every unverified file, with
// MOVE_UNLISTED) is moved into BAD_DIR, by the external move program when one is configured
// and found, else by the internal move; a report for the sysop follows each move attempt.
// Each record takes one road: what becomes of its file is decided first (listed, handled
// before, released, not in the log, or quarantine), then its paths are composed once, then
// the file is moved, the move is told (console, activity log, sysop report), and the
// register is given the finished record. Each inbound file is moved at most once, however
// many records name it: a record whose name was handled before is passed over when that
// file is gone or is the one still there. Every record gets its outcome (Action, Target); a
// break waits until the file's move, its lines and its report are done.
//
// The internal move renames (twice at most), else copies (three times at most) and deletes
// the source once the copy is complete and on the disk under its name, else renames the
// file in place to its .BAD name. No file is lost on the way: nothing in quarantine is
// deleted or replaced. A target name taken by another entry gives the first free
// STEM~1.EXT, STEM~2.EXT ... (NAME~1 without extension), claimed by the rename, which never
// replaces; the "Moved" line and the report name the name the file got. The .BAD name in
// place is numbered the same way (STEM~1.BAD ...), so a file keeps its own name only when
// no rename can be done at all. A copy is written under a temporary name and renamed when
// whole (run/file_copy.h), and the pass first removes the temporaries that a killed run
// left; the source is deleted only after a complete copy. An entry that is not a regular
// file is moved by rename only, never read. When BAD_DIR names the inbound directory the
// file ends under its .BAD name in place.
//
// A report that cannot be stored stops the storing, never the moves: every file is moved,
// and once the last one is the run ends with that report's run-time error.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "check/inbound_scan.h"
#include "dispose/external_move.h"
#include "platform/dos.h"
#include "quarantine/register.h"
#include "report/activity_log.h"
#include "report/sysop_report.h"
#include "run/console.h"
#include "run/settings.h"

namespace kestrane::dispose {

// What the pass reads and writes for the whole run.
struct Disposition {
  platform::Dos& dos;
  run::Console& console;
  run::Settings& settings;  // the external move empties ExternMove when its program is missing
  report::ActivityLog& activity;
  bool MoveFailed = false;  // set by the first in-place rename, never cleared
  // One report body for the run, refilled for every file.
  report::SysopReport Report{dos, console, settings, activity, {}};
  // The external move's child programs and swapping, set by the driver for the whole run;
  // without them every file takes the internal move.
  ExternalMover* external = nullptr;
  // --- The quarantine register ---
  // Set by the driver for a run with STATE_FILE: every move attempt becomes a row, and a
  // file the sysop released is kept.
  quarantine::Register* quarantine_register = nullptr;
};

void DisposeUnverified(Disposition& disposition, check::InboundTable& table);

// The paths of one file, composed once from its name and the settings.
struct FilePlaces {
  std::string Source;      // INBOUND and the name: where the file is
  std::string Quarantine;  // BAD_DIR and the name: the first name the move claims
  std::string InPlace;     // its .BAD name beside the source (InPlaceName), the last resort
};

[[nodiscard]] FilePlaces PlacesOf(const run::Settings& settings, std::string_view name);

// How a move ended: the way that took the file, or the last one tried. The move's lines,
// the record's outcome and the name the report gives all follow from it.
enum class MoveEnd : std::uint8_t {
  Renamed,           // renamed into quarantine
  Copied,            // copied into quarantine, and the source deleted
  CopiedNotDeleted,  // copied, but the source could not be deleted: in both directories
  RenamedInPlace,    // renamed to a free .BAD name beside the source
  NotRenamed,        // not even renamed in place: the file is as it was
  ByMover,           // the sysop's mover took it
  FailedByMover,     // the mover failed, and the file is gone from the inbound all the same
};

struct MoveOutcome {
  MoveEnd End = MoveEnd::NotRenamed;
  // The name the way reached: where the file now is; the copy, for CopiedNotDeleted; the
  // last .BAD name tried, for NotRenamed; empty for FailedByMover.
  std::string Path;
  // The SHA-256 taken while a copy was made, for the register's row: only with a register,
  // and empty after any other move.
  std::string CopiedSha256{};
};

// The record's outcome of a move that ended so.
[[nodiscard]] check::Disposal DisposalOf(MoveEnd end);

// One file's move: the sysop's mover, when EXTERNMOVE is set, its program is found and the
// entry is a regular file; else, and after a mover that left the file where it was, the
// internal move. It writes the mover's lines, not those of the internal move.
[[nodiscard]] MoveOutcome MoveBadFile(Disposition& disposition, const check::InboundFile& file,
                                      const FilePlaces& places);

// Rename, else copy and delete (a regular file only), else the in-place rename to the first
// free .BAD name; the first in-place rename of the run sets MoveFailed.
[[nodiscard]] MoveOutcome MoveInternally(Disposition& disposition, const FilePlaces& places,
                                         bool regular_file);

// The numbered form of a path's name: 'C:\BAD\ARC.TAR.ZIP' and 1 give 'C:\BAD\ARC.TAR~1.ZIP',
// 'C:\BAD\README' and 2 give 'C:\BAD\README~2'. The extension is what follows the last ".".
[[nodiscard]] std::string NumberedName(std::string_view path, std::uint32_t number);

// One rename attempt; true when the file now has the target name. A target that names the
// source file itself is refused without asking the system.
[[nodiscard]] bool TryRename(platform::Dos& dos, std::string_view source_path,
                             std::string_view target_path);

// The name the file takes in its own directory when it cannot be moved: its directory, its
// base name (before the first ".") and ".BAD". 'C:\FD\IN\FOO.ZIP' gives 'C:\FD\IN\FOO.BAD',
// 'C:\FOO.ZIP' gives 'C:\FOO.BAD', 'IN\FOO.ZIP' gives 'IN\FOO.BAD'. The path is kept whole.
[[nodiscard]] std::string InPlaceName(std::string_view source_path);

// "Moved " + stem + "." + extension + " to " + target, stem and extension of the source's
// file name: a name without extension keeps the dot, with nothing between it and " to ".
[[nodiscard]] std::string MovedMessage(std::string_view source_path, std::string_view target_path);

}  // namespace kestrane::dispose
