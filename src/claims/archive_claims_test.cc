#include "claims/archive_claims.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "claims/claims_test_files.h"
#include "claims/read_claims.h"
#include "platform/memory_dos.h"

namespace kestrane::claims {
namespace {

using testing::ArchiveEntry;
using testing::LhaOf;
using testing::Packet;
using testing::Type2Header;
using testing::Type2PlusHeader;
using testing::ZipOf;

constexpr std::string_view kBundle = "C:\\IN\\00FA0002.MO0";

// Each claim as "ENTRY ADDRESS", or the reason it cannot be read.
std::string Described(const FileClaims& claims) {
  if (!claims.Readable()) {
    return "error: " + ErrorText(claims);
  }
  std::string text;
  for (const Claim& claim : claims.Claims) {
    if (!text.empty()) {
      text += ", ";
    }
    text += claim.Entry + " " + AddressText(claim);
  }
  return text;
}

class ArchiveClaimsTest : public ::testing::Test {
 protected:
  void SetUp() override { dos.AddDirectory("C:\\IN"); }

  std::string ClaimsOf(const std::string& bytes) {
    dos.AddFile(kBundle, bytes);
    return Described(ReadClaims(dos, kBundle));
  }

  platform::MemoryDos dos;
};

const std::string kHub = Packet(Type2PlusHeader(2, 250, 11));
const std::string kDownlink = Packet(Type2PlusHeader(2, 250, 99));

TEST_F(ArchiveClaimsTest, ReadsThePacketHeadersOfAZipAndPassesOverOtherEntries) {
  struct Case {
    std::string label;
    std::string archive;
    std::string claims;
  };
  const Case kCases[] = {
      {"deflated", ZipOf({{"0001ABCD.PKT", kHub + std::string(100000, 'm')}}),
       "0001ABCD.PKT 2:250/11"},
      {"stored", ZipOf({{"0001ABCD.PKT", kHub}}, true), "0001ABCD.PKT 2:250/11"},
      {"two packets, in their order",
       ZipOf({{"0001abcd.pkt", kDownlink}, {"0002ABCD.PKT", Packet(Type2Header(0, 250, 11))}}),
       "0001abcd.pkt 2:250/99, 0002ABCD.PKT 250/11"},
      {"other entries are no claims",
       ZipOf({{"README.TXT", "hello"}, {"0001ABCD.PKT", kHub}, {"SUB", "", AE_IFDIR}}),
       "0001ABCD.PKT 2:250/11"},
      {"a packet in a folder", ZipOf({{"in/../0001ABCD.PKT", kHub}}), "0001ABCD.PKT 2:250/11"},
      {"a name with control characters", ZipOf({{"A\r\nB.PKT", kHub}}), "A__B.PKT 2:250/11"},
      {"no packet", ZipOf({{"README.TXT", "hello"}}), "error: an archive without a packet"},
      {"empty", ZipOf({}), "error: an archive without a packet"},
      {"a short packet", ZipOf({{"README.TXT", "x"}, {"0001ABCD.PKT", "short"}}),
       "error: 0001ABCD.PKT in the archive: shorter than a packet header"},
      {"a packet that is none", ZipOf({{"0001ABCD.PKT", std::string(100, 'A')}}),
       "error: 0001ABCD.PKT in the archive: not a packet"},
      // A link would lead the unpacker outside the archive.
      {"a packet that is a link", ZipOf({{"0001ABCD.PKT", "", AE_IFLNK, "/var/spool/hub.pkt"}}),
       "error: 0001ABCD.PKT in the archive: a packet in the archive that is no file"},
      // A folder's name ends with "/": no unpacker makes a packet of it.
      {"a folder named as a packet", ZipOf({{"0001ABCD.PKT", "", AE_IFDIR}}),
       "error: an archive without a packet"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(ClaimsOf(c.archive), c.claims);
  }
}

TEST_F(ArchiveClaimsTest, ReadsAnLhaArchive) {
  EXPECT_EQ(ClaimsOf(LhaOf({{"0001ABCD.PKT", kHub}, {"README.TXT", "hi"}})),
            "0001ABCD.PKT 2:250/11");
}

TEST_F(ArchiveClaimsTest, ADamagedOrForeignArchiveIsUnreadable) {
  const std::string zip = ZipOf({{"0001ABCD.PKT", kHub}, {"0002ABCD.PKT", kDownlink}});
  std::string corrupt = zip;
  corrupt[corrupt.size() / 2] = static_cast<char>(corrupt[corrupt.size() / 2] ^ 0x55);
  struct Case {
    std::string label;
    std::string archive;
    std::string outcome;
  };
  const Case kCases[] = {
      {"cut short in a packet's data", zip.substr(0, 100),
       "error: 0001ABCD.PKT in the archive: a packet whose data cannot be unpacked"},
      // Without its central directory a ZIP is what its local headers say.
      {"cut short in its directory", zip.substr(0, zip.size() - 10),
       "0001ABCD.PKT 2:250/11, 0002ABCD.PKT 2:250/99"},
      {"nothing", "", "error: an archive that is damaged or of a format that is not read"},
      {"an ARJ archive", std::string("\x60\xEA") + std::string(200, '\0'),
       "error: an archive that is damaged or of a format that is not read"},
      {"a packet named as a bundle", kHub,
       "error: an archive that is damaged or of a format that is not read"},
      // Any unpacker that tells formats by the first bytes sees an LHA archive here, whose
      // packet unzip never shows.
      {"an LHA archive with a ZIP's directory after it",
       LhaOf({{"0001ABCD.PKT", kHub}}) + ZipOf({{"0001ABCD.PKT", kDownlink}}),
       "error: an archive whose start is not a ZIP archive's"},
      {"bytes before a ZIP", std::string(64, 'x') + zip,
       "error: an archive whose start is not a ZIP archive's"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(ClaimsOf(c.archive), c.outcome);
  }
  // A flipped byte is found by one way of reading or another, or lands in the compressed
  // data: the archive is unreadable, or its one good claim shows; never a claim it does not
  // hold.
  const std::string outcome = ClaimsOf(corrupt);
  EXPECT_TRUE(outcome.starts_with("error: ") || outcome.find("2:250/") != std::string::npos)
      << outcome;
}

TEST_F(ArchiveClaimsTest, ReadsUpTo10000EntriesAndNoMore) {
  std::vector<ArchiveEntry> entries(kArchiveEntryLimit, ArchiveEntry{"", "x"});
  for (std::size_t i = 0; i < entries.size(); ++i) {
    entries[i].Name = std::to_string(i) + ".TXT";
  }
  entries.back() = {"LAST.PKT", kHub};
  EXPECT_EQ(ClaimsOf(ZipOf(entries, true)), "LAST.PKT 2:250/11");
  entries.push_back({"MORE.TXT", "x"});
  EXPECT_EQ(ClaimsOf(ZipOf(entries, true)), "error: an archive of more than 10,000 entries");
}

// Bytes that do not compress, so that an unpacker has to read all of them.
std::string Noise(std::size_t size) {
  std::string bytes(size, '\0');
  std::uint32_t state = 12345;
  for (char& c : bytes) {
    state = state * 1103515245 + 12345;
    c = static_cast<char>(state >> 16);
  }
  return bytes;
}

TEST_F(ArchiveClaimsTest, AnArchiveThatTakesTooMuchReadingIsUnreadable) {
  // A central directory is read whole before the first entry: 3,000 names of 1,500
  // characters are more than any bundle holds.
  std::vector<ArchiveEntry> entries;
  for (int i = 0; i < 3000; ++i) {
    entries.push_back({std::string(1500, 'n') + std::to_string(i) + ".PKT", kHub});
  }
  EXPECT_EQ(ClaimsOf(ZipOf(entries, true)),
            "error: an archive whose headers are too large to read");
  // Without a central directory, a streaming unpacker has to unpack an entry whose size
  // comes after its data to find the next one.
  const std::string zip =
      ZipOf({{"BIG.TXT", Noise(kArchiveReadLimit + 1024)}, {"0001ABCD.PKT", kHub}});
  dos.AddFile("C:\\IN\\CUT.ZIP", zip.substr(0, zip.size() - 200));
  EXPECT_EQ(Described(ReadClaims(dos, "C:\\IN\\CUT.ZIP")),
            "error: an archive whose headers are too large to read");
  // With the directory, the entry's data is passed over.
  dos.AddFile("C:\\IN\\WHOLE.ZIP", zip);
  EXPECT_EQ(Described(ReadClaims(dos, "C:\\IN\\WHOLE.ZIP")), "0001ABCD.PKT 2:250/11");
}

TEST_F(ArchiveClaimsTest, ReadsOnlyTheHeadersAndWritesNothing) {
  // 20 packets of 1 MiB: the reading takes their directory and a block of each.
  std::vector<ArchiveEntry> entries;
  for (int i = 0; i < 20; ++i) {
    entries.push_back({std::to_string(i) + ".PKT", kHub + std::string(1 << 20, 'm')});
  }
  dos.AddFile(kBundle, ZipOf(entries, true));
  const FileClaims claims = ReadClaims(dos, kBundle);
  EXPECT_EQ(claims.Claims.size(), 20U);
  EXPECT_EQ(dos.Calls(), std::vector<std::string>{"Open " + std::string(kBundle)});
}

}  // namespace
}  // namespace kestrane::claims
