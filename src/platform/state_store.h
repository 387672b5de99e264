// The quarantine register's store: one row for every file that a run moved (or tried to
// move) into quarantine, kept in a file of its own between runs, and beside them the log
// journal: where the reading of each mailer log stands, and the last receipt of every name
// a log said was received. Two implementations: the host's SQLite database
// (sqlite_state_store.h), which the program uses, and an in-memory store
// (memory_state_store.h) for the unit tests.
//
// Every call answers with an error text, empty on success, so that the caller can say why
// a register is not used and go on without it. Changes are made inside one transaction
// (Begin ... Commit); a store dropped without Commit, or a process that dies, leaves the
// rows, the journal's places and its receipts as they were before Begin. Begin waits while
// another process holds the store's write lock, so a run and a sysop's command never write
// at once.
//
// The journal is looked up by name, never read whole: a store that holds the receipts of
// years of logs costs a run no more memory than one that holds a day's.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kestrane::platform {

// The schema this program writes. A store of version 1 (the register before the journal) is
// read as it is, and opened for writing it is given the journal and becomes version 2 in
// place, every row kept; a store of any other version is not used.
inline constexpr int kStateSchemaVersion = 2;
inline constexpr int kRegisterOnlySchemaVersion = 1;

// ReadOnly creates and changes nothing: a store that is not there yet (in a directory that
// is) reads as an empty one, a store of version 1 as one whose journal is empty, and Begin
// and every call that writes are refused.
enum class StoreAccess : std::uint8_t { ReadWrite, ReadOnly };

struct QuarantineRecord {
  std::int64_t Id = 0;      // given by the store: 1, 2, ... in the order rows were added
  std::string Time;         // "YYYY-MM-DD HH:MM:SS", the local time of the move
  std::string InboundPath;  // the path the file had in the inbound directory
  std::string CurrentPath;  // where it is now (BAD_DIR, its .BAD name, or still inbound)
  std::string Outcome;      // "moved", "renamed_in_place", "move_failed"
  std::string Mask;         // the safe list mask that covered it
  // That safe list line as written in the configuration (in rows that a Kestrane wrote
  // before the register kept it so: its mask and nodes as the check read them).
  std::string SafeListLine;
  // Its line number in the configuration file; 0 where it is not known (rows that a Kestrane
  // wrote before the register kept it).
  std::int64_t SafeListNumber = 0;
  // "unlisted_sender", "not_in_log", "unprotected_session", "claimed_sender", "unreadable_claim"
  std::string Reason;
  std::string Senders;       // the sender's addresses, blank-separated; empty when unknown
  std::string Origin;        // the origin text the log gave
  std::string Session;       // the session's time text the log gave
  std::string ReportFile;    // the stored report's message file; empty when none
  std::int64_t Size = 0;     // bytes
  std::string Sha256;        // 64 lower-case hexadecimal digits; empty when not read
  std::string ReleasedTime;  // when the sysop released it; empty while it is held
  std::string PurgedTime;    // when the sysop's purge deleted it; empty until then
  friend bool operator==(const QuarantineRecord&, const QuarantineRecord&) = default;
};

// --- The log journal ---------------------------------------------------------------------

// Where the journal's reading of one log stands: one for every LOGFILE a run has read, by
// its name as the configuration gives it, so that a changed LOGFILE starts a journal of its
// own. The identity, the size and the hash let the next run tell the same log, grown, from
// one that was rotated, truncated or replaced meanwhile.
struct JournalLog {
  std::string LogFile;       // LOGFILE as the run names it: the key
  std::int64_t Offset = 0;   // the bytes read: the next run reads on from here
  std::uint64_t Device = 0;  // the log's device and inode when it was read
  std::uint64_t Inode = 0;
  std::int64_t Size = 0;              // its size as the run saw it when it opened the log
  std::string TailHash;               // the SHA-256 (32 bytes) of the up to 4 KiB before Offset
  std::string ScanFormat;             // the log format whose scan state this is ("BINKD" ...)
  std::int64_t ScanStateVersion = 0;  // that format's version of ScanState's layout
  std::string ScanState;              // the format's scan state at Offset, bytes of its own
  std::string Time;                   // "YYYY-MM-DD HH:MM:SS", the run that read up to Offset
  friend bool operator==(const JournalLog&, const JournalLog&) = default;
};

// The last receipt of one received name: what the line that named it last said of its
// sender. Names are kept exactly as the log gave them, so that two names that differ only
// in case keep a receipt each; Folded finds them all for the case-blind lookup.
struct Receipt {
  std::int64_t Order = 0;  // given by the store: a later receipt has a larger one
  std::string Name;        // the received name as the log gave it: the key
  std::string Folded;      // given by the store: Name in ASCII upper case (FoldedName)
  std::string Senders;     // the session's addresses, blank-separated; empty when none
  bool PasswordProtected = false;
  std::string Origin;       // the origin text as the log wrote it
  std::string Sysop;        // the sysop text in force at the line (a FrontDoor log); else empty
  std::string Time;         // the time text of the receipt
  std::string LogFile;      // the file its line was read from
  std::int64_t Offset = 0;  // where its line begins in that file
  std::string Recorded;     // "YYYY-MM-DD HH:MM:SS", the run that recorded it
  friend bool operator==(const Receipt&, const Receipt&) = default;
};

// How a name finds a receipt: ignoring ASCII case (the latest receipt of all the names that
// equal it so), or exactly (two names that differ only in case are two files on the host).
enum class NameMatch : std::uint8_t { IgnoringCase, Exactly };

// A name in ASCII upper case, as a DOS name compares: the form the receipts are found by.
[[nodiscard]] inline std::string FoldedName(std::string_view name) {
  std::string folded(name);
  for (char& c : folded) {
    if (c >= 'a' && c <= 'z') {
      c = static_cast<char>(c - 'a' + 'A');
    }
  }
  return folded;
}

class StateStore {
 public:
  virtual ~StateStore() = default;

  // Opens the store at a DOS path (for ReadWrite created, owner-only, when it does not
  // exist yet). A store that cannot be reached, is not readable, not a register or of
  // another schema version gives the reason.
  [[nodiscard]] virtual std::string Open(std::string_view path, StoreAccess access) = 0;
  [[nodiscard]] virtual std::string Begin() = 0;
  [[nodiscard]] virtual std::string Commit() = 0;
  // Forgets every change since Begin.
  virtual void Rollback() = 0;

  // Adds a row and gives it its Id.
  [[nodiscard]] virtual std::string Add(QuarantineRecord& record) = 0;
  // Writes back the fields a later run or command changes: CurrentPath, ReleasedTime,
  // PurgedTime.
  [[nodiscard]] virtual std::string Update(const QuarantineRecord& record) = 0;
  // Every row, newest first.
  [[nodiscard]] virtual std::string Records(std::vector<QuarantineRecord>& records) = 0;

  // --- The log journal ---
  // The journal's place in the log of this LOGFILE; found is false when it has none.
  [[nodiscard]] virtual std::string FindJournalLog(std::string_view log_file, JournalLog& log,
                                                   bool& found) = 0;
  // Keeps the place, in place of the one of the same LogFile.
  [[nodiscard]] virtual std::string SaveJournalLog(const JournalLog& log) = 0;
  // The place kept last, of whichever LOGFILE; found is false when the journal has none.
  [[nodiscard]] virtual std::string NewestJournalLog(JournalLog& log, bool& found) = 0;
  // Forgets the whole journal, every place and every receipt: a journal read under other
  // rules (another log format, another INBOUND) holds receipts that a reading now would not
  // give.
  [[nodiscard]] virtual std::string ClearJournal() = 0;
  // Keeps the receipt in place of the one of the same exact Name, and gives it its Order and
  // Folded.
  [[nodiscard]] virtual std::string RecordReceipt(Receipt& receipt) = 0;
  // The receipt that `name` finds as `match` says; found is false when there is none. One
  // receipt, however many names fold alike: a lookup costs the same in any journal.
  [[nodiscard]] virtual std::string FindReceipt(std::string_view name, NameMatch match,
                                                Receipt& receipt, bool& found) = 0;
  // Drops the receipts recorded before `recorded_before` ("YYYY-MM-DD HH:MM:SS") whose
  // names equal none of `kept` ignoring ASCII case; `dropped` counts them.
  [[nodiscard]] virtual std::string DropReceipts(const std::vector<std::string>& kept,
                                                 std::string_view recorded_before,
                                                 std::int64_t& dropped) = 0;
};

}  // namespace kestrane::platform
