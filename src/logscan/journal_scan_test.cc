// The log journal's scan, case by case: the origin query answered from the journal, a journal
// read under another INBOUND or LOG_FORMAT forgotten (or, in a dry run, left unused), a place
// whose State is not the format's own, a store that fails, a read that fails, and each
// format's State kept in bytes and refused where the bytes are not its own. The random
// sequences of journal_differential_test.cc hold the whole to a full scan.
#include "logscan/journal_scan.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "check/safe_list.h"
#include "logscan/binkd_log.h"
#include "logscan/frontdoor_log.h"
#include "logscan/origin_query.h"
#include "platform/memory_dos.h"
#include "platform/memory_state_store.h"
#include "run/console.h"
#include "run/run_end.h"
#include "support/lines.h"

namespace kestrane::logscan {
namespace {

using testing::CrLf;

constexpr std::string_view kLog = "C:\\LOG\\MAIL.LOG";
constexpr std::string_view kStatePath = "C:\\STATE.DB";

// A FrontDoor session in which `address` sent the files.
std::string FrontDoorSession(const std::string& system, const std::string& address,
                             const std::vector<std::string>& files) {
  std::vector<std::string> lines = {"----------  Sun 05 May 91, FrontDoor 2.00",
                                    "+ 04:30:25  " + system + "  " + address,
                                    "= 04:30:25  SYSOP: Pete Rask"};
  for (const std::string& file : files) {
    lines.push_back("* 04:30:31  RCVD " + file + " (151 bytes)");
  }
  lines.push_back("+ 04:30:40  Session completed");
  return CrLf(lines);
}

std::string BinkdLine(std::string_view pid, std::string_view message) {
  return "+ 24 Mar 08:22:25 [" + std::string(pid) + "] " + std::string(message) + "\n";
}

class JournalCases : public ::testing::Test {
 protected:
  JournalCases() {
    for (const char* folder : {"C:\\LOG", "C:\\IN", "C:\\IN2"}) {
      dos.AddDirectory(folder);
    }
    settings.LogFile = kLog;
    settings.InboundDir = "C:\\IN";
    check::BuildSafeList({"*.PKT 2:250/11", "*.ZIP SECURE 2:250/11"}, safe_list);
  }

  // A run of the journal on an inbound of these names (found by the first entry), committed
  // unless it keeps nothing; the table as it decided it.
  check::InboundTable Run(const std::vector<std::string>& names, bool keep = true) {
    check::InboundTable table;
    for (const std::string& name : names) {
      table.Files.emplace_back().Name = name;
      table.Files.back().EntryIndex = name.ends_with(".ZIP") ? 2 : 1;
    }
    EXPECT_EQ(store.Open(kStatePath,
                         keep ? platform::StoreAccess::ReadWrite : platform::StoreAccess::ReadOnly),
              "");
    if (keep) {
      EXPECT_EQ(store.Begin(), "");
    }
    LogScan scan{dos, console, settings, safe_list, table, state, buffer};
    Journal journal(store);
    journal.KeepChanges = keep;
    journal.Time = "2027-01-04 10:00:00";
    EXPECT_TRUE(ReadJournal(scan, journal)) << journal.Failure;
    EXPECT_TRUE(DecideFromJournal(scan, journal)) << journal.Failure;
    reading = journal.Reading;
    if (keep) {
      EXPECT_EQ(store.Commit(), "");
    }
    return table;
  }

  // The origin query's one line, with the journal or without it.
  std::string Query(std::string_view name, bool with_journal = true) {
    const std::size_t before = dos.Output().size();
    EXPECT_EQ(store.Open(kStatePath, platform::StoreAccess::ReadOnly), "");
    try {
      QueryOrigin(dos, console, settings, state, buffer, name, run::kDoneExitCode,
                  with_journal ? &store : nullptr);
    } catch (const run::RunEnd& end) {
      EXPECT_EQ(end.ExitCode, 0);
    }
    console.Flush();
    std::string line = dos.Output().substr(before);
    return line.substr(0, line.find("\r\n"));
  }

  platform::JournalLog Place() {
    platform::JournalLog place;
    bool found = false;
    EXPECT_EQ(store.FindJournalLog(kLog, place, found), "");
    EXPECT_TRUE(found);
    return place;
  }

  platform::MemoryDos dos;
  run::Console console{dos};
  run::Settings settings;
  check::SafeList safe_list;
  ScanState state;
  platform::MemoryStateStore store;
  std::vector<char> buffer = std::vector<char>(16384);
  JournalReading reading;
};

TEST_F(JournalCases, AnswersTheOriginQueryFromWhatTheJournalHoldsAndWhatItHasNotReadYet) {
  dos.AddFile(kLog, FrontDoorSession("Night Owl, Nowhere", "2:250/99@fidonet", {"A.PKT"}));
  (void)Run({"A.PKT"});
  // The log is replaced, its old lines out of reach; the new one is read by the query alone.
  ASSERT_EQ(dos.Delete(kLog), platform::kNoError);
  dos.AddFile(kLog, FrontDoorSession("Harbour Light, Kiel", "2:250/11@fidonet", {"B.PKT"}));
  const std::vector<platform::Receipt> receipts = store.CommittedReceipts();
  struct Case {
    std::string name;
    std::string with_journal;
    std::string without;
  };
  const Case kCases[] = {
      {"a.pkt", "A.PKT came from Night Owl, Nowhere  2:250/99@Fidonet, Sun 05 May 91, 04:30:25",
       "I don't know where A.PKT came from"},
      {"B.pkt", "B.PKT came from Harbour Light, Kiel  2:250/11@Fidonet, Sun 05 May 91, 04:30:25",
       "B.PKT came from Harbour Light, Kiel  2:250/11@Fidonet, Sun 05 May 91, 04:30:25"},
      {"C.PKT", "I don't know where C.PKT came from", "I don't know where C.PKT came from"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Query(c.name), c.with_journal);
    EXPECT_EQ(Query(c.name, false), c.without);
  }
  // The query keeps nothing.
  EXPECT_EQ(store.CommittedReceipts(), receipts);
  // The check after it reads the new log as the query did.
  const check::InboundTable table = Run({"A.PKT", "B.PKT"});
  EXPECT_TRUE(reading.OldLogMissing);
  EXPECT_FALSE(table.Files[0].Verified);
  EXPECT_TRUE(table.Files[0].NamedInLog);
  EXPECT_TRUE(table.Files[1].Verified);
}

TEST_F(JournalCases, AnswersTheOriginQueryFromTheLogWhenTheJournalDoesNotHoldTheName) {
  dos.AddFile(kLog, FrontDoorSession("Harbour Light, Kiel", "2:250/11@fidonet", {"A.PKT"}));
  (void)Run({"A.PKT"});
  // The receipt is dropped (its name left the inbound long ago); the log still names it.
  std::int64_t dropped = 0;
  ASSERT_EQ(store.Open(kStatePath, platform::StoreAccess::ReadWrite), "");
  ASSERT_EQ(store.Begin(), "");
  ASSERT_EQ(store.DropReceipts({}, "2099-01-01 00:00:00", dropped), "");
  ASSERT_EQ(store.Commit(), "");
  ASSERT_EQ(dropped, 1);
  EXPECT_EQ(Query("A.PKT"),
            "A.PKT came from Harbour Light, Kiel  2:250/11@Fidonet, Sun 05 May 91, 04:30:25");
}

// A sysop who points LOGFILE at another log (a second mailer, a moved log) keeps what the
// first one told: the new log is read from its start, the old place stays for a return.
TEST_F(JournalCases, StartsANewJournalForAnotherLogfileAndKeepsTheOldReceipts) {
  constexpr std::string_view kOtherLog = "C:\\LOG\\SECOND.LOG";
  dos.AddFile(kLog, FrontDoorSession("Harbour Light, Kiel", "2:250/11@fidonet", {"A.PKT"}));
  dos.AddFile(kOtherLog, FrontDoorSession("Night Owl, Nowhere", "2:250/99@fidonet", {"B.PKT"}));
  (void)Run({"A.PKT"});
  const platform::JournalLog first = Place();
  settings.LogFile = kOtherLog;
  const check::InboundTable table = Run({"A.PKT", "B.PKT"});
  EXPECT_EQ(reading.From, 0u);
  EXPECT_FALSE(reading.Rotated);
  EXPECT_TRUE(table.Files[0].Verified);
  EXPECT_TRUE(table.Files[1].NamedInLog);
  EXPECT_FALSE(table.Files[1].Verified);
  EXPECT_EQ(Place().Offset, first.Offset);
  platform::JournalLog second;
  bool found = false;
  ASSERT_EQ(store.FindJournalLog(kOtherLog, second, found), "");
  EXPECT_TRUE(found);
  EXPECT_EQ(store.CommittedReceipts().size(), 2u);
}

// binkd's stored files name a record only in INBOUND: receipts read under another INBOUND
// are not the ones a reading now gives.
TEST_F(JournalCases, ForgetsAJournalReadUnderAnotherInboundOrLogFormat) {
  settings.LogFormat = run::LogFormat::Binkd;
  dos.AddFile(kLog, BinkdLine("7", "incoming session with evil.example [192.0.2.66]") +
                        BinkdLine("7", "addr: 2:250/99@fidonet") +
                        BinkdLine("7", "X.PKT -> C:\\IN\\X.PKT") +
                        BinkdLine("7", "rcvd: X.PKT (3, 3.00 CPS, 2:250/99@fidonet)") +
                        BinkdLine("7", "done (from 2:250/99@fidonet, OK, S/R: 0/1 (0/3 bytes))"));
  EXPECT_TRUE(Run({"X.PKT"}).Files[0].NamedInLog);
  ASSERT_EQ(store.CommittedReceipts().size(), 1u);
  settings.InboundDir = "C:\\IN2";
  // A dry run cannot forget the journal: it leaves it unused.
  EXPECT_FALSE(Run({"X.PKT"}, false).Files[0].NamedInLog);
  EXPECT_EQ(store.CommittedReceipts().size(), 1u);
  EXPECT_FALSE(Run({"X.PKT"}).Files[0].NamedInLog);
  EXPECT_EQ(reading.From, 0u);
  EXPECT_TRUE(store.CommittedReceipts().empty());
  // A log read by the other format's rules names nothing, whatever the journal held.
  settings.InboundDir = "C:\\IN";
  EXPECT_TRUE(Run({"X.PKT"}).Files[0].NamedInLog);
  settings.LogFormat = run::LogFormat::FrontDoor;
  EXPECT_FALSE(Run({"X.PKT"}).Files[0].NamedInLog);
  EXPECT_EQ(reading.From, 0u);
}

// A session begun before the place names a file after it: only the State at the place tells
// its addresses and its password. A State that is not the format's own is not used: the log
// is read from its start, which tells them too.
TEST_F(JournalCases, ReadsTheLogFromItsStartWhenThePlacesStateIsNotItsOwn) {
  settings.LogFormat = run::LogFormat::Binkd;
  const std::string start = BinkdLine("7", "incoming session with hub.example [192.0.2.10]") +
                            BinkdLine("7", "addr: 2:250/11@fidonet") +
                            BinkdLine("7", "pwd protected session (MD5)");
  const std::string rest = BinkdLine("7", "A.PKT -> C:\\IN\\A.PKT") +
                           BinkdLine("7", "rcvd: A.PKT (3, 3.00 CPS, 2:250/11@fidonet)");
  struct Case {
    const char* name;
    std::function<void(platform::JournalLog&)> spoil;
    std::uint64_t from;
  };
  const Case kCases[] = {
      {"its own", [](platform::JournalLog&) {}, start.size()},
      {"another layout", [](platform::JournalLog& place) { ++place.ScanStateVersion; }, 0},
      {"bytes cut short", [](platform::JournalLog& place) { place.ScanState.pop_back(); }, 0},
      {"a byte more", [](platform::JournalLog& place) { place.ScanState += '\0'; }, 0},
      {"no bytes", [](platform::JournalLog& place) { place.ScanState.clear(); }, 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    store = platform::MemoryStateStore();
    dos.AddFile(kLog, start);
    (void)Run({});
    platform::JournalLog place = Place();
    c.spoil(place);
    ASSERT_EQ(store.Open(kStatePath, platform::StoreAccess::ReadWrite), "");
    ASSERT_EQ(store.Begin(), "");
    ASSERT_EQ(store.SaveJournalLog(place), "");
    ASSERT_EQ(store.Commit(), "");
    dos.AddFile(kLog, start + rest);
    const check::InboundTable table = Run({"A.PKT"});
    EXPECT_EQ(reading.From, c.from);
    EXPECT_TRUE(table.Files[0].Verified);
    EXPECT_TRUE(table.Files[0].SentBy.PasswordProtected);
  }
}

TEST_F(JournalCases, LeavesTheTableUnmarkedWhenTheStoreFails) {
  dos.AddFile(kLog, FrontDoorSession("Harbour Light, Kiel", "2:250/11@fidonet", {"A.PKT"}));
  check::InboundTable table;
  table.Files.emplace_back().Name = "A.PKT";
  table.Files.back().EntryIndex = 1;
  ASSERT_EQ(store.Open(kStatePath, platform::StoreAccess::ReadWrite), "");
  ASSERT_EQ(store.Begin(), "");
  store.FailNextWrite("disk I/O error");
  LogScan scan{dos, console, settings, safe_list, table, state, buffer};
  Journal journal(store);
  EXPECT_FALSE(ReadJournal(scan, journal));
  EXPECT_EQ(journal.Failure, "disk I/O error");
  EXPECT_FALSE(table.Files[0].NamedInLog);
}

// A read that fails ends the reading as the log's end does: what was read before it is
// decided, and the place stays after the last line read, for the next run to read on from.
TEST_F(JournalCases, KeepsThePlaceBeforeAReadThatFails) {
  const std::string first = FrontDoorSession("Harbour Light, Kiel", "2:250/11@fidonet", {"A.PKT"});
  const std::string second = FrontDoorSession("Night Owl, Nowhere", "2:250/99@fidonet", {"B.PKT"});
  dos.AddFile(kLog, first + second);
  dos.FailReadAfter(kLog, static_cast<std::int64_t>(first.size() + 10), platform::kReadFault);
  const check::InboundTable table = Run({"A.PKT", "B.PKT"});
  EXPECT_TRUE(table.Files[0].Verified);
  EXPECT_FALSE(table.Files[1].NamedInLog);
  const std::int64_t offset = Place().Offset;
  EXPECT_GT(offset, 0);
  ASSERT_LE(offset, static_cast<std::int64_t>(first.size()));
  EXPECT_EQ(first[static_cast<std::size_t>(offset) - 1], '\r');  // after a whole line
}

// Each format's State in its bytes: what one saves another restores, to the same bytes, and
// bytes it did not write (cut short, longer, a flag that is none) it refuses.
template <class Format>
void ExpectStateBytesKept(const std::string& log, run::LogFormat format_row) {
  platform::MemoryDos dos;
  dos.AddDirectory("C:\\IN");
  run::Settings settings;
  settings.InboundDir = "C:\\IN";
  settings.LogFormat = format_row;
  ScanState state;
  Format read(FormatContext{dos, state, settings});
  for (std::string_view rest = log; !rest.empty();) {
    const std::size_t end = rest.find('\n');
    (void)read.ExamineLine(rest.substr(0, end), false);
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
  }
  std::string bytes;
  read.SaveState(bytes);
  Format restored(FormatContext{dos, state, settings});
  ASSERT_TRUE(restored.RestoreState(bytes));
  std::string again;
  restored.SaveState(again);
  EXPECT_EQ(again, bytes);
  const std::vector<std::string> spoiled = {bytes.substr(0, bytes.size() - 1), bytes + '\1',
                                            std::string(bytes.size(), '\xff'), ""};
  for (const std::string& bad : spoiled) {
    SCOPED_TRACE(bad.size());
    Format refused(FormatContext{dos, state, settings});
    EXPECT_FALSE(refused.RestoreState(bad));
  }
}

TEST(JournalState, KeepsEachFormatsStateInBytesOfItsOwn) {
  {
    SCOPED_TRACE("FrontDoor");
    ExpectStateBytesKept<FrontDoorLog>(
        "----------  Sun 05 May 91, FrontDoor 2.00\n+ 04:30:25  Night Owl  2:250/99@fidonet\n"
        "= 04:30:25  SYSOP: Pete Rask\n",
        run::LogFormat::FrontDoor);
  }
  {
    SCOPED_TRACE("binkd");
    ExpectStateBytesKept<BinkdLog>(
        BinkdLine("7", "incoming session with hub.example [192.0.2.10]") +
            BinkdLine("7", "addr: 2:250/11@fidonet") + BinkdLine("7", "addr: 2:250/12@fidonet") +
            BinkdLine("7", "pwd protected session (MD5)") +
            BinkdLine("7", "A.PKT -> C:\\IN\\A0.PKT") + BinkdLine("8", "call to 2:250/99@fidonet") +
            BinkdLine("9", "B.PKT -> C:\\ELSEWHERE\\B.PKT"),
        run::LogFormat::Binkd);
  }
}

}  // namespace
}  // namespace kestrane::logscan
