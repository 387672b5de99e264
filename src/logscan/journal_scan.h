// The log journal's scan: with a register (STATE_FILE) a run reads only what LOGFILE gained
// since the journal's place in it, and decides every inbound file by the receipts of all the
// lines the journal has read, as a full scan of all those bytes, in their order, would have
// decided it.
//
// The reading (ReadJournal):
//   - The journal's place in LOGFILE (its offset, the log's identity, the hash of the bytes
//     before it, and the format's State there) tells what to read. No place: LOGFILE from its
//     start, as a full scan reads it. The same log, grown (journal/log_place.h: the hash
//     decides, not the size): from the place on, with the State restored. Another log at
//     LOGFILE's name (rotated, truncated, replaced): the old log's rest first, found under its
//     rotated name (LOGFILE.1, LOGFILE.0, LOGFILE.1.gz), then LOGFILE from its start, the
//     State carried from one to the other; when no rotated name holds the old log, LOGFILE
//     from its start with a fresh State (Reading.OldLogMissing, which the run tells).
//   - Every received name of every line read gets its receipt (a name longer than any
//     inbound name, which can name no file, gets none), and the records it names are noted.
//     The formats' block marks pass over the lines no rule meets, but not over the received
//     lines of names no inbound file has: a later run's files may have them.
//   - LOGFILE is read up to the size it had when it was opened, and its last line only when
//     its end was read: a line the mailer is still writing is read whole by the next run. The
//     new place is the end of what was read, with the format's State there. A rotated log is
//     read to its end, last line and all: nobody writes it any more.
//   - The receipts hold what the format's rules made of the lines, and those rules may
//     depend on more than the bytes (binkd's stored files count only in INBOUND): a journal
//     read under other rules (another LOG_FORMAT, another INBOUND) is forgotten, places and
//     receipts, and LOGFILE is read from its start. A dry run cannot forget them: it leaves
//     them unused.
// The decisions (DecideFromJournal): each record by the latest receipt that a name rule of
// ReceivedNames finds for one of its spellings, a receipt of this run's reading before any
// stored one; the records are marked in the order of their deciding receipts (table order
// where two share one), so the console tells each file once, by the line that decides it.
//
// A dry run records and keeps nothing: the receipts of its reading are kept in memory, one
// for each record, as long as the run. Neither the receipts nor the places are ever read
// whole: memory does not grow with the log nor with the journal.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "logscan/log_format.h"
#include "logscan/log_scan.h"
#include "platform/state_store.h"
#include "run/log_formats.h"
#include "run/settings.h"

namespace kestrane::logscan {

// What the journal's reading did, for the run's messages and its account (--json).
struct JournalReading {
  std::uint64_t From = 0;      // where LOGFILE was read from: the place's offset, or 0
  bool Rotated = false;        // LOGFILE was another log than the one the place was in
  std::string OldLog;          // the rotated log whose rest was read first; empty when none
  bool OldLogMissing = false;  // rotated, and no rotated name held the old log
};

// A run's use of the journal: the register's store, open, and in the run's transaction unless
// the run keeps nothing.
struct Journal {
  explicit Journal(platform::StateStore& store_of_the_run) : store(store_of_the_run) {}

  platform::StateStore& store;
  bool KeepChanges = true;  // false for a dry run: nothing is recorded
  std::string Time;         // the run's clock, "YYYY-MM-DD HH:MM:SS", for what it records
  JournalReading Reading;
  // What the store said when a call failed; empty while it works.
  std::string Failure;
  // --- Between the reading and the decisions ---
  // The latest receipt of this run's reading that names each record, by record number less
  // one, with its place among the receipts the run read.
  struct ReadReceipt {
    platform::Receipt Receipt;
    std::uint64_t Sequence = 0;
  };
  std::vector<std::optional<ReadReceipt>> Read;
  std::uint64_t ReceiptsRead = 0;
  // False when the stored receipts were read under other rules and stay (in a dry run).
  bool StoredReceiptsCount = true;
};

// --- What the journal keeps, for a reading that goes on from its place -----------------------

// The rules under which a format's reading gave its receipts: its row's value and what its
// received names depend on besides the log's bytes (the format's ReadingRules).
template <LogFormat Format>
[[nodiscard]] std::string JournalRules(const run::Settings& settings) {
  std::string rules(run::kLogFormats[static_cast<std::size_t>(Format::kFormat)].Value);
  rules += '\n';
  rules += Format::ReadingRules(settings);
  return rules;
}
// A place's scan state holds the rules it was read under, then the format's own State.
[[nodiscard]] std::string PlaceStateBytes(std::string_view rules, std::string_view format_state);
// Whether the place was read under `rules`; and the format's State bytes it holds.
[[nodiscard]] bool PlaceReadUnder(const platform::JournalLog& place, std::string_view rules);
[[nodiscard]] std::string_view PlaceFormatState(const platform::JournalLog& place);

// Reads what the journal has not read yet, records the receipts and keeps the new place, in
// the store's transaction. A LOGFILE that cannot be opened is reported and ends the run with
// LogNotOpenedExitCode, as the full scan does. False when the store failed (Failure says
// why): the table is as it was, and the caller reads the log without the journal.
[[nodiscard]] bool ReadJournal(LogScan& scan, Journal& journal);
// Marks every record that a receipt decides (see above). False when the store failed: no
// record is marked then.
[[nodiscard]] bool DecideFromJournal(LogScan& scan, Journal& journal);

// A record's deciding receipt, and where it stands among the deciding receipts: those of this
// run's reading after every stored one.
struct JournalDecision {
  std::size_t Number = 0;
  bool ThisRun = false;
  std::int64_t Order = 0;  // the store's, or the place among this run's receipts
  platform::Receipt Receipt;
};
// The deciding receipt of every record that one decides, in the order of those receipts
// (table order where two share one), after ReadJournal. False when the store failed.
[[nodiscard]] bool DecidingReceipts(const LogScan& scan, Journal& journal,
                                    std::vector<JournalDecision>& decisions);

}  // namespace kestrane::logscan
