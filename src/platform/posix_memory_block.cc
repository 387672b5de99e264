#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>

#include "platform/memory_block.h"

namespace kestrane::platform {

namespace {

constexpr std::size_t kMostParagraphs = 0xFFFF;

}  // namespace

PosixMemoryBlock::PosixMemoryBlock(std::size_t bytes) {
  // Whole paragraphs, and no more than the 16-bit size word can tell.
  bytes = std::min(bytes - bytes % kParagraphSize, kMostParagraphs * kParagraphSize);
  if (bytes == 0) {
    return;
  }
  void* region = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (region == MAP_FAILED) {
    return;
  }
  region_ = std::span<std::byte>(static_cast<std::byte*>(region), bytes);
  paragraphs_ = static_cast<std::uint16_t>(bytes / kParagraphSize);
}

PosixMemoryBlock::~PosixMemoryBlock() {
  if (!region_.empty()) {
    ::munmap(region_.data(), region_.size());
  }
}

// Only whole system pages can be given back: a shrink releases the pages that lie wholly
// above the new end and bars any touch of them until a grow makes them usable again.
DosError PosixMemoryBlock::Resize(std::uint16_t paragraphs) {
  const std::size_t wanted = std::size_t{paragraphs} * kParagraphSize;
  const std::size_t current = std::size_t{paragraphs_} * kParagraphSize;
  if (wanted > region_.size()) {
    return 8;  // not enough memory: the region is all there is
  }
  if (wanted < current) {
    const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    const std::size_t kept = (wanted + page - 1) / page * page;
    if (kept < region_.size()) {
      std::byte* released = region_.data() + kept;
      const std::size_t length = region_.size() - kept;
      if (::madvise(released, length, MADV_DONTNEED) != 0 ||
          ::mprotect(released, length, PROT_NONE) != 0) {
        return 8;
      }
    }
  } else if (wanted > current &&
             ::mprotect(region_.data(), region_.size(), PROT_READ | PROT_WRITE) != 0) {
    return 8;
  }
  paragraphs_ = paragraphs;
  return kNoError;
}

std::span<std::byte> PosixMemoryBlock::Memory(std::uint32_t address, std::uint32_t count) {
  if (std::uint64_t{address} + count > std::uint64_t{paragraphs_} * kParagraphSize) {
    return {};
  }
  return region_.subspan(address, count);
}

void PosixMemoryBlock::TerminateNow(std::uint8_t exit_code) {
  ::_exit(exit_code);
}

}  // namespace kestrane::platform
