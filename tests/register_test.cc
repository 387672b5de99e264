// The quarantine register on the host, in a real SQLite file: every move becomes a row, the
// sysop lists, releases and purges, a released file is kept by later checks while its
// content stays the released one, a register that cannot be used never stops the check, a
// killed run leaves the register as it was, and a run and a release take turns at the lock.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pwd.h>
#include <sqlite3.h>
#include <sys/fanotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "support/harness.h"
#include "support/host_faults.h"

namespace kestrane::testing {
namespace {

namespace fs = std::filesystem;
using host::Joined;
using host::UnlistedSession;

// It ends in CR LF because it is inserted as a whole line and tests append further settings
// straight after it.
constexpr std::string_view kStateLine = "STATE_FILE state.db\r\n";

bool Contains(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// The shared host system (only 2:250/11 may send .ZIP files) with a register, and a log in
// which 2:250/99 sent the named files.
class RegisterSystem : public ::testing::Test {
 public:
  RegisterSystem() {
    for (const char* folder : {"IN", "BAD", "NETMAIL", "bin"}) {
      fs::create_directories(dir_ / folder);
    }
    Configure(std::string(kStateLine));
  }

  // Each call rebuilds the configuration from host::kConfig, so settings from an earlier call are
  // gone and a test that adds a mover must pass kStateLine again. The text goes in right before
  // the first "SAFELIST", so it must end in CR LF or it would run into that line. An empty string
  // gives the shared configuration without a register.
  void Configure(const std::string& more) {
    std::string config = host::kConfig;
    config.insert(config.find("SAFELIST"), more);
    WriteFile(dir_ / "KESTRANE.CFG", config);
  }

  // The log is written anew, so Logged() sees only what runs have added since the last Arrive.
  // Files already in IN or BAD stay, and so does the register.
  void Arrive(const std::vector<std::pair<std::string, std::string>>& files) {
    std::vector<std::string> names;
    for (const auto& [name, content] : files) {
      WriteFile(dir_ / "IN" / name, content);
      names.push_back(name);
    }
    WriteFile(dir_ / "FD.LOG", CrLf(Joined(host::kDateLine, UnlistedSession(names))));
  }

  // The test's bin folder comes first on PATH, so that mover.sh is found there. SIGNALS is a
  // prefix and not a file: the mover appends ".started" and ".go" to it.
  RunResult Run(const std::vector<std::string>& arguments = {}) {
    const char* path = std::getenv("PATH");
    return RunKestrane(dir_.path(), arguments,
                       {{"PATH", (dir_ / "bin").string() + ":" + (path ? path : "/usr/bin:/bin")},
                        {"SIGNALS", (dir_ / "signals").string()}});
  }

  // Standard error of a run.
  std::string ErrorOf(const std::vector<std::string>& arguments = {}) {
    return Run(arguments).Errors;
  }

  // The rows come newest first, so index 0 is the latest move. The exit code is checked with
  // EXPECT because gtest's ASSERT macros cannot be used in a function that returns a value. Output
  // that is not pure JSON makes parse throw, which fails the test.
  nlohmann::json Listed() {
    const RunResult listed = Run({"--quarantine", "--json"});
    EXPECT_EQ(listed.ExitCode, 0);
    return nlohmann::json::parse(listed.Output);
  }

  // The activity log's messages, without their time.
  std::vector<std::string> Logged() { return ActivityMessages(ReadFile(dir_ / "FD.LOG")); }

  void Sql(const std::string& statement, const std::string& file = "state.db") {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((dir_ / file).c_str(), &db), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db, statement.c_str(), nullptr, nullptr, nullptr), SQLITE_OK)
        << sqlite3_errmsg(db);
    sqlite3_close(db);
  }

  // With the register STATE_FILE path (a host path below the system's folder) that cannot be
  // used for reason: the run quarantines A.ZIP all the same and says why on standard error
  // and in the log, the register stays as it was, the sysop's list refuses it, and the
  // configuration check calls it an error.
  void ExpectNotUsed(const std::string& path, const std::string& reason) {
    const fs::path file = dir_ / path;
    const std::string before = fs::exists(file) ? ReadFile(file) : "";
    Configure("STATE_FILE " + path + "\r\n");
    Arrive({{"A.ZIP", "evil"}});
    fs::remove(dir_ / "BAD" / "A.ZIP");
    EXPECT_EQ(ErrorOf(), "kestrane: State file " + path + " not used: " + reason + "\n");
    EXPECT_TRUE(fs::exists(dir_ / "BAD" / "A.ZIP"));
    EXPECT_TRUE(Contains(Logged(), "State file " + path + " not used: " + reason));
    Arrive({{"A.ZIP", "evil"}});
    fs::remove(dir_ / "BAD" / "A.ZIP");
    EXPECT_EQ(Run().ExitCode, 0);
    EXPECT_EQ(fs::exists(file) ? ReadFile(file) : "", before);
    // The sysop's commands refuse it, and the configuration check calls it an error.
    const RunResult listed = Run({"--quarantine"});
    EXPECT_EQ(listed.ExitCode, 1);
    EXPECT_EQ(listed.Errors, "kestrane: State file " + path + " not used: " + reason + "\n");
    const RunResult checked = Run({"--check-config"});
    EXPECT_EQ(checked.ExitCode, 78);
    EXPECT_NE(
        checked.Output.find(": error: STATE_FILE " + path + " cannot be used: " + reason + "\r\n"),
        std::string::npos)
        << checked.Output;
  }

  // A register at path that holds A.ZIP ("evil") as released: what another user who could
  // write it would plant so that their file passes.
  void PlantRelease(const std::string& path) {
    Configure("STATE_FILE " + path + "\r\n");
    Arrive({{"A.ZIP", "evil"}});
    ASSERT_EQ(Run().ExitCode, 0);
    Sql("UPDATE quarantine SET released_time = '2000-01-01 00:00:00'", path);
    fs::remove(dir_ / "BAD" / "A.ZIP");
  }

  // The names of the log journal's receipts, in byte order.
  std::vector<std::string> ReceiptNames() {
    std::vector<std::string> found;
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open((dir_ / "state.db").c_str(), &db), SQLITE_OK);
    sqlite3_stmt* select = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db, "SELECT CAST(name AS TEXT) FROM journal_receipts ORDER BY 1",
                                 -1, &select, nullptr),
              SQLITE_OK);
    while (sqlite3_step(select) == SQLITE_ROW) {
      found.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(select, 0)));
    }
    sqlite3_finalize(select);
    sqlite3_close(db);
    return found;
  }

  // Writes the script only; a test must also name it in an EXTERNMOVE setting. With "DPN DPN" the
  // script gets the inbound file as $1 and the quarantine target as $2. Without the execute bits
  // it could not be started by name.
  void Mover(const std::string& body) {
    WriteFile(dir_ / "bin" / "mover.sh", "#!/bin/sh\n" + body);
    fs::permissions(dir_ / "bin" / "mover.sh", fs::perms(0755));
  }

  // Public like the helpers, because the case table of the unusable state files reaches it through
  // a RegisterSystem reference in plain lambdas.
  TempDir dir_;
};

TEST_F(RegisterSystem, RecordsEveryMoveInAFileForItsOwnerOnly) {
  Arrive({{"A.ZIP", "evil zip"}});
  ASSERT_EQ(Run().ExitCode, 0);
  ASSERT_TRUE(fs::exists(dir_ / "BAD" / "A.ZIP"));
  struct stat info {};
  ASSERT_EQ(::stat((dir_ / "state.db").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  const nlohmann::json listed = Listed();
  ASSERT_EQ(listed["files"].size(), 1u);
  const nlohmann::json& row = listed["files"][0];
  EXPECT_EQ(row["name"], "A.ZIP");
  EXPECT_EQ(row["inbound_path"], "IN\\A.ZIP");
  EXPECT_EQ(row["current_path"], "BAD\\A.ZIP");
  EXPECT_EQ(row["present"], true);
  EXPECT_EQ(row["outcome"], "moved");
  EXPECT_EQ(row["mask"], "*.ZIP");
  // The line as written, with its number in KESTRANE.CFG (STATE_FILE stands before it).
  EXPECT_EQ(row["safe_list_line"], (nlohmann::json{{"number", 11}, {"text", "*.ZIP 2:250/11"}}));
  EXPECT_EQ(row["reason"], "unlisted_sender");
  EXPECT_EQ(row["senders"], nlohmann::json::array({"2:250/99"}));
  EXPECT_EQ(row["origin"], "NIGHT OWL, NOWHERE  2:250/99@FIDONET");
  EXPECT_EQ(row["report"], "NETMAIL\\1.MSG");
  EXPECT_EQ(row["size"], 8);
  // sha256sum of "evil zip".
  EXPECT_EQ(row["sha256"], "016a04da03b09074efcc4438b9db22d189e4eb1d955bcb622c52762b60d86871");
  // The report tells how to release the file, before the tear line that ends its text.
  const std::vector<std::string> message = host::MessageLines(dir_ / "NETMAIL" / "1.MSG");
  ASSERT_GE(message.size(), 2u);
  EXPECT_EQ(message[message.size() - 2], "To let the file through: kestrane --release A.ZIP");
  EXPECT_EQ(message.back().substr(0, 3), "---");
}

TEST_F(RegisterSystem, ListsNewestFirstAndSaysGone) {
  Arrive({{"A.ZIP", "first"}});
  ASSERT_EQ(Run().ExitCode, 0);
  Arrive({{"B.ZIP", "second"}});
  ASSERT_EQ(Run().ExitCode, 0);
  Sql("UPDATE quarantine SET time = '2026-12-0' || id || ' 10:00:00'");
  fs::remove(dir_ / "BAD" / "A.ZIP");
  EXPECT_EQ(Run({"--quarantine"}).Output,
            "NAME   ARRIVED AS  QUARANTINED          REASON           FROM      OUTCOME  WHERE\r\n"
            "B.ZIP  B.ZIP       2026-12-02 10:00:00  unlisted sender  2:250/99  moved    "
            "BAD\\B.ZIP\r\n"
            "A.ZIP  A.ZIP       2026-12-01 10:00:00  unlisted sender  2:250/99  moved    gone\r\n");
}

// The commands' output is a tool's: no banner and no blank line first, however the
// configuration is named.
TEST_F(RegisterSystem, WritesNoBlankLineFirst) {
  Arrive({{"A.ZIP", "evil"}});
  ASSERT_EQ(Run().ExitCode, 0);
  const std::vector<std::vector<std::string>> kNamings = {
      {}, {"--config", "KESTRANE.CFG"}, {"/CKESTRANE.CFG"}};
  for (const std::vector<std::string>& naming : kNamings) {
    SCOPED_TRACE(naming.empty() ? "found" : naming.front());
    std::vector<std::string> list = {"--quarantine"};
    std::vector<std::string> purge = {"--purge", "--older-than", "30"};
    list.insert(list.end(), naming.begin(), naming.end());
    purge.insert(purge.end(), naming.begin(), naming.end());
    EXPECT_TRUE(Run(list).Output.starts_with("NAME   ARRIVED AS"));
    EXPECT_EQ(Run(purge).Output, "Nothing to purge\r\n");
  }
}

// A remote chose the name: bytes that are no UTF-8 show as U+FFFD in a document that parses.
TEST_F(RegisterSystem, ListsANameThatIsNoUtf8AsJson) {
  const std::string name = "\xff\xfe\xc3.ZIP";
  Arrive({{name, "evil"}});
  ASSERT_EQ(Run().ExitCode, 0);
  ASSERT_TRUE(fs::exists(dir_ / "BAD" / name));
  const RunResult listed = Run({"--quarantine", "--json"});
  EXPECT_EQ(listed.ExitCode, 0) << listed.Errors;
  const nlohmann::json document = nlohmann::json::parse(listed.Output);
  ASSERT_EQ(document["files"].size(), 1u);
  EXPECT_EQ(document["files"][0]["name"], "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd.ZIP");
  EXPECT_EQ(document["files"][0]["present"], true);
}

// --release and --purge with --json: one document on standard output of what they did.
TEST_F(RegisterSystem, TellsWhatAReleaseAndAPurgeDidAsJson) {
  Arrive({{"A.ZIP", "wanted"}, {"B.ZIP", "old"}, {"C.ZIP", "swapped"}});
  ASSERT_EQ(Run().ExitCode, 0);
  const RunResult released = Run({"--release", "A.ZIP", "--json"});
  EXPECT_EQ(released.ExitCode, 0);
  nlohmann::json document = nlohmann::json::parse(released.Output);
  EXPECT_EQ(document["schema"], 1);
  EXPECT_EQ(document["mode"], "release");
  EXPECT_EQ(document["name"], "A.ZIP");
  ASSERT_EQ(document["files"].size(), 1u);
  EXPECT_EQ(document["files"][0]["current_path"], "IN\\A.ZIP");
  EXPECT_FALSE(document["files"][0]["released"].is_null());
  EXPECT_EQ(document["refused"], nlohmann::json::array());
  EXPECT_EQ(document["messages"], nlohmann::json::array({"Released A.ZIP by the sysop"}));
  EXPECT_EQ(document["exit_code"], 0);

  Sql("UPDATE quarantine SET time = '2000-01-01 00:00:00'");
  WriteFile(dir_ / "BAD" / "C.ZIP", "another");
  const RunResult purged = Run({"--purge", "--older-than", "30", "--json"});
  EXPECT_EQ(purged.ExitCode, 1);
  document = nlohmann::json::parse(purged.Output);
  EXPECT_EQ(document["mode"], "purge");
  EXPECT_EQ(document["older_than_days"], 30);
  ASSERT_EQ(document["files"].size(), 1u);
  EXPECT_EQ(document["files"][0]["name"], "B.ZIP");
  EXPECT_FALSE(document["files"][0]["purged"].is_null());
  EXPECT_EQ(document["files"][0]["present"], false);
  EXPECT_EQ(document["refused"],
            nlohmann::json::array({"BAD\\C.ZIP is not the file quarantined there: kept"}));
  EXPECT_EQ(document["exit_code"], 1);
  EXPECT_EQ(purged.Errors, "kestrane: BAD\\C.ZIP is not the file quarantined there: kept\n");

  const RunResult nothing = Run({"--purge", "--older-than", "30"});
  EXPECT_EQ(nothing.ExitCode, 1);
  fs::remove(dir_ / "BAD" / "C.ZIP");
  EXPECT_EQ(Run({"--purge", "--older-than", "30"}).Output, "Nothing to purge\r\n");
}

TEST_F(RegisterSystem, AReleasedFileIsKeptWhileItIsTheOneReleased) {
  Arrive({{"A.ZIP", "wanted after all"}});
  ASSERT_EQ(Run().ExitCode, 0);
  // The name is typed in lower case on purpose: the release must find A.ZIP whatever the case.
  const RunResult released = Run({"--release", "a.zip"});
  EXPECT_EQ(released.ExitCode, 0);
  EXPECT_EQ(released.Output, "Released A.ZIP by the sysop\r\n");
  EXPECT_EQ(Logged().back(), "Released A.ZIP by the sysop");
  EXPECT_EQ(ReadFile(dir_ / "IN" / "A.ZIP"), "wanted after all");
  EXPECT_FALSE(fs::exists(dir_ / "BAD" / "A.ZIP"));
  // The log still names the unlisted sender; the release stands all the same.
  const RunResult kept = Run();
  EXPECT_EQ(kept.ExitCode, 0);
  // The log was not rewritten since the first run, so the check meets the same unlisted sender
  // that sent the file to quarantine before. Only the release in the register can explain why it
  // stays.
  EXPECT_TRUE(Contains(CrLfLines(kept.Output), "Released by the sysop: A.ZIP")) << kept.Output;
  EXPECT_TRUE(fs::exists(dir_ / "IN" / "A.ZIP"));
  // Another file of that name is checked as any other.
  WriteFile(dir_ / "IN" / "A.ZIP", "something else");
  const RunResult checked = Run();
  EXPECT_FALSE(Contains(CrLfLines(checked.Output), "Released by the sysop: A.ZIP"));
  // The release moved the first file out of BAD, so the name is free there and the new content
  // lands under it unchanged.
  EXPECT_EQ(ReadFile(dir_ / "BAD" / "A.ZIP"), "something else");
}

// The register as the Kestrane before the journal wrote it (schema version 1), holding a
// release of A.ZIP ("evil zip"): the first run that writes it makes it version 2 in place,
// and the release stands.
TEST_F(RegisterSystem, KeepsTheRowsOfARegisterOfVersionOne) {
  Sql("CREATE TABLE quarantine (id INTEGER PRIMARY KEY AUTOINCREMENT, time TEXT NOT NULL,"
      " inbound_path TEXT NOT NULL, current_path TEXT NOT NULL, outcome TEXT NOT NULL,"
      " mask TEXT NOT NULL, safe_list_line TEXT NOT NULL, reason TEXT NOT NULL,"
      " senders TEXT NOT NULL, origin TEXT NOT NULL, session TEXT NOT NULL,"
      " report_file TEXT NOT NULL, size INTEGER NOT NULL, sha256 TEXT NOT NULL,"
      " released_time TEXT NOT NULL DEFAULT '', purged_time TEXT NOT NULL DEFAULT '',"
      " safe_list_number INTEGER NOT NULL DEFAULT 0);"
      "PRAGMA application_id = 1263752274; PRAGMA user_version = 1;"
      "INSERT INTO quarantine (time, inbound_path, current_path, outcome, mask, safe_list_line,"
      " reason, senders, origin, session, report_file, size, sha256, released_time,"
      " purged_time, safe_list_number) VALUES ('2026-12-01 10:00:00', 'IN\\A.ZIP',"
      " 'IN\\A.ZIP', 'moved', '*.ZIP', '*.ZIP 2:250/11', 'unlisted_sender', '2:250/99',"
      " 'NIGHT OWL', '02:04', 'NETMAIL\\1.MSG', 8,"
      " '016a04da03b09074efcc4438b9db22d189e4eb1d955bcb622c52762b60d86871',"
      " '2026-12-02 10:00:00', '', 11)");
  fs::permissions(dir_ / "state.db", fs::perms(0600));
  Arrive({{"A.ZIP", "evil zip"}});
  const RunResult kept = Run();
  EXPECT_EQ(kept.ExitCode, 0);
  EXPECT_EQ(kept.Errors, "");
  EXPECT_TRUE(Contains(CrLfLines(kept.Output), "Released by the sysop: A.ZIP")) << kept.Output;
  EXPECT_TRUE(fs::exists(dir_ / "IN" / "A.ZIP"));
  const nlohmann::json listed = Listed();
  ASSERT_EQ(listed["files"].size(), 1u);
  EXPECT_EQ(listed["files"][0]["released"], "2026-12-02 10:00:00");
  EXPECT_EQ(listed["files"][0]["safe_list_line"],
            (nlohmann::json{{"number", 11}, {"text", "*.ZIP 2:250/11"}}));
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open((dir_ / "state.db").c_str(), &db), SQLITE_OK);
  sqlite3_stmt* version = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db, "PRAGMA user_version", -1, &version, nullptr), SQLITE_OK);
  ASSERT_EQ(sqlite3_step(version), SQLITE_ROW);
  EXPECT_EQ(sqlite3_column_int(version, 0), 2);
  sqlite3_finalize(version);
  sqlite3_close(db);
}

// The log journal keeps the receipts of names in the inbound, and of the others for
// JOURNAL_DAYS days; a dry run drops nothing.
TEST_F(RegisterSystem, DropsTheJournalsOldReceiptsOfNamesNotInTheInbound) {
  Configure(std::string(kStateLine) + "JOURNAL_DAYS 30\r\n");
  Arrive({{"A.ZIP", "evil"}});
  ASSERT_EQ(Run().ExitCode, 0);
  const auto receipt = [this](const std::string& name, const std::string& recorded) {
    Sql("INSERT INTO journal_receipts (name, folded, senders, protected, origin, sysop, time,"
        " log_file, line_offset, recorded) VALUES (CAST('" +
        name + "' AS BLOB), CAST(upper('" + name + "') AS BLOB), X'', 0, X'', X'', X'', X'', 0, " +
        recorded + ")");
  };
  receipt("gone.pkt", "'2000-01-01 00:00:00'");
  receipt("a.zip", "'2000-01-01 00:00:00'");
  receipt("fresh.pkt", "datetime('now', 'localtime', '-29 days')");
  // The first run's own receipt of A.ZIP, which the log names, is recorded now.
  Arrive({{"A.ZIP", "evil"}});
  ASSERT_EQ(Run({"--dry-run"}).ExitCode, 0);
  EXPECT_EQ(ReceiptNames(), (std::vector<std::string>{"A.ZIP", "a.zip", "fresh.pkt", "gone.pkt"}));
  ASSERT_EQ(Run().ExitCode, 0);
  EXPECT_EQ(ReceiptNames(), (std::vector<std::string>{"A.ZIP", "a.zip", "fresh.pkt"}));
}

TEST_F(RegisterSystem, RefusesAReleaseItCannotDoCleanly) {
  struct Case {
    std::string name;
    std::string taken;    // content of a file of the arrival name in IN, "" for none
    std::string changed;  // new content of the quarantined file, "" for unchanged
    std::string error;
  };
  // Each case breaks one condition of a release: the inbound name must be free, and the
  // quarantined file must still have the content it was recorded with.
  const Case kCases[] = {
      {"taken", "a newer A.ZIP", "", "kestrane: IN\\A.ZIP is taken: A.ZIP not released\n"},
      {"changed", "", "tampered",
       "kestrane: BAD\\A.ZIP has changed since it was quarantined: not released\n"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // The cases share one folder, so the files and the register of the case before must go.
    // Otherwise the name in BAD would be taken and files[0] might not be this case's only row.
    fs::remove_all(dir_ / "IN");
    fs::remove_all(dir_ / "BAD");
    fs::remove(dir_ / "state.db");
    fs::create_directories(dir_ / "BAD");
    Arrive({{"A.ZIP", "held"}});
    ASSERT_EQ(Run().ExitCode, 0);
    if (!c.taken.empty()) {
      WriteFile(dir_ / "IN" / "A.ZIP", c.taken);
    }
    if (!c.changed.empty()) {
      WriteFile(dir_ / "BAD" / "A.ZIP", c.changed);
    }
    EXPECT_EQ(Run({"--release", "A.ZIP"}).ExitCode, 1);
    // A second attempt gets the same refusal, which shows that the first one altered neither the
    // files nor the row.
    EXPECT_EQ(ErrorOf({"--release", "A.ZIP"}), c.error);
    // With the name taken the held file keeps "held"; with changed content it keeps "tampered". A
    // refusal neither moves nor restores it.
    EXPECT_EQ(ReadFile(dir_ / "BAD" / "A.ZIP"), c.changed.empty() ? "held" : c.changed);
    // A null here means not released. A refused release must not leave a mark, or later checks
    // could keep the file.
    EXPECT_TRUE(Listed()["files"][0]["released"].is_null());
  }
}

// A permission mark on a file: another process's open of it waits until the test allows
// it, and the test learns of the open as it waits. That moment lies between the command's
// open of the quarantined file and its rename or delete (the open has found the file by then
// and goes on with that file), so the test can swap the file there as surely as a debugger.
class OpenWatch {
 public:
  explicit OpenWatch(const fs::path& file)
      : fd_(::fanotify_init(FAN_CLASS_CONTENT | FAN_CLOEXEC, O_RDONLY | O_CLOEXEC)) {
    event_.fd = -1;
    if (fd_ < 0 || ::fanotify_mark(fd_, FAN_MARK_ADD, FAN_OPEN_PERM, AT_FDCWD, file.c_str()) != 0) {
      why_ = std::string("no fanotify permission mark on ") + file.string() + ": " +
             std::strerror(errno);
    }
  }
  ~OpenWatch() { Close(); }
  OpenWatch(const OpenWatch&) = delete;
  OpenWatch& operator=(const OpenWatch&) = delete;

  // Empty when the mark is set.
  [[nodiscard]] const std::string& why() const { return why_; }
  // Waits up to a tenth of a second for an open; true when one waits now.
  [[nodiscard]] bool Opening() {
    pollfd ready{fd_, POLLIN, 0};
    if (::poll(&ready, 1, 100) != 1 ||
        ::read(fd_, &event_, sizeof event_) < static_cast<ssize_t>(sizeof event_)) {
      return false;
    }
    return event_.fd >= 0;
  }
  // Lets the waiting open go on; later opens are not watched.
  void Close() {
    if (event_.fd >= 0) {
      const fanotify_response allow{event_.fd, FAN_ALLOW};
      (void)::write(fd_, &allow, sizeof allow);
      ::close(event_.fd);
      event_.fd = -1;
    }
    if (fd_ >= 0) {
      ::close(fd_);
      fd_ = -1;
    }
  }

 private:
  int fd_;
  fanotify_event_metadata event_{};
  std::string why_;
};

// Another process puts a file of the same bytes at the quarantined name after the command
// opened the file to read it: the command changes nothing.
TEST_F(RegisterSystem, ChangesNothingWhenTheFileIsSwappedAfterItWasRead) {
  struct Case {
    std::vector<std::string> command;
    std::string error;
  };
  const Case kCases[] = {
      {{"--release", "A.ZIP"},
       "kestrane: BAD\\A.ZIP changed while it was being released: not released\n"},
      {{"--purge", "--older-than", "1"},
       "kestrane: BAD\\A.ZIP changed while it was being purged: kept\n"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.command.front());
    fs::remove_all(dir_ / "BAD");
    fs::remove(dir_ / "state.db");
    fs::create_directories(dir_ / "BAD");
    Arrive({{"A.ZIP", "held"}});
    ASSERT_EQ(Run().ExitCode, 0);
    Sql("UPDATE quarantine SET time = '2000-01-01 00:00:00'");
    const fs::path held = dir_ / "BAD" / "A.ZIP";
    OpenWatch watch(held);
    if (!watch.why().empty()) {
      GTEST_SKIP() << watch.why() << " (needs root and a kernel with fanotify permission "
                   << "events): the test holds the command there between its open of the "
                   << "file and its change";
    }
    std::atomic<bool> done = false;
    RunResult result;
    std::thread command([&] {
      result = Run(c.command);
      done = true;
    });
    bool swapped = false;
    while (!swapped && !done) {
      swapped = watch.Opening();
    }
    if (swapped) {
      fs::rename(held, dir_ / "BAD" / "AWAY.ZIP");
      WriteFile(held, "held");
    }
    watch.Close();
    command.join();
    ASSERT_TRUE(swapped) << "the command never opened the file: " << result.Errors;
    EXPECT_EQ(result.ExitCode, 1);
    EXPECT_EQ(result.Errors, c.error);
    EXPECT_EQ(ReadFile(held), "held");
    EXPECT_EQ(ReadFile(dir_ / "BAD" / "AWAY.ZIP"), "held");
    EXPECT_FALSE(fs::exists(dir_ / "IN" / "A.ZIP"));
    const nlohmann::json row = Listed()["files"][0];
    EXPECT_TRUE(row["released"].is_null());
    EXPECT_TRUE(row["purged"].is_null());
  }
}

TEST_F(RegisterSystem, PurgesOnlyTheHeldFilesOlderThanTheDays) {
  Arrive({{"OLD.ZIP", "old"}, {"NEW.ZIP", "new"}});
  ASSERT_EQ(Run().ExitCode, 0);
  // Only the row is made old; the file itself was written a moment ago. The purge must therefore
  // go by the time in the register and not by the file's own time.
  Sql("UPDATE quarantine SET time = '2000-01-01 00:00:00' WHERE inbound_path LIKE '%OLD.ZIP'");
  // A file in the quarantine folder without a row. The purge must work from the rows and not from
  // the folder, or it would delete this one as well.
  WriteFile(dir_ / "BAD" / "LOOSE.ZIP", "not the register's");
  const RunResult purged = Run({"--purge", "--older-than", "3"});
  EXPECT_EQ(purged.ExitCode, 0) << purged.Output;
  EXPECT_FALSE(fs::exists(dir_ / "BAD" / "OLD.ZIP"));
  EXPECT_TRUE(fs::exists(dir_ / "BAD" / "NEW.ZIP"));
  EXPECT_TRUE(fs::exists(dir_ / "BAD" / "LOOSE.ZIP"));
  EXPECT_EQ(Logged().back(), "Purged BAD\\OLD.ZIP, quarantined 2000-01-01 00:00:00, by the sysop");
  // Without --older-than there is no purge.
  EXPECT_EQ(Run({"--purge"}).ExitCode, 64);
  EXPECT_TRUE(fs::exists(dir_ / "BAD" / "NEW.ZIP"));
}

TEST_F(RegisterSystem, AStateFileThatCannotBeUsedNeverStopsTheCheck) {
  struct Case {
    std::string name;
    std::string path;
    std::function<void(RegisterSystem&)> arrange;
    std::string reason;
  };
  const Case kCases[] = {
      {"missing directory", "nowhere/state.db", [](RegisterSystem&) {},
       "No such file or directory"},
      {"corrupt", "state.db",
       [](RegisterSystem& t) { WriteFile(t.dir_ / "state.db", std::string(2048, 'x')); },
       "file is not a database"},
      {"foreign", "state.db",
       [](RegisterSystem& t) { t.Sql("CREATE TABLE messages (id INTEGER)"); },
       "not a Kestrane state file"},
      {"other version", "state.db",
       [](RegisterSystem& t) {
         t.Configure(std::string(kStateLine));
         ASSERT_EQ(t.Run().ExitCode, 0);
         t.Sql("PRAGMA user_version = 7");
       },
       "schema version 7, this Kestrane reads versions 1 and 2"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    fs::remove(dir_ / "state.db");
    c.arrange(*this);
    ExpectNotUsed(c.path, c.reason);
  }
}

// Another local user who may write the register, or replace it through its folder, could
// release their own file: such a register is not used, and their file is quarantined.
TEST_F(RegisterSystem, UsesNoStateFileThatOthersMayWrite) {
  struct Case {
    std::string name;
    std::string path;
    std::string changed;  // the file or folder that others may write
    std::string reason;
  };
  const Case kCases[] = {
      {"file", "state.db", "state.db", "writable by others"},
      {"folder", "open/state.db", "open",
       "folder " + (dir_ / "open").string() + " is writable by others"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    fs::create_directories(dir_ / "open");
    PlantRelease(c.path);
    fs::permissions(dir_ / c.changed, fs::perms::all);
    ExpectNotUsed(c.path, c.reason);
  }
}

TEST_F(RegisterSystem, UsesNoStateFileOfAnotherUser) {
  if (::geteuid() != 0) {
    GTEST_SKIP() << "only the superuser can give the state file to another user";
  }
  PlantRelease("state.db");
  ASSERT_EQ(::chown((dir_ / "state.db").c_str(), 65534, 65534), 0);
  const passwd* nobody = ::getpwuid(65534);
  ExpectNotUsed("state.db", "owned by " + std::string(nobody ? nobody->pw_name : "65534"));
}

// A register the run's user may not open is refused in the system's own words.
TEST_F(RegisterSystem, SaysWhyTheRunsUserMayNotOpenTheStateFile) {
  if (::geteuid() != 0 || RunShell("command -v setpriv >/dev/null").ExitCode != 0) {
    GTEST_SKIP() << "needs the superuser and setpriv to run the list as another user";
  }
  Arrive({{"A.ZIP", "evil"}});
  ASSERT_EQ(Run().ExitCode, 0);
  fs::permissions(dir_.path(), fs::perms(0755));
  const RunResult listed = RunShell("cd " + ShellQuote(dir_.path().string()) +
                                    " && setpriv --reuid=65534 --regid=65534 --clear-groups " +
                                    ShellQuote(KestraneBinary().string()) + " --quarantine 2>&1");
  EXPECT_EQ(listed.ExitCode, 1);
  EXPECT_EQ(listed.Output, "kestrane: State file state.db not used: Permission denied\n");
}

TEST_F(RegisterSystem, AKilledRunLeavesTheRegisterAsItWas) {
  Arrive({{"OLD.ZIP", "earlier"}});
  ASSERT_EQ(Run().ExitCode, 0);
  // An old receipt of the log journal, which the run drops in its transaction.
  Sql("INSERT INTO journal_receipts (name, folded, senders, protected, origin, sysop, time,"
      " log_file, line_offset, recorded) VALUES (X'474F4E452E504B54', X'474F4E452E504B54', X'',"
      " 0, X'', X'', X'', X'', 0, '2000-01-01 00:00:00')");
  // The mover takes A.ZIP, then kills the run when it is handed B.ZIP.
  Mover("case \"$1\" in *B.ZIP) kill -KILL $PPID; exit 0;; esac\nmv -- \"$1\" \"$2\"\n");
  Configure(std::string(kStateLine) + "EXTERNMOVE mover.sh DPN DPN\r\nNO_SWAP\r\n");
  Arrive({{"A.ZIP", "a"}, {"B.ZIP", "b"}});
  EXPECT_EQ(Run().ExitCode, 128 + SIGKILL);
  EXPECT_TRUE(fs::exists(dir_ / "BAD" / "A.ZIP"));
  const nlohmann::json listed = Listed();
  ASSERT_EQ(listed["files"].size(), 1u);
  EXPECT_EQ(listed["files"][0]["name"], "OLD.ZIP");
  // Neither the killed run's receipts of A.ZIP and B.ZIP nor its drop of GONE.PKT stayed.
  EXPECT_EQ(ReceiptNames(), (std::vector<std::string>{"GONE.PKT", "OLD.ZIP"}));
}

TEST_F(RegisterSystem, ARunAndAReleaseTakeTurnsAtTheLock) {
  Arrive({{"A.ZIP", "held"}});
  ASSERT_EQ(Run().ExitCode, 0);
  // The mover holds the next run in the middle of its moves until the test lets it go.
  Mover(
      "touch \"$SIGNALS.started\"\n"
      "while [ ! -e \"$SIGNALS.go\" ]; do sleep 0.05; done\n"
      "mv -- \"$1\" \"$2\"\n");
  Configure(std::string(kStateLine) + "EXTERNMOVE mover.sh DPN DPN\r\nNO_SWAP\r\n");
  Arrive({{"B.ZIP", "b"}});
  RunResult run;
  // The thread writes run, so the test must not read it before checking.join(). The same holds for
  // release and its thread.
  std::thread checking([&] { run = Run(); });
  // The mover makes this file once it has been started, so from here on the run is known to be in
  // the middle of a move and to hold the lock.
  while (!fs::exists(dir_ / "signals.started")) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // The release's console goes to a file, so that the test sees it wait for the lock.
  RunResult release;
  std::thread releasing([&] {
    release = RunShell("cd " + ShellQuote(dir_.path().string()) +
                       " && PATH=" + ShellQuote((dir_ / "bin").string() + ":/usr/bin:/bin") + " " +
                       ShellQuote(KestraneBinary().string()) + " --release A.ZIP >release.out");
  });
  const std::string waiting = "Waiting for another Kestrane run on IN\r\n";
  // Comparing the whole file waits for the complete line: an empty or half-written file differs
  // and is read again.
  while (ReadFile(dir_ / "release.out") != waiting) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // While the run holds the lock, the file stays in quarantine.
  EXPECT_TRUE(fs::exists(dir_ / "BAD" / "A.ZIP"));
  // Only this lets the mover finish. It comes after the check above, so the release was seen
  // waiting before the lock could become free.
  WriteFile(dir_ / "signals.go", "");
  checking.join();
  releasing.join();
  EXPECT_EQ(run.ExitCode, 0);
  EXPECT_EQ(release.ExitCode, 0);
  EXPECT_EQ(ReadFile(dir_ / "release.out"), waiting + "Released A.ZIP by the sysop\r\n");
  EXPECT_TRUE(fs::exists(dir_ / "IN" / "A.ZIP"));
  // The run's rows and the release are both in the register, the release last.
  const std::vector<std::string> logged = Logged();
  EXPECT_EQ(logged.back(), "Released A.ZIP by the sysop");
  const nlohmann::json listed = Listed();
  ASSERT_EQ(listed["files"].size(), 2u);
  // B.ZIP is the newer row and so comes first, which leaves A.ZIP at index 1 with its release
  // recorded.
  EXPECT_EQ(listed["files"][0]["name"], "B.ZIP");
  EXPECT_FALSE(listed["files"][1]["released"].is_null());
}

TEST_F(RegisterSystem, ADryRunAndTheListCreateNoStateFile) {
  Arrive({{"A.ZIP", "evil"}});
  const RunResult listed = Run({"--quarantine"});
  // A state file that does not exist yet counts as an empty register and not as an error.
  EXPECT_EQ(listed.ExitCode, 0);
  EXPECT_EQ(listed.Output, "The quarantine register holds no file\r\n");
  EXPECT_EQ(Run({"--dry-run"}).ExitCode, 0);
  const RunResult checked = Run({"--check-config"});
  EXPECT_EQ(checked.Output.find("STATE_FILE"), std::string::npos) << checked.Output;
  // Checked after all three commands, so none of them may have created the file.
  EXPECT_FALSE(fs::exists(dir_ / "state.db"));
  EXPECT_TRUE(fs::exists(dir_ / "IN" / "A.ZIP"));
}

TEST_F(RegisterSystem, NothingChangesWithoutAStateFile) {
  Configure("");
  Arrive({{"A.ZIP", "evil"}});
  ASSERT_EQ(Run().ExitCode, 0);
  EXPECT_FALSE(fs::exists(dir_ / "state.db"));
  EXPECT_EQ(ErrorOf(), "");
  const std::vector<std::string> message = host::MessageLines(dir_ / "NETMAIL" / "1.MSG");
  for (const std::string& line : message) {
    EXPECT_EQ(line.find("--release"), std::string::npos);
  }
  // Unlike a state file that is set but not there yet, a missing STATE_FILE setting makes the list
  // fail.
  EXPECT_EQ(Run({"--quarantine"}).ExitCode, 1);
  const std::string error = ErrorOf({"--quarantine"});
  // The first 35 characters end just before the path and the last 14 are "\KESTRANE.CFG" with its
  // newline. The part between depends on the test's folder and is left out.
  EXPECT_EQ(error.substr(0, 35), "kestrane: STATE_FILE is not set in ");
  EXPECT_EQ(error.substr(error.size() - 14), "\\KESTRANE.CFG\n");
}

}  // namespace
}  // namespace kestrane::testing
