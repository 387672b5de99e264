#include "check/safe_list.h"

#include <charconv>
#include <cstddef>
#include <cstdlib>
#include <iterator>
#include <optional>
#include <string_view>
#include <system_error>
#include <vector>

#include "text/text_ops.h"

namespace kestrane::check {
namespace {

// The first word of a line. CopyWords keeps the blanks after the last word of a line, and
// a mask that stood alone on its line would carry them into every directory search and
// match nothing, so they go.
Text<12> FirstWord(std::string_view line) {
  return text::RemoveChar('R', ' ', text::CopyWords(1, 1, line));
}

bool IsArcmailMask(std::string_view mask) {
  return text::UpcaseText(mask) == kArcmailKeyword;
}

// The flags a line may hold right after its mask, SECURE and CLAIMS, each once, in either
// order; the nodes begin at the word after them.
struct LineFlags {
  bool Secure = false;
  bool Claims = false;
  std::uint8_t FirstNode = 2;
};

LineFlags FlagsOfLine(std::string_view line) {
  LineFlags flags;
  const std::uint8_t words = text::CountWords(line);
  while (flags.FirstNode <= words) {
    const Line word =
        text::UpcaseText(text::RemoveChar('A', ' ', text::CopyWords(flags.FirstNode, 1, line)));
    if (!flags.Secure && word == kSecureKeyword) {
      flags.Secure = true;
    } else if (!flags.Claims && word == kClaimsKeyword) {
      flags.Claims = true;
    } else {
      break;
    }
    ++flags.FirstNode;
  }
  return flags;
}

// A word that stands for an address of its own, not a node of the net before it.
bool IsFullAddress(std::string_view word) {
  return word.find_first_of("/:") != std::string_view::npos ||
         word.substr(0, word.find('@')) == "*";
}

// One part of an address as written: a number from 0 to 65535, or "*" (any value) where
// stars count. Not Valid when the text is neither.
struct Part {
  bool Valid = false;
  std::optional<std::uint16_t> Value;  // none for "*"
};

Part ParsePart(std::string_view text, bool star_allowed) {
  if (star_allowed && text == "*") {
    return Part{true, std::nullopt};
  }
  if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != text.npos) {
    return Part{};
  }
  std::uint16_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) {
    return Part{};  // above 65535
  }
  return Part{true, value};
}

// Splits "body@domain"; false for an "@" with no domain after it.
bool SplitDomain(std::string_view text, std::string_view& body, std::string& domain) {
  const std::size_t at = text.find('@');
  body = text.substr(0, at);
  if (at == std::string_view::npos) {
    domain.clear();
    return true;
  }
  const std::string_view rest = text.substr(at + 1);
  if (rest.empty() || rest.find_first_of("@ ") != std::string_view::npos) {
    return false;
  }
  domain = text::UpcaseText(rest).str();
  return true;
}

// "Z:N/F.P" and its shorter forms, with stars where star_allowed.
std::optional<NodePattern> ParseParts(std::string_view text, bool star_allowed) {
  NodePattern pattern;
  std::string_view body;
  if (!SplitDomain(text, body, pattern.Domain)) {
    return std::nullopt;
  }
  if (star_allowed && body == "*") {
    return pattern;
  }
  const std::size_t colon = body.find(':');
  if (colon == std::string_view::npos) {
    return std::nullopt;
  }
  const Part zone = ParsePart(body.substr(0, colon), star_allowed);
  const std::string_view after_zone = body.substr(colon + 1);
  if (!zone.Valid) {
    return std::nullopt;
  }
  pattern.Zone = zone.Value;
  if (star_allowed && after_zone == "*") {
    return pattern;
  }
  const std::size_t slash = after_zone.find('/');
  if (slash == std::string_view::npos) {
    return std::nullopt;
  }
  const std::string_view node_point = after_zone.substr(slash + 1);
  const std::size_t dot = node_point.find('.');
  const Part net = ParsePart(after_zone.substr(0, slash), star_allowed);
  const Part node = ParsePart(node_point.substr(0, dot), star_allowed);
  // A missing point is point 0: a node pattern never takes in the node's points.
  const Part point = dot == std::string_view::npos
                         ? Part{true, 0}
                         : ParsePart(node_point.substr(dot + 1), star_allowed);
  if (!net.Valid || !node.Valid || !point.Valid) {
    return std::nullopt;
  }
  pattern.Net = net.Value;
  pattern.Node = node.Value;
  pattern.Point = point.Value;
  return pattern;
}

bool PartMatches(const std::optional<std::uint16_t>& pattern,
                 const std::optional<std::uint16_t>& address) {
  return !pattern || pattern == address;
}

// A node that is no pattern ('403', a bare number before any net) keeps the meaning it has
// always had: it lists a sender whose address, without its "@domain", is the same text.
bool NodeMatches(std::string_view node, const std::optional<NodePattern>& address,
                 std::string_view address_text) {
  const std::optional<NodePattern> pattern = ParseNodePattern(node);
  if (!pattern) {
    return node == address_text.substr(0, address_text.find('@'));
  }
  return address && Matches(*pattern, *address);
}

// The node words of a node text. The last word of the text still carries the line's
// trailing blanks, which are no part of it; a word holds no other blank. The prefix is
// whole here: its first 20 characters are those of the node's first 20.
std::vector<NodeWord> NodeWordsOf(std::string_view node_text) {
  std::string net_prefix;
  const int count = text::CountWords(node_text);
  std::vector<NodeWord> words;
  words.reserve(static_cast<std::size_t>(count));
  for (int i = 1; i <= count; ++i) {
    const std::string word =
        text::RemoveChar('A', ' ', text::CopyWords(static_cast<std::uint8_t>(i), 1, node_text))
            .str();
    if (const std::size_t slash = word.find('/'); slash != std::string::npos) {
      net_prefix = word.substr(0, slash + 1);
      words.push_back({word, word});
    } else if (IsFullAddress(word)) {
      words.push_back({word, word});
    } else {
      words.push_back({word, net_prefix + word});
    }
  }
  return words;
}

// The words of a safe-list line after its mask and its flags.
Line NodeTextOf(std::string_view line, std::uint8_t first_node) {
  const std::uint8_t words = text::CountWords(line);
  return words >= first_node
             ? text::CopyWords(first_node, static_cast<std::uint8_t>(words - first_node + 1), line)
             : Line();
}

}  // namespace

const SafeListEntry& SafeList::Entry(std::size_t number) const {
  if (number < 1 || number > Entries.size()) {
    std::abort();
  }
  return Entries[number - 1];
}

void ParseNodeList(SafeListEntry& entry, std::string_view node_text) {
  const std::vector<NodeWord> words = NodeWordsOf(node_text);
  entry.Nodes.clear();
  entry.Nodes.reserve(words.size());
  for (const NodeWord& word : words) {
    entry.Nodes.emplace_back(word.Node);
  }
}

std::vector<NodeWord> NodeWordsOfLine(std::string_view line) {
  return NodeWordsOf(NodeTextOf(line, FlagsOfLine(line).FirstNode));
}

void ExpandArcmail(SafeList& safe_list, std::size_t entry) {
  if (entry < 1 || entry > safe_list.Entries.size()) {
    std::abort();
  }
  SafeListEntry& monday = safe_list.Entries[entry - 1];
  monday.Mask = kArcmailMasks[0];
  std::vector<SafeListEntry> other_days(std::size(kArcmailMasks) - 1, monday);
  for (std::size_t j = 0; j < other_days.size(); ++j) {
    other_days[j].Mask = kArcmailMasks[j + 1];
  }
  safe_list.Entries.insert(safe_list.Entries.begin() + static_cast<std::ptrdiff_t>(entry),
                           other_days.begin(), other_days.end());
}

void BuildSafeList(const run::SafeListLines& lines, SafeList& safe_list) {
  safe_list.Entries.clear();
  safe_list.Entries.reserve(lines.size());
  for (std::size_t index = 0; index < lines.size(); ++index) {
    const Line& line = lines[index];
    SafeListEntry& entry = safe_list.Entries.emplace_back();
    entry.Mask = FirstWord(line);
    entry.ListLine = index + 1;
    const LineFlags flags = FlagsOfLine(line);
    entry.Secure = flags.Secure;
    entry.Claims = flags.Claims;
    ParseNodeList(entry, NodeTextOf(line, flags.FirstNode));
    if (IsArcmailMask(entry.Mask)) {
      ExpandArcmail(safe_list, safe_list.EntryCount());
    }
  }
}

std::optional<NodePattern> ParseNodePattern(std::string_view text) {
  return ParseParts(text, true);
}

std::optional<NodePattern> ParseAddress(std::string_view text) {
  return ParseParts(text, false);
}

bool Matches(const NodePattern& pattern, const NodePattern& address) {
  // Both domains are held in upper case.
  const bool domain = pattern.Domain.empty() || pattern.Domain == address.Domain;
  return domain && PartMatches(pattern.Zone, address.Zone) &&
         PartMatches(pattern.Net, address.Net) && PartMatches(pattern.Node, address.Node) &&
         PartMatches(pattern.Point, address.Point);
}

Listing ListingOf(const SafeList& safe_list, EntryNumber entry, const Sender& sender) {
  if (entry < 1 || entry > safe_list.EntryCount()) {
    return Listing::Unlisted;
  }
  const SafeListEntry& listed = safe_list.Entry(entry);
  for (const std::string& text : sender.Addresses) {
    if (text.empty()) {
      continue;
    }
    const std::optional<NodePattern> address = ParseAddress(text);
    for (const Text<20>& node : listed.Nodes) {
      if (NodeMatches(node.view(), address, text)) {
        return !listed.Secure || sender.PasswordProtected ? Listing::Listed : Listing::NotProtected;
      }
    }
  }
  return Listing::Unlisted;
}

bool IsListed(const SafeList& safe_list, EntryNumber entry, const Sender& sender) {
  return ListingOf(safe_list, entry, sender) == Listing::Listed;
}

}  // namespace kestrane::check
