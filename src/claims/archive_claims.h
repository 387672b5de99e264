// The packets inside an ARCmail bundle or *.ZIP, read with Debian's libarchive from the
// file's handle, through platform::Dos: nothing is extracted, nothing written.
//
// A bundle may be hostile. It is read the ways the unpackers that tossers run read it: as a
// ZIP by its central directory (as unzip does), as a ZIP by the local headers from its start
// (as a streaming unpacker does), and as an LHA archive. The claims of every way that
// recognises the file count. An archive is unreadable (Error set) when no way reads it to
// its end; when its central directory reads as a ZIP's while its start does not (another
// unpacker, which tells formats by the first bytes, would read something else); when it has
// more than kArchiveEntryLimit entries or a way needs more bytes of it than the limits
// below; when a *.PKT entry is no regular file (a link leads outside the archive) or its header
// does not read; and when it holds no packet at all.
//
// Of each entry only its name and its type are looked at, and of a packet its first 58 bytes:
// no size or path an entry states leads to an allocation or to a place outside the archive.
#pragma once

#include <cstddef>
#include <cstdint>

#include "claims/claim.h"
#include "platform/dos.h"

namespace kestrane::claims {

inline constexpr std::size_t kArchiveEntryLimit = 10'000;
// The bytes one way of reading may take from the file up to its first entry, and in all.
// Up to the first entry a ZIP's reader takes in the whole central directory, and keeps a
// record of every entry in memory: the first limit holds an honest directory of 10,000
// entries (about 3 MiB with names of 255 characters) and keeps a forged one of millions of
// entries from taking the machine's memory. The readers skip an entry's data by seeking, so
// a packet costs its local header and a block of 512 bytes: 10,000 packets take about 8 MiB.
inline constexpr std::uint64_t kArchiveDirectoryLimit = 4ULL * 1024 * 1024;
inline constexpr std::uint64_t kArchiveReadLimit = 16ULL * 1024 * 1024;

// The archive open at handle (from its start).
[[nodiscard]] FileClaims ReadArchiveClaims(platform::Dos& dos, platform::FileHandle handle);

}  // namespace kestrane::claims
