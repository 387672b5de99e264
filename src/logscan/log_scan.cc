#include "logscan/log_scan.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "logscan/log_format.h"
#include "logscan/log_formats.h"
#include "logscan/log_reader.h"

namespace kestrane::logscan {

namespace {

void StartScan(ScanState& state) {
  state.ConnectLine.Clear();
  state.ConnectLineCut = false;
  state.OriginText.Clear();
  state.TimeText.Clear();
  state.SenderAddress.Clear();
  state.ListedVerdict = true;
  state.ConnectLineAsLogged.Clear();
  state.OriginAsLogged.Clear();
  state.SenderAsLogged.Clear();
}

// The one place where a file is judged: its record's entry must list the sender, whom the
// format's `from_text` tells.
void Mark(LogScan& scan, check::InboundFile& file, const check::Sender& sender,
          std::string_view from_text) {
  ScanState& state = scan.state;
  const check::Listing listing = check::ListingOf(scan.safe_list, file.EntryIndex, sender);
  state.ListedVerdict = listing == check::Listing::Listed;
  file.NotProtected = listing == check::Listing::NotProtected;
  scan.console.WriteLine("*TARGET FILE* " + file.Name);
  std::string from = "*FROM* ";
  from += from_text;
  if (file.NotProtected) {
    from.erase(from.find_last_not_of(' ') + 1);  // the blank before an empty sysop text
    from += ", ";
    from += check::kNotProtectedText;
  }
  scan.console.WriteLine(from);
  scan.console.WriteLine();
  file.Origin = state.OriginText;
  file.Time = state.TimeText;
  file.Verified = state.ListedVerdict;
  file.NamedInLog = true;
  file.Sender = state.SenderAddress;
  file.SentBy = sender;
  file.OriginAsLogged = state.OriginAsLogged;
  file.SenderAsLogged = state.SenderAsLogged;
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
    for (const std::size_t number : names.Named(received)) {
      const check::Sender sender = format.TakeSender();
      Mark(scan, scan.table.File(number), sender, format.FromText());
      if (unsure != nullptr && number >= 1 && number <= unsure->size()) {
        (*unsure)[number - 1] = format.SenderUnsure();
      }
    }
  }
  if constexpr (kNamesOnly) {
    format.NameOnly(nullptr);
  }
}

// Runs `read` with a format of the run's log's class (log_formats.h), through which its
// reader reads and which it tells of every block.
template <class Read>
void ScanWithFormat(LogScan& scan, Read read) {
  VisitLogFormat(scan.settings.LogFormat, [&scan, &read]<LogFormat Format>() {
    Format format(FormatContext{scan.dos, scan.state, scan.settings, scan.kernel});
    read(format);
  });
}

// The program's reader of the log, through the format.
template <LogFormat Format>
LogReader ReaderThrough(LogScan& scan, Format& format) {
  return LogReader(scan.dos, scan.console, scan.settings.LogFile, scan.buffer, &format,
                   Format::kLineEnd, Format::kLongestLine);
}

// The byte at `position` of the log, through the reader; none for a Ctrl-Z that ends a
// block, which the reader does not count as data.
std::optional<char> ByteAt(LineReader& reader, std::uint64_t position) {
  reader.Seek(position);
  if (reader.Status() != kReaderSuccess) {
    return std::nullopt;
  }
  return reader.NextByte();
}

// True when the line that starts at `position` is whole: it begins the log, or the byte
// before it ends a line (a CR, or the LF of a CR LF; in a binkd log an LF). Leaves the
// reader anywhere.
bool StartsWholeLine(LineReader& reader, std::uint64_t position, LineEnd line_end) {
  if (position == 0) {
    return true;
  }
  const std::optional<char> last = ByteAt(reader, position - 1);
  return last && StartsLineAfter(
                     *last,
                     [&reader, position] {
                       return position >= 2 ? ByteAt(reader, position - 2) : std::nullopt;
                     },
                     line_end);
}

bool AllVerified(const check::InboundTable& table) {
  for (const check::InboundFile& file : table.Files) {
    if (!file.Verified) {
      return false;
    }
  }
  return true;
}

}  // namespace

void FullLogScan(LogScan& scan) {
  StartScan(scan.state);
  ScanWithFormat(scan, [&scan](LogFormat auto& format) {
    LogReader reader = ReaderThrough(scan, format);
    reader.CheckStatus(scan.LogNotOpenedExitCode);
    ExamineLines(scan, reader, format);
    scan.state.LogBytesRead += reader.BytesRead();
  });
}

void ExpressLogScan(LogScan& scan) {
  StartScan(scan.state);
  // The records as the inbound scan left them. When the full scan follows, it starts from
  // these: a mark of the tail that the full scan does not overwrite (a name that the tail's
  // line gave without the stored line before it, which the whole log tells otherwise) would
  // else decide the file against what the whole log says.
  const std::vector<check::InboundFile> unmarked = scan.table.Files;
  bool verified = false;
  ScanWithFormat(scan, [&]<LogFormat Format>(Format& format) {
    LogReader reader = ReaderThrough(scan, format);
    if (reader.Status() != kReaderSuccess) {
      return;  // the full scan reports why the log cannot be read
    }
    const std::uint64_t size = reader.FileSize();
    const std::int64_t tail = scan.settings.ExpressTailBytes;
    if (tail >= 0 && size <= static_cast<std::uint64_t>(tail)) {
      return;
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
    std::string_view partial;
    // A file whose deciding line had an unsure sender is not decided in the tail: the full
    // scan reads its session's start.
    std::vector<bool> unsure(scan.table.Files.size(), false);
    if (reader.Status() == kReaderSuccess && (whole || reader.ReadLineInPlace(partial))) {
      ExamineLines(scan, reader, format, &unsure);
    }
    scan.state.LogBytesRead += reader.BytesRead();
    verified =
        AllVerified(scan.table) && std::find(unsure.begin(), unsure.end(), true) == unsure.end();
    if (!verified) {
      // sic: "disengauged" is the program's own spelling, which batch files may match.
      scan.console.WriteLine("*UNKNOWN FILE ORIGIN*  Express mode disengauged...");
      scan.console.WriteLine();
    }
  });
  if (!verified) {
    scan.table.Files = unmarked;
    FullLogScan(scan);
  }
}

}  // namespace kestrane::logscan
