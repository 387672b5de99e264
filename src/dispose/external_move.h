// The external move: the sysop's own move program, named by EXTERNMOVE with a source and a
// target template, run for one file. The templates take the letters D (drive), P (path)
// and N (name), found anywhere in the word and always composed in that order; other
// characters are ignored, so a word with none of them gives an empty argument.
//
// The command goes to the child runner in both forms (platform/child_programs.h): on DOS
// the command interpreter named by COMSPEC with the tail " /C program source target"; on
// the host the program and its two arguments as separate words, with no interpreter, so a
// file name cannot change the command. The activity log shows the arguments as composed.
//
// Edges: a program that cannot be found (COPY and XCOPY are never looked for) hands this
// file and every later one of the run to the internal move; each path piece and each
// composed argument keeps its first 55 characters; no swap space means a run without
// swapping; the mover's own exit code is not looked at, and the file is not looked at
// afterwards.
#pragma once

#include <cstddef>
#include <string_view>

#include "dispose/swap_runner.h"
#include "platform/child_programs.h"
#include "platform/dos.h"
#include "report/activity_log.h"
#include "text/console.h"
#include "text/settings.h"
#include "text/text.h"

namespace kestrane::dispose {

inline constexpr std::string_view kSwapFileName = "KESTRANE.$$$";
inline constexpr std::size_t kPathPieceLength = 55;
// The DOS execution service of the run without swapping keeps this much of the path.
inline constexpr std::size_t kUnswappedPathLength = 79;

using PathPiece = Text<kPathPieceLength>;

// Drive, path and name of one side of the move, split by position: the directory setting
// is expected to begin with a drive letter and a colon.
struct PathPieces {
  PathPiece Drive;
  PathPiece Path;
  PathPiece Name;
};

[[nodiscard]] PathPieces SplitPathPieces(std::string_view directory, std::string_view file_name);
[[nodiscard]] PathPiece ExpandTemplate(std::string_view template_word, const PathPieces& pieces);

// What the external move reads and writes.
struct ExternalMover {
  platform::Dos& dos;
  Console& console;
  Settings& settings;  // ExternMove is emptied when its program cannot be found
  report::ActivityLog& activity;
  platform::ChildPrograms& children;
  SwapRunner& swap;
};

// True when the command was run (whatever its outcome); false when the program was not
// found, ExternMove is now empty, and the caller moves the file itself. Called only while
// ExternMove is not empty.
[[nodiscard]] bool ExternalMove(ExternalMover& mover, std::string_view file_name);

}  // namespace kestrane::dispose
