// The same cases against the in-memory store and the host's SQLite database, so that the
// register's logic tests see what the program meets on the host; then the host's own rules
// (mode 0600, no symbolic link, a corrupt or foreign file, another schema version).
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
#include <string>
#include <vector>

#include "platform/dos_test_machines.h"
#include "platform/memory_state_store.h"
#include "platform/sqlite_state_store.h"

namespace kestrane::platform {
namespace {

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

class MemoryStore {
 public:
  StateStore& store() { return store_; }
  std::string path() const { return "C:\\KESTRANE.DB"; }
  // A second process's view of the same store: the committed rows.
  std::vector<QuarantineRecord> Reopened() { return store_.Committed(); }

 private:
  MemoryStateStore store_;
};

class HostStore {
 public:
  HostStore() : drive_("KESTRANE_DRIVE_C", directory_.path().string()) {}
  StateStore& store() { return store_; }
  std::string path() const { return "C:\\KESTRANE.DB"; }
  std::vector<QuarantineRecord> Reopened() {
    SqliteStateStore other;
    EXPECT_EQ(other.Open(path(), StoreAccess::ReadWrite), "");
    std::vector<QuarantineRecord> rows;
    EXPECT_EQ(other.Records(rows), "");
    std::reverse(rows.begin(), rows.end());
    return rows;
  }

 private:
  testing::TempDirectory directory_;
  testing::ScopedVariable drive_;
  SqliteStateStore store_;
};

template <typename Store>
class StateStoreContract : public ::testing::Test {
 protected:
  StateStore& store() { return store_.store(); }
  Store store_;
};

using Stores = ::testing::Types<MemoryStore, HostStore>;
TYPED_TEST_SUITE(StateStoreContract, Stores);

TYPED_TEST(StateStoreContract, KeepsCommittedRowsNewestFirst) {
  ASSERT_EQ(this->store().Open(this->store_.path(), StoreAccess::ReadWrite), "");
  ASSERT_EQ(this->store().Begin(), "");
  QuarantineRecord first = SampleRecord("A.PKT");
  QuarantineRecord second = SampleRecord("B.PKT");
  ASSERT_EQ(this->store().Add(first), "");
  ASSERT_EQ(this->store().Add(second), "");
  EXPECT_LT(first.Id, second.Id);
  ASSERT_EQ(this->store().Commit(), "");
  std::vector<QuarantineRecord> rows;
  ASSERT_EQ(this->store().Records(rows), "");
  EXPECT_EQ(rows, (std::vector<QuarantineRecord>{second, first}));
  EXPECT_EQ(this->store_.Reopened(), (std::vector<QuarantineRecord>{first, second}));
}

TYPED_TEST(StateStoreContract, ForgetsWhatARolledBackTransactionChanged) {
  ASSERT_EQ(this->store().Open(this->store_.path(), StoreAccess::ReadWrite), "");
  ASSERT_EQ(this->store().Begin(), "");
  QuarantineRecord kept = SampleRecord("A.PKT");
  ASSERT_EQ(this->store().Add(kept), "");
  ASSERT_EQ(this->store().Commit(), "");
  ASSERT_EQ(this->store().Begin(), "");
  QuarantineRecord dropped = SampleRecord("B.PKT");
  ASSERT_EQ(this->store().Add(dropped), "");
  QuarantineRecord released = kept;
  released.ReleasedTime = "2026-12-23 08:00:00";
  ASSERT_EQ(this->store().Update(released), "");
  this->store().Rollback();
  EXPECT_EQ(this->store_.Reopened(), (std::vector<QuarantineRecord>{kept}));
}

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
  record.Id = 7;
  EXPECT_NE(this->store().Update(record), "");
}

TYPED_TEST(StateStoreContract, ReadsWithoutChangingAnything) {
  ASSERT_EQ(this->store().Open(this->store_.path(), StoreAccess::ReadWrite), "");
  ASSERT_EQ(this->store().Begin(), "");
  QuarantineRecord record = SampleRecord("A.PKT");
  ASSERT_EQ(this->store().Add(record), "");
  ASSERT_EQ(this->store().Commit(), "");
  ASSERT_EQ(this->store().Open(this->store_.path(), StoreAccess::ReadOnly), "");
  std::vector<QuarantineRecord> rows;
  ASSERT_EQ(this->store().Records(rows), "");
  EXPECT_EQ(rows, (std::vector<QuarantineRecord>{record}));
  EXPECT_EQ(this->store().Begin(), "opened read-only");
  EXPECT_EQ(this->store().Add(record), "opened read-only");
  EXPECT_EQ(this->store().Update(record), "opened read-only");
  EXPECT_EQ(this->store_.Reopened(), (std::vector<QuarantineRecord>{record}));
}

// The host's own rules.
class SqliteStateStoreTest : public ::testing::Test {
 protected:
  SqliteStateStoreTest() : drive_("KESTRANE_DRIVE_C", directory_.path().string()) {}
  std::string Host(std::string_view name) const { return (directory_.path() / name).string(); }
  void WriteHost(std::string_view name, std::string_view content) const {
    std::ofstream(Host(name), std::ios::binary) << content;
  }
  static std::string ReadHost(const std::string& host) {
    std::ifstream in(host, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  testing::TempDirectory directory_;
  testing::ScopedVariable drive_;
};

TEST_F(SqliteStateStoreTest, CreatesTheFileForItsOwnerOnly) {
  // Neither a umask that lets everyone in nor one that takes the owner's write away.
  for (const mode_t mask : {mode_t{0}, mode_t{0277}}) {
    SCOPED_TRACE(mask);
    std::filesystem::remove(Host("STATE.DB"));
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
    if (c.others_own && ::geteuid() != 0) {
      GTEST_SKIP() << "only the superuser can give a file to another user";
    }
    fs::remove_all(Host("SAFE"));
    fs::remove_all(Host("SHARED"));
    fs::remove(Host("LINK"));
    fs::create_directories(Host("SAFE"));
    fs::create_directories(Host("SHARED/INNER"));
    fs::create_directory_symlink(Host("SHARED/INNER"), Host("LINK"));
    std::string dos_path = "C:\\" + c.path;
    std::replace(dos_path.begin(), dos_path.end(), '/', '\\');
    {
      SqliteStateStore store;
      ASSERT_EQ(store.Open(dos_path, StoreAccess::ReadWrite), "");
    }
    const std::string host = Host(c.path);
    const std::string changed = Host(c.changed);
    if (c.changed.ends_with("-journal") || c.changed.ends_with("-wal")) {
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
      EXPECT_EQ(store.Open(dos_path, access), c.reason);
    }
    EXPECT_EQ(ReadHost(host), before);
    if (!changed.starts_with(host)) {
      // Nor is a register created there.
      fs::remove(host);
      SqliteStateStore store;
      EXPECT_EQ(store.Open(dos_path, StoreAccess::ReadWrite), c.reason);
      EXPECT_EQ(fs::exists(host), c.reason.empty());
    }
  }
}

TEST_F(SqliteStateStoreTest, ReadsAStoreThatIsNotThereYetAsEmptyAndCreatesNothing) {
  SqliteStateStore store;
  ASSERT_EQ(store.Open("C:\\STATE.DB", StoreAccess::ReadOnly), "");
  std::vector<QuarantineRecord> rows{SampleRecord("A.PKT")};
  EXPECT_EQ(store.Records(rows), "");
  EXPECT_TRUE(rows.empty());
  EXPECT_FALSE(std::filesystem::exists(Host("STATE.DB")));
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
  EXPECT_FALSE(std::filesystem::exists(Host("STATE.DB")));
}

TEST_F(SqliteStateStoreTest, SaysWhyAStoreIsNotUsed) {
  struct Case {
    std::string name;
    std::string path;
    std::string reason;
  };
  std::filesystem::create_directory(Host("DIR"));
  WriteHost("CORRUPT.DB", std::string(4096, 'x'));
  ::symlink(Host("ELSEWHERE.DB").c_str(), Host("LINK.DB").c_str());
  {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(Host("FOREIGN.DB").c_str(), &db), SQLITE_OK);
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
    ASSERT_EQ(sqlite3_exec(db, "PRAGMA user_version = 2", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
  }
  const Case kCases[] = {
      {"missing directory", "C:\\NOWHERE\\STATE.DB", "No such file or directory"},
      {"a directory", "C:\\DIR", "it is not a regular file"},
      {"corrupt", "C:\\CORRUPT.DB", "file is not a database"},
      {"foreign", "C:\\FOREIGN.DB", "not a Kestrane state file"},
      {"other version", "C:\\OLD.DB", "schema version 2, this Kestrane reads version 1"},
      {"symbolic link", "C:\\LINK.DB", "it is a symbolic link"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    SqliteStateStore store;
    EXPECT_EQ(store.Open(c.path, StoreAccess::ReadWrite), c.reason);
  }
  // Nothing was created or changed on the way.
  EXPECT_FALSE(std::filesystem::exists(Host("ELSEWHERE.DB")));
  EXPECT_EQ(std::filesystem::file_size(Host("CORRUPT.DB")), 4096u);
}

// The register as the first Kestrane of this schema version made it, with one row.
constexpr const char* kEarlierRegister =
    "CREATE TABLE quarantine (id INTEGER PRIMARY KEY AUTOINCREMENT, time TEXT NOT NULL,"
    " inbound_path TEXT NOT NULL, current_path TEXT NOT NULL, outcome TEXT NOT NULL,"
    " mask TEXT NOT NULL, safe_list_line TEXT NOT NULL, reason TEXT NOT NULL,"
    " senders TEXT NOT NULL, origin TEXT NOT NULL, session TEXT NOT NULL,"
    " report_file TEXT NOT NULL, size INTEGER NOT NULL, sha256 TEXT NOT NULL,"
    " released_time TEXT NOT NULL DEFAULT '', purged_time TEXT NOT NULL DEFAULT '');"
    "PRAGMA application_id = 1263752274; PRAGMA user_version = 1;";
// Its INSERT, which names the columns it knows.
constexpr const char* kEarlierInsert =
    "INSERT INTO quarantine (time, inbound_path, current_path, outcome, mask, safe_list_line,"
    " reason, senders, origin, session, report_file, size, sha256, released_time, purged_time)"
    " VALUES ('2026-12-01 10:00:00', 'C:\\IN\\OLD.PKT', 'C:\\BAD\\OLD.PKT', 'moved', '*.PKT',"
    " '*.PKT 2:250/7', 'unlisted_sender', '2:250/99', 'X', 'Y', '', 3, 'ab', '', '')";

TEST_F(SqliteStateStoreTest, ReadsAndKeepsARegisterThatAnEarlierKestraneWrote) {
  const auto run_sql = [this](const char* sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(Host("STATE.DB").c_str(), &db), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    sqlite3_close(db);
  };
  run_sql(kEarlierRegister);
  run_sql(kEarlierInsert);
  ::chmod(Host("STATE.DB").c_str(), 0600);
  const auto first_row = [this](StoreAccess access) {
    SqliteStateStore store;
    EXPECT_EQ(store.Open("C:\\STATE.DB", access), "");
    std::vector<QuarantineRecord> rows;
    EXPECT_EQ(store.Records(rows), "");
    return rows.empty() ? QuarantineRecord{} : rows.back();
  };
  // Read only, it stays as it is; its row has no line number.
  const QuarantineRecord old_row = first_row(StoreAccess::ReadOnly);
  EXPECT_EQ(old_row.Reason, "unlisted_sender");
  EXPECT_EQ(old_row.SafeListLine, "*.PKT 2:250/7");
  EXPECT_EQ(old_row.SafeListNumber, 0);
  // Opened for writing it takes the line numbers of new rows, keeps its version, and the
  // earlier Kestrane still writes it.
  {
    SqliteStateStore store;
    ASSERT_EQ(store.Open("C:\\STATE.DB", StoreAccess::ReadWrite), "");
    ASSERT_EQ(store.Begin(), "");
    QuarantineRecord record = SampleRecord("NEW.PKT");
    ASSERT_EQ(store.Add(record), "");
    ASSERT_EQ(store.Commit(), "");
  }
  run_sql(kEarlierInsert);
  SqliteStateStore store;
  ASSERT_EQ(store.Open("C:\\STATE.DB", StoreAccess::ReadOnly), "");
  std::vector<QuarantineRecord> rows;
  ASSERT_EQ(store.Records(rows), "");
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].SafeListNumber, 0);
  EXPECT_EQ(rows[1].SafeListNumber, 12);
  EXPECT_EQ(rows[1].SafeListLine, "*.PKT SECURE 2:250/7");
  EXPECT_EQ(rows[2], old_row);
}

TEST_F(SqliteStateStoreTest, LeavesTheRowsAsTheyWereWhenDroppedWithoutCommit) {
  {
    SqliteStateStore store;
    ASSERT_EQ(store.Open("C:\\STATE.DB", StoreAccess::ReadWrite), "");
    ASSERT_EQ(store.Begin(), "");
    QuarantineRecord record = SampleRecord("A.PKT");
    ASSERT_EQ(store.Add(record), "");
  }
  SqliteStateStore store;
  ASSERT_EQ(store.Open("C:\\STATE.DB", StoreAccess::ReadWrite), "");
  std::vector<QuarantineRecord> rows;
  ASSERT_EQ(store.Records(rows), "");
  EXPECT_TRUE(rows.empty());
}

}  // namespace
}  // namespace kestrane::platform
