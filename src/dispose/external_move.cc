#include "dispose/external_move.h"

#include <string>

#include "run/file_utils.h"
#include "text/text_ops.h"

namespace kestrane::dispose {

namespace {

constexpr std::string_view kCopyCommand = "COPY";
constexpr std::string_view kXcopyCommand = "XCOPY";

// The setting keeps its letter case, and the words are the interpreter's own, which it
// takes in any case.
bool SameWordIgnoringCase(std::string_view word, std::string_view upper) {
  if (word.size() != upper.size()) {
    return false;
  }
  for (std::size_t i = 0; i < word.size(); ++i) {
    const char c =
        word[i] >= 'a' && word[i] <= 'z' ? static_cast<char>(word[i] - 'a' + 'A') : word[i];
    if (c != upper[i]) {
      return false;
    }
  }
  return true;
}

bool HoldsLetter(std::string_view word, char upper) {
  const char lower = static_cast<char>(upper - 'A' + 'a');
  return word.find(upper) != std::string_view::npos || word.find(lower) != std::string_view::npos;
}

// The program's full path as the search found it, kept whole.
bool LocateMover(platform::Dos& dos, std::string& program) {
  if (SameWordIgnoringCase(program, kCopyCommand) || SameWordIgnoringCase(program, kXcopyCommand)) {
    return true;
  }
  return run::LocateOnPath(dos, program);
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
  mover.console.Flush();  // the child writes to the same output
  return mover.children.Execute(command);
}

// True when the mover was started (swapped or not), after the "ExternMove:" line or the
// line that says why it could not be.
bool RunMover(ExternalMover& mover, const platform::ChildCommand& command,
              const std::string& done) {
  if (mover.settings.UseSwap) {
    if (AllocateSwap(mover.swap, mover.swap.memory.HeapTop(), kSwapFileName)) {
      mover.console.Flush();  // the child writes to the same output
      const std::uint16_t result = RunSwapped(mover.swap, command);
      mover.activity.WriteActivity(result == 0 ? std::string_view(done)
                                               : "ExternMove: ?Error in swapping");
      ReleaseSwap(mover.swap);
      return result == 0;
    }
    mover.console.WriteLine("Unable to allocate swap space, attempting to run as is...");
    // sic: "Insuffecient" is the program's own spelling, which log readers may match.
    mover.activity.WriteActivity("Insuffecient Swap Space, Attempting to run without swap");
  }
  const platform::DosError error = RunAsIs(mover, command);
  if (error != platform::kNoError) {
    std::string refused = "ExternMove: *ERROR* DOS returned error #";
    refused += text::IntToText(error).view();
    mover.activity.WriteActivity(refused);
    return false;
  }
  mover.activity.WriteActivity(done);
  return true;
}

// Where a mover that took the file put it, as far as its arguments tell.
std::string MovedTarget(const std::string& target_argument, std::string_view file_name) {
  if (target_argument.empty() || target_argument.back() == '\\' || target_argument.back() == '/' ||
      target_argument.back() == ':') {
    return target_argument + std::string(file_name);
  }
  return target_argument;
}

}  // namespace

PathPieces SplitPathPieces(std::string_view directory, std::string_view file_name) {
  PathPieces pieces;
  pieces.Drive = directory.substr(0, 2);
  // The rest of the directory joined as every other line of the run joins a setting and a
  // name, so that drive and path together are the directory and one separator.
  pieces.Path = run::JoinSettingPath(directory, {}).substr(pieces.Drive.size());
  pieces.Name = file_name;
  return pieces;
}

std::string ExpandTemplate(std::string_view template_word, const PathPieces& pieces) {
  std::string argument;
  if (HoldsLetter(template_word, 'D')) {
    argument = pieces.Drive;
  }
  if (HoldsLetter(template_word, 'P')) {
    argument += pieces.Path;
  }
  if (HoldsLetter(template_word, 'N')) {
    argument += pieces.Name;
  }
  return argument;
}

MoverPlan PlanExternalMove(ExternalMover& mover, std::string_view file_name) {
  const run::Settings& settings = mover.settings;
  std::string program = text::CopyWords(1, 1, settings.ExternMove).str();
  if (!LocateMover(mover.dos, program)) {
    return {};
  }
  const std::string target = ExpandTemplate(text::CopyWords(3, 1, settings.ExternMove),
                                            SplitPathPieces(settings.BadDir, file_name));
  const std::string source = ExpandTemplate(text::CopyWords(2, 1, settings.ExternMove),
                                            SplitPathPieces(settings.InboundDir, file_name));
  return {program + " " + source + " " + target, MovedTarget(target, file_name)};
}

ExternalOutcome ExternalMove(ExternalMover& mover, std::string_view file_name,
                             std::string_view source_path) {
  const run::Settings& settings = mover.settings;
  const PathPieces source_pieces = SplitPathPieces(settings.InboundDir, file_name);
  const PathPieces target_pieces = SplitPathPieces(settings.BadDir, file_name);
  std::string MoverProgram = text::CopyWords(1, 1, settings.ExternMove).str();
  const std::string MoverSourceArgument =
      ExpandTemplate(text::CopyWords(2, 1, settings.ExternMove), source_pieces);
  const std::string MoverTargetArgument =
      ExpandTemplate(text::CopyWords(3, 1, settings.ExternMove), target_pieces);

  if (!LocateMover(mover.dos, MoverProgram)) {
    FallBackToInternalMove(mover);
    return {};
  }

  const std::string done =
      "ExternMove: " + MoverProgram + " " + MoverSourceArgument + " to " + MoverTargetArgument;
  const platform::ChildCommand command =
      ComposeCommand(mover.dos, MoverProgram, MoverSourceArgument, MoverTargetArgument);
  if (!RunMover(mover, command, done)) {
    return {};
  }
  // The mover's word is not taken for it: its exit code and the inbound directory tell.
  const std::uint16_t exit_code = mover.children.LastExitCode();
  const bool source_left = mover.dos.NameTaken(source_path);
  if (exit_code == 0 && !source_left) {
    return {ExternalResult::Moved, MovedTarget(MoverTargetArgument, file_name)};
  }
  std::string failed = "ExternMove failed (exit ";
  failed += std::to_string(exit_code);
  failed += "): ";
  failed += source_path;
  mover.activity.WriteActivity(failed);
  return {source_left ? ExternalResult::LeftInPlace : ExternalResult::Failed, {}};
}

}  // namespace kestrane::dispose
