// The safe list: for each file name mask, the node addresses allowed to send files that
// match it. Built once from the configuration's SAFELIST lines, then only read.
//
// Every line takes effect, however many: the table grows past its usual size rather than
// leave the files of a dropped mask unchecked, and so does a line's list of nodes. Texts
// are cut silently: the mask to 12 characters, the net prefix and every node to 20.
// An entry without nodes lists nobody.
//
// A node is an address pattern, matched part by part against a sender's address
// `zone:net/node.point@domain`: "*" stands for any value of a part, a missing point is point 0,
// `Z:*` is the whole zone and `*` everyone, points included. A pattern with "@domain" matches
// only an address with that domain (ignoring case); one without matches any domain. A node
// that is no pattern (a bare number before any net) lists, as it always has, a sender whose
// address without its "@domain" is the same text; a sender address that is no full address
// matches no pattern.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "run/settings.h"
#include "text/text.h"

namespace kestrane::check {

struct SafeListEntry {
  Text<12> Mask;                // in the letter case of the line
  std::vector<Text<20>> Nodes;  // numbered from 1 through Node()
  [[nodiscard]] std::size_t NodeCount() const { return Nodes.size(); }
  // The number of the line among SafeListLines, from 1, that made the entry.
  std::size_t ListLine = 0;
  // SECURE stood right after the mask (any case): the nodes count only for a sender whose
  // session was password-protected.
  bool Secure = false;
  // CLAIMS stood right after the mask (any case; before or after SECURE): a file that the
  // nodes list must also claim, in its own content, to come from an address of the session
  // that delivered it.
  bool Claims = false;
};

struct SafeList {
  std::vector<SafeListEntry> Entries;  // numbered from 1 through Entry()
  [[nodiscard]] std::size_t EntryCount() const { return Entries.size(); }
  // Entry number 1 to EntryCount(); any other number is a fault of the caller and aborts.
  [[nodiscard]] const SafeListEntry& Entry(std::size_t number) const;
};

// Entry numbers stored with an inbound file: as wide as the safe list needs.
using EntryNumber = std::uint32_t;

// The masks an ARCMAIL line stands for: the mailer's bundles, one per day of the week.
inline constexpr std::string_view kArcmailKeyword = "ARCMAIL";
inline constexpr std::string_view kArcmailMasks[] = {"*.MO?", "*.TU?", "*.WE?", "*.TH?",
                                                     "*.FR?", "*.SA?", "*.SU?"};

// Replaces the list with one entry per line, seven for an ARCMAIL line (any letter case),
// in line order. No lines give an empty list.
void BuildSafeList(const run::SafeListLines& lines, SafeList& safe_list);

// The words after a mask that make its line SECURE and CLAIMS, in any letter case and in
// either order; the nodes follow them. A second SECURE or CLAIMS, or one after a node, is a
// node word as any other.
inline constexpr std::string_view kSecureKeyword = "SECURE";
inline constexpr std::string_view kClaimsKeyword = "CLAIMS";

// Fills the entry's nodes from the blank-separated words of node_text. A word with a "/" is
// a full address and sets the net prefix (up to its first "/") for the bare node numbers
// after it; a word with a ":" (`2:*`) and the word "*" (alone or with "@domain") are full
// addresses too but leave the prefix. A bare number before any prefix is kept as written
// and matches nothing. The prefix starts empty for every line.
void ParseNodeList(SafeListEntry& entry, std::string_view node_text);

// One node word of a safe-list line: as written (without the blanks that end the line), and
// the node it stands for, whole: a bare number with the net prefix before it, by the rule of
// ParseNodeList, which keeps the node's first 20 characters.
struct NodeWord {
  std::string Written;
  std::string Node;
};

// The node words of a whole safe-list line (after its mask and its SECURE and CLAIMS), in
// order; none for a line without nodes.
[[nodiscard]] std::vector<NodeWord> NodeWordsOfLine(std::string_view line);

// Turns entry number `entry` (an ARCMAIL line whose nodes are parsed) into the seven day
// entries: it takes "*.MO?" and six copies of it with the other day masks follow it. The
// entries after it move up by six.
void ExpandArcmail(SafeList& safe_list, std::size_t entry);

// One address or address pattern, part by part; an empty part stands for "*".
struct NodePattern {
  std::optional<std::uint16_t> Zone;
  std::optional<std::uint16_t> Net;
  std::optional<std::uint16_t> Node;
  std::optional<std::uint16_t> Point;
  std::string Domain;  // empty: any domain
  friend bool operator==(const NodePattern&, const NodePattern&) = default;
};

// The pattern a node text stands for: `*`, `Z:*`, `Z:N/F` or `Z:N/F.P`, where each of Z, N,
// F and P is a number from 0 to 65535 or "*", a missing ".P" is point 0, and any of them may
// be followed by "@domain". None for any other text.
[[nodiscard]] std::optional<NodePattern> ParseNodePattern(std::string_view text);
// A sender's address `Z:N/F`, `Z:N/F.P`, either with "@domain": every part a number (the
// parts are never empty). None for any other text, a pattern with "*" included.
[[nodiscard]] std::optional<NodePattern> ParseAddress(std::string_view text);
// True when the address is one of those the pattern stands for.
[[nodiscard]] bool Matches(const NodePattern& pattern, const NodePattern& address);

// The system that sent a file, as its log tells: every address it presented (as logged,
// with or without "@domain") and whether its session was password-protected. A FrontDoor
// log gives one address and never a protected session.
struct Sender {
  std::vector<std::string> Addresses;
  bool PasswordProtected = false;
};

// What the console and the report say of a file that a SECURE line would list but whose
// session had no password.
inline constexpr std::string_view kNotProtectedText = "not password-protected";

enum class Listing : std::uint8_t {
  Unlisted,      // no address of the sender matches a node of the entry
  Listed,        // verified
  NotProtected,  // a SECURE entry lists an address, but the session had no password
};

// How the entry judges the sender: Listed when one of its addresses matches one of the
// entry's nodes (and, for a SECURE entry, the session was password-protected). Unlisted for
// an entry without nodes, a sender without addresses and an entry number outside the list.
// Of the entry it reads only the nodes and SECURE: the log scan's marks judge entries alike
// in those by one verdict.
[[nodiscard]] Listing ListingOf(const SafeList& safe_list, EntryNumber entry, const Sender& sender);
// ListingOf(...) == Listing::Listed.
[[nodiscard]] bool IsListed(const SafeList& safe_list, EntryNumber entry, const Sender& sender);

}  // namespace kestrane::check
