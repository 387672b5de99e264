// The run's account of itself: the counts of the --summary line and the --json document,
// both made from the inbound table once the run has ended.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "check/inbound_scan.h"
#include "check/safe_list.h"
#include "logscan/journal_scan.h"
#include "logscan/log_scan.h"
#include "main/configuration_check.h"
#include "run/settings.h"

namespace kestrane::main {

// What became of the inbound files. A file that two masks found counts once: it was moved
// when either record says so. Kept + Quarantined + Failed = Checked; NotInLog counts the
// files that no received-file line named, whichever of the three they are in.
struct OutcomeCounts {
  std::size_t Checked = 0;
  std::size_t Kept = 0;         // still in the inbound directory, untried
  std::size_t Quarantined = 0;  // in BAD_DIR or renamed in place (in a dry run: would be)
  std::size_t NotInLog = 0;
  std::size_t Failed = 0;  // tried, and still where it was
};

[[nodiscard]] OutcomeCounts CountOutcomes(const check::InboundTable& table);

// "Checked N files: K kept, Q quarantined, U not in the log, F failed" ("1 file").
[[nodiscard]] std::string SummaryLine(const OutcomeCounts& counts);

// What the document says beyond the tables and settings.
struct RunAccount {
  std::string Mode = "check";  // check, query, dry-run, match or check-config
  bool ConfigRead = false;     // the configuration file was found and read
  std::string ConfigHostPath;  // the host's path of the file read
  // For every inbound record, the host path the file was found under.
  std::vector<std::string> HostPaths;
  // For every safe list line, its line number in the configuration file.
  std::vector<std::size_t> SafeListLineNumbers;
  // Every console line, in order, and where it stands among them the line on standard error
  // that tells a run-time error's operation, host path and system error, or an internal error.
  std::vector<std::string> Messages;
  // --check-config: what the check found, for the document's "findings".
  std::vector<Finding> Findings;
  // The log held lines, and none of the configured format's shape.
  bool LogFormatMismatch = false;
  // What the log journal read; none without a register (or when it could not be used).
  std::optional<logscan::JournalReading> Journal;
};

// The document's schema: it becomes 2 the day a member changes its meaning.
inline constexpr int kJsonSchema = 1;

// The --json document, with a line end after it; one schema for both log formats and every
// mode. Every text shows what is no UTF-8 in it as U+FFFD: a name, a log line or a setting
// can hold any byte. `lines` are the safe list's lines as read.
[[nodiscard]] std::string JsonDocument(const RunAccount& account, const run::Settings& settings,
                                       const run::SafeListLines& lines,
                                       const check::SafeList& safe_list,
                                       const check::InboundTable& table,
                                       const logscan::ScanState& state, int exit_code);

}  // namespace kestrane::main
