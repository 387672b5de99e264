/*
 * Runs the list, release and purge commands, and the register's JSON and clock-text helpers,
 * against an in-memory machine and state store. A test puts a file on the machine and commits a
 * matching row, may then disturb either one, calls a command, and compares the exit code, console
 * text, log, files and committed rows. The commands hold references to the fixture's machine,
 * store and settings, so a change made there reaches the next call. Tables of cases whose commands
 * change the machine build a new one for each case, so that no case sees what another left.
 */
#include "quarantine/commands.h"

#include <gtest/gtest.h>

#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/memory_dos.h"
#include "platform/memory_state_store.h"
#include "quarantine/register.h"
#include "quarantine/register_json.h"
#include "quarantine/sha256.h"
#include "support/rig.h"

namespace kestrane::quarantine {
namespace {

// Gives the message of the last line that ends in CR LF; text after that end is ignored. The first
// 12 characters are cut, so that a test can compare the message alone; a line of 12 characters or
// fewer comes back whole.
std::string LastLogLine(const std::string& log) {
  const std::size_t end = log.rfind("\r\n");
  if (end == std::string::npos) {
    return {};
  }
  // Searching from end - 1 passes over the line end just found, so this finds the one before it.
  // With none before it the line starts at 0, else 2 further on, past the CR LF.
  const std::size_t start = log.rfind("\r\n", end - 1);
  const std::string line = log.substr(start == std::string::npos ? 0 : start + 2,
                                      end - (start == std::string::npos ? 0 : start + 2));
  return line.size() > 12 ? line.substr(12) : line;
}

// A machine with the inbound and quarantine folders, the mailer log and a register.
struct System : testing::FdSystem {
  // The log starts as an existing empty file, so a refused command can be checked to have left it
  // at "". The configuration name is what the refusal for an unset STATE_FILE quotes.
  System() {
    dos.AddFile(kLogPath, "");
    settings.ConfigFileName = "C:\\FD\\KESTRANE.CFG";
  }

  // A held file: in quarantine under `current`, arrived as `arrival`, at `time`.
  platform::QuarantineRecord& Hold(const std::string& arrival, const std::string& current,
                                   const std::string& content,
                                   const std::string& time = "1991-05-01 10:00:00",
                                   const std::string& outcome = "moved",
                                   std::string_view reason = kUnlistedSender,
                                   const std::string& senders = "2:250/99") {
    platform::QuarantineRecord record;
    record.Time = time;
    record.InboundPath = In(arrival);
    record.CurrentPath = current;
    record.Outcome = outcome;
    record.Mask = "*.PKT";
    record.SafeListLine = "*.PKT SECURE 2:250/7";
    record.SafeListNumber = 7;
    record.Reason = std::string(reason);
    record.Senders = senders;
    record.Origin = "NIGHT OWL  2:250/99";
    record.Size = static_cast<std::int64_t>(content.size());
    // The hash is taken from the same bytes the file gets, so a release or purge accepts the file
    // until a test replaces it.
    record.Sha256 = Sha256Hex(content);
    dos.AddFile(current, content);
    EXPECT_EQ(testing::CommitRow(store, settings.StateFile.view(), record), "");
    rows.push_back(record);
    // The reference points into a vector that the next Hold may reallocate, so callers copy the Id
    // out in the same statement. The record was copied after the commit and carries the Id that
    // Row looks for.
    return rows.back();
  }

  // Looks in the committed rows, so a change that a command made but did not commit does not show.
  // An id that is not there gives an empty record, whose ReleasedTime and PurgedTime are both
  // empty.
  const platform::QuarantineRecord& Row(std::int64_t id) {
    for (const platform::QuarantineRecord& row : store.Committed()) {
      if (row.Id == id) {
        return row;
      }
    }
    // Static, because the caller gets a reference that must outlive this call.
    static const platform::QuarantineRecord kNone;
    return kNone;
  }

  platform::MemoryStateStore store;
  // Declared after store because it binds a reference to it; the other four come from the base,
  // which is built earlier.
  Commands commands{dos, store, console, activity, settings};
  // The rows as Hold committed them; commands do not update these copies, so later state is read
  // through Row or store.Committed().
  std::vector<platform::QuarantineRecord> rows;
};

class CommandsTest : public ::testing::Test, public System {};

// The rows are committed oldest first, and the expected list is the reverse. ListQuarantine does
// not sort: it prints rows in the order the store's Records gives them.
TEST_F(CommandsTest, ListsNewestFirstUnderAHeaderInAlignedColumns) {
  Hold("A.PKT", "C:\\FD\\BAD\\A.PKT", "aaa", "1991-05-01 10:00:00");
  // The empty sender text is what the list has to show as -unknown-.
  Hold("LONGNAME.PKT", "C:\\FD\\BAD\\LONGNAME.PKT", "l", "1991-05-01 11:00:00", "moved", kNotInLog,
       "");
  // Two senders make the widest FROM cell, 17 columns, so every other cell of that column, the
  // header included, is padded to 19 with the two blanks between columns.
  Hold("C.PKT", "C:\\FD\\IN\\C.PKT", "c", "1991-05-01 12:00:00", "move_failed", kUnprotectedSession,
       "2:250/99 2:250/98");
  Hold("B.PKT", "C:\\FD\\BAD\\B~1.PKT", "bbb", "1991-05-02 10:00:00");
  Hold("R.PKT", "C:\\FD\\BAD\\R.PKT", "r", "1991-05-03 10:00:00", "renamed_in_place");
  // The row stays while its file goes, which turns its WHERE cell into "gone".
  ASSERT_EQ(dos.Delete("C:\\FD\\BAD\\A.PKT"), platform::kNoError);
  ASSERT_EQ(ReleaseFile(commands, "R.PKT"), kCommandDone);
  // Drops the line the release has just written, so that only the list is compared.
  dos.ClearOutput();
  EXPECT_EQ(ListQuarantine(commands), kCommandDone);
  EXPECT_EQ(dos.Output(),
            "NAME          ARRIVED AS    QUARANTINED          REASON               FROM        "
            "       OUTCOME           WHERE\r\n"
            "R.PKT         R.PKT         1991-05-03 10:00:00  unlisted sender      2:250/99    "
            "       renamed in place  C:\\FD\\IN\\R.PKT (released 1991-05-05 02:04:09)\r\n"
            "B~1.PKT       B.PKT         1991-05-02 10:00:00  unlisted sender      2:250/99    "
            "       moved             C:\\FD\\BAD\\B~1.PKT\r\n"
            "C.PKT         C.PKT         1991-05-01 12:00:00  unprotected session  2:250/99 "
            "2:250/98  move failed       C:\\FD\\IN\\C.PKT\r\n"
            "LONGNAME.PKT  LONGNAME.PKT  1991-05-01 11:00:00  not in the log       -unknown-   "
            "       moved             C:\\FD\\BAD\\LONGNAME.PKT\r\n"
            "A.PKT         A.PKT         1991-05-01 10:00:00  unlisted sender      2:250/99    "
            "       moved             gone\r\n");
}

// No plain text may keep an underscore, which would show a stored code to the sysop. The last
// check covers a word outside the table, whose underscores become blanks.
TEST(PlainWords, SaysEveryStoredWordInPlainWords) {
  for (const RegisterWord& word : kRegisterWords) {
    SCOPED_TRACE(word.Code);
    EXPECT_EQ(PlainWords(word.Code), word.Plain);
    EXPECT_EQ(word.Plain.find('_'), std::string_view::npos);
  }
  // A word of a later Kestrane.
  EXPECT_EQ(PlainWords("forged_origin"), "forged origin");
}

TEST_F(CommandsTest, ListsAnEmptyRegister) {
  EXPECT_EQ(ListQuarantine(commands), kCommandDone);
  EXPECT_EQ(dos.Output(), "The quarantine register holds no file\r\n");
}

TEST_F(CommandsTest, ListsAsJsonData) {
  Hold("A.PKT", "C:\\FD\\BAD\\A.PKT", "aaa");
  commands.Json = true;
  EXPECT_EQ(ListQuarantine(commands), kCommandDone);
  // Parsing the whole output also shows that nothing but the document was written: with Json set,
  // the command returns before it builds the table.
  const nlohmann::json document = nlohmann::json::parse(dos.Output());
  EXPECT_EQ(document["schema"], 1);
  EXPECT_EQ(document["version"], "2.00");
  EXPECT_EQ(document["mode"], "quarantine");
  EXPECT_EQ(document["state_file"], "C:\\FD\\STATE.DB");
  ASSERT_EQ(document["files"].size(), 1u);
  const nlohmann::json& file = document["files"][0];
  EXPECT_EQ(file["name"], "A.PKT");
  EXPECT_EQ(file["current_path"], "C:\\FD\\BAD\\A.PKT");
  EXPECT_EQ(file["present"], true);
  EXPECT_EQ(file["reason"], "unlisted_sender");
  EXPECT_EQ(file["safe_list_line"],
            (nlohmann::json{{"number", 7}, {"text", "*.PKT SECURE 2:250/7"}}));
  // The row stores its senders as one text with blanks between them; the document splits it into
  // an array.
  EXPECT_EQ(file["senders"], nlohmann::json::array({"2:250/99"}));
  EXPECT_EQ(file["sha256"], Sha256Hex("aaa"));
  EXPECT_TRUE(file["report"].is_null());
  EXPECT_TRUE(file["released"].is_null());
}

// A remote chooses the names and texts a row holds: any bytes make a document that parses,
// with U+FFFD for what is no UTF-8, and a row of an earlier Kestrane has no line number.
TEST(ListDocument, WritesAnyBytesAsAValidDocument) {
  // FF and FE occur nowhere in UTF-8, C3 lacks its second byte, and E2 82 is a three-byte
  // character cut short; the fourth text is valid and must pass unchanged. The last one needs its
  // length of 6, since a plain literal would end at the NUL.
  const std::string kBytes[] = {"\xff\xfe.PKT", "A\xc3.PKT", "\xe2\x82", "ok \xc3\xa9",
                                std::string("NUL\0IN", 6)};
  for (const std::string& bytes : kBytes) {
    SCOPED_TRACE(::testing::PrintToString(bytes));
    ShownRow shown;
    shown.Row.InboundPath = "C:\\IN\\" + bytes;
    shown.Row.CurrentPath = "C:\\BAD\\" + bytes;
    shown.Row.Origin = bytes;
    shown.Row.Senders = bytes + " 2:250/99";
    shown.Row.SafeListLine = bytes;
    // The bytes serve as the state file's path as well, so the document's own fields are tried
    // along with the row's.
    const nlohmann::json document = nlohmann::json::parse(ListDocument(bytes, {shown}));
    const nlohmann::json& file = document["files"][0];
    EXPECT_TRUE(file["safe_list_line"]["number"].is_null());
    const std::string name = file["name"];
    EXPECT_EQ(name.find('\xff'), std::string::npos);
    if (bytes == "ok \xc3\xa9") {
      EXPECT_EQ(name, bytes);
    }
    if (bytes == "\xff\xfe.PKT") {
      // Each of the two bad bytes gets its own U+FFFD, written EF BF BD in UTF-8, and the rest of
      // the name stays.
      EXPECT_EQ(name, "\xef\xbf\xbd\xef\xbf\xbd.PKT");
    }
  }
}

TEST_F(CommandsTest, RefusesEveryCommandWithoutAStateFile) {
  // The commands were built earlier but hold a reference to these settings, so they see the empty
  // path and refuse before the store is opened.
  settings.StateFile.Clear();
  EXPECT_EQ(ListQuarantine(commands), kCommandRefused);
  EXPECT_EQ(ReleaseFile(commands, "A.PKT"), kCommandRefused);
  EXPECT_EQ(PurgeQuarantine(commands, 1), kCommandRefused);
  EXPECT_EQ(dos.ErrorOutput(),
            "kestrane: STATE_FILE is not set in C:\\FD\\KESTRANE.CFG\n"
            "kestrane: STATE_FILE is not set in C:\\FD\\KESTRANE.CFG\n"
            "kestrane: STATE_FILE is not set in C:\\FD\\KESTRANE.CFG\n");
}

TEST_F(CommandsTest, ReleasesByEitherNameInAnyLetterCase) {
  // The first name matches only in FindHeld's second pass, by arrival name, because the file is
  // called A~1.PKT in quarantine; the other two match in the first pass. A release uses up the
  // held row, so each name gets its own machine and store.
  for (const std::string asked : {"a.pkt", "A~1.PKT", "a~1.pkt"}) {
    SCOPED_TRACE(asked);
    platform::MemoryDos machine;
    machine.AddDirectory("C:\\FD\\IN");
    machine.AddFile(kLogPath, "");
    run::Console own_console{machine};
    report::ActivityLog own_activity{machine, own_console, settings};
    platform::MemoryStateStore own_store;
    Commands own{machine, own_store, own_console, own_activity, settings};
    platform::QuarantineRecord record;
    record.InboundPath = "C:\\FD\\IN\\A.PKT";
    record.CurrentPath = "C:\\FD\\BAD\\A~1.PKT";
    // Release compares this hash with the file's content; without it the row would be refused as
    // changed.
    record.Sha256 = Sha256Hex("aaa");
    machine.AddFile(record.CurrentPath, "aaa");
    ASSERT_EQ(testing::CommitRow(own_store, "x", record), "");
    EXPECT_EQ(ReleaseFile(own, asked), kCommandDone);
    EXPECT_EQ(machine.Content("C:\\FD\\IN\\A.PKT"), "aaa");
    EXPECT_FALSE(machine.Exists("C:\\FD\\BAD\\A~1.PKT"));
    EXPECT_EQ(machine.Output(), "Released A.PKT by the sysop\r\n");
    EXPECT_EQ(LastLogLine(machine.Content(kLogPath)), "Released A.PKT by the sysop");
    ASSERT_EQ(own_store.Committed().size(), 1u);
    EXPECT_EQ(own_store.Committed().front().CurrentPath, "C:\\FD\\IN\\A.PKT");
    EXPECT_EQ(own_store.Committed().front().ReleasedTime, "1991-05-05 02:04:09");
  }
}

// Rows are searched newest first, once by quarantine name and then again by arrival name. In the
// first pass A~1.PKT does not match and A.PKT does, so the older row wins, although the arrival
// name alone would have picked the newer.
TEST_F(CommandsTest, ReleasesByTheNameInQuarantineThenTheNewestOfAnArrivalName) {
  const std::int64_t older = Hold("A.PKT", "C:\\FD\\BAD\\A.PKT", "old").Id;
  const std::int64_t newer = Hold("A.PKT", "C:\\FD\\BAD\\A~1.PKT", "new").Id;
  // "A.PKT" is the older one's name in quarantine, which decides before the arrival name.
  EXPECT_EQ(ReleaseFile(commands, "A.PKT"), kCommandDone);
  EXPECT_EQ(dos.Content("C:\\FD\\IN\\A.PKT"), "old");
  EXPECT_NE(Row(older).ReleasedTime, "");
  EXPECT_EQ(Row(newer).ReleasedTime, "");
  // Frees the inbound name, since the second release has the same target and would otherwise be
  // refused as taken.
  ASSERT_EQ(dos.Rename("C:\\FD\\IN\\A.PKT", "C:\\FD\\A.PKT"), platform::kNoError);
  // The older row is now released and no longer counts as held, so only the newer row's arrival
  // name is left to match.
  EXPECT_EQ(ReleaseFile(commands, "a.pkt"), kCommandDone);
  EXPECT_EQ(dos.Content("C:\\FD\\IN\\A.PKT"), "new");
  EXPECT_NE(Row(newer).ReleasedTime, "");
}

TEST_F(CommandsTest, RefusesAReleaseItCannotDoCleanly) {
  struct Case {
    std::string name;
    // Runs after Hold, so it can replace the held file or make the store fail once the row is
    // already committed.
    std::function<void(System&)> arrange;
    std::string error;
  };
  const Case kCases[] = {
      {"not held", [](System&) {}, "kestrane: X.PKT is not held in quarantine\n"},
      {"name taken", [](System& t) { t.dos.AddFile("C:\\FD\\IN\\X.PKT", "someone else's"); },
       "kestrane: C:\\FD\\IN\\X.PKT is taken: X.PKT not released\n"},
      {"content changed",
       [](System& t) {
         // A failed ASSERT leaves only this lambda, not the test around it.
         ASSERT_EQ(t.dos.Delete("C:\\FD\\BAD\\X.PKT"), platform::kNoError);
         t.dos.AddFile("C:\\FD\\BAD\\X.PKT", "changed");
       },
       "kestrane: C:\\FD\\BAD\\X.PKT has changed since it was quarantined: not released\n"},
      {"store not opened", [](System& t) { t.store.FailOpen("file is not a database"); },
       "kestrane: State file C:\\FD\\STATE.DB not used: file is not a database\n"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    System t;
    if (c.name != "not held") {
      t.Hold("X.PKT", "C:\\FD\\BAD\\X.PKT", "xxx");
    }
    c.arrange(t);
    // Taken after arrange, so the file is compared with what the command found there, "changed" in
    // the case of other content, and not with what Hold wrote.
    const std::string quarantined = t.dos.Exists("C:\\FD\\BAD\\X.PKT")
                                        ? t.dos.Content("C:\\FD\\BAD\\X.PKT")
                                        : std::string("(none)");
    EXPECT_EQ(ReleaseFile(t.commands, "X.PKT"), kCommandRefused);
    EXPECT_EQ(t.dos.ErrorOutput(), c.error);
    EXPECT_EQ(t.dos.Output(), "");
    EXPECT_EQ(t.dos.Content(kLogPath), "");
    if (quarantined != "(none)") {
      EXPECT_EQ(t.dos.Content("C:\\FD\\BAD\\X.PKT"), quarantined);
    }
    for (const platform::QuarantineRecord& row : t.store.Committed()) {
      EXPECT_EQ(row.ReleasedTime, "");
    }
  }
}

// Another process puts a file at the quarantined name after the release or purge read the
// file, just before it would rename, copy back or delete it.
TEST_F(CommandsTest, ChangesNothingWhenTheFileIsSwappedAfterItWasRead) {
  struct Case {
    std::string name;
    std::string current;  // where the file is held
    std::string outcome;
    bool purge;
    int checks_before_swap;  // identity checks that still see the file read
    std::string error;
  };
  // The count follows the StillAtItsPath calls on each path. A rename, a release in place and a
  // delete have one check before them, so the swap comes at the first. A release from D: passes
  // that check, finds that a rename cannot cross drives, copies, and checks again before deleting
  // the source, so the swap comes at the second.
  const Case kCases[] = {
      {"release", "C:\\FD\\BAD\\X.PKT", "moved", false, 0,
       "kestrane: C:\\FD\\BAD\\X.PKT changed while it was being released: not released\n"},
      {"release where its move failed", "C:\\FD\\IN\\X.PKT", "move_failed", false, 0,
       "kestrane: C:\\FD\\IN\\X.PKT changed while it was being released: not released\n"},
      {"release copied from another drive", "D:\\BAD\\X.PKT", "moved", false, 1,
       "kestrane: D:\\BAD\\X.PKT changed while it was being released: not released\n"},
      {"purge", "C:\\FD\\BAD\\X.PKT", "moved", true, 0,
       "kestrane: C:\\FD\\BAD\\X.PKT changed while it was being purged: kept\n"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    System t;
    t.dos.AddDrive('D');
    // The old date puts the row well before the limit of a one-day purge, so the purge reaches the
    // identity check.
    t.Hold("X.PKT", c.current, "xxx", "1991-01-01 00:00:00", c.outcome);
    const std::string away = c.current.substr(0, c.current.rfind('\\')) + "\\AWAY.PKT";
    const std::function<void()> swap = [&t, &c, &away] {
      ASSERT_EQ(t.dos.Rename(c.current, away), platform::kNoError);
      // With equal bytes the hash cannot tell the two files apart; only the identity taken at the
      // open can.
      t.dos.AddFile(c.current, "xxx");  // the same bytes, another file
    };
    // The swap comes once the checks before it have seen the file that was read.
    std::function<void()> at_check = swap;
    for (int i = 0; i < c.checks_before_swap; ++i) {
      // Each round wraps the hook so far in one that arms it for the following check: a count of 1
      // gives a first check that only arms the swap and a second that performs it. The capture
      // copies at_check before the assignment replaces it; a reference would make the hook arm
      // itself.
      at_check = [&t, next = at_check] { t.dos.BeforeNextIdentity(next); };
    }
    t.dos.BeforeNextIdentity(at_check);
    EXPECT_EQ(c.purge ? PurgeQuarantine(t.commands, 1) : ReleaseFile(t.commands, "X.PKT"),
              kCommandRefused);
    EXPECT_EQ(t.dos.ErrorOutput(), c.error);
    EXPECT_EQ(t.dos.Content(c.current), "xxx");
    EXPECT_EQ(t.dos.Content(away), "xxx");
    // Nothing came into the inbound directory but what was put there beside the run.
    EXPECT_EQ(t.dos.Exists("C:\\FD\\IN\\X.PKT"), c.current == "C:\\FD\\IN\\X.PKT");
    EXPECT_EQ(t.dos.Content(kLogPath), "");
    ASSERT_EQ(t.store.Committed().size(), 1u);
    EXPECT_EQ(t.store.Committed().front().ReleasedTime, "");
    EXPECT_EQ(t.store.Committed().front().PurgedTime, "");
    EXPECT_EQ(t.store.Committed().front().CurrentPath, c.current);
  }
}

// A rename between drives fails as not the same device, so MoveBack copies the file, compares the
// copied bytes' hash with the register's, and only then deletes the source.
TEST_F(CommandsTest, ReleasesAFileHeldOnAnotherDriveByACopy) {
  dos.AddDrive('D');
  Hold("A.PKT", "D:\\BAD\\A.PKT", "aaa");
  EXPECT_EQ(ReleaseFile(commands, "A.PKT"), kCommandDone);
  EXPECT_EQ(dos.Content("C:\\FD\\IN\\A.PKT"), "aaa");
  EXPECT_FALSE(dos.Exists("D:\\BAD\\A.PKT"));
}

TEST_F(CommandsTest, NeverReadsThroughAnEntryThatIsNoRegularFile) {
  Hold("A.PKT", "C:\\FD\\BAD\\A.PKT", "aaa");
  ASSERT_EQ(dos.Delete("C:\\FD\\BAD\\A.PKT"), platform::kNoError);
  // The entry counts as present, so the row is still found as held; it is the open that refuses
  // it, before any content is read.
  dos.AddSpecialEntry("C:\\FD\\BAD\\A.PKT");
  EXPECT_EQ(ReleaseFile(commands, "A.PKT"), kCommandRefused);
  EXPECT_EQ(dos.ErrorOutput(), "kestrane: cannot read C:\\FD\\BAD\\A.PKT (DOS error 5)\n");
  EXPECT_TRUE(dos.Exists("C:\\FD\\BAD\\A.PKT"));
  EXPECT_FALSE(dos.Exists("C:\\FD\\IN\\A.PKT"));
}

// The held path and the release's target are the same file here. Release must notice that before
// it asks whether the target is taken, or the file would block its own release; only the row
// changes.
TEST_F(CommandsTest, ReleasesAFileWhoseMoveFailedWhereItIs) {
  Hold("A.PKT", "C:\\FD\\IN\\A.PKT", "aaa", "1991-05-01 10:00:00", "move_failed");
  EXPECT_EQ(ReleaseFile(commands, "A.PKT"), kCommandDone);
  EXPECT_EQ(dos.Content("C:\\FD\\IN\\A.PKT"), "aaa");
  EXPECT_NE(store.Committed().front().ReleasedTime, "");
}

// Two days back gives the limit 1991-05-03 02:04:09, and only rows with an earlier time are
// purged: 02:04:08 goes and 02:04:10 stays. The times compare as text, which works because year,
// month, day and time stand in that order at fixed widths.
TEST_F(CommandsTest, PurgesOnlyTheHeldFilesOlderThanTheDays) {
  // The clock stands at 1991-05-05 02:04:09.
  const std::int64_t old_one =
      Hold("OLD.PKT", "C:\\FD\\BAD\\OLD.PKT", "old", "1991-05-03 02:04:08").Id;
  const std::int64_t young =
      Hold("NEW.PKT", "C:\\FD\\BAD\\NEW.PKT", "new", "1991-05-03 02:04:10").Id;
  const std::int64_t swapped =
      Hold("SWAP.PKT", "C:\\FD\\BAD\\SWAP.PKT", "swap", "1991-04-01 00:00:00").Id;
  ASSERT_EQ(dos.Delete("C:\\FD\\BAD\\SWAP.PKT"), platform::kNoError);
  dos.AddFile("C:\\FD\\BAD\\SWAP.PKT", "another file now");
  // A purge walks the register's rows and not the directory, so a file without a row is not
  // touched.
  dos.AddFile("C:\\FD\\BAD\\LOOSE.PKT", "not in the register");
  // One refused row makes the exit code a refusal, but the loop goes on and the commit still
  // follows, so the deletion of OLD.PKT is recorded.
  EXPECT_EQ(PurgeQuarantine(commands, 2), kCommandRefused);
  EXPECT_FALSE(dos.Exists("C:\\FD\\BAD\\OLD.PKT"));
  EXPECT_TRUE(dos.Exists("C:\\FD\\BAD\\NEW.PKT"));
  EXPECT_EQ(dos.Content("C:\\FD\\BAD\\SWAP.PKT"), "another file now");
  EXPECT_TRUE(dos.Exists("C:\\FD\\BAD\\LOOSE.PKT"));
  EXPECT_EQ(Row(old_one).PurgedTime, "1991-05-05 02:04:09");
  EXPECT_EQ(Row(young).PurgedTime, "");
  EXPECT_EQ(Row(swapped).PurgedTime, "");
  EXPECT_EQ(LastLogLine(dos.Content(kLogPath)),
            "Purged C:\\FD\\BAD\\OLD.PKT, quarantined 1991-05-03 02:04:08, by the sysop");
  EXPECT_EQ(dos.ErrorOutput(),
            "kestrane: C:\\FD\\BAD\\SWAP.PKT is not the file quarantined there: kept\n");
}

TEST_F(CommandsTest, NeverPurgesAReleasedFileNorOneWhoseMoveFailed) {
  Hold("FAILED.PKT", "C:\\FD\\IN\\FAILED.PKT", "f", "1991-01-01 00:00:00", "move_failed");
  Hold("FREED.PKT", "C:\\FD\\BAD\\FREED.PKT", "r", "1991-01-01 00:00:00");
  EXPECT_EQ(ReleaseFile(commands, "FREED.PKT"), kCommandDone);
  // With 0 days the limit is the present moment, so both rows are old enough by date. What keeps
  // the files is that one row is released and the other's outcome is move_failed; rows skipped
  // this way are no refusals, so the code is still done.
  EXPECT_EQ(PurgeQuarantine(commands, 0), kCommandDone);
  EXPECT_TRUE(dos.Exists("C:\\FD\\IN\\FAILED.PKT"));
  EXPECT_TRUE(dos.Exists("C:\\FD\\IN\\FREED.PKT"));
}

TEST(ClockTextDaysAgo, CountsBackAcrossMonthsAndLeapDays) {
  struct Case {
    platform::ClockDate date;
    std::int32_t days;
    std::string text;
  };
  // 2024 is a leap year, so the day before 1 March is 29 February; the second case crosses a
  // year's end, and 0 days gives the clock's own date. No 29 February lies in the last span, so
  // 365 days lead to the same date a year earlier.
  const Case kCases[] = {
      {{2024, 3, 1, 5}, 1, "2024-02-29 12:30:45"},
      {{2027, 1, 1, 5}, 1, "2026-12-31 12:30:45"},
      {{2026, 12, 22, 2}, 0, "2026-12-22 12:30:45"},
      {{2026, 12, 22, 2}, 365, "2025-12-22 12:30:45"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    platform::MemoryDos dos;
    // The time of day must come through unchanged; only the date is counted back.
    dos.SetClock(c.date, {12, 30, 45, 0});
    EXPECT_EQ(ClockTextDaysAgo(dos, c.days), c.text);
  }
}

}  // namespace
}  // namespace kestrane::quarantine
