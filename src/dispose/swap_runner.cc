#include "dispose/swap_runner.h"

#include <algorithm>
#include <cstring>

#include "run/exit_codes.h"
#include "text/text_ops.h"

namespace kestrane::dispose {

namespace {

enum class Medium : std::uint8_t { Expanded, Disk };

constexpr std::uint8_t kSwapFileAttributes = platform::kHidden | platform::kSystem;
constexpr std::uint8_t kNormalAttributes = 0;

// What the resident routine keeps for one run: the data area is part of the image and is
// gone while the child runs, so nothing of it is used between writing out and reading back.
struct Scratch {
  std::int32_t ImageSize = 0;
  std::uint16_t ExpandedHandle = 0;
  platform::FileHandle FileHandle = 0;
  std::uint32_t Boundary = 0;
  std::uint16_t PrefixSegment = 0;
  std::uint16_t FormerSize = 0;
  Medium Used = Medium::Disk;
};

bool WriteToExpanded(SwapRunner& runner, const Scratch& scratch) {
  platform::ExpandedMemory& expanded = runner.expanded;
  expanded.SaveMapping(scratch.ExpandedHandle);
  std::uint32_t remaining = static_cast<std::uint32_t>(scratch.ImageSize);
  std::uint32_t address = scratch.Boundary;
  for (std::uint16_t page = 0; remaining > 0; ++page) {
    const std::uint32_t count = std::min(remaining, platform::kEmsPageSize);
    const std::span<std::byte> image = runner.memory.Memory(address, count);
    if (expanded.Map(scratch.ExpandedHandle, 0, page) != platform::kEmsOk ||
        image.size() != count || expanded.Frame().size() < count) {
      // Nothing is given up yet; the frame is left as whoever else uses it had it.
      expanded.RestoreMapping(scratch.ExpandedHandle);
      return false;
    }
    std::memcpy(expanded.Frame().data(), image.data(), count);
    remaining -= count;
    address += count;
  }
  expanded.RestoreMapping(scratch.ExpandedHandle);
  return true;
}

bool ReadFromExpanded(SwapRunner& runner, const Scratch& scratch) {
  platform::ExpandedMemory& expanded = runner.expanded;
  expanded.SaveMapping(scratch.ExpandedHandle);
  std::uint32_t remaining = static_cast<std::uint32_t>(scratch.ImageSize);
  std::uint32_t address = scratch.Boundary;
  for (std::uint16_t page = 0; remaining > 0; ++page) {
    const std::uint32_t count = std::min(remaining, platform::kEmsPageSize);
    const std::span<std::byte> image = runner.memory.Memory(address, count);
    if (expanded.Map(scratch.ExpandedHandle, 0, page) != platform::kEmsOk ||
        image.size() != count || expanded.Frame().size() < count) {
      return false;
    }
    std::memcpy(image.data(), expanded.Frame().data(), count);
    remaining -= count;
    address += count;
  }
  expanded.RestoreMapping(scratch.ExpandedHandle);
  return true;
}

bool RewindSwapFile(platform::Dos& dos, platform::FileHandle handle) {
  std::int64_t position = 0;
  return dos.Seek(handle, 0, platform::SeekOrigin::Start, position) == platform::kNoError;
}

enum class Transfer : std::uint8_t { Out, In };

// The image to or from the swap file in disk transfer units, from the boundary upwards. A
// short write is a full disk and a short read a damaged file: either way the image would
// not come back whole.
bool MoveImageByDisk(SwapRunner& runner, const Scratch& scratch, Transfer transfer) {
  if (!RewindSwapFile(runner.dos, scratch.FileHandle)) {
    return false;
  }
  std::uint32_t remaining = static_cast<std::uint32_t>(scratch.ImageSize);
  std::uint32_t address = scratch.Boundary;
  while (remaining > 0) {
    const std::uint32_t count = std::min(remaining, kDiskTransferSize);
    const std::span<std::byte> image = runner.memory.Memory(address, count);
    if (image.size() != count) {
      return false;
    }
    std::uint32_t done = 0;
    const platform::DosError error =
        transfer == Transfer::Out ? runner.dos.Write(scratch.FileHandle, image.data(), count, done)
                                  : runner.dos.Read(scratch.FileHandle, image.data(), count, done);
    if (error != platform::kNoError || done != count) {
      return false;
    }
    remaining -= count;
    address += count;
  }
  return true;
}

// The image cannot come back, so the program ends here without its end-of-run handling,
// none of which could be trusted now. The swap space is given up first: on the host the
// swap file would otherwise be left behind, and expanded memory pages outlive a program
// that does not free them.
void EndAtOnce(SwapRunner& runner, std::uint8_t exit_code) {
  ReleaseSwap(runner);
  runner.memory.TerminateNow(exit_code);
}

// The block is cut to end at the first paragraph at or after the resident boundary.
std::uint16_t ResidentParagraphs(const Scratch& scratch) {
  const std::uint32_t prefix = std::uint32_t{scratch.PrefixSegment} * platform::kParagraphSize;
  return static_cast<std::uint16_t>((scratch.Boundary - prefix + platform::kParagraphSize - 1) /
                                    platform::kParagraphSize);
}

}  // namespace

bool AllocateSwap(SwapRunner& runner, std::uint32_t top, std::string_view file_name) {
  SwapState& state = runner.state;
  if (state.ExpandedHeld || state.FileHeld) {
    return false;
  }
  const std::int64_t size = std::int64_t{top} - std::int64_t{runner.memory.ResidentBoundary()};
  if (size <= 0 || size > INT32_MAX) {
    return false;
  }
  state.ImageSize = static_cast<std::int32_t>(size);
  if (!state.ReleaseRegistered) {
    runner.chain.Register([&runner] { ReleaseSwap(runner); });
    state.ReleaseRegistered = true;
  }
  if (runner.settings.UseEms && runner.expanded.Present()) {
    const auto pages = static_cast<std::uint16_t>((state.ImageSize + platform::kEmsPageSize - 1) /
                                                  platform::kEmsPageSize);
    std::uint16_t handle = 0;
    if (runner.expanded.Allocate(pages, handle) == platform::kEmsOk) {
      std::uint16_t segment = 0;
      if (runner.expanded.PageFrame(segment) == platform::kEmsOk && segment != 0) {
        state.ExpandedHeld = true;
        state.ExpandedHandle = handle;
        state.PageFrame = segment;
        return true;
      }
      // Pages without a frame cannot be reached: they are given back at once, so that the
      // disk file below is the one medium held and released.
      runner.expanded.Free(handle);
    }
  }
  if (file_name.empty()) {
    return false;
  }
  state.SwapFileName = file_name;
  // A name without a drive goes to the current directory of the current drive, which DOS
  // asks for as drive 0: on the host that is the working directory's file system, which
  // need not be the one drive C: is rooted on.
  std::uint8_t drive = 0;
  if (file_name.size() >= 2 && file_name[1] == ':') {
    const char letter = text::UpcaseText(file_name.substr(0, 1))[0];
    drive = letter >= 'A' && letter <= 'Z' ? static_cast<std::uint8_t>(letter - 'A' + 1) : 0xFF;
  }
  std::int64_t free_bytes = -1;
  if (runner.dos.FreeSpace(drive, free_bytes) != platform::kNoError) {
    free_bytes = -1;
  }
  state.FileHeld = false;
  if (free_bytes > state.ImageSize) {
    // Created new, never through a name that is there already: a file, or a link that
    // would lead the image, mailer log text included, into whatever it points at, makes
    // the allocation fail, and the mover then runs without swapping.
    platform::FileHandle handle = 0;
    state.FileHeld =
        runner.dos.CreateNew(state.SwapFileName, kSwapFileAttributes, handle) == platform::kNoError;
    state.FileHandle = handle;
  }
  return state.FileHeld;
}

std::uint16_t RunSwapped(SwapRunner& runner, platform::ChildCommand command) {
  std::uint16_t result = kNothingRun;
  const SwapState& state = runner.state;
  Scratch scratch;
  scratch.ImageSize = state.ImageSize;
  scratch.ExpandedHandle = state.ExpandedHandle;
  scratch.FileHandle = state.FileHandle;
  scratch.Boundary = runner.memory.ResidentBoundary();
  scratch.PrefixSegment = runner.memory.PrefixSegment();
  if (state.ExpandedHeld) {
    if (!WriteToExpanded(runner, scratch)) {
      return kNothingRun;
    }
    scratch.Used = Medium::Expanded;
  } else if (state.FileHeld) {
    if (!MoveImageByDisk(runner, scratch, Transfer::Out)) {
      return kNothingRun;
    }
    scratch.Used = Medium::Disk;
  } else {
    return kNothingRun;
  }

  scratch.FormerSize = runner.memory.PresentSize();
  if (runner.memory.Resize(ResidentParagraphs(scratch)) != platform::kNoError) {
    return result;  // nothing was given up, so nothing is read back
  }
  // The resident routine's copies: a NUL-terminated path of 64 bytes and a tail of 128.
  if (command.ProgramPath.size() > kSwappedPathLength) {
    command.ProgramPath.resize(kSwappedPathLength);
  }
  if (command.CommandTail.size() > kCommandTailLength) {
    command.CommandTail.resize(kCommandTailLength);
  }
  result = runner.children.Execute(command);

  if (runner.memory.Resize(scratch.FormerSize) != platform::kNoError) {
    EndAtOnce(runner, run::kBlockNotRegrownExitCode);
    return run::kBlockNotRegrownExitCode;
  }
  if (scratch.Used == Medium::Expanded) {
    if (!ReadFromExpanded(runner, scratch)) {
      EndAtOnce(runner, run::kPageNotMappedExitCode);
      return run::kPageNotMappedExitCode;
    }
  } else if (!MoveImageByDisk(runner, scratch, Transfer::In)) {
    EndAtOnce(runner, run::kSwapFileNotReadExitCode);
    return run::kSwapFileNotReadExitCode;
  }
  return result;
}

void ReleaseSwap(SwapRunner& runner) {
  SwapState& state = runner.state;
  if (state.ExpandedHeld) {
    runner.expanded.Free(state.ExpandedHandle);
    state.ExpandedHeld = false;
  } else if (state.FileHeld) {
    // Errors are ignored: at worst a hidden file stays behind, and nothing can be done.
    (void)runner.dos.Close(state.FileHandle);
    (void)runner.dos.SetAttributes(state.SwapFileName, kNormalAttributes);
    (void)runner.dos.Delete(state.SwapFileName);
    state.FileHeld = false;
  }
}

}  // namespace kestrane::dispose
