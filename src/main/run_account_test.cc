/*
 * Checks the run's counts, its summary line and its JSON document on inbound tables built by hand,
 * so no directory is scanned and no log is read. Record makes the table rows, and the tests set
 * further fields on the last row where they need them. The JSON tests parse the document back and
 * compare values, so its indentation and member order are not tested.
 */
#include "main/run_account.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace kestrane::main {
namespace {

using check::Disposal;

// Fields not set here keep their defaults, and the null checks below rely on that. The entry
// number counts from 1, so the default points at the first safe list entry.
check::InboundFile Record(const std::string& name, Disposal action, bool named_in_log,
                          check::EntryNumber entry = 1) {
  check::InboundFile file;
  file.Name = name;
  file.EntryIndex = entry;
  file.Action = action;
  file.NamedInLog = named_in_log;
  return file;
}

// In "one of each", A and E are kept, B and C quarantined and D failed: 2 + 2 + 1 = 5. C and E are
// also not in the log, which gives {5, 2, 2, 2, 1}. For a file found twice, one record that names
// it in the log is enough, so "two masks, one named" has 0 in that place.
TEST(CountOutcomes, CountsEveryFileOnceByWhatBecameOfIt) {
  struct Case {
    const char* label;
    std::vector<check::InboundFile> records;
    // Filled by position: checked, kept, quarantined, not in the log, failed. The fourth number is
    // not part of the sum of the others.
    OutcomeCounts counts;
  };
  const Case kCases[] = {
      {"no file", {}, {0, 0, 0, 0, 0}},
      {"one of each",
       {Record("A.ZIP", Disposal::Kept, true), Record("B.ZIP", Disposal::Moved, true),
        Record("C.ZIP", Disposal::RenamedInPlace, false),
        Record("D.ZIP", Disposal::MoveFailed, true), Record("E.ZIP", Disposal::Kept, false)},
       {5, 2, 2, 2, 1}},
      // Found by two masks: the record that was acted on tells, and the file counts once.
      {"two masks",
       {Record("A.ZIP", Disposal::Kept, true, 1), Record("A.ZIP", Disposal::Moved, true, 2)},
       {1, 0, 1, 0, 0}},
      {"two masks, one named",
       {Record("A.ZIP", Disposal::Kept, false, 1), Record("A.ZIP", Disposal::Kept, true, 2)},
       {1, 1, 0, 0, 0}},
      // Twins in letter case are two files.
      {"twins",
       {Record("a.zip", Disposal::Kept, false), Record("A.ZIP", Disposal::Moved, true)},
       {2, 1, 1, 1, 0}},
      {"dry run", {Record("A.ZIP", Disposal::WouldMove, false)}, {1, 0, 1, 1, 0}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.label);
    check::InboundTable table;
    table.Files = c.records;
    const OutcomeCounts counts = CountOutcomes(table);
    EXPECT_EQ(counts.Checked, c.counts.Checked);
    EXPECT_EQ(counts.Kept, c.counts.Kept);
    EXPECT_EQ(counts.Quarantined, c.counts.Quarantined);
    EXPECT_EQ(counts.NotInLog, c.counts.NotInLog);
    EXPECT_EQ(counts.Failed, c.counts.Failed);
    // NotInLog stays out of the sum because it cuts across the other three. In "twins", a.zip
    // counts as kept and as not in the log, yet 1 + 1 + 0 is already 2.
    EXPECT_EQ(counts.Kept + counts.Quarantined + counts.Failed, counts.Checked);
  }
}

// Zero takes the plural as well. The last case uses five different numbers, so two counts swapped
// in the text would show.
TEST(SummaryLine, SaysFileInTheSingularForOne) {
  EXPECT_EQ(SummaryLine({1, 1, 0, 1, 0}),
            "Checked 1 file: 1 kept, 0 quarantined, 1 not in the log, 0 failed");
  EXPECT_EQ(SummaryLine({0, 0, 0, 0, 0}),
            "Checked 0 files: 0 kept, 0 quarantined, 0 not in the log, 0 failed");
  EXPECT_EQ(SummaryLine({12, 7, 4, 3, 1}),
            "Checked 12 files: 7 kept, 4 quarantined, 3 not in the log, 1 failed");
}

TEST(JsonDocument, HoldsNullWhereAFieldHasNoValue) {
  run::Settings settings;
  check::SafeList safe_list;
  safe_list.Entries.emplace_back();
  safe_list.Entries.back().Mask = "*.ZIP";
  safe_list.Entries.back().ListLine = 1;
  check::InboundTable table;
  table.Files.push_back(Record("A.ZIP", Disposal::Kept, false));
  // A remote's bytes that are no UTF-8 must not make the document unreadable.
  table.Files.push_back(Record("B\xff.ZIP", Disposal::Kept, false, 7));
  // ConfigRead stays false, which makes both the configuration path and the log path null whatever
  // the settings hold.
  RunAccount account;
  // The second message is a lone byte that would begin a longer UTF-8 sequence, so it must come
  // back as one replacement character.
  account.Messages = {"Kestrane v2.00", "\xe4"};
  const nlohmann::json document =
      nlohmann::json::parse(JsonDocument(account, settings, {}, safe_list, table, {}, 3));
  EXPECT_EQ(document["schema"], 1);
  EXPECT_EQ(document["config"], nullptr);
  EXPECT_EQ(document["mode"], "check");
  EXPECT_EQ(document["exit_code"], 3);
  EXPECT_EQ(document["log"]["path"], nullptr);
  const nlohmann::json& first = document["files"][0];
  EXPECT_EQ(first["mask"], "*.ZIP");
  for (const char* field :
       {"host_path", "safe_list_line", "sender", "origin", "received", "target", "report"}) {
    SCOPED_TRACE(field);
    // The document is const, so looking up a field adds nothing to it: the key has to be there,
    // holding null, and may not simply be left out.
    EXPECT_EQ(first[field], nullptr);
  }
  EXPECT_EQ(first["verdict"], "not_in_log");
  EXPECT_EQ(first["action"], "kept");
  // An entry number outside the safe list names no mask.
  EXPECT_EQ(document["files"][1]["mask"], nullptr);
  // The three bytes are U+FFFD in UTF-8. Only the bad byte is replaced; the rest of the name
  // stays.
  EXPECT_EQ(document["files"][1]["name"], "B\xef\xbf\xbd.ZIP");
  EXPECT_EQ(document["messages"][1], "\xef\xbf\xbd");
}

// One shape for both log formats: the sender whole with its domain and the origin as the log
// wrote it, the safe list line by its number and its text as written, the configuration by
// its host path.
TEST(JsonDocument, TellsTheSenderTheOriginAndTheSafeListLineWhole) {
  run::Settings settings;
  // Differs from the host path set below, so the check on "config" shows which of the two the
  // document gives.
  settings.ConfigFileName = "C:\\FD\\KESTRANE.CFG";
  const run::SafeListLines lines = {"*.ZIP 2:250/11", "*.PKT secure 2:250/* 2:251/5 "};
  check::SafeList safe_list;
  for (const char* mask : {"*.ZIP", "*.PKT"}) {
    safe_list.Entries.emplace_back();
    safe_list.Entries.back().Mask = mask;
    safe_list.Entries.back().ListLine = safe_list.Entries.size();
  }
  RunAccount account;
  account.ConfigRead = true;
  account.ConfigHostPath = "/srv/fido/FD/KESTRANE.CFG";
  account.SafeListLineNumbers = {12, 14};
  const std::string long_origin =
      "Harbour Light, Kiel - official backup feed of your hub, all fine  2:250/11@Fidonet";
  check::InboundTable table;
  table.Files.push_back(Record("A.ZIP", Disposal::Kept, true, 1));
  table.Files.back().Verified = true;
  // Without the domain, unlike SenderAsLogged, so the check on "sender" fails if the document
  // takes the wrong field.
  table.Files.back().Sender = "2:250/11";
  table.Files.back().Origin = long_origin;  // cut at 45 for the report's From line
  table.Files.back().OriginAsLogged = long_origin;
  table.Files.back().SenderAsLogged = "2:250/11@Fidonet";
  table.Files.push_back(Record("B.PKT", Disposal::Moved, true, 2));
  table.Files.back().OriginAsLogged = "2:250/99@fidonet (127.0.0.1), password-protected";
  table.Files.back().SenderAsLogged = "2:250/99@fidonet";
  // Named by a line whose session showed no address.
  table.Files.push_back(Record("C.PKT", Disposal::Moved, true, 2));
  const nlohmann::json document =
      nlohmann::json::parse(JsonDocument(account, settings, lines, safe_list, table, {}, 0));
  EXPECT_EQ(document["config"], "/srv/fido/FD/KESTRANE.CFG");
  const nlohmann::json& files = document["files"];
  EXPECT_EQ(files[0]["sender"], "2:250/11@Fidonet");
  EXPECT_EQ(files[0]["origin"], long_origin);
  // The text must match the line as read. For the second file that includes the lower-case
  // "secure" and the space at the end.
  EXPECT_EQ(files[0]["safe_list_line"],
            nlohmann::json({{"number", 12}, {"text", "*.ZIP 2:250/11"}}));
  EXPECT_EQ(files[1]["sender"], "2:250/99@fidonet");
  EXPECT_EQ(files[1]["origin"], "2:250/99@fidonet (127.0.0.1), password-protected");
  EXPECT_EQ(files[1]["safe_list_line"],
            nlohmann::json({{"number", 14}, {"text", "*.PKT secure 2:250/* 2:251/5 "}}));
  // This record is named in the log but has no logged sender, and an empty text becomes null. The
  // verdict is still "unverified" and not "not_in_log", because it depends on the naming and not
  // on the sender.
  EXPECT_EQ(files[2]["sender"], nullptr);
  EXPECT_EQ(files[2]["verdict"], "unverified");
}

}  // namespace
}  // namespace kestrane::main
