// The host's own rules: the resolver (drives, letter case, safe aliases), hidden dot files,
// byte order and whole names in a search, renames that never replace, error codes, signals.
// Each test works in a fresh temporary directory mapped as drive C.
#include "platform/posix_dos.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/host_resolver.h"
#include "support/dos_test_machines.h"
#include "support/rig.h"

namespace kestrane::platform {
namespace {

namespace fs = std::filesystem;

// Checks the POSIX Dos implementation and its resolver by changing a temporary tree from two
// sides. Put, Slurp and the fs calls touch the host's files directly, as another process would,
// while ReadAll, Search and Found go through the Dos interface. A test usually sets the tree up on
// the host side, makes calls through dos(), and compares what they report with what then lies on
// disk. Calls within one test follow on from each other, so a lookup early in a body may be there
// to fill the kept listing or name index that a later step must not be misled by. The tests
// outside this fixture make their own PosixDos, or call the resolver's functions with no Dos at
// all.
class PosixDosTest : public ::testing::Test {
 protected:
  PosixDosTest() { fs::create_directories(Host("IN")); }

  // The argument must not begin with a slash: joining an absolute path with "/" would drop the
  // root and lead outside the temporary tree.
  fs::path Host(std::string_view relative) const { return machine_.root() / relative; }

  // An existing file is emptied first. The directory must already be there, as a failed open is
  // not reported. The stream closes on return, so the next call through dos() finds the whole
  // content.
  void Put(std::string_view relative, std::string_view content) {
    std::ofstream out(Host(relative), std::ios::binary);
    out << content;
  }

  // A file that is missing gives "" just as an empty one does, so a test that must tell the two
  // apart compares with content that is not empty or asks fs::exists.
  static std::string Slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
  }

  std::string ReadAll(std::string_view path) { return kestrane::testing::ReadAll(dos(), path, 64); }

  // The first code other than kNoError ends the list, whether the search ran out or failed. An
  // error therefore looks like a shorter result, which is why callers check the size before they
  // index.
  std::vector<FoundEntry> Search(std::string_view pattern, std::uint8_t attributes) {
    std::vector<FoundEntry> entries;
    FoundEntry found;
    DosError code = dos().FindFirst(pattern, attributes, found);
    while (code == kNoError) {
      entries.push_back(found);
      code = dos().FindNext(found);
    }
    return entries;
  }

  // With the default attribute, hidden names and directories stay out of the result; a test that
  // wants them passes kAnyAttribute.
  std::vector<std::string> Found(std::string_view pattern, std::uint8_t attributes = kArchive) {
    std::vector<std::string> names;
    for (const FoundEntry& entry : Search(pattern, attributes)) {
      names.push_back(entry.Name);
    }
    return names;
  }

  Dos& dos() { return machine_.dos(); }

  // Built before the constructor's body runs, which already needs the root to make IN.
  testing::HostMachine machine_;
};

using Names = std::vector<std::string>;

TEST_F(PosixDosTest, LooksUpEachComponentAsWrittenThenIgnoringCase) {
  fs::create_directories(Host("fd/inbound"));
  Put("fd/inbound/0001abcd.mo1", "lower");
  Put("IN/Foo.zip", "Foo");
  Put("IN/foo.zip", "foo");
  // Neither directory nor the file is there as written, so each of the three components has to be
  // found ignoring case.
  EXPECT_EQ(ReadAll("C:\\FD\\INBOUND\\0001ABCD.MO1"), "lower");
  // As written first; else the first equal name in byte order ("Foo" before "foo").
  EXPECT_EQ(ReadAll("C:\\IN\\foo.zip"), "foo");
  EXPECT_EQ(ReadAll("C:\\IN\\FOO.ZIP"), "Foo");
  // The directories that exist take their real case, fd/inbound, while the last component has no
  // match and stays NEW.TXT as written.
  EXPECT_EQ(ResolveHostPath("C:\\FD\\INBOUND\\NEW.TXT"), Host("fd/inbound/NEW.TXT").string());
  // Both kinds of slash separate components, and a doubled one counts once.
  EXPECT_EQ(ResolveHostPath("C:/fd\\INBOUND//0001ABCD.MO1"),
            Host("fd/inbound/0001abcd.mo1").string());
}

TEST_F(PosixDosTest, CreateDeleteAndRenameOntoNeverIgnoreCase) {
  Put("IN/foo.zip", "theirs");
  Put("IN/A.ZIP", "mine");
  std::uint8_t attributes = 0;
  // The pair of calls shows the difference: a question about FOO.ZIP is answered from foo.zip, but
  // a deletion of FOO.ZIP must not remove a file whose name is merely similar.
  EXPECT_EQ(dos().GetAttributes("C:\\IN\\FOO.ZIP", attributes), kNoError);
  EXPECT_EQ(dos().Delete("C:\\IN\\FOO.ZIP"), kFileNotFound);

  // foo.zip is no obstacle to the target FOO.ZIP. Were the target looked up ignoring case, this
  // would fail as a rename onto an existing file.
  ASSERT_EQ(dos().Rename("C:\\IN\\A.ZIP", "C:\\IN\\FOO.ZIP"), kNoError);
  EXPECT_EQ(Slurp(Host("IN/FOO.ZIP")), "mine");
  EXPECT_EQ(Slurp(Host("IN/foo.zip")), "theirs");

  FileHandle handle = 0;
  // Only the last component is taken exactly; the directory "in" still leads to IN. Three files
  // that differ in case alone now stand side by side, and the checks below show that creating the
  // third emptied neither of the others.
  ASSERT_EQ(dos().Create("C:\\in\\Foo.Zip", kArchive, handle), kNoError);
  ASSERT_EQ(dos().Close(handle), kNoError);
  EXPECT_EQ(Slurp(Host("IN/foo.zip")), "theirs");
  EXPECT_EQ(Slurp(Host("IN/FOO.ZIP")), "mine");
  EXPECT_TRUE(fs::exists(Host("IN/Foo.Zip")));

  ASSERT_EQ(dos().Delete("C:\\IN\\FOO.ZIP"), kNoError);
  EXPECT_TRUE(fs::exists(Host("IN/foo.zip")));
  EXPECT_TRUE(fs::exists(Host("IN/Foo.Zip")));
}

TEST_F(PosixDosTest, MapsDriveLettersAndKeepsDotsInsideTheDrive) {
  testing::TempDir other;
  // The root is given with a slash at its end; DriveRoot below gives it without, so joined paths
  // hold no doubled slash.
  testing::ScopedVariable drive_d("KESTRANE_DRIVE_D", other.path().string() + "/");
  std::ofstream(other.path() / "X.TXT") << "on D";
  EXPECT_EQ(ReadAll("d:\\X.TXT"), "on D");
  // A ".." at the top of a drive is dropped instead of climbing out. In the C path below, the
  // first ".." cancels IN and the second finds nothing left to cancel, which leaves A in the root
  // of C.
  EXPECT_EQ(ResolveHostPath("D:\\..\\..\\X.TXT"), (other.path() / "X.TXT").string());
  EXPECT_EQ(ResolveHostPath("C:\\IN\\..\\..\\A"), Host("A").string());
  EXPECT_EQ(DriveRoot('d'), other.path().string());
  {
    testing::ScopedVariable unset("KESTRANE_DRIVE_Q", "");
    EXPECT_EQ(DriveRoot('Q'), "/");
  }
  // A path with no drive letter that starts with a slash begins at the host's own root, not at the
  // root of drive C.
  EXPECT_EQ(ResolveHostPath("\\etc\\..\\tmp"), "/tmp");
}

// Runs the body with the working directory changed, and changes it back.
class ScopedWorkingDirectory {
 public:
  // The old directory is read in the initializer, before the body changes it. The working
  // directory belongs to the whole process, so leaving it changed would alter what relative paths
  // mean in later tests.
  explicit ScopedWorkingDirectory(const fs::path& path) : old_(fs::current_path()) {
    fs::current_path(path);
  }
  ~ScopedWorkingDirectory() { fs::current_path(old_); }
  // A copy would change the directory back a second time, at the end of its own life.
  ScopedWorkingDirectory(const ScopedWorkingDirectory&) = delete;
  ScopedWorkingDirectory& operator=(const ScopedWorkingDirectory&) = delete;

 private:
  fs::path old_;
};

TEST_F(PosixDosTest, RelativePathsStartAtTheWorkingDirectory) {
  Put("IN/A.TXT", "relative");
  ScopedWorkingDirectory cwd(Host("IN"));
  EXPECT_EQ(ReadAll("A.TXT"), "relative");
  EXPECT_EQ(ReadAll("..\\IN\\a.txt"), "relative");
  EXPECT_EQ(Found("*.TXT"), Names{"A.TXT"});
  // The case stays as written although the file on disk is A.TXT: unlike HostPath, FullPath does
  // not take over the case of the entry it names.
  EXPECT_EQ(dos().FullPath("a.txt"), "C:\\IN\\a.txt");
  // Worked out from C:\IN: ".." leads to C:\, "." adds nothing, and X need not exist.
  EXPECT_EQ(dos().FullPath("..\\X\\.\\Y"), "C:\\X\\Y");
  EXPECT_EQ(dos().FullPath("D:\\X\\..\\Y"), "D:\\Y");
  EXPECT_TRUE(dos().SameFile("A.TXT", "C:\\IN\\A.TXT"));
  // A host path and a drive path can be compared with each other, and the second is still found
  // ignoring case.
  EXPECT_TRUE(dos().SameFile(Host("IN/A.TXT").string(), "C:\\in\\a.txt"));
}

TEST_F(PosixDosTest, HostPathIsTheAbsolutePathTheResolverFinds) {
  Put("IN/Foo.Zip", "x");
  EXPECT_EQ(dos().HostPath("C:\\in\\FOO.ZIP"), Host("IN/Foo.Zip").string());
  // A name that is not there keeps its case as written.
  EXPECT_EQ(dos().HostPath("C:\\IN\\New.Zip"), Host("IN/New.Zip").string());
  ScopedWorkingDirectory cwd(Host("IN"));
  // A relative name is found ignoring case in the working directory and then made absolute, so
  // foo.zip comes back with the case it has on disk.
  EXPECT_EQ(dos().HostPath("foo.zip"), Host("IN/Foo.Zip").string());
  EXPECT_EQ(dos().HostPath("..\\IN\\.\\x"), Host("IN/x").string());
}

TEST_F(PosixDosTest, FullPathOutsideDriveCIsTheHostPath) {
  testing::TempDir elsewhere;
  // Declared after the temporary directory, so it is destroyed first and the process has left that
  // directory before its owner goes.
  ScopedWorkingDirectory cwd(elsewhere.path());
  // The working directory lies outside the root of C, so no C path can name the file and the
  // host's form is given.
  EXPECT_EQ(dos().FullPath("X.TXT"), (elsewhere.path() / "X.TXT").string());
  // With C at "/", every absolute host path lies inside the drive, and the same call now answers
  // with a drive path.
  testing::ScopedVariable root("KESTRANE_DRIVE_C", "/");
  EXPECT_EQ(dos().FullPath("/usr/./bin/../lib"), "C:\\usr\\lib");
}

TEST_F(PosixDosTest, ShowsUnsafeNamesUnderAnAliasThatLeadsBack) {
  // Carriage return and line feed are legal in a POSIX name but would break a line in a log or on
  // the console.
  const std::string real = "a\r\nb.zip";
  Put("IN/" + real, "payload");
  Put("IN/c:d\\e|f.arc", "second");
  fs::create_directories(Host("BAD"));

  const Names names = Found("C:\\IN\\*.ZIP");
  ASSERT_EQ(names.size(), 1u);
  // The alias is "a__b", one underscore for each replaced character, then "~", four more
  // characters and the extension: 4 + 1 + 4 + 4 = 13 characters.
  const std::string alias = names[0];
  EXPECT_EQ(alias.find_first_of("\r\n"), std::string::npos);
  EXPECT_EQ(alias.substr(0, 4), "a__b");
  EXPECT_EQ(alias.substr(4, 1), "~");
  EXPECT_EQ(alias.substr(alias.size() - 4), ".zip");
  EXPECT_EQ(alias, SafeAlias(real));

  EXPECT_EQ(ReadAll("C:\\IN\\" + alias), "payload");
  std::uint8_t attributes = 0;
  EXPECT_EQ(dos().GetAttributes("C:\\IN\\" + alias, attributes), kNoError);
  // The host path holds the real name with its control characters, so this joins the shown name to
  // the entry it stands for.
  EXPECT_TRUE(dos().SameFile("C:\\IN\\" + alias, Host("IN/" + real).string()));

  // Moved into quarantine under its alias, then deleted there through it.
  ASSERT_EQ(dos().Rename("C:\\IN\\" + alias, "C:\\BAD\\" + alias), kNoError);
  EXPECT_FALSE(fs::exists(Host("IN/" + real)));
  // In BAD nothing has this alias, so the target is taken as written: the alias text becomes the
  // file's real name there.
  EXPECT_EQ(Slurp(Host("BAD/" + alias)), "payload");

  // On POSIX the colon, backslash and bar are ordinary characters in a name. Unreplaced, the
  // backslash would split this one file name into two components.
  const Names arc = Found("C:\\IN\\*.ARC");
  ASSERT_EQ(arc.size(), 1u);
  EXPECT_EQ(arc[0].find_first_of(":\\|"), std::string::npos);
  // Deletion does not ignore case, yet it does accept an alias, as an alias stands for one
  // definite entry.
  ASSERT_EQ(dos().Delete("C:\\IN\\" + arc[0]), kNoError);
  EXPECT_FALSE(fs::exists(Host("IN/c:d\\e|f.arc")));

  // The same real name gets the same alias again, so the string computed before the first file
  // left is still good for this one.
  Put("IN/" + real, "again");
  ASSERT_EQ(dos().Delete("C:\\IN\\" + alias), kNoError);
  EXPECT_FALSE(fs::exists(Host("IN/" + real)));
}

TEST(SafeAlias, ReplacesEveryCharacterNoDosNameHolds) {
  struct Case {
    std::string name;
    std::string prefix;
    std::string extension;
  };
  // In the last row the six characters from the quote to the question mark become six underscores,
  // and the colon in the extension becomes one. The middle row covers two control characters, 0x01
  // and 0x7F, in a name without an extension.
  const Case kCases[] = {
      {"a\rb.zip", "a_b~", ".zip"},
      {"x\x01y\x7f", "x_y_~", ""},
      {"q\"<>|*?.t:t", "q______~", ".t_t"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.prefix);
    EXPECT_TRUE(NeedsAlias(c.name));
    const std::string alias = SafeAlias(c.name);
    EXPECT_EQ(alias.substr(0, c.prefix.size()), c.prefix);
    // Between prefix and extension stand exactly four characters: the first row gives 4 + 4 + 4 =
    // 12.
    EXPECT_EQ(alias.size(), c.prefix.size() + 4 + c.extension.size());
    EXPECT_EQ(alias.substr(alias.size() - c.extension.size()), c.extension);
  }
  EXPECT_FALSE(NeedsAlias("0001ABCD.MO1"));
  // Length, spaces and a second dot are no reason for an alias; only forbidden characters are.
  EXPECT_FALSE(NeedsAlias("a long name.tar.gz"));
  // Both names shorten to "a_b~" and ".zip", so the four characters between must depend on the
  // real name, or two files in one directory would share an alias.
  EXPECT_NE(SafeAlias("a\rb.zip"), SafeAlias("a\nb.zip"));
}

TEST(SafeAlias, TakesTheNextHashWhileANameStandsInTheWay) {
  const std::string real = "a|b.zip";
  const std::string first = SafeAlias(real);
  std::set<std::string> taken = {FoldedName(first)};
  // SafeAlias asks about folded names, so the set must hold folded names too. The capture is by
  // reference, so the name inserted below counts at the next call.
  const auto in_the_way = [&taken](const std::string& folded) { return taken.contains(folded); };
  const std::string second = SafeAlias(real, in_the_way);
  EXPECT_NE(FoldedName(second), FoldedName(first));
  EXPECT_EQ(second.substr(0, 4), "a_b~");
  EXPECT_EQ(second.substr(second.size() - 4), ".zip");
  taken.insert(FoldedName(second));
  // With two candidates taken, the search has to go past both, not just one step beyond the first.
  const std::string third = SafeAlias(real, in_the_way);
  EXPECT_EQ(taken.count(FoldedName(third)), 0u);
  EXPECT_EQ(SafeAlias(real, in_the_way), third);  // the same directory, the same alias
}

TEST_F(PosixDosTest, ShowsTheRealNameBehindAnAlias) {
  Put("IN/a|b.zip", "aliased");
  Put("IN/plain.zip", "plain");
  const std::vector<FoundEntry> entries = Search("C:\\IN\\*.ZIP", kArchive);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].Name, SafeAlias("a|b.zip"));
  EXPECT_EQ(entries[0].HostName, "a|b.zip");
  EXPECT_EQ(entries[1].Name, "plain.zip");
  // An empty HostName tells the caller that Name is already the real name.
  EXPECT_EQ(entries[1].HostName, "");
}

TEST_F(PosixDosTest, AnAliasNeverEqualsANameInItsDirectory) {
  const std::string real = "a|b.zip";
  const std::string plain_alias = SafeAlias(real);
  std::string lookalike = plain_alias;  // the alias in upper case, as another file
  // The cast to unsigned char is needed because toupper is undefined for negative values other
  // than EOF, which a plain char can hold.
  for (char& c : lookalike) {
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  Put("IN/" + real, "aliased");
  Put("IN/" + lookalike, "lookalike");
  const std::vector<FoundEntry> entries = Search("C:\\IN\\*.ZIP", kArchive);
  ASSERT_EQ(entries.size(), 2u);
  // Picks the aliased entry by its HostName, so the test does not depend on where the replacement
  // alias sorts.
  const FoundEntry& aliased = entries[0].HostName.empty() ? entries[1] : entries[0];
  EXPECT_EQ(aliased.HostName, real);
  // The names must differ even when folded; otherwise a lookup ignoring case could reach either
  // file.
  EXPECT_NE(FoldedName(aliased.Name), FoldedName(lookalike));
  EXPECT_EQ(ReadAll("C:\\IN\\" + aliased.Name), "aliased");
  EXPECT_EQ(ReadAll("C:\\IN\\" + lookalike), "lookalike");

  // The file in the way goes: the alias it pushed aside still leads to the same entry
  // through a search, and the first alias comes back.
  ASSERT_EQ(dos().Delete("C:\\IN\\" + lookalike), kNoError);
  EXPECT_EQ(Found("C:\\IN\\*.ZIP"), std::vector<std::string>{plain_alias});
  EXPECT_EQ(ReadAll("C:\\IN\\" + plain_alias), "aliased");

  // Our own calls never make such a name: the alias stands for its entry.
  FileHandle handle = 0;
  // No entry has this name in upper case, but folded it equals the alias of a|b.zip. Creating it
  // would put two files behind one name, so it counts as taken.
  EXPECT_EQ(dos().CreateNew("C:\\IN\\" + lookalike, kArchive, handle), kFileExists);
  EXPECT_EQ(ReadAll("C:\\IN\\" + lookalike), "aliased");
}

TEST_F(PosixDosTest, DotNamesAreHiddenAndDotEntriesNeverShow) {
  Put("IN/.hidden.zip", "");
  Put("IN/shown.zip", "");
  fs::create_directories(Host("IN/.git"));
  EXPECT_EQ(Found("C:\\IN\\*.*"), Names{"shown.zip"});
  // ".git" comes before ".hidden.zip" because "g" precedes "h". The entries "." and ".." stay out
  // even when every attribute is asked for.
  EXPECT_EQ(Found("C:\\IN\\*.*", kAnyAttribute), (Names{".git", ".hidden.zip", "shown.zip"}));
  std::uint8_t attributes = 0;
  ASSERT_EQ(dos().GetAttributes("C:\\IN\\.hidden.zip", attributes), kNoError);
  EXPECT_EQ(attributes, kHidden | kArchive);
  ASSERT_EQ(dos().GetAttributes("C:\\IN\\.git", attributes), kNoError);
  // A directory is given without the archive bit, unlike the hidden file above.
  EXPECT_EQ(attributes, kHidden | kDirectory);
}

TEST_F(PosixDosTest, SearchGivesWholeNamesInByteOrder) {
  const std::string long_name = "a-file-name-far-longer-than-twelve-characters.tar.gz";
  for (const char* name : {"b.gz", "B.gz", "_.gz", "a.gz"}) {
    Put(std::string("IN/") + name, "");
  }
  Put("IN/" + long_name, "x");
  // Byte values decide: "B" is 0x42, "_" 0x5F, "a" 0x61 and "b" 0x62. The long name precedes a.gz
  // because its second character "-" is 0x2D and "." is 0x2E.
  EXPECT_EQ(Found("C:\\IN\\*.GZ"), (Names{"B.gz", "_.gz", long_name, "a.gz", "b.gz"}));
  EXPECT_EQ(Found("C:\\IN\\A-FILE-NAME-FAR-LONGER-THAN-TWELVE-CHARACTERS.TAR.*"), Names{long_name});
  // The pattern has to match up to the end of the name, so the ".tar" inside ".tar.gz" is not
  // enough.
  EXPECT_EQ(Found("C:\\IN\\*.TAR"), Names{});
}

TEST_F(PosixDosTest, ReportsTheSizeOfFilesPastFourGigabytes) {
  // This is 5,368,709,127 bytes. Cut to 32 bits it would read 1,073,741,831, so a size narrowed
  // anywhere on the way shows up.
  constexpr std::int64_t kSize = (std::int64_t{5} << 30) + 7;
  Put("IN/BIG.LOG", "");
  std::error_code error;
  // Growing the file this way writes no data, so where sparse files are supported it takes hardly
  // any disk space.
  fs::resize_file(Host("IN/BIG.LOG"), kSize, error);
  if (error) {
    GTEST_SKIP() << "the temporary file system holds no sparse file of 5 GiB: " << error.message();
  }
  const std::vector<FoundEntry> found = Search("C:\\IN\\BIG.LOG", kArchive);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].Size, kSize);

  FileHandle handle = 0;
  ASSERT_EQ(dos().Open("C:\\IN\\BIG.LOG", OpenMode::Read, handle), kNoError);
  std::int64_t position = 0;
  // The distance is counted back from the end, and the resulting place, past 4 GiB, must come back
  // whole.
  ASSERT_EQ(dos().Seek(handle, -2, SeekOrigin::End, position), kNoError);
  EXPECT_EQ(position, kSize - 2);
  ASSERT_EQ(dos().Close(handle), kNoError);
}

// A file read from start to end is read ahead; each read must still give what a read of the
// file at that moment gives, wherever the reads, the seeks and another writer's appends fall,
// and every seek must tell the place the reads left.
TEST_F(PosixDosTest, ReadsAheadAsThoughEachReadAskedTheFileThen) {
  // A fixed seed makes a failure repeat on the next run with the same library.
  std::mt19937 random(7);
  // Gives 0 to count - 1. The count must be at least 1, since 0 - 1 would wrap to the largest
  // value.
  const auto pick = [&random](std::size_t count) {
    return std::uniform_int_distribution<std::size_t>(0, count - 1)(random);
  };
  const auto bytes = [&](std::size_t count) {
    std::string made(count, '\0');
    for (char& c : made) {
      c = static_cast<char>(pick(256));
    }
    return made;
  };
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    std::string content = bytes(pick(600'000));
    Put("IN/MAIL.LOG", content);
    // Opened for append beside the handle under test, it plays the mailer that goes on writing to
    // a log while it is being read.
    std::ofstream writer(Host("IN/MAIL.LOG"), std::ios::binary | std::ios::app);
    FileHandle handle = 0;
    ASSERT_EQ(dos().Open("C:\\IN\\MAIL.LOG", OpenMode::Read, handle), kNoError);
    std::int64_t place = 0;
    std::vector<char> buffer(300'000);
    for (int step = 0; step < 200 && !HasFailure(); ++step) {
      // Of 20 values, 0 appends, 1 seeks, 2 to 14 read a block of 16384 and 15 to 19 read a random
      // size, so long runs of plain reading are common enough to start the read ahead.
      const std::size_t what = pick(20);
      if (what == 0) {
        const std::string more = bytes(pick(40'000));
        // The flush puts the bytes in the file before the next step; without it, content would be
        // ahead of what a read can find.
        writer << more << std::flush;
        content += more;
      } else if (what == 1) {
        const std::int64_t size = static_cast<std::int64_t>(content.size());
        const SeekOrigin origin =
            std::vector{SeekOrigin::Start, SeekOrigin::Current, SeekOrigin::End}[pick(3)];
        const std::int64_t target = static_cast<std::int64_t>(pick(content.size() + 1));
        // The same target is expressed from each origin. With target 100, place 300 and size 1000
        // the offsets are 100, -200 and -900.
        const std::int64_t offset = origin == SeekOrigin::Start     ? target
                                    : origin == SeekOrigin::Current ? target - place
                                                                    : target - size;
        std::int64_t position = -1;
        ASSERT_EQ(dos().Seek(handle, offset, origin, position), kNoError);
        ASSERT_EQ(position, target);
        place = target;
      } else {
        // Mostly the log reader's blocks, now and then any size up to past the read ahead.
        const std::size_t count = what < 15 ? 16384 : pick(buffer.size() + 1);
        std::uint32_t done = 0;
        ASSERT_EQ(dos().Read(handle, buffer.data(), static_cast<std::uint32_t>(count), done),
                  kNoError);
        // The expected bytes come from the copy in memory as it is now, including appends since
        // the last read. At the end of the file this is empty, so a read there must succeed with
        // done at 0.
        const std::string want =
            content.substr(std::min<std::size_t>(place, content.size()), count);
        ASSERT_EQ(std::string(buffer.data(), done), want) << "step " << step << ", " << count;
        // Moves by what was delivered, not by what was asked, since a read near the end is short.
        place += done;
      }
    }
    // A seek by 0 asks only for the place. With bytes held in advance, the host's own file
    // position can be further on than the place the reader has reached.
    std::int64_t position = -1;
    ASSERT_EQ(dos().Seek(handle, 0, SeekOrigin::Current, position), kNoError);
    EXPECT_EQ(position, place);
    ASSERT_EQ(dos().Close(handle), kNoError);
  }
}

TEST_F(PosixDosTest, SeesChangesMadeBehindItsBack) {
  Put("IN/A.ZIP", "");
  EXPECT_EQ(Found("C:\\IN\\*.ZIP"), Names{"A.ZIP"});
  EXPECT_EQ(Found("C:\\IN\\*.ZIP"), Names{"A.ZIP"});  // answered from the kept listing
  Put("IN/B.ZIP", "");
  // The new file changes the directory's times, which is what must make the kept listing give way.
  EXPECT_EQ(Found("C:\\IN\\*.ZIP"), (Names{"A.ZIP", "B.ZIP"}));
  fs::remove(Host("IN/A.ZIP"));
  EXPECT_EQ(Found("C:\\IN\\*.ZIP"), Names{"B.ZIP"});
}

// Names looked up ignoring case come from an index of the directory kept between lookups;
// what another process does to the directory between two lookups must show at the second.
TEST_F(PosixDosTest, LookupsIgnoringCaseSeeWhatOthersChange) {
  Put("IN/a.zip", "a");
  EXPECT_EQ(ReadAll("C:\\IN\\A.ZIP"), "a");
  // The miss matters too: it leaves an index without B.ZIP, and that answer must not outlive the
  // file's creation below.
  EXPECT_EQ(ReadAll("C:\\IN\\B.ZIP"), "<not opened>");

  Put("IN/b.zip", "b");  // created by another process
  EXPECT_EQ(ReadAll("C:\\IN\\B.ZIP"), "b");

  // Calls the system directly, so the object gets no notice of the change and has to find it out
  // from the directory.
  ASSERT_EQ(::rename(Host("IN/b.zip").c_str(), Host("IN/c.zip").c_str()), 0);
  EXPECT_EQ(ReadAll("C:\\IN\\B.ZIP"), "<not opened>");
  EXPECT_EQ(ReadAll("C:\\IN\\C.ZIP"), "b");
  EXPECT_FALSE(dos().SameFile("C:\\IN\\C.ZIP", "C:\\IN\\B.ZIP"));

  // An earlier name in byte order that equals it ignoring case takes over, and gives way
  // again when it goes.
  Put("IN/A.zip", "A");
  // A.ZIP matches neither file exactly, so the first of the two in byte order, A.zip, is chosen.
  EXPECT_EQ(ReadAll("C:\\IN\\A.ZIP"), "A");
  ASSERT_EQ(::unlink(Host("IN/A.zip").c_str()), 0);
  EXPECT_EQ(ReadAll("C:\\IN\\A.ZIP"), "a");
  ASSERT_EQ(::unlink(Host("IN/a.zip").c_str()), 0);
  std::uint8_t attributes = 0;
  EXPECT_EQ(dos().GetAttributes("C:\\IN\\A.ZIP", attributes), kFileNotFound);

  // A directory on the way replaced by another of the same name.
  fs::create_directories(Host("in2/sub"));
  Put("in2/sub/x.zip", "old");
  EXPECT_EQ(ReadAll("C:\\IN2\\SUB\\X.ZIP"), "old");
  // The old directory lives on under another name, still holding x.zip. An index trusted by path
  // alone would keep naming x.zip, while the new directory has only X.zip.
  fs::rename(Host("in2/sub"), Host("in2/gone"));
  fs::create_directories(Host("in2/sub"));
  Put("in2/sub/X.zip", "new");
  EXPECT_EQ(ReadAll("C:\\IN2\\SUB\\X.ZIP"), "new");
}

// A run moves many files into quarantine, asking about each target before the move: its
// own renames must keep the answers right without reading the directory again.
TEST_F(PosixDosTest, OwnRenamesKeepLookupsIgnoringCaseRight) {
  fs::create_directories(Host("BAD"));
  Put("BAD/keep.zip", "kept");
  // Each file holds its own name, so the reads below show which file ended up where.
  for (const std::string name : {"f1.zip", "F2.ZIP", "f3.zip"}) {
    Put("IN/" + name, name);
  }
  std::uint8_t attributes = 0;
  // Asked before the move on purpose: the answer puts BAD into the index without f1.zip, so the
  // rename has to add it.
  EXPECT_EQ(dos().GetAttributes("C:\\BAD\\F1.ZIP", attributes), kFileNotFound);
  // The source is found ignoring case, as f1.zip, while the target is used exactly as written.
  ASSERT_EQ(dos().Rename("C:\\IN\\F1.ZIP", "C:\\BAD\\f1.zip"), kNoError);
  ASSERT_EQ(dos().Rename("C:\\IN\\F2.ZIP", "C:\\BAD\\F2.ZIP"), kNoError);
  EXPECT_EQ(ReadAll("C:\\BAD\\F1.ZIP"), "f1.zip");
  EXPECT_EQ(ReadAll("C:\\BAD\\f2.zip"), "F2.ZIP");
  EXPECT_EQ(ReadAll("C:\\BAD\\KEEP.ZIP"), "kept");
  EXPECT_TRUE(dos().SameFile("C:\\BAD\\F1.ZIP", Host("BAD/f1.zip").string()));

  // The target keeps its case, beside a name that differs only in case.
  ASSERT_EQ(dos().Rename("C:\\IN\\F3.ZIP", "C:\\BAD\\F1.ZIP"), kNoError);
  EXPECT_EQ(Slurp(Host("BAD/F1.ZIP")), "f3.zip");
  EXPECT_EQ(ReadAll("C:\\BAD\\F1.ZIP"), "f3.zip");
  EXPECT_EQ(ReadAll("C:\\BAD\\f1.zip"), "f1.zip");
  EXPECT_EQ(ReadAll("C:\\BAD\\f1.ZIP"), "f3.zip");  // "F1.ZIP" comes first in byte order
  // Deleting the exact name must also let the index fall back to f1.zip for the same folded name.
  ASSERT_EQ(dos().Delete("C:\\BAD\\F1.ZIP"), kNoError);
  EXPECT_EQ(ReadAll("C:\\BAD\\F1.ZIP"), "f1.zip");

  // Gone from the source directory, and created there again under another case.
  EXPECT_EQ(dos().GetAttributes("C:\\IN\\F2.ZIP", attributes), kFileNotFound);
  FileHandle handle = 0;
  ASSERT_EQ(dos().CreateNew("C:\\IN\\f2.zip", 0, handle), kNoError);
  EXPECT_EQ(dos().Close(handle), kNoError);
  EXPECT_EQ(dos().GetAttributes("C:\\IN\\F2.ZIP", attributes), kNoError);

  // A change by another process after our own is still seen.
  Put("BAD/late.zip", "late");
  // Keeping the index current for our own renames must not hide a later change from outside.
  EXPECT_EQ(ReadAll("C:\\BAD\\LATE.ZIP"), "late");
}

TEST_F(PosixDosTest, AliasesLeadBackAfterTheDirectoryChanges) {
  const std::string real = "x\ty.zip";
  Put("IN/" + real, "first");
  const std::string alias = SafeAlias(real);
  EXPECT_EQ(ReadAll("C:\\IN\\" + alias), "first");

  Put("IN/other.zip", "");  // another process changes the directory
  EXPECT_EQ(ReadAll("C:\\IN\\" + alias), "first");
  ASSERT_EQ(::unlink(Host("IN/" + real).c_str()), 0);
  EXPECT_EQ(ReadAll("C:\\IN\\" + alias), "<not opened>");
  Put("IN/" + real, "second");
  EXPECT_EQ(ReadAll("C:\\IN\\" + alias), "second");

  // Our own moves in and out of a directory keep the alias leading to the entry.
  fs::create_directories(Host("BAD"));
  // Looks into BAD while the alias leads nowhere there, so that the move has a kept miss to
  // correct.
  EXPECT_EQ(ReadAll("C:\\BAD\\" + alias), "<not opened>");
  ASSERT_EQ(dos().Rename("C:\\IN\\" + alias, "C:\\BAD\\" + alias), kNoError);
  EXPECT_EQ(ReadAll("C:\\IN\\" + alias), "<not opened>");
  // The move out of BAD names the alias text, by now the file's real name, and gives it a plain
  // one.
  ASSERT_EQ(dos().Rename("C:\\BAD\\" + alias, "C:\\IN\\SAFE.ZIP"), kNoError);
  EXPECT_EQ(ReadAll("C:\\BAD\\" + alias), "<not opened>");
  EXPECT_EQ(ReadAll("C:\\IN\\safe.zip"), "second");
}

TEST_F(PosixDosTest, RenameAcrossFileSystemsFailsLikeAcrossDrives) {
  struct stat tmp_info {};
  struct stat shm_info {};
  // Two directories are on separate file systems when their st_dev values differ; without such a
  // pair the error could not arise.
  if (::stat(machine_.root().c_str(), &tmp_info) != 0 || ::stat("/dev/shm", &shm_info) != 0 ||
      tmp_info.st_dev == shm_info.st_dev) {
    GTEST_SKIP() << "/dev/shm is not a separate file system here, so no rename can cross one";
  }
  std::string pattern = "/dev/shm/kestrane-XXXXXX";
  // mkdtemp writes the chosen letters over the X's in place, so afterwards the string itself is
  // the path to map as D.
  ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
  testing::ScopedVariable drive_d("KESTRANE_DRIVE_D", pattern);
  Put("IN/A.ZIP", "stays");
  EXPECT_EQ(dos().Rename("C:\\IN\\A.ZIP", "D:\\A.ZIP"), kNotSameDevice);
  // The failure must leave both sides as they were: no copy at the target and the source still
  // whole.
  EXPECT_EQ(Slurp(Host("IN/A.ZIP")), "stays");
  EXPECT_FALSE(fs::exists(fs::path(pattern) / "A.ZIP"));
  // This directory lies outside the fixture's root and has to be removed here. The checks above
  // are EXPECTs so that a failure still reaches this line.
  fs::remove_all(pattern);
}

TEST_F(PosixDosTest, RenameOfADirectoryNeverReplacesEither) {
  fs::create_directories(Host("OLD"));
  fs::create_directories(Host("NEW"));
  // NEW is empty, and the POSIX rename call on its own would replace an empty directory without
  // complaint.
  EXPECT_EQ(dos().Rename("C:\\OLD", "C:\\NEW"), kAccessDenied);
  ASSERT_EQ(dos().Rename("C:\\OLD", "C:\\OTHER"), kNoError);
  EXPECT_TRUE(fs::is_directory(Host("OTHER")));
}

// The mailer's log.
TEST_F(PosixDosTest, NeverCreatesTheMailersLog) {
  // A missing directory gives the same code as a missing file here, where an open error in general
  // tells the two apart.
  for (const std::string_view path : {"C:\\IN\\FD.LOG", "C:\\NODIR\\FD.LOG"}) {
    SCOPED_TRACE(path);
    FileHandle handle = 0;
    EXPECT_EQ(dos().OpenLogForAppend(path, handle), kFileNotFound);
  }
  EXPECT_TRUE(fs::is_empty(Host("IN")));
  EXPECT_FALSE(fs::exists(Host("NODIR")));
}

TEST_F(PosixDosTest, CreateNewNeverWritesThroughALink) {
  Put("TARGET", "kept");
  fs::create_symlink(Host("TARGET"), Host("IN/1.MSG"));
  // A link that leads nowhere is the harder case: a create that followed it would make NOWHERE.
  fs::create_symlink(Host("NOWHERE"), Host("IN/2.MSG"));
  for (const std::string_view path : {"C:\\IN\\1.MSG", "C:\\IN\\2.MSG"}) {
    SCOPED_TRACE(path);
    FileHandle handle = 0;
    EXPECT_EQ(dos().CreateNew(path, kArchive, handle), kFileExists);
  }
  EXPECT_EQ(Slurp(Host("TARGET")), "kept");
  // symlink_status does not follow links, so this shows that no entry of any kind has appeared.
  EXPECT_FALSE(fs::exists(fs::symlink_status(Host("NOWHERE"))));
}

TEST_F(PosixDosTest, RefusesAPipeWithoutWaitingForAWriter) {
  // Nobody has the pipe open at its other end, so a plain blocking open would wait without end,
  // for a writer in the first call and for a reader in the second.
  ASSERT_EQ(::mkfifo(Host("IN/PIPE.ZIP").c_str(), 0600), 0);
  FileHandle handle = 0;
  EXPECT_EQ(dos().Open("C:\\IN\\PIPE.ZIP", OpenMode::Read, handle), kAccessDenied);
  EXPECT_EQ(dos().Create("C:\\IN\\PIPE.ZIP", kArchive, handle), kAccessDenied);
}

TEST_F(PosixDosTest, OpensUnfollowedNeitherALinkToAFileNorAPipe) {
  Put("TARGET", "kept");
  fs::create_symlink(Host("TARGET"), Host("IN/LINK.ZIP"));
  ASSERT_EQ(::mkfifo(Host("IN/PIPE.ZIP").c_str(), 0600), 0);
  for (const std::string_view path : {"C:\\IN\\LINK.ZIP", "C:\\IN\\PIPE.ZIP"}) {
    SCOPED_TRACE(path);
    FileHandle handle = 0;
    FileIdentity identity;
    EXPECT_EQ(dos().OpenUnfollowed(path, handle, identity), kAccessDenied);
  }
  // The link's identity is its own entry's, not the file's it leads to.
  FileIdentity link;
  FileIdentity target;
  // LINK.ZIP and TARGET would have equal identities if IdentityOf followed the link.
  ASSERT_EQ(dos().IdentityOf("C:\\IN\\LINK.ZIP", link), kNoError);
  ASSERT_EQ(dos().IdentityOf("C:\\TARGET", target), kNoError);
  EXPECT_NE(link, target);
}

// --- One run at a time, setup mistakes, error detail ---------------------------------------

// The lock is the host's own: another process that locks the directory holds it against us,
// and we wait for it until it lets go, or give up when the wait is over.
TEST_F(PosixDosTest, WaitsForAnotherProcessThatHoldsTheLock) {
  const int held = ::open(Host("IN").c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(held, 0);
  // This kind of lock belongs to the open descriptor rather than to the process, so a second open
  // of the directory conflicts with it even from inside the test.
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  FileHandle lock = 0;
  EXPECT_EQ(dos().LockDirectory("C:\\IN", 100, lock), kLockViolation);
  // The child inherits a copy of the descriptor that shares the lock, which is released only when
  // both copies are closed. The child's copy closes when it exits, about 200 ms later.
  const pid_t releaser = ::fork();
  ASSERT_GE(releaser, 0);
  // The child leaves by _exit, which skips the exit handlers and buffered output it inherited from
  // the test program.
  if (releaser == 0) {
    ::usleep(200'000);
    ::_exit(0);
  }
  // The child holds the same lock through its copy of the descriptor; both let go.
  ::close(held);
  // A minute is far longer than the 200 ms the lock stays held, so success means the call waited
  // and then took it.
  EXPECT_EQ(dos().LockDirectory("C:\\IN", 60'000, lock), kNoError);
  int status = 0;
  ::waitpid(releaser, &status, 0);
  dos().UnlockDirectory(lock);
}

TEST_F(PosixDosTest, ABreakEndsTheWaitForALockAndStaysPending) {
  const int held = ::open(Host("IN").c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  // The handler installed by the Dos object turns this into a noted break; by default SIGTERM
  // would end the test program. raise returns only after the handler has run.
  ASSERT_EQ(::raise(SIGTERM), 0);
  FileHandle lock = 0;
  // The wait allowed is ten minutes, so a lock call that ignored the break would be plain to see.
  EXPECT_EQ(dos().LockDirectory("C:\\IN", 600'000, lock), kLockViolation);
  // The lock call only looks at the break; it is still there to be taken, so the run can end by
  // its usual way.
  EXPECT_TRUE(dos().TakeBreak());
  ::close(held);
}

TEST_F(PosixDosTest, APipeADeviceAndADirectoryAreNoRegularFiles) {
  ASSERT_EQ(::mkfifo(Host("IN/PIPE.CFG").c_str(), 0600), 0);
  EXPECT_FALSE(dos().IsRegularFile("C:\\IN\\PIPE.CFG"));
  // Reading this device never reaches an end, so taking it for a configuration file would not
  // finish.
  EXPECT_FALSE(dos().IsRegularFile("/dev/zero"));
  EXPECT_FALSE(dos().IsRegularFile("C:\\IN"));
  Put("IN/REAL.CFG", "x");
  EXPECT_TRUE(dos().IsRegularFile("C:\\IN\\REAL.CFG"));
  EXPECT_FALSE(dos().EmptyPathIsAPlace());
}

TEST_F(PosixDosTest, NamesTheFailedOperationTheHostPathAndTheSystemsText) {
  FileHandle handle = 0;
  ASSERT_EQ(dos().Open("C:\\IN\\NONE.TXT", OpenMode::Read, handle), kFileNotFound);
  // The path is given in drive form but reported in the host's form, the one a user can look up.
  // The last part is the system's own wording for the error.
  EXPECT_EQ(dos().LastFailure(),
            "open " + Host("IN/NONE.TXT").string() + ": No such file or directory");
  Put("IN/A.PKT", "a");
  Put("IN/B.PKT", "b");
  ASSERT_EQ(dos().Rename("C:\\IN\\A.PKT", "C:\\IN\\B.PKT"), kAccessDenied);
  // A rename names both paths, as either could be the cause.
  EXPECT_EQ(dos().LastFailure(), "rename " + Host("IN/A.PKT").string() + " -> " +
                                     Host("IN/B.PKT").string() + ": File exists");
  FileHandle lock = 0;
  // The directory itself is what is missing, so the code is kPathNotFound and not kFileNotFound.
  ASSERT_EQ(dos().LockDirectory("C:\\GONE", 0, lock), kPathNotFound);
  EXPECT_EQ(dos().LastFailure(), "lock " + Host("GONE").string() + ": No such file or directory");
}

TEST_F(PosixDosTest, FindsEveryKindOfEntryAndTellsWhichAreRegularFiles) {
  Put("IN/FILE.ZIP", "data");
  Put("OUTSIDE", "secret");
  ASSERT_EQ(::mkfifo(Host("IN/PIPE.ZIP").c_str(), 0600), 0);
  fs::create_symlink(Host("OUTSIDE"), Host("IN/LINK.ZIP"));
  fs::create_symlink(Host("NOWHERE"), Host("IN/LOST.ZIP"));
  struct Case {
    std::string name;
    bool regular;
  };
  const Case kCases[] = {
      {"FILE.ZIP", true}, {"LINK.ZIP", false}, {"LOST.ZIP", false}, {"PIPE.ZIP", false}};
  // Links and pipes are listed like files even under kArchive; RegularFile is what lets a caller
  // pass over them. LINK.ZIP is not regular although its target is, because the entry itself is
  // judged.
  const std::vector<FoundEntry> found = Search("C:\\IN\\*.ZIP", kArchive);
  // Must stop the test on a mismatch, since the loop uses one index for both arrays.
  ASSERT_EQ(found.size(), std::size(kCases));
  for (std::size_t i = 0; i < found.size(); ++i) {
    SCOPED_TRACE(kCases[i].name);
    EXPECT_EQ(found[i].Name, kCases[i].name);
    EXPECT_EQ(found[i].RegularFile, kCases[i].regular);
  }
}

TEST_F(PosixDosTest, CreatesAFileNewOnlyWhereNoEntryIsAndNeverThroughALink) {
  Put("OUTSIDE", "secret");
  fs::create_symlink(Host("OUTSIDE"), Host("IN/LINK.ZIP"));
  fs::create_symlink(Host("NOWHERE"), Host("IN/LOST.ZIP"));
  FileHandle handle = 0;
  EXPECT_EQ(dos().CreateNew("C:\\IN\\LINK.ZIP", kArchive, handle), kFileExists);
  EXPECT_EQ(dos().CreateNew("C:\\IN\\LOST.ZIP", kArchive, handle), kFileExists);
  EXPECT_EQ(Slurp(Host("OUTSIDE")), "secret");
  EXPECT_FALSE(fs::exists(Host("NOWHERE")));
  // The name counts as taken because an entry is there, though a check that follows the link would
  // find nothing.
  EXPECT_TRUE(dos().NameTaken("C:\\IN\\LOST.ZIP"));
}

TEST_F(PosixDosTest, GivesASystemFileToItsOwnerAlone) {
  struct Case {
    std::string name;
    std::uint8_t attributes;
    bool others_may_read;
  };
  const Case kCases[] = {
      {"SWAP.$$$", kHidden | kSystem, false},
      {"PLAIN.TXT", kArchive, true},
  };
  // Fixes the mask for the test: under a stricter one such as 077, PLAIN.TXT would be closed to
  // others too and the two cases would look alike. The old mask is put back at the end.
  const mode_t mask = ::umask(022);
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    FileHandle handle = 0;
    ASSERT_EQ(dos().CreateNew("C:\\" + c.name, c.attributes, handle), kNoError);
    EXPECT_EQ(dos().Close(handle), kNoError);
    const fs::perms perms = fs::status(Host(c.name)).permissions();
    // Either read bit, the group's or the others', counts as readable by someone else.
    EXPECT_EQ((perms & (fs::perms::group_read | fs::perms::others_read)) != fs::perms::none,
              c.others_may_read);
    EXPECT_NE(perms & fs::perms::owner_read, fs::perms::none);
  }
  ::umask(mask);
}

TEST_F(PosixDosTest, SetsReadOnlyThroughTheOwnersWritePermission) {
  Put("IN/A.ZIP", "");
  ASSERT_EQ(dos().SetAttributes("C:\\IN\\A.ZIP", kReadOnly | kHidden | kSystem), kNoError);
  // Read-only is kept as the absence of the owner's write bit, the one of the three requested
  // attributes that this host stores.
  EXPECT_EQ(fs::status(Host("IN/A.ZIP")).permissions() & fs::perms::owner_write, fs::perms::none);
  std::uint8_t attributes = 0;
  ASSERT_EQ(dos().GetAttributes("C:\\IN\\A.ZIP", attributes), kNoError);
  EXPECT_EQ(attributes, kReadOnly | kArchive);  // hidden and system change nothing
  ASSERT_EQ(dos().SetAttributes("C:\\IN\\A.ZIP", kArchive), kNoError);
  EXPECT_NE(fs::status(Host("IN/A.ZIP")).permissions() & fs::perms::owner_write, fs::perms::none);
  // An attribute call cannot turn a file into a directory, so the request is refused rather than
  // ignored.
  EXPECT_EQ(dos().SetAttributes("C:\\IN\\A.ZIP", kDirectory), kAccessDenied);
}

TEST(DosErrorOf, GivesTheNearestDosCodeAndNeverZero) {
  testing::TempDir dir;
  const std::string missing_file = (dir.path() / "NONE").string();
  const std::string missing_dir = (dir.path() / "NODIR" / "NONE").string();
  struct Case {
    int error;
    std::string path;
    DosError code;
  };
  // ENOENT alone does not say what is missing, so the path decides: with its directory present the
  // file is missing, without it the path is.
  const Case kCases[] = {
      {ENOENT, missing_file, kFileNotFound},
      {ENOENT, missing_dir, kPathNotFound},
      {ENOTDIR, missing_file, kPathNotFound},
      {EMFILE, "", kTooManyOpenFiles},
      {ENFILE, "", kTooManyOpenFiles},
      {EACCES, "", kAccessDenied},
      {EPERM, "", kAccessDenied},
      {EROFS, "", kAccessDenied},
      {EBADF, "", kInvalidHandle},
      {EXDEV, "", kNotSameDevice},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.error);
    EXPECT_EQ(DosErrorOf(c.error, c.path), c.code);
  }
  // A caller takes kNoError as success, so an error with no counterpart, and even a 0, must still
  // give some failure code.
  for (const int other : {0, EIO, EINVAL, EPROTO, ENOSPC, ENOMEM}) {
    SCOPED_TRACE(other);
    EXPECT_NE(DosErrorOf(other, ""), kNoError);
  }
}

TEST(PosixDos, NotesEveryBreakSignalOnceAndRestoresTheHandlers) {
  struct sigaction before {};
  // With a null new action the call only reads the present handler.
  ASSERT_EQ(::sigaction(SIGINT, nullptr, &before), 0);
  {
    // Lives in its own block so that its destructor has put the handlers back before they are read
    // again.
    PosixDos dos;
    EXPECT_FALSE(dos.TakeBreak());
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
      SCOPED_TRACE(signal);
      ASSERT_EQ(::raise(signal), 0);
      EXPECT_TRUE(dos.TakeBreak());
      // Taking the break clears it, so one signal is reported once.
      EXPECT_FALSE(dos.TakeBreak());
    }
  }
  struct sigaction after {};
  ASSERT_EQ(::sigaction(SIGINT, nullptr, &after), 0);
  EXPECT_EQ(after.sa_handler, before.sa_handler);
}

TEST(PosixDos, ReadsNoKeyWhenStandardInputIsNoTerminal) {
  // On a terminal the answers would depend on what someone types.
  if (::isatty(STDIN_FILENO) != 0) {
    GTEST_SKIP() << "standard input is a terminal here";
  }
  PosixDos dos;
  EXPECT_FALSE(dos.KeyWaiting());
  EXPECT_EQ(dos.ReadKey(), 0);
}

TEST(PosixDos, WritesTheConsoleToStandardOutput) {
  int pipe_ends[2];
  ASSERT_EQ(::pipe(pipe_ends), 0);
  // Text still buffered for standard output would otherwise be written into the pipe and mix with
  // the bytes under test.
  std::fflush(stdout);
  const int saved = ::dup(STDOUT_FILENO);
  ASSERT_GE(saved, 0);
  ::dup2(pipe_ends[1], STDOUT_FILENO);
  PosixDos dos;
  const DosError code = dos.WriteOutput("Checking\r\n");
  ::dup2(saved, STDOUT_FILENO);
  ::close(saved);
  ::close(pipe_ends[1]);
  char buffer[32] = {};
  // Both write ends are closed by now, so the read returns 0 instead of waiting if nothing was
  // written. The ten bytes sent fit easily in the buffer.
  const ssize_t n = ::read(pipe_ends[0], buffer, sizeof buffer);
  ::close(pipe_ends[0]);
  // The checks wait until standard output is back, so that a failure message does not go into the
  // pipe.
  EXPECT_EQ(code, kNoError);
  EXPECT_EQ(std::string(buffer, n > 0 ? static_cast<std::size_t>(n) : 0), "Checking\r\n");
}

TEST(PosixDos, GivesTheLocalDateWithItsDayOfWeek) {
  PosixDos dos;
  const ClockDate date = dos.GetDate();
  const ClockTime time = dos.GetTime();
  const std::chrono::year_month_day day{std::chrono::year{date.Year},
                                        std::chrono::month{date.Month}, std::chrono::day{date.Day}};
  // The weekday below is only meaningful for a date that exists, hence the stop here.
  ASSERT_TRUE(day.ok());
  // c_encoding counts from Sunday as 0 to Saturday as 6, and DayOfWeek must count the same way.
  EXPECT_EQ(std::chrono::weekday{std::chrono::sys_days{day}}.c_encoding(), date.DayOfWeek);
  EXPECT_LE(time.Hour, 23);
  EXPECT_LE(time.Hundredths, 99);
}

TEST(PosixDos, OffersMoreMemoryThanARunNeeds) {
  PosixDos dos;
  EXPECT_GE(dos.LargestFreeBlock(), 67'000u);
  // The bound is 2^31, so the value also fits a signed 32-bit number.
  EXPECT_LT(dos.LargestFreeBlock(), 0x80000000u);
}

TEST(PosixDos, TonesAreSilentAndTakeNoTime) {
  PosixDos dos;
  const auto start = std::chrono::steady_clock::now();
  dos.Sound(800);
  // A delay that really waited would take ten seconds and miss the limit of five.
  dos.Delay(10'000);
  dos.NoSound();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

// A run's leftover is told by its writer: a process that still runs (a child waiting on a
// pipe) counts, one that has ended and been reaped does not.
TEST(PosixDos, TellsAProcessThatRunsFromOneThatEnded) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // The child closes its copy of the write end first; holding it, its read would never see the end
  // of the pipe. It then waits until the parent closes the other copy.
  if (child == 0) {
    char byte = 0;
    ::close(fds[1]);
    (void)!::read(fds[0], &byte, 1);
    _exit(0);
  }
  ::close(fds[0]);
  PosixDos dos;
  EXPECT_TRUE(dos.ProcessRunning(static_cast<std::uint32_t>(child)));
  ::close(fds[1]);
  int status = 0;
  // An ended child keeps its process id until it is waited for, so it must be reaped before the id
  // can count as gone.
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_FALSE(dos.ProcessRunning(static_cast<std::uint32_t>(child)));
}

}  // namespace
}  // namespace kestrane::platform
