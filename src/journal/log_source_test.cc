#include "journal/log_source.h"

#include <gtest/gtest.h>

#include <string>

#include "support/log_files.h"
#include "platform/memory_dos.h"

namespace kestrane::journal {
namespace {

using testing::Gzipped;
using testing::LogBytes;
using testing::ReadRest;

constexpr std::string_view kLog = "C:\\LOG\\BINKD";
constexpr std::string_view kGzip = "C:\\LOG\\BINKD.1.GZ";

TEST(PlainLogSource, ReadsFromAnOffsetUpToTheSizeItSawWhenItOpened) {
  platform::MemoryDos dos;
  const std::string bytes = LogBytes(70'000);
  dos.AddFile(kLog, bytes);
  PlainLogSource source(dos, kLog);
  ASSERT_EQ(source.Status(), platform::kNoError);
  EXPECT_EQ(source.Size(), bytes.size());
  // The mailer appends while the run reads: the next run reads that.
  platform::FileHandle handle = 0;
  ASSERT_EQ(dos.Open(kLog, platform::OpenMode::Append, handle), platform::kNoError);
  std::uint32_t done = 0;
  ASSERT_EQ(dos.Write(handle, "+ later\n", 8, done), platform::kNoError);
  ASSERT_EQ(dos.Close(handle), platform::kNoError);
  struct Case {
    std::uint64_t from;
    std::uint32_t piece;
  };
  const Case kCases[] = {{0, 4096}, {12'345, 7}, {bytes.size() - 1, 4096}, {bytes.size(), 100}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.from);
    ASSERT_EQ(source.Seek(c.from), platform::kNoError);
    EXPECT_EQ(source.Position(), c.from);
    EXPECT_EQ(ReadRest(source, c.piece), bytes.substr(c.from));
    EXPECT_EQ(source.Position(), bytes.size());
  }
  // A position past the end is the end.
  ASSERT_EQ(source.Seek(bytes.size() + 10), platform::kNoError);
  EXPECT_EQ(source.Position(), bytes.size());
  EXPECT_EQ(ReadRest(source, 10), "");
}

TEST(PlainLogSource, GivesTheErrorOfTheOpenAndOfAFailedRead) {
  platform::MemoryDos dos;
  EXPECT_EQ(PlainLogSource(dos, kLog).Status(), platform::kPathNotFound);
  dos.AddFile(kLog, LogBytes(9000));
  dos.FailReadAfter(kLog, 5000, platform::kReadFault);
  PlainLogSource source(dos, kLog);
  platform::DosError error = platform::kNoError;
  EXPECT_EQ(ReadRest(source, 4096).size(), 5000u);
  EXPECT_EQ(ReadRest(source, 4096, &error), "");
  EXPECT_EQ(error, platform::kReadFault);
}

// A rotated log as gzip leaves it: one member or several (gzip appends a member to a .gz),
// of bytes that compress well and of bytes that hardly do, so that the compressed file spans
// many of the source's blocks.
TEST(GzipLogSource, ReadsEveryMemberDecompressed) {
  std::string noise;
  for (std::uint32_t x = 1; noise.size() < 300'000;) {
    x = x * 1103515245 + 12345;
    noise += static_cast<char>(x >> 24);
  }
  struct Case {
    std::string name;
    std::vector<std::string> members;
  };
  const Case kCases[] = {
      {"one small member", {"+ 01 Jan 00:00:00 [1] rcvd: a.pkt\n"}},
      {"an empty member", {""}},
      {"a large log", {LogBytes(2'000'000)}},
      {"bytes that hardly compress", {noise}},
      {"three members", {LogBytes(100'000, "one"), "", LogBytes(70'000, "three")}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    std::string file;
    std::string whole;
    for (const std::string& member : c.members) {
      file += Gzipped(member);
      whole += member;
    }
    platform::MemoryDos dos;
    dos.AddFile(kGzip, file);
    for (const std::uint32_t piece : {1u, 4096u, 65'536u}) {
      if (piece == 1 && whole.size() > 100'000) {
        continue;
      }
      SCOPED_TRACE(piece);
      GzipLogSource source(dos, kGzip);
      ASSERT_EQ(source.Status(), platform::kNoError);
      platform::DosError error = 99;
      EXPECT_EQ(ReadRest(source, piece, &error), whole);
      EXPECT_EQ(error, platform::kNoError);
      EXPECT_EQ(source.Position(), whole.size());
      EXPECT_EQ(source.BytesRead(), file.size());
      EXPECT_EQ(source.Failure(), "");
    }
  }
}

TEST(GzipLogSource, SeeksForwardAndBackInTheDecompressedBytes) {
  const std::string bytes = LogBytes(500'000);
  platform::MemoryDos dos;
  dos.AddFile(kGzip, Gzipped(bytes.substr(0, 200'000)) + Gzipped(bytes.substr(200'000)));
  GzipLogSource source(dos, kGzip);
  for (const std::uint64_t position :
       {std::uint64_t{300'000}, std::uint64_t{199'999}, std::uint64_t{0}, std::uint64_t{499'999}}) {
    SCOPED_TRACE(position);
    ASSERT_EQ(source.Seek(position), platform::kNoError);
    EXPECT_EQ(source.Position(), position);
    char byte = 0;
    std::uint32_t done = 0;
    ASSERT_EQ(source.Read(&byte, 1, done), platform::kNoError);
    ASSERT_EQ(done, 1u);
    EXPECT_EQ(byte, bytes[position]);
  }
  ASSERT_EQ(source.Seek(600'000), platform::kNoError);
  EXPECT_EQ(source.Position(), bytes.size());
  EXPECT_EQ(ReadRest(source, 4096), "");
}

// As gzip does, bytes after the last member that begin no member (the zeros a tape or a
// copy left) end the data; a file cut short, bytes that inflate to nothing, and a file that
// is no gzip at all are faults of the read that meets them, with what zlib said. A corrupt
// byte inside the compressed data may inflate to other bytes before the member's check sum
// tells: only the end of the member is sure.
TEST(GzipLogSource, EndsAtTrailingBytesAndFailsAtBytesNoMemberHolds) {
  const std::string bytes = LogBytes(100'000);
  const std::string member = Gzipped(bytes);
  std::string corrupt = member;
  corrupt[member.size() / 2] = static_cast<char>(corrupt[member.size() / 2] ^ 0x55);
  std::string wrong_crc = member;
  wrong_crc[member.size() - 6] = static_cast<char>(wrong_crc[member.size() - 6] ^ 1);
  struct Case {
    std::string name;
    std::string file;
    platform::DosError error;
    bool whole;          // every byte of the member came out
    bool prefix = true;  // what came out is the member's first bytes
  };
  const Case kCases[] = {
      {"zeros after the member", member + std::string(512, '\0'), platform::kNoError, true},
      {"text after the member", member + "trailing text\n", platform::kNoError, true},
      {"cut short", member.substr(0, member.size() - 100), platform::kReadFault, false},
      {"cut in its trailer", member.substr(0, member.size() - 3), platform::kReadFault, true},
      {"a corrupt byte", corrupt, platform::kReadFault, false, false},
      {"a wrong check sum", wrong_crc, platform::kReadFault, true},
      {"no gzip", bytes, platform::kReadFault, false},
      {"empty", "", platform::kReadFault, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    platform::MemoryDos dos;
    dos.AddFile(kGzip, c.file);
    GzipLogSource source(dos, kGzip);
    platform::DosError error = 99;
    const std::string read = ReadRest(source, 4096, &error);
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(read == bytes, c.whole);
    if (c.prefix) {
      EXPECT_TRUE(bytes.starts_with(read));
    }
    EXPECT_EQ(source.Failure().empty(), c.error == platform::kNoError) << source.Failure();
    if (c.error != platform::kNoError) {
      std::uint32_t done = 1;
      char byte = 0;
      EXPECT_EQ(source.Read(&byte, 1, done), c.error);
      EXPECT_EQ(done, 0u);
    }
  }
}

TEST(GzipLogSource, GivesTheErrorOfTheOpenAndOfAFailedRead) {
  platform::MemoryDos dos;
  EXPECT_EQ(GzipLogSource(dos, kGzip).Status(), platform::kPathNotFound);
  const std::string file = Gzipped(LogBytes(400'000));
  dos.AddFile(kGzip, file);
  dos.FailReadAfter(kGzip, 70'000, platform::kReadFault);
  GzipLogSource source(dos, kGzip);
  platform::DosError error = platform::kNoError;
  (void)ReadRest(source, 4096, &error);
  EXPECT_EQ(error, platform::kReadFault);
  EXPECT_EQ(source.Failure(), "");  // the system's fault, not the file's
  // A read that fails where a member ends, as the next is looked for, is no end of the data.
  const std::string first = Gzipped("first member\n");
  dos.AddFile("C:\\LOG\\TWO.GZ", first + Gzipped("second member\n"));
  dos.FailReadAfter("C:\\LOG\\TWO.GZ", static_cast<std::int64_t>(first.size()),
                    platform::kReadFault);
  GzipLogSource two(dos, "C:\\LOG\\TWO.GZ");
  EXPECT_EQ(ReadRest(two, 4096, &error), "first member\n");
  EXPECT_EQ(error, platform::kReadFault);
  char byte = 0;
  std::uint32_t done = 0;
  EXPECT_EQ(two.Read(&byte, 1, done), platform::kReadFault);
}

}  // namespace
}  // namespace kestrane::journal
