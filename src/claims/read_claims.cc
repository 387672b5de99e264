/*
 * Reads the sender a file claims, choosing the reader by the file's name. ReadClaims settles the
 * name and the regular-file checks, opens the file and hands it to the packet, TIC or archive
 * reader. The packet and TIC readers fetch bytes through ReadStart and pass them to
 * ReadPacketHeader and ReadTicText, which work on memory alone and can be called without a file.
 * Errors found here are built by Failed, so a result with an error holds no claims.
 */
#include "claims/read_claims.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "claims/archive_claims.h"
#include "platform/dos_wildcard.h"
#include "platform/open_file.h"

namespace kestrane::claims {
namespace {

// --- The packet header's fields -----------------------------------------------------------
constexpr std::size_t kOrigNode = 0x00;
constexpr std::size_t kPacketVersion = 0x12;
constexpr std::size_t kOrigNet = 0x14;
constexpr std::size_t kPassword = 0x1A;
constexpr std::size_t kQmailOrigZone = 0x22;
constexpr std::size_t kAuxNet = 0x26;
constexpr std::size_t kCapabilityCopy = 0x28;
constexpr std::size_t kCapabilityWord = 0x2C;
constexpr std::size_t kOrigZone = 0x2E;
constexpr std::size_t kOrigPoint = 0x32;
constexpr std::uint16_t kPointNet = 0xFFFF;

// Words are stored low byte first: FA 00 is 250. The offset is not checked, so the caller must
// have made sure of the header's 58 bytes; the last word read, at 0x32, ends at byte 51.
std::uint16_t WordAt(std::span<const std::uint8_t> header, std::size_t offset) {
  return static_cast<std::uint16_t>(header[offset] | (header[offset + 1] << 8));
}

// The cast drops what the left shift pushes above 16 bits: 0x0102 becomes 0x0201.
std::uint16_t Swapped(std::uint16_t word) {
  return static_cast<std::uint16_t>((word >> 8) | (word << 8));
}

// Zone 0 means that the writer gave none. Kept as a number it would be compared as a real zone and
// match no session in zone 2.
std::optional<std::uint16_t> ZoneOf(std::uint16_t zone) {
  return zone == 0 ? std::nullopt : std::optional<std::uint16_t>(zone);
}

// Starting from a fresh FileClaims drops claims gathered before the error, which keeps the rule
// that Claims is empty when Error is set.
FileClaims Failed(FileKind kind, ClaimError error) {
  FileClaims claims;
  claims.Kind = kind;
  claims.Error = error;
  return claims;
}

// --- TIC lines ----------------------------------------------------------------------------
bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}

std::string_view SkipBlanks(std::string_view text) {
  std::size_t start = 0;
  while (start < text.size() && IsBlank(text[start])) {
    ++start;
  }
  return text.substr(start);
}

// Text that starts with a blank gives an empty word, so blanks have to be skipped first.
std::string_view FirstWord(std::string_view text) {
  std::size_t end = 0;
  while (end < text.size() && !IsBlank(text[end])) {
    ++end;
  }
  return text.substr(0, end);
}

// An address a console line, a report and a JSON document can show as it is.
bool Printable(std::string_view word) {
  // Bytes 0x21 to 0x7E pass. An empty word passes as well; ReadTicText relies on ParseAddress to
  // refuse that one.
  for (const char c : word) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= ' ' || byte >= 0x7F) {
      return false;
    }
  }
  return true;
}

// --- Reading through the platform ---------------------------------------------------------
std::string_view NameOf(std::string_view path) {
  // The colon counts as a separator, so "C:A.PKT" gives "A.PKT". A path that ends in a separator
  // gives an empty name, which is of no kind.
  const std::size_t separator = path.find_last_of("\\/:");
  return separator == std::string_view::npos ? path : path.substr(separator + 1);
}

// Reads up to buffer.size() bytes from the start; false when a read fails.
bool ReadStart(platform::Dos& dos, platform::FileHandle handle, std::span<std::uint8_t> buffer,
               std::size_t& got) {
  got = 0;
  // A read may deliver less than was asked for, so reading goes on until the buffer is full or the
  // file ends.
  while (got < buffer.size()) {
    std::uint32_t done = 0;
    if (dos.Read(handle, buffer.data() + got, static_cast<std::uint32_t>(buffer.size() - got),
                 done) != platform::kNoError) {
      return false;
    }
    // Zero bytes without an error is the end of the file. The result is still true, and got tells
    // the caller how much there was; without this exit the loop would not end on a short file.
    if (done == 0) {
      break;
    }
    got += done;
  }
  return true;
}

FileClaims ReadPacketFile(platform::Dos& dos, platform::FileHandle handle) {
  std::array<std::uint8_t, kPacketHeaderSize> header{};
  std::size_t got = 0;
  if (!ReadStart(dos, handle, header, got)) {
    return Failed(FileKind::Packet, ClaimError::ReadFailed);
  }
  // Only the bytes that were read are passed on. With the whole array, a 10-byte file would look
  // like a full header padded with zeros and be reported as NotAPacket instead of PacketTooShort.
  return ReadPacketHeader(std::span<const std::uint8_t>(header.data(), got));
}

FileClaims ReadTicFile(platform::Dos& dos, platform::FileHandle handle) {
  std::int64_t size = 0;
  std::int64_t start = 0;
  // The first seek gives the size, the second goes back to the start; without it the read would
  // begin at the end and find nothing.
  if (dos.Seek(handle, 0, platform::SeekOrigin::End, size) != platform::kNoError ||
      dos.Seek(handle, 0, platform::SeekOrigin::Start, start) != platform::kNoError) {
    return Failed(FileKind::Tic, ClaimError::ReadFailed);
  }
  // A file of exactly 65,536 bytes is still read. The check stands before the buffer is allocated,
  // so the size of a huge file is never used for memory.
  if (size > static_cast<std::int64_t>(kTicReadLimit)) {
    return Failed(FileKind::Tic, ClaimError::TicTooLong);
  }
  std::string text(static_cast<std::size_t>(size), '\0');
  std::size_t got = 0;
  if (!ReadStart(dos, handle,
                 std::span<std::uint8_t>(reinterpret_cast<std::uint8_t*>(text.data()), text.size()),
                 got)) {
    return Failed(FileKind::Tic, ClaimError::ReadFailed);
  }
  // The file may have become shorter since its size was taken; the unused NUL bytes would
  // otherwise count as text.
  text.resize(got);
  return ReadTicText(text);
}

}  // namespace

FileClaims ReadPacketHeader(std::span<const std::uint8_t> header) {
  // This has to come first, since WordAt reads without a check of its own.
  if (header.size() < kPacketHeaderSize) {
    return Failed(FileKind::Packet, ClaimError::PacketTooShort);
  }
  if (WordAt(header, kPacketVersion) != 2) {
    return Failed(FileKind::Packet, ClaimError::NotAPacket);
  }
  Claim claim;
  check::NodePattern& origin = claim.Address;
  // Both conditions are needed: 0x0001 with the copy 0x0100 is type 2+, while 0x0001 with 0x0001,
  // or 0x0002 with 0x0200, is read as plain type 2.
  const std::uint16_t capability = WordAt(header, kCapabilityWord);
  const bool type_2_plus =
      (capability & 1) != 0 && WordAt(header, kCapabilityCopy) == Swapped(capability);
  origin.Node = WordAt(header, kOrigNode);
  origin.Net = WordAt(header, kOrigNet);
  if (type_2_plus) {
    claim.Header = HeaderType::Type2Plus;
    // Some writers fill only the older zone field; a zone in neither is the session's.
    origin.Zone = ZoneOf(WordAt(header, kOrigZone));
    if (!origin.Zone) {
      origin.Zone = ZoneOf(WordAt(header, kQmailOrigZone));
    }
    origin.Point = WordAt(header, kOrigPoint);
    // With net 0xFFFF, point 3 and 250 at 0x26 the origin's net is 250. With point 0 the net stays
    // 65535.
    if (origin.Net == kPointNet && origin.Point != 0) {
      origin.Net = WordAt(header, kAuxNet);
    }
  } else {
    claim.Header = HeaderType::Type2;
    origin.Zone = ZoneOf(WordAt(header, kQmailOrigZone));
    // Type 2 has no point field that is read, but Point must be set all the same, as Claim
    // promises.
    origin.Point = 0;
  }
  // The first byte is enough to tell whether there is a password, so its text is not copied.
  claim.PasswordPresent = header[kPassword] != 0;
  FileClaims claims;
  claims.Kind = FileKind::Packet;
  claims.Claims.push_back(claim);
  return claims;
}

FileClaims ReadTicText(std::string_view text) {
  FileClaims claims;
  claims.Kind = FileKind::Tic;
  // CR and LF both end a line: a From line that any reader finds at a line's start is seen.
  while (!text.empty()) {
    // CR LF leaves an empty line between its two characters, which has no keyword and is skipped.
    const std::size_t end = text.find_first_of("\r\n");
    const std::string_view line = SkipBlanks(text.substr(0, end));
    // The rest is cut off before the line is looked at, because the continue below would otherwise
    // meet the same line forever.
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    const std::string_view keyword = FirstWord(line);
    if (!platform::EqualIgnoringCase(keyword, "FROM")) {
      continue;
    }
    const std::string_view word = FirstWord(SkipBlanks(line.substr(keyword.size())));
    const std::optional<check::NodePattern> address = check::ParseAddress(word);
    // One bad From line fails the whole file, even after good ones, so that no claim is passed
    // over in silence.
    if (!address || !Printable(word)) {
      return Failed(FileKind::Tic, ClaimError::TicFromNoAddress);
    }
    Claim& claim = claims.Claims.emplace_back();
    claim.Address = *address;
  }
  if (claims.Claims.empty()) {
    return Failed(FileKind::Tic, ClaimError::TicWithoutFrom);
  }
  return claims;
}

FileClaims ReadClaims(platform::Dos& dos, std::string_view path, bool regular_file) {
  const FileKind kind = KindOfName(NameOf(path));
  if (kind == FileKind::None) {
    return Failed(kind, ClaimError::NoClaimKind);
  }
  // The caller's knowledge is used before Open, so an entry known to be no regular file is not
  // touched.
  if (!regular_file) {
    return Failed(kind, ClaimError::NotARegularFile);
  }
  platform::FileHandle handle = 0;
  if (dos.Open(path, platform::OpenMode::Read, handle) != platform::kNoError) {
    return Failed(kind, ClaimError::NotOpened);
  }
  platform::OpenFile file(dos, handle);
  // A device or a FIFO is opened without waiting, and never read.
  if (!dos.IsRegularFile(path)) {
    // This also covers callers that leave regular_file at its default of true without having
    // looked.
    return Failed(kind, ClaimError::NotARegularFile);
  }
  switch (kind) {
    case FileKind::Packet:
      return ReadPacketFile(dos, handle);
    case FileKind::Tic:
      return ReadTicFile(dos, handle);
    case FileKind::Archive:
    // None has already returned above and stands here only so that the switch names each kind.
    case FileKind::None:
      break;
  }
  return ReadArchiveClaims(dos, handle);
}

}  // namespace kestrane::claims
