// The log journal's store at scale: fills a register with N receipts, or does with it what
// a run does (looks up the receipts of 50 inbound names both ways, records 100 new ones,
// drops the old receipts of names not in the inbound, commits), so that the peak memory of
// the run can be measured against the journal's size (bench/journal_store.sh).
//
//   kestrane_bench_journal_store fill FILE N
//   kestrane_bench_journal_store run FILE
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/sqlite_state_store.h"

namespace {

using kestrane::platform::NameMatch;
using kestrane::platform::Receipt;
using kestrane::platform::SqliteStateStore;
using kestrane::platform::StoreAccess;

Receipt ReceiptOf(long number, const char* recorded) {
  char name[32];
  std::snprintf(name, sizeof name, "%08lX.PKT", number);
  Receipt receipt;
  receipt.Name = name;
  receipt.Senders = "2:250/" + std::to_string(number % 1000) + "@fidonet";
  receipt.Origin = receipt.Senders + " (host" + std::to_string(number % 97) + ".example.org)";
  receipt.Time = "24 Mar 08:22:25";
  receipt.LogFile = "/var/log/binkd/binkd";
  receipt.Offset = number * 120;
  receipt.Recorded = recorded;
  return receipt;
}

bool Check(const std::string& error, const char* what) {
  if (!error.empty()) {
    std::fprintf(stderr, "%s: %s\n", what, error.c_str());
  }
  return error.empty();
}

// One receipt in a hundred is old enough to go, if no inbound file has its name.
const char* RecordedAt(long number) {
  return number % 100 == 0 ? "2000-01-01 00:00:00" : "2026-12-01 00:00:00";
}

int Fill(const char* file, long count) {
  SqliteStateStore store;
  if (!Check(store.Open(file, StoreAccess::ReadWrite), "open") || !Check(store.Begin(), "begin")) {
    return 1;
  }
  for (long number = 0; number < count; ++number) {
    Receipt receipt = ReceiptOf(number, RecordedAt(number));
    if (!Check(store.RecordReceipt(receipt), "record")) {
      return 1;
    }
  }
  return Check(store.Commit(), "commit") ? 0 : 1;
}

int Run(const char* file) {
  SqliteStateStore store;
  if (!Check(store.Open(file, StoreAccess::ReadWrite), "open") || !Check(store.Begin(), "begin")) {
    return 1;
  }
  std::vector<std::string> inbound;
  for (long number = 0; number < 50; ++number) {
    inbound.push_back(ReceiptOf(number * 7919, "").Name);
    for (const NameMatch match : {NameMatch::IgnoringCase, NameMatch::Exactly}) {
      Receipt receipt;
      bool found = false;
      if (!Check(store.FindReceipt(inbound.back(), match, receipt, found), "find")) {
        return 1;
      }
    }
  }
  for (long number = 0; number < 100; ++number) {
    Receipt receipt = ReceiptOf(100'000'000 + number, "2026-12-22 09:30:00");
    if (!Check(store.RecordReceipt(receipt), "record")) {
      return 1;
    }
  }
  std::int64_t dropped = 0;
  return Check(store.DropReceipts(inbound, "2026-09-22 09:30:00", dropped), "drop") &&
                 Check(store.Commit(), "commit")
             ? 0
             : 1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 2 ? argv[1] : "";
  if (mode == "fill" && argc == 4) {
    return Fill(argv[2], std::strtol(argv[3], nullptr, 10));
  }
  if (mode == "run" && argc == 3) {
    return Run(argv[2]);
  }
  std::fprintf(stderr, "usage: %s fill FILE N | run FILE\n", argv[0]);
  return 2;
}
