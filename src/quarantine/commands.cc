/*
 * Carries out the sysop's list, release and purge on the quarantine register. Each command opens
 * the store through OpenStore, reads all rows, and turns a failure into an error line and exit
 * code through Refuse. Release and purge hold the write transaction from before the rows are read
 * until Commit, so what they decide on cannot change under them. Both compare a file's SHA-256
 * with the row before they touch the file, and change the file first and its row after, so a row
 * is not marked for a move or deletion that failed.
 */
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

// Returns the exit code, so a caller can report and leave in one statement. PurgeQuarantine keeps
// the code instead and goes on with the next row.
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
  // An empty result means the store is open and, for a change, that the transaction has begun; the
  // caller must then reach Commit, or its changes are lost. Errors from the store get the state
  // file's path in front.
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

// A reason without a wording here is shown as stored. The result may then point into the argument,
// which has to outlive it.
std::string_view WhyText(std::string_view reason) {
  if (reason == kUnlistedSender) {
    return "unlisted sender";
  }
  if (reason == kNotInLog) {
    return "not in the log";
  }
  return reason;
}

// Looks at the disk at the time of the call, so a row can read "gone" without having been purged.
// A purged file gives, for example, "gone (purged 2026-12-24 08:00:00)".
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

// An empty column means that the value is not known or has not happened, which JSON readers get as
// null instead of "".
nlohmann::json TextOrNull(const std::string& text) {
  return text.empty() ? nlohmann::json(nullptr) : nlohmann::json(text);
}

nlohmann::json RowJson(Commands& commands, const QuarantineRecord& row) {
  nlohmann::json senders = nlohmann::json::array();
  // Splits at blanks. For "2:250/99 2:250/7" the first end is 8 and start moves to 9; the next
  // find gives npos, which min cuts to the size, and the loop ends after the second address.
  // Double blanks give end equal to start and add nothing, and an empty text gives an empty array.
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

// A rename, else (another file system) a copy that is on the disk before the source goes.
platform::DosError MoveBack(platform::Dos& dos, const std::string& from, const std::string& to) {
  const platform::DosError renamed = dos.Rename(from, to);
  // Only a move across file systems goes on to the copy; success and every other error are the
  // final answer.
  if (renamed != platform::kNotSameDevice) {
    return renamed;
  }
  // A failed copy answers with the rename's error, so the caller sees a failure and the source is
  // still in place.
  if (run::CopyFileData(dos, from, to) != run::CopyResult::Copied) {
    return renamed;
  }
  return dos.Delete(from);
}

std::string DosErrorText(platform::DosError error) {
  return "DOS error " + std::to_string(error);
}

}  // namespace

std::string ClockTextDaysAgo(platform::Dos& dos, std::int32_t days) {
  namespace chrono = std::chrono;
  const platform::ClockDate date = dos.GetDate();
  const platform::ClockTime time = dos.GetTime();
  // Counting in seconds since the epoch lets the subtraction cross months and years: 30 days
  // before 2027-01-10 09:30:00 is 2026-12-11 09:30:00.
  const chrono::sys_days day = chrono::year_month_day{
      chrono::year{date.Year}, chrono::month{date.Month}, chrono::day{date.Day}};
  const chrono::sys_seconds then = day + chrono::hours{time.Hour} + chrono::minutes{time.Minute} +
                                   chrono::seconds{time.Second} - chrono::days{days};
  const chrono::sys_days then_day = chrono::floor<chrono::days>(then);
  const chrono::year_month_day ymd{then_day};
  const chrono::hh_mm_ss clock{then - then_day};
  char text[32];
  // The zero-padded fields, from year down to second, make the order of the texts the order in
  // time. PurgeQuarantine relies on this, and the layout must stay that of QuarantineRecord::Time.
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
  // JSON is written even when there are no rows, with "files" as an empty array, so a reader
  // always gets a document.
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
    // The arrival name is added only when it differs, as in "A.001 (arrived as A.PKT)". The
    // comparison is exact, so a difference in letter case is shown too.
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
  // A copy, so the row can be changed below while the list stays as it was read.
  QuarantineRecord row = *found;
  std::string hash;
  // A file that cannot be read is refused here, since without its hash nothing shows that it is
  // the same file. A row with an empty Sha256 cannot match either and stays held.
  if (const platform::DosError error = FileSha256(commands.dos, row.CurrentPath, hash)) {
    return Refuse(commands, "cannot read " + row.CurrentPath + " (" + DosErrorText(error) + ")");
  }
  // The sysop's decision was about the file the register took in, not about another.
  if (hash != row.Sha256) {
    return Refuse(commands,
                  row.CurrentPath + " has changed since it was quarantined: not released");
  }
  const std::string arrival(BaseName(row.InboundPath));
  // The target uses the inbound directory of the present settings and takes only the name from
  // InboundPath. If the setting has changed since the move, the file goes to the new directory.
  const std::string target = run::JoinSettingPath(commands.settings.InboundDir, arrival);
  // A file that never left the inbound directory (its move failed) is released where it is.
  if (!commands.dos.SameFile(row.CurrentPath, target)) {
    // Checked before MoveBack, so that neither its rename nor its copy meets an entry that is
    // already there.
    if (run::EntryFound(commands.dos, target)) {
      return Refuse(commands, target + " is taken: " + arrival + " not released");
    }
    if (const platform::DosError error = MoveBack(commands.dos, row.CurrentPath, target)) {
      return Refuse(commands, "cannot move " + row.CurrentPath + " to " + target + " (" +
                                  DosErrorText(error) + ")");
    }
  }
  row.CurrentPath = target;
  row.ReleasedTime = ClockText(commands.dos);
  // By now the file is in place, so a failure from here on needs a message of its own that says
  // where the file is.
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
  // Taken once, so all rows are measured against the same moment. With 30 days at 2027-01-10
  // 09:30:00, a row of 2026-12-11 09:29:59 is old enough, and one of 09:30:00 is kept.
  const std::string limit = ClockTextDaysAgo(commands.dos, older_than_days);
  int outcome = kCommandDone;
  for (QuarantineRecord& row : rows) {
    // A failed move left the file in the inbound directory: it is no quarantined file.
    if (!Held(row) || row.Outcome == kMoveFailed || row.Time >= limit ||
        !run::FilePresent(commands.dos, row.CurrentPath)) {
      continue;
    }
    std::string hash;
    // A read error and a different hash are treated alike: the file stays, its row stays held and
    // the purge goes on, but the exit code becomes refused.
    if (FileSha256(commands.dos, row.CurrentPath, hash) != platform::kNoError ||
        hash != row.Sha256) {
      outcome = Refuse(commands, row.CurrentPath + " is not the file quarantined there: kept");
      continue;
    }
    if (const platform::DosError error = commands.dos.Delete(row.CurrentPath)) {
      outcome =
          Refuse(commands, "cannot delete " + row.CurrentPath + " (" + DosErrorText(error) + ")");
      continue;
    }
    // Set only after the deletion succeeded, so a file that could not be deleted stays held and is
    // tried again by the next purge.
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
  // Refused if a file had to be kept because of an error, even though the other files were purged
  // and their rows committed.
  return outcome;
}

}  // namespace kestrane::quarantine
