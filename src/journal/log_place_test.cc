/*
 * Checks how a place is taken in a log and how a later run uses it, on an in-memory DOS. The tests
 * of JudgeLog and FindOldLog take a place, change the files as a writer or a rotation would, and
 * then open them afresh to see what is made of them. Changes fall just inside and just outside the
 * hashed window and the place's offset, so that identity, length and hash are each seen to decide.
 * Where a log is recognised, the bytes read on must be those after the place, with none lost or
 * repeated.
 */
#include "journal/log_place.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "support/log_files.h"
#include "platform/memory_dos.h"

namespace kestrane::journal {
namespace {

using testing::Gzipped;
using testing::LogBytes;
using testing::ReadRest;

constexpr std::string_view kLog = "C:\\LOG\\BINKD";

// The place a run that read the whole log would keep.
platform::JournalLog PlaceAtEnd(platform::Dos& dos, std::string_view path = kLog) {
  PlainLogSource log(dos, path);
  // EXPECT and not ASSERT: gtest's ASSERT macros return without a value, which does not compile in
  // a function that returns one.
  EXPECT_EQ(log.Status(), platform::kNoError);
  platform::JournalLog place;
  EXPECT_EQ(PlaceIn(log, kLog, log.Size(), "2026-12-22 09:30:00", place), platform::kNoError);
  return place;
}

// Writes the file anew with the bytes added at its end. The case "lines appended" expects Grown
// after this, so it rests on AddFile leaving a name that exists its identity.
void Append(platform::MemoryDos& dos, std::string_view path, std::string_view bytes) {
  dos.AddFile(path, dos.Content(path) + std::string(bytes));
}

// The two logs differ in one byte and not in length, so their hashes differ just when that byte
// lies in the window.
TEST(TailHashAt, CoversTheFourKibibytesBeforeTheOffsetAndLeavesTheSourceThere) {
  const std::string bytes = LogBytes(20'000);
  struct Case {
    std::string name;
    std::uint64_t offset;
    std::size_t changed;  // the byte that differs in the other log
    bool same;            // the other log's hash is the same
  };
  // At offset 10,000 the window is bytes 5904 to 9999, so bytes 5903 and 10,000 are its nearest
  // neighbours outside. At offset 100 it shrinks to bytes 0 to 99, and at offset 0 it holds
  // nothing, so a change to byte 0 does not count.
  const Case kCases[] = {
      {"a byte before the window", 10'000, 10'000 - 4097, true},
      {"the window's first byte", 10'000, 10'000 - 4096, false},
      {"the window's last byte", 10'000, 9'999, false},
      {"a byte after the offset", 10'000, 10'000, true},
      {"a short log, its first byte", 100, 0, false},
      {"the offset at the start", 0, 0, true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    platform::MemoryDos dos;
    std::string other = bytes;
    other[c.changed] = '#';
    dos.AddFile("C:\\A", bytes);
    dos.AddFile("C:\\B", other);
    PlainLogSource a(dos, "C:\\A");
    PlainLogSource b(dos, "C:\\B");
    std::string hash_a;
    std::string hash_b;
    ASSERT_EQ(TailHashAt(a, c.offset, hash_a), platform::kNoError);
    ASSERT_EQ(TailHashAt(b, c.offset, hash_b), platform::kNoError);
    // This holds at offset 0 too: the hash of no bytes is a full digest, while an empty string
    // stands for no hash at all.
    EXPECT_EQ(hash_a.size(), 32u);
    EXPECT_EQ(hash_a == hash_b, c.same);
    EXPECT_EQ(a.Position(), c.offset);
    EXPECT_EQ(ReadRest(a, 4096), bytes.substr(c.offset));
  }
  // A log shorter than the offset has no hash there.
  platform::MemoryDos dos;
  dos.AddFile("C:\\A", bytes);
  PlainLogSource a(dos, "C:\\A");
  // Starts with a value to show that it is cleared. The window would begin at 20,001 - 4096 =
  // 15,905; 4095 bytes come, then a read gives none, and the call ends without an error or a hash.
  std::string hash = "old";
  ASSERT_EQ(TailHashAt(a, bytes.size() + 1, hash), platform::kNoError);
  EXPECT_EQ(hash, "");
}

// The stored name is taken as given and not opened, so it may differ from the open log's path.
// Offset 6000 and size 10,000 differ so that one taken for the other would show.
TEST(PlaceIn, TakesTheLogsIdentitySizeAndHashAtTheOffset) {
  platform::MemoryDos dos;
  dos.AddFile(kLog, LogBytes(10'000));
  PlainLogSource log(dos, kLog);
  platform::JournalLog place;
  ASSERT_EQ(PlaceIn(log, "/var/log/binkd/binkd", 6000, "2026-12-22 09:30:00", place),
            platform::kNoError);
  EXPECT_EQ(place.LogFile, "/var/log/binkd/binkd");
  EXPECT_EQ(place.Offset, 6000);
  EXPECT_EQ((platform::FileIdentity{place.Device, place.Inode}), log.Identity());
  EXPECT_EQ(place.Size, 10'000);
  std::string hash;
  ASSERT_EQ(TailHashAt(log, 6000, hash), platform::kNoError);
  EXPECT_EQ(place.TailHash, hash);
  EXPECT_EQ(place.Time, "2026-12-22 09:30:00");
  EXPECT_EQ(log.Position(), 6000u);
}

// What became of the log between two runs, as the next run tells it.
TEST(JudgeLog, ReadsOnOnlyInTheSameLogWithTheSameBytesBeforeThePlace) {
  const std::string first = LogBytes(9000);
  struct Case {
    std::string name;
    std::function<void(platform::MemoryDos&)> meanwhile;
    Standing standing;
  };
  // The place is at 8000 of 9000 bytes, so a log cut to 8000 still reaches it and one cut to 7999
  // does not. A log emptied and refilled to 12,000 bytes passes the checks of identity and length,
  // and only the hash tells it apart.
  const Case kCases[] = {
      {"nothing new", [](platform::MemoryDos&) {}, Standing::Grown},
      {"lines appended",
       [](platform::MemoryDos& dos) { Append(dos, kLog, "+ 02 Jan 00:00:00 [7] done\n"); },
       Standing::Grown},
      // The place stood before a last line without its end: the log has since lost that
      // line's start and grown again (its size went back and forth), and is the same up to
      // the place.
      {"shorter than it was, not than the place",
       [](platform::MemoryDos& dos) { dos.AddFile(kLog, dos.Content(kLog).substr(0, 8000)); },
       Standing::Grown},
      {"truncated below the place",
       [](platform::MemoryDos& dos) { dos.AddFile(kLog, dos.Content(kLog).substr(0, 7999)); },
       Standing::Replaced},
      {"emptied", [](platform::MemoryDos& dos) { dos.AddFile(kLog, ""); }, Standing::Replaced},
      {"emptied and written past the place",
       [](platform::MemoryDos& dos) { dos.AddFile(kLog, LogBytes(12'000, "new")); },
       Standing::Replaced},
      {"a byte before the place rewritten",
       [](platform::MemoryDos& dos) {
         std::string bytes = dos.Content(kLog);
         // Byte 7000 lies in the window of the place at 8000, bytes 3904 to 7999.
         bytes[7000] = '#';
         dos.AddFile(kLog, bytes);
       },
       Standing::Replaced},
      // Another file at the name, even with the very same bytes, is another log.
      {"renamed away and copied back",
       [](platform::MemoryDos& dos) {
         // The content must be read before the rename takes the file from this name. The file then
         // made here has another identity, which gives Replaced before a byte is hashed.
         const std::string bytes = dos.Content(kLog);
         ASSERT_EQ(dos.Rename(kLog, "C:\\LOG\\BINKD.1"), platform::kNoError);
         dos.AddFile(kLog, bytes + "+ more\n");
       },
       Standing::Replaced},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    platform::MemoryDos dos;
    dos.AddFile(kLog, first);
    PlainLogSource before(dos, kLog);
    platform::JournalLog place;
    ASSERT_EQ(PlaceIn(before, kLog, 8000, "2026-12-22 09:30:00", place), platform::kNoError);
    c.meanwhile(dos);
    // Opened after the change, since a PlainLogSource keeps the size and identity it found on
    // opening; `before` would still show the old ones.
    PlainLogSource log(dos, kLog);
    Standing standing = Standing::New;
    ASSERT_EQ(JudgeLog(log, &place, standing), platform::kNoError);
    EXPECT_EQ(standing, c.standing);
    if (standing == Standing::Grown) {
      EXPECT_EQ(ReadRest(log, 4096), dos.Content(kLog).substr(8000));
    }
  }
  platform::MemoryDos dos;
  dos.AddFile(kLog, first);
  PlainLogSource log(dos, kLog);
  // Starts at another value than the expected one, so that New is seen to be set. Without a place,
  // JudgeLog returns before it looks at the log.
  Standing standing = Standing::Grown;
  ASSERT_EQ(JudgeLog(log, nullptr, standing), platform::kNoError);
  EXPECT_EQ(standing, Standing::New);
}

// The old log under the names rotations give it, each read on from the place.
TEST(FindOldLog, FindsTheOldLogUnderItsRotatedName) {
  const std::string old_rest = "+ 01 Jan 23:59:59 [5] rcvd: late.pkt\n";
  // Shorter than the place, which is at 30,000 in every case: a seek there stops at this log's
  // end, no bytes follow, and the empty hash matches nothing.
  const std::string older = LogBytes(9000, "older");
  struct Case {
    std::string name;
    std::function<void(platform::MemoryDos&)> rotate;
    std::string path;  // empty: none is found
    bool same_file;
  };
  const Case kCases[] = {
      {"renamed to .1, as logrotate's delaycompress leaves it",
       [](platform::MemoryDos& dos) {
         ASSERT_EQ(dos.Rename(kLog, "C:\\LOG\\BINKD.1"), platform::kNoError);
       },
       "C:\\LOG\\BINKD.1", true},
      {"renamed to .0, as savelog leaves it",
       [](platform::MemoryDos& dos) {
         ASSERT_EQ(dos.Rename(kLog, "C:\\LOG\\BINKD.0"), platform::kNoError);
       },
       "C:\\LOG\\BINKD.0", true},
      {"copied to .1 and emptied, as copytruncate leaves it",
       [](platform::MemoryDos& dos) {
         // Copy first, then empty, as the other order would copy nothing. The copy is a new file,
         // hence SameFile is false though its bytes match.
         dos.AddFile("C:\\LOG\\BINKD.1", dos.Content(kLog));
         dos.AddFile(kLog, "");
       },
       "C:\\LOG\\BINKD.1", false},
      {"compressed to .1.gz",
       [](platform::MemoryDos& dos) {
         // SameFile stays false for a gzip file, whose identity FindOldLog does not compare.
         dos.AddFile("C:\\LOG\\BINKD.1.gz", Gzipped(dos.Content(kLog)));
         ASSERT_EQ(dos.Delete(kLog), platform::kNoError);
       },
       "C:\\LOG\\BINKD.1.gz", false},
      {"compressed to .1.gz beside an older .1",
       [&older](platform::MemoryDos& dos) {
         // The plain .1 is looked at before .1.gz, so the search must go on past a file that opens
         // well but holds other bytes.
         dos.AddFile("C:\\LOG\\BINKD.1.gz", Gzipped(dos.Content(kLog)));
         dos.AddFile("C:\\LOG\\BINKD.1", older);
         ASSERT_EQ(dos.Delete(kLog), platform::kNoError);
       },
       "C:\\LOG\\BINKD.1.gz", false},
      {"rotated twice: only older logs at the names",
       [&older](platform::MemoryDos& dos) {
         // The suffix .2 is not among kRotatedNames, so the log is out of reach there although it
         // still exists.
         ASSERT_EQ(dos.Rename(kLog, "C:\\LOG\\BINKD.2"), platform::kNoError);
         dos.AddFile("C:\\LOG\\BINKD.1", older);
         dos.AddFile("C:\\LOG\\BINKD.1.gz", Gzipped(older));
       },
       "", false},
      {"deleted", [](platform::MemoryDos& dos) { ASSERT_EQ(dos.Delete(kLog), platform::kNoError); },
       "", false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    platform::MemoryDos dos;
    dos.AddFile(kLog, LogBytes(30'000));
    // Taken before old_rest is appended, so that exactly old_rest lies after the place.
    const platform::JournalLog place = PlaceAtEnd(dos);
    Append(dos, kLog, old_rest);  // the old log's rest, after the place
    c.rotate(dos);
    // FindOldLog opens only the suffixed names, so this new log must have no effect on what it
    // finds.
    dos.AddFile(kLog, dos.Content(kLog) + "+ 02 Jan 00:00:01 [6] the new log\n");
    const std::optional<OldLog> old = FindOldLog(dos, "C:\\LOG\\BINKD", place);
    ASSERT_EQ(old.has_value(), !c.path.empty());
    if (!old) {
      continue;
    }
    EXPECT_EQ(old->Path, c.path);
    EXPECT_EQ(old->Compressed, c.path.ends_with(".gz"));
    EXPECT_EQ(old->SameFile, c.same_file);
    // For the .gz cases this counts decompressed bytes, the same measure as the place's offset in
    // the plain log.
    EXPECT_EQ(old->Source->Position(), static_cast<std::uint64_t>(place.Offset));
    EXPECT_EQ(ReadRest(*old->Source, 4096), old_rest);
  }
}

}  // namespace
}  // namespace kestrane::journal
