/*
 * Checks the name rules, the texts and the address comparison on claims built by hand, without
 * reading a file. Most tests run a table of cases, and SCOPED_TRACE adds the name or label of the
 * failing case to the message. The tables for KindOfName and MaskFindsClaims belong together: an
 * extension added to one function needs a case in both.
 */
#include "claims/claim.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace kestrane::claims {
namespace {

// Header, PasswordPresent and Entry keep their defaults, because neither the comparison nor the
// address text reads them. The domain is stored as given, so a test passes it in upper case, as a
// claim holds it.
Claim ClaimOf(std::optional<std::uint16_t> zone, std::uint16_t net, std::uint16_t node,
              std::uint16_t point = 0, std::string domain = {}) {
  Claim claim;
  claim.Address.Zone = zone;
  claim.Address.Net = net;
  claim.Address.Node = node;
  claim.Address.Point = point;
  claim.Address.Domain = std::move(domain);
  return claim;
}

TEST(KindOfName, TellsTheKindByTheExtensionInAnyCase) {
  struct Case {
    std::string name;
    FileKind kind;
  };
  // The last extension alone decides: "ARC.TAR.ZIP" is an archive, "0001ABCD.PKT.1" is nothing. An
  // ARCmail day may have no character after it or one, so "TH" and "MON" count and "MO10" does
  // not.
  const Case kCases[] = {
      {"0001ABCD.PKT", FileKind::Packet},  {"0001abcd.pkt", FileKind::Packet},
      {"NODEDIFF.TIC", FileKind::Tic},     {"x.tic", FileKind::Tic},
      {"00FA0002.MO0", FileKind::Archive}, {"00FA0002.su9", FileKind::Archive},
      {"00FA0002.WEZ", FileKind::Archive}, {"00FA0002.TH", FileKind::Archive},
      {"GAMES.ZIP", FileKind::Archive},    {"ARC.TAR.ZIP", FileKind::Archive},
      {"NODEDIFF.A45", FileKind::None},    {"PKT", FileKind::None},
      {"0001ABCD.PKT.1", FileKind::None},  {"00FA0002.MON", FileKind::Archive},
      {"00FA0002.MO10", FileKind::None},   {"README", FileKind::None},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(KindOfName(c.name), c.kind);
  }
}

TEST(MaskFindsClaims, IsTrueWhereTheMaskCanFindAFileWithAClaim) {
  struct Case {
    std::string mask;
    bool finds;
  };
  // The false cases miss in different ways: "*" has no extension, "*.PK" and "GAMES.ZI" stop a
  // letter short of one that counts, and "*.LZH" names a kind without a claim. "NODEDIFF.*" is
  // true because its open extension can be PKT as well as any other.
  const Case kCases[] = {
      {"*.PKT", true},  {"*.pkt", true},     {"0001*.PKT", true}, {"*.P?T", true},
      {"*.TIC", true},  {"*.MO?", true},     {"*.SU?", true},     {"*.ZIP", true},
      {"*.*", true},    {"*.?IC", true},     {"ARC*.Z*", true},   {"*.A??", false},
      {"*.LZH", false}, {"*.TXT", false},    {"*", false},        {"NODEDIFF.*", true},
      {"*.PK", false},  {"GAMES.ZI", false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.mask);
    EXPECT_EQ(MaskFindsClaims(c.mask), c.finds);
  }
}

TEST(AddressText, ShowsThePartsAndTakesTheFallbackZoneOnlyForAMissingOne) {
  EXPECT_EQ(AddressText(ClaimOf(2, 250, 11)), "2:250/11");
  EXPECT_EQ(AddressText(ClaimOf(2, 250, 11, 3)), "2:250/11.3");
  EXPECT_EQ(AddressText(ClaimOf(2, 250, 11, 0, "FIDONET")), "2:250/11@FIDONET");
  EXPECT_EQ(AddressText(ClaimOf(std::nullopt, 250, 11)), "250/11");
  // The same fallback of 3 is given to a claim without a zone and then to one with zone 2; only
  // the first may change.
  EXPECT_EQ(AddressText(ClaimOf(std::nullopt, 250, 11), 3), "3:250/11");
  EXPECT_EQ(AddressText(ClaimOf(2, 250, 11), 3), "2:250/11");
}

TEST(IsSessionAddress, ComparesByTheSafeListsAddressRules) {
  struct Case {
    std::string label;
    Claim claim;
    std::vector<std::string> session;
    bool same;
  };
  // Domains are tested in both directions, since a domain missing from the claim matches any while
  // one missing from the session does not match a claim that has one. Points are tested both ways
  // too: a node and its point are different senders. "250/11" has no zone and so is no full
  // address for a session, though a claim may lack one.
  const Case kCases[] = {
      {"the address", ClaimOf(2, 250, 11), {"2:250/11"}, true},
      {"a domain in the session only", ClaimOf(2, 250, 11), {"2:250/11@fidonet"}, true},
      {"the same domain in any case",
       ClaimOf(2, 250, 11, 0, "FIDONET"),
       {"2:250/11@fidonet"},
       true},
      {"another domain", ClaimOf(2, 250, 11, 0, "OTHERNET"), {"2:250/11@fidonet"}, false},
      {"a domain the session lacks", ClaimOf(2, 250, 11, 0, "FIDONET"), {"2:250/11"}, false},
      {"another node", ClaimOf(2, 250, 11), {"2:250/99"}, false},
      {"one of several addresses", ClaimOf(2, 250, 11), {"2:250/99", "2:250/11@fidonet"}, true},
      {"a point of the session's node", ClaimOf(2, 250, 11, 3), {"2:250/11"}, false},
      {"the node of a point session", ClaimOf(2, 250, 11), {"2:250/11.3"}, false},
      {"the point itself", ClaimOf(2, 250, 11, 3), {"2:250/11.3@fidonet"}, true},
      {"point 0 written out", ClaimOf(2, 250, 11), {"2:250/11.0"}, true},
      {"no zone takes the session's", ClaimOf(std::nullopt, 250, 11), {"2:250/11"}, true},
      {"no zone, another net", ClaimOf(std::nullopt, 251, 11), {"2:250/11"}, false},
      {"another zone", ClaimOf(1, 250, 11), {"2:250/11"}, false},
      {"a session address that is no address", ClaimOf(2, 250, 11), {"250/11", ""}, false},
      {"a session without addresses", ClaimOf(2, 250, 11), {}, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.label);
    // IsSessionAddress reads only the addresses, so the second member of Sender has no effect on
    // the outcome.
    EXPECT_EQ(IsSessionAddress(c.claim, check::Sender{c.session, false}), c.same);
  }
}

TEST(ForeignClaim, NamesTheFirstClaimThatIsNotTheSessions) {
  FileClaims claims;
  claims.Kind = FileKind::Archive;
  // The session's own claim comes first and two foreign ones follow, so the test fails both for a
  // search that stops at the first claim and for one that returns the last foreign claim.
  claims.Claims = {ClaimOf(2, 250, 99), ClaimOf(2, 250, 11), ClaimOf(2, 250, 12)};
  const check::Sender session{{"2:250/99@fidonet"}, true};
  const Claim* foreign = ForeignClaim(claims, session);
  ASSERT_NE(foreign, nullptr);
  EXPECT_EQ(AddressText(*foreign), "2:250/11");
  // Only 2:250/99 is left, which is the session's. The element that foreign pointed to is gone
  // after this, so foreign must not be used again.
  claims.Claims.resize(1);
  EXPECT_EQ(ForeignClaim(claims, session), nullptr);
}

TEST(ErrorText, NamesTheEntryOfAnArchive) {
  FileClaims claims;
  claims.Error = ClaimError::PacketTooShort;
  EXPECT_EQ(ErrorText(claims), "shorter than a packet header");
  // The error stays the same and only the entry's name is added, which shows that the prefix
  // depends on ErrorEntry and not on the kind of error.
  claims.ErrorEntry = "0001ABCD.PKT";
  EXPECT_EQ(ErrorText(claims), "0001ABCD.PKT in the archive: shorter than a packet header");
}

}  // namespace
}  // namespace kestrane::claims
