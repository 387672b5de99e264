// The log scan: for every record of the inbound table, which system sent the file and
// whether it is listed for the record's safe list entry. The full scan reads the whole
// mailer log; the express scan reads its tail and falls back to the full scan when the tail
// does not verify every file. A scan marks the table and returns; what becomes of the files
// is the run's next step.
#pragma once

#include <algorithm>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "check/inbound_scan.h"
#include "check/safe_list.h"
#include "logscan/byte_search.h"
#include "logscan/line_reader.h"
#include "logscan/log_format.h"
#include "logscan/log_reader.h"
#include "logscan/received_names.h"
#include "logscan/scan_state.h"
#include "platform/dos.h"
#include "run/console.h"
#include "run/exit_codes.h"
#include "run/settings.h"

namespace kestrane::logscan {

// What a scan reads and writes.
struct LogScan {
  platform::Dos& dos;
  run::Console& console;
  const run::Settings& settings;
  const check::SafeList& safe_list;
  check::InboundTable& table;
  ScanState& state;
  std::span<char> buffer;  // the program's one text buffer
  // The form of the format's block pass: the program's is the widest the machine has; tests
  // name each (see Kernel).
  Kernel kernel = Kernel::Widest;
  // The exit code of a run whose log cannot be opened: 0, unless the caller must tell it.
  std::uint8_t LogNotOpenedExitCode = run::kDoneExitCode;
};

// Reads the whole log from its start, by the format of its class in log_formats.h. A log that
// cannot be opened is reported and ends the run with LogNotOpenedExitCode; a read failure
// ends the scan as the end of the log does.
void FullLogScan(LogScan& scan);
// Reads only the last ExpressTailBytes of the log, or the whole log when the tail leaves a
// file unverified, when the log is no larger than the tail or when it cannot be opened. The
// full scan then decides every record alone: nothing that the tail marked is kept.
void ExpressLogScan(LogScan& scan);

// The same through a format of the caller's, which starts over (StartOver) and keeps its
// state when the scan returns: the express scan's fall back to the full scan reads through
// the one format, so that what lives for the run (FrontDoor's date and sysop) carries over.
template <LogFormat Format>
void FullLogScan(LogScan& scan, Format& format);
template <LogFormat Format>
void ExpressLogScan(LogScan& scan, Format& format);

// --- The scans, whatever the format --------------------------------------------------------

namespace log_scan_detail {

// Empties the sender's texts of the state, as a scan starts.
void StartScan(ScanState& state);

// The marks of one scan's records. A hub's log names its links' files hundreds of times
// each, by a few senders: the verdicts of the entries on the senders met last are kept (a
// binkd link's sessions differ in their other addresses, each naming files of the same
// entries), each record keeps where its last verdict is, which is asked first, and the lines of a
// mark are composed in one buffer that lives as long as the scan; so a mark costs a comparison and
// a few copies, whatever the safe list's nodes and the sender's addresses are.
class RecordMarks {
 public:
  // Marks the records of `table` by the verdicts of `safe_list`, which stays as it is while
  // the marks live.
  RecordMarks(const check::InboundTable& table, const check::SafeList& safe_list);

  // The one place where a file is judged: the entry of record `number` must list the
  // sender, whom the format's `from_text` tells.
  void Mark(LogScan& scan, std::size_t number, const check::Sender& sender,
            std::string_view from_text);

 private:
  struct Verdict {
    bool Known = false;
    check::EntryNumber Entry = 0;
    check::Sender Sender;
    check::Listing Listing = check::Listing::Unlisted;

    // Whether it is the verdict of this entry on this sender.
    [[nodiscard]] bool Of(check::EntryNumber entry, const check::Sender& sender) const;
  };
  // The verdicts by the place that the hash of their entry and sender gives: a pair of the
  // same place takes it over, so that the table stays as small as it is made, whatever
  // senders a log has.
  static constexpr std::size_t kPlaces = 1024;  // a power of two
  // check::ListingOf of the record's entry and the sender.
  [[nodiscard]] check::Listing ListingOf(std::size_t number, check::EntryNumber entry,
                                         const check::Sender& sender);

  const check::SafeList& safe_list_;
  // By entry number, from 1: the first of the entries before it, one after the other, whose
  // nodes and SECURE are its own, which judges every sender as it does (check::ListingOf
  // reads no more of an entry). An ARCmail line stands for seven such entries, one for each
  // day, whose files a link sends in one session: their verdicts are one.
  std::vector<check::EntryNumber> judged_as_;

  // By record number, from 1: where the record's last verdict was placed. A place that
  // another pair took over since tells so by its own entry and sender, and a record's
  // verdict is never copied, since a sender's addresses are strings.
  std::vector<std::size_t> place_of_record_;
  std::vector<Verdict> by_place_;
  std::string lines_;  // the mark's console lines, one after the other
};

// True when the line that starts at `position` is whole: it begins the log, or the reader
// starts a line after the byte before it. Leaves the reader anywhere.
[[nodiscard]] bool StartsWholeLine(LineReader& reader, std::uint64_t position, LineEnd line_end);
[[nodiscard]] bool AllVerified(const check::InboundTable& table);
// The line after a Seek to the tail's start, which the express scan passes over unless it
// is whole.
[[nodiscard]] bool SkipPartialLine(LineReader& reader);

// The program's reader of the log, through the format.
template <LogFormat Format>
LogReader ReaderThrough(LogScan& scan, Format& format) {
  return LogReader(scan.dos, scan.console, scan.settings.LogFile, scan.buffer, &format,
                   Format::kLineEnd, Format::kLongestLine);
}

// Every line from the reader's position to the end of the log, or to a read failure, which
// ends the scan as the end does: each that the format marked through its rules, and every
// record, in table order, that a line's received name names is marked. A user break takes
// effect at the next block read, never in the middle of one (the program's log reader takes
// it). `unsure` gets, for each record number, whether the line that decided it had an unsure
// sender.
template <LogFormat Format>
void ExamineLines(LogScan& scan, LineReader& reader, Format& format,
                  std::vector<bool>* unsure = nullptr) {
  ReceivedNames names(scan.table);
  RecordMarks marks(scan.table, scan.safe_list);
  // A format that can pass over the lines whose received name names no record is told the
  // names, for as long as they live.
  constexpr bool kNamesOnly = requires {
    format.NameOnly(&names);
  };
  if constexpr (kNamesOnly) {
    format.NameOnly(&names);
  }
  std::string_view line;
  while (reader.ReadMarkedLine(line)) {
    const std::string_view received = format.ExamineLine(line, reader.LineCut());
    if (received.empty()) {
      continue;
    }
    const std::vector<std::size_t>& named = names.Named(received);
    if (named.empty()) {
      continue;
    }
    // One sender for all the records the name names (twins under two masks).
    const check::Sender& sender = format.TakeSender();
    const std::string_view from_text = format.FromText();
    for (const std::size_t number : named) {
      marks.Mark(scan, number, sender, from_text);
      if (unsure != nullptr && number >= 1 && number <= unsure->size()) {
        (*unsure)[number - 1] = format.SenderUnsure();
      }
    }
  }
  if constexpr (kNamesOnly) {
    format.NameOnly(nullptr);
  }
}

// The express scan's tail: true when it verified every record by a line whose sender is
// sure, false when the full scan must decide (the tail said so on the console then).
template <LogFormat Format>
bool ScanTail(LogScan& scan, Format& format) {
  LogReader reader = ReaderThrough(scan, format);
  if (reader.Status() != kReaderSuccess) {
    return false;  // the full scan reports why the log cannot be read
  }
  const std::uint64_t size = reader.FileSize();
  const std::int64_t tail = scan.settings.ExpressTailBytes;
  if (tail >= 0 && size <= static_cast<std::uint64_t>(tail)) {
    return false;
  }
  scan.console.WriteLine("*EXPRESS MODE ENABLED*");
  scan.console.WriteLine();
  scan.state.ExpressPass = true;
  // The tail's first line starts at the byte sought, as a rule in the middle of a line,
  // which a remote may have filled (its system or sysop name) to read as a connect line
  // from a listed node. Only whole lines are examined.
  const std::uint64_t start = size - static_cast<std::uint64_t>(tail);
  const bool whole = StartsWholeLine(reader, start, Format::kLineEnd);
  reader.Seek(start);
  // A file whose deciding line had an unsure sender is not decided in the tail: the full
  // scan reads its session's start.
  std::vector<bool> unsure(scan.table.Files.size(), false);
  if (reader.Status() == kReaderSuccess && (whole || SkipPartialLine(reader))) {
    ExamineLines(scan, reader, format, &unsure);
  }
  scan.state.LogBytesRead += reader.BytesRead();
  const bool verified =
      AllVerified(scan.table) && std::find(unsure.begin(), unsure.end(), true) == unsure.end();
  if (!verified) {
    // sic: "disengauged" is the program's own spelling, which batch files may match.
    scan.console.WriteLine("*UNKNOWN FILE ORIGIN*  Express mode disengauged...");
    scan.console.WriteLine();
  }
  return verified;
}

}  // namespace log_scan_detail

template <LogFormat Format>
void FullLogScan(LogScan& scan, Format& format) {
  using namespace log_scan_detail;
  StartScan(scan.state);
  format.StartOver();
  LogReader reader = ReaderThrough(scan, format);
  reader.CheckStatus(scan.LogNotOpenedExitCode);
  ExamineLines(scan, reader, format);
  scan.state.LogBytesRead += reader.BytesRead();
}

template <LogFormat Format>
void ExpressLogScan(LogScan& scan, Format& format) {
  using namespace log_scan_detail;
  StartScan(scan.state);
  format.StartOver();
  // The records as the inbound scan left them. When the full scan follows, it starts from
  // these: a mark of the tail that the full scan does not overwrite (a name that the tail's
  // line gave without the stored line before it, which the whole log tells otherwise) would
  // else decide the file against what the whole log says.
  const std::vector<check::InboundFile> unmarked = scan.table.Files;
  if (!ScanTail(scan, format)) {
    scan.table.Files = unmarked;
    FullLogScan(scan, format);
  }
}

}  // namespace kestrane::logscan
