// The quarantine register's store for the unit tests: rows in memory, with the same
// transaction rule as the host's database (changes since Begin are kept only by Commit) and
// faults a test can inject: a store that cannot be opened, a write that fails.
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
  // The next Add or Update fails with this reason.
  void FailNextWrite(std::string reason) { write_failure_ = std::move(reason); }
  // The rows as the last Commit left them: what the next run would find.
  [[nodiscard]] const std::vector<QuarantineRecord>& Committed() const { return committed_; }
  [[nodiscard]] bool InTransaction() const { return working_.has_value(); }
  [[nodiscard]] const std::string& OpenedPath() const { return path_; }

  std::string Open(std::string_view path, StoreAccess access) override;
  std::string Begin() override;
  std::string Commit() override;
  void Rollback() override { working_.reset(); }
  std::string Add(QuarantineRecord& record) override;
  std::string Update(const QuarantineRecord& record) override;
  std::string Records(std::vector<QuarantineRecord>& records) override;

 private:
  [[nodiscard]] std::vector<QuarantineRecord>& Rows();
  [[nodiscard]] std::string TakeWriteFailure();

  std::string open_failure_;
  std::string write_failure_;
  std::string path_;
  bool open_ = false;
  bool read_only_ = false;
  std::vector<QuarantineRecord> committed_;
  std::optional<std::vector<QuarantineRecord>> working_;  // present inside a transaction
};

}  // namespace kestrane::platform
