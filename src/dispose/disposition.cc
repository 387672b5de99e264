#include "dispose/disposition.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "claims/session_claims.h"
#include "quarantine/sha256.h"
#include "run/file_copy.h"
#include "run/file_utils.h"
#include "run/run_end.h"
#include "text/text_ops.h"

namespace kestrane::dispose {

namespace {

constexpr int kRenameAttempts = 2;
constexpr int kCopyAttempts = 3;
// Numbers beyond this are not tried: that many taken names mean that something keeps
// taking them, and the file then ends under its .BAD name in place.
constexpr std::uint32_t kLastNumber = 99'999;

bool EndsDirectory(char c) {
  return c == '\\' || c == '/' || c == ':';
}

// Where the file name begins: after the last separator or drive colon.
std::size_t NameStart(std::string_view path) {
  std::size_t start = path.size();
  while (start > 0 && !EndsDirectory(path[start - 1])) {
    --start;
  }
  return start;
}

std::string Joined(std::string_view first, std::string_view second) {
  std::string text(first);
  text += second;
  return text;
}

// The name the file is to get: the target, or its numbered form. Free is the entry that
// does not count as taking a name: the source itself, for a move into quarantine (BAD_DIR
// naming the inbound directory: the move then fails on it and the file ends under its .BAD
// name in place); none for the rename in place, which must give the file another name.
struct Claim {
  std::string_view Target;
  std::uint32_t Number = 0;
  std::string Path;
  std::string_view Free = {};
};

Claim ClaimFor(std::string_view target, std::string_view free) {
  return {target, 0, std::string(target), free};
}

bool Taken(platform::Dos& dos, const Claim& claim) {
  return dos.NameTaken(claim.Path) && (claim.Free.empty() || !dos.SameFile(claim.Free, claim.Path));
}

// Moves the claim on to the first name that no other entry holds; false when none is left.
bool SkipTakenNames(platform::Dos& dos, Claim& claim) {
  while (Taken(dos, claim)) {
    if (claim.Number == kLastNumber) {
      return false;
    }
    claim.Path = NumberedName(claim.Target, ++claim.Number);
  }
  return true;
}

// --- What becomes of one record ---

// The questions, in the order they are asked.
enum class Fate : std::uint8_t {
  Listed,         // the log's sender is listed for the file's mask: it stays
  HandledBefore,  // an earlier record of its name stands for this very file
  Released,       // the sysop released it, and it is still the file released: it stays
  NotInLog,       // no line names its sender and MOVE_UNLISTED is off: it stays, with a note
  Quarantine,     // it goes into quarantine
};

struct Decision {
  Fate Way = Fate::Listed;
  std::size_t Earlier = 0;  // for HandledBefore: the record that stands for it
  // For Quarantine: what the file claimed, which is why a file its line lists goes; empty
  // when no claim of it was read, or its claim was its session's.
  std::string ClaimNote{};
};

// Every name a record sent on its road into quarantine, with that record's number.
using HandledNames = std::unordered_map<std::string, std::size_t>;

// An earlier record of the same name stands for this file when the file is gone (that one
// moved it) or is the very file that one left where it was. A file that came under the
// name since is another file.
bool HandledBefore(platform::Dos& dos, const check::InboundFile& earlier,
                   std::string_view source_path) {
  if (!dos.NameTaken(source_path)) {
    return true;
  }
  const bool still_inbound =
      earlier.Action == check::Disposal::Kept || earlier.Action == check::Disposal::MoveFailed;
  return still_inbound || dos.SameFile(source_path, earlier.Target);
}

Decision Decide(Disposition& disposition, const check::InboundTable& table,
                const HandledNames& handled, std::size_t number, std::string_view source_path) {
  const check::InboundFile& file = table.File(number);
  if (file.Verified) {
    return {Fate::Listed};
  }
  // Two masks can find one file, and both records then fail the check. The second must not
  // move it again: it would quarantine a second copy, or report a move that never was.
  if (const auto earlier = handled.find(file.Name);
      earlier != handled.end() &&
      HandledBefore(disposition.dos, table.File(earlier->second), source_path)) {
    return {Fate::HandledBefore, earlier->second};
  }
  // The sysop's release stands whatever the log says, as long as the file is the one
  // released; the register says so on the console.
  if (disposition.quarantine_register != nullptr &&
      quarantine::KeptByRelease(*disposition.quarantine_register, disposition.console, file,
                                source_path)) {
    return {Fate::Released};
  }
  if (!disposition.settings.MoveUnlisted && file.Origin.empty()) {
    return {Fate::NotInLog};
  }
  return {Fate::Quarantine, 0, claims::ClaimNote(file)};
}

// --- The ways of the internal move ---

// A rename that failed on a name taken meanwhile is no attempt: the next name is tried.
bool MoveByRename(platform::Dos& dos, std::string_view source_path, Claim& claim) {
  for (int attempt = 1; attempt <= kRenameAttempts;) {
    if (!SkipTakenNames(dos, claim)) {
      return false;
    }
    if (TryRename(dos, source_path, claim.Path)) {
      return true;
    }
    if (!Taken(dos, claim)) {
      ++attempt;
    }
  }
  return false;
}

// A copy that is complete and on the disk under its name; the source has then been deleted,
// or could not be. A copy that met a name taken meanwhile is no attempt: the next name is
// tried.
std::optional<MoveOutcome> MoveByCopy(Disposition& disposition, std::string_view source_path,
                                      Claim& claim) {
  platform::Dos& dos = disposition.dos;
  for (int attempt = 1; attempt <= kCopyAttempts;) {
    if (!SkipTakenNames(dos, claim)) {
      return std::nullopt;
    }
    // With a register, the file's SHA-256 comes with the copy: no second reading.
    quarantine::Sha256Digest digest;
    run::CopiedBlock copied;
    if (disposition.quarantine_register != nullptr) {
      copied = [&digest](std::string_view block) { digest.Update(block); };
    }
    const run::CopyResult result = run::CopyFileData(dos, source_path, claim.Path, copied);
    if (result == run::CopyResult::Copied) {
      const MoveEnd end = dos.Delete(source_path) == platform::kNoError ? MoveEnd::Copied
                                                                        : MoveEnd::CopiedNotDeleted;
      return MoveOutcome{end, std::move(claim.Path), copied ? digest.Hex() : std::string()};
    }
    if (result != run::CopyResult::TargetNotCreated || !Taken(dos, claim)) {
      ++attempt;
    }
  }
  return std::nullopt;
}

// The last resort keeps the file in its directory under a free .BAD name: STEM.BAD, else
// STEM~1.BAD, STEM~2.BAD ..., so that the file stays as it is only when no rename can be
// done at all. A name taken meanwhile moves on to the next one; any other refusal ends it.
MoveOutcome RenameInPlace(Disposition& disposition, const FilePlaces& places) {
  platform::Dos& dos = disposition.dos;
  Claim claim = ClaimFor(places.InPlace, {});
  bool renamed = false;
  while (!renamed && SkipTakenNames(dos, claim)) {
    renamed = TryRename(dos, places.Source, claim.Path);
    if (!renamed && !Taken(dos, claim)) {
      break;
    }
  }
  disposition.MoveFailed = true;
  return {renamed ? MoveEnd::RenamedInPlace : MoveEnd::NotRenamed, std::move(claim.Path)};
}

// --- The road into quarantine ---

// The sysop's mover is for regular files only: what is not one could be a device it reads
// or a FIFO it waits on.
bool MoverTakes(const Disposition& disposition, const check::InboundFile& file) {
  return file.RegularFile && !disposition.settings.ExternMove.empty() &&
         disposition.external != nullptr;
}

// The place the internal move would give the file now: the first free name in BAD_DIR, or,
// when none is left or BAD_DIR names the inbound directory, the first free .BAD name in
// place.
std::string FreePlace(platform::Dos& dos, const FilePlaces& places) {
  Claim claim = ClaimFor(places.Quarantine, places.Source);
  if (SkipTakenNames(dos, claim) && !dos.SameFile(places.Source, claim.Path)) {
    return std::move(claim.Path);
  }
  claim = ClaimFor(places.InPlace, {});
  (void)SkipTakenNames(dos, claim);
  return std::move(claim.Path);
}

// A dry run tells where the move would take the file, by the mover or under the first
// free name as the "Moved" line would name it, and does nothing.
void TellWouldMove(Disposition& disposition, check::InboundFile& file, const FilePlaces& places) {
  file.Action = check::Disposal::WouldMove;
  if (MoverTakes(disposition, file)) {
    MoverPlan plan = PlanExternalMove(*disposition.external, file.Name);
    if (!plan.CommandLine.empty()) {
      disposition.console.WriteLine(Joined("Would run ", plan.CommandLine));
      file.Target = std::move(plan.Target);
      return;
    }
  }
  std::string place = FreePlace(disposition.dos, places);
  disposition.console.WriteLine(Joined(Joined(Joined("Would move ", file.Name), " to "), place));
  file.Target = std::move(place);
}

// The file stays where it is (or, after a copy, in both directories), and the sysop must
// look at it: the log line has read so for a failed delete and a failed rename alike.
void TellCannotMoveOrRename(Disposition& disposition, std::string_view source_path) {
  disposition.console.WriteLine(
      Joined(Joined("Help! I can't move or rename file ", source_path), "!!"));
  disposition.activity.WriteActivity(Joined("Unable to delete file ", source_path));
}

// The lines of the internal move, by how it ended. The sysop's mover has written its own,
// and a copy that moved the file says nothing.
void TellMove(Disposition& disposition, std::string_view source_path, const MoveOutcome& outcome) {
  switch (outcome.End) {
    case MoveEnd::Renamed:
      disposition.console.WriteLine("File successfully moved");
      disposition.activity.WriteActivity(MovedMessage(source_path, outcome.Path));
      return;
    case MoveEnd::CopiedNotDeleted:
      TellCannotMoveOrRename(disposition, source_path);
      return;
    case MoveEnd::RenamedInPlace:
    case MoveEnd::NotRenamed: {
      const std::string message = Joined("Move failed!, Renaming file to ", outcome.Path);
      disposition.console.WriteLine(message);
      disposition.activity.WriteActivity(message);
      if (outcome.End == MoveEnd::NotRenamed) {
        TellCannotMoveOrRename(disposition, source_path);
      }
      return;
    }
    case MoveEnd::Copied:
    case MoveEnd::ByMover:
    case MoveEnd::FailedByMover:
      return;
  }
}

// The record's outcome: what the move did, and where it put the file (the copy, when the
// source stayed too); no place when nothing took the file.
void Settle(check::InboundFile& file, const MoveOutcome& outcome) {
  file.Action = DisposalOf(outcome.End);
  file.Target = outcome.End == MoveEnd::NotRenamed ? std::string() : outcome.Path;
}

// The sysop hears of every attempt, also of one that failed, and of the name the file got;
// the name of the stored message, empty when none was stored.
std::string ReportMove(Disposition& disposition, const check::InboundFile& file,
                       const FilePlaces& places, std::string_view claim_note) {
  const std::string_view reported =
      file.Action == check::Disposal::Moved ? std::string_view(file.Target) : places.Quarantine;
  return report::ComposeReport(disposition.Report, disposition.MoveFailed, places.Source, reported,
                               file.Name, text::IntToText(file.Size), file.Origin, file.Time,
                               {file.SentBy.Addresses, file.SentBy.PasswordProtected},
                               file.NotProtected ? check::kNotProtectedText : claim_note);
}

// From the first step of the move to the end of its report, a break waits.
MoveOutcome MoveAndReport(Disposition& disposition, check::InboundFile& file,
                          const FilePlaces& places, std::string_view claim_note) {
  const run::Console::BreakHold hold(disposition.console);
  MoveOutcome outcome = MoveBadFile(disposition, file, places);
  TellMove(disposition, places.Source, outcome);
  Settle(file, outcome);
  file.Report = ReportMove(disposition, file, places, claim_note);
  return outcome;
}

// The register is given the record once it is finished: its outcome and its report.
void Record(Disposition& disposition, const check::InboundFile& file, const FilePlaces& places,
            const MoveOutcome& outcome) {
  if (disposition.quarantine_register != nullptr) {
    quarantine::RecordMove(*disposition.quarantine_register,
                           {file, places.Source, places.Quarantine, outcome.CopiedSha256});
  }
}

// What the file claimed is told first: it is why a file its line lists goes.
void SendToQuarantine(Disposition& disposition, check::InboundFile& file, const FilePlaces& places,
                      std::string_view claim_note) {
  if (!claim_note.empty()) {
    disposition.console.WriteLine(claim_note);
  }
  if (disposition.settings.DryRun) {
    TellWouldMove(disposition, file, places);
    return;
  }
  disposition.console.WriteLine(Joined("Moving bad File: ", file.Name));
  const MoveOutcome outcome = MoveAndReport(disposition, file, places, claim_note);
  Record(disposition, file, places, outcome);
}

// A run killed in the middle of a copy left its temporary beside the quarantine (or, in a
// release, the inbound), and the file it was copying where it was: that file is moved again
// now, so the temporary is of no use to anyone. A dry run changes nothing.
void RemoveLeftovers(Disposition& disposition) {
  if (!disposition.settings.DryRun) {
    run::RemoveLeftoverCopies(disposition.dos, disposition.settings.BadDir);
    run::RemoveLeftoverCopies(disposition.dos, disposition.settings.InboundDir);
  }
}

// Once every file has been moved, the reports that could not be stored end the run, as the
// first of them would have ended it: with its code and the host's words for it.
void EndRunForUnstoredReports(const report::SysopReport& sysop_report) {
  if (sysop_report.StoreFailure != 0) {
    run::RaiseRunTimeError(sysop_report.StoreFailure, sysop_report.StoreFailureHost);
  }
}

}  // namespace

void DisposeUnverified(Disposition& disposition, check::InboundTable& table) {
  RemoveLeftovers(disposition);
  HandledNames handled;
  for (std::size_t number = 1; number <= table.Count(); ++number) {
    check::InboundFile& file = table.File(number);
    file.Action = check::Disposal::Kept;
    file.Target.clear();
    const FilePlaces places = PlacesOf(disposition.settings, file.Name);
    const Decision decision = Decide(disposition, table, handled, number, places.Source);
    switch (decision.Way) {
      case Fate::Listed:
      case Fate::Released:
        break;
      case Fate::HandledBefore:
        file.Action = table.File(decision.Earlier).Action;
        file.Target = table.File(decision.Earlier).Target;
        break;
      case Fate::NotInLog:
        disposition.console.WriteLine(
            Joined(Joined("Unlisted file not moved...   (", file.Name), ")"));
        break;
      case Fate::Quarantine:
        handled.insert_or_assign(file.Name, number);
        SendToQuarantine(disposition, file, places, decision.ClaimNote);
        break;
    }
  }
  EndRunForUnstoredReports(disposition.Report);
}

FilePlaces PlacesOf(const run::Settings& settings, std::string_view name) {
  FilePlaces places{run::JoinSettingPath(settings.InboundDir, name),
                    run::JoinSettingPath(settings.BadDir, name),
                    {}};
  places.InPlace = InPlaceName(places.Source);
  return places;
}

check::Disposal DisposalOf(MoveEnd end) {
  switch (end) {
    case MoveEnd::Renamed:
    case MoveEnd::Copied:
    case MoveEnd::ByMover:
      return check::Disposal::Moved;
    case MoveEnd::RenamedInPlace:
      return check::Disposal::RenamedInPlace;
    case MoveEnd::CopiedNotDeleted:
    case MoveEnd::NotRenamed:
    case MoveEnd::FailedByMover:
      return check::Disposal::MoveFailed;
  }
  return check::Disposal::MoveFailed;
}

MoveOutcome MoveBadFile(Disposition& disposition, const check::InboundFile& file,
                        const FilePlaces& places) {
  // The sysop's mover takes the file instead of the internal move; the internal move is for
  // every file it did not take: its program missing or not started, or the file left.
  if (MoverTakes(disposition, file)) {
    ExternalOutcome external = ExternalMove(*disposition.external, file.Name, places.Source);
    if (external.Result == ExternalResult::Moved) {
      return {MoveEnd::ByMover, std::move(external.Target)};
    }
    if (external.Result == ExternalResult::Failed) {
      return {MoveEnd::FailedByMover, {}};
    }
  }
  return MoveInternally(disposition, places, file.RegularFile);
}

MoveOutcome MoveInternally(Disposition& disposition, const FilePlaces& places, bool regular_file) {
  Claim claim = ClaimFor(places.Quarantine, places.Source);
  if (MoveByRename(disposition.dos, places.Source, claim)) {
    return {MoveEnd::Renamed, std::move(claim.Path)};
  }
  // Another drive or file system: the copy moves the file, and says nothing when it did.
  // What is not a regular file is never read, so it is not copied either.
  if (regular_file) {
    if (std::optional<MoveOutcome> copied = MoveByCopy(disposition, places.Source, claim)) {
      return *std::move(copied);
    }
  }
  return RenameInPlace(disposition, places);
}

bool TryRename(platform::Dos& dos, std::string_view source_path, std::string_view target_path) {
  // A target that is the source itself, spelt another way, must not count as a move: the
  // file would still be in the inbound directory, and the log would say it was moved.
  if (dos.SameFile(source_path, target_path)) {
    return false;
  }
  return dos.Rename(source_path, target_path) == platform::kNoError;
}

std::string NumberedName(std::string_view path, std::uint32_t number) {
  const std::size_t name_start = NameStart(path);
  const std::string_view name = path.substr(name_start);
  const std::size_t dot = name.rfind('.');
  std::string numbered(path.substr(0, name_start));
  numbered += name.substr(0, dot);
  numbered += '~';
  numbered += std::to_string(number);
  if (dot != std::string_view::npos) {
    numbered += name.substr(dot);
  }
  return numbered;
}

std::string InPlaceName(std::string_view source_path) {
  const std::size_t name_start = NameStart(source_path);
  std::string in_place(source_path.substr(0, name_start));
  if (in_place.find(':') == 1) {
    in_place = Joined(run::PathDrive(in_place), in_place.substr(1));
  }
  const std::string_view name = source_path.substr(name_start);
  in_place += name.substr(0, name.find('.'));
  in_place += ".BAD";
  return in_place;
}

std::string MovedMessage(std::string_view source_path, std::string_view target_path) {
  std::string message = "Moved ";
  // Taken from the name alone, so that a path longer than a text cannot cut them.
  const std::string_view file_name = source_path.substr(NameStart(source_path));
  message += run::NameStem(file_name).view();
  message += ".";
  message += run::NameExtension(file_name).view();
  message += " to ";
  message += target_path;
  return message;
}

}  // namespace kestrane::dispose
