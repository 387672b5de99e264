/*
 * Compares names and attributes without keeping any state: a name and its pattern are each split
 * at their last dot, both halves must match, and case folding covers ASCII letters whatever the
 * locale.
 */
#include "platform/dos_wildcard.h"

#include "platform/dos.h"

namespace kestrane::platform {
namespace {

char Upper(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

// One part (name or extension) against its pattern. The part behaves as if padded with
// blanks, as in the DOS directory entry: "?" matches the padding, any other character
// does not.
bool MatchesPart(std::string_view part, std::string_view pattern) {
  std::size_t i = 0;
  for (const char p : pattern) {
    if (p == '*') {
      // Whatever follows the star in this part is ignored, so "*X" accepts the same as "*".
      return true;
    }
    if (i < part.size()) {
      if (p != '?' && Upper(p) != Upper(part[i])) {
        return false;
      }
      ++i;
    } else if (p != '?') {
      return false;
    }
  }
  // Characters left over fail the match: "AB" against "A" ends with i at 1 of 2.
  return i == part.size();
}

struct Parts {
  std::string_view Name;
  std::string_view Extension;
};

Parts SplitAtLastDot(std::string_view text) {
  const std::size_t dot = text.rfind('.');
  if (dot == std::string_view::npos) {
    // "README" and "README." split alike, so "*.*" also finds names without a dot.
    return {text, {}};
  }
  return {text.substr(0, dot), text.substr(dot + 1)};
}

}  // namespace

bool MatchesDosPattern(std::string_view name, std::string_view pattern) {
  const Parts n = SplitAtLastDot(name);
  const Parts p = SplitAtLastDot(pattern);
  return MatchesPart(n.Name, p.Name) && MatchesPart(n.Extension, p.Extension);
}

bool HasWildcard(std::string_view pattern) {
  return pattern.find_first_of("*?") != std::string_view::npos;
}

bool AttributesMatch(std::uint8_t entry, std::uint8_t mask) {
  // A label-only mask must be settled here, because the test below would accept ordinary entries.
  if ((entry & kVolumeLabel) != 0 || mask == kVolumeLabel) {
    return (entry & kVolumeLabel) != 0 && (mask & kVolumeLabel) != 0;
  }
  constexpr std::uint8_t kSpecial = kHidden | kSystem | kDirectory;
  // A hidden directory needs both bits in the mask.
  return (entry & kSpecial & ~mask) == 0;
}

bool EqualIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) {
    return false;
  }
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (Upper(a[i]) != Upper(b[i])) {
      return false;
    }
  }
  return true;
}

}  // namespace kestrane::platform
