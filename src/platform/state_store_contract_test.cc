// The same cases against the in-memory store and the host's SQLite database, so that the
// register's logic tests see what the program meets on the host; then the host's own rules
// (mode 0600, no symbolic link, a corrupt or foreign file, another schema version, a
// register of version 1 migrated in place).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "platform/memory_state_store.h"
#include "platform/sqlite_state_store.h"
#include "support/dos_test_machines.h"

namespace kestrane::platform {
namespace {

// Runs one set of typed cases against two wrappers, one around an in-memory store and one around a
// SQLite store on a host drive, then runs cases that only the SQLite store meets: modes, owners,
// links and schema versions. The sample builders fill the fields so that whole values can be
// compared after a round trip. A case calls Open, then Begin, then makes its changes and ends with
// Commit or Rollback; after that a reopened view tells what was kept. The store's calls answer
// with an empty string for success and otherwise with the reason of the refusal, which many cases
// compare word for word.
QuarantineRecord SampleRecord(std::string name) {
  QuarantineRecord record;
  record.Time = "2026-12-22 09:30:00";
  record.InboundPath = "C:\\IN\\" + name;
  record.CurrentPath = "C:\\BAD\\" + name;
  record.Outcome = "moved";
  record.Mask = "*.PKT";
  record.SafeListLine = "*.PKT SECURE 2:250/7";
  record.SafeListNumber = 12;
  record.Reason = "unlisted_sender";
  record.Senders = "2:250/99";
  record.Origin = "2:250/99 (Some Board)";
  record.Session = "09:29 Tue 22 Dec";
  record.ReportFile = "C:\\NET\\1.MSG";
  record.Size = 1200;
  record.Sha256 = std::string(64, 'a');
  return record;
}

// A log's place with bytes that no text holds, and a device and an inode past 2^63.
JournalLog SampleLog(std::string log_file) {
  JournalLog log;
  log.LogFile = std::move(log_file);
  // Past the 32-bit limit of 4,294,967,295, so a store that narrowed an offset would hand back
  // another number and fail the comparison.
  log.Offset = 5'000'000'000;
  // SQLite integers are signed 64-bit: these bits read as a signed number are -255, and must come
  // back as the same unsigned value.
  log.Device = 0xFFFF'FFFF'FFFF'FF01;
  log.Inode = 0x8000'0000'0000'0002;
  log.Size = 5'000'000'123;
  // The length is given because the first byte is zero and would end a plain C string at once.
  // Seven bytes here and 25 after them make 32.
  log.TailHash = std::string("\x00\xff\x10hash", 7) + std::string(25, '\x80');
  log.ScanFormat = "BINKD";
  log.ScanStateVersion = 1;
  // Eight bytes: two control bytes, the five letters and a closing zero, which is part of the
  // state and must not be trimmed.
  log.ScanState = std::string("\x00\x01state\x00", 8);
  log.Time = "2026-12-22 09:30:00";
  return log;
}

// The default time suits cases where age does not matter; the dropping case passes its own. Order
// and Folded are not set here, since RecordReceipt fills them in on the caller's receipt.
Receipt SampleReceipt(std::string name, std::string recorded = "2026-12-22 09:30:00") {
  Receipt receipt;
  receipt.Name = std::move(name);
  receipt.Senders = "2:250/11@fidonet 2:250/12@fidonet";
  receipt.PasswordProtected = true;
  receipt.Origin = "2:250/11@fidonet (hub.example.org), password-protected";
  receipt.Time = "24 Mar 08:22:25";
  receipt.LogFile = "/var/log/binkd/binkd";
  // This is 2^32, the first offset that an unsigned 32-bit number cannot hold.
  receipt.Offset = 4'294'967'296;
  receipt.Recorded = std::move(recorded);
  return receipt;
}

// The receipt that the name finds as `match` says; none when it finds none.
std::optional<Receipt> Find(StateStore& store, std::string_view name,
                            NameMatch match = NameMatch::IgnoringCase) {
  Receipt receipt;
  bool found = false;
  // EXPECT and not ASSERT, because a fatal assertion returns without a value and does not compile
  // in a function that returns one.
  EXPECT_EQ(store.FindReceipt(name, match, receipt, found), "");
  return found ? std::optional<Receipt>(receipt) : std::nullopt;
}

// The name of the receipt found; "-" for none.
std::string NameFound(StateStore& store, std::string_view name, NameMatch match) {
  const std::optional<Receipt> receipt = Find(store, name, match);
  return receipt ? receipt->Name : "-";
}

// Offers the same members as HostStore, so the typed cases can be written once. There is a single
// store object here, and Next reopens that very object.
class MemoryStore {
 public:
  StateStore& store() { return store_; }
  std::string path() const { return "C:\\KESTRANE.DB"; }
  // A second process's view of the same store: the committed rows.
  std::vector<QuarantineRecord> Reopened() { return store_.Committed(); }
  // The store as the next run opens it: what the last Commit left.
  StateStore& Next() {
    // Reopening leaves store() read-only as well, so a case that wants to write after Next must
    // first open it for writing again.
    EXPECT_EQ(store_.Open(path(), StoreAccess::ReadOnly), "");
    return store_;
  }

 private:
  MemoryStateStore store_;
};

// Reads back through other SQLite connections than the one that wrote, so rows that were not
// committed cannot show up in the result.
class HostStore {
 public:
  StateStore& store() { return store_; }
  std::string path() const { return "C:\\KESTRANE.DB"; }
  std::vector<QuarantineRecord> Reopened() {
    SqliteStateStore other;
    EXPECT_EQ(other.Open(path(), StoreAccess::ReadWrite), "");
    std::vector<QuarantineRecord> rows;
    EXPECT_EQ(other.Records(rows), "");
    // Records gives the newest row first; turned round, the rows stand oldest first, the order
    // that the in-memory wrapper's Reopened gives.
    std::reverse(rows.begin(), rows.end());
    return rows;
  }
  // Opens a second connection afresh at each call, while store_ keeps its own. Unlike in the
  // in-memory wrapper, store_ stays as it was opened.
  StateStore& Next() {
    EXPECT_EQ(next_.Open(path(), StoreAccess::ReadOnly), "");
    return next_;
  }

 private:
  // Declared before the stores, so it is built first and destroyed last: the connections are
  // closed before the drive goes.
  testing::HostDriveC drive_;
  SqliteStateStore store_;
  SqliteStateStore next_;
};

// Gives the cases the store under test and its wrapper. They reach both through `this->`, since
// names from a base class that depends on a template parameter are not found without it.
template <typename Store>
class StateStoreContract : public ::testing::Test {
 protected:
  StateStore& store() { return store_.store(); }
  Store store_;
};

using Stores = ::testing::Types<MemoryStore, HostStore>;
// Each TYPED_TEST below is built twice, once for each wrapper, with a new fixture and so a new
// store for each run.
TYPED_TEST_SUITE(StateStoreContract, Stores);

TYPED_TEST(StateStoreContract, KeepsCommittedRowsNewestFirst) {
  ASSERT_EQ(this->store().Open(this->store_.path(), StoreAccess::ReadWrite), "");
  ASSERT_EQ(this->store().Begin(), "");
  QuarantineRecord first = SampleRecord("A.PKT");
  QuarantineRecord second = SampleRecord("B.PKT");
  ASSERT_EQ(this->store().Add(first), "");
  ASSERT_EQ(this->store().Add(second), "");
  // Add writes the new row's Id into the caller's record. That is why the records themselves can
  // serve as the expected rows further down.
  EXPECT_LT(first.Id, second.Id);
  ASSERT_EQ(this->store().Commit(), "");
  std::vector<QuarantineRecord> rows;
  ASSERT_EQ(this->store().Records(rows), "");
  EXPECT_EQ(rows, (std::vector<QuarantineRecord>{second, first}));
  EXPECT_EQ(this->store_.Reopened(), (std::vector<QuarantineRecord>{first, second}));
}

// One transaction is committed and a second one, with an added row, a changed row and two journal
// entries, is rolled back. Only the first may be seen afterwards.
TYPED_TEST(StateStoreContract, ForgetsWhatARolledBackTransactionChanged) {
  ASSERT_EQ(this->store().Open(this->store_.path(), StoreAccess::ReadWrite), "");
  ASSERT_EQ(this->store().Begin(), "");
  QuarantineRecord kept = SampleRecord("A.PKT");
  ASSERT_EQ(this->store().Add(kept), "");
  ASSERT_EQ(this->store().Commit(), "");
  ASSERT_EQ(this->store().Begin(), "");
  QuarantineRecord dropped = SampleRecord("B.PKT");
  ASSERT_EQ(this->store().Add(dropped), "");
  // The copy carries the Id that Add gave, so the update hits the committed row. The rollback must
  // therefore undo a change as well as an insertion.
  QuarantineRecord released = kept;
  released.ReleasedTime = "2026-12-23 08:00:00";
  ASSERT_EQ(this->store().Update(released), "");
  // The journal's changes go with the register's.
  ASSERT_EQ(this->store().SaveJournalLog(SampleLog("C:\\FD\\FD.LOG")), "");
  Receipt receipt = SampleReceipt("A.PKT");
  ASSERT_EQ(this->store().RecordReceipt(receipt), "");
  this->store().Rollback();
  EXPECT_EQ(this->store_.Reopened(), (std::vector<QuarantineRecord>{kept}));
  StateStore& next = this->store_.Next();
  JournalLog log;
  // Starts as true, so a lookup that found nothing but left the flag alone would fail the check.
  bool found = true;
  ASSERT_EQ(next.FindJournalLog("C:\\FD\\FD.LOG", log, found), "");
  EXPECT_FALSE(found);
  EXPECT_FALSE(Find(next, "A.PKT").has_value());
}

// The row is changed in the same transaction that added it, and the whole record is compared, so a
// field that Update failed to write would show.
TYPED_TEST(StateStoreContract, UpdatesWhereTheFileIsAndItsReleaseAndPurge) {
  ASSERT_EQ(this->store().Open(this->store_.path(), StoreAccess::ReadWrite), "");
  ASSERT_EQ(this->store().Begin(), "");
  QuarantineRecord record = SampleRecord("A.PKT");
  ASSERT_EQ(this->store().Add(record), "");
  record.CurrentPath = "C:\\IN\\A.PKT";
  record.ReleasedTime = "2026-12-23 08:00:00";
  record.PurgedTime = "2026-12-24 08:00:00";
  ASSERT_EQ(this->store().Update(record), "");
  ASSERT_EQ(this->store().Commit(), "");
  EXPECT_EQ(this->store_.Reopened(), (std::vector<QuarantineRecord>{record}));
}

TYPED_TEST(StateStoreContract, RefusesAnUpdateOfARowThatIsNotThere) {
  ASSERT_EQ(this->store().Open(this->store_.path(), StoreAccess::ReadWrite), "");
  ASSERT_EQ(this->store().Begin(), "");
  QuarantineRecord record = SampleRecord("A.PKT");
  // The register is empty, so no row has this Id. An update that touches no row must be an error;
  // the case leaves its wording open.
  record.Id = 7;
  EXPECT_NE(this->store().Update(record), "");
}

TYPED_TEST(StateStoreContract, ReadsWithoutChangingAnything) {
  ASSERT_EQ(this->store().Open(this->store_.path(), StoreAccess::ReadWrite), "");
  ASSERT_EQ(this->store().Begin(), "");
  QuarantineRecord record = SampleRecord("A.PKT");
  ASSERT_EQ(this->store().Add(record), "");
  ASSERT_EQ(this->store().Commit(), "");
  // Opens the same object a second time: the access asked for last is the one that counts from
  // here on.
  ASSERT_EQ(this->store().Open(this->store_.path(), StoreAccess::ReadOnly), "");
  std::vector<QuarantineRecord> rows;
  ASSERT_EQ(this->store().Records(rows), "");
  EXPECT_EQ(rows, (std::vector<QuarantineRecord>{record}));
  EXPECT_EQ(this->store().Begin(), "opened read-only");
  // No transaction is open at this point, yet the reason must be the read-only access, as it is
  // for the other writing calls.
  EXPECT_EQ(this->store().Add(record), "opened read-only");
  EXPECT_EQ(this->store().Update(record), "opened read-only");
  EXPECT_EQ(this->store().SaveJournalLog(SampleLog("C:\\FD\\FD.LOG")), "opened read-only");
  Receipt receipt = SampleReceipt("A.PKT");
  EXPECT_EQ(this->store().RecordReceipt(receipt), "opened read-only");
  std::int64_t dropped = 0;
  EXPECT_EQ(this->store().DropReceipts({}, "9999-12-31 23:59:59", dropped), "opened read-only");
  EXPECT_EQ(this->store_.Reopened(), (std::vector<QuarantineRecord>{record}));
}

// Saves three places for two logs, so that replacing a place and keeping two logs apart are both
// seen in one commit.
TYPED_TEST(StateStoreContract, KeepsThePlaceOfEachLogByItsName) {
  ASSERT_EQ(this->store().Open(this->store_.path(), StoreAccess::ReadWrite), "");
  ASSERT_EQ(this->store().Begin(), "");
  const JournalLog first = SampleLog("C:\\FD\\FD.LOG");
  JournalLog other = SampleLog("/var/log/binkd/binkd");
  other.Offset = 17;
  ASSERT_EQ(this->store().SaveJournalLog(first), "");
  ASSERT_EQ(this->store().SaveJournalLog(other), "");
  // A later place of a log takes the place of its earlier one.
  JournalLog later = first;
  later.Offset += 4096;
  // The empty state must replace the eight bytes saved before it; a store that skipped empty
  // values would keep the old ones.
  later.ScanState.clear();
  later.TailHash = std::string(32, 'h');
  ASSERT_EQ(this->store().SaveJournalLog(later), "");
  ASSERT_EQ(this->store().Commit(), "");
  StateStore& next = this->store_.Next();
  struct Case {
    std::string log_file;
    bool found;
    JournalLog log;
  };
  const Case kCases[] = {
      {"C:\\FD\\FD.LOG", true, later},
      {"/var/log/binkd/binkd", true, other},
      // Names are compared as written: another spelling is another journal.
      {"C:\\FD\\fd.log", false, {}},
      {"C:\\FD\\FD.LOG.1", false, {}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.log_file);
    JournalLog log;
    // Set to the opposite of the expected answer, so the call has to write the flag both when it
    // finds a log and when it does not.
    bool found = !c.found;
    ASSERT_EQ(next.FindJournalLog(c.log_file, log, found), "");
    EXPECT_EQ(found, c.found);
    // Only a log that was found is compared; nothing is asked here of the output after a miss.
    if (c.found) {
      EXPECT_EQ(log, c.log);
    }
  }
}

// The place kept last, of whichever log: a changed LOGFILE, or one read again, comes last.
std::string NewestLogFile(StateStore& store) {
  // Used both inside an open transaction and on a reopened store, so the newest place must be
  // right before the commit as well as after it.
  JournalLog log;
  bool found = false;
  EXPECT_EQ(store.NewestJournalLog(log, found), "");
  return found ? log.LogFile : "-";
}

TYPED_TEST(StateStoreContract, TellsThePlaceKeptLastAndForgetsTheWholeJournal) {
  ASSERT_EQ(this->store().Open(this->store_.path(), StoreAccess::ReadWrite), "");
  ASSERT_EQ(this->store().Begin(), "");
  EXPECT_EQ(NewestLogFile(this->store()), "-");
  QuarantineRecord row = SampleRecord("A.PKT");
  ASSERT_EQ(this->store().Add(row), "");
  struct Step {
    std::string saved;
    std::string newest;
  };
  // Each sample carries the same Time, so only the order of saving can decide. The third step
  // saves the first log again, which must make it the newest although its name came in first; the
  // fourth saves the log that is already newest.
  const Step kSteps[] = {{"C:\\FD\\FD.LOG", "C:\\FD\\FD.LOG"},
                         {"/var/log/binkd/binkd", "/var/log/binkd/binkd"},
                         {"C:\\FD\\FD.LOG", "C:\\FD\\FD.LOG"},
                         {"C:\\FD\\FD.LOG", "C:\\FD\\FD.LOG"},
                         {"/var/log/binkd/binkd", "/var/log/binkd/binkd"}};
  for (const Step& step : kSteps) {
    SCOPED_TRACE(step.saved);
    ASSERT_EQ(this->store().SaveJournalLog(SampleLog(step.saved)), "");
    // Asked before Commit: the transaction must see its own saves.
    EXPECT_EQ(NewestLogFile(this->store()), step.newest);
  }
  Receipt receipt = SampleReceipt("A.PKT");
  ASSERT_EQ(this->store().RecordReceipt(receipt), "");
  ASSERT_EQ(this->store().Commit(), "");
  JournalLog newest;
  bool found = false;
  ASSERT_EQ(this->store_.Next().NewestJournalLog(newest, found), "");
  ASSERT_TRUE(found);
  // The whole place is compared, not just its name, so the values of the last save must have come
  // through the commit.
  EXPECT_EQ(newest, SampleLog("/var/log/binkd/binkd"));
  // A read-only store forgets nothing.
  EXPECT_EQ(this->store_.Next().ClearJournal(), "opened read-only");
  // Needed because Next has left the in-memory store read-only; without it Begin would be refused
  // there.
  ASSERT_EQ(this->store().Open(this->store_.path(), StoreAccess::ReadWrite), "");
  ASSERT_EQ(this->store().Begin(), "");
  ASSERT_EQ(this->store().ClearJournal(), "");
  ASSERT_EQ(this->store().Commit(), "");
  StateStore& next = this->store_.Next();
  EXPECT_EQ(NewestLogFile(next), "-");
  JournalLog log;
  ASSERT_EQ(next.FindJournalLog("C:\\FD\\FD.LOG", log, found), "");
  EXPECT_FALSE(found);
  EXPECT_EQ(Find(next, "A.PKT"), std::nullopt);
  // The register's rows are not the journal's.
  std::vector<QuarantineRecord> rows;
  ASSERT_EQ(next.Records(rows), "");
  // Clearing the journal removes logs and receipts, while the quarantine row added at the start
  // stays.
  EXPECT_EQ(rows.size(), 1u);
}

TYPED_TEST(StateStoreContract, KeepsTheLastReceiptOfEachNameAndFindsThemIgnoringCase) {
  ASSERT_EQ(this->store().Open(this->store_.path(), StoreAccess::ReadWrite), "");
  ASSERT_EQ(this->store().Begin(), "");
  // Names as a log can give them: twins that differ only in case, bytes no text holds, a
  // name of a binkd line's length.
  const std::string odd("ab\x00\xe4.pkt", 9);
  const std::string long_name(60'000, 'n');
  std::vector<Receipt> recorded;
  // "odd" has eight written characters and takes the literal's closing zero as its ninth byte, so
  // it holds a zero in the middle and one at the end. A store that cut names at a zero would lose
  // most of it.
  for (const std::string& name : {std::string("good.pkt"), std::string("GOOD.PKT"), odd,
                                  std::string("other.pkt"), long_name}) {
    Receipt receipt = SampleReceipt(name);
    ASSERT_EQ(this->store().RecordReceipt(receipt), "");
    recorded.push_back(receipt);
  }
  // A later receipt of "good.pkt" takes the place of its first, and is the latest of all.
  Receipt again = SampleReceipt("good.pkt");
  again.Senders = "2:250/99";
  again.PasswordProtected = false;
  again.Offset = 99;
  ASSERT_EQ(this->store().RecordReceipt(again), "");
  ASSERT_EQ(this->store().Commit(), "");
  // A receipt that replaces an earlier one gets a new place in the order: "good.pkt" was recorded
  // first, yet its second receipt comes after the long name, which was recorded last of the five.
  EXPECT_GT(again.Order, recorded.back().Order);
  EXPECT_LT(recorded[0].Order, recorded[1].Order);
  // RecordReceipt fills in the folded name, which is in upper case, on the caller's receipt.
  EXPECT_EQ(again.Folded, "GOOD.PKT");
  StateStore& next = this->store_.Next();
  struct Case {
    std::string name;
    std::string ignoring_case;  // the name of the receipt found so; "-" for none
    std::string exactly;
  };
  // "Good.Pkt" folds to GOOD.PKT, as do two of the recorded names. The later of the two,
  // "good.pkt", answers when case is ignored; an exact search finds neither, since nobody recorded
  // that spelling.
  const Case kCases[] = {
      {"Good.Pkt", "good.pkt", "-"},
      {"GOOD.PKT", "good.pkt", "GOOD.PKT"},
      {"good.pkt", "good.pkt", "good.pkt"},
      {"OTHER.PKT", "other.pkt", "-"},
      {std::string("AB\x00\xe4.PKT", 9), odd, "-"},
      {odd, odd, odd},
      // Only ASCII letters fold: another byte is another name.
      {std::string("ab\x00\xc4.pkt", 9), "-", "-"},
      {std::string(60'000, 'N'), long_name, "-"},
      {"good.pk", "-", "-"},
      {"", "-", "-"},
  };
  for (const Case& c : kCases) {
    // Cut to 20 characters so that a failure does not print a name of 60,000.
    SCOPED_TRACE(c.name.substr(0, 20));
    EXPECT_EQ(NameFound(next, c.name, NameMatch::IgnoringCase), c.ignoring_case);
    EXPECT_EQ(NameFound(next, c.name, NameMatch::Exactly), c.exactly);
  }
  // The name asked for is spelled as the other twin, but the newer receipt wins when case is
  // ignored. The exact search on the next line still gets the older one, so recording "good.pkt"
  // again did not overwrite its twin.
  EXPECT_EQ(Find(next, "GOOD.PKT"), again);
  EXPECT_EQ(Find(next, "GOOD.PKT", NameMatch::Exactly), recorded[1]);
  // The latest of the names that fold alike is found, whichever it is.
  ASSERT_EQ(this->store().Open(this->store_.path(), StoreAccess::ReadWrite), "");
  ASSERT_EQ(this->store().Begin(), "");
  // Recording the upper-case twin once more makes it the newer of the two, and the answer changes
  // sides.
  Receipt upper = SampleReceipt("GOOD.PKT");
  ASSERT_EQ(this->store().RecordReceipt(upper), "");
  ASSERT_EQ(this->store().Commit(), "");
  EXPECT_EQ(NameFound(this->store_.Next(), "good.pkt", NameMatch::IgnoringCase), "GOOD.PKT");
}

// A receipt goes only when it is older than the limit and its name, with case ignored, is not
// among those passed in. Both conditions are tested apart and together.
TYPED_TEST(StateStoreContract, DropsOldReceiptsOfNamesNoLongerInTheInbound) {
  ASSERT_EQ(this->store().Open(this->store_.path(), StoreAccess::ReadWrite), "");
  ASSERT_EQ(this->store().Begin(), "");
  struct Row {
    std::string name;
    std::string recorded;
    bool stays;
  };
  const Row kRows[] = {
      {"old.pkt", "2026-09-01 10:00:00", false},
      {"OLD.PKT", "2026-09-01 10:00:00", false},
      {"kept.pkt", "2026-09-01 10:00:00", true},  // in the inbound, in another case
      {"alias~1A2B.pkt", "2026-09-01 10:00:00", true},
      {"edge.pkt", "2026-09-22 10:00:00", true},  // recorded just at the limit
      {"new.pkt", "2026-12-01 10:00:00", true},
  };
  for (const Row& row : kRows) {
    Receipt receipt = SampleReceipt(row.name, row.recorded);
    ASSERT_EQ(this->store().RecordReceipt(receipt), "");
  }
  std::int64_t dropped = 0;
  // With this limit the two spellings of "old.pkt" go, which makes 2. "kept.pkt" is as old but is
  // listed as KEPT.PKT; "edge.pkt" bears the limit itself and stays, so the comparison is strictly
  // "earlier than". "absent.pkt" has no receipt and changes nothing.
  ASSERT_EQ(this->store().DropReceipts({"KEPT.PKT", "ALIAS~1A2B.PKT", "absent.pkt"},
                                       "2026-09-22 10:00:00", dropped),
            "");
  EXPECT_EQ(dropped, 2);
  ASSERT_EQ(this->store().Commit(), "");
  StateStore& next = this->store_.Next();
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.name);
    // An exact search, because otherwise one surviving spelling of "old.pkt" could answer for the
    // other.
    EXPECT_EQ(Find(next, row.name, NameMatch::Exactly).has_value(), row.stays);
  }
}

// The host's own rules.
class SqliteStateStoreTest : public ::testing::Test {
 protected:
  // The host's path of a file on the drive, taken as spelled. The tests use it to look at files
  // without going through the store.
  std::string Host(std::string_view name) const { return (drive_.path() / name).string(); }
  void WriteHost(std::string_view name, std::string_view content) const {
    std::ofstream(Host(name), std::ios::binary) << content;
  }
  // Returns the bytes unchanged, or an empty string when the file cannot be opened.
  static std::string ReadHost(const std::string& host) {
    std::ifstream in(host, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  testing::HostDriveC drive_;
};

TEST_F(SqliteStateStoreTest, CreatesTheFileForItsOwnerOnly) {
  // Neither a umask that lets everyone in nor one that takes the owner's write away.
  for (const mode_t mask : {mode_t{0}, mode_t{0277}}) {
    SCOPED_TRACE(mask);
    std::filesystem::remove(Host("STATE.DB"));
    // The umask belongs to the whole process. It is put back before the first assertion, since a
    // failing one leaves the function and later tests would run with the changed mask.
    const mode_t old_mask = ::umask(mask);
    SqliteStateStore store;
    const std::string opened = store.Open("C:\\STATE.DB", StoreAccess::ReadWrite);
    ::umask(old_mask);
    ASSERT_EQ(opened, "");
    struct stat info {};
    ASSERT_EQ(::stat(Host("STATE.DB").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(info.st_uid, ::geteuid());
  }
}

// The name of user 65534, whom the tests give files and folders.
std::string NobodysName() {
  const passwd* nobody = ::getpwuid(65534);
  // The returned entry lies in storage that later calls may overwrite, so its name is copied into
  // the string. Without an entry for the user, the number stands in for the name.
  return nobody != nullptr ? nobody->pw_name : "65534";
}

// A register that another user could write, or replace through a folder on its way, is not
// used, and nothing is created or changed in it; a sticky folder keeps each file its owner's.
TEST_F(SqliteStateStoreTest, UsesOnlyARegisterNoOtherUserControls) {
  namespace fs = std::filesystem;
  struct Case {
    std::string name;
    std::string path;     // the register, from the drive's root, host separators
    std::string changed;  // the file or folder given another mode or owner
    int mode;             // its new permission bits; -1 to leave them
    bool others_own;      // it is given to user 65534
    std::string reason;
  };
  const std::string shared = "folder " + Host("SHARED");
  // An empty reason means that the register is accepted. In the LINK rows the path does not name
  // SHARED, but the link leads to SHARED/INNER, so the folder above the link's target must be
  // checked too.
  const Case kCases[] = {
      {"file writable by its group", "SAFE/STATE.DB", "SAFE/STATE.DB", 0620, false,
       "writable by others"},
      {"file writable by anyone", "SAFE/STATE.DB", "SAFE/STATE.DB", 0606, false,
       "writable by others"},
      {"folder writable by anyone", "SHARED/STATE.DB", "SHARED", 0777, false,
       shared + " is writable by others"},
      {"folder writable by its group", "SHARED/STATE.DB", "SHARED", 0770, false,
       shared + " is writable by others"},
      {"folder on the way writable by anyone", "SHARED/INNER/STATE.DB", "SHARED", 0777, false,
       shared + " is writable by others"},
      {"linked into a folder writable by anyone", "LINK/STATE.DB", "SHARED", 0777, false,
       shared + " is writable by others"},
      {"sticky folder writable by anyone", "SHARED/STATE.DB", "SHARED", 01777, false, ""},
      {"linked into a safe folder", "LINK/STATE.DB", "SHARED", -1, false, ""},
      {"journal writable by anyone", "SAFE/STATE.DB", "SAFE/STATE.DB-journal", 0666, false,
       "journal " + Host("SAFE/STATE.DB-journal") + " is writable by others"},
      // Only the superuser can give a file to another user: these rows come last.
      {"file of another user", "SAFE/STATE.DB", "SAFE/STATE.DB", -1, true,
       "owned by " + NobodysName()},
      {"folder of another user", "SHARED/STATE.DB", "SHARED", -1, true,
       shared + " is owned by " + NobodysName()},
      {"journal of another user", "SAFE/STATE.DB", "SAFE/STATE.DB-wal", 0600, true,
       "journal " + Host("SAFE/STATE.DB-wal") + " is owned by " + NobodysName()},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // GTEST_SKIP leaves the whole test, not just this turn of the loop, so the rows before this
    // one have already been checked.
    if (c.others_own && ::geteuid() != 0) {
      GTEST_SKIP() << "only the superuser can give a file to another user";
    }
    // Built anew for each row, because a mode or owner given by the row before would otherwise
    // decide this one.
    fs::remove_all(Host("SAFE"));
    fs::remove_all(Host("SHARED"));
    // Removes the link itself and not the folder it points to.
    fs::remove(Host("LINK"));
    fs::create_directories(Host("SAFE"));
    fs::create_directories(Host("SHARED/INNER"));
    fs::create_directory_symlink(Host("SHARED/INNER"), Host("LINK"));
    std::string dos_path = "C:\\" + c.path;
    std::replace(dos_path.begin(), dos_path.end(), '/', '\\');
    {
      SqliteStateStore store;
      // The register is made while its folders and modes are still as they should be, and closed
      // with the block. The opens below thus meet an existing file whose surroundings have changed
      // since.
      ASSERT_EQ(store.Open(dos_path, StoreAccess::ReadWrite), "");
    }
    const std::string host = Host(c.path);
    const std::string changed = Host(c.changed);
    if (c.changed.ends_with("-journal") || c.changed.ends_with("-wal")) {
      // An empty file is enough, as the rule looks at the mode and owner of the journal; a closed
      // store need not have left one behind.
      WriteHost(c.changed, "");
    }
    if (c.mode >= 0) {
      fs::permissions(changed, fs::perms(c.mode));
    }
    if (c.others_own) {
      ASSERT_EQ(::chown(changed.c_str(), 65534, 65534), 0);
    }
    const std::string before = ReadHost(host);
    for (const StoreAccess access : {StoreAccess::ReadWrite, StoreAccess::ReadOnly}) {
      SqliteStateStore store;
      // Reading is held to the same rule as writing, with the same reason.
      EXPECT_EQ(store.Open(dos_path, access), c.reason);
    }
    EXPECT_EQ(ReadHost(host), before);
    // True only for the rows that changed a folder: "SAFE/STATE.DB-journal" begins with the
    // register's own path, while "SHARED" does not.
    if (!changed.starts_with(host)) {
      // Nor is a register created there.
      fs::remove(host);
      SqliteStateStore store;
      EXPECT_EQ(store.Open(dos_path, StoreAccess::ReadWrite), c.reason);
      // A row with a reason must leave no new file, and an accepted row must have created one.
      EXPECT_EQ(fs::exists(host), c.reason.empty());
    }
  }
}

TEST_F(SqliteStateStoreTest, ReadsAStoreThatIsNotThereYetAsEmptyAndCreatesNothing) {
  SqliteStateStore store;
  ASSERT_EQ(store.Open("C:\\STATE.DB", StoreAccess::ReadOnly), "");
  // Begins with a row in it, so that Records is seen to empty the vector and not merely to add
  // nothing.
  std::vector<QuarantineRecord> rows{SampleRecord("A.PKT")};
  EXPECT_EQ(store.Records(rows), "");
  EXPECT_TRUE(rows.empty());
  EXPECT_FALSE(std::filesystem::exists(Host("STATE.DB")));
  // A missing file counts as an empty register, but a missing folder is an error even when only
  // reading.
  EXPECT_EQ(store.Open("C:\\NOWHERE\\STATE.DB", StoreAccess::ReadOnly),
            "No such file or directory");
}

TEST_F(SqliteStateStoreTest, FindsAnExistingFileIgnoringCase) {
  {
    SqliteStateStore store;
    ASSERT_EQ(store.Open("C:\\state.db", StoreAccess::ReadWrite), "");
  }
  SqliteStateStore store;
  ASSERT_EQ(store.Open("C:\\STATE.DB", StoreAccess::ReadWrite), "");
  // The second open must have used the file spelled in lower case; a new one beside it would split
  // the register in two.
  EXPECT_FALSE(std::filesystem::exists(Host("STATE.DB")));
}

TEST_F(SqliteStateStoreTest, SaysWhyAStoreIsNotUsed) {
  struct Case {
    std::string name;
    std::string path;
    std::string reason;
  };
  std::filesystem::create_directory(Host("DIR"));
  // Text without SQLite's header. The size is checked again at the end, so a store that started
  // the file afresh would be noticed.
  WriteHost("CORRUPT.DB", std::string(4096, 'x'));
  ::symlink(Host("ELSEWHERE.DB").c_str(), Host("LINK.DB").c_str());
  {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(Host("FOREIGN.DB").c_str(), &db), SQLITE_OK);
    // A valid SQLite database that lacks Kestrane's mark, so it must be turned down for what it is
    // and not as corrupt.
    ASSERT_EQ(sqlite3_exec(db, "CREATE TABLE t (x)", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
  }
  {
    SqliteStateStore store;
    ASSERT_EQ(store.Open("C:\\OLD.DB", StoreAccess::ReadWrite), "");
  }
  {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(Host("OLD.DB").c_str(), &db), SQLITE_OK);
    // The file was made by the store itself and only its version is altered, so the version alone
    // can be the reason for the refusal.
    ASSERT_EQ(sqlite3_exec(db, "PRAGMA user_version = 3", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
  }
  const Case kCases[] = {
      {"missing directory", "C:\\NOWHERE\\STATE.DB", "No such file or directory"},
      {"a directory", "C:\\DIR", "it is not a regular file"},
      {"corrupt", "C:\\CORRUPT.DB", "file is not a database"},
      {"foreign", "C:\\FOREIGN.DB", "not a Kestrane state file"},
      {"other version", "C:\\OLD.DB", "schema version 3, this Kestrane reads versions 1 and 2"},
      {"symbolic link", "C:\\LINK.DB", "it is a symbolic link"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    SqliteStateStore store;
    EXPECT_EQ(store.Open(c.path, StoreAccess::ReadWrite), c.reason);
  }
  // Nothing was created or changed on the way.
  EXPECT_FALSE(std::filesystem::exists(Host("ELSEWHERE.DB")));
  // Together with the check before it: the link's target was not created through the link, and the
  // corrupt file kept its length.
  EXPECT_EQ(std::filesystem::file_size(Host("CORRUPT.DB")), 4096u);
}

// The registers of version 1, each with one row: as the first Kestrane of that version made
// it, and as the last one made it, which had added the safe list line's number.
constexpr const char* kFirstColumns =
    "id INTEGER PRIMARY KEY AUTOINCREMENT, time TEXT NOT NULL,"
    " inbound_path TEXT NOT NULL, current_path TEXT NOT NULL, outcome TEXT NOT NULL,"
    " mask TEXT NOT NULL, safe_list_line TEXT NOT NULL, reason TEXT NOT NULL,"
    " senders TEXT NOT NULL, origin TEXT NOT NULL, session TEXT NOT NULL,"
    " report_file TEXT NOT NULL, size INTEGER NOT NULL, sha256 TEXT NOT NULL,"
    " released_time TEXT NOT NULL DEFAULT '', purged_time TEXT NOT NULL DEFAULT ''";
// Written as literal numbers, so these registers stay the same when the program's own schema
// version moves on.
constexpr const char* kVersionOne = "PRAGMA application_id = 1263752274; PRAGMA user_version = 1;";
// Names no safe_list_number, as the table it goes into has no such column.
constexpr const char* kFirstInsert =
    "INSERT INTO quarantine (time, inbound_path, current_path, outcome, mask, safe_list_line,"
    " reason, senders, origin, session, report_file, size, sha256, released_time, purged_time)"
    " VALUES ('2026-12-01 10:00:00', 'C:\\IN\\OLD.PKT', 'C:\\BAD\\OLD.PKT', 'moved', '*.PKT',"
    " '*.PKT 2:250/7', 'unlisted_sender', '2:250/99', 'X', 'Y', '', 3, 'ab', '', '')";
// The number 11 comes last, in the column that the later table of version 1 has in addition, and
// the row is already released.
constexpr const char* kLastInsert =
    "INSERT INTO quarantine (time, inbound_path, current_path, outcome, mask, safe_list_line,"
    " reason, senders, origin, session, report_file, size, sha256, released_time, purged_time,"
    " safe_list_number) VALUES ('2026-12-02 10:00:00', 'C:\\IN\\B.ZIP', 'C:\\BAD\\B.ZIP',"
    " 'moved', '*.ZIP', '*.ZIP 2:250/11', 'unlisted_sender', '2:250/99', 'X', 'Y',"
    " 'C:\\NET\\1.MSG', 7, 'cd', '2026-12-03 08:00:00', '', 11)";

struct EarlierRegister {
  std::string name;
  std::string sql;
  std::int64_t safe_list_number;  // of its row, as this Kestrane reads it
};

std::vector<EarlierRegister> EarlierRegisters() {
  const std::string first = std::string("CREATE TABLE quarantine (") + kFirstColumns + ");";
  const std::string last = std::string("CREATE TABLE quarantine (") + kFirstColumns +
                           ", safe_list_number INTEGER NOT NULL DEFAULT 0);";
  // The first table has no column for the number, so its row must read as 0; the last one stores
  // 11 and must give 11. Each text creates the table, marks the file and adds the row, in that
  // order.
  return {{"the first of version 1", first + kVersionOne + kFirstInsert, 0},
          {"the last of version 1", last + kVersionOne + kLastInsert, 11}};
}

class EarlierRegisterTest : public SqliteStateStoreTest {
 protected:
  void RunSql(const std::string& sql) const {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(Host("STATE.DB").c_str(), &db), SQLITE_OK);
    // A failure is noted without leaving the function, so the connection is still closed.
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK)
        << sqlite3_errmsg(db);
    sqlite3_close(db);
  }
  // Removes the file left by the register before, where CREATE TABLE would fail on the existing
  // table. The mode is set by hand because SQLite creates the file under the process's umask, and
  // a file writable by others would be refused for that reason instead.
  void Write(const EarlierRegister& earlier) const {
    std::filesystem::remove(Host("STATE.DB"));
    RunSql(earlier.sql);
    ::chmod(Host("STATE.DB").c_str(), 0600);
  }
  // Runs any statement that gives one integer, counting queries included, over a read-only
  // connection of its own. It returns -1 when the statement fails or gives no row, so an expected
  // 0 cannot come from a query that did not run.
  std::int64_t Pragma(const char* pragma) const {
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open_v2(Host("STATE.DB").c_str(), &db, SQLITE_OPEN_READONLY, nullptr),
              SQLITE_OK);
    sqlite3_stmt* statement = nullptr;
    std::int64_t value = -1;
    if (sqlite3_prepare_v2(db, pragma, -1, &statement, nullptr) == SQLITE_OK &&
        sqlite3_step(statement) == SQLITE_ROW) {
      value = sqlite3_column_int64(statement, 0);
    }
    // Must come before the close: sqlite3_close refuses while a statement is still open.
    // Finalizing a null statement does nothing.
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return value;
  }
  static std::vector<QuarantineRecord> RowsOf(StateStore& store) {
    std::vector<QuarantineRecord> rows;
    EXPECT_EQ(store.Records(rows), "");
    return rows;
  }
};

// Read only, a register of version 1 stays as it is, byte for byte, and its journal is empty.
TEST_F(EarlierRegisterTest, ReadsARegisterOfVersionOneAsItIs) {
  for (const EarlierRegister& earlier : EarlierRegisters()) {
    SCOPED_TRACE(earlier.name);
    Write(earlier);
    // The whole file is kept for comparison, so even a changed byte in its header, such as in the
    // version, would be seen.
    const std::string before = ReadHost(Host("STATE.DB"));
    SqliteStateStore store;
    ASSERT_EQ(store.Open("C:\\STATE.DB", StoreAccess::ReadOnly), "");
    const std::vector<QuarantineRecord> rows = RowsOf(store);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].Reason, "unlisted_sender");
    EXPECT_EQ(rows[0].SafeListNumber, earlier.safe_list_number);
    JournalLog log;
    // Version 1 has no journal tables; the lookup must answer "not found" without an error, and
    // has to set the flag to do so.
    bool found = true;
    EXPECT_EQ(store.FindJournalLog("C:\\FD\\FD.LOG", log, found), "");
    EXPECT_FALSE(found);
    EXPECT_FALSE(Find(store, "A.PKT").has_value());
    EXPECT_EQ(ReadHost(Host("STATE.DB")), before);
    EXPECT_EQ(Pragma("PRAGMA user_version"), 1);
  }
}

// Opened for writing it becomes version 2 in place: every row as it was, and a journal.
TEST_F(EarlierRegisterTest, MigratesARegisterOfVersionOneKeepingEveryRow) {
  for (const EarlierRegister& earlier : EarlierRegisters()) {
    SCOPED_TRACE(earlier.name);
    Write(earlier);
    std::vector<QuarantineRecord> rows;
    {
      SqliteStateStore store;
      ASSERT_EQ(store.Open("C:\\STATE.DB", StoreAccess::ReadOnly), "");
      // The rows as version 1 gives them, read without migrating, are the measure for the rows
      // after the migration.
      rows = RowsOf(store);
    }
    QuarantineRecord added = SampleRecord("NEW.PKT");
    Receipt receipt = SampleReceipt("NEW.PKT");
    {
      SqliteStateStore store;
      ASSERT_EQ(store.Open("C:\\STATE.DB", StoreAccess::ReadWrite), "");
      // Read over another connection before Begin is called, so Open itself has finished and
      // committed the migration.
      EXPECT_EQ(Pragma("PRAGMA user_version"), 2);
      EXPECT_EQ(RowsOf(store), rows);
      ASSERT_EQ(store.Begin(), "");
      ASSERT_EQ(store.Add(added), "");
      ASSERT_EQ(store.SaveJournalLog(SampleLog("C:\\FD\\FD.LOG")), "");
      ASSERT_EQ(store.RecordReceipt(receipt), "");
      ASSERT_EQ(store.Commit(), "");
    }
    // Records gives the newest row first, so the added one goes to the front. It already has the
    // Id that Add gave it.
    rows.insert(rows.begin(), added);
    SqliteStateStore store;
    ASSERT_EQ(store.Open("C:\\STATE.DB", StoreAccess::ReadOnly), "");
    EXPECT_EQ(RowsOf(store), rows);
    EXPECT_EQ(Find(store, "new.pkt"), receipt);
    // The migration must keep the mark that tells a Kestrane file from a foreign one.
    EXPECT_EQ(Pragma("PRAGMA application_id"), kStateApplicationId);
  }
}

// The migration is one transaction: when a step of it fails, the register stays version 1
// with its rows and columns, and is not used.
TEST_F(EarlierRegisterTest, LeavesARegisterOfVersionOneAsItWasWhenItsMigrationFails) {
  // A copy and not a reference: the vector is a temporary and is gone at the end of this
  // statement.
  const EarlierRegister first = EarlierRegisters().front();
  Write(first);
  // Takes the name of a table that the migration creates, which makes that step fail with SQLite's
  // own message.
  RunSql("CREATE TABLE journal_receipts (x)");
  const std::string before = ReadHost(Host("STATE.DB"));
  SqliteStateStore store;
  EXPECT_EQ(store.Open("C:\\STATE.DB", StoreAccess::ReadWrite),
            "table journal_receipts already exists");
  EXPECT_EQ(Pragma("PRAGMA user_version"), 1);
  // The missing column must still be missing: a migration that committed step by step could leave
  // it behind with the version still at 1.
  EXPECT_EQ(Pragma("SELECT count(*) FROM pragma_table_info('quarantine')"
                   " WHERE name = 'safe_list_number'"),
            0);
  EXPECT_EQ(Pragma("SELECT count(*) FROM sqlite_master WHERE name = 'journal_logs'"), 0);
  EXPECT_EQ(Pragma("SELECT count(*) FROM quarantine"), 1);
}

// Reads the version straight from the file with SQLite, so the store's own reading of it cannot
// hide a wrong value.
TEST_F(SqliteStateStoreTest, CreatesARegisterOfTheCurrentVersion) {
  {
    SqliteStateStore store;
    ASSERT_EQ(store.Open("C:\\STATE.DB", StoreAccess::ReadWrite), "");
  }
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(Host("STATE.DB").c_str(), &db), SQLITE_OK);
  sqlite3_stmt* statement = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db, "PRAGMA user_version", -1, &statement, nullptr), SQLITE_OK);
  ASSERT_EQ(sqlite3_step(statement), SQLITE_ROW);
  EXPECT_EQ(sqlite3_column_int64(statement, 0), kStateSchemaVersion);
  sqlite3_finalize(statement);
  sqlite3_close(db);
}

// The first store goes out of scope with its transaction still open and no call to Rollback. Its
// row, its log's place and its receipt must all be gone for the next store, as if they had been
// rolled back.
TEST_F(SqliteStateStoreTest, LeavesTheRowsAsTheyWereWhenDroppedWithoutCommit) {
  {
    SqliteStateStore store;
    ASSERT_EQ(store.Open("C:\\STATE.DB", StoreAccess::ReadWrite), "");
    ASSERT_EQ(store.Begin(), "");
    QuarantineRecord record = SampleRecord("A.PKT");
    ASSERT_EQ(store.Add(record), "");
    ASSERT_EQ(store.SaveJournalLog(SampleLog("C:\\FD\\FD.LOG")), "");
    Receipt receipt = SampleReceipt("A.PKT");
    ASSERT_EQ(store.RecordReceipt(receipt), "");
  }
  SqliteStateStore store;
  ASSERT_EQ(store.Open("C:\\STATE.DB", StoreAccess::ReadWrite), "");
  std::vector<QuarantineRecord> rows;
  ASSERT_EQ(store.Records(rows), "");
  EXPECT_TRUE(rows.empty());
  JournalLog log;
  bool found = true;
  ASSERT_EQ(store.FindJournalLog("C:\\FD\\FD.LOG", log, found), "");
  EXPECT_FALSE(found);
  EXPECT_FALSE(Find(store, "A.PKT").has_value());
}

}  // namespace
}  // namespace kestrane::platform
