// The program's memory block and its image, as the swapping child runner needs them.
//
// Addresses are linear (segment * 16 + offset). The block starts at the program prefix;
// everything from the resident boundary up to the top of the heap in use is the image, the
// part that is written out while a child runs. Resize works in paragraphs of 16 bytes, as
// the DOS service does, and PresentSize reads the block's size word.
//
// TerminateNow is the DOS terminate service: it ends the program at once with the exit
// code, without any end-of-run handling. It is used only when the image cannot be brought
// back, since nothing of the program can then be trusted to run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "platform/dos.h"

namespace kestrane::platform {

inline constexpr std::uint32_t kParagraphSize = 16;

class MemoryBlock {
 public:
  virtual ~MemoryBlock() = default;
  [[nodiscard]] virtual std::uint16_t PrefixSegment() = 0;
  [[nodiscard]] virtual std::uint32_t ResidentBoundary() = 0;
  [[nodiscard]] virtual std::uint32_t HeapTop() = 0;
  [[nodiscard]] virtual std::uint16_t PresentSize() = 0;  // paragraphs
  [[nodiscard]] virtual DosError Resize(std::uint16_t paragraphs) = 0;
  // count bytes of the block from a linear address; empty when they do not all lie in it.
  [[nodiscard]] virtual std::span<std::byte> Memory(std::uint32_t address, std::uint32_t count) = 0;
  // Does not return on a real machine; the in-memory machine records the code and returns.
  virtual void TerminateNow(std::uint8_t exit_code) = 0;
};

// The in-memory machine's block: prefix at segment 1000h, 36,864 paragraphs (640 KB less
// the first 64 KB), resident boundary 2,000h bytes above the prefix and the top of the heap
// at 32,000 bytes above the boundary, until a test moves them. Memory given back by a
// shrink is overwritten, as the child would use it, so only a swap that works brings the
// image back.
class MemoryDosBlock final : public MemoryBlock {
 public:
  static constexpr std::uint8_t kOverwritten = 0xE5;
  MemoryDosBlock();

  void SetResidentBoundary(std::uint32_t address) { boundary_ = address; }
  void SetHeapTop(std::uint32_t address) { top_ = address; }
  // The resize after `successful_resizes` more resizes succeed is refused with code, once.
  void RefuseResizeAfter(int successful_resizes, DosError code = 8);
  [[nodiscard]] const std::vector<std::uint16_t>& Resizes() const { return resizes_; }
  // The pieces asked for through Memory, as (address, count), in order.
  struct Access {
    std::uint32_t Address = 0;
    std::uint32_t Count = 0;
    friend bool operator==(const Access&, const Access&) = default;
  };
  [[nodiscard]] const std::vector<Access>& Accesses() const { return accesses_; }
  [[nodiscard]] std::optional<std::uint8_t> Terminated() const { return terminated_; }
  [[nodiscard]] std::uint32_t PrefixAddress() const { return prefix_ * kParagraphSize; }

  std::uint16_t PrefixSegment() override { return prefix_; }
  std::uint32_t ResidentBoundary() override { return boundary_; }
  std::uint32_t HeapTop() override { return top_; }
  std::uint16_t PresentSize() override { return paragraphs_; }
  DosError Resize(std::uint16_t paragraphs) override;
  std::span<std::byte> Memory(std::uint32_t address, std::uint32_t count) override;
  void TerminateNow(std::uint8_t exit_code) override;

 private:
  std::uint16_t prefix_ = 0x1000;
  std::uint16_t paragraphs_;
  std::uint32_t boundary_;
  std::uint32_t top_;
  std::vector<std::byte> bytes_;
  int resizes_before_refusal_ = -1;
  DosError refusal_ = 8;
  std::vector<std::uint16_t> resizes_;
  std::vector<Access> accesses_;
  std::optional<std::uint8_t> terminated_;
};

// The POSIX host's block. There is no conventional memory to give back, so the image is a
// region of the process mapped on its own: the program keeps real run memory in it (the
// buffer through which the configuration and the mailer log are read), and a shrink gives
// its pages back to the system and makes the region inaccessible while the child runs; the
// grow maps them in again (zero-filled), so what the program finds there afterwards is
// exactly what the swap brought back. The linear addresses are offsets: the prefix and the
// resident boundary are at 0 and the top of the heap is the end of the region. TerminateNow
// is _exit.
class PosixMemoryBlock final : public MemoryBlock {
 public:
  explicit PosixMemoryBlock(std::size_t bytes);
  ~PosixMemoryBlock() override;
  PosixMemoryBlock(const PosixMemoryBlock&) = delete;
  PosixMemoryBlock& operator=(const PosixMemoryBlock&) = delete;

  // The whole region, for the program's own data; empty when it could not be mapped.
  [[nodiscard]] std::span<std::byte> Region() { return region_; }

  std::uint16_t PrefixSegment() override { return 0; }
  std::uint32_t ResidentBoundary() override { return 0; }
  std::uint32_t HeapTop() override { return static_cast<std::uint32_t>(region_.size()); }
  std::uint16_t PresentSize() override { return paragraphs_; }
  DosError Resize(std::uint16_t paragraphs) override;
  std::span<std::byte> Memory(std::uint32_t address, std::uint32_t count) override;
  [[noreturn]] void TerminateNow(std::uint8_t exit_code) override;

 private:
  std::span<std::byte> region_;
  std::uint16_t paragraphs_ = 0;
};

}  // namespace kestrane::platform
