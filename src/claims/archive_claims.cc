#include "claims/archive_claims.h"

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "claims/read_claims.h"

namespace kestrane::claims {
namespace {

// The block the read callback hands libarchive: small, so that each packet's header costs
// little of kArchiveReadLimit (a packet's local header and its first block: about 1 KiB).
constexpr std::size_t kBlockSize = 512;
// libarchive's "unclassified error" (ARCHIVE_ERRNO_MISC on POSIX).
constexpr int kArchiveMiscError = -1;
// The longest entry name a claim keeps.
constexpr std::size_t kShownNameLimit = 255;

// The ways an unpacker reads an archive.
enum class Way : std::uint8_t {
  ZipDirectory,  // by the central directory at the end, as unzip does
  ZipStream,     // by the local headers from the start, as a streaming unpacker does
  Lha,
};

// The file as libarchive's callbacks see it.
struct Source {
  platform::Dos& dos;
  platform::FileHandle handle;
  std::int64_t size = 0;
  std::uint64_t delivered = 0;
  // What may be delivered: kArchiveDirectoryLimit up to the first entry, then more.
  std::uint64_t limit = kArchiveDirectoryLimit;
  bool over_limit = false;
  bool read_failed = false;
  std::array<std::uint8_t, kBlockSize> block{};
};

la_ssize_t ReadBlock(struct archive* archive, void* data, const void** buffer) {
  Source& source = *static_cast<Source*>(data);
  if (source.delivered >= source.limit) {
    source.over_limit = true;
    archive_set_error(archive, kArchiveMiscError, "%s", "read limit reached");
    return ARCHIVE_FATAL;
  }
  std::uint32_t done = 0;
  if (source.dos.Read(source.handle, source.block.data(), kBlockSize, done) != platform::kNoError) {
    source.read_failed = true;
    archive_set_error(archive, kArchiveMiscError, "%s", "read failed");
    return ARCHIVE_FATAL;
  }
  source.delivered += done;
  *buffer = source.block.data();
  return static_cast<la_ssize_t>(done);
}

la_int64_t SeekTo(struct archive* /*archive*/, void* data, la_int64_t offset, int whence) {
  Source& source = *static_cast<Source*>(data);
  const platform::SeekOrigin origin = whence == SEEK_END   ? platform::SeekOrigin::End
                                      : whence == SEEK_CUR ? platform::SeekOrigin::Current
                                                           : platform::SeekOrigin::Start;
  std::int64_t position = 0;
  if (source.dos.Seek(source.handle, offset, origin, position) != platform::kNoError) {
    return ARCHIVE_FATAL;
  }
  return position;
}

// Skips forward, never past the file's end.
la_int64_t SkipAhead(struct archive* /*archive*/, void* data, la_int64_t request) {
  Source& source = *static_cast<Source*>(data);
  std::int64_t position = 0;
  if (request <= 0 || source.dos.Seek(source.handle, 0, platform::SeekOrigin::Current, position) !=
                          platform::kNoError) {
    return 0;
  }
  const std::int64_t skipped = std::min<std::int64_t>(request, source.size - position);
  if (skipped <= 0 || source.dos.Seek(source.handle, skipped, platform::SeekOrigin::Current,
                                      position) != platform::kNoError) {
    return 0;
  }
  return skipped;
}

struct ArchiveFree {
  void operator()(struct archive* archive) const { archive_read_free(archive); }
};
using ArchiveReader = std::unique_ptr<struct archive, ArchiveFree>;

bool EnableFormat(struct archive* archive, Way way) {
  switch (way) {
    case Way::ZipDirectory:
      return archive_read_support_format_zip_seekable(archive) == ARCHIVE_OK;
    case Way::ZipStream:
      return archive_read_support_format_zip_streamable(archive) == ARCHIVE_OK;
    case Way::Lha:
      break;
  }
  return archive_read_support_format_lha(archive) == ARCHIVE_OK;
}

// The last part of an entry's path, whichever separator it uses.
std::string_view BaseName(std::string_view path) {
  const std::size_t separator = path.find_last_of("\\/");
  return separator == std::string_view::npos ? path : path.substr(separator + 1);
}

// An entry's name as a console line or a report can show it: cut, its control characters
// as "_".
std::string Shown(std::string_view name) {
  std::string shown(name.substr(0, kShownNameLimit));
  for (char& c : shown) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < ' ' || byte == 0x7F) {
      c = '_';
    }
  }
  return shown;
}

// What one way made of the archive.
struct WayOutcome {
  bool Recognised = false;  // the format took the file
  bool ReadWhole = false;   // every entry up to the archive's end
  bool LimitReached = false;
  // An entry or a read that makes the whole file unreadable, whichever way found it.
  ClaimError Error = ClaimError::None;
  std::string ErrorEntry;
  std::vector<Claim> Claims;
};

// The first 58 bytes of the current entry's data; false when its data cannot be read.
bool ReadEntryStart(struct archive* archive, std::array<std::uint8_t, kPacketHeaderSize>& header,
                    std::size_t& got) {
  got = 0;
  while (got < header.size()) {
    const la_ssize_t done = archive_read_data(archive, header.data() + got, header.size() - got);
    if (done < 0) {
      return false;
    }
    if (done == 0) {
      break;
    }
    got += static_cast<std::size_t>(done);
  }
  return true;
}

// One entry; false when the way ends here.
bool TakeEntry(struct archive* archive, struct archive_entry* entry, WayOutcome& outcome) {
  const char* path = archive_entry_pathname(entry);
  if (path == nullptr) {
    outcome.Error = ClaimError::ArchiveDamaged;  // a name that cannot be told
    return false;
  }
  const std::string_view name = BaseName(path);
  if (KindOfName(name) != FileKind::Packet) {
    return true;
  }
  const std::string shown = Shown(name);
  if (archive_entry_filetype(entry) != AE_IFREG) {
    outcome.Error = ClaimError::ArchiveEntryNotAFile;
    outcome.ErrorEntry = shown;
    return false;
  }
  std::array<std::uint8_t, kPacketHeaderSize> bytes{};
  std::size_t got = 0;
  if (!ReadEntryStart(archive, bytes, got)) {
    outcome.Error = ClaimError::ArchiveEntryUnreadable;
    outcome.ErrorEntry = shown;
    return false;
  }
  FileClaims header = ReadPacketHeader(std::span<const std::uint8_t>(bytes.data(), got));
  if (!header.Readable()) {
    outcome.Error = header.Error;
    outcome.ErrorEntry = shown;
    return false;
  }
  Claim& claim = outcome.Claims.emplace_back(header.Claims.front());
  claim.Entry = shown;
  return true;
}

WayOutcome ReadWay(platform::Dos& dos, platform::FileHandle handle, std::int64_t size, Way way) {
  WayOutcome outcome;
  std::int64_t start = 0;
  if (dos.Seek(handle, 0, platform::SeekOrigin::Start, start) != platform::kNoError) {
    outcome.Error = ClaimError::ReadFailed;
    return outcome;
  }
  Source source{dos, handle, size};
  ArchiveReader reader(archive_read_new());
  struct archive* archive = reader.get();
  if (archive == nullptr || !EnableFormat(archive, way) ||
      archive_read_set_callback_data(archive, &source) != ARCHIVE_OK ||
      archive_read_set_read_callback(archive, ReadBlock) != ARCHIVE_OK ||
      archive_read_set_seek_callback(archive, SeekTo) != ARCHIVE_OK ||
      archive_read_set_skip_callback(archive, SkipAhead) != ARCHIVE_OK) {
    outcome.Error = ClaimError::ArchiveDamaged;
    return outcome;
  }
  if (archive_read_open1(archive) == ARCHIVE_OK) {
    outcome.Recognised = true;
    std::size_t entries = 0;
    for (;;) {
      struct archive_entry* entry = nullptr;
      const int status = archive_read_next_header(archive, &entry);
      if (status == ARCHIVE_EOF) {
        outcome.ReadWhole = true;
        break;
      }
      if (status != ARCHIVE_OK && status != ARCHIVE_WARN) {
        break;
      }
      if (++entries > kArchiveEntryLimit) {
        outcome.Error = ClaimError::ArchiveTooManyEntries;
        break;
      }
      source.limit = kArchiveReadLimit;
      if (!TakeEntry(archive, entry, outcome)) {
        break;
      }
    }
  }
  outcome.LimitReached = source.over_limit;
  if (source.read_failed) {
    outcome.Error = ClaimError::ReadFailed;
  }
  return outcome;
}

FileClaims Unreadable(ClaimError error, std::string entry = {}) {
  FileClaims claims;
  claims.Kind = FileKind::Archive;
  claims.Error = error;
  claims.ErrorEntry = std::move(entry);
  return claims;
}

// A way that took the file must have read it to its end, within the limit.
ClaimError WholeOrError(const WayOutcome& outcome) {
  if (outcome.LimitReached) {
    return ClaimError::ArchiveTooLarge;
  }
  return outcome.ReadWhole ? ClaimError::None : ClaimError::ArchiveDamaged;
}

// Each claim once, in the order found.
void AddClaims(const std::vector<Claim>& found, std::unordered_set<std::string>& seen,
               std::vector<Claim>& claims) {
  for (const Claim& claim : found) {
    std::string key = claim.Entry;
    key += '\n';
    key += AddressText(claim);
    key += claim.Header == HeaderType::Type2Plus ? "+" : "";
    key += claim.PasswordPresent ? "p" : "";
    if (seen.insert(key).second) {
      claims.push_back(claim);
    }
  }
}

}  // namespace

FileClaims ReadArchiveClaims(platform::Dos& dos, platform::FileHandle handle) {
  std::int64_t size = 0;
  if (dos.Seek(handle, 0, platform::SeekOrigin::End, size) != platform::kNoError) {
    return Unreadable(ClaimError::ReadFailed);
  }
  const WayOutcome ways[] = {ReadWay(dos, handle, size, Way::ZipDirectory),
                             ReadWay(dos, handle, size, Way::ZipStream),
                             ReadWay(dos, handle, size, Way::Lha)};
  for (const WayOutcome& way : ways) {
    if (way.Error != ClaimError::None) {
      return Unreadable(way.Error, way.ErrorEntry);
    }
  }
  const WayOutcome& directory = ways[0];
  const WayOutcome& stream = ways[1];
  const WayOutcome& lha = ways[2];
  std::unordered_set<std::string> seen;
  FileClaims result;
  result.Kind = FileKind::Archive;
  if (directory.Recognised) {
    // A ZIP is what its central directory says, and its start must be a ZIP's too. The
    // local headers count as well, as far as they read: a streaming unpacker sees them.
    if (!stream.Recognised) {
      return Unreadable(ClaimError::ArchiveNotZipStart);
    }
    if (const ClaimError error = WholeOrError(directory); error != ClaimError::None) {
      return Unreadable(error);
    }
    AddClaims(directory.Claims, seen, result.Claims);
    AddClaims(stream.Claims, seen, result.Claims);
  } else if (stream.Recognised) {
    // No central directory (an empty ZIP has none, a cut one has lost it): only a
    // streaming unpacker reads it, by its local headers.
    if (const ClaimError error = WholeOrError(stream); error != ClaimError::None) {
      return Unreadable(error);
    }
    AddClaims(stream.Claims, seen, result.Claims);
  }
  if (lha.Recognised) {
    if (const ClaimError error = WholeOrError(lha); error != ClaimError::None) {
      return Unreadable(error);
    }
    AddClaims(lha.Claims, seen, result.Claims);
  }
  if (!directory.Recognised && !stream.Recognised && !lha.Recognised) {
    return Unreadable(ClaimError::ArchiveDamaged);
  }
  if (result.Claims.empty()) {
    return Unreadable(ClaimError::ArchiveWithoutPacket);
  }
  return result;
}

}  // namespace kestrane::claims
