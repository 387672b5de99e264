/*
 * Keeps the quarantine register in step with one run. OpenForRun opens the store, loads the
 * released rows and sets InUse, the flag that DropOldReceipts, KeptByRelease, RecordMove and
 * FinishRun test before anything else. A store error met before the commit goes through StopUsing,
 * which rolls back and clears that flag, so the later calls return at once and the caller needs no
 * error handling. FinishRun has to come last, since what was written until then is only in the
 * open transaction.
 */
#include "quarantine/register.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>

#include "quarantine/sha256.h"
#include "run/file_utils.h"
#include "text/text_ops.h"

namespace kestrane::quarantine {

namespace {

bool SameNameIgnoringCase(std::string_view a, std::string_view b) {
  return text::UpcaseText(a).view() == text::UpcaseText(b).view();
}

// The safe list line that covered the file, as written in the configuration file, and its
// number there; nothing where the run did not say.
void SafeListLineOf(const Register& reg, check::EntryNumber entry,
                    platform::QuarantineRecord& record) {
  if (entry < 1 || entry > reg.safe_list.EntryCount()) {
    return;
  }
  // ListLine counts from 1, as entry numbers do, hence the line - 1 below: ListLine 2 takes the
  // second text and the second number.
  const std::size_t line = reg.safe_list.Entry(entry).ListLine;
  const WrittenSafeList& written = reg.Written;
  // Text and number are checked apart, so with one vector null or too short the row still gets the
  // other.
  if (written.Lines != nullptr && line >= 1 && line <= written.Lines->size()) {
    record.SafeListLine = (*written.Lines)[line - 1].view();
  }
  if (written.Numbers != nullptr && line >= 1 && line <= written.Numbers->size()) {
    record.SafeListNumber = static_cast<std::int64_t>((*written.Numbers)[line - 1]);
  }
}

// The sender's address is the origin's last word, cut at "@", as the scan takes it from
// the connect line.
std::string SenderOf(std::string_view origin) {
  // "NIGHT OWL, NOWHERE  2:250/99@FIDONET" has the last word "2:250/99@FIDONET", which becomes
  // "2:250/99". Without an "@" find gives npos, and substr then keeps the whole word.
  const Line last = text::TrimBlanks(text::CopyWords(text::CountWords(origin), 1, origin));
  const std::string_view word = last.view();
  return std::string(word.substr(0, word.find('@')));
}

// Where the file is after the move, and what the move did, as the pass recorded it. A move
// that failed leaves the file in the inbound directory, or, when the mover took it and
// failed all the same, wherever it went.
void PlaceOf(Register& reg, const MoveFacts& facts, platform::QuarantineRecord& record) {
  const check::InboundFile& file = facts.File;
  // The target the pass recorded goes before the path aimed at, because the file may have ended
  // under another name, such as A~1.PKT for A.PKT.
  const std::string_view target = file.Target.empty() ? facts.TargetPath : file.Target;
  switch (file.Action) {
    case check::Disposal::Moved:
      record.CurrentPath = target;
      record.Outcome = kMoved;
      return;
    case check::Disposal::RenamedInPlace:
      record.CurrentPath = target;
      record.Outcome = kRenamedInPlace;
      return;
    default:
      // If the file is no longer at its source, the target is recorded without a look at whether
      // it is there; RecordMove then leaves the hash empty when it is not.
      record.CurrentPath = run::FilePresent(reg.dos, facts.SourcePath) ? facts.SourcePath : target;
      record.Outcome = kMoveFailed;
      return;
  }
}

}  // namespace

std::string PlainWords(std::string_view code) {
  for (const RegisterWord& word : kRegisterWords) {
    if (word.Code == code) {
      return std::string(word.Plain);
    }
  }
  std::string plain(code);
  std::replace(plain.begin(), plain.end(), '_', ' ');
  return plain;
}

std::string_view BaseName(std::string_view path) {
  // A path without a separator is returned whole, and one that ends in a separator gives an empty
  // name. The result is a view into path, so the caller must keep path alive.
  const std::size_t separator = path.find_last_of("\\/:");
  return separator == std::string_view::npos ? path : path.substr(separator + 1);
}

// Fixed widths with leading zeros make two of these texts compare as strings in the order of their
// times.
std::string ClockText(platform::Dos& dos) {
  const platform::ClockDate date = dos.GetDate();
  const platform::ClockTime time = dos.GetTime();
  char text[32];
  std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u", unsigned{date.Year},
                unsigned{date.Month}, unsigned{date.Day}, unsigned{time.Hour},
                unsigned{time.Minute}, unsigned{time.Second});
  return text;
}

std::string ClockTextDaysAgo(platform::Dos& dos, std::int32_t days) {
  namespace chrono = std::chrono;
  const platform::ClockDate date = dos.GetDate();
  const platform::ClockTime time = dos.GetTime();
  // Turning the date into a count of days lets the subtraction cross months, leap days and years
  // without any calendar code here.
  const chrono::sys_days day = chrono::year_month_day{
      chrono::year{date.Year}, chrono::month{date.Month}, chrono::day{date.Day}};
  const chrono::sys_seconds then = day + chrono::hours{time.Hour} + chrono::minutes{time.Minute} +
                                   chrono::seconds{time.Second} - chrono::days{days};
  // The floor matters before 1970, where the count is negative: 32767 days before 1991-05-05
  // 02:04:09 is 1901-08-18 02:04:09, while rounding toward zero would give the 19th and a negative
  // time of day.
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

void ReportNotUsed(Register& reg, std::string_view reason) {
  std::string message = "State file ";
  message += reg.settings.StateFile.view();
  message += " not used: ";
  message += reason;
  (void)reg.activity.console().WriteError("kestrane: " + message + "\n");
  reg.activity.WriteActivity(message);
}

// OpenForRun also comes here when Open or Begin failed, so Rollback must cope with having no
// transaction to undo.
void StopUsing(Register& reg, std::string_view reason) {
  reg.store.Rollback();
  reg.InUse = false;
  ReportNotUsed(reg, reason);
}

void OpenForRun(Register& reg) {
  const std::string_view path = reg.settings.StateFile.view();
  if (path.empty()) {
    return;
  }
  // A dry run stores nothing: it only reads, and creates no state file either.
  std::string error = reg.store.Open(
      path, reg.KeepChanges ? platform::StoreAccess::ReadWrite : platform::StoreAccess::ReadOnly);
  // Each step runs only while error is empty, so the first failure is the one reported and nothing
  // is tried after it.
  if (error.empty() && reg.KeepChanges) {
    error = reg.store.Begin();
  }
  std::vector<platform::QuarantineRecord> rows;
  if (error.empty()) {
    error = reg.store.Records(rows);
  }
  if (!error.empty()) {
    StopUsing(reg, error);
    return;
  }
  // Set only after the open, the begin and the read have all succeeded; the other functions rely
  // on that.
  reg.InUse = true;
  reg.Released.clear();
  for (platform::QuarantineRecord& row : rows) {
    // A released row without a hash is left out, as KeptByRelease would have no content to
    // compare.
    if (!row.ReleasedTime.empty() && !row.Sha256.empty()) {
      reg.Released.push_back(std::move(row));
    }
  }
}

void FinishRun(Register& reg) {
  if (!reg.InUse) {
    return;
  }
  // Cleared before the commit, so a second call does nothing whether the commit works or not.
  reg.InUse = false;
  if (!reg.KeepChanges) {
    return;
  }
  if (const std::string error = reg.store.Commit(); !error.empty()) {
    reg.store.Rollback();
    std::string message = "State file ";
    message += reg.settings.StateFile.view();
    message += " not updated: ";
    message += error;
    (void)reg.activity.console().WriteError("kestrane: " + message + "\n");
  }
}

void DropOldReceipts(Register& reg, const check::InboundTable& table) {
  if (!reg.InUse || !reg.KeepChanges) {
    return;
  }
  // Both names of an aliased file go in, since a receipt may carry either one.
  std::vector<std::string> kept;
  kept.reserve(table.Count());
  for (const check::InboundFile& file : table.Files) {
    kept.push_back(file.Name);
    if (!file.HostName.empty()) {
      kept.push_back(file.HostName);
    }
  }
  std::int64_t dropped = 0;
  // A negative JournalDays would put the limit in the future, so it counts as 0: the limit is then
  // the present time.
  const std::string error = reg.store.DropReceipts(
      kept, ClockTextDaysAgo(reg.dos, std::max(reg.settings.JournalDays, std::int32_t{0})),
      dropped);
  if (!error.empty()) {
    StopUsing(reg, error);
  }
}

bool KeptByRelease(Register& reg, run::Console& console, const check::InboundFile& file,
                   std::string_view inbound_path) {
  if (!reg.InUse || !file.RegularFile) {
    return false;
  }
  std::string hash;
  // The same name may have been released more than once with different content, so a hash that
  // differs moves on to the next row instead of ending the search.
  for (const platform::QuarantineRecord& row : reg.Released) {
    if (!SameNameIgnoringCase(BaseName(row.InboundPath), file.Name)) {
      continue;
    }
    // The file is read only when a release names it, and only once.
    if (hash.empty() && FileSha256(reg.dos, inbound_path, hash) != platform::kNoError) {
      // A file that cannot be read cannot be shown to be the released one, so it counts as not
      // released.
      return false;
    }
    if (hash == row.Sha256) {
      console.WriteLine("Released by the sysop: " + file.Name);
      return true;
    }
  }
  return false;
}

void RecordMove(Register& reg, const MoveFacts& facts) {
  if (!reg.InUse) {
    return;
  }
  const check::InboundFile& file = facts.File;
  platform::QuarantineRecord record;
  record.Time = ClockText(reg.dos);
  record.InboundPath = facts.SourcePath;
  // This has to come before the hash below, which reads the file at CurrentPath.
  PlaceOf(reg, facts, record);
  if (file.EntryIndex >= 1 && file.EntryIndex <= reg.safe_list.EntryCount()) {
    record.Mask = reg.safe_list.Entry(file.EntryIndex).Mask.view();
  }
  SafeListLineOf(reg, file.EntryIndex, record);
  // The first test that holds wins: a file without an origin is "not in the log" whatever else is
  // set, and an unprotected session goes before either claim reason.
  record.Reason = file.Origin.empty()             ? kNotInLog
                  : file.NotProtected             ? kUnprotectedSession
                  : !file.Claimed.empty()         ? kClaimedSender
                  : !file.ClaimUnreadable.empty() ? kUnreadableClaim
                                                  : kUnlistedSender;
  // The address the scan took from the log; of an origin alone, its last word.
  record.Senders = file.Sender.empty() ? SenderOf(file.Origin.view()) : file.Sender.str();
  record.Origin = file.Origin.view();
  record.Session = file.Time.view();
  record.ReportFile = file.Report;
  record.Size = file.Size;
  // Read once, where the file is now, unless the copy already gave it; an entry that is not
  // a regular file is never read.
  if (!facts.CopiedSha256.empty()) {
    record.Sha256 = facts.CopiedSha256;
  } else if (file.RegularFile && run::FilePresent(reg.dos, record.CurrentPath)) {
    (void)FileSha256(reg.dos, record.CurrentPath, record.Sha256);
  }
  // A failed Add also loses the rows added earlier in the run, through the rollback in StopUsing.
  if (const std::string error = reg.store.Add(record); !error.empty()) {
    StopUsing(reg, error);
  }
}

}  // namespace kestrane::quarantine
