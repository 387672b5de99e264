// Inputs the fuzzer found, kept as ordinary cases.
#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include "logscan/line_reader.h"
#include "platform/memory_dos.h"

namespace kestrane::logscan {
namespace {

constexpr std::string_view kLog = "C:\\FD\\FD.LOG";

// A last block that holds only the Ctrl-Z mark is a read that delivers nothing. The reader
// then stands at that block's start: before, it kept the offset of the block before and
// put Position past the end of the file.
TEST(LineReaderRegression, PositionStaysInTheFileAfterABlockOfACtrlZAlone) {
  struct Case {
    std::string content;
    std::size_t block_size;
  };
  const Case kCases[] = {
      {"AB\r\x1a", 3},
      {"-\x1a-\x9b\x1a\r\x1a", 2},
      {std::string(16383, 'a') + "\r\x1a", 16384},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.block_size);
    platform::MemoryDos dos;
    dos.AddFile(kLog, c.content);
    std::vector<char> buffer(c.block_size);
    LineReader reader(dos, kLog, buffer);
    Line line;
    ASSERT_TRUE(reader.ReadLine(line));
    EXPECT_FALSE(reader.ReadLine(line));
    EXPECT_EQ(reader.Status(), kReaderEndOfFile);
    EXPECT_LE(reader.Position(), c.content.size());
    EXPECT_EQ(reader.FileSize(), c.content.size());
    EXPECT_LE(reader.Position(), c.content.size());
    EXPECT_FALSE(reader.ReadLine(line));
  }
}

// A Seek to the end of a log whose size is a multiple of the block size reads nothing. The
// reader stands at the end; before, Position named the start of the last block, and a
// FileSize, which seeks back to Position, delivered that block again.
TEST(LineReaderRegression, FileSizeAtTheEndDeliversNothingAgain) {
  struct Case {
    std::string content;
    std::size_t block_size;
  };
  const Case kCases[] = {
      {std::string("\0\n\xff\n\n\xd4\n/\nffffffff"), 1},
      {"AB\r\nCD", 3},
      {std::string(16382, 'a') + "\r\n" + std::string(16384, 'b'), 16384},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.block_size);
    platform::MemoryDos dos;
    dos.AddFile(kLog, c.content);
    std::vector<char> buffer(c.block_size);
    LineReader reader(dos, kLog, buffer);
    Line line;
    while (reader.ReadLine(line)) {
    }
    EXPECT_EQ(reader.Position(), c.content.size());
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(reader.FileSize(), c.content.size());
      EXPECT_EQ(reader.Position(), c.content.size());
    }
    EXPECT_FALSE(reader.ReadLine(line));
    reader.Seek(c.content.size());
    EXPECT_EQ(reader.Position(), c.content.size());
    EXPECT_EQ(reader.FileSize(), c.content.size());
    EXPECT_FALSE(reader.ReadLine(line));
  }
}

}  // namespace
}  // namespace kestrane::logscan
