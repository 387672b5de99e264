// The log scan: for every record of the inbound table, which system sent the file and
// whether it is listed for the record's safe list entry. The full scan reads the whole
// mailer log; the express scan reads its tail and falls back to the full scan when the tail
// does not verify every file. Each scan ends with the disposition pass it is handed.
#pragma once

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
  Text<80> LogWord;
  bool ListedVerdict = true;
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
  std::span<char> buffer;  // kLogBufferSize bytes in the program
  std::function<void()> dispose_unverified;  // the disposition pass that ends the scan
};

void FullLogScan(LogScan& scan);
void ExpressLogScan(LogScan& scan);

}  // namespace kestrane::logscan
