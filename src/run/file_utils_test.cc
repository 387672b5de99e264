#include "run/file_utils.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/dos_test_machines.h"
#include "platform/memory_dos.h"
#include "platform/posix_dos.h"
#include "run/run_end.h"

namespace kestrane::run {
namespace {

using platform::DosOp;
using platform::MemoryDos;

// Content whose bytes differ from block to block, so a block copied twice or out of order
// shows.
std::string Pattern(std::size_t size) {
  std::string content(size, '\0');
  for (std::size_t i = 0; i < size; ++i) {
    content[i] = static_cast<char>((i * 7 + i / 2048) % 251);
  }
  return content;
}

// The handle the next open gets: the first file handle exactly when nothing is left open.
platform::FileHandle NextHandle(MemoryDos& dos) {
  if (!dos.Exists("C:\\PROBE")) {
    dos.AddFile("C:\\PROBE", "");
  }
  platform::FileHandle handle = 0;
  EXPECT_EQ(dos.Open("C:\\PROBE", platform::OpenMode::Read, handle), platform::kNoError);
  EXPECT_EQ(dos.Close(handle), platform::kNoError);
  return handle;
}

bool Opened(const MemoryDos& dos, const std::string& path) {
  for (const std::string& call : dos.Calls()) {
    if (call == "Open " + path) {
      return true;
    }
  }
  return false;
}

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

TEST(CopyFileData, CopiesEveryByteInBlocks) {
  const std::size_t kSizes[] = {0, 1, 2047, 2048, 2049, 4096, 10000};
  for (const std::size_t size : kSizes) {
    SCOPED_TRACE(std::to_string(size) + " bytes");
    MemoryDos dos;
    const std::string content = Pattern(size);
    dos.AddFile("C:\\FD\\IN\\A.ZIP", content, platform::kArchive | platform::kReadOnly);
    dos.AddDirectory("C:\\BAD");
    EXPECT_EQ(CopyFileData(dos, "C:\\FD\\IN\\A.ZIP", "C:\\BAD\\A.ZIP"), CopyResult::Copied);
    EXPECT_EQ(dos.Content("C:\\BAD\\A.ZIP"), content);
    EXPECT_EQ(dos.Content("C:\\FD\\IN\\A.ZIP"), content);
    // The copy is a new file: the source's read-only bit does not travel with it.
    EXPECT_EQ(dos.AttributesOf("C:\\BAD\\A.ZIP"), platform::kArchive);
    EXPECT_EQ(NextHandle(dos), platform::kFirstFileHandle);
  }
}

TEST(CopyFileData, NeverReplacesAnExistingTarget) {
  MemoryDos dos;
  dos.AddFile("C:\\IN\\A.ZIP", "new");
  dos.AddFile("C:\\BAD\\A.ZIP", "an older and longer file");
  EXPECT_EQ(CopyFileData(dos, "C:\\IN\\A.ZIP", "C:\\BAD\\A.ZIP"), CopyResult::TargetNotCreated);
  EXPECT_EQ(dos.Content("C:\\BAD\\A.ZIP"), "an older and longer file");
  EXPECT_EQ(NextHandle(dos), platform::kFirstFileHandle);
}

TEST(CopyFileData, RefusesToCopyAFileOntoItself) {
  struct Case {
    std::string source;
    std::string target;
  };
  const Case kCases[] = {
      {"C:\\FD\\IN\\A.ZIP", "C:\\FD\\IN\\A.ZIP"},  // the same text
      {"C:\\FD\\IN\\A.ZIP", "c:\\fd\\in\\a.zip"},  // another letter case
      {"C:\\FD\\IN\\A.ZIP", "C:\\FD\\.\\IN\\A.ZIP"},
      {"C:\\FD\\IN\\A.ZIP", "C:\\FD\\OUT\\..\\IN\\A.ZIP"},
      {"C:\\FD\\IN\\A.ZIP", "A.ZIP"},  // relative to the current directory
      {"\\FD\\IN\\A.ZIP", "C:\\FD\\IN\\A.ZIP"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.source + " -> " + c.target);
    MemoryDos dos;
    dos.AddFile("C:\\FD\\IN\\A.ZIP", Pattern(3000));
    dos.AddDirectory("C:\\FD\\OUT");
    dos.SetCurrentDirectory("\\FD\\IN");
    EXPECT_EQ(CopyFileData(dos, c.source, c.target), CopyResult::SameName);
    EXPECT_EQ(dos.Content("C:\\FD\\IN\\A.ZIP"), Pattern(3000));
    EXPECT_FALSE(Opened(dos, c.source));
    EXPECT_EQ(NextHandle(dos), platform::kFirstFileHandle);
  }
}

TEST(CopyFileData, AMissingSourceCreatesNoTarget) {
  MemoryDos dos;
  dos.AddDirectory("C:\\BAD");
  EXPECT_EQ(CopyFileData(dos, "C:\\IN\\A.ZIP", "C:\\BAD\\A.ZIP"), CopyResult::SourceNotOpened);
  EXPECT_FALSE(dos.Exists("C:\\BAD\\A.ZIP"));
  EXPECT_EQ(NextHandle(dos), platform::kFirstFileHandle);
}

TEST(CopyFileData, AnUncreatableTargetClosesTheSource) {
  struct Case {
    std::string label;
    std::string target;
    bool refuse_create;
  };
  const Case kCases[] = {
      {"create refused", "C:\\BAD\\A.ZIP", true},
      {"missing directory", "C:\\NONE\\A.ZIP", false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.label);
    MemoryDos dos;
    dos.AddFile("C:\\IN\\A.ZIP", "data");
    dos.AddDirectory("C:\\BAD");
    if (c.refuse_create) {
      dos.FailNext(DosOp::Create, platform::kAccessDenied);
    }
    EXPECT_EQ(CopyFileData(dos, "C:\\IN\\A.ZIP", c.target), CopyResult::TargetNotCreated);
    EXPECT_FALSE(dos.Exists(c.target));
    EXPECT_EQ(dos.Content("C:\\IN\\A.ZIP"), "data");
    EXPECT_EQ(NextHandle(dos), platform::kFirstFileHandle);
  }
}

TEST(CopyFileData, AFullDiskLeavesNoPartialTarget) {
  MemoryDos dos;
  const std::string content = Pattern(5000);
  dos.AddFile("C:\\IN\\A.ZIP", content);
  dos.AddDirectory("C:\\BAD");
  dos.SetFreeSpace('C', 3000);
  EXPECT_EQ(CopyFileData(dos, "C:\\IN\\A.ZIP", "C:\\BAD\\A.ZIP"), CopyResult::ShortWrite);
  EXPECT_FALSE(dos.Exists("C:\\BAD\\A.ZIP"));
  EXPECT_EQ(dos.Content("C:\\IN\\A.ZIP"), content);
  EXPECT_EQ(NextHandle(dos), platform::kFirstFileHandle);
}

TEST(CopyFileData, AnIoErrorOnceBothAreOpenEndsTheRun) {
  struct Case {
    std::string label;
    DosOp op;
    std::uint16_t code;
  };
  const Case kCases[] = {
      {"read", DosOp::Read, kDiskReadError},
      {"write", DosOp::Write, kDiskWriteError},
      {"flush", DosOp::Flush, kDiskWriteError},  // a copy not on the disk is no copy
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.label);
    MemoryDos dos;
    dos.AddFile("C:\\IN\\A.ZIP", Pattern(5000));
    dos.AddDirectory("C:\\BAD");
    if (c.op == DosOp::Read) {
      dos.FailReadAfter("C:\\IN\\A.ZIP", 2048, platform::kReadFault);
    } else {
      dos.FailNext(c.op, platform::kWriteFault);
    }
    try {
      (void)CopyFileData(dos, "C:\\IN\\A.ZIP", "C:\\BAD\\A.ZIP");
      ADD_FAILURE() << "the copy returned";
    } catch (const RunEnd& end) {
      EXPECT_TRUE(end.RunTimeError);
      EXPECT_EQ(end.ErrorCode, c.code);
    }
    EXPECT_EQ(dos.Content("C:\\IN\\A.ZIP"), Pattern(5000));
    EXPECT_FALSE(dos.Exists("C:\\BAD\\A.ZIP"));              // no partial copy stays behind
    EXPECT_EQ(NextHandle(dos), platform::kFirstFileHandle);  // both closed first
  }
}

TEST(CopyFileData, AFailedCloseEndsTheRunWithItsCode) {
  MemoryDos dos;
  dos.AddFile("C:\\IN\\A.ZIP", "data");
  dos.AddDirectory("C:\\BAD");
  dos.FailNext(DosOp::Close, "C:\\BAD\\A.ZIP", platform::kInvalidHandle);
  try {
    (void)CopyFileData(dos, "C:\\IN\\A.ZIP", "C:\\BAD\\A.ZIP");
    ADD_FAILURE() << "the copy returned";
  } catch (const RunEnd& end) {
    EXPECT_EQ(end.ErrorCode, platform::kInvalidHandle);
  }
  EXPECT_FALSE(dos.Exists("C:\\BAD\\A.ZIP"));
}

TEST(CopyFileData, CopiesOnTheHost) {
  platform::testing::TempDirectory root;
  platform::testing::ScopedVariable drive("KESTRANE_DRIVE_C", root.path().string());
  std::filesystem::create_directories(root.path() / "IN");
  std::filesystem::create_directories(root.path() / "BAD");
  const std::string content = Pattern(5000);
  {
    std::ofstream out(root.path() / "IN" / "A.ZIP", std::ios::binary);
    out << content;
  }
  auto read_back = [](const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  };
  platform::PosixDos dos;
  EXPECT_EQ(CopyFileData(dos, "C:\\IN\\A.ZIP", "C:\\BAD\\A.ZIP"), CopyResult::Copied);
  EXPECT_EQ(read_back(root.path() / "BAD" / "A.ZIP"), content);
  // BAD_DIR spelt as the inbound directory another way must not empty the source.
  EXPECT_EQ(CopyFileData(dos, "C:\\IN\\A.ZIP", "C:/in/./a.zip"), CopyResult::SameName);
  EXPECT_EQ(CopyFileData(dos, "C:\\IN\\A.ZIP", root.path().string() + "/IN/A.ZIP"),
            CopyResult::SameName);
  EXPECT_EQ(read_back(root.path() / "IN" / "A.ZIP"), content);
  EXPECT_EQ(CopyFileData(dos, "C:\\IN\\NONE.ZIP", "C:\\BAD\\NONE.ZIP"),
            CopyResult::SourceNotOpened);
  EXPECT_FALSE(std::filesystem::exists(root.path() / "BAD" / "NONE.ZIP"));
}

TEST(PathParts, SplitAtTheLastSeparatorOrColon) {
  struct Case {
    std::string path;
    std::string drive;
    std::string name_stem;
    std::string extension;
  };
  const std::string long_directory(100, 'D');
  const std::string long_name(70, 'N');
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
      {"/", "A.PKT", "//A.PKT"},  // taken as it stands: the host reads "//" as "/"
      {"", "A.PKT", "\\A.PKT"},   // no "/" at all
      {"relative/dir", "x.zip", "relative/dir/x.zip"},
      {long_directory, "LONGNAME.PKT", long_directory + "/LONGNAME.PKT"},  // kept whole
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE("'" + c.setting + "' + '" + c.name + "'");
    EXPECT_EQ(JoinSettingPath(c.setting, c.name), c.path);
  }
}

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
      {"trailing separator", "C:\\UTIL\\", true, "C:\\UTIL\\\\kestrane.cfg"},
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
  EXPECT_FALSE(LocateOnPath(dos_, name));
  EXPECT_EQ(name, "KESTRANE.CFG");
  dos_.AddFile("C:\\UTIL\\KESTRANE.CFG", "");
  dos_.SetEnvironment("PATH", "C:\\UTIL");
  EXPECT_TRUE(LocateOnPath(dos_, name));
  EXPECT_EQ(name, "C:\\UTIL\\KESTRANE.CFG");
}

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

TEST_F(LocateOnPathTest, SearchesAPathLongerThanAText) {
  std::string path;
  for (int i = 0; i < 40; ++i) {
    path += "C:\\NOWHERE" + std::to_string(i) + ";";
  }
  path += "C:\\UTIL";
  ASSERT_GT(path.size(), 255U);
  dos_.AddFile("C:\\UTIL\\MOVE.EXE", "");
  dos_.SetEnvironment("PATH", path);
  std::string name = "MOVE.EXE";
  EXPECT_TRUE(LocateOnPath(dos_, name));
  EXPECT_EQ(name, "C:\\UTIL\\MOVE.EXE");
}

TEST(Tones, SoundTheirFrequenciesForTheirTimesThenSilence) {
  MemoryDos single;
  SingleTone(single);
  EXPECT_EQ(single.Tones(), (std::vector<platform::Tone>{{700, 100}, {0, 0}}));
  MemoryDos two;
  DoubleTone(two);
  EXPECT_EQ(two.Tones(), (std::vector<platform::Tone>{{800, 150}, {600, 100}, {0, 0}}));
}

}  // namespace
}  // namespace kestrane::run
