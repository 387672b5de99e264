#include "dispose/disposition.h"

#include <cstddef>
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

// The file stays where it is (or, after a copy, in both directories), and the sysop must
// look at it: the log line has read so for a failed delete and a failed rename alike.
void ReportCannotMoveOrRename(Disposition& disposition, std::string_view source_path) {
  disposition.console.WriteLine(
      Joined(Joined("Help! I can't move or rename file ", source_path), "!!"));
  disposition.activity.WriteActivity(Joined("Unable to delete file ", source_path));
}

// The last resort keeps the file in its directory under a free .BAD name: STEM.BAD, else
// STEM~1.BAD, STEM~2.BAD ..., so that the file stays as it is only when no rename can be
// done at all. A name taken meanwhile moves on to the next one; any other refusal ends it.
MoveOutcome RenameInPlace(Disposition& disposition, std::string_view source_path) {
  platform::Dos& dos = disposition.dos;
  const std::string in_place = InPlaceName(source_path);
  Claim claim = ClaimFor(in_place, {});
  bool renamed = false;
  while (!renamed && SkipTakenNames(dos, claim)) {
    renamed = TryRename(dos, source_path, claim.Path);
    if (!renamed && !Taken(dos, claim)) {
      break;
    }
  }
  const std::string message = Joined("Move failed!, Renaming file to ", claim.Path);
  disposition.console.WriteLine(message);
  disposition.activity.WriteActivity(message);
  disposition.MoveFailed = true;
  if (!renamed) {
    ReportCannotMoveOrRename(disposition, source_path);
    return {check::Disposal::MoveFailed, {}};
  }
  return {check::Disposal::RenamedInPlace, claim.Path};
}

// A rename that failed on a name taken meanwhile is no attempt: the next name is tried.
bool MoveByRename(Disposition& disposition, std::string_view source_path, Claim& claim) {
  platform::Dos& dos = disposition.dos;
  for (int attempt = 1; attempt <= kRenameAttempts;) {
    if (!SkipTakenNames(dos, claim)) {
      return false;
    }
    if (TryRename(dos, source_path, claim.Path)) {
      disposition.console.WriteLine("File successfully moved");
      disposition.activity.WriteActivity(MovedMessage(source_path, claim.Path));
      return true;
    }
    if (!Taken(dos, claim)) {
      ++attempt;
    }
  }
  return false;
}

// True when a copy is complete and on the disk under its name; the source has then been
// deleted, or the sysop has been told that it could not be. A copy that met a name taken
// meanwhile is no attempt: the next name is tried.
bool MoveByCopy(Disposition& disposition, std::string_view source_path, Claim& claim,
                MoveOutcome& outcome) {
  platform::Dos& dos = disposition.dos;
  for (int attempt = 1; attempt <= kCopyAttempts;) {
    if (!SkipTakenNames(dos, claim)) {
      return false;
    }
    // With a register, the file's SHA-256 comes with the copy: no second reading.
    quarantine::Sha256Digest digest;
    run::CopiedBlock copied;
    if (disposition.quarantine_register != nullptr) {
      copied = [&digest](std::string_view block) { digest.Update(block); };
    }
    const run::CopyResult result = run::CopyFileData(dos, source_path, claim.Path, copied);
    if (result == run::CopyResult::Copied) {
      if (copied) {
        disposition.CopiedSha256 = digest.Hex();
      }
      outcome.Target = claim.Path;
      if (dos.Delete(source_path) != platform::kNoError) {
        ReportCannotMoveOrRename(disposition, source_path);
        outcome.Action = check::Disposal::MoveFailed;  // in both directories
      } else {
        outcome.Action = check::Disposal::Moved;
      }
      return true;
    }
    if (result != run::CopyResult::TargetNotCreated || !Taken(dos, claim)) {
      ++attempt;
    }
  }
  return false;
}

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

// A dry run tells where the move would take the file, by the mover or under the first
// free name in BAD_DIR as the "Moved" line would name it, and does nothing.
void TellWouldMove(Disposition& disposition, check::InboundFile& file, std::string_view source_path,
                   std::string_view target_path) {
  file.Action = check::Disposal::WouldMove;
  if (file.RegularFile && !disposition.settings.ExternMove.empty() &&
      disposition.external != nullptr) {
    MoverPlan plan = PlanExternalMove(*disposition.external, file.Name);
    if (!plan.CommandLine.empty()) {
      disposition.console.WriteLine(Joined("Would run ", plan.CommandLine));
      file.Target = std::move(plan.Target);
      return;
    }
  }
  Claim claim = ClaimFor(target_path, source_path);
  // No free name, or BAD_DIR naming the inbound directory: the file would end in place,
  // under the first free .BAD name.
  const std::string in_place = InPlaceName(source_path);
  if (!SkipTakenNames(disposition.dos, claim) ||
      disposition.dos.SameFile(source_path, claim.Path)) {
    claim = ClaimFor(in_place, {});
    (void)SkipTakenNames(disposition.dos, claim);
  }
  disposition.console.WriteLine(
      Joined(Joined(Joined("Would move ", file.Name), " to "), claim.Path));
  file.Target = std::move(claim.Path);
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
  // Two masks can find one file, and both records then fail the check. The second must not
  // move it again: it would quarantine a second copy, or report a move that never was.
  std::unordered_map<std::string, std::size_t> handled;
  for (std::size_t number = 1; number <= table.Count(); ++number) {
    check::InboundFile& file = table.File(number);
    file.Action = check::Disposal::Kept;
    file.Target.clear();
    if (file.Verified) {
      continue;
    }
    const std::string source_path =
        run::JoinSettingPath(disposition.settings.InboundDir, file.Name);
    const auto earlier = handled.find(file.Name);
    if (earlier != handled.end()) {
      const check::InboundFile& first = table.File(earlier->second);
      if (HandledBefore(disposition.dos, first, source_path)) {
        file.Action = first.Action;
        file.Target = first.Target;
        continue;
      }
    }
    // The sysop's release stands whatever the log says, as long as the file is the one
    // released.
    if (disposition.quarantine_register != nullptr &&
        quarantine::KeptByRelease(*disposition.quarantine_register, disposition.console, file)) {
      continue;
    }
    if (!disposition.settings.MoveUnlisted && file.Origin.empty()) {
      disposition.console.WriteLine(
          Joined(Joined("Unlisted file not moved...   (", file.Name), ")"));
      continue;
    }
    handled.insert_or_assign(file.Name, number);
    // What the file claimed is why a file its line lists is moved.
    if (const std::string note = claims::ClaimNote(file); !note.empty()) {
      disposition.console.WriteLine(note);
    }
    if (disposition.settings.DryRun) {
      TellWouldMove(disposition, file, source_path,
                    run::JoinSettingPath(disposition.settings.BadDir, file.Name));
      continue;
    }
    disposition.console.WriteLine(Joined("Moving bad File: ", file.Name));
    disposition.CopiedSha256.clear();
    MoveBadFile(disposition, file, source_path,
                run::JoinSettingPath(disposition.settings.BadDir, file.Name));
    file.Report = std::exchange(disposition.Report.StoredMessage, {});
    if (disposition.quarantine_register != nullptr) {
      quarantine::RecordMove(
          *disposition.quarantine_register,
          {file, source_path, run::JoinSettingPath(disposition.settings.BadDir, file.Name),
           file.Report, disposition.CopiedSha256});
    }
  }
  EndRunForUnstoredReports(disposition.Report);
}

void MoveBadFile(Disposition& disposition, check::InboundFile& file, std::string_view source_path,
                 std::string_view target_path) {
  // From the first step of the move to the end of its report, a break waits.
  const run::Console::BreakHold hold(disposition.console);
  MoveOutcome outcome;
  bool internal = true;
  // The external move program, when EXTERNMOVE is set and the program is found, takes the
  // file instead; the internal move is for every file it did not take. An entry that is not
  // a regular file is never handed to it: it could read a device or wait on a FIFO.
  if (file.RegularFile && !disposition.settings.ExternMove.empty() &&
      disposition.external != nullptr) {
    const ExternalOutcome external = ExternalMove(*disposition.external, file.Name, source_path);
    internal =
        external.Result == ExternalResult::NotRun || external.Result == ExternalResult::LeftInPlace;
    outcome.Action = external.Result == ExternalResult::Moved ? check::Disposal::Moved
                                                              : check::Disposal::MoveFailed;
    outcome.Target = external.Target;
  }
  if (internal) {
    outcome = MoveInternally(disposition, source_path, target_path, file.RegularFile);
  }
  file.Action = outcome.Action;
  file.Target = outcome.Target;
  // The sysop hears of every attempt, also of one that failed, and of the name it got.
  const std::string_view reported =
      outcome.Action == check::Disposal::Moved ? std::string_view(outcome.Target) : target_path;
  const std::string claim_note = claims::ClaimNote(file);
  report::ComposeReport(disposition.Report, disposition.MoveFailed, source_path, reported,
                        file.Name, text::IntToText(file.Size), file.Origin, file.Time,
                        {file.SentBy.Addresses, file.SentBy.PasswordProtected},
                        file.NotProtected ? check::kNotProtectedText : claim_note);
}

MoveOutcome MoveInternally(Disposition& disposition, std::string_view source_path,
                           std::string_view target_path, bool regular_file) {
  Claim claim = ClaimFor(target_path, source_path);
  if (MoveByRename(disposition, source_path, claim)) {
    return {check::Disposal::Moved, claim.Path};
  }
  // Another drive or file system: the copy moves the file, and says nothing when it did.
  // What is not a regular file is never read, so it is not copied either.
  MoveOutcome outcome;
  if (regular_file && MoveByCopy(disposition, source_path, claim, outcome)) {
    return outcome;
  }
  return RenameInPlace(disposition, source_path);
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
