// The quarantine register's store: one row for every file that a run moved (or tried to
// move) into quarantine, kept in a file of its own between runs. Two implementations: the
// host's SQLite database (sqlite_state_store.h), which the program uses, and an in-memory
// store (memory_state_store.h) for the unit tests.
//
// Every call answers with an error text, empty on success, so that the caller can say why
// a register is not used and go on without it. Changes are made inside one transaction
// (Begin ... Commit); a store dropped without Commit, or a process that dies, leaves the
// rows as they were before Begin. Begin waits while another process holds the store's
// write lock, so a run and a sysop's command never write at once.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kestrane::platform {

// The schema this program reads and writes; a store of another version is not used.
inline constexpr int kStateSchemaVersion = 1;

// ReadOnly creates and changes nothing: a store that is not there yet (in a directory that
// is) reads as an empty one, and Begin, Add and Update are refused.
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
  std::string Reason;        // "unlisted_sender", "not_in_log", "unprotected_session"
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
};

}  // namespace kestrane::platform
