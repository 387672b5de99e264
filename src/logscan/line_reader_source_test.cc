// The reader over the log journal's sources: begun at any line's start, it delivers the lines
// that a reading of the whole file delivers from there on, block rules and all, reads only
// the bytes from there on, and tells where each line begins and whether the last one ended.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "journal/log_source.h"
#include "logscan/line_reader.h"
#include "platform/memory_dos.h"
#include "support/log_files.h"
#include "support/plain_reader.h"

namespace kestrane::logscan {
namespace {

using testing::PlainLine;

constexpr std::string_view kLog = "C:\\LOG\\FD.LOG";
constexpr std::string_view kGzip = "C:\\LOG\\FD.LOG.1.GZ";
// Short enough that the cases cut lines: "0123456789abcdefgh" has 18 characters and comes as
// "0123456789ab", marked as cut, while "short" comes whole.
constexpr std::size_t kLongest = 12;

// Stores `file` in `dos`, gzipped if asked, and returns a source that reads it from there. Callers
// declare `dos` before the source, so that it is destroyed after it. The offsets the tests use
// count the bytes of `file` before compression, for either source.
std::unique_ptr<journal::LogSource> SourceOf(platform::MemoryDos& dos, const std::string& file,
                                             bool compressed) {
  if (compressed) {
    dos.AddFile(kGzip, testing::Gzipped(file));
    return std::make_unique<journal::GzipLogSource>(dos, kGzip);
  }
  dos.AddFile(kLog, file);
  return std::make_unique<journal::PlainLogSource>(dos, kLog);
}

std::vector<PlainLine> LinesFrom(LineReader& reader) {
  std::vector<PlainLine> lines;
  std::string_view line;
  while (reader.ReadMarkedLine(line)) {
    // The view is copied and the cut flag asked for before the next read, since both belong to the
    // line just delivered.
    lines.push_back({std::string(line), reader.LineCut()});
  }
  return lines;
}

TEST(LineReaderOverASource, BeginsAtEveryLineStartWithTheLinesOfTheWholeReading) {
  struct Case {
    const char* name;
    std::string file;
    LineEnd line_end;
  };
  const Case kCases[] = {
      {"CR LF lines", "* one\r\n* two\r\n\r\n* four\r\n", LineEnd::CarriageReturn},
      {"lone line feeds, at block starts too", "a\n\nb\r\n\nc\rd\n\r\ne", LineEnd::CarriageReturn},
      {"Ctrl-Z within, at block ends and last", "ab\r\x1a\r\ncd\x1a\r\x1a\x1a\r\nef\r\x1a",
       LineEnd::CarriageReturn},
      {"lines longer than the longest", "0123456789abcdefgh\r\nshort\r\n0123456789abcd",
       LineEnd::CarriageReturn},
      {"a last line without its end", "* one\r\n* half", LineEnd::CarriageReturn},
      {"binkd's line feeds, CR LF too", "+ one\n+ two\r\n\n+ 0123456789abcdef\n+ half",
       LineEnd::LineFeed},
      {"binkd with Ctrl-Z", "+ a\n\x1a\n+ b\x1a\n\x1a", LineEnd::LineFeed},
  };
  for (const Case& c : kCases) {
    // A start is the byte after a line end, so in a CR LF file it is the line feed: "* one\r\n"
    // has its CR at 5 and gives the start 6, the LF that the reader has to drop.
    std::vector<std::size_t> starts = {0};
    for (std::size_t at = 0; at < c.file.size(); ++at) {
      // The enumerator's value is the line end byte itself.
      if (c.file[at] == static_cast<char>(c.line_end)) {
        starts.push_back(at + 1);
      }
    }
    for (const bool compressed : {false, true}) {
      // Blocks of 1 put every byte at both a block's start and its end; 64 is longer than any of
      // the files, so one block can hold each whole.
      for (const std::size_t block : {1, 2, 3, 5, 7, 64}) {
        for (const std::size_t start : starts) {
          SCOPED_TRACE(std::string(c.name) + (compressed ? ", gzip" : ", plain") + ", block " +
                       std::to_string(block) + ", from " + std::to_string(start));
          platform::MemoryDos dos;
          const std::unique_ptr<journal::LogSource> source = SourceOf(dos, c.file, compressed);
          std::vector<char> buffer(block);
          LineReader reader(dos, *source, buffer, nullptr, c.line_end, kLongest);
          ASSERT_EQ(reader.Status(), kReaderSuccess);
          reader.StartAt(start);
          // The expected lines depend on the block size too. "a\n\nb\r" read from 0 in blocks of 2
          // loses the second line feed, which opens a block, and gives "a\nb"; in one block of 64
          // both line feeds stay.
          EXPECT_EQ(LinesFrom(reader),
                    testing::PlainReaderLinesFrom(c.file, block, c.line_end, kLongest, start));
          // Nothing before the start is read (a Ctrl-Z read alone ends the reading).
          EXPECT_LE(reader.BytesRead(), c.file.size() - start);
        }
      }
    }
  }
}

TEST(LineReaderOverASource, TellsWhereEachLineBeginsAndWhetherTheLastOneEnded) {
  struct Case {
    const char* name;
    std::string file;
    LineEnd line_end;
    std::size_t block;
    std::vector<std::uint64_t> starts;
    bool last_unended;
  };
  // The starts count the line feed of a CR LF as the next line's first byte: in "ab\r\ncd\r\n" the
  // CR is at 2, so "cd" begins at 3, not 4. In blocks of 3 that line feed opens a block and is
  // dropped from the line, yet the start is still 3.
  const Case kCases[] = {
      {"within blocks", "ab\r\ncd\r\n", LineEnd::CarriageReturn, 64, {0, 3}, false},
      {"across blocks", "ab\r\ncd\r\nef", LineEnd::CarriageReturn, 3, {0, 3, 7}, true},
      {"binkd, half a last line", "+ a\n+ bc\n+ d", LineEnd::LineFeed, 64, {0, 4, 9}, true},
      {"binkd, whole", "+ a\n+ bc\n", LineEnd::LineFeed, 2, {0, 4}, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    platform::MemoryDos dos;
    const std::unique_ptr<journal::LogSource> source = SourceOf(dos, c.file, false);
    std::vector<char> buffer(c.block);
    LineReader reader(dos, *source, buffer, nullptr, c.line_end, kLongest);
    std::vector<std::uint64_t> starts;
    bool unended = false;
    std::string_view line;
    while (reader.ReadLineInPlace(line)) {
      starts.push_back(reader.LineStart(line));
      // Overwritten at each line, so after the loop it tells of the last one only.
      unended = reader.LineUnended();
    }
    EXPECT_EQ(starts, c.starts);
    EXPECT_EQ(unended, c.last_unended);
  }
}

TEST(LineReaderOverASource, TakesTheStatusOfASourceThatDidNotOpen) {
  platform::MemoryDos dos;
  // No file was added to `dos`, so the source fails to open; the failure shows only in the status
  // that the reader takes over.
  journal::PlainLogSource source(dos, kLog);
  std::vector<char> buffer(16);
  LineReader reader(dos, source, buffer);
  EXPECT_EQ(reader.Status(), platform::kPathNotFound);
}

}  // namespace
}  // namespace kestrane::logscan
