// The log scan: for every record of the inbound table, which system sent the file and
// whether it is listed for the record's safe list entry. The full scan reads the whole
// mailer log; the express scan reads its tail and falls back to the full scan when the tail
// does not verify every file. A scan marks the table and returns; what becomes of the files
// is the run's next step.
#pragma once

#include <cstdint>
#include <span>

#include "check/inbound_scan.h"
#include "check/safe_list.h"
#include "logscan/byte_search.h"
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

// Reads the whole log from its start. A log that cannot be opened is reported and ends the
// run with LogNotOpenedExitCode; a read failure ends the scan as the end of the log does.
void FullLogScan(LogScan& scan);
// Reads only the last ExpressTailBytes of the log, or the whole log when the tail leaves a
// file unverified, when the log is no larger than the tail or when it cannot be opened. The
// full scan then decides every record alone: nothing that the tail marked is kept.
void ExpressLogScan(LogScan& scan);

}  // namespace kestrane::logscan
