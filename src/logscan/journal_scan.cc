#include "logscan/journal_scan.h"

#include <algorithm>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "journal/log_place.h"
#include "journal/log_source.h"
#include "logscan/log_format.h"
#include "logscan/log_formats.h"
#include "logscan/log_reader.h"
#include "logscan/received_names.h"
#include "logscan/state_bytes.h"
#include "run/run_end.h"

namespace kestrane::logscan {

namespace {

// A store call's outcome: true when it did what it was asked, else the journal keeps why.
bool Done(Journal& journal, std::string error) {
  if (error.empty()) {
    return true;
  }
  journal.Failure = std::move(error);
  return false;
}

// A place's state: the rules, then the format's State; Read when the bytes were a place's.
struct PlaceState {
  std::string_view Rules;
  std::string_view FormatState;
  bool Read = false;
};

PlaceState StateOfPlace(const platform::JournalLog& place) {
  constexpr std::size_t kAnyLength = std::numeric_limits<std::size_t>::max();
  StateReader reader(place.ScanState);
  PlaceState state;
  state.Rules = reader.Text(kAnyLength);
  state.FormatState = reader.Text(kAnyLength);
  state.Read = reader.Whole();
  return state;
}

// How this run reads: from where in LOGFILE, after which old log, with which State.
struct Plan {
  std::optional<platform::JournalLog> Place;  // the journal's place in LOGFILE
  journal::Standing Standing = journal::Standing::New;
  std::optional<journal::OldLog> Old;
};

// The journal's place in LOGFILE, once a journal read under other rules is forgotten (or, in
// a dry run, left unused).
bool FindPlace(LogScan& scan, Journal& journal, std::string_view rules, Plan& plan) {
  platform::JournalLog newest;
  bool found = false;
  if (!Done(journal, journal.store.NewestJournalLog(newest, found))) {
    return false;
  }
  if (found && !PlaceReadUnder(newest, rules)) {
    if (!journal.KeepChanges) {
      journal.StoredReceiptsCount = false;
      return true;
    }
    return Done(journal, journal.store.ClearJournal());
  }
  platform::JournalLog place;
  if (!Done(journal, journal.store.FindJournalLog(scan.settings.LogFile, place, found))) {
    return false;
  }
  if (found && PlaceReadUnder(place, rules)) {
    plan.Place = std::move(place);
  }
  return true;
}

// What became of LOGFILE since the place, and the old log to read first after a rotation.
// An old log is known by the bytes before the place; a place at the log's start has none,
// and only the very file (by its device and inode) is taken for it then.
void JudgeStanding(LogScan& scan, Journal& journal, journal::PlainLogSource& log, Plan& plan) {
  if (!plan.Place) {
    return;
  }
  if (journal::JudgeLog(log, &*plan.Place, plan.Standing) != platform::kNoError) {
    plan.Standing = journal::Standing::New;  // a log that cannot be read is read from its start
    return;
  }
  if (plan.Standing != journal::Standing::Replaced) {
    return;
  }
  journal.Reading.Rotated = true;
  plan.Old = journal::FindOldLog(scan.dos, scan.settings.LogFile, *plan.Place);
  if (plan.Old && plan.Place->Offset == 0 && !plan.Old->SameFile) {
    plan.Old.reset();
  }
  journal.Reading.OldLogMissing = !plan.Old;
}

// The receipt of a received name, recorded unless the run keeps nothing, and noted for the
// records it names.
template <LogFormat Format>
bool Receive(Journal& journal, Format& format, ReceivedNames& names, std::string_view received,
             std::string_view path, std::uint64_t offset) {
  if (received.size() > kLongestName) {
    return true;  // no inbound name is as long: it names no file, now or later
  }
  const check::Sender sender = format.TakeSender();
  platform::Receipt receipt = format.ReceiptOf(sender);
  receipt.Name = received;
  receipt.LogFile = path;
  receipt.Offset = static_cast<std::int64_t>(offset);
  receipt.Recorded = journal.Time;
  if (journal.KeepChanges && !Done(journal, journal.store.RecordReceipt(receipt))) {
    return false;
  }
  const std::uint64_t sequence = ++journal.ReceiptsRead;
  for (const std::size_t number : names.Named(received)) {
    if (number >= 1 && number <= journal.Read.size()) {
      journal.Read[number - 1] = Journal::ReadReceipt{receipt, sequence};
    }
  }
  return true;
}

// What a reading has done: the source it reads (and that file's identity and size, for its
// place), where its last line read ended, and whether the store failed.
struct Progress {
  journal::LogSource* Source = nullptr;
  platform::FileIdentity Identity;
  std::uint64_t Size = 0;
  std::uint64_t End = 0;
  bool StoreFailed = false;
};

// Every line of the progress's source from its End (a line's start) on, through the format,
// each received name's receipt recorded, End following. An unfinished last line is left for
// the next run unless the source is `final`; a read that fails ends the reading after the
// last line read.
template <LogFormat Format>
void ReadSource(LogScan& scan, Journal& journal, Format& format, ReceivedNames& names,
                std::string_view path, bool final, Progress& progress) {
  LogReader reader(scan.dos, scan.console, *progress.Source, scan.buffer, &format, Format::kLineEnd,
                   Format::kLongestLine);
  reader.StartAt(progress.End);
  std::string_view line;
  // The bytes read count when the reading ends, by a break too.
  struct Count {
    LogScan& scan;
    const LogReader& reader;
    ~Count() { scan.state.LogBytesRead += reader.BytesRead(); }
  } count{scan, reader};
  while (reader.ReadMarkedLine(line)) {
    if (reader.LineUnended() && !final) {
      progress.End = reader.LineStart(line);  // past the lines the marks passed over
      return;
    }
    const std::string_view received = format.ExamineLine(line, reader.LineCut());
    if (!received.empty() &&
        !Receive(journal, format, names, received, path, reader.LineStart(line))) {
      progress.StoreFailed = true;
      return;
    }
    progress.End = reader.Position();
  }
  if (reader.Status() == kReaderEndOfFile) {
    progress.End = reader.Position();  // past the lines the marks passed over, too
  }
}

// The place where the reading stands, with the format's State there, for the next run. A
// reading that stands at its log's start keeps none: no bytes before it tell that log from
// another one, and the place the journal had still says where it stopped.
template <LogFormat Format>
bool KeepPlace(LogScan& scan, Journal& journal, const Format& format, std::string_view rules,
               Progress& progress) {
  if (!journal.KeepChanges || progress.StoreFailed || progress.End == 0) {
    return !progress.StoreFailed;
  }
  platform::JournalLog place;
  if (journal::PlaceIn(*progress.Source, progress.Identity, progress.Size, scan.settings.LogFile,
                       progress.End, journal.Time, place) != platform::kNoError) {
    return true;  // the bytes before the place cannot be read: the next run reads them again
  }
  place.ScanFormat = run::kLogFormats[static_cast<std::size_t>(Format::kFormat)].Value;
  place.ScanStateVersion = Format::kStateVersion;
  std::string format_state;
  format.SaveState(format_state);
  place.ScanState = PlaceStateBytes(rules, format_state);
  return Done(journal, journal.store.SaveJournalLog(place));
}

// The old log's rest, then LOGFILE; a break between two blocks ends the run, and what was
// read up to it is kept with its place, so that the journal's receipts are always those of
// the bytes before its place.
template <LogFormat Format>
bool ReadPlanned(LogScan& scan, Journal& journal, Format& format, std::string_view rules,
                 Plan& plan, journal::PlainLogSource& log) {
  ReceivedNames names(scan.table);
  journal.Read.assign(scan.table.Count(), std::nullopt);
  Progress progress;
  try {
    if (plan.Old) {
      journal::OldLog& old = *plan.Old;
      journal.Reading.OldLog = old.Path;
      progress.Source = old.Source.get();
      progress.End = static_cast<std::uint64_t>(plan.Place->Offset);
      if (!old.Compressed) {
        const auto& plain = static_cast<const journal::PlainLogSource&>(*old.Source);
        progress.Identity = plain.Identity();
        progress.Size = plain.Size();
      }
      ReadSource(scan, journal, format, names, old.Path, true, progress);
      if (progress.StoreFailed) {
        return false;
      }
    }
    const std::uint64_t from = plan.Standing == journal::Standing::Grown
                                   ? static_cast<std::uint64_t>(plan.Place->Offset)
                                   : 0;
    journal.Reading.From = from;
    progress = Progress{&log, log.Identity(), log.Size(), from, false};
    ReadSource(scan, journal, format, names, scan.settings.LogFile, false, progress);
  } catch (const run::RunEnd&) {
    if (progress.Source != nullptr) {
      (void)KeepPlace(scan, journal, format, rules, progress);
    }
    throw;
  }
  return KeepPlace(scan, journal, format, rules, progress);
}

template <LogFormat Format>
bool ReadJournalWith(LogScan& scan, Journal& journal) {
  log_scan_detail::StartScan(scan.state);
  journal::PlainLogSource log(scan.dos, scan.settings.LogFile);
  if (log.Status() != platform::kNoError) {
    LogReader unopened(scan.dos, scan.console, log, scan.buffer);
    unopened.CheckStatus(scan.LogNotOpenedExitCode);
  }
  const std::string rules = JournalRules<Format>(scan.settings);
  Plan plan;
  if (!FindPlace(scan, journal, rules, plan)) {
    return false;
  }
  JudgeStanding(scan, journal, log, plan);
  const FormatContext context{scan.dos, scan.state, scan.settings, scan.kernel};
  std::optional<Format> format;
  format.emplace(context);
  const bool read_on = plan.Standing == journal::Standing::Grown || plan.Old.has_value();
  if (read_on && (plan.Place->ScanStateVersion != Format::kStateVersion ||
                  !format->RestoreState(PlaceFormatState(*plan.Place)))) {
    // A State of another layout: what the lines before the place left is not known, so
    // LOGFILE is read from its start, as if the journal had never read it.
    format.emplace(context);
    plan.Standing = journal::Standing::New;
    plan.Old.reset();
  }
  return ReadPlanned(scan, journal, *format, rules, plan, log);
}

bool Before(const JournalDecision& a, const JournalDecision& b) {
  if (a.ThisRun != b.ThisRun) {
    return b.ThisRun;
  }
  return a.Order != b.Order ? a.Order < b.Order : a.Number < b.Number;
}

template <LogFormat Format>
bool DecideWith(LogScan& scan, Journal& journal) {
  std::vector<JournalDecision> decisions;
  if (!DecidingReceipts(scan, journal, decisions)) {
    return false;
  }
  // A format of its own tells the receipts' senders: its texts are the receipts', not those
  // of the lines the reading left.
  Format format(FormatContext{scan.dos, scan.state, scan.settings, scan.kernel});
  log_scan_detail::RecordMarks marks(scan.table, scan.safe_list);
  for (const JournalDecision& decision : decisions) {
    const check::Sender sender = format.Recall(decision.Receipt);
    marks.Mark(scan, decision.Number, sender, format.FromText());
  }
  return true;
}

}  // namespace

std::string PlaceStateBytes(std::string_view rules, std::string_view format_state) {
  std::string bytes;
  StateWriter writer(bytes);
  writer.Text(rules);
  writer.Text(format_state);
  return bytes;
}

bool PlaceReadUnder(const platform::JournalLog& place, std::string_view rules) {
  const PlaceState state = StateOfPlace(place);
  return state.Read && state.Rules == rules;
}

std::string_view PlaceFormatState(const platform::JournalLog& place) {
  return StateOfPlace(place).FormatState;
}

bool DecidingReceipts(const LogScan& scan, Journal& journal,
                      std::vector<JournalDecision>& decisions) {
  const std::size_t count = scan.table.Count();
  journal.Read.resize(count);
  // The stored receipt of each record that this run's reading did not name: the latest that
  // one of its spellings finds.
  std::vector<std::optional<platform::Receipt>> stored(count);
  if (journal.StoredReceiptsCount) {
    const ReceivedNames names(scan.table);
    for (const ReceivedNames::RecordSpelling& spelling : names.Spellings()) {
      if (spelling.Number < 1 || spelling.Number > count || journal.Read[spelling.Number - 1]) {
        continue;
      }
      platform::Receipt receipt;
      bool found = false;
      const platform::NameMatch match =
          spelling.Twinned ? platform::NameMatch::Exactly : platform::NameMatch::IgnoringCase;
      if (!Done(journal, journal.store.FindReceipt(spelling.Text, match, receipt, found))) {
        return false;
      }
      std::optional<platform::Receipt>& best = stored[spelling.Number - 1];
      if (found && (!best || receipt.Order > best->Order)) {
        best = std::move(receipt);
      }
    }
  }
  decisions.clear();
  for (std::size_t number = 1; number <= count; ++number) {
    if (const auto& read = journal.Read[number - 1]) {
      decisions.push_back({number, true, static_cast<std::int64_t>(read->Sequence), read->Receipt});
    } else if (auto& receipt = stored[number - 1]) {
      decisions.push_back({number, false, receipt->Order, std::move(*receipt)});
    }
  }
  std::sort(decisions.begin(), decisions.end(), Before);
  return true;
}

bool ReadJournal(LogScan& scan, Journal& journal) {
  return VisitLogFormat(scan.settings.LogFormat,
                        [&]<LogFormat Format>() { return ReadJournalWith<Format>(scan, journal); });
}

bool DecideFromJournal(LogScan& scan, Journal& journal) {
  return VisitLogFormat(scan.settings.LogFormat,
                        [&]<LogFormat Format>() { return DecideWith<Format>(scan, journal); });
}

}  // namespace kestrane::logscan
