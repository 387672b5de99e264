/*
 * Runs ScanInbound against a DOS kept in memory and compares the records, the console output and
 * the searches made with what each case expects. The fixture shares one DOS, console, settings,
 * safe list and table: a test first adds files, changes settings or plants a failure, then calls
 * Scan, which builds the safe list from raw lines, runs the search and reduces the table to
 * comparable records. ScanInbound appends to the table and does not clear it, so Scan is called
 * once in a test; the tests that loop over cases build fresh objects for each case.
 */
#include "check/inbound_scan.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/memory_dos.h"
#include "run/run_end.h"
#include "support/rig.h"

namespace kestrane::check {
namespace {

using testing::EndOf;

// No backslash at the end, because ScanInbound puts one between the directory and the mask.
constexpr char kInbound[] = "C:\\FD\\IN";

struct Record {
  std::string name;
  EntryNumber entry = 0;
  std::int64_t size = 0;
  friend bool operator==(const Record&, const Record&) = default;
};

// GoogleTest finds this by argument lookup in the namespace of Record and uses it to show records
// when a comparison fails.
void PrintTo(const Record& r, std::ostream* os) {
  *os << r.name << " #" << r.entry << " (" << r.size << ")";
}

class ScanInboundTest : public ::testing::Test {
 protected:
  ScanInboundTest() {
    settings_.InboundDir = kInbound;
    // The directory must exist even when a test adds no file: a search that reports a missing path
    // ends the run.
    dos_.AddDirectory(kInbound);
  }

  // Files go under kInbound whatever settings_ says. The default size is the 100 seen in the
  // expected records.
  void AddFile(const std::string& name, std::int64_t size = 100,
               std::uint8_t attributes = platform::kArchive) {
    dos_.AddFile(std::string(kInbound) + "\\" + name, size, attributes);
  }

  std::vector<Record> Scan(const std::vector<std::string>& lines) {
    run::SafeListLines raw;
    for (const std::string& line : lines) {
      raw.emplace_back(line);
    }
    BuildSafeList(raw, safe_list_);
    ScanInbound(dos_, console_, settings_, safe_list_, table_);
    std::vector<Record> records;
    for (std::size_t i = 1; i <= table_.Count(); ++i) {
      const InboundFile& file = table_.File(i);
      // The scan must leave these fields at their defaults.
      EXPECT_FALSE(file.Verified);
      EXPECT_TRUE(file.Origin.empty());
      EXPECT_TRUE(file.Time.empty());
      records.push_back({file.Name, file.EntryIndex, file.Size});
    }
    return records;
  }

  // Members are built in the order declared, so dos_ has to stand before console_, which is built
  // from it.
  platform::MemoryDos dos_;
  run::Console console_{dos_};
  run::Settings settings_;
  SafeList safe_list_;
  InboundTable table_;
};

TEST_F(ScanInboundTest, WritesOnlyTheCheckingLinesWhenNothingMatches) {
  AddFile("README.TXT");
  EXPECT_TRUE(Scan({"*.ZIP 9:1/1", "*.PKT"}).empty());
  EXPECT_EQ(dos_.Output(), "Checking C:\\FD\\IN......\r\n\r\n");
}

// With an empty setting the pattern becomes "\*.ZIP". The scan must take this as a search without
// a match and not end the run.
TEST_F(ScanInboundTest, WritesTheCheckingLinesWithoutAnInboundDirectory) {
  settings_.InboundDir.Clear();
  EXPECT_TRUE(Scan({"*.ZIP"}).empty());
  EXPECT_EQ(dos_.Output(), "Checking ......\r\n\r\n");
}

// A directory that is missing or cannot be listed must not "check" nothing and end as if
// all were well: the run ends as the run-time error of the search, after the checking line.
TEST_F(ScanInboundTest, EndsTheRunWhenTheDirectoryIsMissingOrCannotBeListed) {
  struct Case {
    std::string what;
    platform::DosError injected;  // 0: the directory is really missing
    std::uint16_t code;
  };
  const Case kCases[] = {
      {"missing", 0, platform::kPathNotFound},
      {"path not found", platform::kPathNotFound, platform::kPathNotFound},
      {"access denied", platform::kAccessDenied, platform::kAccessDenied},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    platform::MemoryDos dos;
    // This file matches the mask, so an empty table in the two injected cases comes from the
    // failed search and not from a lack of files.
    dos.AddFile("C:\\FD\\IN\\0001ABCD.MO1", 10);
    run::Console console{dos};
    run::Settings settings;
    settings.InboundDir = c.injected == 0 ? "C:\\FD\\NOWHERE" : kInbound;
    if (c.injected != 0) {
      dos.FailNext(platform::DosOp::FindFirst, c.injected);
    }
    run::SafeListLines raw{Line("*.MO?")};
    SafeList list;
    BuildSafeList(raw, list);
    InboundTable table;
    const run::RunEnd end = EndOf([&] { ScanInbound(dos, console, settings, list, table); });
    EXPECT_TRUE(end.RunTimeError);
    EXPECT_EQ(end.ErrorCode, c.code);
    // The checking lines are written before the first search, so they appear even when that search
    // ends the run.
    EXPECT_EQ(dos.Output(), "Checking " + settings.InboundDir.str() + "......\r\n\r\n");
    EXPECT_EQ(table.Count(), 0U);
  }
}

TEST_F(ScanInboundTest, SearchesOncePerEntryWithTheDirectoryAsConfigured) {
  // The configured backslash stays and ScanInbound adds its own, so the patterns below hold two.
  // ARCMAIL makes seven searches and "*.pkt" the eighth, in its own letter case.
  settings_.InboundDir = "C:\\FD\\IN\\";
  (void)Scan({"ARCMAIL 9:1/1", "*.pkt"});
  std::vector<std::string> searches;
  for (const std::string& call : dos_.Calls()) {
    if (call.starts_with("FindFirst")) {
      searches.push_back(call);
    }
  }
  const std::vector<std::string> expected = {
      "FindFirst C:\\FD\\IN\\\\*.MO?", "FindFirst C:\\FD\\IN\\\\*.TU?",
      "FindFirst C:\\FD\\IN\\\\*.WE?", "FindFirst C:\\FD\\IN\\\\*.TH?",
      "FindFirst C:\\FD\\IN\\\\*.FR?", "FindFirst C:\\FD\\IN\\\\*.SA?",
      "FindFirst C:\\FD\\IN\\\\*.SU?", "FindFirst C:\\FD\\IN\\\\*.pkt"};
  EXPECT_EQ(searches, expected);
}

TEST_F(ScanInboundTest, RecordsAFileOnceForEveryEntryThatMatchesIt) {
  AddFile("0001ABCD.MO1", 1200);
  // Records are not merged by name: each entry keeps its own, since the entry number decides which
  // node list applies to the file.
  EXPECT_EQ(Scan({"*.MO? 9:1/1", "*.* 9:1/2"}),
            (std::vector<Record>{{"0001ABCD.MO1", 1, 1200}, {"0001ABCD.MO1", 2, 1200}}));
}

TEST_F(ScanInboundTest, MatchesByTheDosWildcardRules) {
  struct Case {
    std::string mask;
    std::string name;
    bool found;
  };
  // A "?" at the end may match nothing, so "*.MO?" finds "0001ABCD.MO". The extension begins at
  // the last dot, and a mask without a dot finds only names without an extension.
  const Case kCases[] = {
      {"*.MO?", "0001ABCD.MO1", true},
      {"*.MO?", "0001ABCD.MO", true},
      {"*.MO?", "X.MO1", true},
      {"*.MO?", "X.MOX1", false},
      {"*.MO?", "0001ABCD.TU0", false},
      {"*.MO?", "0001abcd.mo1", true},
      {"*.mo?", "0001ABCD.MO1", true},
      {"*.ZIP", "NOTE.ZIP.TXT", false},
      {"*.ZIP", "archive.of.today.zip", true},
      {"*.*", "NOEXT", true},
      {"*", "NOEXT", true},
      {"*", "A.ZIP", false},
      {"????????.PKT", "1234ABCD.PKT", true},
      {"????????.PKT", "123456789.PKT", false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.mask + " / " + c.name);
    platform::MemoryDos dos;
    dos.AddFile(std::string(kInbound) + "\\" + c.name, 10);
    run::Console console(dos);
    run::SafeListLines lines = {Line(c.mask)};
    SafeList safe_list;
    BuildSafeList(lines, safe_list);
    InboundTable table;
    ScanInbound(dos, console, settings_, safe_list, table);
    // ASSERT leaves the test on a mismatch; with EXPECT, File(1) on an empty table would abort the
    // whole test program.
    ASSERT_EQ(table.Count(), c.found ? 1U : 0U);
    if (c.found) {
      EXPECT_EQ(table.File(1).Name, c.name);
    }
  }
}

// Hidden and system files and directories stay out even when their names match; a read-only file,
// one without the archive bit and an empty one are all recorded.
TEST_F(ScanInboundTest, FindsOrdinaryFilesOnly) {
  AddFile("HIDDEN.ZIP", 10, platform::kArchive | platform::kHidden);
  AddFile("SYSTEM.ZIP", 10, platform::kArchive | platform::kSystem);
  AddFile("READONLY.ZIP", 20, platform::kArchive | platform::kReadOnly);
  AddFile("NOARCH.ZIP", 30, 0);
  AddFile("EMPTY.ZIP", 0);
  dos_.AddDirectory(std::string(kInbound) + "\\SUBDIR.ZIP");
  EXPECT_EQ(
      Scan({"*.ZIP"}),
      (std::vector<Record>{{"READONLY.ZIP", 1, 20}, {"NOARCH.ZIP", 1, 30}, {"EMPTY.ZIP", 1, 0}}));
}

TEST_F(ScanInboundTest, GroupsRecordsByEntryInTheSearchOrder) {
  AddFile("B.PKT", 1);
  AddFile("0001ABCD.TU0", 2);
  AddFile("A.PKT", 3);
  AddFile("0001ABCD.MO1", 4);
  AddFile("Z.TIC", 5);
  // ARCMAIL takes entries 1 to 7, so "*.PKT" is entry 8 and "*.TIC" entry 9. Within an entry the
  // search order stays: B.PKT was added before A.PKT and is not sorted behind it.
  EXPECT_EQ(Scan({"ARCMAIL 9:1/1", "*.PKT 9:1/2", "*.TIC"}),
            (std::vector<Record>{{"0001ABCD.MO1", 1, 4},
                                 {"0001ABCD.TU0", 2, 2},
                                 {"B.PKT", 8, 1},
                                 {"A.PKT", 8, 3},
                                 {"Z.TIC", 9, 5}}));
}

TEST_F(ScanInboundTest, GoesOnToTheNextEntryAfterAFailedSearch) {
  AddFile("A.ZIP");
  AddFile("A.PKT");
  // Any refusal but a missing or unlistable directory ends only that entry's search.
  dos_.FailNext(platform::DosOp::FindFirst, platform::kFileNotFound);
  // The planted failure hits the search for "*.ZIP", so A.ZIP is missing from the result although
  // it is there.
  EXPECT_EQ(Scan({"*.ZIP", "*.PKT"}), (std::vector<Record>{{"A.PKT", 2, 100}}));
}

TEST_F(ScanInboundTest, KeepsTheRealNameBehindAnAlias) {
  AddFile("EVIL_X~1A2B.MO1");
  AddFile("PLAIN.MO1");
  dos_.SetHostName(std::string(kInbound) + "\\EVIL_X~1A2B.MO1", "EVIL|X.MO1");
  // Name keeps the alias, which is the name the DOS calls know; the real name appears in HostName
  // alone.
  EXPECT_EQ(Scan({"*.MO1 2:250/11"}),
            (std::vector<Record>{{"EVIL_X~1A2B.MO1", 1, 100}, {"PLAIN.MO1", 1, 100}}));
  EXPECT_EQ(table_.File(1).HostName, "EVIL|X.MO1");
  EXPECT_EQ(table_.File(2).HostName, "");
}

// GCC 12 takes its own inlined string code in "F" + std::to_string(i) for a copy of overlapping
// bytes ("accessing 9223372036854775810 or more bytes", -Wrestrict), a false alarm of
// that release; the warning is silenced here alone.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
#endif
TEST_F(ScanInboundTest, RecordsEveryMatchingFile) {
  std::vector<Record> expected;
  for (int i = 1; i <= 120; ++i) {
    const std::string name = "F" + std::to_string(i) + ".PKT";
    // The size equals the number in the name, so a record with the wrong size or out of order
    // shows up.
    AddFile(name, i);
    expected.push_back({name, 2, i});
  }
  AddFile("ONE.ZIP", 7);
  // ONE.ZIP is added last but belongs to entry 1, so its record comes before the 120 of entry 2.
  expected.insert(expected.begin(), {"ONE.ZIP", 1, 7});
  EXPECT_EQ(Scan({"*.ZIP", "*.PKT"}), expected);
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

}  // namespace
}  // namespace kestrane::check
