// The readers of what a file claims. Each reads only what the claim needs, whatever the file
// holds: the 58 bytes of a packet header, a TIC file of at most 64 KiB (a longer one is not
// read at all, since a From line past the part read could say anything), and of an archive
// its directory and the first 58 bytes of each packet in it (archive_claims.h). Every read
// goes through platform::Dos. Nothing here is ever written, and the packet password's text
// is never kept: a claim tells only whether the header holds one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "claims/claim.h"
#include "platform/dos.h"

namespace kestrane::claims {

inline constexpr std::size_t kPacketHeaderSize = 58;
inline constexpr std::size_t kTicReadLimit = 64 * 1024;

// The origin of a packet header: type 2+ when bit 0 of the capability word at 0x2C is set and
// the word at 0x28 is its byte-swapped copy, then zone (0x2E, else the zone at 0x22),
// net (0x14; a point's packet with net 0xFFFF gives the net at 0x26), node (0x00) and point
// (0x32); otherwise type 2, the zone at 0x22 (none when 0), the net and node, point 0.
// Fewer than 58 bytes are PacketTooShort, a packet version (0x12) other than 2 NotAPacket.
[[nodiscard]] FileClaims ReadPacketHeader(std::span<const std::uint8_t> header);

// The From lines of a TIC file's text: lines end at CR or LF, the keyword is matched in any
// letter case after any blanks and tabs, and its address is the word after it. Every From
// line is a claim; none is TicWithoutFrom, one whose word is no address (or holds a control
// character) TicFromNoAddress.
[[nodiscard]] FileClaims ReadTicText(std::string_view text);

// What the file at path claims, by the kind of its name. An entry that is not a regular file
// is never opened.
[[nodiscard]] FileClaims ReadClaims(platform::Dos& dos, std::string_view path,
                                    bool regular_file = true);

}  // namespace kestrane::claims
