// The safe list: for each file name mask, the node addresses allowed to send files that
// match it. Built once from the configuration's SAFELIST lines, then only read.
//
// Every line takes effect, however many: the table grows past its usual size rather than
// leave the files of a dropped mask unchecked, and so does a line's list of nodes. Texts
// are cut silently: the mask to 12 characters, the net prefix and every node to 20.
// An entry without nodes lists nobody.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "text/settings.h"
#include "text/text.h"

namespace kestrane::check {

struct SafeListEntry {
  Text<12> Mask;                // in the letter case of the line
  std::vector<Text<20>> Nodes;  // numbered from 1 through Node()
  [[nodiscard]] std::size_t NodeCount() const { return Nodes.size(); }
  // The number of the line among SafeListLines, from 1, that made the entry.
  std::size_t ListLine = 0;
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
void BuildSafeList(const SafeListLines& lines, SafeList& safe_list);

// Fills the entry's nodes from the blank-separated words of node_text. A word with a "/" is
// a full address and sets the net prefix (up to its first "/") for the bare node numbers
// after it; a bare number before any such word is kept as written. The prefix starts
// empty for every line.
void ParseNodeList(SafeListEntry& entry, std::string_view node_text);

// Turns entry number `entry` (an ARCMAIL line whose nodes are parsed) into the seven day
// entries: it takes "*.MO?" and six copies of it with the other day masks follow it. The
// entries after it move up by six.
void ExpandArcmail(SafeList& safe_list, std::size_t entry);

// True when address equals one of the entry's nodes exactly (letter case significant).
// False for an entry without nodes and for an entry number outside the list.
[[nodiscard]] bool IsListed(const SafeList& safe_list, EntryNumber entry, std::string_view address);

}  // namespace kestrane::check
