/*
 * Exercises the disposition pass and its path helpers on an in-memory machine, and reads the
 * result back from the console, the mailer log, the list of file calls, the directories and each
 * record's outcome. A test sets settings and faults, adds files with their records, runs the pass,
 * and compares these traces. Some tests that loop over variants build a new machine, console, log
 * and disposition for each turn, while the settings and the record table stay shared and have to
 * be set again by hand. ShortWriteDos stands between the pass and the machine where something must
 * happen in the middle of a copy or right after a rename.
 */
#include "dispose/disposition.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/child_programs.h"
#include "platform/expanded_memory.h"
#include "platform/memory_block.h"
#include "platform/memory_dos.h"
#include "run/exit_codes.h"
#include "run/run_end.h"
#include "run/termination_chain.h"
#include "support/lines.h"
#include "support/rig.h"

namespace kestrane::dispose {
namespace {

using testing::EndOf;
using testing::SplitCrLf;

// Lies on another drive than the inbound directory, so a rename cannot reach it and the pass has
// to copy, without any fault being set.
constexpr std::string_view kOtherDriveBad = "D:\\BAD";
// The clock time is part of the text, so the in-memory machine must keep giving 02:04:09, also
// when a test builds one of its own.
constexpr std::string_view kEntryPrefix = "! 02:04:09  ";
// The leading line break makes the search match only where the postscript starts a line of the
// message.
const std::string kPostscript = "\r\nP.S. The above information may not be correct.";

// The counterpart of Bad() for the second drive: 'FOO.ZIP' gives 'D:\BAD\FOO.ZIP'.
std::string OtherBad(std::string_view name) {
  return std::string(kOtherDriveBad) + "\\" + std::string(name);
}

// The in-memory machine, with writes to one file that come up short (a disk that fills and
// is given room again by someone else) for a number of copies, and with a user break that
// can arrive during a rename.
class ShortWriteDos final : public platform::Dos {
 public:
  // Holds a reference only, so the machine must outlive the wrapper. Files and faults can still be
  // set on the machine directly, and they act on calls made through the wrapper.
  explicit ShortWriteDos(platform::MemoryDos& dos) : dos_(dos) {}

  // The next `times` files created under path write nothing.
  void FailWrites(std::string path, int times) {
    // Compared letter for letter with the path given to CreateNew. A copy is created under its
    // temporary name, so that name has to be given here, not the final one.
    path_ = std::move(path);
    // Counts files, not writes: with 2, the first two files created under the path stay empty and
    // the third is written normally.
    remaining_ = times;
  }
  // A break arrives while the next rename is made.
  void BreakDuringRename() {
    // The request is made after the machine has renamed the file but before the pass gets the
    // result, so the break is pending while the file's lines and report are still to come.
    AfterNextRename([this] { dos_.RequestBreak(); });
  }
  // Something happens on the machine right after the next rename.
  void AfterNextRename(std::function<void()> what) { after_rename_ = std::move(what); }

  // Apart from CreateNew, Write, Close and Rename, the overrides only forward, so the machine's
  // own faults, call list and contents stay in force behind the wrapper.
  platform::DosError FindFirst(std::string_view pattern, std::uint8_t attributes,
                               platform::FoundEntry& found) override {
    return dos_.FindFirst(pattern, attributes, found);
  }
  platform::DosError FindNext(platform::FoundEntry& found) override { return dos_.FindNext(found); }
  platform::DosError GetAttributes(std::string_view path, std::uint8_t& attributes) override {
    return dos_.GetAttributes(path, attributes);
  }
  platform::DosError SetAttributes(std::string_view path, std::uint8_t attributes) override {
    return dos_.SetAttributes(path, attributes);
  }
  platform::DosError Open(std::string_view path, platform::OpenMode mode,
                          platform::FileHandle& handle) override {
    return dos_.Open(path, mode, handle);
  }
  platform::DosError Create(std::string_view path, std::uint8_t attributes,
                            platform::FileHandle& handle) override {
    return dos_.Create(path, attributes, handle);
  }
  platform::DosError CreateNew(std::string_view path, std::uint8_t attributes,
                               platform::FileHandle& handle) override {
    // The file is really created even when its writes are to come up short, so a failed copy
    // leaves an empty temporary on the machine that the pass has to clear away.
    const platform::DosError error = dos_.CreateNew(path, attributes, handle);
    // A create that the machine refuses uses up none of the count, as no file came of it.
    if (error == platform::kNoError && path == path_ && remaining_ > 0) {
      --remaining_;
      // Write is given a handle and no path, so the handle is what must be remembered from here
      // until Close.
      short_handles_.insert(handle);
    }
    return error;
  }
  platform::DosError Read(platform::FileHandle handle, void* buffer, std::uint32_t count,
                          std::uint32_t& done) override {
    return dos_.Read(handle, buffer, count, done);
  }
  platform::DosError Write(platform::FileHandle handle, const void* buffer, std::uint32_t count,
                           std::uint32_t& done) override {
    if (short_handles_.count(handle) != 0) {
      // Success with fewer bytes than asked is how DOS reports a full disk. A copy that looked at
      // the error code alone would take the empty file for a whole one and go on to delete the
      // source.
      done = 0;
      return platform::kNoError;
    }
    return dos_.Write(handle, buffer, count, done);
  }
  platform::DosError Seek(platform::FileHandle handle, std::int64_t offset,
                          platform::SeekOrigin origin, std::int64_t& position) override {
    return dos_.Seek(handle, offset, origin, position);
  }
  platform::DosError Flush(platform::FileHandle handle) override { return dos_.Flush(handle); }
  platform::DosError Close(platform::FileHandle handle) override {
    // Forgotten at close, because the same handle value could be given out again and would then
    // make the writes of an unrelated file come up short.
    short_handles_.erase(handle);
    return dos_.Close(handle);
  }
  platform::DosError Delete(std::string_view path) override { return dos_.Delete(path); }
  platform::DosError Rename(std::string_view from, std::string_view to) override {
    // The result is taken before the callback runs and returned unchanged, so whatever the
    // callback does to the machine cannot alter what the pass is told about this rename.
    const platform::DosError error = dos_.Rename(from, to);
    // The callback runs after a refused rename too; a test that wants it after a successful one
    // must set no fault on the first rename.
    if (after_rename_) {
      // The member is emptied before the callback is called, so it runs for one rename only, and a
      // callback could set the next one without having it wiped afterwards.
      std::exchange(after_rename_, nullptr)();
    }
    return error;
  }
  bool NameTaken(std::string_view path) override { return dos_.NameTaken(path); }
  bool SameFile(std::string_view a, std::string_view b) override { return dos_.SameFile(a, b); }
  char CurrentDrive() override { return dos_.CurrentDrive(); }
  std::string FullPath(std::string_view path) override { return dos_.FullPath(path); }
  platform::DosError FreeSpace(std::uint8_t drive, std::int64_t& bytes) override {
    return dos_.FreeSpace(drive, bytes);
  }
  platform::ClockTime GetTime() override { return dos_.GetTime(); }
  platform::ClockDate GetDate() override { return dos_.GetDate(); }
  std::string Environment(std::string_view name) override { return dos_.Environment(name); }
  platform::DosError WriteOutput(std::string_view bytes) override {
    return dos_.WriteOutput(bytes);
  }
  bool OutputIsTerminal() override { return dos_.OutputIsTerminal(); }
  std::string HostPath(std::string_view path) override { return dos_.HostPath(path); }
  bool KeyWaiting() override { return dos_.KeyWaiting(); }
  std::uint8_t ReadKey() override { return dos_.ReadKey(); }
  bool TakeBreak() override { return dos_.TakeBreak(); }
  void Sound(std::uint16_t hertz) override { dos_.Sound(hertz); }
  void Delay(std::uint16_t milliseconds) override { dos_.Delay(milliseconds); }
  void NoSound() override { dos_.NoSound(); }
  std::uint64_t LargestFreeBlock() override { return dos_.LargestFreeBlock(); }
  // The mailer's log.
  platform::DosError OpenLogForAppend(std::string_view path,
                                      platform::FileHandle& handle) override {
    return dos_.OpenLogForAppend(path, handle);
  }
  // The configuration check's questions.
  platform::DosError CheckAccess(std::string_view path, std::uint8_t rights) override {
    return dos_.CheckAccess(path, rights);
  }
  platform::DosError FileSystemOf(std::string_view path, std::uint64_t& file_system) override {
    return dos_.FileSystemOf(path, file_system);
  }
  platform::DosError DriveMapping(char letter, std::string& root) override {
    return dos_.DriveMapping(letter, root);
  }

  // One run at a time, setup mistakes, error detail.
  platform::DosError LockDirectory(std::string_view path, std::uint32_t wait_milliseconds,
                                   platform::FileHandle& lock) override {
    return dos_.LockDirectory(path, wait_milliseconds, lock);
  }
  void UnlockDirectory(platform::FileHandle lock) override { dos_.UnlockDirectory(lock); }
  bool IsRegularFile(std::string_view path) override { return dos_.IsRegularFile(path); }
  bool EmptyPathIsAPlace() override { return dos_.EmptyPathIsAPlace(); }
  std::string LastFailure() override { return dos_.LastFailure(); }
  platform::DosError WriteError(std::string_view bytes) override { return dos_.WriteError(bytes); }
  std::uint32_t ProcessId() override { return dos_.ProcessId(); }
  // A file that stays the one that was read.
  platform::DosError OpenUnfollowed(std::string_view path, platform::FileHandle& handle,
                                    platform::FileIdentity& identity) override {
    return dos_.OpenUnfollowed(path, handle, identity);
  }
  platform::DosError IdentityOf(std::string_view path, platform::FileIdentity& identity) override {
    return dos_.IdentityOf(path, identity);
  }
  platform::DosError IdentityOfOpen(platform::FileHandle handle,
                                    platform::FileIdentity& identity) override {
    return dos_.IdentityOfOpen(handle, identity);
  }
  platform::DosError CommitName(std::string_view path) override { return dos_.CommitName(path); }
  bool ProcessRunning(std::uint32_t id) override { return dos_.ProcessRunning(id); }
  bool OwnedByRunUser(std::string_view path) override { return dos_.OwnedByRunUser(path); }

 private:
  platform::MemoryDos& dos_;
  std::string path_;
  // At 0 no file comes up short, which is the state until FailWrites is called.
  int remaining_ = 0;
  // Empty while nothing is waiting for a rename.
  std::function<void()> after_rename_;
  // The open files whose writes report success and store nothing; filled by CreateNew and emptied
  // by Close.
  std::set<platform::FileHandle> short_handles_;
};

// The machine, the console, the settings and the log come from the FdSystem base and are new for
// each test, so what one test changes does not reach the next.
class DispositionTest : public ::testing::Test, protected testing::FdSystem {
 protected:
  DispositionTest() {
    // The second drive is there for each fixture test, but the pass uses it only where a test
    // points BadDir to it.
    dos.AddDrive('D');
    dos.AddDirectory(kOtherDriveBad);
    settings.SysopName = "JOHN SMITH";
    settings.OwnNet = 250;
    settings.OwnNode = 7;
  }

  // A file in the inbound directory and its record: unverified, from origin.
  void AddInbound(const std::string& name, const std::string& content,
                  std::string_view origin = "2:250/99", bool verified = false) {
    dos.AddFile(In(name), content);
    // The record's size is taken from the content, so the size in the report agrees with the file
    // on the machine: "zip data" gives 8 bytes.
    AddRecord(name, static_cast<std::int64_t>(content.size()), origin, verified);
  }
  // Adds the record alone. Tests use it when the file needs special attributes, stands on a
  // machine of their own, or is already there and is to be named a second time.
  void AddRecord(const std::string& name, std::int64_t size, std::string_view origin,
                 bool verified = false) {
    check::InboundFile file;
    file.Name = name;
    file.Size = size;
    file.Verified = verified;
    file.Origin = origin;
    file.Time = "05 MAY 02:01";
    // Records are read back by number from 1 in the order they were added: the first one is
    // table.File(1).
    table.Files.push_back(file);
  }

  // Works on the fixture's one disposition, so MoveFailed and the report body carry over when a
  // test runs the pass again.
  void Dispose() { DisposeUnverified(disposition, table); }

  // Gives what was written since the test began or since it last called ClearOutput.
  [[nodiscard]] std::vector<std::string> ConsoleLines() const { return SplitCrLf(dos.Output()); }
  // The run's entries in the mailer log, after its separator and header.
  [[nodiscard]] std::vector<std::string> LogEntries() const {
    const std::vector<std::string> lines = SplitCrLf(dos.Content(kLogPath));
    // Without this return an empty log would be indexed below for a separator and a header it does
    // not have.
    if (lines.empty()) {
      return {};
    }
    // At least one entry must follow the two opening lines, so a log opened without anything to
    // say counts as a failure. It is an EXPECT because ASSERT macros cannot be used in a function
    // that returns a value.
    EXPECT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[0], "  ");
    EXPECT_EQ(lines[1], "----------  Sun 05 May 91, KESTRANE 2.00");
    std::vector<std::string> entries;
    for (std::size_t i = 2; i < lines.size(); ++i) {
      // Checked before the next line cuts off twelve characters, whatever they are; otherwise a
      // wrong time or a missing mark would go unnoticed.
      EXPECT_EQ(lines[i].substr(0, kEntryPrefix.size()), kEntryPrefix);
      entries.push_back(lines[i].substr(kEntryPrefix.size()));
    }
    return entries;
  }
  // The calls that move or remove files, in order.
  [[nodiscard]] std::vector<std::string> MoveCalls() const {
    std::vector<std::string> calls;
    for (const std::string& call : dos.Calls()) {
      // The space after each word matters: without it "Create" would match a CreateNew call as
      // well, and that call would be listed twice.
      for (const std::string_view op : {"Rename ", "Delete ", "Open ", "Create ", "CreateNew "}) {
        // Searching backwards from position 0 can match only at the start of the call. Calls on
        // the mailer log are left out, so that the list shows what was done to the files.
        if (call.rfind(op, 0) == 0 && call.find(kLogPath) == std::string::npos) {
          calls.push_back(call);
        }
      }
    }
    return calls;
  }

  // The base class is built before the members, so the references taken here already have their
  // objects.
  Disposition disposition{dos, console, settings, activity};
  check::InboundTable table;
};

// The pass runs twice: over an empty table, then over verified files only. ALSO.ARC has no origin,
// yet it gets no "not moved" line, because being verified settles the matter before the origin is
// looked at.
TEST_F(DispositionTest, NothingToMoveWritesNothing) {
  Dispose();
  AddInbound("GOOD.ZIP", "PK", "2:250/7", true);
  AddInbound("ALSO.ARC", "PK", "", true);
  // Turned on so that the empty message directory below proves something: a report would have been
  // stored if there had been one.
  settings.NetMessage = true;
  Dispose();
  EXPECT_EQ(dos.Output(), "");
  EXPECT_FALSE(dos.Exists(kLogPath));
  EXPECT_TRUE(dos.Names(kNetPath).empty());
  EXPECT_TRUE(MoveCalls().empty());
  EXPECT_EQ(dos.Content(In("GOOD.ZIP")), "PK");
}

// The plain case: no fault and a free name on the same drive, so the first rename takes the file.
TEST_F(DispositionTest, ARenameMovesTheFile) {
  AddInbound("FOO.ZIP", "zip data");
  Dispose();
  EXPECT_EQ(ConsoleLines(),
            (std::vector<std::string>{"Moving bad File: FOO.ZIP", "File successfully moved"}));
  EXPECT_EQ(LogEntries(), std::vector<std::string>{"Moved FOO.ZIP to C:\\FD\\BAD\\FOO.ZIP"});
  EXPECT_FALSE(dos.Exists(In("FOO.ZIP")));
  EXPECT_EQ(dos.Content(Bad("FOO.ZIP")), "zip data");
  EXPECT_FALSE(disposition.MoveFailed);
  // One report body serves the whole run and is refilled for each file, so after the pass it still
  // holds the last file's text and can be checked without a stored message.
  EXPECT_EQ(disposition.Report.Body.At(4), "C:\\FD\\IN\\FOO.ZIP to C:\\FD\\BAD\\FOO.ZIP.");
  EXPECT_EQ(disposition.Report.Body.At(7), "      Size:  8 bytes");
}

// A file its line lists but whose own claim is not its session's goes as any unverified
// file; the console says why before the move, and the report after its text.
TEST_F(DispositionTest, SaysWhatTheFileClaimedBeforeItsMoveAndInItsReport) {
  struct Case {
    std::string label;
    // A case fills at most one of the two: the sender that the file claims, or the reason why no
    // claim could be read.
    std::string claimed, unreadable;
    bool dry_run;
    std::vector<std::string> console;
  };
  const Case kCases[] = {
      {"another sender",
       "2:250/11",
       "",
       false,
       {"Claimed sender 2:250/11 is not the session's (2:250/99)", "Moving bad File: A.PKT",
        "File successfully moved"}},
      {"nothing readable",
       "",
       "shorter than a packet header",
       false,
       {"Unreadable claim: shorter than a packet header", "Moving bad File: A.PKT",
        "File successfully moved"}},
      {"a dry run",
       "2:250/11",
       "",
       true,
       {"Claimed sender 2:250/11 is not the session's (2:250/99)",
        "Would move A.PKT to C:\\FD\\BAD\\A.PKT"}},
  };
  // The fixture's machine is used for all cases, so the output, the table and the dry-run setting
  // are put back at the start of each turn.
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.label);
    dos.ClearOutput();
    table.Files.clear();
    settings.DryRun = c.dry_run;
    // The origin and the session's address both carry the domain "@fidonet", while the console
    // line gives the bare 2:250/99.
    AddInbound("A.PKT", "packet", "2:250/99@fidonet (downlink.example.org)");
    table.Files.back().SentBy.Addresses = {"2:250/99@fidonet"};
    table.Files.back().Claimed = c.claimed;
    table.Files.back().ClaimUnreadable = c.unreadable;
    Dispose();
    EXPECT_EQ(ConsoleLines(), c.console);
    // A dry run makes no report and leaves A.PKT in the inbound directory, so there is nothing to
    // check or clean up; it stands last, and no later case meets the file it left.
    if (!c.dry_run) {
      // The report's note is the same text as the first console line, word for word.
      EXPECT_EQ(disposition.Report.Body.Note, c.console.front());
      EXPECT_EQ(dos.Content(Bad("A.PKT")), "packet");
      // The next case uses the same name. If this file stayed in quarantine, that one would end up
      // as A~1.PKT, so the test stops when the delete fails.
      ASSERT_EQ(dos.Delete(Bad("A.PKT")), platform::kNoError);
    }
  }
}

TEST_F(DispositionTest, TheLogNamesStemAndExtension) {
  struct Case {
    std::string name;
    std::string entry;
  };
  // The stem ends at the first dot and the extension starts after the last, so ARC.TAR.ZIP is told
  // as ARC.ZIP while the target keeps the full name. README keeps its dot with nothing after it,
  // and the four digits of NODELIST.1234 are not cut to three.
  const Case kCases[] = {
      {"README", "Moved README. to C:\\FD\\BAD\\README"},
      {"ARC.TAR.ZIP", "Moved ARC.ZIP to C:\\FD\\BAD\\ARC.TAR.ZIP"},
      {"NODELIST.1234", "Moved NODELIST.1234 to C:\\FD\\BAD\\NODELIST.1234"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(MovedMessage(In(c.name), Bad(c.name)), c.entry);
  }
  // One name goes through the whole pass as well, to show that the log entry is the text that
  // MovedMessage gives.
  AddInbound("README", "text");
  Dispose();
  EXPECT_EQ(LogEntries(), std::vector<std::string>{"Moved README. to C:\\FD\\BAD\\README"});
}

// FOO.ZIP and FOO~1.ZIP are both taken, so the new file must end as FOO~2.ZIP, and the log, the
// report and the record must all give that name instead of the one first asked for.
TEST_F(DispositionTest, AFileInQuarantineIsNeverReplaced) {
  AddInbound("FOO.ZIP", "new");
  dos.AddFile(Bad("FOO.ZIP"), "old");
  dos.AddFile(Bad("FOO~1.ZIP"), "older");
  settings.NetMessage = true;
  Dispose();
  EXPECT_EQ(dos.Content(Bad("FOO.ZIP")), "old");
  EXPECT_EQ(dos.Content(Bad("FOO~1.ZIP")), "older");
  EXPECT_EQ(dos.Content(Bad("FOO~2.ZIP")), "new");
  EXPECT_FALSE(dos.Exists(In("FOO.ZIP")));
  EXPECT_EQ(LogEntries(), std::vector<std::string>{"Moved FOO.ZIP to C:\\FD\\BAD\\FOO~2.ZIP"});
  EXPECT_EQ(disposition.Report.Body.At(4), "C:\\FD\\IN\\FOO.ZIP to C:\\FD\\BAD\\FOO~2.ZIP.");
  EXPECT_EQ(table.File(1).Action, check::Disposal::Moved);
  EXPECT_EQ(table.File(1).Target, Bad("FOO~2.ZIP"));
  // The contents at the end would not show an entry that was made and deleted in between, so the
  // calls are searched too for a delete inside quarantine.
  for (const std::string& call : dos.Calls()) {
    EXPECT_NE(call.rfind("Delete " + std::string(kBad), 0), 0u) << call;
  }
}

// The dry run has to look for a free name without claiming it: FOO.ZIP is taken in quarantine, so
// the line and the record say FOO~1.ZIP although no rename was asked for.
TEST_F(DispositionTest, ADryRunTellsWhereEachFileWouldGoAndDoesNothing) {
  settings.DryRun = true;
  settings.NetMessage = true;
  // Makes the file without origin, NOWHERE.ARC, a candidate too; without it the third record would
  // not be told as a move.
  settings.MoveUnlisted = true;
  AddInbound("FOO.ZIP", "new");
  AddInbound("GOOD.ZIP", "PK", "2:250/7", true);
  AddInbound("NOWHERE.ARC", "arc", "");
  dos.AddFile(Bad("FOO.ZIP"), "old");
  // A leftover that a real pass would delete before its first move, put here to show that a dry
  // run passes over that step as well.
  dos.AddFile(Bad(".kestrane-copy-4242"), "a killed run's");
  Dispose();
  EXPECT_EQ(ConsoleLines(),
            (std::vector<std::string>{"Would move FOO.ZIP to C:\\FD\\BAD\\FOO~1.ZIP",
                                      "Would move NOWHERE.ARC to C:\\FD\\BAD\\NOWHERE.ARC"}));
  EXPECT_TRUE(MoveCalls().empty());  // nor is a leftover deleted
  EXPECT_FALSE(dos.Exists(kLogPath));
  EXPECT_TRUE(dos.Names(kNetPath).empty());
  EXPECT_EQ(table.File(1).Action, check::Disposal::WouldMove);
  EXPECT_EQ(table.File(1).Target, Bad("FOO~1.ZIP"));
  EXPECT_EQ(table.File(1).Report, "");
  EXPECT_EQ(table.File(2).Action, check::Disposal::Kept);
  EXPECT_EQ(table.File(3).Action, check::Disposal::WouldMove);
}

// With both directories the same, a real pass would end in the rename in place, so the dry run has
// to foretell the .BAD name. FOO.BAD is free; BAR.BAD is taken, which gives BAR~1.BAD.
TEST_F(DispositionTest, ADryRunWithTheInboundAsQuarantineTellsTheNameInPlace) {
  settings.DryRun = true;
  settings.BadDir = kInbound;
  AddInbound("FOO.ZIP", "zip");
  AddInbound("BAR.ZIP", "bar");
  dos.AddFile(In("BAR.BAD"), "taken");
  Dispose();
  EXPECT_EQ(ConsoleLines(),
            (std::vector<std::string>{"Would move FOO.ZIP to C:\\FD\\IN\\FOO.BAD",
                                      "Would move BAR.ZIP to C:\\FD\\IN\\BAR~1.BAD"}));
  EXPECT_TRUE(MoveCalls().empty());
}

// A run killed while it copied a file into quarantine left the file in the inbound and its
// temporary beside the quarantine (a release: beside the inbound). The next pass takes the
// temporaries away before its first move, and moves the file whole.
TEST_F(DispositionTest, TheLeftoversOfAKilledCopyGoBeforeTheMoves) {
  settings.BadDir = kOtherDriveBad;
  // The number at the end of a temporary's name is the id of the process that wrote it. Process
  // 777 is running, so its file belongs to a live run and must stay; 4242 and 4243 are not
  // running.
  dos.StartProcess(777);
  AddInbound("BIG.ZIP", "the whole file");
  dos.AddFile(OtherBad(".kestrane-copy-4242"), "the who");
  dos.AddFile(In(".kestrane-copy-4243"), "a relea");
  dos.AddFile(OtherBad(".kestrane-copy-777"), "a live run's");
  Dispose();
  EXPECT_EQ(dos.Names(kOtherDriveBad), (std::vector<std::string>{".kestrane-copy-777", "BIG.ZIP"}));
  EXPECT_EQ(dos.Content(OtherBad("BIG.ZIP")), "the whole file");
  EXPECT_EQ(dos.Names(kInbound), std::vector<std::string>{});
  const std::vector<std::string> calls = MoveCalls();
  // The three calls are the two deletes and at least one call of the move; the test stops here if
  // they are missing, because the list is indexed next.
  ASSERT_GE(calls.size(), 3U);
  // Quarantine is cleared before the inbound directory, and both before the move, so old
  // temporaries cannot take up space that the copy needs.
  EXPECT_EQ(calls[0], "Delete " + OtherBad(".kestrane-copy-4242"));
  EXPECT_EQ(calls[1], "Delete " + In(".kestrane-copy-4243"));
}

// Each record gets the full path of its own message, so two files must give two different numbers.
TEST_F(DispositionTest, TheRecordNamesTheStoredReport) {
  settings.NetMessage = true;
  AddInbound("FOO.ZIP", "zip");
  AddInbound("BAR.ZIP", "zip");
  Dispose();
  EXPECT_EQ(table.File(1).Report, std::string(kNetPath) + "\\1.MSG");
  EXPECT_EQ(table.File(2).Report, std::string(kNetPath) + "\\2.MSG");
}

// The rename to drive D fails, so the copy is what meets the taken name. The finished temporary is
// renamed to the first free name, here FOO~1.ZIP, and the old FOO.ZIP keeps its content.
TEST_F(DispositionTest, ACopyTakesTheFirstFreeNameToo) {
  settings.BadDir = kOtherDriveBad;
  AddInbound("FOO.ZIP", "new");
  dos.AddFile(OtherBad("FOO.ZIP"), "old");
  Dispose();
  EXPECT_EQ(dos.Content(OtherBad("FOO.ZIP")), "old");
  EXPECT_EQ(dos.Content(OtherBad("FOO~1.ZIP")), "new");
  EXPECT_FALSE(dos.Exists(In("FOO.ZIP")));
  EXPECT_EQ(table.File(1).Action, check::Disposal::Moved);
  EXPECT_EQ(table.File(1).Target, OtherBad("FOO~1.ZIP"));
}

TEST(NumberedName, PutsTheNumberBeforeTheLastExtension) {
  struct Case {
    std::string path;
    std::uint32_t number;
    std::string numbered;
  };
  // Only a dot in the last part of the path counts: 'C:\BAD.OLD\README' has no extension, so the
  // number goes at the end. 'NAME.' has an empty one, and the number goes before its dot. A slash
  // separates directories as a backslash does.
  const Case kCases[] = {
      {"C:\\BAD\\FOO.ZIP", 1, "C:\\BAD\\FOO~1.ZIP"},
      {"C:\\BAD\\ARC.TAR.ZIP", 1, "C:\\BAD\\ARC.TAR~1.ZIP"},
      {"C:\\BAD\\README", 2, "C:\\BAD\\README~2"},
      {"C:\\BAD.OLD\\README", 12, "C:\\BAD.OLD\\README~12"},
      {"/srv/bad/a.pkt", 3, "/srv/bad/a~3.pkt"},
      {"C:\\BAD\\NAME.", 1, "C:\\BAD\\NAME~1."},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(NumberedName(c.path, c.number), c.numbered);
  }
}

TEST_F(DispositionTest, AnEntryThatIsNoRegularFileIsOnlyRenamed) {
  struct Case {
    std::string what;
    // Two refusals use up the renames into quarantine. A regular file would be copied next; this
    // one must go straight to its .BAD name.
    int refused_renames;
    std::string ends_as;
    check::Disposal action;
  };
  const Case kCases[] = {
      {"renamed", 0, Bad("DEV.PKT"), check::Disposal::Moved},
      {"renamed in place", 2, In("DEV.BAD"), check::Disposal::RenamedInPlace},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    // A new machine for each case, because the entry has been moved by the end of a turn and
    // unused faults would stay set.
    platform::MemoryDos machine;
    machine.AddDirectory(kInbound);
    machine.AddDirectory(kBad);
    machine.AddSpecialEntry(In("DEV.PKT"));
    run::Console machine_console{machine};
    report::ActivityLog machine_activity{machine, machine_console, settings};
    Disposition machine_disposition{machine, machine_console, settings, machine_activity};
    table.Files.clear();
    AddRecord("DEV.PKT", 0, "2:250/99");
    // The pass goes by this flag of the record, so it has to agree with the special entry placed
    // on the machine.
    table.Files.back().RegularFile = false;
    machine.FailNext(platform::DosOp::Rename, In("DEV.PKT"), platform::kAccessDenied,
                     c.refused_renames);
    DisposeUnverified(machine_disposition, table);
    EXPECT_TRUE(machine.Exists(c.ends_as));
    EXPECT_EQ(table.File(1).Action, c.action);
    EXPECT_EQ(table.File(1).Target, c.ends_as);
    // Opening a device or a pipe could block or have effects of its own, so no Open of the entry
    // may appear, and no CreateNew either, since a copy begins with one.
    for (const std::string& call : machine.Calls()) {
      EXPECT_NE(call.rfind("Open " + In("DEV.PKT"), 0), 0u) << call;
      EXPECT_NE(call.rfind("CreateNew", 0), 0u) << call;
    }
  }
}

TEST_F(DispositionTest, EveryRecordTellsWhatBecameOfItsFile) {
  AddInbound("GOOD.ZIP", "good", "2:250/7", true);
  AddInbound("NOBODY.ZIP", "unknown", "");
  AddInbound("MOVED.ZIP", "moved");
  AddInbound("STUCK.ZIP", "stuck");
  AddInbound("LOST.ZIP", "lost");
  dos.AddFile(In("LOST.BAD"), "taken");
  for (const std::string name : {"STUCK.ZIP", "LOST.ZIP"}) {
    // LOST.ZIP's rename in place is refused too: nothing can be done with it.
    dos.FailNext(platform::DosOp::Rename, In(name), platform::kAccessDenied,
                 name == "LOST.ZIP" ? 3 : 2);
    // Three refused opens use up the three copy tries. With the two refused renames before them,
    // only the rename in place is left for STUCK.ZIP.
    dos.FailNext(platform::DosOp::Open, In(name), platform::kAccessDenied, 3);
  }
  Dispose();
  // In the order in which the files were added. A move that failed outright leaves Target empty,
  // even though a .BAD name was tried.
  const std::pair<check::Disposal, std::string> kExpected[] = {
      {check::Disposal::Kept, ""},
      {check::Disposal::Kept, ""},
      {check::Disposal::Moved, Bad("MOVED.ZIP")},
      {check::Disposal::RenamedInPlace, In("STUCK.BAD")},
      {check::Disposal::MoveFailed, ""},
  };
  // Record numbers start at 1 and the array at 0, hence the subtraction below.
  for (std::size_t number = 1; number <= table.Count(); ++number) {
    SCOPED_TRACE(table.File(number).Name);
    EXPECT_EQ(table.File(number).Action, kExpected[number - 1].first);
    EXPECT_EQ(table.File(number).Target, kExpected[number - 1].second);
  }
}

TEST_F(DispositionTest, ABreakWaitsForTheMoveItsLineAndItsReport) {
  // The console, the log and the disposition are all built on the wrapper, so the break it sets
  // during the rename reaches every place where the pass might look for one. The files are still
  // added to the machine underneath.
  ShortWriteDos breaking(dos);
  run::Console breaking_console{breaking};
  report::ActivityLog breaking_activity{breaking, breaking_console, settings};
  Disposition breaking_disposition{breaking, breaking_console, settings, breaking_activity};
  settings.NetMessage = true;
  AddInbound("ONE.ZIP", "1");
  AddInbound("TWO.ZIP", "2");
  // Set for the first rename, that of ONE.ZIP. Its console line, log entry and message must still
  // appear, and the run must end before TWO.ZIP is touched.
  breaking.BreakDuringRename();
  const run::RunEnd end = EndOf([&] { DisposeUnverified(breaking_disposition, table); });
  // The run ends as a user break and not as a failure, once the first file is finished.
  EXPECT_EQ(end.ExitCode, run::kUserBreakExitCode);
  EXPECT_EQ(ConsoleLines(),
            (std::vector<std::string>{"Moving bad File: ONE.ZIP", "File successfully moved"}));
  EXPECT_EQ(LogEntries(), std::vector<std::string>{"Moved ONE.ZIP to C:\\FD\\BAD\\ONE.ZIP"});
  EXPECT_EQ(dos.Names(kNetPath), std::vector<std::string>{"1.MSG"});
  EXPECT_EQ(dos.Content(In("TWO.ZIP")), "2");
}

TEST_F(DispositionTest, ARefusedRenameIsTriedOnce) {
  AddInbound("FOO.ZIP", "zip data");
  // The fault names no path and holds for one call, so the first rename fails and the second one,
  // to the same name, succeeds.
  dos.FailNext(platform::DosOp::Rename, platform::kAccessDenied);
  Dispose();
  EXPECT_EQ(ConsoleLines(),
            (std::vector<std::string>{"Moving bad File: FOO.ZIP", "File successfully moved"}));
  EXPECT_EQ(LogEntries(), std::vector<std::string>{"Moved FOO.ZIP to C:\\FD\\BAD\\FOO.ZIP"});
  // Two identical renames and nothing else: a passing refusal must not lead to a copy or to a
  // numbered name.
  EXPECT_EQ(MoveCalls(),
            (std::vector<std::string>{"Rename " + In("FOO.ZIP") + " " + Bad("FOO.ZIP"),
                                      "Rename " + In("FOO.ZIP") + " " + Bad("FOO.ZIP")}));
  EXPECT_EQ(dos.Content(Bad("FOO.ZIP")), "zip data");
}

TEST_F(DispositionTest, TwoRefusedRenamesLeaveItToTheCopy) {
  AddInbound("FOO.ZIP", std::string(5000, 'z'));
  // The count of 2 is exact. A third refusal would hit the rename that gives the finished copy its
  // final name.
  dos.FailNext(platform::DosOp::Rename, platform::kAccessDenied, 2);
  Dispose();
  // A move done by copying writes no "File successfully moved" line and no "Moved" entry, so the
  // first console line is all there is.
  EXPECT_EQ(ConsoleLines(), std::vector<std::string>{"Moving bad File: FOO.ZIP"});
  EXPECT_FALSE(dos.Exists(kLogPath));
  const std::string rename = "Rename " + In("FOO.ZIP") + " " + Bad("FOO.ZIP");
  // The order is the point: the copy gets its final name before the source is deleted, so a run
  // stopped anywhere between these calls leaves at least one whole file. The temporary stands in
  // quarantine itself, so its last rename stays on one drive.
  EXPECT_EQ(
      MoveCalls(),
      (std::vector<std::string>{
          rename, rename, "Open " + In("FOO.ZIP"), "CreateNew " + Bad(".kestrane-copy-1"),
          "Rename " + Bad(".kestrane-copy-1") + " " + Bad("FOO.ZIP"), "Delete " + In("FOO.ZIP")}));
  EXPECT_EQ(dos.Content(Bad("FOO.ZIP")), std::string(5000, 'z'));
  EXPECT_FALSE(dos.Exists(In("FOO.ZIP")));
  EXPECT_FALSE(disposition.MoveFailed);
}

// No fault is set here: the rename fails because the drives differ, which shows that the copy is
// reached in ordinary use and not only after an injected error.
TEST_F(DispositionTest, AnotherDriveIsReachedByTheCopy) {
  settings.BadDir = kOtherDriveBad;
  settings.NetMessage = true;
  AddInbound("FOO.ZIP", "zip data");
  Dispose();
  EXPECT_EQ(ConsoleLines(), std::vector<std::string>{"Moving bad File: FOO.ZIP"});
  EXPECT_FALSE(dos.Exists(kLogPath));
  EXPECT_FALSE(dos.Exists(In("FOO.ZIP")));
  EXPECT_EQ(dos.Content(OtherBad("FOO.ZIP")), "zip data");
  // The sysop is told of it all the same.
  EXPECT_NE(dos.Content(Mail(1)).find("C:\\FD\\IN\\FOO.ZIP to D:\\BAD\\FOO.ZIP."),
            std::string::npos);
}

// A copy that fails once is made again; one that fails three times leaves the in-place name.
TEST_F(DispositionTest, AFailedCopyIsTriedThreeTimes) {
  struct Case {
    std::string what;
    // Takes both the machine and the wrapper, because refused calls are set on the machine while
    // short writes are set on the wrapper. The number says how many copy tries are to fail.
    std::function<void(platform::MemoryDos&, ShortWriteDos&, int)> fail;
  };
  const std::string source = In("FOO.ZIP");
  const std::string target = OtherBad("FOO.ZIP");
  // The copy is written under the run's temporary name, which its faults meet.
  const std::string temporary = OtherBad(".kestrane-copy-1");
  const Case kCases[] = {
      {"source not opened",
       [&](platform::MemoryDos& m, ShortWriteDos&, int times) {
         m.FailNext(platform::DosOp::Open, source, platform::kAccessDenied, times);
       }},
      {"target not created",
       [&](platform::MemoryDos& m, ShortWriteDos&, int times) {
         // The copy makes its file with CreateNew, which the machine's Create fault covers as
         // well.
         m.FailNext(platform::DosOp::Create, temporary, platform::kAccessDenied, times);
       }},
      {"disk full",
       [&](platform::MemoryDos&, ShortWriteDos& s, int times) { s.FailWrites(temporary, times); }},
  };
  for (const Case& c : kCases) {
    // With one or two failures a later try still succeeds; the third failure uses up the tries and
    // leads to the rename in place.
    for (const int times : {1, 2, 3}) {
      SCOPED_TRACE(c.what + " " + std::to_string(times));
      platform::MemoryDos machine;
      machine.AddDirectory(kInbound);
      machine.AddDrive('D');
      machine.AddDirectory(kOtherDriveBad);
      machine.AddFile(source, "zip data");
      // The pass sees only the wrapper; faults set on the machine underneath still reach it
      // through the forwarded calls.
      ShortWriteDos shorting(machine);
      run::Console machine_console{shorting};
      report::ActivityLog machine_activity{shorting, machine_console, settings};
      settings.BadDir = kOtherDriveBad;
      Disposition machine_disposition{shorting, machine_console, settings, machine_activity};
      table.Files.clear();
      AddRecord("FOO.ZIP", 8, "2:250/99");
      c.fail(machine, shorting, times);
      DisposeUnverified(machine_disposition, table);
      if (times < 3) {
        EXPECT_EQ(SplitCrLf(machine.Output()),
                  std::vector<std::string>{"Moving bad File: FOO.ZIP"});
        EXPECT_FALSE(machine.Exists(kLogPath));
        EXPECT_FALSE(machine.Exists(source));
        EXPECT_EQ(machine.Content(target), "zip data");
        EXPECT_FALSE(machine_disposition.MoveFailed);
      } else {
        EXPECT_EQ(machine.Names(kOtherDriveBad), std::vector<std::string>{});  // no partial copy
        // The same sentence must appear on the console and, after the time prefix, as the last
        // line of the log.
        const std::string line = "Move failed!, Renaming file to C:\\FD\\IN\\FOO.BAD";
        EXPECT_EQ(SplitCrLf(machine.Output()),
                  (std::vector<std::string>{"Moving bad File: FOO.ZIP", line}));
        EXPECT_EQ(SplitCrLf(machine.Content(kLogPath)).back(), std::string(kEntryPrefix) + line);
        EXPECT_EQ(machine.Content(In("FOO.BAD")), "zip data");
        EXPECT_FALSE(machine.Exists(source));
        // MoveFailed is not cleared once set, so each turn needs a disposition of its own for this
        // check and the opposite one above to mean anything.
        EXPECT_TRUE(machine_disposition.MoveFailed);
        EXPECT_EQ(machine_disposition.Report.Body.At(11),
                  "     failed, and I suspect an improper directory was specified.");
      }
    }
  }
}

// The file can be read but not deleted, so the copy succeeds and the source stays. The whole copy
// must not be thrown away, nor the source renamed to .BAD, because nothing is lost by having both.
TEST_F(DispositionTest, ASourceThatCannotBeDeletedStaysInBoth) {
  settings.BadDir = kOtherDriveBad;
  // The read-only attribute makes the delete fail. It has to be set when the file is added, so the
  // file and its record are added separately.
  dos.AddFile(In("FOO.ZIP"), "zip data", platform::kReadOnly | platform::kArchive);
  AddRecord("FOO.ZIP", 8, "2:250/99");
  Dispose();
  EXPECT_EQ(ConsoleLines(),
            (std::vector<std::string>{"Moving bad File: FOO.ZIP",
                                      "Help! I can't move or rename file C:\\FD\\IN\\FOO.ZIP!!"}));
  EXPECT_EQ(LogEntries(), std::vector<std::string>{"Unable to delete file C:\\FD\\IN\\FOO.ZIP"});
  EXPECT_EQ(dos.Content(In("FOO.ZIP")), "zip data");
  EXPECT_EQ(dos.Content(OtherBad("FOO.ZIP")), "zip data");
  // The flag stands for the rename in place, and this road does not reach one.
  EXPECT_FALSE(disposition.MoveFailed);
}

// BAD_DIR does not exist: every rename and copy fails, and the files of one stem reach the
// rename in place one after the other; each takes the first free .BAD name, passing over
// one that any entry holds.
TEST_F(DispositionTest, ATakenBadNameGivesTheNextFreeOne) {
  settings.BadDir = "C:\\FD\\NOWHERE";
  AddInbound("FOO.ZIP", "zip");
  AddInbound("FOO.ARC", "arc");
  AddInbound("FOO.LZH", "lzh");
  dos.AddDirectory(In("FOO~2.BAD"));
  Dispose();
  // The first file finds FOO.BAD free and the second takes FOO~1.BAD. The third passes over those
  // two and the directory FOO~2.BAD, which leaves FOO~3.BAD.
  const std::vector<std::string> renamed = {"Move failed!, Renaming file to C:\\FD\\IN\\FOO.BAD",
                                            "Move failed!, Renaming file to C:\\FD\\IN\\FOO~1.BAD",
                                            "Move failed!, Renaming file to C:\\FD\\IN\\FOO~3.BAD"};
  EXPECT_EQ(ConsoleLines(), (std::vector<std::string>{"Moving bad File: FOO.ZIP", renamed[0],
                                                      "Moving bad File: FOO.ARC", renamed[1],
                                                      "Moving bad File: FOO.LZH", renamed[2]}));
  EXPECT_EQ(LogEntries(), renamed);
  EXPECT_EQ(dos.Content(In("FOO.BAD")), "zip");
  EXPECT_EQ(dos.Content(In("FOO~1.BAD")), "arc");
  EXPECT_EQ(dos.Content(In("FOO~3.BAD")), "lzh");
  EXPECT_EQ(table.File(2).Action, check::Disposal::RenamedInPlace);
  EXPECT_EQ(table.File(2).Target, In("FOO~1.BAD"));
  EXPECT_EQ(table.File(3).Target, In("FOO~3.BAD"));
  EXPECT_TRUE(disposition.MoveFailed);
}

// Only a rename that cannot be done at all leaves the file under its own name, and then the
// sysop is asked for help; the name that was tried is the one the lines give.
TEST_F(DispositionTest, AnInPlaceRenameThatIsRefusedLeavesTheFileAsItIs) {
  settings.BadDir = "C:\\FD\\NOWHERE";
  AddInbound("FOO.ZIP", "zip");
  dos.AddFile(In("FOO.BAD"), "taken");
  // The fault names the target of the rename, so it meets only the attempt at FOO~1.BAD, the first
  // free name since FOO.BAD is taken.
  dos.FailNext(platform::DosOp::Rename, In("FOO~1.BAD"), platform::kAccessDenied);
  Dispose();
  EXPECT_EQ(ConsoleLines(),
            (std::vector<std::string>{"Moving bad File: FOO.ZIP",
                                      "Move failed!, Renaming file to C:\\FD\\IN\\FOO~1.BAD",
                                      "Help! I can't move or rename file C:\\FD\\IN\\FOO.ZIP!!"}));
  EXPECT_EQ(LogEntries(),
            (std::vector<std::string>{"Move failed!, Renaming file to C:\\FD\\IN\\FOO~1.BAD",
                                      "Unable to delete file C:\\FD\\IN\\FOO.ZIP"}));
  EXPECT_EQ(dos.Content(In("FOO.ZIP")), "zip");
  EXPECT_EQ(dos.Content(In("FOO.BAD")), "taken");
  EXPECT_EQ(table.File(1).Action, check::Disposal::MoveFailed);
  // The flag is set by the attempt, so it is true even though the file kept its name.
  EXPECT_TRUE(disposition.MoveFailed);
}

TEST_F(DispositionTest, TheSameDirectoryForBothKeepsTheFile) {
  // The same directory written in other letter case, with "..", and without a drive. Each must be
  // seen as the inbound directory: if one were taken for another place, the file could be copied
  // over or beside itself and its source then deleted.
  for (const std::string bad : {"C:\\FD\\IN", "c:\\fd\\in", "C:\\FD\\..\\FD\\IN", "\\FD\\IN"}) {
    SCOPED_TRACE(bad);
    platform::MemoryDos machine;
    machine.AddDirectory(kInbound);
    machine.AddFile(In("FOO.ZIP"), "zip data");
    run::Console machine_console{machine};
    report::ActivityLog machine_activity{machine, machine_console, settings};
    settings.BadDir = bad;
    Disposition machine_disposition{machine, machine_console, settings, machine_activity};
    table.Files.clear();
    AddRecord("FOO.ZIP", 8, "2:250/99");
    DisposeUnverified(machine_disposition, table);
    EXPECT_EQ(SplitCrLf(machine.Output()),
              (std::vector<std::string>{"Moving bad File: FOO.ZIP",
                                        "Move failed!, Renaming file to C:\\FD\\IN\\FOO.BAD"}));
    EXPECT_EQ(machine.Content(In("FOO.BAD")), "zip data");
    // Exactly one entry may be left, so neither a numbered second copy nor a temporary has been
    // left behind.
    EXPECT_EQ(machine.Names(kInbound), std::vector<std::string>{"FOO.BAD"});
    // This road has no reason to delete anything, so a single Delete call means that the source
    // was in danger.
    for (const std::string& call : machine.Calls()) {
      EXPECT_NE(call.rfind("Delete ", 0), 0u) << call;
    }
  }
}

TEST_F(DispositionTest, AFileFoundByTwoMasksIsMovedOnce) {
  settings.NetMessage = true;
  AddInbound("FOO.ZIP", "zip data");
  // A second record of the same name without a second file, as two overlapping masks would give.
  AddRecord("FOO.ZIP", 8, "2:250/99");
  Dispose();
  EXPECT_EQ(ConsoleLines(),
            (std::vector<std::string>{"Moving bad File: FOO.ZIP", "File successfully moved"}));
  EXPECT_EQ(LogEntries(), std::vector<std::string>{"Moved FOO.ZIP to C:\\FD\\BAD\\FOO.ZIP"});
  EXPECT_EQ(dos.Content(Bad("FOO.ZIP")), "zip data");
  EXPECT_EQ(dos.Names(kNetPath), std::vector<std::string>{"1.MSG"});
  // The record that was passed over takes the outcome of the first one, so a reader of the table
  // sees where the file went from either record.
  EXPECT_EQ(table.File(2).Action, check::Disposal::Moved);
  EXPECT_EQ(table.File(2).Target, Bad("FOO.ZIP"));
}

// "Moved once" is the file's own: a second record of the name passes over the file the
// first one moved or left in place, but not another file that has come under the name.
TEST_F(DispositionTest, ASecondRecordOfANameMovesOnlyAnotherFile) {
  ShortWriteDos changing(dos);
  run::Console changing_console{changing};
  report::ActivityLog changing_activity{changing, changing_console, settings};
  Disposition changing_disposition{changing, changing_console, settings, changing_activity};
  AddInbound("FOO.ZIP", "first");
  AddRecord("FOO.ZIP", 5, "2:250/99");
  AddInbound("BAR.ZIP", "stuck");
  AddRecord("BAR.ZIP", 5, "2:250/99");
  // BAR.ZIP is made immovable: its first .BAD name is taken, three renames are refused, and three
  // opens are refused for the copies. It therefore stays in the inbound directory under its own
  // name for its second record to find.
  dos.AddFile(In("BAR.BAD"), "taken");
  dos.FailNext(platform::DosOp::Rename, In("BAR.ZIP"), platform::kAccessDenied, 3);
  dos.FailNext(platform::DosOp::Open, In("BAR.ZIP"), platform::kAccessDenied, 3);
  // Another file arrives under the old name just after the first was moved. The second record must
  // move it, and since FOO.ZIP is now taken in quarantine it becomes FOO~1.ZIP.
  changing.AfterNextRename([this] { dos.AddFile(In("FOO.ZIP"), "newcomer"); });
  DisposeUnverified(changing_disposition, table);
  EXPECT_EQ(dos.Content(Bad("FOO.ZIP")), "first");
  EXPECT_EQ(dos.Content(Bad("FOO~1.ZIP")), "newcomer");
  EXPECT_EQ(dos.Content(In("BAR.ZIP")), "stuck");
  EXPECT_EQ(table.File(2).Target, Bad("FOO~1.ZIP"));
  // The second record finds the same BAR.ZIP still there, so it takes over the failed outcome and
  // makes no new attempt; the count of console lines below confirms this.
  EXPECT_EQ(table.File(4).Action, check::Disposal::MoveFailed);
  const std::vector<std::string> lines = ConsoleLines();
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "Moving bad File: BAR.ZIP"), 1);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "Moving bad File: FOO.ZIP"), 2);
}

TEST_F(DispositionTest, AFileOfUnknownOriginMovesOnlyWithMoveUnlisted) {
  for (const bool move_unlisted : {false, true}) {
    SCOPED_TRACE(move_unlisted);
    platform::MemoryDos machine;
    machine.AddDirectory(kInbound);
    machine.AddDirectory(kBad);
    machine.AddDirectory(kNetPath);
    machine.AddFile(In("FOO.ZIP"), "zip data");
    run::Console machine_console{machine};
    report::ActivityLog machine_activity{machine, machine_console, settings};
    // The settings are shared by both turns, so this one is set each time instead of relying on
    // its default.
    settings.MoveUnlisted = move_unlisted;
    settings.NetMessage = true;
    Disposition machine_disposition{machine, machine_console, settings, machine_activity};
    table.Files.clear();
    AddRecord("FOO.ZIP", 8, "");
    DisposeUnverified(machine_disposition, table);
    if (move_unlisted) {
      EXPECT_EQ(SplitCrLf(machine.Output()),
                (std::vector<std::string>{"Moving bad File: FOO.ZIP", "File successfully moved"}));
      EXPECT_EQ(machine.Content(Bad("FOO.ZIP")), "zip data");
      // A file without an origin is given to the sysop as coming from -Unknown-, and not with an
      // empty line.
      EXPECT_NE(machine.Content(Mail(1)).find("\r\n      From:  -Unknown-\r\n"), std::string::npos);
    } else {
      EXPECT_EQ(SplitCrLf(machine.Output()),
                std::vector<std::string>{"Unlisted file not moved...   (FOO.ZIP)"});
      EXPECT_EQ(machine.Content(In("FOO.ZIP")), "zip data");
      EXPECT_FALSE(machine.Exists(kLogPath));
      EXPECT_TRUE(machine.Names(kNetPath).empty());
      // The body is not even composed for a file that stays, so no text for it can turn up in a
      // later report.
      EXPECT_TRUE(machine_disposition.Report.Body.At(1).empty());
    }
  }
}

TEST_F(DispositionTest, EveryReportAfterAnInPlaceRenameHasThePostscript) {
  settings.NetMessage = true;
  AddInbound("FIRST.ZIP", "1");
  AddInbound("STUCK.ZIP", "2");
  AddInbound("LATER.ZIP", "3");
  // Two refusals stop the renames into quarantine and let the third, the rename in place, go
  // through; the three refused opens set next rule out the copy.
  dos.FailNext(platform::DosOp::Rename, In("STUCK.ZIP"), platform::kAccessDenied, 2);
  dos.FailNext(platform::DosOp::Open, In("STUCK.ZIP"), platform::kAccessDenied, 3);
  Dispose();
  EXPECT_EQ(dos.Content(Bad("FIRST.ZIP")), "1");
  EXPECT_EQ(dos.Content(In("STUCK.BAD")), "2");
  EXPECT_EQ(dos.Content(Bad("LATER.ZIP")), "3");
  // The first message is written before any rename in place and has no postscript. The third has
  // one although LATER.ZIP was moved normally, because MoveFailed holds for the rest of the run.
  EXPECT_EQ(dos.Content(Mail(1)).find(kPostscript), std::string::npos);
  EXPECT_NE(dos.Content(Mail(2)).find(kPostscript), std::string::npos);
  EXPECT_NE(dos.Content(Mail(3)).find(kPostscript), std::string::npos);
  EXPECT_EQ(dos.Names(kNetPath), (std::vector<std::string>{"1.MSG", "2.MSG", "3.MSG"}));
  EXPECT_EQ(LogEntries(),
            (std::vector<std::string>{"Moved FIRST.ZIP to C:\\FD\\BAD\\FIRST.ZIP",
                                      "Move failed!, Renaming file to C:\\FD\\IN\\STUCK.BAD",
                                      "Moved LATER.ZIP to C:\\FD\\BAD\\LATER.ZIP"}));
}

TEST_F(DispositionTest, TwoMovedFilesGiveConsecutiveMessages) {
  settings.NetMessage = true;
  // Messages 1 to 3 do not exist, yet the new ones must be 5 and 6: numbering goes on after the
  // highest message and does not fill gaps.
  dos.AddFile(Mail(4), "earlier");
  AddInbound("ONE.ZIP", "1");
  AddInbound("TWO.ZIP", "22");
  Dispose();
  EXPECT_EQ(dos.Names(kNetPath), (std::vector<std::string>{"4.MSG", "5.MSG", "6.MSG"}));
  EXPECT_NE(dos.Content(Mail(5)).find("      Name:  ONE.ZIP\r\n"), std::string::npos);
  EXPECT_NE(dos.Content(Mail(6)).find("      Name:  TWO.ZIP\r\n      Size:  2 bytes\r\n"),
            std::string::npos);
}

// A report that cannot be stored keeps no file in the inbound: every file is moved with
// its lines, the sysop hears once why the reports are missing, right after the move whose
// report failed, and only then does the run end, with that failure's run-time error.
TEST_F(DispositionTest, AReportThatCannotBeStoredKeepsNoFileInTheInbound) {
  settings.NetMessage = true;
  // The directory does not exist, so creating the first message fails with "path not found", the
  // code with which the run must end.
  settings.NetPath = "C:\\FD\\NOMAIL";
  AddInbound("FOO.ZIP", "foo");
  AddInbound("BAR.ZIP", "bar");
  AddInbound("BAZ.ZIP", "baz");
  const run::RunEnd end = EndOf([&] { Dispose(); });
  EXPECT_TRUE(end.RunTimeError);
  EXPECT_EQ(end.ErrorCode, platform::kPathNotFound);
  EXPECT_EQ(ConsoleLines(),
            (std::vector<std::string>{"Moving bad File: FOO.ZIP", "File successfully moved",
                                      "Reports not stored: Path not found",
                                      "Moving bad File: BAR.ZIP", "File successfully moved",
                                      "Moving bad File: BAZ.ZIP", "File successfully moved"}));
  EXPECT_EQ(LogEntries(),
            (std::vector<std::string>{
                "Moved FOO.ZIP to C:\\FD\\BAD\\FOO.ZIP", "Reports not stored: Path not found",
                "Moved BAR.ZIP to C:\\FD\\BAD\\BAR.ZIP", "Moved BAZ.ZIP to C:\\FD\\BAD\\BAZ.ZIP"}));
  EXPECT_EQ(dos.Names(kInbound), std::vector<std::string>{});
  // Names lists entries in the order they came, so this also shows that the files were moved in
  // the order of their records.
  EXPECT_EQ(dos.Names(kBad), (std::vector<std::string>{"FOO.ZIP", "BAR.ZIP", "BAZ.ZIP"}));
  for (std::size_t number = 1; number <= table.Count(); ++number) {
    SCOPED_TRACE(number);
    // The moves count as done, and only the report's name is missing from each record.
    EXPECT_EQ(table.File(number).Action, check::Disposal::Moved);
    EXPECT_EQ(table.File(number).Report, "");
  }
  // The later files get no attempt at a report.
  std::size_t attempts = 0;
  // Counts the messages that the pass tried to create. One is right: after the first failure the
  // storing stops, and only the moves go on.
  for (const std::string& call : dos.Calls()) {
    attempts += call.starts_with("CreateNew C:\\FD\\NOMAIL\\") ? 1 : 0;
  }
  EXPECT_EQ(attempts, 1U);
}

// A file moved before the failure keeps its report; the one whose report failed and every
// later one have none, and the disk's error ends the run once they are all moved.
TEST_F(DispositionTest, AFullMessageDiskKeepsTheEarlierMessages) {
  // The messages get a drive of their own, so that filling it takes no room from the log or the
  // quarantine on drive C.
  dos.AddDrive('E');
  dos.AddDirectory("E:\\MAIL");
  settings.NetMessage = true;
  settings.NetPath = "E:\\MAIL";
  AddInbound("ONE.ZIP", "1");
  AddInbound("TWO.ZIP", "2");
  AddInbound("SIX.ZIP", "6");
  // Room for the first message and a part of the second.
  dos.SetFreeSpace('E', 600);
  const run::RunEnd end = EndOf([&] { Dispose(); });
  EXPECT_EQ(end.ErrorCode, run::kDiskWriteError);
  // The second message was begun but did not fit, so no partly written 2.MSG may be left.
  EXPECT_EQ(dos.Names("E:\\MAIL"), std::vector<std::string>{"1.MSG"});
  EXPECT_NE(dos.Content("E:\\MAIL\\1.MSG").find("      Name:  ONE.ZIP\r\n"), std::string::npos);
  EXPECT_EQ(dos.Names(kBad), (std::vector<std::string>{"ONE.ZIP", "TWO.ZIP", "SIX.ZIP"}));
  EXPECT_EQ(table.File(1).Report, "E:\\MAIL\\1.MSG");
  EXPECT_EQ(table.File(2).Report, "");
  EXPECT_EQ(table.File(3).Report, "");
  const std::vector<std::string> lines = ConsoleLines();
  // Two lines for each of three files and one about the reports make seven. Index 4 comes right
  // after the two lines of TWO.ZIP, the file whose report failed.
  ASSERT_EQ(lines.size(), 7U);
  EXPECT_EQ(lines[4], "Reports not stored: Unable to write to disk");
}

TEST_F(DispositionTest, ALongPathIsKeptWhole) {
  // An 80-character directory and a 200-character host name: a path cut at 255 characters
  // would name another file.
  const std::string inbound = "C:\\" + std::string(77, 'I');
  const std::string bad = "C:\\" + std::string(77, 'B');
  // The whole source path has 281 characters: 80 for the directory, 1 for the separator and 200
  // for the name.
  const std::string name = std::string(196, 'n') + ".zip";
  dos.AddDirectory(inbound);
  dos.AddDirectory(bad);
  settings.InboundDir = inbound;
  settings.BadDir = bad;
  dos.AddFile(inbound + "\\" + name, "long");
  AddRecord(name, 4, "2:250/99");
  // Refusing both renames sends the long path through the copy and the delete as well, so each of
  // those steps has to keep it whole too.
  dos.FailNext(platform::DosOp::Rename, platform::kAccessDenied, 2);
  Dispose();
  EXPECT_EQ(dos.Content(bad + "\\" + name), "long");
  EXPECT_EQ(dos.Names(inbound), std::vector<std::string>{});
  EXPECT_EQ(dos.Names(bad), std::vector<std::string>{name});
}

// The pass with the sysop's mover: a mover that fails or cannot start leaves a file that
// is still there to the internal move; one that took the file gets only its failure line;
// what is no regular file never reaches it.
TEST_F(DispositionTest, TheInternalMoveTakesOverWhereTheMoverLeftTheFile) {
  struct Case {
    std::string what;
    bool regular;
    std::uint16_t exit_code;
    bool takes_file;
    std::vector<std::string> logged;
    check::Disposal action;
  };
  // The mover is configured as plain MV.EXE; the full path in this line shows that it was found
  // through PATH.
  const std::string ran = "ExternMove: C:\\UTIL\\MV.EXE C:\\FD\\IN\\FOO.ZIP to C:\\FD\\BAD\\";
  const std::string moved = "Moved FOO.ZIP to C:\\FD\\BAD\\FOO.ZIP";
  // Exit code and file are judged apart. After exit 2 with the file still there the internal move
  // finishes the work; after exit 1 with the file gone there is nothing left to move, and the
  // record says MoveFailed.
  const Case kCases[] = {
      {"moved", true, 0, true, {ran}, check::Disposal::Moved},
      {"failed, file left",
       true,
       2,
       false,
       {ran, "ExternMove failed (exit 2): C:\\FD\\IN\\FOO.ZIP", moved},
       check::Disposal::Moved},
      {"failed, file taken",
       true,
       1,
       true,
       {ran, "ExternMove failed (exit 1): C:\\FD\\IN\\FOO.ZIP"},
       check::Disposal::MoveFailed},
      {"no regular file", false, 0, true, {moved}, check::Disposal::Moved},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    platform::MemoryDos machine;
    machine.AddDirectory(kBad);
    machine.AddFile("C:\\COMMAND.COM", "interpreter");
    machine.AddFile("C:\\UTIL\\MV.EXE", "mover");
    machine.SetEnvironment("COMSPEC", "C:\\COMMAND.COM");
    machine.SetEnvironment("PATH", "C:\\UTIL");
    machine.AddFile(In("FOO.ZIP"), "zip");
    run::Console machine_console{machine};
    settings.ExternMove = "MV.EXE DPN DP";
    settings.UseSwap = false;
    report::ActivityLog machine_activity{machine, machine_console, settings};
    platform::MemoryExpandedMemory expanded;
    platform::MemoryDosBlock memory;
    platform::MemoryChildPrograms children{machine};
    run::TerminationChain chain;
    SwapRunner swap{machine, expanded, memory, children, chain, settings, {}};
    ExternalMover mover{machine, machine_console, settings, machine_activity, children, swap};
    Disposition machine_disposition{machine, machine_console, settings, machine_activity};
    // Without this pointer the pass would use the internal move for each case, and the mover would
    // not be tried.
    machine_disposition.external = &mover;
    children.SetExitCode(c.exit_code);
    // Runs in place of the child program. Returning kNoError says that the program could be
    // started; the exit code set above says how it ended.
    children.SetHandler([&](const platform::ChildCommand&) {
      if (c.takes_file) {
        (void)machine.Rename(In("FOO.ZIP"), Bad("FOO.ZIP"));
      }
      return platform::kNoError;
    });
    table.Files.clear();
    AddRecord("FOO.ZIP", 3, "2:250/99");
    table.Files.back().RegularFile = c.regular;
    DisposeUnverified(machine_disposition, table);
    std::vector<std::string> logged;
    // LogEntries reads the fixture's machine, so the entries are picked out here; the prefix test
    // drops the separator and the header.
    for (const std::string& line : SplitCrLf(machine.Content(kLogPath))) {
      if (line.rfind(kEntryPrefix, 0) == 0) {
        logged.push_back(line.substr(kEntryPrefix.size()));
      }
    }
    EXPECT_EQ(logged, c.logged);
    // A mover that failed is not started a second time, and an entry that is no regular file does
    // not start it at all.
    EXPECT_EQ(children.Runs().size(), c.regular ? 1U : 0U);
    // In each of the four cases the file ends in quarantine whole, whether the mover or the
    // internal move brought it there.
    EXPECT_EQ(machine.Content(Bad("FOO.ZIP")), "zip");
    EXPECT_EQ(table.File(1).Action, c.action);
  }
}

TEST(InPlaceName, KeepsTheFileInItsDirectory) {
  struct Case {
    std::string source;
    std::string in_place;
  };
  // The name is cut at its first dot, so ARC.TAR.ZIP gives ARC.BAD, and a nine-letter stem is not
  // shortened to eight. Of the directory only a drive letter changes, to upper case; a path
  // without directory or with a bare "C:" stays relative.
  const Case kCases[] = {
      {"C:\\FD\\INBOUND\\FOO.ZIP", "C:\\FD\\INBOUND\\FOO.BAD"},
      {"c:\\fd\\in\\foo.zip", "C:\\fd\\in\\foo.BAD"},
      {"C:\\FOO.ZIP", "C:\\FOO.BAD"},
      {"\\FOO.ZIP", "\\FOO.BAD"},
      {"IN\\FOO.ZIP", "IN\\FOO.BAD"},
      {"FOO.ZIP", "FOO.BAD"},
      {"C:FOO.ZIP", "C:FOO.BAD"},
      {"/srv/fido/in/FOO.ZIP", "/srv/fido/in/FOO.BAD"},
      {"C:\\IN\\README", "C:\\IN\\README.BAD"},
      {"C:\\IN\\ARC.TAR.ZIP", "C:\\IN\\ARC.BAD"},
      {"C:\\IN\\LONGNAME1.ZIP", "C:\\IN\\LONGNAME1.BAD"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.source);
    EXPECT_EQ(InPlaceName(c.source), c.in_place);
  }
  // Kept whole, however long.
  const std::string directory = "C:\\" + std::string(200, 'D');
  const std::string name = std::string(100, 'N');
  // The source path is 308 characters long, well past the 255 at which a DOS-style string would be
  // cut.
  EXPECT_EQ(InPlaceName(directory + "\\" + name + ".ZIP"), directory + "\\" + name + ".BAD");
}

// Names differing only in letter case mean one file here. If such a rename were accepted, a caller
// would believe the file had been moved away while it still stood in its old directory.
TEST(TryRename, RefusesTheSourceItself) {
  platform::MemoryDos dos;
  dos.AddFile("C:\\IN\\FOO.ZIP", "zip");
  EXPECT_FALSE(TryRename(dos, "C:\\IN\\FOO.ZIP", "c:\\in\\foo.zip"));
  // Not even asked: the machine would rename the file to its other spelling.
  for (const std::string& call : dos.Calls()) {
    EXPECT_NE(call.rfind("Rename ", 0), 0u) << call;
  }
  EXPECT_EQ(dos.Names("C:\\IN"), std::vector<std::string>{"FOO.ZIP"});
  // An ordinary rename still works afterwards, so the refusal above came from the names and not
  // from the file.
  EXPECT_TRUE(TryRename(dos, "C:\\IN\\FOO.ZIP", "C:\\IN\\BAR.ZIP"));
  EXPECT_EQ(dos.Content("C:\\IN\\BAR.ZIP"), "zip");
  EXPECT_FALSE(TryRename(dos, "C:\\IN\\FOO.ZIP", "C:\\IN\\BAZ.ZIP"));  // gone
}

}  // namespace
}  // namespace kestrane::dispose
