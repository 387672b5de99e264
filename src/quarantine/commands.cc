#include "quarantine/commands.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <string>
#include <vector>

#include "quarantine/register.h"
#include "quarantine/register_json.h"
#include "quarantine/sha256.h"
#include "run/file_copy.h"
#include "run/file_utils.h"
#include "text/text_ops.h"

namespace kestrane::quarantine {

namespace {

using platform::QuarantineRecord;

// What a release or a purge did, for its JSON document.
struct Done {
  std::vector<ShownRow> Changed;
  std::vector<std::string> Refusals;
};

// One "kestrane: " line on standard error, and the refusal kept for the document.
int Refuse(Commands& commands, Done& done, std::string reason) {
  (void)commands.console.WriteError("kestrane: " + reason + "\n");
  done.Refusals.push_back(std::move(reason));
  return kCommandRefused;
}

// "State file " + path + " not used: " + why, as a run says it.
std::string NotUsed(const Commands& commands, std::string_view why) {
  return "State file " + std::string(commands.settings.StateFile.view()) +
         " not used: " + std::string(why);
}

// For a change, the transaction is begun too: it waits while a run holds the register. The
// list only reads, and creates no state file.
std::string OpenStore(Commands& commands, bool for_change) {
  const std::string_view path = commands.settings.StateFile.view();
  if (path.empty()) {
    return "STATE_FILE is not set in " + std::string(commands.settings.ConfigFileName.view());
  }
  std::string error = commands.store.Open(
      path, for_change ? platform::StoreAccess::ReadWrite : platform::StoreAccess::ReadOnly);
  if (error.empty() && for_change) {
    error = commands.store.Begin();
  }
  if (!error.empty()) {
    return NotUsed(commands, error);
  }
  return {};
}

// The upcased temporaries live until the end of the whole expression, so both views are valid
// while they are compared. Storing the views in variables first would leave them dangling.
bool SameNameIgnoringCase(std::string_view a, std::string_view b) {
  return text::UpcaseText(a).view() == text::UpcaseText(b).view();
}

// A row whose move failed counts as held too, so it can be released; PurgeQuarantine leaves such
// rows out itself.
bool Held(const QuarantineRecord& row) {
  return row.ReleasedTime.empty() && row.PurgedTime.empty();
}

ShownRow Shown(Commands& commands, const QuarantineRecord& row) {
  return {row, run::FilePresent(commands.dos, row.CurrentPath)};
}

// The newest held row that the name stands for: its name in quarantine first, then the
// name it arrived with.
const QuarantineRecord* FindHeld(Commands& commands, const std::vector<QuarantineRecord>& rows,
                                 std::string_view name) {
  // All current names are tried before any arrival name. If an older file is now A.PKT and a newer
  // one arrived as A.PKT but is kept as A.001, the name A.PKT finds the older one.
  for (const bool by_arrival : {false, true}) {
    for (const QuarantineRecord& row : rows) {
      const std::string_view listed = BaseName(by_arrival ? row.InboundPath : row.CurrentPath);
      // A row whose file is gone is passed over, so an older row of the same name can still be
      // found. The disk is asked last, only for held rows with the right name.
      if (Held(row) && SameNameIgnoringCase(listed, name) &&
          run::FilePresent(commands.dos, row.CurrentPath)) {
        // Points into the caller's vector, so it is valid only while rows is neither changed nor
        // destroyed.
        return &row;
      }
    }
  }
  return nullptr;
}

// --- The list as text ---------------------------------------------------------------------

// The width a text takes on a terminal, a UTF-8 character as one column.
std::size_t Columns(std::string_view text) {
  std::size_t columns = 0;
  for (const char c : text) {
    columns += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
  }
  return columns;
}

using TableRow = std::vector<std::string>;

// The list's header row.
constexpr std::string_view kListHeader[] = {"NAME", "ARRIVED AS", "QUARANTINED", "REASON",
                                            "FROM", "OUTCOME",    "WHERE"};

// One register row as the list shows it, a cell for each header.
TableRow ListRow(const ShownRow& shown) {
  const QuarantineRecord& row = shown.Row;
  std::string where = shown.Present ? row.CurrentPath : std::string("gone");
  if (!row.ReleasedTime.empty()) {
    where += " (released " + row.ReleasedTime + ")";
  }
  if (!row.PurgedTime.empty()) {
    where += " (purged " + row.PurgedTime + ")";
  }
  return {std::string(BaseName(row.CurrentPath)),
          std::string(BaseName(row.InboundPath)),
          row.Time,
          PlainWords(row.Reason),
          row.Senders.empty() ? std::string("-unknown-") : row.Senders,
          PlainWords(row.Outcome),
          where};
}

// Columns two blanks apart, each as wide as its widest cell; the last one is not padded,
// so that no line ends in blanks.
void WriteTable(run::Console& console, const std::vector<TableRow>& rows) {
  std::vector<std::size_t> widths(std::size(kListHeader), 0);
  for (const TableRow& row : rows) {
    for (std::size_t i = 0; i < row.size() && i < widths.size(); ++i) {
      widths[i] = std::max(widths[i], Columns(row[i]));
    }
  }
  for (const TableRow& row : rows) {
    std::string line;
    for (std::size_t i = 0; i < row.size() && i < widths.size(); ++i) {
      line += row[i];
      if (i + 1 < row.size()) {
        line.append(widths[i] - Columns(row[i]) + 2, ' ');
      }
    }
    console.WriteLine(line);
  }
}

// The quarantined file as a release or a purge reads it: opened without following a link,
// hashed from that one open, and held open until the change is made, so that the identity
// taken with it can belong to no other file meanwhile (a deleted file's inode number is free
// for the next file otherwise).
class HeldFile {
 public:
  HeldFile(platform::Dos& dos, std::string path) : dos_(dos), path_(std::move(path)) {
    error_ = dos_.OpenUnfollowed(path_, handle_, identity_);
    if (error_ == platform::kNoError) {
      open_ = true;
      error_ = HandleSha256(dos_, handle_, sha256_);
    }
  }
  ~HeldFile() {
    if (open_) {
      (void)dos_.Close(handle_);
    }
  }
  HeldFile(const HeldFile&) = delete;
  HeldFile& operator=(const HeldFile&) = delete;

  // The open's or the reading's DOS error; 0 when the hash is there.
  [[nodiscard]] platform::DosError Error() const { return error_; }
  [[nodiscard]] const std::string& Sha256() const { return sha256_; }
  // True while the path still names the very file that was read: asked just before the
  // rename or the delete, since another process may put a file at the name at any time.
  [[nodiscard]] bool StillAtItsPath() const {
    platform::FileIdentity now;
    return dos_.IdentityOf(path_, now) == platform::kNoError && now == identity_;
  }

 private:
  platform::Dos& dos_;
  std::string path_;
  platform::FileHandle handle_ = 0;
  platform::FileIdentity identity_;
  std::string sha256_;
  platform::DosError error_ = platform::kNoError;
  bool open_ = false;
};

// What became of a move back into the inbound directory.
enum class MoveBackResult : std::uint8_t { Moved, Changed, Failed };

// A rename, else (another file system) a copy that is on the disk before the source goes.
// The copy must be the content the register took in, and the source still the file that was
// read when it goes; else the copy goes again and nothing has changed.
MoveBackResult MoveBack(platform::Dos& dos, const HeldFile& held, const std::string& expected,
                        const std::string& from, const std::string& to, platform::DosError& error) {
  if (!held.StillAtItsPath()) {
    return MoveBackResult::Changed;
  }
  error = dos.Rename(from, to);
  if (error != platform::kNotSameDevice) {
    return error == platform::kNoError ? MoveBackResult::Moved : MoveBackResult::Failed;
  }
  Sha256Digest digest;
  if (run::CopyFileData(dos, from, to, [&](std::string_view block) { digest.Update(block); }) !=
      run::CopyResult::Copied) {
    return MoveBackResult::Failed;
  }
  if (digest.Hex() != expected || !held.StillAtItsPath()) {
    (void)dos.Delete(to);
    return MoveBackResult::Changed;
  }
  error = dos.Delete(from);
  return error == platform::kNoError ? MoveBackResult::Moved : MoveBackResult::Failed;
}

std::string DosErrorText(platform::DosError error) {
  return "DOS error " + std::to_string(error);
}

// The document of a release or a purge, when --json asked for it.
int Finish(Commands& commands, CommandReport report, Done& done, int code) {
  if (!commands.Json) {
    return code;
  }
  report.StateFile = commands.settings.StateFile.view();
  report.Changed = std::move(done.Changed);
  report.Refusals = std::move(done.Refusals);
  report.Messages = commands.Messages;
  report.ExitCode = code;
  (void)commands.dos.WriteOutput(CommandDocument(report));
  return code;
}

// The release itself; its outcome goes into done.
int Release(Commands& commands, std::string_view name, Done& done) {
  if (std::string error = OpenStore(commands, true); !error.empty()) {
    return Refuse(commands, done, error);
  }
  std::vector<QuarantineRecord> rows;
  if (std::string error = commands.store.Records(rows); !error.empty()) {
    return Refuse(commands, done, NotUsed(commands, error));
  }
  const QuarantineRecord* found = FindHeld(commands, rows, name);
  if (found == nullptr) {
    return Refuse(commands, done, std::string(name) + " is not held in quarantine");
  }
  QuarantineRecord row = *found;
  const HeldFile held(commands.dos, row.CurrentPath);
  if (const platform::DosError error = held.Error()) {
    return Refuse(commands, done,
                  "cannot read " + row.CurrentPath + " (" + DosErrorText(error) + ")");
  }
  // The sysop's decision was about the file the register took in, not about another.
  if (held.Sha256() != row.Sha256) {
    return Refuse(commands, done,
                  row.CurrentPath + " has changed since it was quarantined: not released");
  }
  const std::string arrival(BaseName(row.InboundPath));
  const std::string target = run::JoinSettingPath(commands.settings.InboundDir, arrival);
  const std::string changed =
      row.CurrentPath + " changed while it was being released: not released";
  // A file that never left the inbound directory (its move failed) is released where it is.
  if (commands.dos.SameFile(row.CurrentPath, target)) {
    if (!held.StillAtItsPath()) {
      return Refuse(commands, done, changed);
    }
  } else {
    if (run::EntryFound(commands.dos, target)) {
      return Refuse(commands, done, target + " is taken: " + arrival + " not released");
    }
    platform::DosError error = platform::kNoError;
    switch (MoveBack(commands.dos, held, row.Sha256, row.CurrentPath, target, error)) {
      case MoveBackResult::Moved:
        break;
      case MoveBackResult::Changed:
        return Refuse(commands, done, changed);
      case MoveBackResult::Failed:
        return Refuse(
            commands, done,
            "cannot move " + row.CurrentPath + " to " + target + " (" + DosErrorText(error) + ")");
    }
  }
  row.CurrentPath = target;
  row.ReleasedTime = ClockText(commands.dos);
  std::string error = commands.store.Update(row);
  if (error.empty()) {
    error = commands.store.Commit();
  }
  if (!error.empty()) {
    return Refuse(commands, done,
                  target + " is back in the inbound directory, but the state file " +
                      "did not take the release: " + error);
  }
  done.Changed.push_back({row, true});
  const std::string message = "Released " + arrival + " by the sysop";
  commands.activity.WriteActivity(message);
  commands.console.WriteLine(message);
  return kCommandDone;
}

// The purge itself; its outcome goes into done.
int Purge(Commands& commands, std::int32_t older_than_days, Done& done) {
  if (std::string error = OpenStore(commands, true); !error.empty()) {
    return Refuse(commands, done, error);
  }
  std::vector<QuarantineRecord> rows;
  if (std::string error = commands.store.Records(rows); !error.empty()) {
    return Refuse(commands, done, NotUsed(commands, error));
  }
  const std::string limit = ClockTextDaysAgo(commands.dos, older_than_days);
  int outcome = kCommandDone;
  for (QuarantineRecord& row : rows) {
    // A failed move left the file in the inbound directory: it is no quarantined file.
    if (!Held(row) || row.Outcome == kMoveFailed || row.Time >= limit ||
        !run::FilePresent(commands.dos, row.CurrentPath)) {
      continue;
    }
    const HeldFile held(commands.dos, row.CurrentPath);
    if (held.Error() != platform::kNoError || held.Sha256() != row.Sha256) {
      outcome =
          Refuse(commands, done, row.CurrentPath + " is not the file quarantined there: kept");
      continue;
    }
    if (!held.StillAtItsPath()) {
      outcome =
          Refuse(commands, done, row.CurrentPath + " changed while it was being purged: kept");
      continue;
    }
    if (const platform::DosError error = commands.dos.Delete(row.CurrentPath)) {
      outcome = Refuse(commands, done,
                       "cannot delete " + row.CurrentPath + " (" + DosErrorText(error) + ")");
      continue;
    }
    row.PurgedTime = ClockText(commands.dos);
    if (std::string error = commands.store.Update(row); !error.empty()) {
      return Refuse(commands, done, error);
    }
    done.Changed.push_back({row, false});
    const std::string message =
        "Purged " + row.CurrentPath + ", quarantined " + row.Time + ", by the sysop";
    commands.activity.WriteActivity(message);
    commands.console.WriteLine(message);
  }
  if (std::string error = commands.store.Commit(); !error.empty()) {
    return Refuse(commands, done, error);
  }
  if (done.Changed.empty() && done.Refusals.empty()) {
    commands.console.WriteLine("Nothing to purge");
  }
  return outcome;
}

}  // namespace

int ListQuarantine(Commands& commands) {
  Done done;
  if (std::string error = OpenStore(commands, false); !error.empty()) {
    return Refuse(commands, done, error);
  }
  std::vector<QuarantineRecord> rows;
  if (std::string error = commands.store.Records(rows); !error.empty()) {
    return Refuse(commands, done, NotUsed(commands, error));
  }
  std::vector<ShownRow> shown;
  for (const QuarantineRecord& row : rows) {
    shown.push_back(Shown(commands, row));
  }
  if (commands.Json) {
    (void)commands.dos.WriteOutput(
        ListDocument(std::string(commands.settings.StateFile.view()), shown));
    return kCommandDone;
  }
  if (shown.empty()) {
    commands.console.WriteLine("The quarantine register holds no file");
    return kCommandDone;
  }
  std::vector<TableRow> table = {TableRow(std::begin(kListHeader), std::end(kListHeader))};
  for (const ShownRow& row : shown) {
    table.push_back(ListRow(row));
  }
  WriteTable(commands.console, table);
  return kCommandDone;
}

int ReleaseFile(Commands& commands, std::string_view name) {
  Done done;
  const int code = Release(commands, name, done);
  CommandReport report;
  report.Mode = "release";
  report.Name = std::string(name);
  return Finish(commands, std::move(report), done, code);
}

int PurgeQuarantine(Commands& commands, std::int32_t older_than_days) {
  Done done;
  const int code = Purge(commands, older_than_days, done);
  CommandReport report;
  report.Mode = "purge";
  report.OlderThanDays = older_than_days;
  return Finish(commands, std::move(report), done, code);
}

}  // namespace kestrane::quarantine
