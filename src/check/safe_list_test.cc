/*
 * Drives the safe-list parser and the sender check from plain line texts and compares what comes
 * out with expected tables. The tests turn lines into a SafeList through BuildFrom, then read its
 * entries back through NodesOf and MasksOf or put a Sender to IsListed or ListingOf.
 * NodeWordsOfLine is tried on the bare line first and then held against the nodes the list keeps
 * of that same line. The tests share no list or other state, so they can run in any order. Entry
 * numbers count from 1 throughout.
 */
#include "check/safe_list.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace kestrane::check {
namespace {

// The whole of BuildSafeList runs here: mask, flags, nodes and the ARCMAIL expansion. An entry's
// number equals its line's number only up to the first ARCMAIL line, since that line makes seven
// entries.
SafeList BuildFrom(const std::vector<std::string>& lines) {
  run::SafeListLines raw;
  for (const std::string& line : lines) {
    raw.emplace_back(line);
  }
  SafeList safe_list;
  BuildSafeList(raw, safe_list);
  return safe_list;
}

// Goes through SafeList::Entry, which aborts the whole test program for a number outside the list.
// The nodes come back as the entry keeps them, already cut to 20 characters.
std::vector<std::string> NodesOf(const SafeList& safe_list, std::size_t entry) {
  std::vector<std::string> nodes;
  for (const Text<20>& node : safe_list.Entry(entry).Nodes) {
    nodes.push_back(node.str());
  }
  return nodes;
}

// Walks Entries directly instead of asking by number, so an empty list gives an empty result and
// no abort.
std::vector<std::string> MasksOf(const SafeList& safe_list) {
  std::vector<std::string> masks;
  for (const SafeListEntry& entry : safe_list.Entries) {
    masks.push_back(entry.Mask.str());
  }
  return masks;
}

TEST(BuildSafeList, SetsTheNetForBareNodeNumbers) {
  struct Case {
    std::string line;
    std::vector<std::string> nodes;
  };
  // In the second case 9:110/20 sets the prefix "9:110/", which makes 21 into 9:110/21, until
  // 9:250/1 replaces it. The prefix ends at the first slash, so 5 after 9:110/20/2 becomes
  // 9:110/5. In the case with a tab after *.ZIP, the first address is part of the mask word, which
  // leaves 21 as the only node and without a prefix. "1234:5678/" takes 10 of the 20 characters,
  // so only 10 digits of the long number stay.
  const Case kCases[] = {
      {"*.ZIP", {}},
      {"*.ZIP 9:110/20 21 9:250/1 7", {"9:110/20", "9:110/21", "9:250/1", "9:250/7"}},
      {"*.TIC 403 9:110/20 22", {"403", "9:110/20", "9:110/22"}},
      {"*.PKT 9:110/20/2 5", {"9:110/20/2", "9:110/5"}},
      // Runs of blanks, leading and trailing blanks separate words and are never part of one.
      {"  *.ZIP   9:110/20    21   ", {"9:110/20", "9:110/21"}},
      // A tab belongs to the word it stands in.
      {"*.ZIP 9:110/20\t21 22", {"9:110/20\t21", "9:110/22"}},
      {"*.ZIP\t9:110/20 21", {"21"}},
      // Node words of more than 20 characters keep their first 20.
      {"*.ZIP 1234:5678/90123.4567@fidonet", {"1234:5678/90123.4567"}},
      {"*.ZIP 1234:5678/90 1234567890123456789", {"1234:5678/90", "1234:5678/1234567890"}},
      // A net prefix of more than 20 characters keeps its first 20, and so does the node.
      {"*.ZIP 123456789012345678901234/5 6", {"12345678901234567890", "12345678901234567890"}},
      {"*.ZIP 9:1/2 3:4/ 5", {"9:1/2", "3:4/", "3:4/5"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.line);
    const SafeList safe_list = BuildFrom({c.line});
    // Stops this test on a wrong count, because Entry(1) on an empty list would abort the program.
    ASSERT_EQ(safe_list.EntryCount(), 1U);
    EXPECT_EQ(NodesOf(safe_list, 1), c.nodes);
    EXPECT_EQ(safe_list.Entry(1).NodeCount(), c.nodes.size());
  }
}

// The words as written beside the nodes they stand for, whole: the configuration check names
// a node by what the sysop wrote, and judges it by all of it, not only the 20 characters kept.
TEST(NodeWordsOfLine, PairsEachWordWithItsWholeNode) {
  struct Case {
    std::string line;
    std::vector<std::pair<std::string, std::string>> words;
  };
  // 2:* and * are full addresses without a slash, so "2:250/" stays in force past them and 9
  // becomes 2:250/9. In the last case the prefix has 12 characters and the bare word 11: the whole
  // node has 23, of which the entry keeps "65535:65535/65535.65".
  const Case kCases[] = {
      {"*.ZIP", {}},
      {"*.PKT 2:250/7 8 2:* 9 *  ",
       {{"2:250/7", "2:250/7"}, {"8", "2:250/8"}, {"2:*", "2:*"}, {"9", "2:250/9"}, {"*", "*"}}},
      {"*.TIC secure 403 9:110/20 22",
       {{"403", "403"}, {"9:110/20", "9:110/20"}, {"22", "9:110/22"}}},
      {"*.PKT claims SECURE 2:250/11 12", {{"2:250/11", "2:250/11"}, {"12", "2:250/12"}}},
      {"*.PKT 2:250/11\t12, 13", {{"2:250/11\t12,", "2:250/11\t12,"}, {"13", "2:250/13"}}},
      {"*.PKT 65535:65535/1 65535.65535",
       {{"65535:65535/1", "65535:65535/1"}, {"65535.65535", "65535:65535/65535.65535"}}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.line);
    std::vector<std::pair<std::string, std::string>> words;
    for (const NodeWord& word : NodeWordsOfLine(c.line)) {
      words.emplace_back(word.Written, word.Node);
    }
    EXPECT_EQ(words, c.words);
    // The entry keeps the first 20 characters of each.
    std::vector<std::string> kept;
    for (const auto& [written, node] : c.words) {
      kept.push_back(node.substr(0, 20));
    }
    // Both ways split the words with the same helper, so the cut to 20 characters is the one
    // difference allowed between them.
    EXPECT_EQ(NodesOf(BuildFrom({c.line}), 1), kept);
  }
}

// The prefix lives only as long as one line is split. If it carried over, the 5 of the second line
// would become 9:110/5 and list a system that line never names.
TEST(BuildSafeList, StartsEveryLineWithoutANet) {
  const SafeList safe_list = BuildFrom({"*.ZIP 9:110/20 21", "*.PKT 5 9:250/1"});
  EXPECT_EQ(NodesOf(safe_list, 2), (std::vector<std::string>{"5", "9:250/1"}));
}

TEST(BuildSafeList, TakesTheFirstWordAsMask) {
  struct Case {
    std::string line;
    std::string mask;
  };
  // The mask keeps its letter case and is cut to 12 characters. ARCMAILS and ARCMAIL.* stay
  // ordinary masks because the keyword is compared with the whole mask, not with its beginning.
  const Case kCases[] = {
      {"*.zip 9:110/20", "*.zip"},
      {"ABCDEFGHIJKL 9:110/20", "ABCDEFGHIJKL"},
      {"ABCDEFGHIJKLM 9:110/20", "ABCDEFGHIJKL"},
      {"ABCDEFGHIJKLMNOPQRS", "ABCDEFGHIJKL"},
      {"ARCMAILS 9:110/20", "ARCMAILS"},
      {"ARCMAIL.* 9:110/20", "ARCMAIL.*"},
      {"*.ZIP   ", "*.ZIP"},
      {"   0001ABCD.MO?", "0001ABCD.MO?"},
      {"*.T\tC 9:110/20", "*.T\tC"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.line);
    const SafeList safe_list = BuildFrom({c.line});
    // Comparing the complete list of masks also proves that the line made exactly one entry.
    EXPECT_EQ(MasksOf(safe_list), std::vector<std::string>{c.mask});
  }
}

TEST(BuildSafeList, ExpandsAnArcmailLineIntoTheSevenDays) {
  // Spelled out here, so a changed or reordered kArcmailMasks fails this test.
  // KeepsEveryLineAndEveryExpansion takes its masks from that table and would simply follow the
  // change.
  const std::vector<std::string> kDays = {"*.MO?", "*.TU?", "*.WE?", "*.TH?",
                                          "*.FR?", "*.SA?", "*.SU?"};
  for (const std::string first : {"arcmail", "ARCMAIL", "ArcMail"}) {
    SCOPED_TRACE(first);
    const SafeList safe_list = BuildFrom({first + " 9:110/20 21", "*.ZIP 9:250/1"});
    ASSERT_EQ(safe_list.EntryCount(), 8U);
    std::vector<std::string> expected_masks = kDays;
    expected_masks.push_back("*.ZIP");
    EXPECT_EQ(MasksOf(safe_list), expected_masks);
    // The nodes are parsed before the expansion copies the entry, so each day holds the full node
    // list.
    for (std::size_t e = 1; e <= 7; ++e) {
      EXPECT_EQ(NodesOf(safe_list, e), (std::vector<std::string>{"9:110/20", "9:110/21"}));
    }
    EXPECT_EQ(NodesOf(safe_list, 8), std::vector<std::string>{"9:250/1"});
  }
}

TEST(BuildSafeList, GivesEveryEntryTheNumberOfItsLine) {
  const SafeList safe_list = BuildFrom({"*.PKT 9:1/1", "ARCMAIL 9:1/2", "*.TIC"});
  std::vector<std::size_t> lines;
  for (const SafeListEntry& entry : safe_list.Entries) {
    lines.push_back(entry.ListLine);
  }
  // The seven days of ARCMAIL all come from its one line.
  EXPECT_EQ(lines, (std::vector<std::size_t>{1, 2, 2, 2, 2, 2, 2, 2, 3}));
}

// A day entry without nodes lists nobody, yet it must exist: the inbound scan searches once per
// entry, so a missing entry would leave that day's files unseen.
TEST(BuildSafeList, ExpandsAnArcmailLineWithoutNodes) {
  const SafeList safe_list = BuildFrom({"*.PKT 9:1/1", "ARCMAIL"});
  ASSERT_EQ(safe_list.EntryCount(), 8U);
  EXPECT_EQ(safe_list.Entry(2).Mask.str(), "*.MO?");
  EXPECT_EQ(safe_list.Entry(8).Mask.str(), "*.SU?");
  for (std::size_t e = 2; e <= 8; ++e) {
    EXPECT_EQ(safe_list.Entry(e).NodeCount(), 0U);
  }
}

TEST(BuildSafeList, KeepsEveryLineAndEveryExpansion) {
  // 60 lines, every sixth an ARCMAIL line: 50 ordinary entries and 70 day entries.
  std::vector<std::string> lines;
  std::vector<std::string> expected_masks;
  for (int i = 1; i <= 60; ++i) {
    if (i % 6 == 0) {
      lines.push_back("ARCMAIL 9:" + std::to_string(i) + "/1");
      for (const std::string_view day : kArcmailMasks) {
        expected_masks.emplace_back(day);
      }
    } else {
      lines.push_back("*.X" + std::to_string(i) + " 9:" + std::to_string(i) + "/1");
      expected_masks.push_back("*.X" + std::to_string(i));
    }
  }
  // BuildSafeList reserves one entry per line, 60 here, so the list outgrows its reserve while
  // lines are still being read. Entries built earlier must survive that move, and a reference to
  // an entry must not be used after an expansion.
  const SafeList safe_list = BuildFrom(lines);
  ASSERT_EQ(safe_list.EntryCount(), 120U);
  EXPECT_EQ(MasksOf(safe_list), expected_masks);
  EXPECT_EQ(NodesOf(safe_list, 120), std::vector<std::string>{"9:60/1"});
  EXPECT_EQ(NodesOf(safe_list, 114), std::vector<std::string>{"9:60/1"});
  EXPECT_EQ(NodesOf(safe_list, 113), std::vector<std::string>{"9:59/1"});
}

// GCC 12 takes its own inlined string code in " " + std::to_string(node) for a copy of overlapping
// bytes ("accessing 9223372036854775810 or more bytes", -Wrestrict), a false alarm of
// that release; the warning is silenced here alone.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
#endif
TEST(BuildSafeList, KeepsEveryNodeOfALongLine) {
  std::string line = "*.ZIP 1:1/1";
  std::vector<std::string> expected = {"1:1/1"};
  for (int node = 2; node <= 80; ++node) {
    line += " " + std::to_string(node);
    expected.push_back("1:1/" + std::to_string(node));
  }
  // The line starts with 11 characters; 8 one-digit nodes add 2 each and 71 two-digit nodes add 3
  // each, 240 in all. Its 81 words also fit the 8-bit word numbers the parser counts with.
  ASSERT_LE(line.size(), 255U);
  const SafeList safe_list = BuildFrom({line});
  EXPECT_EQ(NodesOf(safe_list, 1), expected);
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

TEST(BuildSafeList, ReplacesWhatTheListHeld) {
  SafeList safe_list = BuildFrom({"*.ZIP 1:1/1", "*.PKT"});
  // The list is cleared before any line is read; otherwise a second build would add to the first.
  BuildSafeList({}, safe_list);
  EXPECT_EQ(safe_list.EntryCount(), 0U);
}

TEST(IsListed, ComparesWholeAddressesExactly) {
  struct Case {
    std::string line;
    std::string address;
    bool listed;
  };
  // 9:110/20.1 fails because the address without a point means point 0. 9:abc/20 is no pattern, so
  // it is compared as text, where letter case counts.
  const Case kCases[] = {
      {"*.ZIP 9:110/200 9:110/20", "9:110/20", true},
      {"*.ZIP 9:110/2", "9:110/20", false},
      {"*.ZIP 9:110/200", "9:110/20", false},
      {"*.ZIP 9:110/20", "9:110/200", false},
      {"*.ZIP 9:110/20.1", "9:110/20", false},
      {"*.ZIP 9:110/20@fidonet", "9:110/20", false},
      {"*.ZIP 9:abc/20", "9:ABC/20", false},
      {"*.ZIP 9:110/20 21", "9:110/21", true},
      {"*.ZIP 9:110/20", "", false},
      // An entry without nodes lists nobody.
      {"*.ZIP", "9:110/20", false},
      {"*.ZIP", "", false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.line + " / " + c.address);
    // The sender's session counts as unprotected here, which makes no difference because none of
    // these lines is SECURE.
    EXPECT_EQ(IsListed(BuildFrom({c.line}), 1, Sender{{c.address}}), c.listed);
  }
}

TEST(IsListed, MatchesAddressPatternsPartByPart) {
  struct Case {
    std::string pattern;
    std::string address;
    bool listed;
  };
  // 011 matches 11 because parts are compared as numbers. 65536 does not fit a part, so that node
  // falls back to text comparison and differs from 2:250/0. "2:250/11." has an empty point and
  // 250/11 has no zone, so neither is an address and no pattern can match it.
  const Case kCases[] = {
      {"2:250/*", "2:250/11", true},
      {"2:250/*", "2:250/11.1", false},  // a missing point is point 0
      {"2:250/*", "2:2500/1", false},    // parts are numbers, not prefixes of a text
      {"2:250/*", "2:250/11.0", true},
      {"2:250/11", "2:250/11.0", true},
      {"2:250/11.0", "2:250/11", true},
      {"2:250/*.*", "2:250/11.3", true},
      {"2:250/*.*", "2:251/11.3", false},
      {"2:250/11.*", "2:250/11.3", true},
      {"2:250/11.*", "2:250/11", true},
      {"2:250/11.*", "2:250/12.3", false},
      {"2:*", "2:5020/1.7", true},
      {"2:*", "1:250/11", false},
      {"*", "1:2/3.4@othernet", true},
      {"*:250/11", "3:250/11", true},
      {"2:250/11@fidonet", "2:250/11@FIDONET", true},  // the domain ignores case
      {"2:250/11@fidonet", "2:250/11@fidonet.org", false},
      {"2:250/11@fidonet", "2:250/11", false},  // an address without the domain
      {"2:250/11", "2:250/11@othernet", true},  // a pattern without one takes any
      {"*@fidonet", "1:1/1@fidonet", true},
      {"2:250/011", "2:250/11", true},
      {"2:250/65536", "2:250/0", false},  // no number past 16 bits
      {"2:250/11", "2:250/11.", false},
      {"2:250/11", "250/11", false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.pattern + " / " + c.address);
    EXPECT_EQ(IsListed(BuildFrom({"*.ZIP " + c.pattern}), 1, Sender{{c.address}}), c.listed);
  }
}

TEST(IsListed, GivesBareNumbersTheZoneAndNetButNotTheDomainBefore) {
  // The prefix is cut right after the slash of 2:250/11@fidonet, so the domain never reaches 12.
  // The word 1:* has no slash and leaves the prefix alone, which makes 14 into 2:250/14.
  const SafeList safe_list = BuildFrom({"*.TIC 2:250/11@fidonet 12 13.1 1:* 14 403"});
  EXPECT_EQ(NodesOf(safe_list, 1),
            (std::vector<std::string>{"2:250/11@fidonet", "2:250/12", "2:250/13.1", "1:*",
                                      "2:250/14", "2:250/403"}));
  EXPECT_TRUE(IsListed(safe_list, 1, Sender{{"2:250/12@othernet"}}));
  EXPECT_TRUE(IsListed(safe_list, 1, Sender{{"2:250/13.1"}}));
  EXPECT_FALSE(IsListed(safe_list, 1, Sender{{"2:250/11@othernet"}}));
}

TEST(IsListed, KeepsTheOldMeaningOfANodeThatIsNoPattern) {
  // A bare number before any net lists a sender that the log names so.
  const SafeList safe_list = BuildFrom({"*.TIC 403 9:110/20"});
  // Without a colon 403 cannot be a pattern, so it is compared as text with the address up to its
  // "@". 9:110/403 is a different text, although its node number is the same.
  EXPECT_TRUE(IsListed(safe_list, 1, Sender{{"403"}}));
  EXPECT_TRUE(IsListed(safe_list, 1, Sender{{"403@fidonet"}}));
  EXPECT_FALSE(IsListed(safe_list, 1, Sender{{"9:110/403"}}));
}

TEST(IsListed, TriesEveryAddressOfTheSender) {
  const SafeList safe_list = BuildFrom({"*.PKT 2:250/11"});
  // One matching address is enough, at any place: the first matches nothing and the second
  // decides.
  EXPECT_TRUE(IsListed(safe_list, 1, Sender{{"2:250/99@fidonet", "2:250/11@fidonet"}}));
  EXPECT_FALSE(IsListed(safe_list, 1, Sender{{"2:250/99", "2:250/98"}}));
  EXPECT_FALSE(IsListed(safe_list, 1, Sender{}));
  EXPECT_FALSE(IsListed(safe_list, 1, Sender{{""}}));
}

TEST(BuildSafeList, ReadsSecureRightAfterTheMask) {
  struct Case {
    std::string line;
    bool secure;
    std::vector<std::string> nodes;
  };
  // SECURED is compared as a whole word and so becomes a node. SECURE after 2:251/5 is a bare word
  // like any other and takes the prefix "2:251/".
  const Case kCases[] = {
      {"*.TIC SECURE 2:251/5", true, {"2:251/5"}},
      {"*.TIC secure 2:251/5 6", true, {"2:251/5", "2:251/6"}},
      {"*.TIC Secure", true, {}},
      {"*.TIC SECURE   ", true, {}},
      {"*.TIC 2:251/5 SECURE", false, {"2:251/5", "2:251/SECURE"}},
      {"*.TIC SECURED 2:251/5", false, {"SECURED", "2:251/5"}},
      {"*.TIC", false, {}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.line);
    const SafeList safe_list = BuildFrom({c.line});
    EXPECT_EQ(safe_list.Entry(1).Secure, c.secure);
    EXPECT_EQ(NodesOf(safe_list, 1), c.nodes);
  }
  // The seven entries of an ARCMAIL line are all SECURE.
  const SafeList arcmail = BuildFrom({"arcmail SECURE 2:251/5", "*.ZIP 2:251/5"});
  // The flag is set before the line is expanded, so the copies inherit it; set afterwards, it
  // would reach only one of the seven.
  for (std::size_t entry = 1; entry <= 7; ++entry) {
    EXPECT_TRUE(arcmail.Entry(entry).Secure);
  }
  EXPECT_FALSE(arcmail.Entry(8).Secure);
}

TEST(BuildSafeList, ReadsClaimsRightAfterTheMaskBesideSecureInEitherOrder) {
  struct Case {
    std::string line;
    bool secure, claims;
    std::vector<std::string> nodes;
  };
  // Reading flags stops at the first word that is not a new flag. In SECURE SECURE CLAIMS the
  // second SECURE ends it, so CLAIMS is never taken as a flag and both words become nodes.
  const Case kCases[] = {
      {"*.PKT CLAIMS 2:250/11", false, true, {"2:250/11"}},
      {"*.PKT claims 2:250/11 12", false, true, {"2:250/11", "2:250/12"}},
      {"*.PKT SECURE CLAIMS 2:250/11", true, true, {"2:250/11"}},
      {"*.PKT Claims Secure 2:250/11", true, true, {"2:250/11"}},
      {"*.PKT CLAIMS", false, true, {}},
      {"*.PKT CLAIMS SECURE   ", true, true, {}},
      // A flag once: a second one, or one after a node, is a node word.
      {"*.PKT CLAIMS CLAIMS 2:250/11", false, true, {"CLAIMS", "2:250/11"}},
      {"*.PKT SECURE SECURE CLAIMS", true, false, {"SECURE", "CLAIMS"}},
      {"*.PKT 2:250/11 CLAIMS", false, false, {"2:250/11", "2:250/CLAIMS"}},
      {"*.PKT CLAIM 2:250/11", false, false, {"CLAIM", "2:250/11"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.line);
    const SafeList safe_list = BuildFrom({c.line});
    EXPECT_EQ(safe_list.Entry(1).Secure, c.secure);
    EXPECT_EQ(safe_list.Entry(1).Claims, c.claims);
    EXPECT_EQ(NodesOf(safe_list, 1), c.nodes);
  }
  // The seven entries of an ARCMAIL line all read claims.
  const SafeList arcmail = BuildFrom({"ARCMAIL CLAIMS 2:250/11", "*.ZIP 2:250/11"});
  for (std::size_t entry = 1; entry <= 7; ++entry) {
    EXPECT_TRUE(arcmail.Entry(entry).Claims);
  }
  EXPECT_FALSE(arcmail.Entry(8).Claims);
}

TEST(ListingOf, CountsASecureLineOnlyInAPasswordProtectedSession) {
  const SafeList safe_list = BuildFrom({"*.TIC SECURE 2:251/5", "*.TIC 2:251/5"});
  struct Case {
    EntryNumber entry;
    Sender sender;
    Listing listing;
  };
  // The address is judged before the password: 2:251/6 is Unlisted with or without one, and
  // NotProtected is kept for a sender whose address does match. Entry 2 is not SECURE and ignores
  // the password; entry 3 lies past the end of the list.
  const Case kCases[] = {
      {1, {{"2:251/5"}, true}, Listing::Listed},
      {1, {{"2:251/5"}, false}, Listing::NotProtected},
      {1, {{"2:251/6"}, false}, Listing::Unlisted},
      {1, {{"2:251/6"}, true}, Listing::Unlisted},
      {2, {{"2:251/5"}, false}, Listing::Listed},
      {3, {{"2:251/5"}, true}, Listing::Unlisted},
  };
  for (const Case& c : kCases) {
    // front() needs a sender with at least one address, so a case without addresses cannot be
    // added to this table as it stands.
    SCOPED_TRACE(std::to_string(c.entry) + " " + c.sender.Addresses.front() +
                 (c.sender.PasswordProtected ? " protected" : ""));
    EXPECT_EQ(ListingOf(safe_list, c.entry, c.sender), c.listing);
  }
}

TEST(IsListed, IsFalseForAnEntryOutsideTheList) {
  const SafeList safe_list = BuildFrom({"*.ZIP 9:110/20", "*.PKT 9:110/20"});
  const Sender sender{{"9:110/20"}};
  EXPECT_TRUE(IsListed(safe_list, 2, sender));
  // ListingOf checks the number before it calls Entry, which would abort. Zero matters in
  // practice, as it is the EntryIndex an InboundFile starts with.
  EXPECT_FALSE(IsListed(safe_list, 0, sender));
  EXPECT_FALSE(IsListed(safe_list, 3, sender));
  EXPECT_FALSE(IsListed(SafeList{}, 1, sender));
}

}  // namespace
}  // namespace kestrane::check
