// The copy of one file into a new one, with coded results: the disposition's move into
// BAD_DIR when a rename cannot do it, and the quarantine's release back into the inbound.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

#include "platform/dos.h"

namespace kestrane::run {

enum class CopyResult : std::uint8_t {
  Copied = 0,            // complete, and committed to the disk
  SameName = 1,          // source and target name one file; nothing was opened
  SourceNotOpened = 2,   // nothing was created
  TargetNotCreated = 3,  // the name is taken (nothing replaced), or refused; source closed
  ShortWrite = 4,        // the target disk is full; the partial target is deleted again
};
inline constexpr std::uint32_t kCopyBlockSize = 2048;
// Copies in 2,048-byte blocks into a new file: the target is created only where no entry
// of its name exists (a symbolic link is neither followed nor replaced). A copy that does
// not complete leaves no partial file: a full disk deletes it and says ShortWrite; a read,
// write or close error once both files are open deletes it and ends the run with its
// run-time I/O error.
// copied, when given, sees every block as it is written, so that a digest of the file comes
// with the copy and needs no second reading; a copy that does not end Copied says nothing
// of what it saw.
using CopiedBlock = std::function<void(std::string_view)>;
[[nodiscard]] CopyResult CopyFileData(platform::Dos& dos, std::string_view source,
                                      std::string_view target, const CopiedBlock& copied = {});

}  // namespace kestrane::run
