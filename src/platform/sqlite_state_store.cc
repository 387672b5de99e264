#include "platform/sqlite_state_store.h"

#include <fcntl.h>
#include <limits.h>
#include <pwd.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "platform/host_resolver.h"

namespace kestrane::platform {

namespace {

// 600,000 ms, or ten minutes: how long a statement keeps retrying a lock another connection holds
// before it fails as busy.
constexpr int kBusyTimeoutMilliseconds = 10 * 60 * 1000;

constexpr const char* kCreateSchema =
    "CREATE TABLE quarantine ("
    " id INTEGER PRIMARY KEY AUTOINCREMENT,"
    " time TEXT NOT NULL,"
    " inbound_path TEXT NOT NULL,"
    " current_path TEXT NOT NULL,"
    " outcome TEXT NOT NULL,"
    " mask TEXT NOT NULL,"
    " safe_list_line TEXT NOT NULL,"
    " reason TEXT NOT NULL,"
    " senders TEXT NOT NULL,"
    " origin TEXT NOT NULL,"
    " session TEXT NOT NULL,"
    " report_file TEXT NOT NULL,"
    " size INTEGER NOT NULL,"
    " sha256 TEXT NOT NULL,"
    " released_time TEXT NOT NULL DEFAULT '',"
    " purged_time TEXT NOT NULL DEFAULT ''";

// Columns that came after the first registers of this schema version, each with a default,
// so that a register keeps its version, an older Kestrane still reads and writes it (it
// names its columns), and its rows read as "not known" here. They are added at the end, as
// in a new register.
struct LaterColumn {
  const char* Name;
  const char* Definition;
};
constexpr LaterColumn kLaterColumns[] = {{"safe_list_number", "INTEGER NOT NULL DEFAULT 0"}};

// The table of a new register: the first columns, then the later ones.
std::string CreateStatement() {
  std::string create = kCreateSchema;
  for (const LaterColumn& column : kLaterColumns) {
    create += std::string(", ") + column.Name + " " + column.Definition;
  }
  return create + ")";
}

// The journal's tables, which version 2 added. The texts a log gave (names, addresses,
// origins) are kept as BLOBs: a log holds any bytes, and a name must come back and compare
// byte for byte, as the log wrote it. The receipts are found by their names (the UNIQUE
// one's index), by their folded names, the latest first, and dropped by the time they were
// recorded: each has an index.
constexpr const char* kCreateJournal =
    "CREATE TABLE journal_logs ("
    " log_file BLOB PRIMARY KEY,"
    " log_offset INTEGER NOT NULL,"
    " device INTEGER NOT NULL,"
    " inode INTEGER NOT NULL,"
    " size INTEGER NOT NULL,"
    " tail_hash BLOB NOT NULL,"
    " scan_format TEXT NOT NULL,"
    " scan_state_version INTEGER NOT NULL,"
    " scan_state BLOB NOT NULL,"
    " time TEXT NOT NULL);"
    "CREATE TABLE journal_receipts ("
    " sequence INTEGER PRIMARY KEY AUTOINCREMENT,"
    " name BLOB NOT NULL UNIQUE,"
    " folded BLOB NOT NULL,"
    " senders BLOB NOT NULL,"
    " protected INTEGER NOT NULL,"
    " origin BLOB NOT NULL,"
    " sysop BLOB NOT NULL,"
    " time BLOB NOT NULL,"
    " log_file BLOB NOT NULL,"
    " line_offset INTEGER NOT NULL,"
    " recorded TEXT NOT NULL);"
    "CREATE INDEX journal_receipts_folded ON journal_receipts (folded, sequence);"
    "CREATE INDEX journal_receipts_recorded ON journal_receipts (recorded);";

constexpr const char* kReceiptColumns =
    "sequence, name, folded, senders, protected, origin, sysop, time, log_file, line_offset,"
    " recorded";

// sqlite3_close refuses while statements are unfinalized, so every Statement here is a local that
// ends before its connection does.
struct CloseDatabase {
  void operator()(sqlite3* db) const { sqlite3_close(db); }
};
struct FinalizeStatement {
  void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using Database = std::unique_ptr<sqlite3, CloseDatabase>;
using Statement = std::unique_ptr<sqlite3_stmt, FinalizeStatement>;

// SQLite's message buffer is overwritten by later calls on the connection. The copy lets
// CheckSchema run ROLLBACK and still return the error that came first.
std::string ErrorOf(sqlite3* db) {
  return sqlite3_errmsg(db);
}

std::string Execute(sqlite3* db, const char* sql) {
  if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) {
    return ErrorOf(db);
  }
  return {};
}

// On failure the caller's statement is left as it was. On success it owns the compiled statement
// and finalizes it on every return path.
std::string Prepare(sqlite3* db, const char* sql, Statement& statement) {
  sqlite3_stmt* raw = nullptr;
  if (sqlite3_prepare_v2(db, sql, -1, &raw, nullptr) != SQLITE_OK) {
    return ErrorOf(db);
  }
  statement.reset(raw);
  return {};
}

// The one integer a PRAGMA query answers.
std::string PragmaValue(sqlite3* db, const char* sql, std::int64_t& value) {
  Statement statement;
  if (std::string error = Prepare(db, sql, statement); !error.empty()) {
    return error;
  }
  if (sqlite3_step(statement.get()) != SQLITE_ROW) {
    return ErrorOf(db);
  }
  value = sqlite3_column_int64(statement.get(), 0);
  return {};
}

void BindText(sqlite3_stmt* statement, int index, std::string_view text) {
  sqlite3_bind_text(statement, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

// An empty BLOB is bound as a BLOB of no bytes, never as NULL, which NOT NULL refuses.
void BindBlob(sqlite3_stmt* statement, int index, std::string_view bytes) {
  sqlite3_bind_blob(statement, index, bytes.empty() ? "" : bytes.data(),
                    static_cast<int>(bytes.size()), SQLITE_TRANSIENT);
}

// SQLite keeps 64-bit signed integers: a device or inode number above them is kept by its
// bits.
void BindUnsigned(sqlite3_stmt* statement, int index, std::uint64_t value) {
  sqlite3_bind_int64(statement, index, static_cast<sqlite3_int64>(value));
}

// The text is fetched before its length because sqlite3_column_bytes then counts the UTF-8 form
// just produced. NULL reads as an empty string.
std::string ColumnText(sqlite3_stmt* statement, int index) {
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, index));
  return text == nullptr
             ? std::string{}
             : std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(statement, index)));
}

std::string ColumnBlob(sqlite3_stmt* statement, int index) {
  const auto* bytes = static_cast<const char*>(sqlite3_column_blob(statement, index));
  return bytes == nullptr
             ? std::string{}
             : std::string(bytes, static_cast<std::size_t>(sqlite3_column_bytes(statement, index)));
}

// The directory a host path names its file in.
std::string DirectoryOf(const std::string& host) {
  // "state.db" gives ".", "/state.db" gives "/", and "/var/lib/state.db" gives "/var/lib".
  const std::size_t slash = host.find_last_of('/');
  if (slash == std::string::npos) {
    return ".";
  }
  return slash == 0 ? std::string("/") : host.substr(0, slash);
}

// The name a user goes by: the login name, else the number.
std::string UserName(uid_t uid) {
  passwd entry{};
  passwd* found = nullptr;
  std::vector<char> buffer(16384);
  if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr) {
    return found->pw_name;
  }
  return std::to_string(uid);
}

// The register decides which files pass, so only the run's own user (and the superuser, who
// can change anything anyway) may control it. Group and others count as other users: a
// group that may write the file may write a "released" row into it.
bool TrustedOwner(uid_t owner) {
  return owner == ::geteuid() || owner == 0;
}

bool WritableByOthers(const struct stat& info) {
  return (info.st_mode & (S_IWGRP | S_IWOTH)) != 0;
}

// Why a folder lets another user put a file of their own where the register is: they own
// it, or may write it without the sticky bit that keeps each entry to its owner (they
// could rename the register away, or a folder on the way, and put theirs in its place).
// Empty when it does not.
std::string UnsafeFolder(const std::string& folder) {
  struct stat info {};
  if (::stat(folder.c_str(), &info) != 0) {
    return std::strerror(errno);
  }
  if (!TrustedOwner(info.st_uid)) {
    return "folder " + folder + " is owned by " + UserName(info.st_uid);
  }
  if (WritableByOthers(info) && (info.st_mode & S_ISVTX) == 0) {
    return "folder " + folder + " is writable by others";
  }
  return {};
}

// The folder the register lies in, with its symbolic links resolved: SQLite opens the file
// there, refusing a link anywhere in the name it is given, and the folders checked are the
// ones the file really lies in.
std::string RealFolder(const std::string& directory, std::string& real) {
  char resolved[PATH_MAX];
  if (::realpath(directory.c_str(), resolved) == nullptr) {
    return std::strerror(errno);
  }
  real = resolved;
  return {};
}

// Every folder from this one up to the root, as written (a link on the way could be made to
// lead elsewhere) and as it really is: each must be safe.
std::string UnsafeFolders(const std::string& directory, const std::string& real) {
  std::string written = directory;
  if (written.empty() || written[0] != '/') {
    char cwd[PATH_MAX];
    if (::getcwd(cwd, sizeof cwd) == nullptr) {
      return std::strerror(errno);
    }
    written = written == "." ? std::string(cwd) : std::string(cwd) + "/" + written;
  }
  for (std::string folder : {written, real}) {
    for (;;) {
      if (std::string why = UnsafeFolder(folder); !why.empty()) {
        return why;
      }
      if (folder == "/") {
        break;
      }
      folder = DirectoryOf(folder);
    }
  }
  return {};
}

// Why an existing file is not the run's own register to use; empty when it is. The file is
// opened as SQLite will open it, so that a file the run may not open says the system's own
// words ("Permission denied"), and judged by what that open found.
std::string UnsafeFile(const std::string& host, StoreAccess access) {
  const int mode = access == StoreAccess::ReadOnly ? O_RDONLY : O_RDWR;
  const int fd = ::open(host.c_str(), mode | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    return errno == ELOOP ? std::string("it is a symbolic link") : std::strerror(errno);
  }
  struct stat info {};
  const int stated = ::fstat(fd, &info);
  const int error = errno;
  ::close(fd);
  if (stated != 0) {
    return std::strerror(error);
  }
  if (!S_ISREG(info.st_mode)) {
    return "it is not a regular file";
  }
  if (info.st_uid != ::geteuid()) {
    return "owned by " + UserName(info.st_uid);
  }
  if (WritableByOthers(info)) {
    return "writable by others";
  }
  return {};
}

// SQLite keeps a transaction's journal in files beside the register, and a journal it finds
// there at the next open is played back into it. In a sticky folder others may still create
// names: a journal that another user put or may write there would write their rows.
std::string UnsafeJournals(const std::string& real) {
  for (const char* suffix : {"-journal", "-wal", "-shm"}) {
    const std::string journal = real + suffix;
    struct stat info {};
    if (::lstat(journal.c_str(), &info) != 0) {
      continue;
    }
    if (!S_ISREG(info.st_mode) || info.st_uid != ::geteuid()) {
      return "journal " + journal + " is owned by " + UserName(info.st_uid);
    }
    if (WritableByOthers(info)) {
      return "journal " + journal + " is writable by others";
    }
  }
  return {};
}

// The file exists as a regular file afterwards (or, for reading, may be missing from a
// directory that exists: missing says so), or the reason why not; real is where it lies,
// its folder's links resolved. SQLite would follow a symbolic link and create a missing file
// with the process's umask; neither may happen.
std::string PrepareFile(const std::string& host, StoreAccess access, bool& missing,
                        std::string& real) {
  missing = false;
  const std::string directory = DirectoryOf(host);
  std::string folder;
  if (std::string why = RealFolder(directory, folder); !why.empty()) {
    return why;
  }
  const std::size_t slash = host.find_last_of('/');
  real = folder + (folder == "/" ? "" : "/") +
         (slash == std::string::npos ? host : host.substr(slash + 1));
  struct stat info {};
  if (::lstat(real.c_str(), &info) == 0) {
    if (S_ISLNK(info.st_mode)) {
      return "it is a symbolic link";
    }
    if (!S_ISREG(info.st_mode)) {
      return "it is not a regular file";
    }
    if (std::string why = UnsafeFile(real, access); !why.empty()) {
      return why;
    }
    if (std::string why = UnsafeJournals(real); !why.empty()) {
      return why;
    }
    return UnsafeFolders(directory, folder);
  }
  if (errno != ENOENT) {
    return std::strerror(errno);
  }
  if (std::string why = UnsafeFolders(directory, folder); !why.empty()) {
    return why;
  }
  if (access == StoreAccess::ReadOnly) {
    missing = true;
    return {};
  }
  const int fd = ::open(real.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    return std::strerror(errno);
  }
  // 0600 whatever the umask: a umask that took the owner's write away would leave a
  // register that even its owner cannot write.
  const int changed = ::fchmod(fd, 0600);
  const int error = errno;
  ::close(fd);
  return changed == 0 ? std::string() : std::strerror(error);
}

// A new, empty database gets the schema (for reading it stays empty: empty is set); any
// other must be a register of a version this Kestrane reads, which `version` gives.
std::string CheckSchema(sqlite3* db, StoreAccess access, bool& empty, std::int64_t& version) {
  empty = false;
  std::int64_t application = 0;
  std::int64_t objects = 0;
  if (std::string error = PragmaValue(db, "PRAGMA application_id", application); !error.empty()) {
    return error;
  }
  if (std::string error = PragmaValue(db, "PRAGMA user_version", version); !error.empty()) {
    return error;
  }
  if (std::string error = PragmaValue(db, "SELECT count(*) FROM sqlite_master", objects);
      !error.empty()) {
    return error;
  }
  if (application == 0 && version == 0 && objects == 0 && access == StoreAccess::ReadOnly) {
    empty = true;
    return {};
  }
  if (application == 0 && version == 0 && objects == 0) {
    const std::string create = "BEGIN IMMEDIATE; " + CreateStatement() + "; " + kCreateJournal +
                               " PRAGMA application_id = " + std::to_string(kStateApplicationId) +
                               "; PRAGMA user_version = " + std::to_string(kStateSchemaVersion) +
                               "; COMMIT";
    if (std::string error = Execute(db, create.c_str()); !error.empty()) {
      (void)Execute(db, "ROLLBACK");
      return error;
    }
    version = kStateSchemaVersion;
    return {};
  }
  if (application != kStateApplicationId) {
    return "not a Kestrane state file";
  }
  if (version != kStateSchemaVersion && version != kRegisterOnlySchemaVersion) {
    return "schema version " + std::to_string(version) + ", this Kestrane reads versions " +
           std::to_string(kRegisterOnlySchemaVersion) + " and " +
           std::to_string(kStateSchemaVersion);
  }
  return {};
}

// True when the register's table has the column.
std::string HasColumn(sqlite3* db, const char* column, bool& has) {
  Statement statement;
  if (std::string error = Prepare(
          db, "SELECT count(*) FROM pragma_table_info('quarantine') WHERE name = ?1", statement);
      !error.empty()) {
    return error;
  }
  sqlite3_bind_text(statement.get(), 1, column, -1, SQLITE_STATIC);
  if (sqlite3_step(statement.get()) != SQLITE_ROW) {
    return ErrorOf(db);
  }
  has = sqlite3_column_int64(statement.get(), 0) > 0;
  return {};
}

// A register of an earlier Kestrane gets the later columns when it is opened for writing;
// read only, it stays as it is and reads them as their defaults (all_columns false).
std::string AddLaterColumns(sqlite3* db, StoreAccess access, bool& all_columns) {
  all_columns = true;
  for (const LaterColumn& column : kLaterColumns) {
    bool has = false;
    if (std::string error = HasColumn(db, column.Name, has); !error.empty()) {
      return error;
    }
    if (has) {
      continue;
    }
    if (access == StoreAccess::ReadOnly) {
      all_columns = false;
      continue;
    }
    const std::string add =
        std::string("ALTER TABLE quarantine ADD COLUMN ") + column.Name + " " + column.Definition;
    if (std::string error = Execute(db, add.c_str()); !error.empty()) {
      return error;
    }
  }
  return {};
}

// A register of version 1 opened for writing becomes version 2 in place: it keeps every row
// and gains the later columns and the journal's tables, all in one transaction, so that a
// register is never left half migrated. The version is read again once the write lock is
// held: another process may have migrated it meanwhile. The caller holds the run's lock,
// as every writer of a register does.
std::string Migrate(sqlite3* db, std::int64_t& version) {
  if (std::string error = Execute(db, "BEGIN IMMEDIATE"); !error.empty()) {
    return error;
  }
  std::string error = PragmaValue(db, "PRAGMA user_version", version);
  bool all_columns = true;
  if (error.empty() && version == kRegisterOnlySchemaVersion) {
    error = AddLaterColumns(db, StoreAccess::ReadWrite, all_columns);
    if (error.empty()) {
      error = Execute(db, kCreateJournal);
    }
    if (error.empty()) {
      error = Execute(db, ("PRAGMA user_version = " + std::to_string(kStateSchemaVersion)).c_str());
    }
  }
  if (error.empty()) {
    error = Execute(db, "COMMIT");
  }
  if (!error.empty()) {
    (void)Execute(db, "ROLLBACK");
    return error;
  }
  version = kStateSchemaVersion;
  return {};
}

// Runs a statement that changes rows and answers nothing.
std::string StepDone(sqlite3* db, sqlite3_stmt* statement) {
  if (sqlite3_step(statement) != SQLITE_DONE) {
    return ErrorOf(db);
  }
  return {};
}

Receipt ReceiptOf(sqlite3_stmt* s) {
  Receipt receipt;
  receipt.Order = sqlite3_column_int64(s, 0);
  receipt.Name = ColumnBlob(s, 1);
  receipt.Folded = ColumnBlob(s, 2);
  receipt.Senders = ColumnBlob(s, 3);
  receipt.PasswordProtected = sqlite3_column_int64(s, 4) != 0;
  receipt.Origin = ColumnBlob(s, 5);
  receipt.Sysop = ColumnBlob(s, 6);
  receipt.Time = ColumnBlob(s, 7);
  receipt.LogFile = ColumnBlob(s, 8);
  receipt.Offset = sqlite3_column_int64(s, 9);
  receipt.Recorded = ColumnText(s, 10);
  return receipt;
}

}  // namespace

struct SqliteStateStore::State {
  HostResolver Resolver;
  Database Db;
  // Prepared once for the open database, finalized before it is closed (they are declared
  // after it, so they go first).
  Statement RecordReceipt;
  Statement FindFoldedReceipt;
  Statement FindExactReceipt;
  bool InTransaction = false;
  bool ReadOnly = false;
  bool Empty = false;      // opened for reading where no register is yet: no rows
  bool AllColumns = true;  // false for a register of an earlier Kestrane, opened read-only
  bool HasJournal = true;  // false for a register of version 1, opened read-only

  // Why nothing can be written now; empty when it can.
  [[nodiscard]] std::string Unwritable() const {
    // Tested before Db so that a read-only store without a file gives this reason rather than "not
    // open".
    if (ReadOnly) {
      return "opened read-only";
    }
    return Db ? std::string() : "not open";
  }
};

SqliteStateStore::SqliteStateStore() : state_(std::make_unique<State>()) {}

SqliteStateStore::~SqliteStateStore() {
  Rollback();
}

std::string SqliteStateStore::Open(std::string_view path, StoreAccess access) {
  Rollback();
  state_->RecordReceipt.reset();
  state_->FindFoldedReceipt.reset();
  state_->FindExactReceipt.reset();
  state_->Db.reset();
  state_->ReadOnly = access == StoreAccess::ReadOnly;
  state_->Empty = false;
  const std::string host = state_->Resolver.Resolve(path);
  bool missing = false;
  std::string real;
  if (std::string error = PrepareFile(host, access, missing, real); !error.empty()) {
    return error;
  }
  if (missing) {
    state_->Empty = true;
    return {};
  }
  const int mode = state_->ReadOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE;
  sqlite3* raw = nullptr;
  const int opened = sqlite3_open_v2(real.c_str(), &raw, mode | SQLITE_OPEN_NOFOLLOW, nullptr);
  Database db(raw);
  if (opened != SQLITE_OK) {
    return raw == nullptr ? std::string(sqlite3_errstr(opened)) : ErrorOf(raw);
  }
  sqlite3_busy_timeout(db.get(), kBusyTimeoutMilliseconds);
  // Every run commits a transaction, the log journal's place at least: SQLite's journal is
  // emptied at a commit instead of deleted, so that a run after one session costs no file
  // made and removed in the register's folder (as safe: an empty journal is never played
  // back). A mode SQLite cannot set leaves its default, which is as safe.
  if (access == StoreAccess::ReadWrite) {
    (void)Execute(db.get(), "PRAGMA journal_mode = TRUNCATE");
  }
  std::int64_t version = 0;
  if (std::string error = CheckSchema(db.get(), access, state_->Empty, version); !error.empty()) {
    return error;
  }
  if (!state_->Empty && version == kRegisterOnlySchemaVersion && access == StoreAccess::ReadWrite) {
    if (std::string error = Migrate(db.get(), version); !error.empty()) {
      return error;
    }
  }
  state_->HasJournal = version == kStateSchemaVersion;
  if (!state_->Empty) {
    if (std::string error = AddLaterColumns(db.get(), access, state_->AllColumns); !error.empty()) {
      return error;
    }
  }
  state_->Db = std::move(db);
  return {};
}

std::string SqliteStateStore::Begin() {
  if (std::string why = state_->Unwritable(); !why.empty()) {
    return why;
  }
  // IMMEDIATE takes the write lock now, so any wait for another writer happens here and not at the
  // first Add or Update. A second Begin is refused by SQLite and leaves the running transaction
  // flagged.
  if (std::string error = Execute(state_->Db.get(), "BEGIN IMMEDIATE"); !error.empty()) {
    return error;
  }
  state_->InTransaction = true;
  return {};
}

std::string SqliteStateStore::Commit() {
  if (!state_->Db || !state_->InTransaction) {
    return "no transaction";
  }
  // If COMMIT fails the flag stays set, so the caller can try again or call Rollback.
  if (std::string error = Execute(state_->Db.get(), "COMMIT"); !error.empty()) {
    return error;
  }
  state_->InTransaction = false;
  return {};
}

void SqliteStateStore::Rollback() {
  // Without an open transaction this does nothing, which lets Open and the destructor call it
  // unconditionally.
  if (state_->Db && state_->InTransaction) {
    (void)Execute(state_->Db.get(), "ROLLBACK");
  }
  state_->InTransaction = false;
}

std::string SqliteStateStore::Add(QuarantineRecord& record) {
  if (std::string why = state_->Unwritable(); !why.empty()) {
    return why;
  }
  sqlite3* db = state_->Db.get();
  Statement statement;
  if (std::string error = Prepare(
          db,
          "INSERT INTO quarantine (time, inbound_path, current_path, outcome, mask,"
          " safe_list_line, reason, senders, origin, session, report_file, size, sha256,"
          " released_time, purged_time, safe_list_number) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7,"
          " ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16)",
          statement);
      !error.empty()) {
    return error;
  }
  sqlite3_stmt* s = statement.get();
  BindText(s, 1, record.Time);
  BindText(s, 2, record.InboundPath);
  BindText(s, 3, record.CurrentPath);
  BindText(s, 4, record.Outcome);
  BindText(s, 5, record.Mask);
  BindText(s, 6, record.SafeListLine);
  BindText(s, 7, record.Reason);
  BindText(s, 8, record.Senders);
  BindText(s, 9, record.Origin);
  BindText(s, 10, record.Session);
  BindText(s, 11, record.ReportFile);
  sqlite3_bind_int64(s, 12, record.Size);
  BindText(s, 13, record.Sha256);
  BindText(s, 14, record.ReleasedTime);
  BindText(s, 15, record.PurgedTime);
  sqlite3_bind_int64(s, 16, record.SafeListNumber);
  if (sqlite3_step(s) != SQLITE_DONE) {
    return ErrorOf(db);
  }
  record.Id = sqlite3_last_insert_rowid(db);
  return {};
}

// Writes only the current path and the released and purged times; changes to other fields of the
// record are not stored.
std::string SqliteStateStore::Update(const QuarantineRecord& record) {
  if (std::string why = state_->Unwritable(); !why.empty()) {
    return why;
  }
  sqlite3* db = state_->Db.get();
  Statement statement;
  if (std::string error = Prepare(db,
                                  "UPDATE quarantine SET current_path = ?1, released_time = ?2,"
                                  " purged_time = ?3 WHERE id = ?4",
                                  statement);
      !error.empty()) {
    return error;
  }
  sqlite3_stmt* s = statement.get();
  BindText(s, 1, record.CurrentPath);
  BindText(s, 2, record.ReleasedTime);
  BindText(s, 3, record.PurgedTime);
  sqlite3_bind_int64(s, 4, record.Id);
  if (sqlite3_step(s) != SQLITE_DONE) {
    return ErrorOf(db);
  }
  // An UPDATE that matches no row still ends in SQLITE_DONE, so the count is what reveals an
  // unknown id. A matched row counts even when its values stay the same.
  if (sqlite3_changes(db) != 1) {
    return "no row " + std::to_string(record.Id);
  }
  return {};
}

std::string SqliteStateStore::Records(std::vector<QuarantineRecord>& records) {
  records.clear();
  if (state_->Empty) {
    return {};
  }
  if (!state_->Db) {
    return "not open";
  }
  sqlite3* db = state_->Db.get();
  Statement statement;
  const std::string select =
      std::string(
          "SELECT id, time, inbound_path, current_path, outcome, mask, safe_list_line,"
          " reason, senders, origin, session, report_file, size, sha256, released_time,"
          " purged_time, ") +
      (state_->AllColumns ? "safe_list_number" : "0") + " FROM quarantine ORDER BY id DESC";
  if (std::string error = Prepare(db, select.c_str(), statement); !error.empty()) {
    return error;
  }
  sqlite3_stmt* s = statement.get();
  int step = SQLITE_ROW;
  while ((step = sqlite3_step(s)) == SQLITE_ROW) {
    QuarantineRecord& record = records.emplace_back();
    record.Id = sqlite3_column_int64(s, 0);
    record.Time = ColumnText(s, 1);
    record.InboundPath = ColumnText(s, 2);
    record.CurrentPath = ColumnText(s, 3);
    record.Outcome = ColumnText(s, 4);
    record.Mask = ColumnText(s, 5);
    record.SafeListLine = ColumnText(s, 6);
    record.Reason = ColumnText(s, 7);
    record.Senders = ColumnText(s, 8);
    record.Origin = ColumnText(s, 9);
    record.Session = ColumnText(s, 10);
    record.ReportFile = ColumnText(s, 11);
    record.Size = sqlite3_column_int64(s, 12);
    record.Sha256 = ColumnText(s, 13);
    record.ReleasedTime = ColumnText(s, 14);
    record.PurgedTime = ColumnText(s, 15);
    record.SafeListNumber = sqlite3_column_int64(s, 16);
  }
  if (step != SQLITE_DONE) {
    records.clear();
    return ErrorOf(db);
  }
  return {};
}

// --- The log journal ---

// The place that a query of journal_logs with this condition finds, if any (the first row
// it gives); `log_file` is bound to its ?1.
std::string SqliteStateStore::JournalLogWhere(const char* condition,
                                              std::optional<std::string_view> log_file,
                                              JournalLog& log, bool& found) {
  found = false;
  if (state_->Empty || (state_->Db && !state_->HasJournal)) {
    return {};
  }
  if (!state_->Db) {
    return "not open";
  }
  sqlite3* db = state_->Db.get();
  Statement statement;
  const std::string select =
      "SELECT log_file, log_offset, device, inode, size, tail_hash, scan_format,"
      " scan_state_version, scan_state, time FROM journal_logs " +
      std::string(condition);
  if (std::string error = Prepare(db, select.c_str(), statement); !error.empty()) {
    return error;
  }
  sqlite3_stmt* s = statement.get();
  if (log_file) {
    BindBlob(s, 1, *log_file);
  }
  const int step = sqlite3_step(s);
  if (step == SQLITE_DONE) {
    return {};
  }
  if (step != SQLITE_ROW) {
    return ErrorOf(db);
  }
  log.LogFile = ColumnBlob(s, 0);
  log.Offset = sqlite3_column_int64(s, 1);
  log.Device = static_cast<std::uint64_t>(sqlite3_column_int64(s, 2));
  log.Inode = static_cast<std::uint64_t>(sqlite3_column_int64(s, 3));
  log.Size = sqlite3_column_int64(s, 4);
  log.TailHash = ColumnBlob(s, 5);
  log.ScanFormat = ColumnText(s, 6);
  log.ScanStateVersion = sqlite3_column_int64(s, 7);
  log.ScanState = ColumnBlob(s, 8);
  log.Time = ColumnText(s, 9);
  found = true;
  return {};
}

std::string SqliteStateStore::FindJournalLog(std::string_view log_file, JournalLog& log,
                                             bool& found) {
  return JournalLogWhere("WHERE log_file = ?1", log_file, log, found);
}

// A place kept takes the row of its LogFile away and adds one after every other (REPLACE):
// the largest rowid is the place kept last.
std::string SqliteStateStore::NewestJournalLog(JournalLog& log, bool& found) {
  return JournalLogWhere("ORDER BY rowid DESC LIMIT 1", std::nullopt, log, found);
}

std::string SqliteStateStore::ClearJournal() {
  if (std::string why = state_->Unwritable(); !why.empty()) {
    return why;
  }
  return Execute(state_->Db.get(), "DELETE FROM journal_logs; DELETE FROM journal_receipts");
}

std::string SqliteStateStore::SaveJournalLog(const JournalLog& log) {
  if (std::string why = state_->Unwritable(); !why.empty()) {
    return why;
  }
  sqlite3* db = state_->Db.get();
  Statement statement;
  if (std::string error = Prepare(
          db,
          "INSERT OR REPLACE INTO journal_logs (log_file, log_offset, device, inode, size,"
          " tail_hash, scan_format, scan_state_version, scan_state, time) VALUES (?1, ?2, ?3,"
          " ?4, ?5, ?6, ?7, ?8, ?9, ?10)",
          statement);
      !error.empty()) {
    return error;
  }
  sqlite3_stmt* s = statement.get();
  BindBlob(s, 1, log.LogFile);
  sqlite3_bind_int64(s, 2, log.Offset);
  BindUnsigned(s, 3, log.Device);
  BindUnsigned(s, 4, log.Inode);
  sqlite3_bind_int64(s, 5, log.Size);
  BindBlob(s, 6, log.TailHash);
  BindText(s, 7, log.ScanFormat);
  sqlite3_bind_int64(s, 8, log.ScanStateVersion);
  BindBlob(s, 9, log.ScanState);
  BindText(s, 10, log.Time);
  return StepDone(db, s);
}

std::string SqliteStateStore::RecordReceipt(Receipt& receipt) {
  if (std::string why = state_->Unwritable(); !why.empty()) {
    return why;
  }
  sqlite3* db = state_->Db.get();
  // A scan records a receipt for every received name it reads: the statement is prepared
  // once for the store.
  if (!state_->RecordReceipt) {
    if (std::string error = Prepare(
            db,
            "INSERT OR REPLACE INTO journal_receipts (name, folded, senders, protected, origin,"
            " sysop, time, log_file, line_offset, recorded) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7,"
            " ?8, ?9, ?10)",
            state_->RecordReceipt);
        !error.empty()) {
      return error;
    }
  }
  receipt.Folded = FoldedName(receipt.Name);
  sqlite3_stmt* s = state_->RecordReceipt.get();
  sqlite3_reset(s);
  BindBlob(s, 1, receipt.Name);
  BindBlob(s, 2, receipt.Folded);
  BindBlob(s, 3, receipt.Senders);
  sqlite3_bind_int(s, 4, receipt.PasswordProtected ? 1 : 0);
  BindBlob(s, 5, receipt.Origin);
  BindBlob(s, 6, receipt.Sysop);
  BindBlob(s, 7, receipt.Time);
  BindBlob(s, 8, receipt.LogFile);
  sqlite3_bind_int64(s, 9, receipt.Offset);
  BindText(s, 10, receipt.Recorded);
  const std::string error = StepDone(db, s);
  sqlite3_reset(s);
  if (!error.empty()) {
    return error;
  }
  // REPLACE takes the row of the same name away and adds a new one, whose AUTOINCREMENT
  // number is above every number ever given: the latest receipt has the largest.
  receipt.Order = sqlite3_last_insert_rowid(db);
  return {};
}

std::string SqliteStateStore::FindReceipt(std::string_view name, NameMatch match, Receipt& receipt,
                                          bool& found) {
  found = false;
  if (state_->Empty || (state_->Db && !state_->HasJournal)) {
    return {};
  }
  if (!state_->Db) {
    return "not open";
  }
  sqlite3* db = state_->Db.get();
  Statement& statement =
      match == NameMatch::Exactly ? state_->FindExactReceipt : state_->FindFoldedReceipt;
  if (!statement) {
    const std::string select =
        std::string("SELECT ") + kReceiptColumns + " FROM journal_receipts " +
        (match == NameMatch::Exactly ? "WHERE name = ?1"
                                     : "WHERE folded = ?1 ORDER BY sequence DESC LIMIT 1");
    if (std::string error = Prepare(db, select.c_str(), statement); !error.empty()) {
      return error;
    }
  }
  sqlite3_stmt* s = statement.get();
  sqlite3_reset(s);
  BindBlob(s, 1, match == NameMatch::Exactly ? std::string(name) : FoldedName(name));
  const int step = sqlite3_step(s);
  if (step == SQLITE_ROW) {
    receipt = ReceiptOf(s);
    found = true;
  }
  sqlite3_reset(s);
  if (step != SQLITE_ROW && step != SQLITE_DONE) {
    found = false;
    return ErrorOf(db);
  }
  return {};
}

std::string SqliteStateStore::DropReceipts(const std::vector<std::string>& kept,
                                           std::string_view recorded_before,
                                           std::int64_t& dropped) {
  dropped = 0;
  if (std::string why = state_->Unwritable(); !why.empty()) {
    return why;
  }
  sqlite3* db = state_->Db.get();
  // The names kept go into a table of the connection's own, which the transaction's end
  // leaves empty again; the receipts are never read into memory.
  if (std::string error = Execute(db,
                                  "CREATE TEMP TABLE IF NOT EXISTS kept_names"
                                  " (folded BLOB PRIMARY KEY); DELETE FROM temp.kept_names");
      !error.empty()) {
    return error;
  }
  Statement insert;
  if (std::string error =
          Prepare(db, "INSERT OR IGNORE INTO temp.kept_names (folded) VALUES (?1)", insert);
      !error.empty()) {
    return error;
  }
  for (const std::string& name : kept) {
    sqlite3_reset(insert.get());
    BindBlob(insert.get(), 1, FoldedName(name));
    if (std::string error = StepDone(db, insert.get()); !error.empty()) {
      return error;
    }
  }
  Statement drop;
  if (std::string error = Prepare(db,
                                  "DELETE FROM journal_receipts WHERE recorded < ?1 AND folded"
                                  " NOT IN (SELECT folded FROM temp.kept_names)",
                                  drop);
      !error.empty()) {
    return error;
  }
  BindText(drop.get(), 1, recorded_before);
  if (std::string error = StepDone(db, drop.get()); !error.empty()) {
    return error;
  }
  dropped = sqlite3_changes(db);
  return Execute(db, "DELETE FROM temp.kept_names");
}

}  // namespace kestrane::platform
