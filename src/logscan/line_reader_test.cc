#include "logscan/line_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "logscan/binkd_log.h"
#include "platform/memory_dos.h"

namespace kestrane::logscan {
namespace {

constexpr std::string_view kLog = "C:\\FD\\FD.LOG";

struct ReadResult {
  std::vector<std::string> lines;
  std::int16_t final_status = 0;
};

ReadResult ReadAll(LineReader& reader) {
  ReadResult result;
  Line line;
  while (reader.ReadLine(line)) {
    result.lines.push_back(line.str());
  }
  result.final_status = reader.Status();
  return result;
}

ReadResult ReadFile(std::string_view content, std::size_t buffer_size) {
  platform::MemoryDos dos;
  dos.AddFile(kLog, content);
  std::vector<char> buffer(buffer_size);
  LineReader reader(dos, kLog, buffer);
  EXPECT_EQ(reader.Status(), 0);
  return ReadAll(reader);
}

TEST(LineReader, DeliversLinesByTheCarriageReturnRules) {
  struct Case {
    std::string name;
    std::string content;
    std::vector<std::string> lines;
  };
  const std::string long_line(300, 'x');
  const Case kCases[] = {
      {"two lines", "A\r\nB\r\n", {"A", "B"}},
      {"last line without CR", "A\r\nB", {"A", "B"}},
      {"empty file", "", {}},
      {"only Ctrl-Z", "\x1a", {}},
      {"Ctrl-Z after the last line", "A\r\n\x1a", {"A"}},
      {"two empty lines", "\r\n\r\n", {"", ""}},
      {"lone CR ends a line", "A\rB\r", {"A", "B"}},
      {"300 characters", long_line + "\r\nnext\r\n", {std::string(255, 'x'), "next"}},
      {"NULs and high bytes",
       std::string("a\0b\xff\x80", 5) + "\r\n",
       {std::string("a\0b\xff\x80", 5)}},
      {"no CR at all", "only text, no line end", {"only text, no line end"}},
  };
  // Each file at several block sizes: every chunk boundary, a CR LF split between two
  // blocks among them, has to give the same lines.
  for (const Case& c : kCases) {
    for (const std::size_t size : {1, 2, 3, 5, 16384}) {
      SCOPED_TRACE(c.name + ", buffer " + std::to_string(size));
      const ReadResult result = ReadFile(c.content, size);
      EXPECT_EQ(result.lines, c.lines);
      EXPECT_EQ(result.final_status, kReaderEndOfFile);
    }
  }
}

TEST(LineReader, EndsTheLinesOfABinkdLogAtLineFeeds) {
  struct Case {
    std::string name;
    std::string content;
    std::vector<std::string> lines;
  };
  const std::string long_line(300, 'x');
  const Case kCases[] = {
      {"two lines", "A\nB\n", {"A", "B"}},
      {"CR LF keeps its CR", "A\r\nB\r\n", {"A\r", "B\r"}},
      {"a lone CR ends no line", "A\rB\n", {"A\rB"}},
      {"last line without LF", "A\nB", {"A", "B"}},
      {"empty lines", "\n\nA\n", {"", "", "A"}},
      {"empty file", "", {}},
      {"Ctrl-Z after the last line", "A\n\x1a", {"A"}},
      {"300 characters", long_line + "\nnext\n", {std::string(255, 'x'), "next"}},
  };
  for (const Case& c : kCases) {
    for (const std::size_t size : {1, 2, 3, 5, 16384}) {
      SCOPED_TRACE(c.name + ", buffer " + std::to_string(size));
      platform::MemoryDos dos;
      dos.AddFile(kLog, c.content);
      std::vector<char> buffer(size);
      LineReader reader(dos, kLog, buffer, nullptr, LineEnd::LineFeed);
      const ReadResult result = ReadAll(reader);
      EXPECT_EQ(result.lines, c.lines);
      EXPECT_EQ(result.final_status, kReaderEndOfFile);
    }
  }
}

TEST(LineReader, DropsTheLineFeedOfACrLfSplitBetweenBlocks) {
  // Block size 4: "abc\r" | "\ndef" | "\r\n".
  EXPECT_EQ(ReadFile("abc\r\ndef\r\n", 4).lines, (std::vector<std::string>{"abc", "def"}));
}

TEST(LineReader, AppliesTheBlockRulesAtEveryBlock) {
  struct Case {
    std::string name;
    std::string content;
    std::size_t buffer_size;
    std::vector<std::string> lines;
  };
  const Case kCases[] = {
      // A Ctrl-Z that ends a read is no data, wherever it falls.
      {"Ctrl-Z ending a middle block",
       "AB\x1a"
       "CD\r\n",
       3,
       {"ABCD"}},
      {"Ctrl-Z not ending a block",
       "AB\x1a"
       "CD\r\n",
       4,
       {"AB\x1a"
        "C"
        "D"}},
      // A LF that opens a block is dropped even without a CR before it.
      {"LF opening a block", "AB\nC\r\n", 2, {"ABC"}},
      {"lone LF inside a line", "A\nB\r\n", 16384, {"A\nB"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ReadFile(c.content, c.buffer_size).lines, c.lines);
  }
}

TEST(LineReader, CutsLongLinesAcrossBlocksAndGoesOnAfterThem) {
  const std::string line(100'000, 'y');
  for (const std::size_t size : {7, 16384}) {
    SCOPED_TRACE(size);
    const ReadResult result = ReadFile(line + "\r\nZ\r\n" + line, size);
    ASSERT_EQ(result.lines.size(), 3u);
    EXPECT_EQ(result.lines[0], std::string(255, 'y'));
    EXPECT_EQ(result.lines[1], "Z");
    EXPECT_EQ(result.lines[2], std::string(255, 'y'));
  }
}

TEST(LineReader, TellsWhichLinesItHadToCut) {
  struct Case {
    std::string name;
    std::string content;
    std::vector<bool> cut;
  };
  const Case kCases[] = {
      {"254, 255 and 256 characters",
       std::string(254, 'a') + "\r\n" + std::string(255, 'b') + "\r\n" + std::string(256, 'c') +
           "\r\n" + "short\r\n",
       {false, false, true, false}},
      {"the line feed of a CR LF does not count",
       "x\r\n" + std::string(255, 'a') + "\r\n",
       {false, false}},
      {"a last line without CR", "x\r\n" + std::string(400, 'a'), {false, true}},
      {"an empty line after a cut one", std::string(300, 'a') + "\r\r", {true, false}},
  };
  for (const Case& c : kCases) {
    for (const std::size_t size : {1, 2, 7, 64, 255, 256, 257, 16384}) {
      SCOPED_TRACE(c.name + ", buffer " + std::to_string(size));
      platform::MemoryDos dos;
      dos.AddFile(kLog, c.content);
      std::vector<char> buffer(size);
      LineReader reader(dos, kLog, buffer);
      std::vector<bool> cut;
      Line line;
      while (reader.ReadLine(line)) {
        cut.push_back(reader.LineCut());
      }
      EXPECT_EQ(cut, c.cut);
    }
  }
}

// A binkd log's lines up to 64 KiB come whole, in place, whatever the blocks; only a longer
// one is cut, and reading goes on after it.
TEST(LineReader, ReadsLinesWholeUpToTheLongestLineItIsGiven) {
  const std::string longest(BinkdLog::kLongestLine, 'a');
  const std::string content = longest + "\n" + longest + "b\n" + std::string(300, 'c') + "\r\n" +
                              "short\n" + longest + "bc";
  struct Expected {
    std::string line;
    bool cut;
  };
  const std::vector<Expected> expected = {{longest, false},
                                          {longest, true},
                                          {std::string(300, 'c') + "\r", false},
                                          {"short", false},
                                          {longest, true}};
  for (const std::size_t size : {7, 255, 256, 16384, 65535}) {
    SCOPED_TRACE(size);
    platform::MemoryDos dos;
    dos.AddFile(kLog, content);
    std::vector<char> buffer(size);
    LineReader reader(dos, kLog, buffer, nullptr, LineEnd::LineFeed, BinkdLog::kLongestLine);
    std::string_view line;
    for (const Expected& e : expected) {
      ASSERT_TRUE(reader.ReadLineInPlace(line));
      EXPECT_EQ(line, e.line);
      EXPECT_EQ(reader.LineCut(), e.cut);
    }
    EXPECT_FALSE(reader.ReadLineInPlace(line));
    EXPECT_EQ(reader.Status(), kReaderEndOfFile);
  }
}

TEST(LineReader, ReportsOpenFailures) {
  platform::MemoryDos dos;
  dos.AddFile(kLog, "A\r\n");
  std::vector<char> buffer(16);
  {
    LineReader missing(dos, "C:\\FD\\NONE.LOG", buffer);
    EXPECT_EQ(missing.Status(), 2);
    EXPECT_EQ(missing.StatusText().view(), "File not found.");
  }
  {
    LineReader no_buffer(dos, kLog, std::span<char>{});
    EXPECT_EQ(no_buffer.Status(), 12);
    EXPECT_EQ(no_buffer.StatusText().view(), "IOerror 12");
    no_buffer.Seek(0);
    EXPECT_EQ(no_buffer.Status(), 200);
    EXPECT_EQ(no_buffer.StatusText().view(), "Divide by zero.  Buffersize = 0?");
  }
  dos.FailNext(platform::DosOp::Open, 5);
  LineReader denied(dos, kLog, buffer);
  EXPECT_EQ(denied.StatusText().view(), "File access denied.");
}

TEST(LineReader, OpensTheWholeNameHoweverLong) {
  const std::string name = "C:\\FD\\" + std::string(85, 'L') + ".LOG";
  ASSERT_EQ(name.size(), 95u);
  platform::MemoryDos dos;
  dos.AddFile(name, "whole\r\n");
  dos.AddFile(name.substr(0, 80), "cut\r\n");
  std::vector<char> buffer(16);
  LineReader reader(dos, name, buffer);
  EXPECT_EQ(ReadAll(reader).lines, std::vector<std::string>{"whole"});
}

TEST(LineReader, GivesEveryStatusItsText) {
  struct Case {
    platform::DosError code;
    std::string text;
  };
  const Case kCases[] = {
      {2, "File not found."},     {3, "Path not found."},      {4, "Too many files opened."},
      {5, "File access denied."}, {6, "Invalid file handle."}, {32, "IOerror 32"},
      {65535, "End Of File."},  // the same 16 bits as -1
      {65534, "IOerror 65534"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.code);
    platform::MemoryDos dos;
    dos.AddFile(kLog, "A\r\n");
    dos.FailNext(platform::DosOp::Open, c.code);
    std::vector<char> buffer(16);
    LineReader reader(dos, kLog, buffer);
    EXPECT_EQ(reader.StatusText().view(), c.text);
  }
}

TEST(LineReader, EndsAtAReadFault) {
  platform::MemoryDos dos;
  dos.AddFile(kLog, "AAAA\r\nBBBB\r\nCCCC\r\n");
  dos.FailReadAfter(kLog, 8, 5);
  std::vector<char> buffer(4);
  LineReader reader(dos, kLog, buffer);
  const ReadResult result = ReadAll(reader);
  // The line cut by the fault is not delivered.
  EXPECT_EQ(result.lines, std::vector<std::string>{"AAAA"});
  EXPECT_EQ(result.final_status, 5);
}

// Keeps every block it is told of.
class BlockList final : public BlockObserver {
 public:
  void NewBlock(std::string_view block) override { blocks.emplace_back(block); }
  std::vector<std::string> blocks;
};

TEST(LineReader, TellsTheObserverOfEveryBlockBeforeItsLines) {
  struct Case {
    std::string name;
    std::string content;
    std::int64_t fail_after;  // bytes read before a read fails; -1 for none
    std::vector<std::string> blocks;
  };
  const Case kCases[] = {
      {"whole blocks", "AAAA\r\nBB\r\n", -1, {"AAAA", "\r\nBB", "\r\n", ""}},
      // The Ctrl-Z alone is a read without data, and the read after the last line one more.
      {"a Ctrl-Z that ends the data", "AAAA\x1a", -1, {"AAAA", "", ""}},
      {"a read fault", "AAAA\r\nBB\r\n", 4, {"AAAA", ""}},
      {"an empty file", "", -1, {""}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    platform::MemoryDos dos;
    dos.AddFile(kLog, c.content);
    if (c.fail_after >= 0) {
      dos.FailReadAfter(kLog, c.fail_after, 5);
    }
    std::vector<char> buffer(4);
    BlockList observer;
    LineReader reader(dos, kLog, buffer, &observer);
    std::string_view line;
    std::size_t seen = 0;
    while (reader.ReadLineInPlace(line)) {
      // A line is delivered only after the block that ends it was told.
      EXPECT_GT(observer.blocks.size(), seen);
      seen = observer.blocks.size();
    }
    EXPECT_EQ(observer.blocks, c.blocks);
  }
}

// Marks the block's line ends itself, and wants the lines that hold a "W", or, when `marks`
// is false, leaves the marks to the reader.
class WantsW final : public BlockObserver {
 public:
  explicit WantsW(bool marks) : marks_(marks) {}
  void NewBlock(std::string_view block) override { static_cast<void>(block); }
  bool MarkBlock(std::string_view block, LineMarks marks) override {
    if (!marks_) {
      return false;
    }
    std::fill(marks.line_ends.begin(), marks.line_ends.end(), 0);
    std::fill(marks.wanted.begin(), marks.wanted.end(), 0);
    for (std::size_t i = 0; i < block.size(); ++i) {
      marks.line_ends[i / 64] |= std::uint64_t{block[i] == '\r'} << (i % 64);
      marks.wanted[i / 64] |= std::uint64_t{block[i] == 'W'} << (i % 64);
    }
    return true;
  }

 private:
  bool marks_;
};

// The lines that ReadMarkedLine delivers of `content`, read in blocks of `block_size` bytes
// with the marks of WantsW(marks), from `seek` on (0 for none); the read must end at the end
// of the file.
std::vector<std::string> MarkedLinesOf(const std::string& content, std::size_t block_size,
                                       bool marks, std::uint64_t seek = 0) {
  platform::MemoryDos dos;
  dos.AddFile(kLog, content);
  std::vector<char> buffer(block_size);
  WantsW observer(marks);
  LineReader reader(dos, kLog, buffer, &observer);
  if (seek != 0) {
    reader.Seek(seek);
  }
  std::vector<std::string> lines;
  std::string_view line;
  while (reader.ReadMarkedLine(line)) {
    lines.emplace_back(line);
  }
  EXPECT_EQ(reader.Status(), kReaderEndOfFile);
  return lines;
}

TEST(LineReader, PassesOverTheLinesThatTheObserverDoesNotWant) {
  // In blocks of 8: "a\r\nb\r\nWc", "\r\nd\r\ne\r\n", "f\r\nWg\r\n".
  const std::string content = "a\r\nb\r\nWc\r\nd\r\ne\r\nf\r\nWg\r\n";
  struct Case {
    std::string name;
    bool marks;
    std::uint64_t seek;  // 0 for none
    std::vector<std::string> lines;
  };
  const Case kCases[] = {
      {"without marks", false, 0, {"a", "b", "Wc", "d", "e", "f", "Wg"}},
      // The first line of each block is always delivered; "Wc" spans two blocks.
      {"with marks", true, 0, {"a", "Wc", "f", "Wg"}},
      // After a Seek the first line is delivered whole, wanted or not.
      {"from the middle of a line", true, 7, {"c", "f", "Wg"}},
      {"from the start of a line", true, 10, {"d", "f", "Wg"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(MarkedLinesOf(content, 8, c.marks, c.seek), c.lines);
  }
}

TEST(LineReader, FindsTheWantedLinesWhateverWordsOfTheMarksTheyLieIn) {
  // One block of 1024 bytes: its first line is always delivered, then only the lines with a
  // "W", however far their start, their mark and their end lie apart.
  const std::string a70(70, 'a');
  const std::string a200(200, 'a');
  const std::string b60(60, 'b');
  const std::string c140(140, 'c');
  struct Case {
    std::string name;
    std::string content;
    std::vector<std::string> lines;
  };
  const Case kCases[] = {
      {"a mark far into a long line",
       "first\r" + a70 + "\r" + b60 + "W" + "bbbb\rtail\r",
       {"first", b60 + "Wbbbb"}},
      {"a line that ends two words after its mark",
       "first\rW" + c140 + "\rd\r",
       {"first", "W" + c140}},
      {"several lines between marks in one word",
       "first\rd\re\r\rxW\rf\rWy\r",
       {"first", "xW", "Wy"}},
      {"a short wanted line after a long unwanted one", "first\r" + a200 + "\rW\r", {"first", "W"}},
      {"a mark two words into its line",
       "first\r" + a70 + "\r" + a200 + "W\rg\r",
       {"first", a200 + "W"}},
      {"a mark before the line end", "first\r" + a70 + "W\rg\r", {"first", a70 + "W"}},
      {"no wanted line", "first\r" + a70 + "\rb\r", {"first"}},
      {"a wanted last line without a line end", "first\r" + a70 + "\rzW", {"first", "zW"}},
      {"an unwanted last line without a line end", "first\r" + a70 + "\rz", {"first", "z"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(MarkedLinesOf(c.content, 1024, true), c.lines);
  }
}

TEST(LineReader, SeeksWithinAndAcrossBlocks) {
  platform::MemoryDos dos;
  dos.AddFile(kLog, "line one\r\nline two\r\nline three\r\n");  // 32 bytes
  std::vector<char> buffer(8);
  LineReader reader(dos, kLog, buffer);
  reader.Seek(15);  // in "line two"
  ASSERT_EQ(reader.Status(), 0);
  EXPECT_EQ(reader.Position(), 15u);
  Line line;
  ASSERT_TRUE(reader.ReadLine(line));
  EXPECT_EQ(line.view(), "two");
  EXPECT_EQ(reader.Position(), 19u);  // just past the carriage return

  // Seeking inside the block already in the buffer reads nothing from the file: a read or
  // a seek of the file would fail now.
  dos.FailNext(platform::DosOp::Read, 5);
  dos.FailNext(platform::DosOp::Seek, 5);
  reader.Seek(17);
  EXPECT_EQ(reader.Status(), 0);
  ASSERT_TRUE(reader.ReadLine(line));
  EXPECT_EQ(line.view(), "o");
}

TEST(LineReader, SeekingToTheEndFindsNoData) {
  struct Case {
    std::size_t file_size;
    std::int16_t status;
  };
  // At the size of the file: past the data of a partial block (100), or no block (-1) when
  // the size is a multiple of the block size.
  const Case kCases[] = {{20, 100}, {16, -1}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.file_size);
    platform::MemoryDos dos;
    dos.AddFile(kLog, std::string(c.file_size, 'a'));
    std::vector<char> buffer(8);
    LineReader reader(dos, kLog, buffer);
    reader.Seek(c.file_size);
    EXPECT_EQ(reader.Status(), c.status);
    Line line;
    EXPECT_FALSE(reader.ReadLine(line));  // nothing stale from the buffer
    EXPECT_EQ(reader.Status(), -1);
  }
}

TEST(LineReader, FileSizeKeepsThePosition) {
  platform::MemoryDos dos;
  std::string content;
  for (int i = 0; content.size() < 20'000; ++i) {
    content += "line " + std::to_string(i) + "\r\n";
  }
  content.resize(20'000);
  dos.AddFile(kLog, content);
  std::vector<char> buffer(16384);
  LineReader reader(dos, kLog, buffer);
  Line line;
  ASSERT_TRUE(reader.ReadLine(line));
  ASSERT_TRUE(reader.ReadLine(line));
  const std::uint64_t position = reader.Position();
  EXPECT_EQ(reader.FileSize(), 20'000u);
  EXPECT_EQ(reader.Status(), 0);
  EXPECT_EQ(reader.Position(), position);
  ASSERT_TRUE(reader.ReadLine(line));
  EXPECT_EQ(line.view(), "line 2");

  platform::MemoryDos empty_dos;
  empty_dos.AddFile(kLog, "");
  LineReader empty(empty_dos, kLog, buffer);
  EXPECT_EQ(empty.FileSize(), 0u);
  EXPECT_EQ(empty.Status(), -1);
}

TEST(LineReader, CountsBlocksPastSixteenBits) {
  // 100,000 blocks of 4 bytes: block numbers and positions beyond 16 bits.
  std::string content;
  for (int i = 0; i < 100'000; ++i) {
    content += "ab\r\n";
  }
  content += "END\r\n";
  platform::MemoryDos dos;
  dos.AddFile(kLog, content);
  std::vector<char> buffer(4);
  LineReader reader(dos, kLog, buffer);
  EXPECT_EQ(reader.FileSize(), content.size());
  reader.Seek(400'000);
  ASSERT_EQ(reader.Status(), 0);
  EXPECT_EQ(reader.BlockNumber(), 100'001u);
  EXPECT_EQ(reader.Position(), 400'000u);
  Line line;
  ASSERT_TRUE(reader.ReadLine(line));
  EXPECT_EQ(line.view(), "END");
}

TEST(LineReader, CloseLeavesTheStandardDevicesOpen) {
  platform::MemoryDos dos;
  dos.AddFile(kLog, "A\r\n");
  std::vector<char> buffer(16);
  LineReader reader(dos, kLog, buffer);
  const platform::FileHandle handle = reader.Handle();
  EXPECT_GE(handle, platform::kFirstFileHandle);
  reader.Close();
  EXPECT_EQ(reader.BufferSize(), 0);
  EXPECT_EQ(reader.Handle(), 0);
  std::uint32_t done = 0;
  char byte = 0;
  EXPECT_EQ(dos.Read(handle, &byte, 1, done), platform::kInvalidHandle);
  reader.Close();  // a closed reader is left alone
}

}  // namespace
}  // namespace kestrane::logscan
