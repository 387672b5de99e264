// The disposition pass: every unverified file with an origin (or every unverified file, with
// MOVE_UNLISTED) is moved into BAD_DIR, by the external move program when one is configured
// and found, else by the internal move; a report for the sysop follows each move attempt.
// Each inbound file is moved at most once, however many records name it: a record whose
// name was handled before is passed over when that file is gone or is the one still there.
// Every record gets its outcome (Action, Target); a break waits until the file's move, its
// lines and its report are done.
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
  // The SHA-256 of the last file moved by a copy, taken while it was copied, for the
  // register's row; empty after any other move.
  std::string CopiedSha256{};
};

void DisposeUnverified(Disposition& disposition, check::InboundTable& table);

// One file: the move, then the sysop's report, whatever the outcome of the move. The file's
// name, size, origin and time come from its record, which gets the outcome.
void MoveBadFile(Disposition& disposition, check::InboundFile& file, std::string_view source_path,
                 std::string_view target_path);

// Where a move left the file.
struct MoveOutcome {
  check::Disposal Action = check::Disposal::MoveFailed;
  std::string Target;  // where the file now is, for Moved and RenamedInPlace
};

// Rename, else copy and delete (a regular file only), else the in-place rename to the first
// free .BAD name.
[[nodiscard]] MoveOutcome MoveInternally(Disposition& disposition, std::string_view source_path,
                                         std::string_view target_path, bool regular_file);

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
