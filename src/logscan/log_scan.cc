#include "logscan/log_scan.h"

#include <cstdint>
#include <optional>
#include <string>

#include "logscan/frontdoor_log.h"
#include "logscan/log_format.h"
#include "logscan/log_reader.h"
#include "text/text_ops.h"

namespace kestrane::logscan {

namespace {

void StartScan(ScanState& state) {
  state.ConnectLine.Clear();
  state.ConnectLineCut = false;
  state.OriginText.Clear();
  state.TimeText.Clear();
  state.SenderAddress.Clear();
  state.ListedVerdict = true;
}

// The one place where a file is judged: its record's entry must list the sender.
void Mark(LogScan& scan, check::InboundFile& file) {
  ScanState& state = scan.state;
  state.ListedVerdict = check::IsListed(scan.safe_list, file.EntryIndex, state.SenderAddress);
  scan.console.WriteLine("*TARGET FILE* " + file.Name);
  std::string from = "*FROM* ";
  from += text::CapitalizeWords(state.OriginText);
  from += ' ';
  from += text::CapitalizeWords(state.SysopText);
  scan.console.WriteLine(from);
  scan.console.WriteLine();
  file.Origin = state.OriginText;
  file.Time = state.TimeText;
  file.Verified = state.ListedVerdict;
  file.NamedInLog = true;
  file.Sender = state.SenderAddress;
}

// Every line from the reader's position to the end of the log, or to a read failure, which
// ends the scan as the end does: each that the format marked through its rules, and every record,
// in table order, that a line's received name names is marked. A user break takes effect at the
// next block read, never in the middle of one (the program's log reader takes it).
template <LogFormat Format>
void ExamineLines(LogScan& scan, LineReader& reader, Format& format) {
  ReceivedNames names(scan.table);
  std::string_view line;
  while (reader.ReadMarkedLine(line)) {
    const std::string_view received = format.ExamineLine(line, reader.LineCut());
    if (received.empty()) {
      continue;
    }
    for (const std::size_t number : names.Named(received)) {
      format.TakeSender();
      Mark(scan, scan.table.File(number));
    }
  }
}

// Runs `read` with the format of the run's log, which the reader tells of every block.
template <class Read>
void ScanWithFormat(LogScan& scan, Read read) {
  FrontDoorLog format(scan.state, scan.settings);
  read(format);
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
// before it ends a line (a CR, or the LF of a CR LF). Leaves the reader anywhere.
bool StartsWholeLine(LineReader& reader, std::uint64_t position) {
  if (position == 0) {
    return true;
  }
  const std::optional<char> before = ByteAt(reader, position - 1);
  if (before == '\r') {
    return true;
  }
  return before == '\n' && position >= 2 && ByteAt(reader, position - 2) == '\r';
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
    LogReader reader(scan.dos, scan.console, scan.settings.LogFile, scan.buffer, &format);
    reader.CheckStatus();
    ExamineLines(scan, reader, format);
    scan.state.LogBytesRead += reader.BytesRead();
  });
}

void ExpressLogScan(LogScan& scan) {
  StartScan(scan.state);
  bool verified = false;
  ScanWithFormat(scan, [&scan, &verified](LogFormat auto& format) {
    LogReader reader(scan.dos, scan.console, scan.settings.LogFile, scan.buffer, &format);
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
    const bool whole = StartsWholeLine(reader, start);
    reader.Seek(start);
    std::string_view partial;
    if (reader.Status() == kReaderSuccess && (whole || reader.ReadLineInPlace(partial))) {
      ExamineLines(scan, reader, format);
    }
    scan.state.LogBytesRead += reader.BytesRead();
    verified = AllVerified(scan.table);
    if (!verified) {
      scan.console.WriteLine("*UNKNOWN FILE ORIGIN*  Express mode disengauged...");
      scan.console.WriteLine();
    }
  });
  if (!verified) {
    FullLogScan(scan);
  }
}

}  // namespace kestrane::logscan
