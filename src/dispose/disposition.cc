#include "dispose/disposition.h"

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "text/file_utils.h"
#include "text/text_ops.h"

namespace kestrane::dispose {

namespace {

constexpr int kRenameAttempts = 2;
constexpr int kCopyAttempts = 3;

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

// Paths are kept whole: a directory setting of 80 characters and a host name of up to 255
// make a path that a 255-character text would cut into the name of another file.
std::string JoinPath(std::string_view directory, std::string_view file_name) {
  std::string path(directory);
  path += '\\';
  path += file_name;
  return path;
}

std::string Joined(std::string_view first, std::string_view second) {
  std::string text(first);
  text += second;
  return text;
}

// The file stays where it is (or, after a copy, in both directories), and the sysop must
// look at it: the log line has read so for a failed delete and a failed rename alike.
void ReportCannotMoveOrRename(Disposition& disposition, std::string_view source_path) {
  disposition.console.WriteLine(
      Joined(Joined("Help! I can't move or rename file ", source_path), "!!"));
  disposition.activity.WriteActivity(Joined("Unable to delete file ", source_path));
}

void RenameInPlace(Disposition& disposition, std::string_view source_path) {
  const std::string in_place = InPlaceName(source_path);
  const bool renamed = TryRename(disposition.dos, source_path, in_place);
  const std::string message = Joined("Move failed!, Renaming file to ", in_place);
  disposition.console.WriteLine(message);
  disposition.activity.WriteActivity(message);
  disposition.MoveFailed = true;
  if (!renamed) {
    ReportCannotMoveOrRename(disposition, source_path);
  }
}

// True when a copy is complete and on the disk; the source has then been deleted, or the
// sysop has been told that it could not be.
bool MoveByCopy(Disposition& disposition, std::string_view source_path,
                std::string_view target_path) {
  for (int attempt = 1; attempt <= kCopyAttempts; ++attempt) {
    if (text::CopyFileData(disposition.dos, source_path, target_path) == text::CopyResult::Copied) {
      if (disposition.dos.Delete(source_path) != platform::kNoError) {
        ReportCannotMoveOrRename(disposition, source_path);
      }
      return true;
    }
  }
  return false;
}

}  // namespace

void DisposeUnverified(Disposition& disposition, check::InboundTable& table) {
  // Two masks can find one file, and both records then fail the check. The second must not
  // move it again: it would delete, as an existing target, the copy the first just made.
  std::vector<std::string_view> moved;
  for (std::size_t number = 1; number <= table.Count(); ++number) {
    check::InboundFile& file = table.File(number);
    if (file.Verified || std::find(moved.begin(), moved.end(), file.Name) != moved.end()) {
      continue;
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
    moved.push_back(file.Name);
    disposition.console.WriteLine(Joined("Moving bad File: ", file.Name));
    const std::string source_path = JoinPath(disposition.settings.InboundDir, file.Name);
    const std::string target_path = JoinPath(disposition.settings.BadDir, file.Name);
    MoveBadFile(disposition, source_path, target_path, file.Name, text::IntToText(file.Size),
                file.Origin, file.Time);
    if (disposition.quarantine_register != nullptr) {
      quarantine::RecordMove(*disposition.quarantine_register,
                             {file, source_path, target_path, InPlaceName(source_path),
                              disposition.Report.MessageFile});
    }
  }
}

void MoveBadFile(Disposition& disposition, std::string_view source_path,
                 std::string_view target_path, std::string_view file_name,
                 std::string_view size_text, std::string_view origin_text,
                 std::string_view time_text) {
  // The external move program, when EXTERNMOVE is set and the program is found, takes the
  // file instead; the internal move is for every file it did not take.
  if (disposition.settings.ExternMove.empty() || disposition.external == nullptr ||
      !ExternalMove(*disposition.external, file_name)) {
    MoveInternally(disposition, source_path, target_path);
  }
  // The sysop hears of every attempt, also of one that failed.
  report::ComposeReport(disposition.Report, disposition.MoveFailed, source_path, target_path,
                        file_name, size_text, origin_text, time_text);
}

void MoveInternally(Disposition& disposition, std::string_view source_path,
                    std::string_view target_path) {
  platform::Dos& dos = disposition.dos;
  // An older file of the same name in quarantine gives way to the new one. A failed delete
  // is not looked at: the renames then fail on the taken name and the copy replaces it.
  // When BAD_DIR names the inbound directory, the "older file" is the source itself.
  if (text::FilePresent(dos, target_path) && !dos.SameFile(source_path, target_path)) {
    (void)dos.Delete(target_path);
  }
  for (int attempt = 1; attempt <= kRenameAttempts; ++attempt) {
    if (TryRename(dos, source_path, target_path)) {
      disposition.console.WriteLine("File successfully moved");
      disposition.activity.WriteActivity(MovedMessage(source_path, target_path));
      return;
    }
  }
  // Another drive or file system: the copy moves the file, and says nothing when it did.
  if (MoveByCopy(disposition, source_path, target_path)) {
    return;
  }
  RenameInPlace(disposition, source_path);
}

bool TryRename(platform::Dos& dos, std::string_view source_path, std::string_view target_path) {
  // A target that is the source itself, spelt another way, must not count as a move: the
  // file would still be in the inbound directory, and the log would say it was moved.
  if (dos.SameFile(source_path, target_path)) {
    return false;
  }
  return dos.Rename(source_path, target_path) == platform::kNoError;
}

std::string InPlaceName(std::string_view source_path) {
  const std::size_t name_start = NameStart(source_path);
  std::string in_place(source_path.substr(0, name_start));
  if (in_place.find(':') == 1) {
    in_place = Joined(text::PathDrive(in_place), in_place.substr(1));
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
  message += text::NameStem(file_name).view();
  message += ".";
  message += text::NameExtension(file_name).view();
  message += " to ";
  message += target_path;
  return message;
}

}  // namespace kestrane::dispose
