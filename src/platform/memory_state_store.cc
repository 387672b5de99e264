/*
 * Keeps quarantine rows in a committed vector and, during a transaction, a full working copy.
 * Begin makes the copy, Rows directs reads and writes to it, and Commit moves it back; without a
 * transaction, writes change the committed rows directly. Failures are returned as text, and an
 * empty string means success.
 */
#include "platform/memory_state_store.h"

#include <algorithm>
#include <utility>

namespace kestrane::platform {

std::string MemoryStateStore::Open(std::string_view path, StoreAccess access) {
  // Reopening drops uncommitted work but keeps committed_, and a failed open leaves the store
  // closed.
  working_.reset();
  open_ = false;
  if (!open_failure_.empty()) {
    return open_failure_;
  }
  path_ = path;
  open_ = true;
  read_only_ = access == StoreAccess::ReadOnly;
  return {};
}

std::string MemoryStateStore::Begin() {
  if (!open_) {
    return "not open";
  }
  if (read_only_) {
    return "opened read-only";
  }
  if (working_) {
    return "cannot start a transaction within a transaction";
  }
  working_ = committed_;
  return {};
}

std::string MemoryStateStore::Commit() {
  if (!working_) {
    return "no transaction";
  }
  committed_ = std::move(*working_);
  // Moving out the vector leaves the optional engaged, so without this reset the transaction would
  // still seem open.
  working_.reset();
  return {};
}

std::vector<QuarantineRecord>& MemoryStateStore::Rows() {
  return working_ ? *working_ : committed_;
}

std::string MemoryStateStore::TakeWriteFailure() {
  if (read_only_) {
    return "opened read-only";
  }
  // The exchange clears the injected reason, so it fails a single write; a read-only refusal
  // returns earlier and leaves it pending.
  return std::exchange(write_failure_, std::string{});
}

std::string MemoryStateStore::Add(QuarantineRecord& record) {
  if (!open_) {
    return "not open";
  }
  if (std::string failure = TakeWriteFailure(); !failure.empty()) {
    return failure;
  }
  std::vector<QuarantineRecord>& rows = Rows();
  // Ids are never given twice, as with the database's AUTOINCREMENT.
  record.Id = rows.empty() ? 1 : rows.back().Id + 1;
  rows.push_back(record);
  return {};
}

std::string MemoryStateStore::Update(const QuarantineRecord& record) {
  if (!open_) {
    return "not open";
  }
  if (std::string failure = TakeWriteFailure(); !failure.empty()) {
    return failure;
  }
  std::vector<QuarantineRecord>& rows = Rows();
  // Only the path and the two times are copied to the matching row; other changed fields in record
  // are ignored.
  const auto row = std::find_if(rows.begin(), rows.end(),
                                [&](const QuarantineRecord& r) { return r.Id == record.Id; });
  if (row == rows.end()) {
    return "no row " + std::to_string(record.Id);
  }
  row->CurrentPath = record.CurrentPath;
  row->ReleasedTime = record.ReleasedTime;
  row->PurgedTime = record.PurgedTime;
  return {};
}

std::string MemoryStateStore::Records(std::vector<QuarantineRecord>& records) {
  if (!open_) {
    records.clear();
    return "not open";
  }
  const std::vector<QuarantineRecord>& rows = Rows();
  // Reverse order puts the latest added first: Ids 1, 2, 3 come back as 3, 2, 1, including
  // uncommitted rows.
  records.assign(rows.rbegin(), rows.rend());
  return {};
}

}  // namespace kestrane::platform
