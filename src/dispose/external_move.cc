#include "dispose/external_move.h"

#include <string>

#include "text/file_utils.h"
#include "text/text_ops.h"

namespace kestrane::dispose {

namespace {

constexpr std::string_view kCopyCommand = "COPY";
constexpr std::string_view kXcopyCommand = "XCOPY";

// The program's full path as the search found it. A longer path than the field holds is
// taken as not found: a cut path would name another program, or none.
using MoverText = Line;

bool LocateMover(platform::Dos& dos, MoverText& program) {
  // EXTERNMOVE keeps its case as written, so the command words are matched ignoring it.
  const Line command = text::UpcaseText(program);
  if (command == kCopyCommand || command == kXcopyCommand) {
    return true;
  }
  std::string name = program.str();
  if (!text::LocateOnPath(dos, name) || name.size() > MoverText::kCapacity) {
    return false;
  }
  program = name;
  return true;
}

void FallBackToInternalMove(ExternalMover& mover) {
  mover.console.WriteLine("Unable to locate your Move utility!");
  mover.activity.WriteActivity("Unable to locate your Move utility! (Not in Path)");
  mover.console.WriteLine("Defaulting to internal move utility");
  mover.activity.WriteActivity("Defaulting to internal move utility");
  mover.settings.ExternMove.Clear();
}

platform::ChildCommand ComposeCommand(platform::Dos& dos, std::string_view program,
                                      std::string_view source, std::string_view target) {
  platform::ChildCommand command;
  // Read just before each run, as the interpreter may have been set for this one.
  command.ProgramPath = dos.Environment("COMSPEC");
  command.CommandTail = std::string(" /C ") + std::string(program) + " " + std::string(source) +
                        " " + std::string(target);
  command.Program = program;
  for (const std::string_view argument : {source, target}) {
    if (!argument.empty()) {
      command.Arguments.emplace_back(argument);
    }
  }
  return command;
}

// The run with the checker left in memory, through the DOS execution service, which keeps
// only the first 79 characters of the path and 126 of the tail.
platform::DosError RunAsIs(ExternalMover& mover, platform::ChildCommand command) {
  if (command.ProgramPath.size() > kUnswappedPathLength) {
    command.ProgramPath.resize(kUnswappedPathLength);
  }
  if (command.CommandTail.size() > kCommandTailLength) {
    command.CommandTail.resize(kCommandTailLength);
  }
  return mover.children.Execute(command);
}

}  // namespace

PathPieces SplitPathPieces(std::string_view directory, std::string_view file_name) {
  PathPieces pieces;
  pieces.Drive = text::CopyChars(directory, 1, 2);
  Line path = text::CopyChars(directory, 3, 255);
  path += '\\';
  pieces.Path = path;
  pieces.Name = file_name;
  return pieces;
}

PathPiece ExpandTemplate(std::string_view template_word, const PathPieces& pieces) {
  // The template keeps its case as written: "%p%n" means what "%P%N" means.
  const Line upper = text::UpcaseText(template_word);
  template_word = upper.view();
  PathPiece argument;
  if (template_word.find('D') != std::string_view::npos) {
    argument = pieces.Drive;
  }
  if (template_word.find('P') != std::string_view::npos) {
    argument += pieces.Path;
  }
  if (template_word.find('N') != std::string_view::npos) {
    argument += pieces.Name;
  }
  return argument;
}

bool ExternalMove(ExternalMover& mover, std::string_view file_name) {
  const Settings& settings = mover.settings;
  const PathPieces source_pieces = SplitPathPieces(settings.InboundDir, file_name);
  const PathPieces target_pieces = SplitPathPieces(settings.BadDir, file_name);
  MoverText MoverProgram = text::CopyWords(1, 1, settings.ExternMove);
  const PathPiece MoverSourceArgument =
      ExpandTemplate(text::CopyWords(2, 1, settings.ExternMove), source_pieces);
  const PathPiece MoverTargetArgument =
      ExpandTemplate(text::CopyWords(3, 1, settings.ExternMove), target_pieces);

  if (!LocateMover(mover.dos, MoverProgram)) {
    FallBackToInternalMove(mover);
    return false;
  }

  Line done = "ExternMove: ";
  done += MoverProgram;
  done += " ";
  done += MoverSourceArgument;
  done += " to ";
  done += MoverTargetArgument;
  const platform::ChildCommand command =
      ComposeCommand(mover.dos, MoverProgram, MoverSourceArgument, MoverTargetArgument);

  if (settings.UseSwap) {
    if (AllocateSwap(mover.swap, mover.swap.memory.HeapTop(), kSwapFileName)) {
      const std::uint16_t result = RunSwapped(mover.swap, command);
      mover.activity.WriteActivity(result == 0 ? done.view() : "ExternMove: ?Error in swapping");
      ReleaseSwap(mover.swap);
      return true;
    }
    mover.console.WriteLine("Unable to allocate swap space, attempting to run as is...");
    mover.activity.WriteActivity("Insuffecient Swap Space, Attempting to run without swap");
  }
  const platform::DosError error = RunAsIs(mover, command);
  if (error == platform::kNoError) {
    mover.activity.WriteActivity(done);
  } else {
    Line refused = "ExternMove: *ERROR* DOS returned error #";
    refused += text::IntToText(error);
    mover.activity.WriteActivity(refused);
  }
  return true;
}

}  // namespace kestrane::dispose
