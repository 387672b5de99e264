// The copy of one file into a new one, with coded results: the disposition's move into
// BAD_DIR when a rename cannot do it, and the quarantine's release back into the inbound.
//
// A copy is never seen half written under a real name. It is written under a temporary
// name of this program's own in the target's folder (".kestrane-copy-" and the run's
// process id: hidden, and on the target's file system, so that the last step is a rename),
// committed to the disk, and only then renamed to the target, which the rename never
// replaces. A run killed at any moment leaves at most that temporary, and the source is
// still where it was; the next run's RemoveLeftoverCopies takes it away.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/dos.h"

namespace kestrane::run {

enum class CopyResult : std::uint8_t {
  Copied = 0,            // complete, committed to the disk, under the target's name
  SameName = 1,          // source and target name one file; nothing was opened
  SourceNotOpened = 2,   // nothing was created
  TargetNotCreated = 3,  // the name is taken (nothing replaced), or refused; source closed
  ShortWrite = 4,        // the target disk is full; the partial copy is deleted again
};
inline constexpr std::uint32_t kCopyBlockSize = 2048;
// Copies in 2,048-byte blocks into a new file: the target must be a name that no entry holds
// (a symbolic link is neither followed nor replaced). A copy that does not complete leaves
// no partial file: a full disk deletes it and says ShortWrite; a read, write or close error
// once both files are open deletes it and ends the run with its run-time I/O error, and so
// does a target name that the disk does not commit (the whole copy then stays beside its
// source).
// copied, when given, sees every block as it is written, so that a digest of the file comes
// with the copy and needs no second reading; a copy that does not end Copied says nothing
// of what it saw.
using CopiedBlock = std::function<void(std::string_view)>;
[[nodiscard]] CopyResult CopyFileData(platform::Dos& dos, std::string_view source,
                                      std::string_view target, const CopiedBlock& copied = {});

// The temporary name a copy to target is written under: target's folder (what comes before
// its name, kept as it stands) and ".kestrane-copy-" with this process's id.
[[nodiscard]] std::string CopyTemporaryPath(platform::Dos& dos, std::string_view target);

// Deletes the temporaries that runs of this program left in folder (a directory setting, as
// JoinSettingPath takes it) when they were killed during a copy: only names of the form
// ".kestrane-copy-" + a process id, only regular files of the run's own user, and only those
// whose process no longer runs (or is this one, which has no copy under way when it asks).
// Nothing else is ever touched: a file of another name, user or live run stays. None of it
// fails the run.
void RemoveLeftoverCopies(platform::Dos& dos, std::string_view folder);

}  // namespace kestrane::run
