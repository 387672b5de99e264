/*
 * Sorts file names into the kinds that carry a claim, puts claims and errors into words, and
 * compares claims with the addresses of a session. KindOfName and MaskFindsClaims have to agree on
 * the extensions, so both take the ARCmail days from check::kArcmailMasks, while PKT, TIC and ZIP
 * are written out in each. The comparisons parse the session's address texts anew on each call and
 * keep no state. ForeignClaim builds on IsSessionAddress, and SessionZone supplies a zone that
 * AddressText can take as its fallback.
 */
#include "claims/claim.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos_wildcard.h"

namespace kestrane::claims {
namespace {

// The extension that follows a name's last ".", empty without one.
std::string_view ExtensionOf(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  return dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1);
}

bool IsArcmailName(std::string_view name) {
  for (const std::string_view mask : check::kArcmailMasks) {
    if (platform::MatchesDosPattern(name, mask)) {
      return true;
    }
  }
  return false;
}

// A name the mask's stem finds: every wildcard of it stands for one letter.
std::string StemFoundBy(std::string_view mask) {
  // The mask needs a "." here, which MaskFindsClaims checks first. "0001*.PKT" gives "0001A" and
  // "*.*" gives "A".
  std::string stem(mask.substr(0, mask.rfind('.')));
  for (char& c : stem) {
    if (c == '*' || c == '?') {
      c = 'A';
    }
  }
  return stem;
}

// Every extension of a name of a kind with a claim: *.PKT, *.TIC, *.ZIP and the ARCmail
// days with nothing, a digit or a letter after them.
std::vector<std::string> ClaimExtensions() {
  std::vector<std::string> extensions = {"PKT", "TIC", "ZIP"};
  const std::string_view kLast = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  for (const std::string_view mask : check::kArcmailMasks) {
    // Two letters of the mask's extension are kept, so "*.MO?" gives "MO". Each mask then adds 37
    // extensions: the bare day and one for each of the 36 characters in kLast.
    const std::string day(ExtensionOf(mask).substr(0, 2));
    extensions.push_back(day);
    for (const char last : kLast) {
      extensions.push_back(day);
      extensions.back().push_back(last);
    }
  }
  return extensions;
}

std::string Number(std::uint16_t value) {
  return std::to_string(value);
}

}  // namespace

FileKind KindOfName(std::string_view name) {
  // A bare "PKT" is a stem and not an extension, so it ends here as no kind.
  if (name.find('.') == std::string_view::npos) {
    return FileKind::None;
  }
  const std::string_view extension = ExtensionOf(name);
  if (platform::EqualIgnoringCase(extension, "PKT")) {
    return FileKind::Packet;
  }
  if (platform::EqualIgnoringCase(extension, "TIC")) {
    return FileKind::Tic;
  }
  if (platform::EqualIgnoringCase(extension, "ZIP") || IsArcmailName(name)) {
    return FileKind::Archive;
  }
  return FileKind::None;
}

bool MaskFindsClaims(std::string_view mask) {
  if (mask.find('.') == std::string_view::npos) {
    return false;  // finds only names without an extension
  }
  const std::string stem = StemFoundBy(mask);
  for (const std::string& extension : ClaimExtensions()) {
    std::string name = stem;
    name.append(".").append(extension);
    if (platform::MatchesDosPattern(name, mask)) {
      return true;
    }
  }
  return false;
}

std::string ErrorText(const FileClaims& claims) {
  std::string_view reason;
  // There is no default, so a compiler that warns about unhandled enumerators can point at a new
  // ClaimError without a text. Without a case its reason would stay empty.
  switch (claims.Error) {
    case ClaimError::None:
      reason = "readable";
      break;
    case ClaimError::NoClaimKind:
      reason = "no claim is read from a file of this name";
      break;
    case ClaimError::NotARegularFile:
      reason = "not a regular file";
      break;
    case ClaimError::NotOpened:
      reason = "the file cannot be opened";
      break;
    case ClaimError::ReadFailed:
      reason = "the file cannot be read";
      break;
    case ClaimError::PacketTooShort:
      reason = "shorter than a packet header";
      break;
    case ClaimError::NotAPacket:
      reason = "not a packet";
      break;
    case ClaimError::TicTooLong:
      // The size is plain text here and has to follow kTicReadLimit when that changes.
      reason = "a TIC file longer than 64 KiB";
      break;
    case ClaimError::TicWithoutFrom:
      reason = "a TIC file without a From line";
      break;
    case ClaimError::TicFromNoAddress:
      reason = "a From line without an address";
      break;
    case ClaimError::ArchiveDamaged:
      reason = "an archive that is damaged or of a format that is not read";
      break;
    case ClaimError::ArchiveNotZipStart:
      reason = "an archive whose start is not a ZIP archive's";
      break;
    case ClaimError::ArchiveTooManyEntries:
      reason = "an archive of more than 10,000 entries";
      break;
    case ClaimError::ArchiveTooLarge:
      reason = "an archive whose headers are too large to read";
      break;
    case ClaimError::ArchiveEntryNotAFile:
      reason = "a packet in the archive that is no file";
      break;
    case ClaimError::ArchiveEntryUnreadable:
      reason = "a packet whose data cannot be unpacked";
      break;
    case ClaimError::ArchiveWithoutPacket:
      reason = "an archive without a packet";
      break;
  }
  if (claims.ErrorEntry.empty()) {
    return std::string(reason);
  }
  return claims.ErrorEntry + " in the archive: " + std::string(reason);
}

std::string AddressText(const Claim& claim, std::optional<std::uint16_t> zone_fallback) {
  const check::NodePattern& address = claim.Address;
  // The claim's own zone wins: zone 2 with a fallback of 3 still shows "2:".
  const std::optional<std::uint16_t> zone = address.Zone ? address.Zone : zone_fallback;
  std::string text;
  if (zone) {
    text.append(Number(*zone)).append(":");
  }
  text.append(Number(address.Net.value_or(0))).append("/").append(Number(address.Node.value_or(0)));
  // Point 0 is the node itself and is left out. A value other than 0 also proves that Point is
  // set, which the dereference below relies on.
  if (address.Point.value_or(0) != 0) {
    text.append(".").append(Number(*address.Point));
  }
  if (!address.Domain.empty()) {
    text.append("@").append(address.Domain);
  }
  return text;
}

std::optional<std::uint16_t> SessionZone(const check::Sender& sender) {
  for (const std::string& text : sender.Addresses) {
    // Texts that do not parse are passed over, so the zone comes from the first full address and
    // not strictly from the first entry.
    if (const std::optional<check::NodePattern> address = check::ParseAddress(text)) {
      return address->Zone;
    }
  }
  return std::nullopt;
}

// The order of the arguments to Matches matters, since only the claim is the pattern. A claim
// without a domain matches "2:250/11@fidonet", but a claim with FIDONET does not match a session
// that gives just "2:250/11".
bool IsSessionAddress(const Claim& claim, const check::Sender& sender) {
  for (const std::string& text : sender.Addresses) {
    const std::optional<check::NodePattern> address = check::ParseAddress(text);
    // The claim is held as a pattern: its missing zone and domain stand for any, as the
    // safe list's do.
    if (address && check::Matches(claim.Address, *address)) {
      return true;
    }
  }
  return false;
}

// The pointer leads into claims.Claims and holds only while that vector lives unchanged. A file
// that could not be read has no claims and gives nullptr too, so a caller has to look at
// Readable() to tell the two apart.
const Claim* ForeignClaim(const FileClaims& claims, const check::Sender& sender) {
  for (const Claim& claim : claims.Claims) {
    if (!IsSessionAddress(claim, sender)) {
      return &claim;
    }
  }
  return nullptr;
}

}  // namespace kestrane::claims
