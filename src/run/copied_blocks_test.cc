// The copy hands every block it wrote to its watcher, so that a digest needs no second
// reading of the file.
#include <gtest/gtest.h>

#include <string>

#include "platform/memory_dos.h"
#include "run/file_utils.h"

namespace kestrane::run {
namespace {

TEST(CopyFileData, HandsEveryWrittenBlockToItsWatcherInOrder) {
  struct Case {
    std::string name;
    std::size_t size;
  };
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
      content += static_cast<char>('a' + i % 26);
    }
    dos.AddFile("C:\\IN\\A.PKT", content);
    dos.AddDirectory("C:\\BAD");
    std::string seen;
    EXPECT_EQ(CopyFileData(dos, "C:\\IN\\A.PKT", "C:\\BAD\\A.PKT",
                           [&seen](std::string_view block) { seen += block; }),
              CopyResult::Copied);
    EXPECT_EQ(seen, content);
    EXPECT_EQ(dos.Content("C:\\BAD\\A.PKT"), content);
  }
}

}  // namespace
}  // namespace kestrane::run
