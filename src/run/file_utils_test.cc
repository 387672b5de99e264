#include "run/file_utils.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/memory_dos.h"

namespace kestrane::run {
namespace {

using platform::MemoryDos;

// Runs both existence tests on each name to show where they part. EntryFound does a directory
// search, so a directory or a pattern with a match counts; FilePresent asks for the attributes of
// that one name and refuses directories. Hidden and system files count for both, and an empty name
// is refused by both before the disk is asked.
TEST(EntryFound, FindsAnyEntryThatFilePresentMayNot) {
  MemoryDos dos;
  dos.AddDirectory("C:\\FD\\IN");
  dos.AddFile("C:\\FD\\IN\\A.ZIP", "x");
  dos.AddFile("C:\\FD\\IN\\HIDDEN.PKT", "x", platform::kHidden | platform::kArchive);
  dos.AddFile("C:\\FD\\IN\\SYS.PKT", "x", platform::kSystem);
  struct Case {
    std::string name;
    bool entry_found;
    bool file_present;
  };
  const Case kCases[] = {
      {"C:\\FD\\IN", true, false},  // a directory is an entry but no file
      {"C:\\FD\\IN\\A.ZIP", true, true},
      {"c:\\fd\\in\\a.zip", true, true},
      {"C:\\FD\\IN\\HIDDEN.PKT", true, true},
      {"C:\\FD\\IN\\SYS.PKT", true, true},
      {"C:\\FD\\IN\\*.ZIP", true, false},  // a pattern is found but names no one file
      {"C:\\FD\\IN\\*.ARC", false, false},
      {"C:\\FD\\IN\\B.ZIP", false, false},
      {"C:\\NONE\\A.ZIP", false, false},
      {"", false, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE("'" + c.name + "'");
    EXPECT_EQ(EntryFound(dos, c.name), c.entry_found);
    EXPECT_EQ(FilePresent(dos, c.name), c.file_present);
  }
}

TEST(PathParts, SplitAtTheLastSeparatorOrColon) {
  struct Case {
    std::string path;
    std::string drive;
    std::string name_stem;
    std::string extension;
  };
  // These exceed the DOS limits of 67 characters for a directory and 8 for a stem. The whole path
  // built from them has 3 + 100 + 1 + 70 + 10 = 184 characters, still within the 255 that the
  // functions look at, so nothing may be cut.
  const std::string long_directory(100, 'D');
  const std::string long_name(70, 'N');
  // In "C:\FD.OLD\README" the last dot is at index 5 and the name starts at 10, so the dot belongs
  // to the directory and the extension is empty. In ".PROFILE" the first dot is also the last: the
  // stem before it is empty and all the rest is the extension.
  const Case kCases[] = {
      {"c:\\x\\y.z", "C", "y", "z"},
      {"\\x\\y.z", "", "y", "z"},
      {"C:\\FD\\IN\\FILE.ZIP", "C", "FILE", "ZIP"},
      {"C:\\FILE.ZIP", "C", "FILE", "ZIP"},
      {"FILE.ZIP", "", "FILE", "ZIP"},
      {"C:\\FD\\IN\\", "C", "", ""},
      {"C:\\", "C", "", ""},
      {"C:FILE.ZIP", "C", "FILE", "ZIP"},
      {"C:\\FD.OLD\\README", "C", "README", ""},
      // Whole names on the host: no 8-character stem, no 3-character extension.
      {"C:\\IN\\FILE.TEXT", "C", "FILE", "TEXT"},
      {"C:\\FD\\IN\\LONGNAME1.ZIP", "C", "LONGNAME1", "ZIP"},
      // The stem ends at the first dot, the extension begins after the last.
      {"C:\\IN\\ARC.TAR.ZIP", "C", "ARC", "ZIP"},
      {"A.B.C", "", "A", "C"},
      {"C:\\IN\\.PROFILE", "C", "", "PROFILE"},
      {"C:\\IN\\NOEXT.", "C", "NOEXT", ""},
      // The host's "/" separates like "\".
      {"/srv/fido/in/x.zip", "", "x", "zip"},
      {"C:/FD/IN/F.ZIP", "C", "F", "ZIP"},
      {"/", "", "", ""},
      {"C:/FD.OLD/README", "C", "README", ""},
      {"X\\C:NAME.A", "", "NAME", "A"},  // a colon not second is no drive
      {"C:\\" + long_directory + "\\" + long_name + ".EXTENSION", "C", long_name, "EXTENSION"},
      {"", "", "", ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE("'" + c.path + "'");
    EXPECT_EQ(PathDrive(c.path).view(), c.drive);
    EXPECT_EQ(NameStem(c.path).view(), c.name_stem);
    EXPECT_EQ(NameExtension(c.path).view(), c.extension);
  }
}

TEST(JoinSettingPath, FollowsTheSettingsSeparator) {
  struct Case {
    std::string setting;
    std::string name;
    std::string path;
  };
  const std::string long_directory = "/srv/" + std::string(240, 'd');
  const Case kCases[] = {
      {"C:\\FD\\BAD", "A.PKT", "C:\\FD\\BAD\\A.PKT"},
      {"/srv/fido/bad", "A.PKT", "/srv/fido/bad/A.PKT"},
      {"/srv/fido\\bad", "A.PKT", "/srv/fido\\bad\\A.PKT"},  // a "\" makes it DOS form
      {"C:BAD", "A.PKT", "C:BAD\\A.PKT"},
      // A setting that ends in a separator gets no second one.
      {"/", "A.PKT", "/A.PKT"},
      {"C:\\FD\\BAD\\", "X", "C:\\FD\\BAD\\X"},
      {"/srv/fido/bad/", "A.PKT", "/srv/fido/bad/A.PKT"},
      {"/srv/fido\\bad/", "A.PKT", "/srv/fido\\bad/A.PKT"},
      {"C:\\", "A.PKT", "C:\\A.PKT"},
      {"C:", "A.PKT", "C:\\A.PKT"},  // a drive alone is no separator
      {"", "A.PKT", "\\A.PKT"},      // no "/" at all
      {"relative/dir", "x.zip", "relative/dir/x.zip"},
      {long_directory, "LONGNAME.PKT", long_directory + "/LONGNAME.PKT"},  // kept whole
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE("'" + c.setting + "' + '" + c.name + "'");
    EXPECT_EQ(JoinSettingPath(c.setting, c.name), c.path);
  }
}

// Gives each search test its own disk with three empty directories. No PATH and no current
// directory are set here, so a test that relies on either sets it itself.
class LocateOnPathTest : public ::testing::Test {
 protected:
  LocateOnPathTest() {
    dos_.AddDirectory("C:\\DOS");
    dos_.AddDirectory("C:\\UTIL");
    dos_.AddDirectory("C:\\FD");
  }
  MemoryDos dos_;
};

// The name keeps its case as given: on the host "kestrane.cfg" and "KESTRANE.CFG" are two
// files, and the one shown must be the one read.
TEST_F(LocateOnPathTest, TakesTheFileInTheCurrentDirectoryAsAFullPathInItsCase) {
  dos_.AddFile("C:\\FD\\KESTRANE.CFG", "");
  // A second file of the name lies on the PATH, so a result in C:\FD shows that the name itself is
  // tried before any PATH directory.
  dos_.AddFile("C:\\UTIL\\KESTRANE.CFG", "");
  dos_.SetEnvironment("PATH", "C:\\UTIL");
  dos_.SetCurrentDirectory("\\FD");
  struct Case {
    std::string name;
    std::string found;
  };
  const Case kCases[] = {
      {"kestrane.cfg", "C:\\FD\\kestrane.cfg"},
      {"..\\fd\\Kestrane.Cfg", "C:\\fd\\Kestrane.Cfg"},
      {"c:\\fd\\kestrane.cfg", "C:\\fd\\kestrane.cfg"},
      {"KESTRANE.CFG", "C:\\FD\\KESTRANE.CFG"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    std::string name = c.name;
    EXPECT_TRUE(LocateOnPath(dos_, name));
    // The drive letter comes back in upper case and "." or ".." steps are resolved, but the other
    // letters stay as the caller wrote them, even where the disk's entry is in upper case.
    EXPECT_EQ(name, c.found);
  }
}

TEST_F(LocateOnPathTest, SearchesThePathInOrderWithTheNameAsGiven) {
  struct Case {
    std::string label;
    std::string path;
    bool found;
    std::string result;
  };
  const Case kCases[] = {
      {"DOS list", "C:\\DOS;C:\\UTIL", true, "C:\\UTIL\\kestrane.cfg"},
      {"one DOS entry", "C:\\UTIL", true, "C:\\UTIL\\kestrane.cfg"},
      {"empty entries", ";;C:\\DOS;;C:\\UTIL;", true, "C:\\UTIL\\kestrane.cfg"},
      {"host list", "\\DOS:\\UTIL", true, "\\UTIL\\kestrane.cfg"},
      // Joined as a setting is: a host directory takes the host's separator.
      {"host list of host paths", "/usr/bin:/UTIL", true, "/UTIL/kestrane.cfg"},
      {"trailing separator", "C:\\UTIL\\", true, "C:\\UTIL\\kestrane.cfg"},
      {"relative entry", "FD;UTIL", true, "UTIL\\kestrane.cfg"},
      {"a space splits an entry", "C:\\DOS C:\\UTIL", true, "C:\\UTIL\\kestrane.cfg"},
      {"not on the path", "C:\\DOS;C:\\FD", false, "kestrane.cfg"},
      {"no PATH", "", false, "kestrane.cfg"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.label);
    MemoryDos& dos = dos_;
    dos.AddFile("C:\\UTIL\\KESTRANE.CFG", "");
    dos.SetEnvironment("PATH", c.path);
    std::string name = "kestrane.cfg";
    EXPECT_EQ(LocateOnPath(dos, name), c.found);
    EXPECT_EQ(name, c.result);
  }
}

// A FIFO or a device of the name (a configuration named /dev/zero) is passed over as a
// directory is: reading it would never end.
TEST_F(LocateOnPathTest, PassesOverAnEntryThatIsNoRegularFile) {
  dos_.AddSpecialEntry("C:\\FD\\KESTRANE.CFG");
  dos_.SetCurrentDirectory("\\FD");
  std::string name = "KESTRANE.CFG";
  // No PATH is set yet, so the special entry is the only candidate and the search must fail.
  EXPECT_FALSE(LocateOnPath(dos_, name));
  EXPECT_EQ(name, "KESTRANE.CFG");
  dos_.AddFile("C:\\UTIL\\KESTRANE.CFG", "");
  dos_.SetEnvironment("PATH", "C:\\UTIL");
  // The same name is searched again with the special entry still in the current directory: it must
  // not end the search, which goes on to the PATH.
  EXPECT_TRUE(LocateOnPath(dos_, name));
  EXPECT_EQ(name, "C:\\UTIL\\KESTRANE.CFG");
}

// Puts a directory of the name at both stages, in the current directory and in the first PATH
// entry, so that each stage has to pass it over before the file in C:\UTIL is reached.
TEST_F(LocateOnPathTest, ADirectoryOfTheNameIsNoFile) {
  dos_.AddDirectory("C:\\FD\\MOVER");
  dos_.AddDirectory("C:\\DOS\\MOVER");
  dos_.AddFile("C:\\UTIL\\MOVER", "");
  dos_.SetCurrentDirectory("\\FD");
  dos_.SetEnvironment("PATH", "C:\\DOS;C:\\UTIL");
  std::string name = "MOVER";
  EXPECT_TRUE(LocateOnPath(dos_, name));
  EXPECT_EQ(name, "C:\\UTIL\\MOVER");
}

// The 40 missing directories take 10 * 12 + 30 * 13 = 510 characters, so "C:\UTIL" begins well
// past the 255th. A PATH cut to a Line would lose the only directory that holds the file.
TEST_F(LocateOnPathTest, SearchesAPathLongerThanAText) {
  std::string path;
  for (int i = 0; i < 40; ++i) {
    path += "C:\\NOWHERE" + std::to_string(i) + ";";
  }
  path += "C:\\UTIL";
  // Stops the test if the list ever becomes too short to prove anything.
  ASSERT_GT(path.size(), 255U);
  dos_.AddFile("C:\\UTIL\\MOVE.EXE", "");
  dos_.SetEnvironment("PATH", path);
  std::string name = "MOVE.EXE";
  EXPECT_TRUE(LocateOnPath(dos_, name));
  EXPECT_EQ(name, "C:\\UTIL\\MOVE.EXE");
}

}  // namespace
}  // namespace kestrane::run
