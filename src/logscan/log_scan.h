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
  Text<80> ConnectLine;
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

// The number of characters of a log line that the scans examine.
inline constexpr std::size_t kExaminedLength = 80;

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
// One line as the reader delivers it (any letter case, up to 255 characters), examined by
// its first 80 characters in upper case: date, sysop and connect lines, and received-file
// lines, which mark every record whose name stands in them.
void ExamineLogLine(LogScan& scan, std::string_view line);
// OriginText, TimeText and SenderAddress from ConnectLine and DateText.
void ExtractOrigin(ScanState& state);
// True when name (upper case) stands in line as a whole name: after the start of the line,
// a blank, "\", "/" or ":", and not followed by a letter, a digit, "." or "_". A name that
// is only part of another ('A.ZIP' in 'BA.ZIP') must not verify a file.
[[nodiscard]] bool NameStandsIn(std::string_view name, std::string_view line);

}  // namespace kestrane::logscan
