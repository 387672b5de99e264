// What a received file says about its own sender, which is what a tosser believes: the origin
// in a packet's header (and whether the header carries the packet password, whose text is
// never kept), the address of a TIC file's From line, and the headers of the packets inside
// an ARCmail bundle or *.ZIP. The readers (read_claims.h) fill these; the disposition pass
// compares them with the addresses of the session that delivered the file.
//
// A file's kind is told by its name, as the tosser tells it: *.PKT a packet, *.TIC a TIC
// file, the ARCmail days (*.MO? ... *.SU?) and *.ZIP an archive. Any other name carries no
// claim that is read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "check/safe_list.h"

namespace kestrane::claims {

enum class FileKind : std::uint8_t { None, Packet, Tic, Archive };

// The kind of file a name (without directory) stands for, ignoring letter case.
[[nodiscard]] FileKind KindOfName(std::string_view name);
// True when the safe-list mask can find a name of a kind that carries a claim.
[[nodiscard]] bool MaskFindsClaims(std::string_view mask);

// The packet header's layout, as the origin was read from it.
enum class HeaderType : std::uint8_t { None, Type2, Type2Plus };

// One sender a file claims.
struct Claim {
  // Net, Node and Point are always set (a header without a point gives point 0). Zone is
  // none for a type 2 header whose zone field is 0: the session's zone stands for it. Domain
  // (upper case) only from a TIC's From line, empty otherwise.
  check::NodePattern Address;
  HeaderType Header = HeaderType::None;  // None for a TIC's From line
  bool PasswordPresent = false;          // the packet header holds a password
  // The packet's name inside an archive, control characters shown as "_"; empty for the
  // file itself.
  std::string Entry;
  friend bool operator==(const Claim&, const Claim&) = default;
};

// Why a file's claim could not be read.
enum class ClaimError : std::uint8_t {
  None,
  NoClaimKind,         // a name of no kind that carries a claim
  NotARegularFile,     // a link, a device: never read
  NotOpened,           // the file cannot be opened
  ReadFailed,          // a read failed
  PacketTooShort,      // fewer than 58 bytes
  NotAPacket,          // the header's packet version is not 2
  TicTooLong,          // longer than the 64 KiB that are read
  TicWithoutFrom,      // no From line
  TicFromNoAddress,    // a From line whose word is no address
  ArchiveDamaged,      // damaged, or of a format that is not read
  ArchiveNotZipStart,  // its directory reads as a ZIP's, its start does not
  ArchiveTooManyEntries,
  ArchiveTooLarge,         // its headers take more than the reading allows
  ArchiveEntryNotAFile,    // a packet's entry is a link or a device
  ArchiveEntryUnreadable,  // a packet's data does not unpack
  ArchiveWithoutPacket,
};

struct FileClaims {
  FileKind Kind = FileKind::None;
  ClaimError Error = ClaimError::None;
  // The archive entry that Error is about, as Claim::Entry shows names; empty for the file.
  std::string ErrorEntry;
  std::vector<Claim> Claims;  // empty when Error is set
  [[nodiscard]] bool Readable() const { return Error == ClaimError::None; }
};

// The reason as the console, the report and --claims say it: "shorter than a packet header",
// "0001ABCD.PKT in the archive: shorter than a packet header".
[[nodiscard]] std::string ErrorText(const FileClaims& claims);

// "2:250/11", "2:250/11.3", "2:250/11@FIDONET". A missing zone takes zone_fallback, or is
// left out ("250/11") without one.
[[nodiscard]] std::string AddressText(const Claim& claim,
                                      std::optional<std::uint16_t> zone_fallback = std::nullopt);
// The zone a type 2 header's missing zone takes in what is shown of a session: its first
// address's.
[[nodiscard]] std::optional<std::uint16_t> SessionZone(const check::Sender& sender);

// True when the claim is one of the session's addresses, by the safe list's address rules:
// a claim without a point is point 0, one without a domain matches any domain, a missing zone
// is the session address's zone. A session address that is no full address matches nothing.
[[nodiscard]] bool IsSessionAddress(const Claim& claim, const check::Sender& sender);
// The first claim that is none of the session's addresses; nullptr when every claim is one.
[[nodiscard]] const Claim* ForeignClaim(const FileClaims& claims, const check::Sender& sender);

}  // namespace kestrane::claims
