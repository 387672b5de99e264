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

MemoryStateStore::Contents& MemoryStateStore::Current() {
  return working_ ? *working_ : committed_;
}

std::string MemoryStateStore::TakeWriteFailure() {
  if (!open_) {
    return "not open";
  }
  if (read_only_) {
    return "opened read-only";
  }
  return std::exchange(write_failure_, std::string{});
}

std::string MemoryStateStore::Add(QuarantineRecord& record) {
  if (std::string failure = TakeWriteFailure(); !failure.empty()) {
    return failure;
  }
  std::vector<QuarantineRecord>& rows = Current().Rows;
  // Ids are never given twice, as with the database's AUTOINCREMENT.
  record.Id = rows.empty() ? 1 : rows.back().Id + 1;
  rows.push_back(record);
  return {};
}

std::string MemoryStateStore::Update(const QuarantineRecord& record) {
  if (std::string failure = TakeWriteFailure(); !failure.empty()) {
    return failure;
  }
  std::vector<QuarantineRecord>& rows = Current().Rows;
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
  const std::vector<QuarantineRecord>& rows = Current().Rows;
  records.assign(rows.rbegin(), rows.rend());
  return {};
}

std::string MemoryStateStore::FindJournalLog(std::string_view log_file, JournalLog& log,
                                             bool& found) {
  found = false;
  if (!open_) {
    return "not open";
  }
  const std::vector<JournalLog>& logs = Current().Logs;
  const auto it = std::find_if(logs.begin(), logs.end(),
                               [&](const JournalLog& l) { return l.LogFile == log_file; });
  if (it != logs.end()) {
    log = *it;
    found = true;
  }
  return {};
}

std::string MemoryStateStore::SaveJournalLog(const JournalLog& log) {
  if (std::string failure = TakeWriteFailure(); !failure.empty()) {
    return failure;
  }
  std::vector<JournalLog>& logs = Current().Logs;
  std::erase_if(logs, [&](const JournalLog& l) { return l.LogFile == log.LogFile; });
  logs.push_back(log);
  return {};
}

std::string MemoryStateStore::NewestJournalLog(JournalLog& log, bool& found) {
  found = false;
  if (!open_) {
    return "not open";
  }
  const std::vector<JournalLog>& logs = Current().Logs;
  if (!logs.empty()) {
    log = logs.back();
    found = true;
  }
  return {};
}

std::string MemoryStateStore::ClearJournal() {
  if (std::string failure = TakeWriteFailure(); !failure.empty()) {
    return failure;
  }
  Current().Logs.clear();
  Current().Receipts.clear();
  return {};
}

std::string MemoryStateStore::RecordReceipt(Receipt& receipt) {
  if (std::string failure = TakeWriteFailure(); !failure.empty()) {
    return failure;
  }
  Contents& contents = Current();
  std::vector<Receipt>& receipts = contents.Receipts;
  std::erase_if(receipts, [&](const Receipt& r) { return r.Name == receipt.Name; });
  receipt.Order = ++contents.LastOrder;
  receipt.Folded = FoldedName(receipt.Name);
  receipts.push_back(receipt);
  return {};
}

std::string MemoryStateStore::FindReceipt(std::string_view name, NameMatch match, Receipt& receipt,
                                          bool& found) {
  found = false;
  if (!open_) {
    return "not open";
  }
  const std::string folded = FoldedName(name);
  const std::vector<Receipt>& all = Current().Receipts;
  // In the order recorded: the last that matches is the latest.
  for (auto it = all.rbegin(); it != all.rend(); ++it) {
    if (match == NameMatch::Exactly ? it->Name == name : it->Folded == folded) {
      receipt = *it;
      found = true;
      return {};
    }
  }
  return {};
}

std::string MemoryStateStore::DropReceipts(const std::vector<std::string>& kept,
                                           std::string_view recorded_before,
                                           std::int64_t& dropped) {
  dropped = 0;
  if (std::string failure = TakeWriteFailure(); !failure.empty()) {
    return failure;
  }
  std::vector<std::string> folded;
  folded.reserve(kept.size());
  for (const std::string& name : kept) {
    folded.push_back(FoldedName(name));
  }
  dropped = static_cast<std::int64_t>(std::erase_if(Current().Receipts, [&](const Receipt& r) {
    return r.Recorded < recorded_before &&
           std::find(folded.begin(), folded.end(), r.Folded) == folded.end();
  }));
  return {};
}

}  // namespace kestrane::platform
