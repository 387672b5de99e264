// The DOS directory-search rules that both machines share: the 8.3 wildcard match and the
// attribute-mask test of find-first. Names longer than 8.3 (the host has them) are matched
// by the same rules, part by part, with the parts kept whole.
#pragma once

#include <cstdint>
#include <string_view>

namespace kestrane::platform {

// Name and extension are matched separately; the extension is what follows the last "."
// (none gives an empty extension). "?" matches any one character or the end of the part,
// "*" matches the rest of the part, ASCII letter case does not matter. So "*.MO?" finds
// "0001ABCD.MO" and "0001ABCD.MO1", and "*" alone finds only names without an extension.
[[nodiscard]] bool MatchesDosPattern(std::string_view name, std::string_view pattern);

// True when the pattern holds a wildcard character.
[[nodiscard]] bool HasWildcard(std::string_view pattern);

// The find-first mask rule: ordinary files (read-only, archive) are always found; hidden,
// system and directory entries only when their bit is in the mask; a volume label only
// when the mask asks for labels, and a mask of the label bit alone finds nothing else.
[[nodiscard]] bool AttributesMatch(std::uint8_t entry, std::uint8_t mask);

// ASCII case-insensitive equality, the DOS name comparison.
[[nodiscard]] bool EqualIgnoringCase(std::string_view a, std::string_view b);

}  // namespace kestrane::platform
