// The external move: the sysop's own move program, named by EXTERNMOVE with a source and a
// target template, run for one file. The templates take the letters D (drive), P (path)
// and N (name), in either letter case, found anywhere in the word and always composed in
// that order; other characters are ignored, so a word with none of them gives an empty
// argument. The mover is given the file's own name: a taken name in quarantine is its
// business.
//
// The command goes to the child runner in both forms (platform/child_programs.h): on DOS
// the command interpreter named by COMSPEC with the tail " /C program source target"; on
// the host the program and its two arguments as separate words, with no interpreter, so a
// file name cannot change the command. The activity log shows the arguments as composed.
// Every piece and argument is kept whole: a cut one would name another file.
//
// After the mover returns, the move failed when its exit code is not 0 or the source is
// still there: "ExternMove failed (exit N): " + source follows the "ExternMove:" line.
//
// Edges: a program that cannot be found (COPY and XCOPY, in any letter case, are never
// looked for) hands this file and every later one of the run to the internal move; a
// program that cannot be started, and a mover that left the file where it was, hand this
// file to it; no swap space means a run without swapping.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "dispose/swap_runner.h"
#include "platform/child_programs.h"
#include "platform/dos.h"
#include "report/activity_log.h"
#include "run/console.h"
#include "run/settings.h"

namespace kestrane::dispose {

inline constexpr std::string_view kSwapFileName = "KESTRANE.$$$";
// The DOS execution service of the run without swapping keeps this much of the path.
inline constexpr std::size_t kUnswappedPathLength = 79;

// Drive, path and name of one side of the move, split by position: the directory setting
// is expected to begin with a drive letter and a colon. The path ends in the one separator
// that the run joins the setting and a name with: "/" for a host path, else "\".
struct PathPieces {
  std::string Drive;
  std::string Path;
  std::string Name;
};

[[nodiscard]] PathPieces SplitPathPieces(std::string_view directory, std::string_view file_name);
[[nodiscard]] std::string ExpandTemplate(std::string_view template_word, const PathPieces& pieces);

// What the external move reads and writes.
struct ExternalMover {
  platform::Dos& dos;
  run::Console& console;
  run::Settings& settings;  // ExternMove is emptied when its program cannot be found
  report::ActivityLog& activity;
  platform::ChildPrograms& children;
  SwapRunner& swap;
};

// What the external move did with one file.
enum class ExternalResult : std::uint8_t {
  NotRun,       // the program was not found, or could not be started
  LeftInPlace,  // it ran and failed, and the file is still in the inbound directory
  Failed,       // it ran and failed, and the file is gone from the inbound directory
  Moved,        // it ran, ended with 0 and took the file
};

struct ExternalOutcome {
  ExternalResult Result = ExternalResult::NotRun;
  // For Moved: the target argument, and the file's name after it when it names a directory.
  std::string Target;
};

// --- A dry run's account of the mover ---
// What the mover would be run with for the file, and where it would put it; an empty
// CommandLine when its program is not found (the internal move would take the file).
struct MoverPlan {
  std::string CommandLine;  // the program as found, then its two arguments
  std::string Target;
};
[[nodiscard]] MoverPlan PlanExternalMove(ExternalMover& mover, std::string_view file_name);

// Called only while ExternMove is not empty. NotRun and LeftInPlace leave the file to the
// caller's internal move; when the program was not found, ExternMove is now empty.
[[nodiscard]] ExternalOutcome ExternalMove(ExternalMover& mover, std::string_view file_name,
                                           std::string_view source_path);

}  // namespace kestrane::dispose
