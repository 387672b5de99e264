// The log scan: for every record of the inbound table, which system sent the file and
// whether it is listed for the record's safe list entry. The full scan reads the whole
// mailer log; the express scan reads its tail and falls back to the full scan when the tail
// does not verify every file. Each scan ends with the disposition pass it is handed.
#pragma once

#include <cstddef>
#include <functional>
#include <span>
#include <string_view>

#include "check/inbound_scan.h"
#include "check/safe_list.h"
#include "platform/dos.h"
#include "report/activity_log.h"
#include "text/console.h"
#include "text/settings.h"
#include "text/text.h"

namespace kestrane::logscan {

// The program's one text buffer: the configuration file and then the log are read
// through it.
inline constexpr std::size_t kLogBufferSize = 16384;

// Shared by both scans and the origin query. DateText and SysopText live for the whole run;
// a scan empties the others when it starts.
struct ScanState {
  Text<80> DateText;
  Text<35> SysopText;
  // The whole line as the reader delivered it. A line the reader had to cut still shows its
  // origin, but names no sender: its last word is not the line's last word.
  Line ConnectLine;
  bool ConnectLineCut = false;
  Text<80> OriginText;
  Text<80> TimeText;
  Text<80> SenderAddress;
  bool ListedVerdict = true;
  // --- The run's account of the log, for --json ---
  std::uint64_t LogBytesRead = 0;  // by every scan of the run together
  bool ExpressPass = false;        // the express scan read the log's tail
};

// What a scan reads and writes.
struct LogScan {
  platform::Dos& dos;
  Console& console;
  const Settings& settings;
  report::ActivityLog& activity;
  const check::SafeList& safe_list;
  check::InboundTable& table;
  ScanState& state;
  std::span<char> buffer;                    // kLogBufferSize bytes in the program
  std::function<void()> dispose_unverified;  // the disposition pass that ends the scan
};

// Reads the whole log from its start, then runs the disposition pass. A missing log ends
// the run (RequireLogFile); a log that cannot be opened is reported and ends the run with
// exit code 0; a read failure ends the scan as the end of the log does.
void FullLogScan(LogScan& scan);
// Reads only the last ExpressTailBytes of the log, then runs the disposition pass, or the
// full scan when the tail leaves a file unverified, when the log is no larger than the tail
// or when it cannot be opened.
void ExpressLogScan(LogScan& scan);

// Ends the run with exit code 0, after two double tones, an activity line and a console
// line, when the LogFile names nothing.
void RequireLogFile(LogScan& scan);
// One line as the reader delivers it (any letter case, up to 255 characters), examined
// whole in upper case: date, sysop and connect lines, and received-file lines, which mark
// the records that their received name names (ReceivedName). `cut` tells that the reader
// had to cut the line; a longer line counts as cut and is examined by its first 255
// characters. A cut connect line names no sender, and a cut received-file line no file:
// what a remote wrote past the cut could have been anything.
void ExamineLogLine(LogScan& scan, std::string_view line, bool cut = false);
// OriginText, TimeText and SenderAddress from ConnectLine and DateText; no SenderAddress
// from a cut connect line.
void ExtractOrigin(ScanState& state);
// The received name of a received-file line (its word ReceivedWordIndex is the
// ReceivedKeyword, in any letter case): the word after the keyword, and of a path the part
// after its last "\", "/" or ":". A blank ends it, so 'A.ZIP,' is a name of its own. Empty
// for any other line and for a received-file line that names nothing. No other word of
// the line names a file: a file called 'rcvd' or 'bytes)' must not be named by every line.
[[nodiscard]] std::string_view ReceivedName(std::string_view line, const Settings& settings);

}  // namespace kestrane::logscan
