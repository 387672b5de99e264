// The quarantine register on the host: a SQLite database file. The path goes through the
// host resolver like every other; a file that is not there yet is created with mode 0600
// (the register names senders and paths, which are the sysop's business only), and no
// symbolic link is ever followed, neither to create the file nor to open it (the links of
// the folders on the way are resolved first). The database carries its own application id
// and schema version: a SQLite file of another program, or of a version of the register
// this Kestrane does not read, is refused and left as it is. A register of version 1 is
// read as it is, and opened for writing it becomes version 2 in place (every row kept, the
// journal's tables added), in one transaction.
//
// The register decides which files a run lets through, so it is used only while no other
// user controls it: a file that belongs to another user ("owned by NAME") or that its group
// or others may write ("writable by others") is refused, and so is one in or below a folder
// that belongs to another user, or that its group or others may write without the sticky
// bit ("folder PATH is writable by others"): they could put a register of their own in its
// place. A journal of SQLite's beside it that another user owns or others may write is
// refused too, since SQLite plays a journal it finds back into the register. The superuser
// counts as the run's own. A file the run may not open gives the
// system's own words ("Permission denied").
//
// Begin takes the database's write lock at once and waits for it up to 10 minutes, as long
// as a run waits for another run, so that a run and a sysop's command serialise.
#pragma once

#include <memory>
#include <optional>

#include "platform/state_store.h"

namespace kestrane::platform {

// "KSTR": the SQLite application id that marks the file as a Kestrane register.
inline constexpr int kStateApplicationId = 0x4B535452;

class SqliteStateStore final : public StateStore {
 public:
  SqliteStateStore();
  ~SqliteStateStore() override;
  SqliteStateStore(const SqliteStateStore&) = delete;
  SqliteStateStore& operator=(const SqliteStateStore&) = delete;

  std::string Open(std::string_view path, StoreAccess access) override;
  std::string Begin() override;
  std::string Commit() override;
  void Rollback() override;
  std::string Add(QuarantineRecord& record) override;
  std::string Update(const QuarantineRecord& record) override;
  std::string Records(std::vector<QuarantineRecord>& records) override;
  std::string FindJournalLog(std::string_view log_file, JournalLog& log, bool& found) override;
  std::string SaveJournalLog(const JournalLog& log) override;
  std::string NewestJournalLog(JournalLog& log, bool& found) override;
  std::string ClearJournal() override;
  std::string RecordReceipt(Receipt& receipt) override;
  std::string FindReceipt(std::string_view name, NameMatch match, Receipt& receipt,
                          bool& found) override;
  std::string DropReceipts(const std::vector<std::string>& kept, std::string_view recorded_before,
                           std::int64_t& dropped) override;

 private:
  struct State;
  [[nodiscard]] std::string JournalLogWhere(const char* condition,
                                            std::optional<std::string_view> log_file,
                                            JournalLog& log, bool& found);
  std::unique_ptr<State> state_;
};

}  // namespace kestrane::platform
