#include "check/safe_list.h"

#include <cstddef>
#include <cstdlib>
#include <iterator>
#include <string_view>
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

}  // namespace

const SafeListEntry& SafeList::Entry(std::size_t number) const {
  if (number < 1 || number > Entries.size()) {
    std::abort();
  }
  return Entries[number - 1];
}

void ParseNodeList(SafeListEntry& entry, std::string_view node_text) {
  Text<20> net_prefix;
  const int count = text::CountWords(node_text);
  entry.Nodes.clear();
  entry.Nodes.reserve(static_cast<std::size_t>(count));
  for (int i = 1; i <= count; ++i) {
    const Line word = text::CopyWords(static_cast<std::uint8_t>(i), 1, node_text);
    Line node;
    if (const std::size_t slash = word.view().find('/'); slash != std::string_view::npos) {
      net_prefix = word.view().substr(0, slash + 1);
      node = word;
    } else {
      node = net_prefix;
      node += word;
    }
    // The last word of the text still carries the line's trailing blanks: the cut to the
    // node's width comes first, then every blank goes.
    entry.Nodes.emplace_back(text::RemoveChar('A', ' ', Text<20>(node)));
  }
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

void BuildSafeList(const SafeListLines& lines, SafeList& safe_list) {
  safe_list.Entries.clear();
  safe_list.Entries.reserve(lines.size());
  for (std::size_t index = 0; index < lines.size(); ++index) {
    const Line& line = lines[index];
    SafeListEntry& entry = safe_list.Entries.emplace_back();
    entry.Mask = FirstWord(line);
    entry.ListLine = index + 1;
    const std::uint8_t words = text::CountWords(line);
    const Line node_text =
        words > 1 ? text::CopyWords(2, static_cast<std::uint8_t>(words - 1), line) : Line();
    ParseNodeList(entry, node_text);
    if (IsArcmailMask(entry.Mask)) {
      ExpandArcmail(safe_list, safe_list.EntryCount());
    }
  }
}

bool IsListed(const SafeList& safe_list, EntryNumber entry, std::string_view address) {
  if (entry < 1 || entry > safe_list.EntryCount()) {
    return false;
  }
  for (const Text<20>& node : safe_list.Entry(entry).Nodes) {
    if (node.view() == address) {
      return true;
    }
  }
  return false;
}

}  // namespace kestrane::check
