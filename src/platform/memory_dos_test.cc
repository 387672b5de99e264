// The in-memory DOS machine's own helpers: injected faults, the call log, free space, the
// clock, keyboard, speaker and console.
#include "platform/memory_dos.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/child_programs.h"
#include "support/rig.h"

namespace kestrane::platform {
namespace {

// Pins the defaults that the other tests build on without setting them, then checks that the clock
// and the memory figure can be replaced.
TEST(MemoryDos, StartsWithDriveCAndTheFixedClock) {
  MemoryDos dos;
  EXPECT_EQ(dos.CurrentDrive(), 'C');
  std::int64_t bytes = 0;
  ASSERT_EQ(dos.FreeSpace(0, bytes), kNoError);
  EXPECT_EQ(bytes, 10'000'000);
  // Drives count from 1 for A:, with 0 for the current one. So 3 would be C: again, and 4 is D:,
  // which a new machine does not have.
  EXPECT_EQ(dos.FreeSpace(4, bytes), kInvalidDrive);
  const ClockDate date = dos.GetDate();
  EXPECT_EQ(date.Year, 1991);
  EXPECT_EQ(date.Month, 5);
  EXPECT_EQ(date.Day, 5);
  // Days of the week count from Sunday as 0.
  EXPECT_EQ(date.DayOfWeek, 0);
  const ClockTime time = dos.GetTime();
  EXPECT_EQ(time.Hour, 2);
  EXPECT_EQ(time.Minute, 4);
  EXPECT_EQ(time.Second, 9);
  EXPECT_EQ(dos.LargestFreeBlock(), 1'000'000u);

  // A leap day in the last second but one before midnight: Tuesday is 2, and 99 is the highest
  // value the hundredths can take. The values must come back as set, with no rounding or carry.
  dos.SetClock({2000, 2, 29, 2}, {23, 59, 58, 99});
  EXPECT_EQ(dos.GetDate().Day, 29);
  EXPECT_EQ(dos.GetTime().Hundredths, 99);
  dos.SetLargestFreeBlock(66'999);
  EXPECT_EQ(dos.LargestFreeBlock(), 66'999u);
}

// ZZ.ZIP is added before AA.ZIP on purpose: a listing or search that sorted by name would swap
// them and fail here.
TEST(MemoryDos, HelpersBuildTheTreeAndKeepCreationOrder) {
  MemoryDos dos;
  dos.AddFile("C:\\FD\\IN\\ZZ.ZIP", "zz");
  // The integer argument picks the overload that takes a size, so the content is generated, here
  // ABC, and is not the text "3".
  dos.AddFile("C:\\FD\\IN\\AA.ZIP", 3);
  dos.AddDirectory("C:\\FD\\IN\\SUB");
  EXPECT_EQ(dos.Names("C:\\FD\\IN"), (std::vector<std::string>{"ZZ.ZIP", "AA.ZIP", "SUB"}));
  EXPECT_EQ(dos.Content("c:\\fd\\in\\zz.zip"), "zz");
  EXPECT_EQ(dos.Content("C:\\FD\\IN\\AA.ZIP").size(), 3u);
  EXPECT_EQ(dos.AttributesOf("C:\\FD\\IN\\SUB"), kDirectory);
  EXPECT_EQ(dos.AttributesOf("C:\\FD\\IN\\NONE"), 0);
  EXPECT_TRUE(dos.Exists("C:\\FD"));
  EXPECT_FALSE(dos.Exists("C:\\FD\\IN\\NONE"));

  FoundEntry found;
  // FindNext goes on with the search that FindFirst began. SUB does not match *.ZIP, so the end
  // comes after two entries, reported as its own code and not as an empty entry.
  ASSERT_EQ(dos.FindFirst("C:\\FD\\IN\\*.ZIP", kArchive, found), kNoError);
  EXPECT_EQ(found.Name, "ZZ.ZIP");
  ASSERT_EQ(dos.FindNext(found), kNoError);
  EXPECT_EQ(found.Name, "AA.ZIP");
  EXPECT_EQ(found.Size, 3);
  EXPECT_EQ(dos.FindNext(found), kNoMoreFiles);
}

// The two searches use the same pattern and differ only in the attributes. Asking for the label
// alone hides the ordinary file, and asking for hidden, system and directory entries still leaves
// the label out.
TEST(MemoryDos, FindsTheVolumeLabelOnlyWhenAsked) {
  MemoryDos dos;
  dos.AddFile("C:\\FIDONET", "", kVolumeLabel);
  dos.AddFile("C:\\FILE.TXT", "");
  FoundEntry found;
  ASSERT_EQ(dos.FindFirst("C:\\*.*", kVolumeLabel, found), kNoError);
  EXPECT_EQ(found.Name, "FIDONET");
  EXPECT_EQ(dos.FindNext(found), kNoMoreFiles);
  ASSERT_EQ(dos.FindFirst("C:\\*.*", kArchive | kHidden | kSystem | kDirectory, found), kNoError);
  EXPECT_EQ(found.Name, "FILE.TXT");
  EXPECT_EQ(dos.FindNext(found), kNoMoreFiles);
}

TEST(MemoryDos, ResolvesRelativePathsFromTheCurrentDirectory) {
  MemoryDos dos;
  dos.AddFile("C:\\FD\\IN\\A.ZIP", "a");
  dos.SetCurrentDirectory("\\FD");
  EXPECT_EQ(dos.FullPath("IN\\A.ZIP"), "C:\\FD\\IN\\A.ZIP");
  // One step up from \FD is the root, so nothing of the current directory is left in the result.
  EXPECT_EQ(dos.FullPath("..\\X"), "C:\\X");
  EXPECT_EQ(dos.FullPath("\\X"), "C:\\X");
  EXPECT_EQ(dos.Content("IN\\A.ZIP"), "a");
  // The machine's own paths are the only ones it has.
  EXPECT_EQ(dos.HostPath("IN\\A.ZIP"), "C:\\FD\\IN\\A.ZIP");
  dos.AddDrive('D');
  // The letter is accepted in lower case and reported in upper case.
  dos.SetCurrentDrive('d');
  EXPECT_EQ(dos.CurrentDrive(), 'D');
  // The \FD set earlier belongs to C:. On D: a bare name resolves from the root, and its letter
  // case is kept as given.
  EXPECT_EQ(dos.FullPath("x.txt"), "D:\\x.txt");
}

TEST(MemoryDos, RenameAcrossDrivesFails) {
  MemoryDos dos;
  dos.AddDrive('D');
  dos.AddFile("C:\\IN\\A.ZIP", "a");
  // The target directory exists, so the rename can only be refused for crossing drives and not for
  // a missing path.
  dos.AddDirectory("D:\\BAD");
  EXPECT_EQ(dos.Rename("C:\\IN\\A.ZIP", "D:\\BAD\\A.ZIP"), kNotSameDevice);
  EXPECT_TRUE(dos.Exists("C:\\IN\\A.ZIP"));
  EXPECT_FALSE(dos.Exists("D:\\BAD\\A.ZIP"));
}

// Names compare ignoring case, so the new name matches the very entry being renamed. The rule that
// a rename does not replace must not count that entry as being in its own way.
TEST(MemoryDos, RenameMayChangeTheLetterCaseOfAName) {
  MemoryDos dos;
  dos.AddFile("C:\\IN\\A.ZIP", "a");
  ASSERT_EQ(dos.Rename("C:\\IN\\A.ZIP", "C:\\IN\\a.zip"), kNoError);
  EXPECT_EQ(dos.Names("C:\\IN"), std::vector<std::string>{"a.zip"});
}

// The host name belongs to the entry only while it keeps its alias. After the rename the new name
// is the real one, so HostName is empty even though the DOS name stayed the same.
TEST(MemoryDos, SearchGivesTheHostNameBehindAnAliasUntilARename) {
  MemoryDos dos;
  dos.AddFile("C:\\IN\\EVIL_X~1A2B.PKT", "x");
  dos.AddDirectory("C:\\BAD");
  dos.SetHostName("C:\\IN\\EVIL_X~1A2B.PKT", "EVIL|X.PKT");
  FoundEntry found;
  ASSERT_EQ(dos.FindFirst("C:\\IN\\*.PKT", kArchive, found), kNoError);
  EXPECT_EQ(found.Name, "EVIL_X~1A2B.PKT");
  EXPECT_EQ(found.HostName, "EVIL|X.PKT");
  ASSERT_EQ(dos.Rename("C:\\IN\\EVIL_X~1A2B.PKT", "C:\\BAD\\EVIL_X~1A2B.PKT"), kNoError);
  ASSERT_EQ(dos.FindFirst("C:\\BAD\\*.PKT", kArchive, found), kNoError);
  EXPECT_EQ(found.HostName, "");
}

TEST(MemoryDos, AWritePastTheFreeSpaceIsShort) {
  MemoryDos dos;
  dos.AddDirectory("C:\\IN");
  // Set after the directory is made, so the budget for the writes below is exactly 10 bytes.
  dos.SetFreeSpace('C', 10);
  FileHandle handle = 0;
  ASSERT_EQ(dos.Create("C:\\IN\\A.TXT", kArchive, handle), kNoError);
  std::uint32_t done = 0;
  ASSERT_EQ(dos.Write(handle, "123456", 6, done), kNoError);
  EXPECT_EQ(done, 6u);
  // Six of the ten bytes are used, so only "abcd" fits. The call still answers kNoError: a caller
  // must compare done with the count it asked for to notice a full disk.
  ASSERT_EQ(dos.Write(handle, "abcdef", 6, done), kNoError);
  EXPECT_EQ(done, 4u);  // what fits, and no error
  std::int64_t bytes = -1;
  ASSERT_EQ(dos.FreeSpace(3, bytes), kNoError);
  EXPECT_EQ(bytes, 0);

  // Overwriting in place costs nothing.
  std::int64_t position = 0;
  ASSERT_EQ(dos.Seek(handle, 0, SeekOrigin::Start, position), kNoError);
  // The file is 10 bytes long and the position is back at 0, so these two bytes replace old ones.
  // That is why the write succeeds in full with no space free.
  ASSERT_EQ(dos.Write(handle, "XY", 2, done), kNoError);
  EXPECT_EQ(done, 2u);
  // Cutting the file gives its bytes back.
  ASSERT_EQ(dos.Write(handle, "", 0, done), kNoError);
  ASSERT_EQ(dos.FreeSpace(3, bytes), kNoError);
  // A write of zero bytes cuts the file at the current position, which is 2 after "XY". The file
  // shrinks from 10 bytes to 2 and gives 8 back.
  EXPECT_EQ(bytes, 8);
  ASSERT_EQ(dos.Close(handle), kNoError);
  EXPECT_EQ(dos.Content("C:\\IN\\A.TXT"), "XY");

  ASSERT_EQ(dos.Delete("C:\\IN\\A.TXT"), kNoError);
  ASSERT_EQ(dos.FreeSpace(0, bytes), kNoError);
  // The delete returns the last 2 bytes, 8 + 2 = 10, which is the starting figure. Drive 0 is C:
  // here, as it is the current drive.
  EXPECT_EQ(bytes, 10);
}

TEST(MemoryDos, FailNextFailsTheGivenNumberOfCallsWithoutEffect) {
  MemoryDos dos;
  dos.AddFile("C:\\IN\\A.ZIP", "a");
  dos.AddDirectory("C:\\BAD");
  dos.FailNext(DosOp::Rename, kAccessDenied, 2);
  EXPECT_EQ(dos.Rename("C:\\IN\\A.ZIP", "C:\\BAD\\A.ZIP"), kAccessDenied);
  EXPECT_EQ(dos.Rename("C:\\IN\\A.ZIP", "C:\\BAD\\A.ZIP"), kAccessDenied);
  // The refused calls must leave the file where it was, or the third rename would have nothing to
  // move.
  EXPECT_TRUE(dos.Exists("C:\\IN\\A.ZIP"));
  EXPECT_EQ(dos.Rename("C:\\IN\\A.ZIP", "C:\\BAD\\A.ZIP"), kNoError);
  EXPECT_TRUE(dos.Exists("C:\\BAD\\A.ZIP"));
}

TEST(MemoryDos, FailNextWithAPathCountsOnlyCallsNamingIt) {
  MemoryDos dos;
  dos.AddFile("C:\\IN\\A.ZIP", "a");
  dos.AddFile("C:\\IN\\B.ZIP", "b");
  // The path is given in lower case to show that faults match names as DOS does. The delete of
  // A.ZIP just below must not use this fault up.
  dos.FailNext(DosOp::Delete, "c:\\in\\b.zip", kAccessDenied);
  // X.ZIP does not exist, which is no obstacle: the fault is tied to the path a call names, not to
  // an entry.
  dos.FailNext(DosOp::Rename, "C:\\IN\\X.ZIP", kAccessDenied);
  EXPECT_EQ(dos.Delete("C:\\IN\\A.ZIP"), kNoError);
  EXPECT_EQ(dos.Delete("C:\\IN\\B.ZIP"), kAccessDenied);
  EXPECT_TRUE(dos.Exists("C:\\IN\\B.ZIP"));
  // The target of a rename names the path too.
  EXPECT_EQ(dos.Rename("C:\\IN\\B.ZIP", "C:\\IN\\X.ZIP"), 5);
  // The fault was good for one call, so the same rename now goes through. It needs B.ZIP to have
  // survived the refused delete.
  EXPECT_EQ(dos.Rename("C:\\IN\\B.ZIP", "C:\\IN\\X.ZIP"), kNoError);
}

// Arms one fault per operation and checks that the call answers the injected code and changes
// nothing. A new DosOp needs a row in the table and a branch in the switch; with the row alone,
// code stays kNoError and the check fails.
TEST(MemoryDos, FailNextReachesEveryOperation) {
  struct Case {
    DosOp op;
    const char* name;
  };
  const Case kCases[] = {
      {DosOp::FindFirst, "FindFirst"},
      {DosOp::GetAttributes, "GetAttributes"},
      {DosOp::SetAttributes, "SetAttributes"},
      {DosOp::Open, "Open"},
      {DosOp::Create, "Create"},
      {DosOp::Read, "Read"},
      {DosOp::Write, "Write"},
      {DosOp::Seek, "Seek"},
      {DosOp::Flush, "Flush"},
      {DosOp::Close, "Close"},
      {DosOp::Delete, "Delete"},
      {DosOp::Rename, "Rename"},
      {DosOp::WriteOutput, "WriteOutput"},
      {DosOp::CommitName, "CommitName"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // A fresh machine for each case, so that no fault, file or open handle carries over to the
    // next one.
    MemoryDos dos;
    dos.AddFile("C:\\A.TXT", "abc");
    FileHandle handle = 0;
    // Opened before the fault is armed. Afterwards, the Open case would spend its fault here and
    // not on the call under test.
    ASSERT_EQ(dos.Open("C:\\A.TXT", OpenMode::ReadWrite, handle), kNoError);
    dos.FailNext(c.op, kGeneralFailure);
    FoundEntry found;
    std::uint8_t attributes = 0;
    FileHandle other = 0;
    char buffer[2];
    std::uint32_t done = 0;
    std::int64_t position = 0;
    DosError code = kNoError;
    switch (c.op) {
      case DosOp::FindFirst:
        code = dos.FindFirst("C:\\*.*", 0, found);
        break;
      case DosOp::GetAttributes:
        code = dos.GetAttributes("C:\\A.TXT", attributes);
        break;
      case DosOp::SetAttributes:
        code = dos.SetAttributes("C:\\A.TXT", kReadOnly);
        break;
      case DosOp::Open:
        code = dos.Open("C:\\A.TXT", OpenMode::Read, other);
        break;
      case DosOp::Create:
        // CreateNew stands in for both ways to create, as they share DosOp::Create. The new name
        // lets the check below see whether a file appeared.
        code = dos.CreateNew("C:\\B.TXT", 0, other);
        break;
      case DosOp::Read:
        code = dos.Read(handle, buffer, 2, done);
        break;
      case DosOp::Write:
        code = dos.Write(handle, "xy", 2, done);
        break;
      case DosOp::Seek:
        code = dos.Seek(handle, 1, SeekOrigin::Start, position);
        break;
      case DosOp::Flush:
        code = dos.Flush(handle);
        break;
      case DosOp::Close:
        code = dos.Close(handle);
        break;
      case DosOp::Delete:
        code = dos.Delete("C:\\A.TXT");
        break;
      case DosOp::Rename:
        code = dos.Rename("C:\\A.TXT", "C:\\C.TXT");
        break;
      case DosOp::WriteOutput:
        code = dos.WriteOutput("line");
        break;
      case DosOp::CommitName:
        code = dos.CommitName("C:\\A.TXT");
        break;
    }
    EXPECT_EQ(code, kGeneralFailure);
    // These checks run for every case. Unchanged content under the old name rules out a write,
    // delete or rename that took effect, and the attributes rule out a change to read-only.
    EXPECT_EQ(dos.Content("C:\\A.TXT"), "abc");
    EXPECT_EQ(dos.AttributesOf("C:\\A.TXT"), kArchive);
    EXPECT_FALSE(dos.Exists("C:\\B.TXT"));
    EXPECT_EQ(dos.Output(), "");
    // The failed close left the handle open; the failure is used up.
    EXPECT_EQ(dos.Read(handle, buffer, 2, done), kNoError);
    // Reading "ab" shows that the position is still 0. Had the failed seek to 1 moved it, this
    // would be "bc"; had the failed read of two bytes moved it, only "c" would be left. The buffer
    // has no terminating zero, hence the length.
    EXPECT_EQ(std::string(buffer, done), "ab");
  }
}

TEST(MemoryDos, FailReadAfterFailsOnceTheBytesAreRead) {
  MemoryDos dos;
  dos.AddFile("C:\\LOG\\FD.LOG", "0123456789");
  // The mark at 6 lies inside the second block when reading four bytes at a time: 0123 comes
  // whole, the next read is cut to 45, and the one after it fails. The bytes before the fault
  // still reach the caller.
  dos.FailReadAfter("C:\\LOG\\FD.LOG", 6, kReadFault);
  DosError code = kNoError;
  EXPECT_EQ(kestrane::testing::ReadAll(dos, "C:\\LOG\\FD.LOG", code, 4), "012345");
  EXPECT_EQ(code, kReadFault);
  // Every reading of the file meets the fault at the same place.
  EXPECT_EQ(kestrane::testing::ReadAll(dos, "c:\\log\\fd.log", code, 4), "012345");
  EXPECT_EQ(code, kReadFault);
}

TEST(MemoryDos, LogsTheCallsThatNameAPathInOrder) {
  MemoryDos dos;
  dos.AddFile("C:\\IN\\A.ZIP", "a");
  dos.AddDirectory("C:\\BAD");
  FileHandle handle = 0;
  std::uint8_t attributes = 0;
  FoundEntry found;
  (void)dos.FindFirst("C:\\IN\\*.*", 0, found);
  (void)dos.GetAttributes("C:\\BAD\\A.ZIP", attributes);
  (void)dos.Rename("C:\\IN\\A.ZIP", "C:\\BAD\\A.ZIP");
  (void)dos.Open("C:\\BAD\\A.ZIP", OpenMode::Read, handle);
  (void)dos.Close(handle);
  (void)dos.Create("C:\\IN\\B.ZIP", 0, handle);
  (void)dos.Close(handle);
  (void)dos.CreateNew("C:\\IN\\B.ZIP", 0, handle);
  (void)dos.SetAttributes("C:\\IN\\B.ZIP", kArchive);
  (void)dos.Delete("C:\\IN\\B.ZIP");
  // GetAttributes ran before the rename, when its file was not there yet, and CreateNew met an
  // existing B.ZIP; both are listed all the same. The Close calls are absent because they name no
  // path.
  EXPECT_EQ(dos.Calls(),
            (std::vector<std::string>{"FindFirst C:\\IN\\*.*", "GetAttributes C:\\BAD\\A.ZIP",
                                      "Rename C:\\IN\\A.ZIP C:\\BAD\\A.ZIP", "Open C:\\BAD\\A.ZIP",
                                      "Create C:\\IN\\B.ZIP", "CreateNew C:\\IN\\B.ZIP",
                                      "SetAttributes C:\\IN\\B.ZIP", "Delete C:\\IN\\B.ZIP"}));
}

TEST(MemoryDos, RecordsTonesWithTheirDelays) {
  MemoryDos dos;
  dos.Delay(5);
  dos.Sound(800);
  dos.Delay(100);
  dos.Delay(50);
  dos.Sound(600);
  dos.Delay(100);
  dos.NoSound();
  // A delay is added to the latest tone, so 800 Hz gets 100 + 50 = 150. The delay before any sound
  // makes a silence of its own, and NoSound adds a silence with no delay yet.
  EXPECT_EQ(dos.Tones(), (std::vector<Tone>{{0, 5}, {800, 150}, {600, 100}, {0, 0}}));
}

TEST(MemoryDos, QueuesKeysAndTakesEachBreakOnce) {
  MemoryDos dos;
  EXPECT_FALSE(dos.KeyWaiting());
  dos.PressKey(3);
  dos.PressKey('x');
  EXPECT_TRUE(dos.KeyWaiting());
  EXPECT_EQ(dos.ReadKey(), 3);
  EXPECT_EQ(dos.ReadKey(), 'x');
  EXPECT_FALSE(dos.KeyWaiting());

  // Code 3, which is Ctrl-C, was read above as an ordinary key and raised no break. The two are
  // separate inputs.
  EXPECT_FALSE(dos.TakeBreak());
  dos.RequestBreak();
  EXPECT_TRUE(dos.TakeBreak());
  // Taking the break clears it, so one request is answered once.
  EXPECT_FALSE(dos.TakeBreak());
}

TEST(MemoryDos, CollectsConsoleOutputAndEnvironment) {
  MemoryDos dos;
  ASSERT_EQ(dos.WriteOutput("one\r\n"), kNoError);
  ASSERT_EQ(dos.WriteOutput("two\r\n"), kNoError);
  EXPECT_EQ(dos.Output(), "one\r\ntwo\r\n");
  dos.ClearOutput();
  EXPECT_EQ(dos.Output(), "");

  // A variable that is not set reads as empty, with no error to tell the two apart.
  EXPECT_EQ(dos.Environment("PATH"), "");
  dos.SetEnvironment("PATH", "C:\\DOS;C:\\UTIL");
  EXPECT_EQ(dos.Environment("PATH"), "C:\\DOS;C:\\UTIL");
}

// What the run showed, in order: only what someone beside it could see. A write to
// another file, a lock had at once and a key taken are not in it.
TEST(MemoryDos, RecordsWhatTheRunShowedInOrder) {
  MemoryDos dos;
  EXPECT_TRUE(dos.OutputIsTerminal());
  dos.SetOutputIsTerminal(false);
  EXPECT_FALSE(dos.OutputIsTerminal());
  dos.AddDirectory("C:\\IN");
  dos.AddFile("C:\\FD.LOG", "");
  dos.AddFile("C:\\COMMAND.COM", "");
  dos.HoldLockForAnotherRun("C:\\IN", 1000);
  MemoryChildPrograms children(dos);

  ASSERT_EQ(dos.WriteOutput("line\r\n"), kNoError);
  ASSERT_EQ(dos.WriteError("kestrane: x\n"), kNoError);
  dos.Sound(700);
  dos.NoSound();
  (void)dos.KeyWaiting();
  FileHandle lock = 0;
  // With a wait of 0 the call is refused at once. Nothing was waited for, so this attempt leaves
  // no entry in the record.
  ASSERT_EQ(dos.LockDirectory("C:\\IN", 0, lock), kLockViolation);
  // The other run lets go after 1000 milliseconds, within the 5000 allowed. This is the single
  // LockWait entry expected below.
  ASSERT_EQ(dos.LockDirectory("C:\\IN", 5000, lock), kNoError);
  FileHandle handle = 0;
  ASSERT_EQ(dos.Create("C:\\OTHER.TXT", kArchive, handle), kNoError);
  std::uint32_t done = 0;
  ASSERT_EQ(dos.Write(handle, "other", 5, done), kNoError);
  ASSERT_EQ(dos.Close(handle), kNoError);
  // The way the handle was opened decides whether its writes are shown: the same Write call on
  // OTHER.TXT leaves no entry, but on this handle it does.
  ASSERT_EQ(dos.OpenLogForAppend("C:\\FD.LOG", handle), kNoError);
  ASSERT_EQ(dos.Write(handle, "! entry\r\n", 9, done), kNoError);
  ASSERT_EQ(dos.Close(handle), kNoError);
  ASSERT_EQ(children.Execute({"C:\\COMMAND.COM", " /C MV", "MV", {}}), kNoError);

  using Shown = MemoryDos::Shown;
  // The whole list is compared, so an extra entry fails as well as a missing one. NoSound adds
  // none, a tone is its Hertz as decimal text, and a child is its program path without the
  // arguments.
  EXPECT_EQ(dos.Record(), (std::vector<MemoryDos::ShownCall>{{Shown::Output, "line\r\n"},
                                                             {Shown::Error, "kestrane: x\n"},
                                                             {Shown::Tone, "700"},
                                                             {Shown::KeyCheck, ""},
                                                             {Shown::LockWait, "C:\\IN"},
                                                             {Shown::LogWrite, "! entry\r\n"},
                                                             {Shown::Child, "C:\\COMMAND.COM"}}));
}

// The mailer's log.
TEST(MemoryDos, CreatesAMissingLogAsDosDoes) {
  MemoryDos dos;
  dos.AddDirectory("C:\\FD");
  FileHandle handle = 0;
  ASSERT_EQ(dos.OpenLogForAppend("C:\\FD\\FD.LOG", handle), kNoError);
  std::uint32_t done = 0;
  ASSERT_EQ(dos.Write(handle, "x\r\n", 3, done), kNoError);
  ASSERT_EQ(dos.Close(handle), kNoError);
  EXPECT_EQ(dos.Content("C:\\FD\\FD.LOG"), "x\r\n");
  EXPECT_EQ(dos.AttributesOf("C:\\FD\\FD.LOG"), kArchive);
  // Only the log file itself is created. A missing directory on the way is an error here, unlike
  // in AddFile, which would make it.
  EXPECT_EQ(dos.OpenLogForAppend("C:\\NODIR\\FD.LOG", handle), kPathNotFound);
  // Opening a log that is not there is logged as Create, so a test that looks for created files
  // sees it. The refused attempt is listed too.
  EXPECT_EQ(dos.Calls(),
            (std::vector<std::string>{"Create C:\\FD\\FD.LOG", "Create C:\\NODIR\\FD.LOG"}));
}

// The file has no read-only attribute, so both refusals come from the mode of the handle: one
// opened for writing cannot read, and one opened for reading cannot write.
TEST(MemoryDos, ReadingAWriteOnlyHandleIsRefused) {
  MemoryDos dos;
  dos.AddFile("C:\\A.TXT", "abc");
  FileHandle handle = 0;
  ASSERT_EQ(dos.Open("C:\\A.TXT", OpenMode::Write, handle), kNoError);
  char buffer[4];
  std::uint32_t done = 0;
  EXPECT_EQ(dos.Read(handle, buffer, sizeof buffer, done), kAccessDenied);
  ASSERT_EQ(dos.Close(handle), kNoError);
  ASSERT_EQ(dos.Open("C:\\A.TXT", OpenMode::Read, handle), kNoError);
  EXPECT_EQ(dos.Write(handle, "x", 1, done), kAccessDenied);
  ASSERT_EQ(dos.Close(handle), kNoError);
}

// --- One run at a time, setup mistakes, error detail ---------------------------------------

TEST(MemoryDos, AnotherRunsLockIsWaitedForUntilItLetsGo) {
  // Times are in milliseconds. The lock is had when release_after is not above wait, so 600,000
  // against 600,000 succeeds and 600,001 fails. The time waited is the smaller of the two, or 0
  // when a break is pending.
  struct Case {
    std::string what;
    std::uint32_t release_after;
    std::uint32_t wait;
    bool pending_break;
    DosError result;
    std::uint32_t waited;
  };
  const Case kCases[] = {
      {"never let go", MemoryDos::kNeverReleased, 600'000, false, kLockViolation, 600'000},
      {"let go in time", 1'000, 600'000, false, kNoError, 1'000},
      {"let go at the last moment", 600'000, 600'000, false, kNoError, 600'000},
      {"let go too late", 600'001, 600'000, false, kLockViolation, 600'000},
      {"no wait", 1'000, 0, false, kLockViolation, 0},
      {"a break ends the wait", 1'000, 600'000, true, kLockViolation, 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    MemoryDos dos;
    dos.AddDirectory("C:\\FD\\IN");
    // Lower case and a trailing backslash still mean the same directory as the path locked below.
    dos.HoldLockForAnotherRun("c:\\fd\\in\\", c.release_after);
    if (c.pending_break) {
      // The break is requested before the lock is tried, so the wait ends before any time is
      // counted.
      dos.RequestBreak();
    }
    FileHandle lock = 0;
    EXPECT_EQ(dos.LockDirectory("C:\\FD\\IN", c.wait, lock), c.result);
    EXPECT_EQ(dos.LockWaited(), c.waited);
    // Locked speaks only of a lock taken through this machine. While the other run keeps the
    // directory it answers false.
    EXPECT_EQ(dos.Locked("C:\\FD\\IN"), c.result == kNoError);
    // The break ends the wait but is not used up by it: the program can still take it afterwards
    // and stop for the right reason.
    EXPECT_EQ(dos.TakeBreak(), c.pending_break);
  }
}

TEST(MemoryDos, ADeviceIsFoundButIsNoRegularFile) {
  MemoryDos dos;
  // The entry exists for a search or a name check, so a caller that must not read a device has to
  // ask IsRegularFile as well.
  dos.AddSpecialEntry("C:\\DEV\\ZERO");
  EXPECT_TRUE(dos.Exists("C:\\DEV\\ZERO"));
  EXPECT_FALSE(dos.IsRegularFile("C:\\DEV\\ZERO"));
  EXPECT_TRUE(dos.EmptyPathIsAPlace());
  dos.SetEmptyPathIsAPlace(false);
  EXPECT_FALSE(dos.EmptyPathIsAPlace());
}

TEST(MemoryDos, RemembersTheLastRefusedCallAndCollectsStandardError) {
  MemoryDos dos;
  EXPECT_EQ(dos.LastFailure(), "");
  dos.FailNext(DosOp::Rename, kAccessDenied);
  // Neither name exists, yet the answer is 5 and not 2 or 3: the injected fault is met before the
  // paths are looked up.
  EXPECT_EQ(dos.Rename("C:\\A", "C:\\B"), kAccessDenied);
  EXPECT_EQ(dos.LastFailure(), "Rename C:\\A C:\\B: DOS error 5");
  FileHandle handle = 0;
  EXPECT_EQ(dos.Open("C:\\NONE\\X.TXT", OpenMode::Read, handle), kPathNotFound);
  // The newer refusal replaces the older one. The code is 3 and not 2 because the directory is
  // missing, not just the file.
  EXPECT_EQ(dos.LastFailure(), "Open C:\\NONE\\X.TXT: DOS error 3");
  EXPECT_EQ(dos.WriteError("one\n"), kNoError);
  EXPECT_EQ(dos.WriteError("two\n"), kNoError);
  EXPECT_EQ(dos.ErrorOutput(), "one\ntwo\n");
  // Standard error is collected apart from standard output, so a test can check either one alone.
  EXPECT_EQ(dos.Output(), "");
}

// --- The program's own process, for the lines it writes to a binkd log --------------------

TEST(MemoryDos, AnswersTheProcessIdATestSets) {
  MemoryDos dos;
  EXPECT_EQ(dos.ProcessId(), 1U);
  // This changes only the number the machine gives as its own. It starts no other process, which
  // is what StartProcess is for.
  dos.SetProcessId(2751);
  EXPECT_EQ(dos.ProcessId(), 2751U);
}

}  // namespace
}  // namespace kestrane::platform
