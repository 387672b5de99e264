/*
 * Runs TestClaims and ClaimNote against an in-memory DOS, with no log scan: the tests fill in by
 * hand the record fields that the code reads. A table of cases covers what a claim does to a
 * verified record, a second test shows which records cause no DOS call, and the last one fixes the
 * wording of the note.
 */
#include "claims/session_claims.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "claims/claims_test_files.h"
#include "platform/memory_dos.h"

namespace kestrane::claims {
namespace {

using testing::Packet;
using testing::Type2Header;
using testing::Type2PlusHeader;
using testing::ZipOf;

// One inbound file, listed by its line, and what the claims test makes of it.
struct Case {
  std::string label;
  std::string line;  // the safe-list line of the file's record
  std::string name;
  std::string content;
  // Becomes SentBy.Addresses; a claim that matches any one of them passes.
  std::vector<std::string> session;
  bool verified;  // after the test
  std::string claimed;
  std::string unreadable;
};

// Claims 2:250/11, which is foreign to a session of 2:250/99 alone; kDownlink claims that
// session's own address.
const std::string kHub = Packet(Type2PlusHeader(2, 250, 11));
const std::string kDownlink = Packet(Type2PlusHeader(2, 250, 99));

TEST(TestClaims, MakesAListedFileUnverifiedWhenItClaimsAnotherSender) {
  const std::vector<std::string> kDownlinkSession = {"2:250/99@fidonet"};
  // A foreign claim fills claimed, an unreadable one fills unreadable, and a record that stays
  // verified has both empty. In the bundle, 1.PKT claims 2:250/99 and passes, but 2.PKT claims
  // 2:250/11, and that one packet is enough to fail the file. A type 2 header with zone 0 and node
  // 250/11 is shown as 2:250/11, the 2 coming from the session's address.
  const Case kCases[] = {
      {"the session's own packet", "*.PKT CLAIMS 2:250/*", "A.PKT", kDownlink, kDownlinkSession,
       true, "", ""},
      {"the hub's packet from a downlink", "*.PKT CLAIMS 2:250/*", "A.PKT", kHub, kDownlinkSession,
       false, "2:250/11", ""},
      {"beside SECURE", "*.PKT SECURE CLAIMS 2:250/*", "A.PKT", kHub, kDownlinkSession, false,
       "2:250/11", ""},
      {"a point of the session's node", "*.PKT CLAIMS 2:250/*", "A.PKT",
       Packet(Type2PlusHeader(2, 250, 99, 3)), kDownlinkSession, false, "2:250/99.3", ""},
      {"an AKA of the session",
       "*.PKT CLAIMS 2:250/*",
       "A.PKT",
       kHub,
       {"2:250/99@fidonet", "2:250/11@fidonet"},
       true,
       "",
       ""},
      {"a type 2 header takes the session's zone", "*.PKT CLAIMS 2:250/*", "A.PKT",
       Packet(Type2Header(0, 250, 99)), kDownlinkSession, true, "", ""},
      {"and shows it when it is another node", "*.PKT CLAIMS 2:250/*", "A.PKT",
       Packet(Type2Header(0, 250, 11)), kDownlinkSession, false, "2:250/11", ""},
      {"a TIC file", "*.TIC CLAIMS 2:250/*", "A.TIC", "Area X\r\nFrom 2:250/11\r\n",
       kDownlinkSession, false, "2:250/11", ""},
      {"a TIC file of the session", "*.TIC CLAIMS 2:250/*", "A.TIC", "From 2:250/99@fidonet\n",
       kDownlinkSession, true, "", ""},
      {"one foreign packet in a bundle", "ARCMAIL CLAIMS 2:250/*", "A.MO0",
       ZipOf({{"1.PKT", kDownlink}, {"2.PKT", kHub}}), kDownlinkSession, false, "2:250/11", ""},
      {"a bundle of the session's packets", "*.ZIP CLAIMS 2:250/*", "A.ZIP",
       ZipOf({{"1.PKT", kDownlink}, {"2.PKT", kDownlink}}), kDownlinkSession, true, "", ""},
      {"a claim that cannot be read", "*.PKT CLAIMS 2:250/*", "A.PKT", "short", kDownlinkSession,
       false, "", "shorter than a packet header"},
      {"a FrontDoor sender",
       "*.PKT CLAIMS 2:250/*",
       "A.PKT",
       kHub,
       {"2:250/99@Fidonet"},
       false,
       "2:250/11",
       ""},
      {"a session address that is no address",
       "*.PKT CLAIMS 2:250/*",
       "A.PKT",
       kHub,
       {"hub"},
       false,
       "2:250/11",
       ""},
      // A name of no kind with a claim is judged by its line alone.
      {"a nodelist diff", "*.* CLAIMS 2:250/*", "NODEDIFF.A45", "text", kDownlinkSession, true, "",
       ""},
      {"a line without CLAIMS", "*.PKT 2:250/*", "A.PKT", kHub, kDownlinkSession, true, "", ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.label);
    platform::MemoryDos dos;
    dos.AddFile("C:\\IN\\" + c.name, c.content);
    run::Settings settings;
    settings.InboundDir = "C:\\IN";
    check::SafeList safe_list;
    // The single line becomes entry 1, the one that EntryIndex = 1 below refers to.
    check::BuildSafeList({Line(c.line)}, safe_list);
    check::InboundTable table;
    check::InboundFile& file = table.Files.emplace_back();
    file.Name = c.name;
    file.EntryIndex = 1;
    // Set as if the log had already confirmed the sender, since TestClaims skips unverified
    // records; a false afterwards can then only come from the claim.
    file.Verified = true;
    file.SentBy.Addresses = c.session;
    TestClaims(dos, settings, safe_list, table);
    EXPECT_EQ(file.Verified, c.verified);
    EXPECT_EQ(file.Claimed, c.claimed);
    EXPECT_EQ(file.ClaimUnreadable, c.unreadable);
  }
}

// Two records share one CLAIMS line, so the line itself would let both be tested; only Verified
// and RegularFile tell them apart.
TEST(TestClaims, ReadsNoFileThatItsLineDoesNotList) {
  platform::MemoryDos dos;
  dos.AddFile("C:\\IN\\A.PKT", kHub);
  dos.AddSpecialEntry("C:\\IN\\B.PKT");
  run::Settings settings;
  settings.InboundDir = "C:\\IN";
  check::SafeList safe_list;
  check::BuildSafeList({Line("*.PKT CLAIMS 2:250/*")}, safe_list);
  check::InboundTable table;
  // Unverified (the log named another sender, or none): never read.
  check::InboundFile& unverified = table.Files.emplace_back();
  unverified.Name = "A.PKT";
  unverified.EntryIndex = 1;
  // No regular file: never read, and its claim is unreadable.
  check::InboundFile& special = table.Files.emplace_back();
  special.Name = "B.PKT";
  special.EntryIndex = 1;
  special.Verified = true;
  // This flag is handed on to ReadClaims, and the expected text "not a regular file" comes from it
  // without a DOS call.
  special.RegularFile = false;
  special.SentBy.Addresses = {"2:250/11"};
  TestClaims(dos, settings, safe_list, table);
  // Covers both records at once: a lookup or an open of either file would show up here.
  EXPECT_TRUE(dos.Calls().empty());
  // The records are fetched again by number, counted from 1, because a reference taken before the
  // second emplace_back may no longer hold. An empty ClaimUnreadable shows that record 1 was
  // passed over, not tested and refused.
  EXPECT_FALSE(table.File(1).Verified);
  EXPECT_EQ(table.File(1).ClaimUnreadable, "");
  EXPECT_FALSE(table.File(2).Verified);
  EXPECT_EQ(table.File(2).ClaimUnreadable, "not a regular file");
}

TEST(ClaimNote, TellsWhatTheFileClaimedAndTheSessionsAddresses) {
  check::InboundFile file;
  // A record with neither field set gives no line at all, which callers can test with empty().
  EXPECT_EQ(ClaimNote(file), "");
  file.SentBy.Addresses = {"2:250/99@fidonet", "2:250/98@fidonet"};
  file.Claimed = "2:250/11";
  // The claim has no '@', so both session addresses lose their domain and are joined with a comma.
  EXPECT_EQ(ClaimNote(file), "Claimed sender 2:250/11 is not the session's (2:250/99, 2:250/98)");
  // Beside a claim with a domain, the session's domains tell.
  file.Claimed = "2:250/99@OTHERNET";
  // Node numbers agree here and only the domains differ; with the domains cut, the line would say
  // that 2:250/99 is not 2:250/99.
  EXPECT_EQ(ClaimNote(file),
            "Claimed sender 2:250/99@OTHERNET is not the session's (2:250/99@fidonet, "
            "2:250/98@fidonet)");
  // ClaimNote looks at Claimed first, so it has to be empty before the unreadable text can appear.
  file.Claimed.clear();
  file.ClaimUnreadable = "an archive without a packet";
  EXPECT_EQ(ClaimNote(file), "Unreadable claim: an archive without a packet");
}

}  // namespace
}  // namespace kestrane::claims
