/*
 * Plays the memory block of a DOS program on one byte vector that keeps its first size for good.
 * Resize moves only the paragraph count and overwrites what a shrink gives up, so a later Memory
 * call there shows the loss. Resize requests and memory accesses are recorded before they are
 * checked, refused ones included.
 */
#include <algorithm>

#include "platform/memory_block.h"

namespace kestrane::platform {

MemoryDosBlock::MemoryDosBlock()
    : paragraphs_(0x9000),
      boundary_(PrefixAddress() + 0x2000),
      top_(boundary_ + 32000),
      bytes_(std::size_t{paragraphs_} * kParagraphSize) {}

void MemoryDosBlock::RefuseResizeAfter(int successful_resizes, DosError code) {
  resizes_before_refusal_ = successful_resizes;
  refusal_ = code;
}

DosError MemoryDosBlock::Resize(std::uint16_t paragraphs) {
  resizes_.push_back(paragraphs);
  // Zero refuses this call and disarms at -1, so one resize fails: with 2 set, the third is
  // refused.
  if (resizes_before_refusal_ == 0) {
    resizes_before_refusal_ = -1;
    return refusal_;
  }
  if (resizes_before_refusal_ > 0) {
    --resizes_before_refusal_;
  }
  const std::size_t wanted = std::size_t{paragraphs} * kParagraphSize;
  if (wanted > bytes_.size()) {
    return 8;  // not enough memory: the block cannot grow past the machine
  }
  // Whatever lies above the new end is given back: the child will use it.
  const std::size_t old_end = std::size_t{paragraphs_} * kParagraphSize;
  if (wanted < old_end) {
    std::fill(bytes_.begin() + static_cast<std::ptrdiff_t>(wanted),
              bytes_.begin() + static_cast<std::ptrdiff_t>(old_end), std::byte{kOverwritten});
  }
  paragraphs_ = paragraphs;
  return kNoError;
}

std::span<std::byte> MemoryDosBlock::Memory(std::uint32_t address, std::uint32_t count) {
  accesses_.push_back({address, count});
  const std::uint64_t start = PrefixAddress();
  // The sum is 64 bits wide, so a large count cannot wrap past the check.
  if (address < start || std::uint64_t{address} - start + count > bytes_.size()) {
    return {};
  }
  return std::span<std::byte>(bytes_).subspan(address - start, count);
}

void MemoryDosBlock::TerminateNow(std::uint8_t exit_code) {
  terminated_ = exit_code;
}

}  // namespace kestrane::platform
