/*
 * Checks the packet and TIC readers first on bytes in memory and then through ReadClaims on files
 * of a MemoryDos. Described turns a result into one line, so a table can compare the address,
 * header type, password and error at once. The file tests plant read and open failures, which show
 * not only the outcome but also how far a file is read and which check comes first.
 */
#include "claims/read_claims.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "claims/claims_test_files.h"
#include "platform/memory_dos.h"

namespace kestrane::claims {
namespace {

using testing::SetWord;
using testing::Type2Header;
using testing::Type2PlusHeader;

// The span takes the string's real length, so the cases with 57 bytes and with none reach the size
// check. It only views the bytes, which the caller's string keeps alive during the call.
FileClaims FromHeader(const std::string& bytes) {
  return ReadPacketHeader(std::span<const std::uint8_t>(
      reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

// The claim as one text: the address, the header type and the password's presence.
std::string Described(const FileClaims& claims) {
  if (!claims.Readable()) {
    return "error: " + ErrorText(claims);
  }
  std::string text;
  for (const Claim& claim : claims.Claims) {
    if (!text.empty()) {
      text += ", ";
    }
    // No fallback zone is given, so a claim without a zone shows as "250/11" and differs from one
    // with zone 2.
    text += AddressText(claim);
    // A claim from a TIC file has no header type and gets no suffix.
    text += claim.Header == HeaderType::Type2Plus ? " 2+"
            : claim.Header == HeaderType::Type2   ? " 2"
                                                  : "";
    text += claim.PasswordPresent ? " pw" : "";
  }
  return text;
}

// The header is taken by value and returned, so calls can be nested to change several words
// without touching the caller's copy.
std::string WithWord(std::string header, std::size_t offset, std::uint16_t value) {
  SetWord(header, offset, value);
  return header;
}

TEST(ReadPacketHeader, ReadsTheOriginOfBothHeaderTypes) {
  struct Case {
    std::string label;
    std::string header;
    std::string claim;
  };
  // Most cases start from a valid type 2+ header and change a word or two, so a failure points at
  // one rule. The text file of 58 letters "A" is long enough to be a header, but its version word
  // is 0x4141 and not 2. In the case of a copy without the bit, 0x0002 and 0x0200 are proper
  // swapped copies, so only the clear bit 0 makes it type 2 and hides point 3.
  const Case kCases[] = {
      {"type 2+", Type2PlusHeader(2, 250, 11), "2:250/11 2+"},
      {"type 2+ of a point", Type2PlusHeader(2, 250, 11, 3), "2:250/11.3 2+"},
      {"a password", Type2PlusHeader(2, 250, 11, 0, "SECRET"), "2:250/11 2+ pw"},
      {"a password of 8 bytes", Type2PlusHeader(2, 250, 11, 0, "ABCDEFGH"), "2:250/11 2+ pw"},
      // FSC-0048: a point's packet gives net 0xFFFF, and its net is the auxiliary one.
      {"an FSC-0048 point",
       WithWord(WithWord(Type2PlusHeader(2, 0xFFFF, 11, 3), 0x26, 250), 0x00, 11), "2:250/11.3 2+"},
      {"net 0xFFFF without a point", WithWord(Type2PlusHeader(2, 0xFFFF, 11), 0x26, 250),
       "2:65535/11 2+"},
      {"type 2+ with its zone only at 0x22", WithWord(Type2PlusHeader(2, 250, 11), 0x2E, 0),
       "2:250/11 2+"},
      {"type 2+ without a zone", WithWord(WithWord(Type2PlusHeader(2, 250, 11), 0x2E, 0), 0x22, 0),
       "250/11 2+"},
      {"type 2", Type2Header(2, 250, 11), "2:250/11 2"},
      {"type 2 without a zone", Type2Header(0, 250, 11), "250/11 2"},
      // The capability word's bit without its swapped copy is no type 2+ header: the point
      // field is not read.
      {"a capability word without its copy", WithWord(Type2PlusHeader(2, 250, 11, 3), 0x28, 0x0001),
       "2:250/11 2"},
      {"a copy without the bit",
       WithWord(WithWord(Type2PlusHeader(2, 250, 11, 3), 0x2C, 0x0002), 0x28, 0x0200),
       "2:250/11 2"},
      {"57 bytes", Type2PlusHeader(2, 250, 11).substr(0, 57),
       "error: shorter than a packet header"},
      {"nothing", "", "error: shorter than a packet header"},
      {"version 1", WithWord(Type2PlusHeader(2, 250, 11), 0x12, 1), "error: not a packet"},
      {"a text file", std::string(58, 'A'), "error: not a packet"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(Described(FromHeader(c.header)), c.claim);
  }
}

TEST(ReadTicText, ReadsEveryFromLineOfEitherLineEnd) {
  struct Case {
    std::string label;
    std::string text;
    std::string claim;
  };
  // Only the first word after the keyword is the address, so "more" is ignored, and the domain
  // comes back in upper case. "Fromage" shows that the keyword is compared as a whole word. The
  // address with an escape character must fail because the text of a claim is shown on a console.
  // The last case shows that a bad From line discards the good claim before it.
  const Case kCases[] = {
      {"CR LF", "Area NODEDIFF\r\nFrom 2:250/11\r\nOrigin 2:1/1\r\n", "2:250/11"},
      {"LF", "Area NODEDIFF\nFrom 2:250/11\nOrigin 2:1/1\n", "2:250/11"},
      {"the last line without its end", "Area X\nFrom 2:250/11.3", "2:250/11.3"},
      {"a lone CR ends a line", "Area X\rFrom 2:250/11\r", "2:250/11"},
      {"any case, blanks and tabs", "  from\t 2:250/11@fidonet  more\n", "2:250/11@FIDONET"},
      {"FROM", "FROM 2:250/11\n", "2:250/11"},
      {"two From lines", "From 2:250/11\nFrom 2:250/12\n", "2:250/11, 2:250/12"},
      {"the Origin line is no claim", "Origin 2:250/11\n", "error: a TIC file without a From line"},
      {"a keyword that begins like From", "Fromage 2:250/11\n",
       "error: a TIC file without a From line"},
      {"empty", "", "error: a TIC file without a From line"},
      {"From alone", "From\r\n", "error: a From line without an address"},
      {"From with no address", "From 250/11\n", "error: a From line without an address"},
      {"From with a pattern", "From 2:250/*\n", "error: a From line without an address"},
      {"a control character in the domain", "From 2:250/11@fido\x1b[2J\n",
       "error: a From line without an address"},
      {"a bad From after a good one", "From 2:250/11\nFrom x\n",
       "error: a From line without an address"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(Described(ReadTicText(c.text)), c.claim);
  }
}

// GoogleTest builds a new fixture for each test, so files and planted failures do not carry over
// from one test to the next.
class ReadClaimsTest : public ::testing::Test {
 protected:
  void SetUp() override { dos.AddDirectory("C:\\IN"); }
  platform::MemoryDos dos;
};

TEST_F(ReadClaimsTest, ReadsOnlyThePacketHeader) {
  const std::string path = "C:\\IN\\0001ABCD.PKT";
  // The file is 68 bytes long: 58 of header, the two NUL bytes and "messages". The reader must
  // stop before the last ten.
  dos.AddFile(path, testing::Packet(Type2PlusHeader(2, 250, 11, 0, "SECRET")) + "messages");
  // A read past the header would fail.
  dos.FailReadAfter(path, 58, platform::kReadFault);
  EXPECT_EQ(Described(ReadClaims(dos, path)), "2:250/11 2+ pw");
  // The list of calls is compared as a whole, so any further call that MemoryDos records for this
  // file would fail the test, not only a second Open.
  EXPECT_EQ(dos.Calls(), std::vector<std::string>{"Open " + path});
}

TEST_F(ReadClaimsTest, ReadsATicOfUpTo64KiBAndNoLonger) {
  const std::string from = "From 2:250/11\r\n";
  // The From line is 15 bytes, so 65,521 letters fill the file to exactly 65,536 bytes, the
  // largest size that is read. The filler has no line end and forms one long last line without a
  // keyword that counts.
  dos.AddFile("C:\\IN\\FULL.TIC", from + std::string(kTicReadLimit - from.size(), 'x'));
  EXPECT_EQ(Described(ReadClaims(dos, "C:\\IN\\FULL.TIC")), "2:250/11");
  // A From line past the part read could claim anything: a longer TIC is not read at all.
  dos.AddFile("C:\\IN\\LONG.TIC", from + std::string(kTicReadLimit - from.size() + 1, 'x'));
  // The very first read would fail. The expected error is the one about length, which proves that
  // the size is checked before anything is read.
  dos.FailReadAfter("C:\\IN\\LONG.TIC", 0, platform::kReadFault);
  EXPECT_EQ(Described(ReadClaims(dos, "C:\\IN\\LONG.TIC")), "error: a TIC file longer than 64 KiB");
}

TEST_F(ReadClaimsTest, TellsWhyAFileCannotBeRead) {
  dos.AddFile("C:\\IN\\SHORT.PKT", "0123456789");
  dos.AddFile("C:\\IN\\BROKEN.PKT", testing::Packet(Type2PlusHeader(2, 250, 11)));
  // The failure comes at byte 20 of the 58 needed, so the header is cut off by an error and not by
  // the end of the file; the outcome must be "cannot be read" and not "shorter than a packet
  // header".
  dos.FailReadAfter("C:\\IN\\BROKEN.PKT", 20, platform::kReadFault);
  // The content is a valid packet, so only the name can be the reason for refusing it.
  dos.AddFile("C:\\IN\\NODEDIFF.A45", testing::Packet(Type2PlusHeader(2, 250, 11)));
  dos.AddSpecialEntry("C:\\IN\\FIFO.PKT");
  dos.AddFile("C:\\IN\\TICKET.TIC", "From 2:250/11\n");
  // The TIC file itself is good and would give a claim, so its error can come only from the
  // refused Open.
  dos.FailNext(platform::DosOp::Open, "C:\\IN\\TICKET.TIC", platform::kAccessDenied);
  struct Case {
    std::string path;
    bool regular;
    std::string outcome;
  };
  // FIFO.PKT is passed as regular and is caught by the check after Open. SHORT.PKT appears twice:
  // as regular its ten bytes are read and found too few, and as not regular it is refused before
  // its content matters.
  const Case kCases[] = {
      {"C:\\IN\\SHORT.PKT", true, "error: shorter than a packet header"},
      {"C:\\IN\\BROKEN.PKT", true, "error: the file cannot be read"},
      {"C:\\IN\\NODEDIFF.A45", true, "error: no claim is read from a file of this name"},
      {"C:\\IN\\FIFO.PKT", true, "error: not a regular file"},
      {"C:\\IN\\SHORT.PKT", false, "error: not a regular file"},
      {"C:\\IN\\TICKET.TIC", true, "error: the file cannot be opened"},
      {"C:\\IN\\MISSING.PKT", true, "error: the file cannot be opened"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(Described(ReadClaims(dos, c.path, c.regular)), c.outcome);
  }
}

}  // namespace
}  // namespace kestrane::claims
