// The swapping child runner: writes the checker's memory image out (to expanded memory when
// USE_EMS is given and a manager is present, else to a hidden disk file), gives that
// memory back while a child runs, and brings the image back before it returns, so that the
// child finds room to run. Used around one external move: AllocateSwap, RunSwapped,
// ReleaseSwap.
//
// Edges: a second AllocateSwap while space is held, an image of 0 bytes or less, too little
// free disk space (the file needs strictly more than the image) and a failed creation all
// give false; the swap file is created new (an existing entry of its name, a symbolic link
// among them, fails the creation), and on the host only its owner may read it. RunSwapped gives 1
// when nothing ran (no space held, the image could not be written out, the block could not be
// shrunk) with the image untouched; a DOS refusal of the child gives its code with the image back.
// When the image cannot be brought back (the block cannot grow again: 255; the swap file cannot be
// positioned or read in full: 254; a page cannot be mapped: 253) the program ends at once, without
// its end-of-run handling; the swap space is given up first, so no swap file and no pages outlive
// it.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/child_programs.h"
#include "platform/dos.h"
#include "platform/expanded_memory.h"
#include "platform/memory_block.h"
#include "run/settings.h"
#include "run/termination_chain.h"
#include "text/text.h"

namespace kestrane::dispose {

inline constexpr std::uint32_t kDiskTransferSize = 32768;
inline constexpr std::size_t kSwappedPathLength = 63;
inline constexpr std::size_t kCommandTailLength = 126;
inline constexpr std::uint16_t kNothingRun = 1;

struct SwapState {
  std::int32_t ImageSize = 0;
  bool ExpandedHeld = false;
  bool FileHeld = false;
  std::uint16_t ExpandedHandle = 0;
  std::uint16_t PageFrame = 0;  // 0 when none was obtained
  platform::FileHandle FileHandle = 0;
  Text<80> SwapFileName;  // the platform adds the NUL that DOS needs
  bool ReleaseRegistered = false;
};

// The services one run's swapping uses, and its state; alive for the whole run, because
// the end-of-run release refers to it.
struct SwapRunner {
  platform::Dos& dos;
  platform::ExpandedMemory& expanded;
  platform::MemoryBlock& memory;
  platform::ChildPrograms& children;
  run::TerminationChain& chain;
  const run::Settings& settings;  // UseEms
  SwapState state;
};

// top: the linear address of the top of the heap in use, the end of the image.
[[nodiscard]] bool AllocateSwap(SwapRunner& runner, std::uint32_t top, std::string_view file_name);
// The child is the command's DOS form, with the program path cut to 63 and the tail to 126
// characters, or its host form, as the machine runs it.
[[nodiscard]] std::uint16_t RunSwapped(SwapRunner& runner, platform::ChildCommand command);
void ReleaseSwap(SwapRunner& runner);

}  // namespace kestrane::dispose
