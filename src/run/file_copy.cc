#include "run/file_copy.h"

#include <array>
#include <cstdint>

#include "platform/open_file.h"
#include "run/run_end.h"

namespace kestrane::run {
namespace {

// Closes both files and deletes the partial target: a file in quarantine that looks whole
// but is not would pass for the evidence.
void CloseAndDiscard(platform::Dos& dos, platform::OpenFile& source, platform::OpenFile& target,
                     std::string_view target_path) {
  (void)source.Close();
  (void)target.Close();
  (void)dos.Delete(target_path);
}

// Then ends the run with the I/O error: nothing stays open or half written behind it.
[[noreturn]] void DiscardAndRaise(platform::Dos& dos, platform::OpenFile& source,
                                  platform::OpenFile& target, std::string_view target_path,
                                  std::uint16_t code) {
  CloseAndDiscard(dos, source, target, target_path);
  RaiseRunTimeError(code);
}

void RaiseOnError(platform::DosError error) {
  if (error != platform::kNoError) {
    RaiseRunTimeError(error);
  }
}

}  // namespace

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
  platform::FileHandle target_handle = 0;
  if (dos.CreateNew(target, platform::kArchive, target_handle) != platform::kNoError) {
    (void)in.Close();
    return CopyResult::TargetNotCreated;
  }
  platform::OpenFile out(dos, target_handle);

  std::array<char, kCopyBlockSize> block;
  for (;;) {
    std::uint32_t read = 0;
    if (dos.Read(in.handle(), block.data(), kCopyBlockSize, read) != platform::kNoError) {
      DiscardAndRaise(dos, in, out, target, kDiskReadError);
    }
    if (read == 0) {
      break;
    }
    if (read > kCopyBlockSize) {
      read = kCopyBlockSize;
    }
    std::uint32_t written = 0;
    if (dos.Write(out.handle(), block.data(), read, written) != platform::kNoError) {
      DiscardAndRaise(dos, in, out, target, kDiskWriteError);
    }
    if (written < read) {
      // A full disk: the caller decides what comes next, with no partial file to mislead.
      CloseAndDiscard(dos, in, out, target);
      return CopyResult::ShortWrite;
    }
    if (copied) {
      copied(std::string_view(block.data(), read));
    }
  }
  // The caller deletes the source once this says Copied, so the copy must be on the disk.
  if (dos.Flush(out.handle()) != platform::kNoError) {
    DiscardAndRaise(dos, in, out, target, kDiskWriteError);
  }
  const platform::DosError source_closed = in.Close();
  const platform::DosError target_closed = out.Close();
  if (target_closed != platform::kNoError) {
    (void)dos.Delete(target);
  }
  RaiseOnError(source_closed);
  RaiseOnError(target_closed);
  return CopyResult::Copied;
}

}  // namespace kestrane::run
