// The same cases against the in-memory DOS machine and the POSIX host, so that the unit
// tests' machine cannot drift away from what the program meets on the host.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/dos_test_machines.h"
#include "support/rig.h"

namespace kestrane::platform {
namespace {

// Runs one set of cases against two machines through the same Dos interface, so a behaviour
// asserted here has to hold on both. A case starts on its own fresh machine, sets up entries
// either through the machine or through Dos calls, then checks the returned codes and reads the
// state back. The helpers for writing, reading and searching go through the Dos calls too, so they
// depend on the contract they help to test. What a machine may be unable to arrange, such as
// another owner or a terminal, is asked of the machine and answered with a bool.
template <typename Machine>
class DosContract : public ::testing::Test {
 protected:
  // The cases rely on C:\IN being there. Any other directory has to be added by the case itself,
  // and names such as C:\NODIR, C:\NONE and C:\NOWHERE must stay absent, because the missing-path
  // checks use them.
  DosContract() { machine_.AddDirectory("C:\\IN"); }

  // The cases reach this as this->dos(): the fixture is a base class that depends on the template
  // parameter, so an unqualified name would not be looked up in it.
  Dos& dos() { return machine_.dos(); }

  // Goes through Create, so a file already under that name is emptied first. ASSERT_EQ leaves only
  // this helper when it fails: the failure is recorded, but the calling case runs on.
  void WriteNew(std::string_view path, std::string_view content) {
    FileHandle handle = 0;
    ASSERT_EQ(dos().Create(path, kArchive, handle), kNoError);
    std::uint32_t done = 0;
    ASSERT_EQ(dos().Write(handle, content.data(), static_cast<std::uint32_t>(content.size()), done),
              kNoError);
    ASSERT_EQ(done, content.size());
    ASSERT_EQ(dos().Close(handle), kNoError);
  }

  std::string ReadAll(std::string_view path) { return kestrane::testing::ReadAll(dos(), path, 7); }

  // Returns the names in the order the search yields them, so comparing with a list checks order
  // as well as content. Do not use it on a missing directory: the code check at the end would
  // fail.
  std::vector<std::string> Search(std::string_view pattern, std::uint8_t attributes) {
    std::vector<std::string> names;
    FoundEntry found;
    DosError code = dos().FindFirst(pattern, attributes, found);
    while (code == kNoError) {
      names.push_back(found.Name);
      code = dos().FindNext(found);
    }
    // The final code depends on where the search stopped. With no names it came from FindFirst and
    // must be kFileNotFound; after at least one name it came from FindNext and must be
    // kNoMoreFiles.
    EXPECT_EQ(code, names.empty() ? kFileNotFound : kNoMoreFiles);
    return names;
  }

  Machine machine_;
};

using Machines = ::testing::Types<testing::MemoryMachine, testing::HostMachine>;
// Gives gtest a readable label for the type in place of its index, as in DosContract/MemoryDos.
// Any type other than MemoryMachine is labelled PosixDos, so a third machine in the list needs its
// own branch here.
class MachineNames {
 public:
  template <typename T>
  static std::string GetName(int) {
    return std::is_same_v<T, testing::MemoryMachine> ? "MemoryDos" : "PosixDos";
  }
};
TYPED_TEST_SUITE(DosContract, Machines, MachineNames);

TYPED_TEST(DosContract, WritesReadsSeeksAndCutsAFile) {
  Dos& dos = this->dos();
  FileHandle handle = 0;
  ASSERT_EQ(dos.Create("C:\\IN\\A.TXT", kArchive, handle), kNoError);
  // Nothing else is open on a fresh machine, so the first handle given out is the lowest one for
  // files.
  EXPECT_EQ(handle, kFirstFileHandle);
  std::uint32_t done = 0;
  ASSERT_EQ(dos.Write(handle, "hello world", 11, done), kNoError);
  EXPECT_EQ(done, 11u);

  std::int64_t position = -1;
  ASSERT_EQ(dos.Seek(handle, 6, SeekOrigin::Start, position), kNoError);
  EXPECT_EQ(position, 6);
  char buffer[16] = {};
  // Position 6 is the w of "world". The buffer holds 16 bytes but 5 remain, and a short read at
  // the end of the file is a success that reports 5 in done.
  ASSERT_EQ(dos.Read(handle, buffer, sizeof buffer, done), kNoError);
  EXPECT_EQ(std::string(buffer, done), "world");
  // An offset from the end is negative to go back: 11 - 5 = 6. The next seek is relative to that
  // result, 6 - 1 = 5.
  ASSERT_EQ(dos.Seek(handle, -5, SeekOrigin::End, position), kNoError);
  EXPECT_EQ(position, 6);
  ASSERT_EQ(dos.Seek(handle, -1, SeekOrigin::Current, position), kNoError);
  EXPECT_EQ(position, 5);
  // 5 - 6 would land at -1, before the start of the file. The refused seek must also leave the
  // position at 5, since the write below cuts there and the file has to come out as "hello".
  EXPECT_NE(dos.Seek(handle, -6, SeekOrigin::Current, position), kNoError);

  // A write of no bytes cuts the file where the position stands.
  ASSERT_EQ(dos.Write(handle, "", 0, done), kNoError);
  EXPECT_EQ(done, 0u);
  ASSERT_EQ(dos.Flush(handle), kNoError);
  ASSERT_EQ(dos.Close(handle), kNoError);
  EXPECT_EQ(this->ReadAll("C:\\IN\\A.TXT"), "hello");

  FoundEntry found;
  ASSERT_EQ(dos.FindFirst("C:\\IN\\A.TXT", kArchive, found), kNoError);
  EXPECT_EQ(found.Size, 5);
  // Masked to these two bits, so other attribute bits may differ without failing the case.
  EXPECT_EQ(found.Attributes & (kArchive | kDirectory), kArchive);
}

TYPED_TEST(DosContract, CreateEmptiesAnExistingFileAndCreateNewRefusesIt) {
  Dos& dos = this->dos();
  this->WriteNew("C:\\IN\\A.TXT", "old content");
  // The second content is shorter on purpose: if Create merely overwrote from the start, the file
  // would read "new content" instead of "new".
  this->WriteNew("C:\\IN\\A.TXT", "new");
  EXPECT_EQ(this->ReadAll("C:\\IN\\A.TXT"), "new");

  FileHandle handle = 0;
  EXPECT_EQ(dos.CreateNew("C:\\IN\\A.TXT", kArchive, handle), kFileExists);
  // The refusal must come before anything is touched, so the content is read again after the
  // failed call.
  EXPECT_EQ(this->ReadAll("C:\\IN\\A.TXT"), "new");
  ASSERT_EQ(dos.CreateNew("C:\\IN\\B.TXT", kArchive, handle), kNoError);
  EXPECT_EQ(dos.Close(handle), kNoError);
  EXPECT_EQ(this->ReadAll("C:\\IN\\B.TXT"), "");
}

TYPED_TEST(DosContract, TellsATakenNameWithoutFollowingIt) {
  Dos& dos = this->dos();
  this->machine_.AddFile("C:\\IN\\A.ZIP", "a");
  this->machine_.AddSpecialEntry("C:\\IN\\LINK.ZIP");
  EXPECT_TRUE(dos.NameTaken("C:\\IN\\A.ZIP"));
  EXPECT_TRUE(dos.NameTaken("C:\\IN\\LINK.ZIP"));
  EXPECT_TRUE(dos.NameTaken("C:\\IN"));
  EXPECT_FALSE(dos.NameTaken("C:\\IN\\B.ZIP"));
  // A missing directory is answered as a free name, not as an error; NameTaken has no way to
  // report one.
  EXPECT_FALSE(dos.NameTaken("C:\\NONE\\B.ZIP"));
  // Nothing is created through the entry, or in its place.
  FileHandle handle = 0;
  EXPECT_EQ(dos.CreateNew("C:\\IN\\LINK.ZIP", kArchive, handle), kFileExists);
  EXPECT_FALSE(dos.NameTaken("C:\\NOWHERE"));
}

TYPED_TEST(DosContract, TellsAnEntryThatIsNoRegularFile) {
  Dos& dos = this->dos();
  this->machine_.AddFile("C:\\IN\\A.ZIP", "a");
  this->machine_.AddSpecialEntry("C:\\IN\\LINK.ZIP");
  FoundEntry found;
  // The case expects A.ZIP before LINK.ZIP. They are added in that order, which is also name
  // order.
  ASSERT_EQ(dos.FindFirst("C:\\IN\\*.ZIP", kArchive, found), kNoError);
  EXPECT_EQ(found.Name, "A.ZIP");
  EXPECT_TRUE(found.RegularFile);
  ASSERT_EQ(dos.FindNext(found), kNoError);
  EXPECT_EQ(found.Name, "LINK.ZIP");
  // A search for plain files returns the special entry as well, so a caller that wants regular
  // files has to look at this flag.
  EXPECT_FALSE(found.RegularFile);
  // It is renamed as itself.
  EXPECT_EQ(dos.Rename("C:\\IN\\LINK.ZIP", "C:\\IN\\MOVED.ZIP"), kNoError);
  EXPECT_TRUE(dos.NameTaken("C:\\IN\\MOVED.ZIP"));
  EXPECT_FALSE(dos.NameTaken("C:\\IN\\LINK.ZIP"));
  EXPECT_TRUE(dos.SameFile("C:\\IN\\MOVED.ZIP", "C:\\IN\\.\\MOVED.ZIP"));
}

TYPED_TEST(DosContract, KnowsTheFileItOpenedAfterAnotherTookItsName) {
  Dos& dos = this->dos();
  this->machine_.AddFile("C:\\IN\\A.ZIP", "held");
  FileHandle handle = 0;
  FileIdentity opened;
  // Opened by a lower-case spelling and compared below with the identity found by the upper-case
  // one: the identity belongs to the file, not to the text of the path.
  ASSERT_EQ(dos.OpenUnfollowed("C:\\IN\\a.zip", handle, opened), kNoError);
  FileIdentity now;
  ASSERT_EQ(dos.IdentityOf("C:\\IN\\A.ZIP", now), kNoError);
  EXPECT_EQ(now, opened);
  // Another file takes the name; the open file is still the one that was read.
  ASSERT_EQ(dos.Rename("C:\\IN\\A.ZIP", "C:\\IN\\AWAY.ZIP"), kNoError);
  // The rename above has to come first, since it frees the name. From here A.ZIP is a different
  // file, while the handle and AWAY.ZIP still mean the first one.
  this->machine_.AddFile("C:\\IN\\A.ZIP", "other");
  ASSERT_EQ(dos.IdentityOf("C:\\IN\\A.ZIP", now), kNoError);
  EXPECT_NE(now, opened);
  ASSERT_EQ(dos.IdentityOf("C:\\IN\\AWAY.ZIP", now), kNoError);
  EXPECT_EQ(now, opened);
  char buffer[8] = {};
  std::uint32_t done = 0;
  // The handle follows the file through the rename, and nothing has been read through it yet, so
  // it yields "held" from the start rather than "other".
  ASSERT_EQ(dos.Read(handle, buffer, sizeof buffer, done), kNoError);
  EXPECT_EQ(std::string(buffer, done), "held");
  EXPECT_EQ(dos.Close(handle), kNoError);
  EXPECT_EQ(dos.IdentityOf("C:\\IN\\GONE.ZIP", now), kFileNotFound);
  EXPECT_EQ(dos.IdentityOf("C:\\NONE\\A.ZIP", now), kPathNotFound);
}

// The mailer's log is known by the file its reader has open, whatever its name is now: a
// rotation renames it, and a new log takes its name.
TYPED_TEST(DosContract, KnowsTheIdentityOfAnOpenFileAfterItWasRenamed) {
  Dos& dos = this->dos();
  this->machine_.AddFile("C:\\IN\\FD.LOG", "old lines\r\n");
  FileHandle handle = 0;
  ASSERT_EQ(dos.Open("C:\\IN\\fd.log", OpenMode::Read, handle), kNoError);
  FileIdentity opened;
  ASSERT_EQ(dos.IdentityOfOpen(handle, opened), kNoError);
  FileIdentity named;
  ASSERT_EQ(dos.IdentityOf("C:\\IN\\FD.LOG", named), kNoError);
  EXPECT_EQ(opened, named);
  ASSERT_EQ(dos.Rename("C:\\IN\\FD.LOG", "C:\\IN\\FD.LOG.1"), kNoError);
  // Made while the reader's handle is still open, as in a rotation. The identity asked through the
  // handle must stay equal to that of FD.LOG.1 and differ from that of the new FD.LOG.
  this->WriteNew("C:\\IN\\FD.LOG", "new lines\r\n");
  FileIdentity still;
  ASSERT_EQ(dos.IdentityOfOpen(handle, still), kNoError);
  EXPECT_EQ(still, opened);
  ASSERT_EQ(dos.IdentityOf("C:\\IN\\FD.LOG.1", named), kNoError);
  EXPECT_EQ(named, opened);
  FileHandle other = 0;
  ASSERT_EQ(dos.Open("C:\\IN\\FD.LOG", OpenMode::Read, other), kNoError);
  FileIdentity replaced;
  ASSERT_EQ(dos.IdentityOfOpen(other, replaced), kNoError);
  EXPECT_NE(replaced, opened);
  EXPECT_EQ(dos.Close(other), kNoError);
  EXPECT_EQ(dos.Close(handle), kNoError);
  // Once closed, the handle number no longer leads to an identity, even though the renamed file
  // still exists.
  EXPECT_EQ(dos.IdentityOfOpen(handle, still), kInvalidHandle);
}

TYPED_TEST(DosContract, OpensUnfollowedOnlyARegularFile) {
  Dos& dos = this->dos();
  this->machine_.AddSpecialEntry("C:\\IN\\LINK.ZIP");
  FileHandle handle = 0;
  FileIdentity identity;
  // An entry that exists but is no regular file gives kAccessDenied, whether link or directory.
  // kFileNotFound is kept for a name that is not there, so a caller can tell the two apart.
  EXPECT_EQ(dos.OpenUnfollowed("C:\\IN\\LINK.ZIP", handle, identity), kAccessDenied);
  EXPECT_EQ(dos.OpenUnfollowed("C:\\IN", handle, identity), kAccessDenied);
  EXPECT_EQ(dos.OpenUnfollowed("C:\\IN\\NONE.ZIP", handle, identity), kFileNotFound);
  // The link is itself, not what it leads to.
  EXPECT_EQ(dos.IdentityOf("C:\\IN\\LINK.ZIP", identity), kNoError);
}

TYPED_TEST(DosContract, AppendsAtTheEndAnotherWriterLeft) {
  Dos& dos = this->dos();
  this->WriteNew("C:\\IN\\LOG.TXT", "mailer\r\n");
  FileHandle ours = 0;
  ASSERT_EQ(dos.Open("C:\\IN\\LOG.TXT", OpenMode::Append, ours), kNoError);
  std::int64_t position = 0;
  // Puts the append handle at offset 0 to show that its position does not decide where a write
  // lands.
  ASSERT_EQ(dos.Seek(ours, 0, SeekOrigin::Start, position), kNoError);

  // The mailer appends while our handle stands at the start of the log.
  FileHandle mailer = 0;
  ASSERT_EQ(dos.Open("C:\\IN\\LOG.TXT", OpenMode::ReadWrite, mailer), kNoError);
  ASSERT_EQ(dos.Seek(mailer, 0, SeekOrigin::End, position), kNoError);
  std::uint32_t done = 0;
  ASSERT_EQ(dos.Write(mailer, "more\r\n", 6, done), kNoError);
  ASSERT_EQ(dos.Close(mailer), kNoError);

  // The log held 8 bytes and the other writer made it 14, so this write must land at 14. Written
  // at the handle's own position, it would overwrite "mailer" at the start; written at the end
  // seen on opening, it would overwrite "more".
  ASSERT_EQ(dos.Write(ours, "ours\r\n", 6, done), kNoError);
  EXPECT_EQ(done, 6U);
  ASSERT_EQ(dos.Close(ours), kNoError);
  EXPECT_EQ(this->ReadAll("C:\\IN\\LOG.TXT"), "mailer\r\nmore\r\nours\r\n");
}

// The mailer's log.
TYPED_TEST(DosContract, OpensAnExistingLogForAppending) {
  Dos& dos = this->dos();
  this->WriteNew("C:\\IN\\FD.LOG", "mailer\r\n");
  FileHandle handle = 0;
  ASSERT_EQ(dos.OpenLogForAppend("C:\\IN\\FD.LOG", handle), kNoError);
  std::int64_t position = 0;
  ASSERT_EQ(dos.Seek(handle, 0, SeekOrigin::Start, position), kNoError);
  char first = 0;
  std::uint32_t done = 0;
  // The handle can read as well as append. This read leaves the position at 1, yet the write that
  // follows must go to the end, at offset 8.
  ASSERT_EQ(dos.Read(handle, &first, 1, done), kNoError);
  EXPECT_EQ(first, 'm');
  ASSERT_EQ(dos.Write(handle, "ours\r\n", 6, done), kNoError);
  ASSERT_EQ(dos.Close(handle), kNoError);
  EXPECT_EQ(this->ReadAll("C:\\IN\\FD.LOG"), "mailer\r\nours\r\n");
}

TYPED_TEST(DosContract, HandlesStartAtFiveAndAreReusedAfterClose) {
  Dos& dos = this->dos();
  this->machine_.AddFile("C:\\IN\\A.TXT", "a");
  FileHandle first = 0;
  FileHandle second = 0;
  ASSERT_EQ(dos.Open("C:\\IN\\A.TXT", OpenMode::Read, first), kNoError);
  ASSERT_EQ(dos.Open("C:\\IN\\A.TXT", OpenMode::Read, second), kNoError);
  EXPECT_EQ(first, 5);
  EXPECT_EQ(second, 6);
  ASSERT_EQ(dos.Close(first), kNoError);
  FileHandle third = 0;
  ASSERT_EQ(dos.Open("C:\\IN\\A.TXT", OpenMode::Read, third), kNoError);
  // The lowest free number is given out, not the next unused one: 5 was closed while 6 is still
  // open, so the third open gets 5 and not 7.
  EXPECT_EQ(third, 5);
  EXPECT_EQ(dos.Close(third), kNoError);
  EXPECT_EQ(dos.Close(second), kNoError);
}

TYPED_TEST(DosContract, RefusesABadHandle) {
  Dos& dos = this->dos();
  char buffer[4];
  // Starts at a value other than zero, so the check after Read proves that a refused call sets the
  // count itself.
  std::uint32_t done = 7;
  std::int64_t position = 0;
  EXPECT_EQ(dos.Read(42, buffer, sizeof buffer, done), kInvalidHandle);
  EXPECT_EQ(done, 0u);
  EXPECT_EQ(dos.Write(42, buffer, sizeof buffer, done), kInvalidHandle);
  EXPECT_EQ(dos.Seek(42, 0, SeekOrigin::Start, position), kInvalidHandle);
  EXPECT_EQ(dos.Flush(42), kInvalidHandle);
  EXPECT_EQ(dos.Close(42), kInvalidHandle);

  FileHandle handle = 0;
  ASSERT_EQ(dos.Create("C:\\IN\\A.TXT", kArchive, handle), kNoError);
  ASSERT_EQ(dos.Close(handle), kNoError);
  // A handle that was valid becomes a bad one as soon as it is closed, so a second close is
  // refused just like a number that was never given out.
  EXPECT_EQ(dos.Close(handle), kInvalidHandle);
}

TYPED_TEST(DosContract, TellsAMissingFileFromAMissingDirectory) {
  Dos& dos = this->dos();
  FileHandle handle = 0;
  std::uint8_t attributes = 0;
  FoundEntry found;
  struct Case {
    const char* path;
    DosError code;
  };
  // The code depends on which part is missing. If the directory exists and the last name does not,
  // it is kFileNotFound; if a directory on the way is missing, at the root or deeper, it is
  // kPathNotFound.
  const Case kCases[] = {{"C:\\IN\\NONE.TXT", kFileNotFound},
                         {"C:\\NODIR\\NONE.TXT", kPathNotFound},
                         {"C:\\IN\\NODIR\\NONE.TXT", kPathNotFound}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(dos.Open(c.path, OpenMode::Read, handle), c.code);
    EXPECT_EQ(dos.GetAttributes(c.path, attributes), c.code);
    EXPECT_EQ(dos.SetAttributes(c.path, kArchive), c.code);
    EXPECT_EQ(dos.Delete(c.path), c.code);
    EXPECT_EQ(dos.Rename(c.path, "C:\\IN\\OTHER.TXT"), c.code);
    // The same spelling twice is still not the same file when nothing is there.
    EXPECT_FALSE(dos.SameFile(c.path, c.path));
  }
  EXPECT_EQ(dos.Create("C:\\NODIR\\NEW.TXT", kArchive, handle), kPathNotFound);
  EXPECT_EQ(dos.CreateNew("C:\\NODIR\\NEW.TXT", kArchive, handle), kPathNotFound);
  EXPECT_EQ(dos.FindFirst("C:\\NODIR\\*.*", kAnyAttribute, found), kPathNotFound);
  // The directory exists but nothing matches, so the answer is kFileNotFound rather than
  // kPathNotFound. FindNext after such a failed start reports the end of the search.
  EXPECT_EQ(dos.FindFirst("C:\\IN\\*.ZZZ", kAnyAttribute, found), kFileNotFound);
  EXPECT_EQ(dos.FindNext(found), kNoMoreFiles);
}

TYPED_TEST(DosContract, RenameNeverReplaces) {
  Dos& dos = this->dos();
  this->machine_.AddDirectory("C:\\BAD");
  this->machine_.AddFile("C:\\IN\\A.ZIP", "first");
  this->machine_.AddFile("C:\\IN\\B.ZIP", "second");

  EXPECT_EQ(dos.Rename("C:\\IN\\A.ZIP", "C:\\IN\\B.ZIP"), kAccessDenied);
  // Renaming a file to its own name counts as a taken target and is refused, not treated as a
  // successful no-op.
  EXPECT_EQ(dos.Rename("C:\\IN\\A.ZIP", "C:\\IN\\A.ZIP"), kAccessDenied);
  // Here the source exists and the target's directory does not, so the code describes the target
  // side.
  EXPECT_EQ(dos.Rename("C:\\IN\\A.ZIP", "C:\\NODIR\\A.ZIP"), kPathNotFound);
  EXPECT_EQ(this->ReadAll("C:\\IN\\A.ZIP"), "first");
  EXPECT_EQ(this->ReadAll("C:\\IN\\B.ZIP"), "second");

  // Rename also moves between directories. The last check of the case shows that the taken-target
  // rule holds across directories too.
  ASSERT_EQ(dos.Rename("C:\\IN\\A.ZIP", "C:\\BAD\\A.ZIP"), kNoError);
  EXPECT_EQ(this->ReadAll("C:\\BAD\\A.ZIP"), "first");
  std::uint8_t attributes = 0;
  EXPECT_EQ(dos.GetAttributes("C:\\IN\\A.ZIP", attributes), kFileNotFound);
  EXPECT_EQ(dos.Rename("C:\\IN\\B.ZIP", "C:\\BAD\\A.ZIP"), kAccessDenied);
}

TYPED_TEST(DosContract, ProtectsAReadOnlyFile) {
  Dos& dos = this->dos();
  this->machine_.AddFile("C:\\IN\\A.ZIP", "kept");
  ASSERT_EQ(dos.SetAttributes("C:\\IN\\A.ZIP", kReadOnly), kNoError);
  std::uint8_t attributes = 0;
  ASSERT_EQ(dos.GetAttributes("C:\\IN\\A.ZIP", attributes), kNoError);
  EXPECT_NE(attributes & kReadOnly, 0);

  FileHandle handle = 0;
  EXPECT_EQ(dos.Open("C:\\IN\\A.ZIP", OpenMode::Write, handle), kAccessDenied);
  EXPECT_EQ(dos.Open("C:\\IN\\A.ZIP", OpenMode::ReadWrite, handle), kAccessDenied);
  // Create on a read-only file must fail before emptying it; the content is read afterwards to
  // prove it.
  EXPECT_EQ(dos.Create("C:\\IN\\A.ZIP", kArchive, handle), kAccessDenied);
  EXPECT_EQ(dos.Delete("C:\\IN\\A.ZIP"), kAccessDenied);
  EXPECT_EQ(this->ReadAll("C:\\IN\\A.ZIP"), "kept");

  // SetAttributes replaces the whole set, so giving kArchive alone clears kReadOnly and the delete
  // then succeeds.
  ASSERT_EQ(dos.SetAttributes("C:\\IN\\A.ZIP", kArchive), kNoError);
  EXPECT_EQ(dos.Delete("C:\\IN\\A.ZIP"), kNoError);
  EXPECT_EQ(dos.GetAttributes("C:\\IN\\A.ZIP", attributes), kFileNotFound);
}

TYPED_TEST(DosContract, RefusesToOpenOrDeleteADirectory) {
  Dos& dos = this->dos();
  FileHandle handle = 0;
  EXPECT_EQ(dos.Open("C:\\IN", OpenMode::Read, handle), kAccessDenied);
  EXPECT_EQ(dos.Delete("C:\\IN"), kAccessDenied);
  EXPECT_EQ(dos.Create("C:\\IN", kArchive, handle), kAccessDenied);
  std::uint8_t attributes = 0;
  ASSERT_EQ(dos.GetAttributes("C:\\IN", attributes), kNoError);
  EXPECT_EQ(attributes & kDirectory, kDirectory);
}

TYPED_TEST(DosContract, FindsByMaskAndAttributes) {
  // Added in byte order, so creation order and name order agree.
  this->machine_.AddHiddenFile("C:\\IN\\.HIDDEN.MO1");
  this->machine_.AddFile("C:\\IN\\0001ABCD.MO", "1");
  this->machine_.AddFile("C:\\IN\\0001ABCD.MO1", "12");
  this->machine_.AddFile("C:\\IN\\0001ABCD.TU0", "123");
  this->machine_.AddFile("C:\\IN\\README", "");
  this->machine_.AddDirectory("C:\\IN\\SUB.MO1");
  using Names = std::vector<std::string>;
  struct Case {
    const char* pattern;
    std::uint8_t attributes;
    Names names;
  };
  // Question marks at the end of a part may match nothing, so *.MO? finds .MO and .MO1, but *.T?
  // cannot cover the three letters of .TU0. *.* also finds README, while * without a dot finds
  // only names without an extension. Hidden files and directories appear when their bit is asked
  // for; ordinary files appear whatever the mask, even 0. The last row searches an existing empty
  // directory and finds nothing, so no dot entries are listed.
  const Case kCases[] = {
      {"C:\\IN\\*.MO?", kArchive, {"0001ABCD.MO", "0001ABCD.MO1"}},
      {"C:\\IN\\*.MO?", kArchive | kHidden, {".HIDDEN.MO1", "0001ABCD.MO", "0001ABCD.MO1"}},
      {"C:\\IN\\*.MO?", kDirectory, {"0001ABCD.MO", "0001ABCD.MO1", "SUB.MO1"}},
      {"C:\\IN\\*.*", 0, {"0001ABCD.MO", "0001ABCD.MO1", "0001ABCD.TU0", "README"}},
      {"C:\\IN\\*", kArchive, {"README"}},
      {"C:\\IN\\*.T?", kArchive, {}},
      {"C:\\IN\\*.TU?", kArchive, {"0001ABCD.TU0"}},
      {"C:\\IN\\????????.MO", kArchive, {"0001ABCD.MO"}},
      {"C:\\IN\\0001ABC?.MO?", kArchive, {"0001ABCD.MO", "0001ABCD.MO1"}},
      {"c:\\in\\0001abcd.mo1", kArchive, {"0001ABCD.MO1"}},
      {"C:/IN/0001ABCD.MO1", kArchive, {"0001ABCD.MO1"}},
      {"C:\\IN\\SUB.MO1", kArchive, {}},
      {"C:\\IN\\SUB.MO1", kAnyAttribute, {"SUB.MO1"}},
      {"C:\\IN\\SUB.MO1\\*.*", kAnyAttribute, {}},
  };
  for (const Case& c : kCases) {
    // The mask is turned into digits first; streamed as a std::uint8_t it would be printed as a
    // character.
    SCOPED_TRACE(std::string(c.pattern) + " mask " + std::to_string(c.attributes));
    EXPECT_EQ(this->Search(c.pattern, c.attributes), c.names);
  }
}

TYPED_TEST(DosContract, SearchGivesNoHostNameForANameShownAsItIs) {
  this->machine_.AddFile("C:\\IN\\0001ABCD.MO1", "12");
  FoundEntry found;
  // Filled beforehand so that the empty result proves FindFirst clears the field. An entry object
  // may therefore be reused from one search to the next.
  found.HostName = "left over";
  ASSERT_EQ(this->dos().FindFirst("C:\\IN\\*.MO1", kArchive, found), kNoError);
  EXPECT_EQ(found.Name, "0001ABCD.MO1");
  EXPECT_EQ(found.HostName, "");
}

TYPED_TEST(DosContract, SearchSeesTheChangesMadeThroughIt) {
  Dos& dos = this->dos();
  this->machine_.AddFile("C:\\IN\\A.ZIP", "a");
  this->machine_.AddFile("C:\\IN\\B.ZIP", "b");
  // The extra parentheses keep the commas inside the braces from being taken as separators between
  // macro arguments.
  EXPECT_EQ(this->Search("C:\\IN\\*.ZIP", kArchive), (std::vector<std::string>{"A.ZIP", "B.ZIP"}));
  ASSERT_EQ(dos.Delete("C:\\IN\\A.ZIP"), kNoError);
  EXPECT_EQ(this->Search("C:\\IN\\*.ZIP", kArchive), (std::vector<std::string>{"B.ZIP"}));
  ASSERT_EQ(dos.Rename("C:\\IN\\B.ZIP", "C:\\IN\\C.ZIP"), kNoError);
  EXPECT_EQ(this->Search("C:\\IN\\*.ZIP", kArchive), (std::vector<std::string>{"C.ZIP"}));

  FileHandle handle = 0;
  ASSERT_EQ(dos.Open("C:\\IN\\C.ZIP", OpenMode::Write, handle), kNoError);
  std::uint32_t done = 0;
  // Opening for Write starts at offset 0, so the 6 bytes replace the single one and the next
  // search must report a size of 6, not 7.
  ASSERT_EQ(dos.Write(handle, "longer", 6, done), kNoError);
  ASSERT_EQ(dos.Close(handle), kNoError);
  FoundEntry found;
  ASSERT_EQ(dos.FindFirst("C:\\IN\\*.ZIP", kArchive, found), kNoError);
  EXPECT_EQ(found.Size, 6);
  ASSERT_EQ(dos.SetAttributes("C:\\IN\\C.ZIP", kReadOnly), kNoError);
  ASSERT_EQ(dos.FindFirst("C:\\IN\\*.ZIP", kArchive, found), kNoError);
  EXPECT_NE(found.Attributes & kReadOnly, 0);
  ASSERT_EQ(dos.SetAttributes("C:\\IN\\C.ZIP", kArchive), kNoError);
}

TYPED_TEST(DosContract, KnowsOneFileUnderTwoSpellings) {
  Dos& dos = this->dos();
  this->machine_.AddFile("C:\\IN\\A.ZIP", "a");
  this->machine_.AddFile("C:\\IN\\B.ZIP", "b");
  EXPECT_TRUE(dos.SameFile("C:\\IN\\A.ZIP", "C:\\IN\\..\\IN\\.\\A.ZIP"));
  // Drive letter, separators and letter case all differ, and still it is one file.
  EXPECT_TRUE(dos.SameFile("C:\\IN\\A.ZIP", "c:/in/a.zip"));
  EXPECT_FALSE(dos.SameFile("C:\\IN\\A.ZIP", "C:\\IN\\B.ZIP"));
  EXPECT_FALSE(dos.SameFile("C:\\IN\\A.ZIP", "C:\\IN\\NONE.ZIP"));
}

TYPED_TEST(DosContract, FullPathResolvesDotsAndKeepsCase) {
  Dos& dos = this->dos();
  // The .. cancels the first IN and the single dot is dropped. What remains keeps the caller's
  // spelling, In, although the directory was made as IN.
  EXPECT_EQ(dos.FullPath("C:\\IN\\..\\In\\.\\a.zip"), "C:\\In\\a.zip");
  // The first .. removes IN and the second has nothing left to remove, so the path stays at the
  // root. The drive letter is the one part changed to upper case, and X need not exist.
  EXPECT_EQ(dos.FullPath("c:\\IN\\..\\..\\X"), "C:\\X");
  EXPECT_EQ(dos.FullPath("C:\\"), "C:\\");
  EXPECT_EQ(dos.CurrentDrive(), 'C');
}

TYPED_TEST(DosContract, ReportsFreeSpaceForKnownDrivesOnly) {
  Dos& dos = this->dos();
  std::int64_t bytes = -1;
  ASSERT_EQ(dos.FreeSpace(0, bytes), kNoError);
  EXPECT_GT(bytes, 0);
  ASSERT_EQ(dos.FreeSpace(3, bytes), kNoError);
  EXPECT_EQ(dos.FreeSpace(27, bytes), kInvalidDrive);
}

// --- One run at a time, setup mistakes, error detail ---------------------------------------

TYPED_TEST(DosContract, LocksADirectoryForOneHolderAtATime) {
  Dos& dos = this->dos();
  FileHandle first = 0;
  ASSERT_EQ(dos.LockDirectory("C:\\IN", 0, first), kNoError);
  FileHandle second = 0;
  // Both attempts come from the same process through the same Dos, so the lock must exclude a
  // second holder even there.
  EXPECT_EQ(dos.LockDirectory("C:\\IN", 0, second), kLockViolation);
  EXPECT_EQ(dos.LockDirectory("c:\\in\\", 0, second), kLockViolation);  // another spelling
  // Held on the directory itself: nothing is created in it.
  EXPECT_EQ(this->Search("C:\\IN\\*.*", kAnyAttribute), std::vector<std::string>{});
  dos.UnlockDirectory(first);
  ASSERT_EQ(dos.LockDirectory("C:\\IN", 0, second), kNoError);
  dos.UnlockDirectory(second);
}

TYPED_TEST(DosContract, LocksOnlyADirectoryThatIsThere) {
  Dos& dos = this->dos();
  this->WriteNew("C:\\IN\\A.TXT", "a");
  FileHandle lock = 0;
  EXPECT_EQ(dos.LockDirectory("C:\\NOWHERE", 0, lock), kPathNotFound);
  EXPECT_EQ(dos.LockDirectory("C:\\NOWHERE\\DEEPER", 0, lock), kPathNotFound);
  // A path that exists but is a file gives the same code as a missing directory. Unlike the file
  // calls, LockDirectory reports kPathNotFound even when only the last name is missing.
  EXPECT_EQ(dos.LockDirectory("C:\\IN\\A.TXT", 0, lock), kPathNotFound);
}

TYPED_TEST(DosContract, TellsARegularFileFromADirectory) {
  Dos& dos = this->dos();
  this->WriteNew("C:\\IN\\A.TXT", "a");
  EXPECT_TRUE(dos.IsRegularFile("C:\\IN\\A.TXT"));
  EXPECT_TRUE(dos.IsRegularFile("c:\\in\\a.txt"));
  EXPECT_FALSE(dos.IsRegularFile("C:\\IN"));
  EXPECT_FALSE(dos.IsRegularFile("C:\\IN\\NONE.TXT"));
}

TYPED_TEST(DosContract, RemembersTheLastFailedOperationWithItsPath) {
  Dos& dos = this->dos();
  FileHandle handle = 0;
  ASSERT_EQ(dos.Open("C:\\IN\\NONE.TXT", OpenMode::Read, handle), kFileNotFound);
  // Kept as a separate string so the text can be compared after later calls have succeeded.
  const std::string failure = dos.LastFailure();
  EXPECT_NE(failure.find("NONE.TXT"), std::string::npos) << failure;
  // A call that succeeds afterwards leaves the failure as it was.
  this->WriteNew("C:\\IN\\A.TXT", "a");
  EXPECT_EQ(dos.LastFailure(), failure);
  EXPECT_EQ(dos.WriteError(""), kNoError);
}

// --- What the configuration check asks of the system --------------------------------------

TYPED_TEST(DosContract, AnswersWhatTheRunsUserMayDo) {
  Dos& dos = this->dos();
  this->machine_.AddFile("C:\\IN\\A.ZIP", "a");
  this->machine_.AddFile("C:\\IN\\RO.ZIP", "r");
  ASSERT_EQ(dos.SetAttributes("C:\\IN\\RO.ZIP", kReadOnly), kNoError);
  struct Case {
    std::string path;
    std::uint8_t rights;
    DosError code;
  };
  // All the rights asked for must be granted together: the read-only file passes for reading alone
  // and fails once writing is added. A missing file or directory gives its own code, not
  // kAccessDenied.
  const Case kCases[] = {
      {"C:\\IN", kMayRead | kMayWrite | kMayRun, kNoError},
      {"C:\\IN\\A.ZIP", kMayRead | kMayWrite, kNoError},
      {"C:\\IN\\RO.ZIP", kMayRead, kNoError},
      {"C:\\IN\\RO.ZIP", kMayRead | kMayWrite, kAccessDenied},
      {"C:\\IN\\NONE.ZIP", kMayRead, kFileNotFound},
      {"C:\\NONE\\A.ZIP", kMayRead, kPathNotFound},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.path + " " + std::to_string(c.rights));
    EXPECT_EQ(dos.CheckAccess(c.path, c.rights), c.code);
  }
  ASSERT_EQ(dos.SetAttributes("C:\\IN\\RO.ZIP", kArchive), kNoError);
}

TYPED_TEST(DosContract, TellsTheFileSystemOfAnEntry) {
  Dos& dos = this->dos();
  this->machine_.AddFile("C:\\IN\\A.ZIP", "a");
  std::uint64_t directory = 0;
  // Starts out different from the other value, so their being equal later shows that the calls
  // filled them in.
  std::uint64_t file = 1;
  ASSERT_EQ(dos.FileSystemOf("C:\\IN", directory), kNoError);
  ASSERT_EQ(dos.FileSystemOf("C:\\IN\\A.ZIP", file), kNoError);
  EXPECT_EQ(directory, file);
  EXPECT_EQ(dos.FileSystemOf("C:\\IN\\NONE.ZIP", file), kFileNotFound);
  EXPECT_EQ(dos.FileSystemOf("C:\\NONE\\A.ZIP", file), kPathNotFound);
}

TYPED_TEST(DosContract, MapsOnlyTheDrivesItHas) {
  Dos& dos = this->dos();
  std::string root;
  EXPECT_EQ(dos.DriveMapping('c', root), kNoError);
  EXPECT_FALSE(root.empty());
  EXPECT_EQ(dos.DriveMapping('Q', root), kInvalidDrive);
  // The refused drive does not clear the root left by the successful call, so a caller has to go
  // by the code and not by whether the string is empty.
  EXPECT_FALSE(root.empty());
}

// --- The program's own process, for the lines it writes to a binkd log --------------------

TYPED_TEST(DosContract, NamesTheProcessTheSameEveryTime) {
  Dos& dos = this->dos();
  const std::uint32_t id = dos.ProcessId();
  EXPECT_NE(id, 0U);
  EXPECT_EQ(dos.ProcessId(), id);
}

// --- A copy that is never seen half written ----------------------------------------------

TYPED_TEST(DosContract, CommitsTheNameOfAnEntryThatIsThere) {
  Dos& dos = this->dos();
  this->WriteNew("C:\\IN\\A.TXT", "a");
  ASSERT_EQ(dos.Rename("C:\\IN\\A.TXT", "C:\\IN\\B.TXT"), kNoError);
  EXPECT_EQ(dos.CommitName("C:\\IN\\B.TXT"), kNoError);
  // After the rename the old name is gone, and committing it is an error rather than a silent
  // success.
  EXPECT_EQ(dos.CommitName("C:\\IN\\A.TXT"), kFileNotFound);
  EXPECT_EQ(dos.CommitName("C:\\NONE\\B.TXT"), kPathNotFound);
}

TYPED_TEST(DosContract, KnowsItsOwnProcessRunsAndNoneBeyondTheIdsInUse) {
  Dos& dos = this->dos();
  EXPECT_TRUE(dos.ProcessRunning(dos.ProcessId()));
  // Far past the largest id a Linux system hands out (2^22).
  EXPECT_FALSE(dos.ProcessRunning(2'147'000'000U));
  // In POSIX, signalling process 0 addresses the caller's whole group, so a plain probe would
  // succeed; zero has to be answered as no process. ProcessId is checked elsewhere to be other
  // than 0.
  EXPECT_FALSE(dos.ProcessRunning(0));
}

TYPED_TEST(DosContract, TakesOnlyARegularFileOfTheRunsUserForItsOwn) {
  Dos& dos = this->dos();
  this->WriteNew("C:\\IN\\MINE.TMP", "m");
  this->WriteNew("C:\\IN\\THEIRS.TMP", "t");
  this->machine_.AddSpecialEntry("C:\\IN\\LINK.TMP");
  EXPECT_TRUE(dos.OwnedByRunUser("C:\\IN\\MINE.TMP"));
  EXPECT_FALSE(dos.OwnedByRunUser("C:\\IN\\LINK.TMP"));
  EXPECT_FALSE(dos.OwnedByRunUser("C:\\IN"));
  EXPECT_FALSE(dos.OwnedByRunUser("C:\\IN\\NONE.TMP"));
  EXPECT_FALSE(dos.OwnedByRunUser("C:\\NONE\\MINE.TMP"));
  // Ownership can be changed only where the machine is able to, so this check runs only if it
  // reports success. Otherwise the case rests on the checks above.
  if (this->machine_.GiveToAnotherUser("C:\\IN\\THEIRS.TMP")) {
    EXPECT_FALSE(dos.OwnedByRunUser("C:\\IN\\THEIRS.TMP"));
  }
}

TYPED_TEST(DosContract, TellsWhetherStandardOutputIsATerminal) {
  for (const bool terminal : {true, false}) {
    SCOPED_TRACE(terminal ? "a terminal" : "a pipe");
    // The skip leaves the whole case, not just this round.
    if (!this->machine_.PutOutputOnTerminal(terminal)) {
      GTEST_SKIP() << "no pseudo-terminal or pipe could be had for standard output";
    }
    // The answer is kept and the output put back before the check, so a failure message goes to
    // the real standard output and not into the terminal or pipe set up for the round.
    const bool answer = this->dos().OutputIsTerminal();
    this->machine_.RestoreOutput();
    EXPECT_EQ(answer, terminal);
  }
}

}  // namespace
}  // namespace kestrane::platform
