#include "run/file_copy.h"

#include <array>
#include <charconv>
#include <cstdint>
#include <string>
#include <system_error>
#include <vector>

#include "platform/open_file.h"
#include "run/file_utils.h"
#include "run/run_end.h"

namespace kestrane::run {
namespace {

constexpr std::string_view kTemporaryPrefix = ".kestrane-copy-";

// Closes both files and deletes the partial copy: a file that looks whole but is not
// would pass for the evidence.
void CloseAndDiscard(platform::Dos& dos, platform::OpenFile& source, platform::OpenFile& target,
                     std::string_view temporary) {
  (void)source.Close();
  (void)target.Close();
  (void)dos.Delete(temporary);
}

// Then ends the run with the I/O error: nothing stays open or half written behind it.
[[noreturn]] void DiscardAndRaise(platform::Dos& dos, platform::OpenFile& source,
                                  platform::OpenFile& target, std::string_view temporary,
                                  std::uint16_t code) {
  CloseAndDiscard(dos, source, target, temporary);
  RaiseRunTimeError(code);
}

// Where a path's name begins: after its last separator or drive colon.
std::size_t NameStart(std::string_view path) {
  const std::size_t last = path.find_last_of("\\/:");
  return last == std::string_view::npos ? 0 : last + 1;
}

// The process id a temporary's name holds; 0 for a name that is no temporary of ours.
std::uint32_t WriterOf(std::string_view name) {
  if (!name.starts_with(kTemporaryPrefix)) {
    return 0;
  }
  const std::string_view digits = name.substr(kTemporaryPrefix.size());
  std::uint32_t id = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), id);
  const bool whole = error == std::errc() && end == digits.data() + digits.size();
  return whole && !digits.empty() && digits.front() != '0' ? id : 0;
}

// Copies every block of in into out; false for a full disk, whose partial copy is gone.
bool CopyBlocks(platform::Dos& dos, platform::OpenFile& in, platform::OpenFile& out,
                std::string_view temporary, const CopiedBlock& copied) {
  std::array<char, kCopyBlockSize> block;
  for (;;) {
    std::uint32_t read = 0;
    if (dos.Read(in.handle(), block.data(), kCopyBlockSize, read) != platform::kNoError) {
      DiscardAndRaise(dos, in, out, temporary, kDiskReadError);
    }
    if (read == 0) {
      return true;
    }
    if (read > kCopyBlockSize) {
      read = kCopyBlockSize;
    }
    std::uint32_t written = 0;
    if (dos.Write(out.handle(), block.data(), read, written) != platform::kNoError) {
      DiscardAndRaise(dos, in, out, temporary, kDiskWriteError);
    }
    if (written < read) {
      // A full disk: the caller decides what comes next, with no partial file to mislead.
      CloseAndDiscard(dos, in, out, temporary);
      return false;
    }
    if (copied) {
      copied(std::string_view(block.data(), read));
    }
  }
}

}  // namespace

std::string CopyTemporaryPath(platform::Dos& dos, std::string_view target) {
  std::string temporary(target.substr(0, NameStart(target)));
  temporary += kTemporaryPrefix;
  temporary += std::to_string(dos.ProcessId());
  return temporary;
}

CopyResult CopyFileData(platform::Dos& dos, std::string_view source, std::string_view target,
                        const CopiedBlock& copied) {
  // Two spellings of one file (BAD_DIR naming the inbound directory another way) count as
  // the same name: creating the target would empty the source before a byte was read.
  if (source == target || dos.SameFile(source, target)) {
    return CopyResult::SameName;
  }
  platform::FileHandle source_handle = 0;
  if (dos.Open(source, platform::OpenMode::Read, source_handle) != platform::kNoError) {
    return CopyResult::SourceNotOpened;
  }
  platform::OpenFile in(dos, source_handle);
  // A taken name is known before a byte is copied; one taken meanwhile refuses the rename.
  const std::string temporary = CopyTemporaryPath(dos, target);
  platform::FileHandle target_handle = 0;
  if (dos.NameTaken(target) ||
      dos.CreateNew(temporary, platform::kArchive, target_handle) != platform::kNoError) {
    (void)in.Close();
    return CopyResult::TargetNotCreated;
  }
  platform::OpenFile out(dos, target_handle);
  if (!CopyBlocks(dos, in, out, temporary, copied)) {
    return CopyResult::ShortWrite;
  }
  // The caller deletes the source once this says Copied, so the copy must be on the disk.
  if (dos.Flush(out.handle()) != platform::kNoError) {
    DiscardAndRaise(dos, in, out, temporary, kDiskWriteError);
  }
  const platform::DosError source_closed = in.Close();
  const platform::DosError target_closed = out.Close();
  if (source_closed != platform::kNoError || target_closed != platform::kNoError) {
    (void)dos.Delete(temporary);
    RaiseRunTimeError(source_closed != platform::kNoError ? source_closed : target_closed);
  }
  // The rename never replaces: a name taken since the look above keeps its file.
  if (dos.Rename(temporary, target) != platform::kNoError) {
    (void)dos.Delete(temporary);
    return CopyResult::TargetNotCreated;
  }
  // Only a name on the disk lets the source go: a crash must not leave the copy under its
  // temporary name, which the next run would take for a leftover, with the source deleted.
  if (dos.CommitName(target) != platform::kNoError) {
    RaiseRunTimeError(kDiskWriteError);
  }
  return CopyResult::Copied;
}

void RemoveLeftoverCopies(platform::Dos& dos, std::string_view folder) {
  const std::uint32_t own = dos.ProcessId();
  std::string pattern(kTemporaryPrefix);
  pattern += '*';
  // The names first: a delete in the middle of a search could change what it finds next.
  std::vector<std::string> leftovers;
  platform::FoundEntry found;
  for (platform::DosError error =
           dos.FindFirst(JoinSettingPath(folder, pattern), platform::kHidden, found);
       error == platform::kNoError; error = dos.FindNext(found)) {
    const std::uint32_t writer = found.HostName.empty() ? WriterOf(found.Name) : 0;
    if (writer != 0 && (writer == own || !dos.ProcessRunning(writer))) {
      leftovers.push_back(JoinSettingPath(folder, found.Name));
    }
  }
  for (const std::string& path : leftovers) {
    if (dos.OwnedByRunUser(path)) {
      (void)dos.Delete(path);
    }
  }
}

}  // namespace kestrane::run
