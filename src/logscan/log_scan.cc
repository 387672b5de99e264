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

namespace log_scan_detail {

void StartScan(ScanState& state) {
  state.OriginText.Clear();
  state.TimeText.Clear();
  state.SenderAddress.Clear();
  state.ListedVerdict = true;
  state.OriginAsLogged.Clear();
  state.SenderAsLogged.Clear();
}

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

namespace {

// The byte at `position` of the log, through the reader; none for a Ctrl-Z that ends a
// block, which the reader does not count as data.
std::optional<char> ByteAt(LineReader& reader, std::uint64_t position) {
  reader.Seek(position);
  if (reader.Status() != kReaderSuccess) {
    return std::nullopt;
  }
  return reader.NextByte();
}

}  // namespace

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

bool SkipPartialLine(LineReader& reader) {
  std::string_view partial;
  return reader.ReadLineInPlace(partial);
}

}  // namespace log_scan_detail

void FullLogScan(LogScan& scan) {
  VisitLogFormat(scan.settings.LogFormat, [&scan]<LogFormat Format>() {
    Format format(FormatContext{scan.dos, scan.state, scan.settings, scan.kernel});
    FullLogScan(scan, format);
  });
}

void ExpressLogScan(LogScan& scan) {
  VisitLogFormat(scan.settings.LogFormat, [&scan]<LogFormat Format>() {
    Format format(FormatContext{scan.dos, scan.state, scan.settings, scan.kernel});
    ExpressLogScan(scan, format);
  });
}

}  // namespace kestrane::logscan
