#include "run/file_copy.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/memory_dos.h"
#include "platform/posix_dos.h"
#include "run/run_end.h"
#include "support/dos_test_machines.h"
#include "support/rig.h"

namespace kestrane::run {
namespace {

using platform::DosOp;
using platform::MemoryDos;
using testing::EndOf;

constexpr std::string_view kTemporary = "C:\\BAD\\.kestrane-copy-1";

// Content whose bytes differ from block to block, so a block copied twice or out of order
// shows.
std::string Pattern(std::size_t size) {
  std::string content(size, '\0');
  for (std::size_t i = 0; i < size; ++i) {
    // The factor 7 makes neighbouring bytes differ, and i / 2048 adds one more for each further
    // block. Byte 0 is 0, while byte 2048, the first of the second block, is (14336 + 1) % 251 =
    // 30, so the first block written twice would not compare equal.
    content[i] = static_cast<char>((i * 7 + i / 2048) % 251);
  }
  return content;
}

// The handle the next open gets: the first file handle exactly when nothing is left open.
platform::FileHandle NextHandle(MemoryDos& dos) {
  // The probe is added on the first call for a disk and reused after that.
  if (!dos.Exists("C:\\PROBE")) {
    dos.AddFile("C:\\PROBE", "");
  }
  platform::FileHandle handle = 0;
  EXPECT_EQ(dos.Open("C:\\PROBE", platform::OpenMode::Read, handle), platform::kNoError);
  // The probe must be closed again, or it would itself hold the handle that a later call expects
  // to get.
  EXPECT_EQ(dos.Close(handle), platform::kNoError);
  return handle;
}

// Searches the disk's call log for an entry equal to "Open " and the path. The comparison is
// exact, so another spelling or letter case of the same file does not match.
bool Opened(const MemoryDos& dos, const std::string& path) {
  for (const std::string& call : dos.Calls()) {
    if (call == "Open " + path) {
      return true;
    }
  }
  return false;
}

TEST(CopyFileData, CopiesEveryByteInBlocks) {
  // The sizes lie around the 2,048-byte block: nothing at all, a block one byte short, an exact
  // block, a block and one byte, two exact blocks, and 10000, which is four blocks and a rest of
  // 1808.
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
  EXPECT_EQ(dos.Names("C:\\BAD"), std::vector<std::string>{"A.ZIP"});  // nothing was copied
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
    // The current directory gives the bare "A.ZIP" its meaning; without it that case would name a
    // file in another directory and would not be a copy onto itself.
    dos.SetCurrentDirectory("\\FD\\IN");
    EXPECT_EQ(CopyFileData(dos, c.source, c.target), CopyResult::SameName);
    EXPECT_EQ(dos.Content("C:\\FD\\IN\\A.ZIP"), Pattern(3000));
    // SameName has to be decided from the names alone, before the source is opened.
    EXPECT_FALSE(Opened(dos, c.source));
    EXPECT_EQ(NextHandle(dos), platform::kFirstFileHandle);
  }
}

TEST(CopyFileData, AMissingSourceCreatesNoTarget) {
  MemoryDos dos;
  // The target's directory exists, so the target could have been created; that it is absent shows
  // the source is opened first.
  dos.AddDirectory("C:\\BAD");
  EXPECT_EQ(CopyFileData(dos, "C:\\IN\\A.ZIP", "C:\\BAD\\A.ZIP"), CopyResult::SourceNotOpened);
  EXPECT_FALSE(dos.Exists("C:\\BAD\\A.ZIP"));
  EXPECT_EQ(NextHandle(dos), platform::kFirstFileHandle);
}

// Reaches TargetNotCreated in two ways, by a refusal in a directory that exists and by a directory
// that does not. The source is already open at that point, so the handle check at the end is what
// proves that it was closed.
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
  EXPECT_EQ(dos.Names("C:\\BAD"), std::vector<std::string>{});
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
    const RunEnd end = EndOf([&] { (void)CopyFileData(dos, "C:\\IN\\A.ZIP", "C:\\BAD\\A.ZIP"); });
    EXPECT_TRUE(end.RunTimeError);
    EXPECT_EQ(end.ErrorCode, c.code);
    EXPECT_EQ(dos.Content("C:\\IN\\A.ZIP"), Pattern(5000));
    EXPECT_EQ(dos.Names("C:\\BAD"), std::vector<std::string>{});  // no partial copy stays
    EXPECT_EQ(NextHandle(dos), platform::kFirstFileHandle);       // both closed first
  }
}

TEST(CopyFileData, AFailedCloseEndsTheRunWithItsCode) {
  MemoryDos dos;
  dos.AddFile("C:\\IN\\A.ZIP", "data");
  dos.AddDirectory("C:\\BAD");
  dos.FailNext(DosOp::Close, kTemporary, platform::kInvalidHandle);
  const RunEnd end = EndOf([&] { (void)CopyFileData(dos, "C:\\IN\\A.ZIP", "C:\\BAD\\A.ZIP"); });
  EXPECT_EQ(end.ErrorCode, platform::kInvalidHandle);
  EXPECT_EQ(dos.Names("C:\\BAD"), std::vector<std::string>{});
}

// The copy is written under the run's temporary name beside the target and given the
// target's name only once it is whole and on the disk, so that nothing under a real name is
// ever half written; the name is committed before the caller may delete the source.
TEST(CopyFileData, WritesUnderATemporaryNameAndThenRenames) {
  MemoryDos dos;
  dos.SetProcessId(4711);
  dos.AddFile("C:\\IN\\A.ZIP", Pattern(5000));
  dos.AddDirectory("C:\\BAD");
  EXPECT_EQ(CopyTemporaryPath(dos, "C:\\BAD\\A.ZIP"), "C:\\BAD\\.kestrane-copy-4711");
  EXPECT_EQ(CopyFileData(dos, "C:\\IN\\A.ZIP", "C:\\BAD\\A.ZIP"), CopyResult::Copied);
  std::vector<std::string> changes;
  for (const std::string& call : dos.Calls()) {
    if (call.starts_with("CreateNew ") || call.starts_with("Rename ") ||
        call.starts_with("Delete ")) {
      changes.push_back(call);
    }
  }
  EXPECT_EQ(changes,
            (std::vector<std::string>{"CreateNew C:\\BAD\\.kestrane-copy-4711",
                                      "Rename C:\\BAD\\.kestrane-copy-4711 C:\\BAD\\A.ZIP"}));
  EXPECT_EQ(dos.CommittedNames(), std::vector<std::string>{"C:\\BAD\\A.ZIP"});
  EXPECT_EQ(dos.Names("C:\\BAD"), std::vector<std::string>{"A.ZIP"});
  EXPECT_EQ(dos.Content("C:\\BAD\\A.ZIP"), Pattern(5000));
}

TEST(CopyTemporaryPath, StandsInTheTargetsFolderAsTheTargetNamesIt) {
  struct Case {
    std::string target;
    std::string temporary;
  };
  const Case kCases[] = {
      {"C:\\BAD\\A.ZIP", "C:\\BAD\\.kestrane-copy-1"},
      {"/srv/fido/bad/a.zip", "/srv/fido/bad/.kestrane-copy-1"},
      {"BAD\\A.ZIP", "BAD\\.kestrane-copy-1"},
      {"C:A.ZIP", "C:.kestrane-copy-1"},
      {"A.ZIP", ".kestrane-copy-1"},
  };
  MemoryDos dos;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.target);
    EXPECT_EQ(CopyTemporaryPath(dos, c.target), c.temporary);
  }
}

// The target's name refused at the last step (taken in the meantime): the whole copy goes
// again, the other entry keeps its name, and the source is where it was.
TEST(CopyFileData, ARenameRefusedAtTheEndLeavesNoTemporary) {
  MemoryDos dos;
  dos.AddFile("C:\\IN\\A.ZIP", "data");
  dos.AddDirectory("C:\\BAD");
  dos.FailNext(DosOp::Rename, kTemporary, platform::kAccessDenied);
  EXPECT_EQ(CopyFileData(dos, "C:\\IN\\A.ZIP", "C:\\BAD\\A.ZIP"), CopyResult::TargetNotCreated);
  EXPECT_EQ(dos.Names("C:\\BAD"), std::vector<std::string>{});
  EXPECT_EQ(dos.Content("C:\\IN\\A.ZIP"), "data");
  EXPECT_EQ(NextHandle(dos), platform::kFirstFileHandle);
}

// A name the disk would not commit ends the run before the source can go: the copy is whole
// under its name, and the source is still there.
TEST(CopyFileData, ANameNotCommittedEndsTheRunWithBothKept) {
  MemoryDos dos;
  dos.AddFile("C:\\IN\\A.ZIP", "data");
  dos.AddDirectory("C:\\BAD");
  dos.FailNext(DosOp::CommitName, platform::kWriteFault);
  const RunEnd end = EndOf([&] { (void)CopyFileData(dos, "C:\\IN\\A.ZIP", "C:\\BAD\\A.ZIP"); });
  EXPECT_EQ(end.ErrorCode, kDiskWriteError);
  EXPECT_EQ(dos.Content("C:\\BAD\\A.ZIP"), "data");
  EXPECT_EQ(dos.Content("C:\\IN\\A.ZIP"), "data");
  EXPECT_EQ(NextHandle(dos), platform::kFirstFileHandle);
}

// A leftover goes only when everything about it says it is one: the name of a temporary,
// the run's own user, and a writer that is gone (or is this run, which copies nothing yet).
TEST(RemoveLeftoverCopies, TakesOnlyTheTemporariesOfRunsThatAreGone) {
  struct Case {
    std::string name;
    bool removed;
  };
  const Case kCases[] = {
      {".kestrane-copy-4242", true},   // its run was killed
      {".kestrane-copy-1", true},      // this run's id, left by a run before it
      {".kestrane-copy-777", false},   // a run that still copies
      {".kestrane-copy-9999", false},  // another user's
      {".kestrane-copy-", false},      // no id
      {".kestrane-copy-012", false},   // no id as this program writes one
      {".kestrane-copy-12x", false},   // not a temporary of this program
      {".kestrane-copy-99999999999", false},
      {"kestrane-copy-4242", false},
      {"A.ZIP", false},
  };
  MemoryDos dos;
  dos.StartProcess(777);
  for (const Case& c : kCases) {
    dos.AddFile("C:\\BAD\\" + c.name, "partial");
  }
  dos.AddSpecialEntry("C:\\BAD\\.kestrane-copy-5151");  // a link is nobody's copy
  dos.SetOwnedByAnotherUser("C:\\BAD\\.kestrane-copy-9999");
  RemoveLeftoverCopies(dos, "C:\\BAD");
  const std::vector<std::string> names = dos.Names("C:\\BAD");
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(std::find(names.begin(), names.end(), c.name) == names.end(), c.removed);
  }
  EXPECT_TRUE(dos.Exists("C:\\BAD\\.kestrane-copy-5151"));
  // A folder that is not there has no leftovers.
  RemoveLeftoverCopies(dos, "C:\\NONE");
}

TEST(CopyFileData, CopiesOnTheHost) {
  testing::HostDriveC root;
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

// The copy hands every block it wrote to its watcher, so that a digest needs no second
// reading of the file.

TEST(CopyFileData, HandsEveryWrittenBlockToItsWatcherInOrder) {
  struct Case {
    std::string name;
    std::size_t size;
  };
  // The last case is 5 * 2048 + 17 = 10257 bytes, five full blocks and a short one. The empty file
  // must give an empty text and still end as Copied.
  const Case kCases[] = {
      {"empty", 0},
      {"one block", kCopyBlockSize},
      {"a block and a byte", kCopyBlockSize + 1},
      {"many blocks", 5 * kCopyBlockSize + 17},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    platform::MemoryDos dos;
    std::string content;
    for (std::size_t i = 0; i < c.size; ++i) {
      // The alphabet does not divide the block: 2048 % 26 is 20, so the second block starts with
      // 'u' and blocks handed over in the wrong order would show.
      content += static_cast<char>('a' + i % 26);
    }
    dos.AddFile("C:\\IN\\A.PKT", content);
    dos.AddDirectory("C:\\BAD");
    std::string seen;
    EXPECT_EQ(CopyFileData(dos, "C:\\IN\\A.PKT", "C:\\BAD\\A.PKT",
                           [&seen](std::string_view block) { seen += block; }),
              CopyResult::Copied);
    // Joining the blocks proves their order and that none is lost or repeated; it does not fix
    // where one block ends and the next begins.
    EXPECT_EQ(seen, content);
    EXPECT_EQ(dos.Content("C:\\BAD\\A.PKT"), content);
  }
}

}  // namespace
}  // namespace kestrane::run
