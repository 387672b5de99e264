// The quarantine register's store for the unit tests: rows, journal places and receipts in
// memory, with the same transaction rule as the host's database (changes since Begin are
// kept only by Commit) and faults a test can inject: a store that cannot be opened, a write
// that fails.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/state_store.h"

namespace kestrane::platform {

class MemoryStateStore final : public StateStore {
 public:
  // Every later Open fails with this reason (a missing directory, a corrupt file ...).
  void FailOpen(std::string reason) { open_failure_ = std::move(reason); }
  // The next call that writes (Add, Update, the journal's) fails with this reason.
  void FailNextWrite(std::string reason) { write_failure_ = std::move(reason); }
  // The rows as the last Commit left them: what the next run would find.
  [[nodiscard]] const std::vector<QuarantineRecord>& Committed() const { return committed_.Rows; }
  // The receipts as the last Commit left them, in the order they were recorded.
  [[nodiscard]] const std::vector<Receipt>& CommittedReceipts() const {
    return committed_.Receipts;
  }
  [[nodiscard]] bool InTransaction() const { return working_.has_value(); }
  [[nodiscard]] const std::string& OpenedPath() const { return path_; }

  std::string Open(std::string_view path, StoreAccess access) override;
  std::string Begin() override;
  std::string Commit() override;
  void Rollback() override { working_.reset(); }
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
  // Everything a transaction may change.
  struct Contents {
    std::vector<QuarantineRecord> Rows;
    std::vector<JournalLog> Logs;   // in the order last kept
    std::vector<Receipt> Receipts;  // in the order recorded
    std::int64_t LastOrder = 0;     // never given twice, as the database's AUTOINCREMENT
  };

  [[nodiscard]] Contents& Current();
  // Why the store cannot be written now; empty when it can.
  [[nodiscard]] std::string TakeWriteFailure();

  std::string open_failure_;
  std::string write_failure_;
  std::string path_;
  bool open_ = false;
  bool read_only_ = false;
  Contents committed_;
  std::optional<Contents> working_;  // present inside a transaction
};

}  // namespace kestrane::platform
