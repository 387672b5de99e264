#include "quarantine/commands.h"

#include <chrono>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "quarantine/register.h"
#include "quarantine/sha256.h"
#include "run/file_copy.h"
#include "run/file_utils.h"
#include "text/text_ops.h"

namespace kestrane::quarantine {

namespace {

using platform::QuarantineRecord;

int Refuse(Commands& commands, std::string_view reason) {
  std::string line = "kestrane: ";
  line += reason;
  line += '\n';
  (void)commands.dos.WriteError(line);
  return kCommandRefused;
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
    return "State file " + std::string(path) + " not used: " + error;
  }
  return {};
}

bool SameNameIgnoringCase(std::string_view a, std::string_view b) {
  return text::UpcaseText(a).view() == text::UpcaseText(b).view();
}

bool Held(const QuarantineRecord& row) {
  return row.ReleasedTime.empty() && row.PurgedTime.empty();
}

std::string_view WhyText(std::string_view reason) {
  if (reason == kUnlistedSender) {
    return "unlisted sender";
  }
  if (reason == kNotInLog) {
    return "not in the log";
  }
  return reason;
}

std::string Where(Commands& commands, const QuarantineRecord& row) {
  std::string where =
      run::FilePresent(commands.dos, row.CurrentPath) ? row.CurrentPath : std::string("gone");
  if (!row.ReleasedTime.empty()) {
    where += " (released " + row.ReleasedTime + ")";
  }
  if (!row.PurgedTime.empty()) {
    where += " (purged " + row.PurgedTime + ")";
  }
  return where;
}

nlohmann::json TextOrNull(const std::string& text) {
  return text.empty() ? nlohmann::json(nullptr) : nlohmann::json(text);
}

nlohmann::json RowJson(Commands& commands, const QuarantineRecord& row) {
  nlohmann::json senders = nlohmann::json::array();
  for (std::size_t start = 0; start < row.Senders.size();) {
    const std::size_t end = std::min(row.Senders.find(' ', start), row.Senders.size());
    if (end > start) {
      senders.push_back(row.Senders.substr(start, end - start));
    }
    start = end + 1;
  }
  return {
      {"id", row.Id},
      {"name", std::string(BaseName(row.CurrentPath))},
      {"arrival_name", std::string(BaseName(row.InboundPath))},
      {"time", row.Time},
      {"inbound_path", row.InboundPath},
      {"current_path", row.CurrentPath},
      {"present", run::FilePresent(commands.dos, row.CurrentPath)},
      {"outcome", row.Outcome},
      {"mask", row.Mask},
      {"safe_list_line", row.SafeListLine},
      {"reason", row.Reason},
      {"senders", senders},
      {"origin", TextOrNull(row.Origin)},
      {"session", TextOrNull(row.Session)},
      {"report", TextOrNull(row.ReportFile)},
      {"size", row.Size},
      {"sha256", TextOrNull(row.Sha256)},
      {"released", TextOrNull(row.ReleasedTime)},
      {"purged", TextOrNull(row.PurgedTime)},
  };
}

// The newest held row that the name stands for: its name in quarantine first, then the
// name it arrived with.
const QuarantineRecord* FindHeld(Commands& commands, const std::vector<QuarantineRecord>& rows,
                                 std::string_view name) {
  for (const bool by_arrival : {false, true}) {
    for (const QuarantineRecord& row : rows) {
      const std::string_view listed = BaseName(by_arrival ? row.InboundPath : row.CurrentPath);
      if (Held(row) && SameNameIgnoringCase(listed, name) &&
          run::FilePresent(commands.dos, row.CurrentPath)) {
        return &row;
      }
    }
  }
  return nullptr;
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

}  // namespace

std::string ClockTextDaysAgo(platform::Dos& dos, std::int32_t days) {
  namespace chrono = std::chrono;
  const platform::ClockDate date = dos.GetDate();
  const platform::ClockTime time = dos.GetTime();
  const chrono::sys_days day = chrono::year_month_day{
      chrono::year{date.Year}, chrono::month{date.Month}, chrono::day{date.Day}};
  const chrono::sys_seconds then = day + chrono::hours{time.Hour} + chrono::minutes{time.Minute} +
                                   chrono::seconds{time.Second} - chrono::days{days};
  const chrono::sys_days then_day = chrono::floor<chrono::days>(then);
  const chrono::year_month_day ymd{then_day};
  const chrono::hh_mm_ss clock{then - then_day};
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02u-%02u %02d:%02d:%02d", int{ymd.year()},
                unsigned{ymd.month()}, unsigned{ymd.day()}, static_cast<int>(clock.hours().count()),
                static_cast<int>(clock.minutes().count()),
                static_cast<int>(clock.seconds().count()));
  return text;
}

int ListQuarantine(Commands& commands, bool json) {
  if (const std::string error = OpenStore(commands, false); !error.empty()) {
    return Refuse(commands, error);
  }
  std::vector<QuarantineRecord> rows;
  if (const std::string error = commands.store.Records(rows); !error.empty()) {
    return Refuse(commands, "State file " + std::string(commands.settings.StateFile.view()) +
                                " not used: " + error);
  }
  if (json) {
    nlohmann::json document = {{"state_file", std::string(commands.settings.StateFile.view())},
                               {"files", nlohmann::json::array()}};
    for (const QuarantineRecord& row : rows) {
      document["files"].push_back(RowJson(commands, row));
    }
    (void)commands.dos.WriteOutput(document.dump(2) + "\n");
    return kCommandDone;
  }
  if (rows.empty()) {
    commands.console.WriteLine("The quarantine register holds no file");
    return kCommandDone;
  }
  for (const QuarantineRecord& row : rows) {
    const std::string_view arrival = BaseName(row.InboundPath);
    std::string line(BaseName(row.CurrentPath));
    if (line != arrival) {
      line += " (arrived as " + std::string(arrival) + ")";
    }
    line += "  " + row.Time;
    line += "  ";
    line += WhyText(row.Reason);
    line += "  from " + (row.Senders.empty() ? std::string("-unknown-") : row.Senders);
    line += "  " + Where(commands, row);
    commands.console.WriteLine(line);
  }
  return kCommandDone;
}

int ReleaseFile(Commands& commands, std::string_view name) {
  if (const std::string error = OpenStore(commands, true); !error.empty()) {
    return Refuse(commands, error);
  }
  std::vector<QuarantineRecord> rows;
  if (const std::string error = commands.store.Records(rows); !error.empty()) {
    return Refuse(commands, error);
  }
  const QuarantineRecord* found = FindHeld(commands, rows, name);
  if (found == nullptr) {
    return Refuse(commands, std::string(name) + " is not held in quarantine");
  }
  QuarantineRecord row = *found;
  const HeldFile held(commands.dos, row.CurrentPath);
  if (const platform::DosError error = held.Error()) {
    return Refuse(commands, "cannot read " + row.CurrentPath + " (" + DosErrorText(error) + ")");
  }
  // The sysop's decision was about the file the register took in, not about another.
  if (held.Sha256() != row.Sha256) {
    return Refuse(commands,
                  row.CurrentPath + " has changed since it was quarantined: not released");
  }
  const std::string arrival(BaseName(row.InboundPath));
  const std::string target = run::JoinSettingPath(commands.settings.InboundDir, arrival);
  const std::string changed =
      row.CurrentPath + " changed while it was being released: not released";
  // A file that never left the inbound directory (its move failed) is released where it is.
  if (commands.dos.SameFile(row.CurrentPath, target)) {
    if (!held.StillAtItsPath()) {
      return Refuse(commands, changed);
    }
  } else {
    if (run::EntryFound(commands.dos, target)) {
      return Refuse(commands, target + " is taken: " + arrival + " not released");
    }
    platform::DosError error = platform::kNoError;
    switch (MoveBack(commands.dos, held, row.Sha256, row.CurrentPath, target, error)) {
      case MoveBackResult::Moved:
        break;
      case MoveBackResult::Changed:
        return Refuse(commands, changed);
      case MoveBackResult::Failed:
        return Refuse(commands, "cannot move " + row.CurrentPath + " to " + target + " (" +
                                    DosErrorText(error) + ")");
    }
  }
  row.CurrentPath = target;
  row.ReleasedTime = ClockText(commands.dos);
  std::string error = commands.store.Update(row);
  if (error.empty()) {
    error = commands.store.Commit();
  }
  if (!error.empty()) {
    return Refuse(commands, target + " is back in the inbound directory, but the state file " +
                                "did not take the release: " + error);
  }
  const std::string message = "Released " + arrival + " by the sysop";
  commands.activity.WriteActivity(message);
  commands.console.WriteLine(message);
  return kCommandDone;
}

int PurgeQuarantine(Commands& commands, std::int32_t older_than_days) {
  if (const std::string error = OpenStore(commands, true); !error.empty()) {
    return Refuse(commands, error);
  }
  std::vector<QuarantineRecord> rows;
  if (const std::string error = commands.store.Records(rows); !error.empty()) {
    return Refuse(commands, error);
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
      outcome = Refuse(commands, row.CurrentPath + " is not the file quarantined there: kept");
      continue;
    }
    if (!held.StillAtItsPath()) {
      outcome = Refuse(commands, row.CurrentPath + " changed while it was being purged: kept");
      continue;
    }
    if (const platform::DosError error = commands.dos.Delete(row.CurrentPath)) {
      outcome =
          Refuse(commands, "cannot delete " + row.CurrentPath + " (" + DosErrorText(error) + ")");
      continue;
    }
    row.PurgedTime = ClockText(commands.dos);
    if (const std::string error = commands.store.Update(row); !error.empty()) {
      return Refuse(commands, error);
    }
    const std::string message =
        "Purged " + row.CurrentPath + ", quarantined " + row.Time + ", by the sysop";
    commands.activity.WriteActivity(message);
    commands.console.WriteLine(message);
  }
  if (const std::string error = commands.store.Commit(); !error.empty()) {
    return Refuse(commands, error);
  }
  return outcome;
}

}  // namespace kestrane::quarantine
