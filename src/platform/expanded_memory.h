// The expanded memory manager (LIM EMS): pages of 16,384 bytes outside the program's own
// memory, seen through the physical pages of a page frame. Each call gives the manager's
// status: 0 for success, a code from 80h on for a refusal.
//
// The host has no manager: AbsentExpandedMemory says so, and the swap goes to its disk
// file. The expanded memory path is exercised against MemoryExpandedMemory.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <vector>

namespace kestrane::platform {

using EmsStatus = std::uint8_t;
inline constexpr EmsStatus kEmsOk = 0;
inline constexpr EmsStatus kEmsFailure = 0x80;
inline constexpr EmsStatus kEmsNoPagesLeft = 0x88;
inline constexpr std::uint32_t kEmsPageSize = 16384;

class ExpandedMemory {
 public:
  virtual ~ExpandedMemory() = default;
  // On DOS: the device "EMMXXXX0" opens, which it does exactly when a manager is loaded.
  [[nodiscard]] virtual bool Present() = 0;
  [[nodiscard]] virtual EmsStatus Allocate(std::uint16_t pages, std::uint16_t& handle) = 0;
  // The segment of the page frame; 0 when the manager has none.
  [[nodiscard]] virtual EmsStatus PageFrame(std::uint16_t& segment) = 0;
  [[nodiscard]] virtual EmsStatus Map(std::uint16_t handle, std::uint8_t physical_page,
                                      std::uint16_t logical_page) = 0;
  // Keep and bring back the frame's mapping of before, for whoever else uses the frame.
  virtual void SaveMapping(std::uint16_t handle) = 0;
  virtual void RestoreMapping(std::uint16_t handle) = 0;
  virtual void Free(std::uint16_t handle) = 0;
  // The bytes of physical page 0 of the frame, as mapped now (kEmsPageSize of them).
  [[nodiscard]] virtual std::span<std::byte> Frame() = 0;
};

// The host: no manager is installed.
class AbsentExpandedMemory final : public ExpandedMemory {
 public:
  bool Present() override { return false; }
  EmsStatus Allocate(std::uint16_t, std::uint16_t&) override { return kEmsFailure; }
  EmsStatus PageFrame(std::uint16_t&) override { return kEmsFailure; }
  EmsStatus Map(std::uint16_t, std::uint8_t, std::uint16_t) override { return kEmsFailure; }
  void SaveMapping(std::uint16_t) override {}
  void RestoreMapping(std::uint16_t) override {}
  void Free(std::uint16_t) override {}
  std::span<std::byte> Frame() override { return {}; }
};

// The in-memory manager. Present with 64 free pages and a page frame at segment E000h
// unless a test says otherwise. Pages keep their contents while allocated; physical page 0
// shows its own bytes until a logical page is mapped into it. Every call is recorded as
// "Allocate 2", "PageFrame", "Map 0 1", "Save 1", "Restore 1", "Free 1".
class MemoryExpandedMemory final : public ExpandedMemory {
 public:
  void SetPresent(bool present) { present_ = present; }
  void SetFreePages(std::uint16_t pages) { free_pages_ = pages; }
  void SetPageFrameSegment(std::uint16_t segment) { frame_segment_ = segment; }
  void FailPageFrame(EmsStatus status) { frame_status_ = status; }
  // The map after `successful_maps` more maps succeed fails with status, once.
  void FailMapAfter(int successful_maps, EmsStatus status = kEmsFailure);
  [[nodiscard]] const std::vector<std::string>& Calls() const { return calls_; }
  // Handles allocated and not freed.
  [[nodiscard]] std::size_t HandlesHeld() const { return handles_.size(); }
  // The bytes of one logical page of a handle; empty when there is no such page.
  [[nodiscard]] std::span<const std::byte> Page(std::uint16_t handle,
                                                std::uint16_t logical_page) const;

  bool Present() override { return present_; }
  EmsStatus Allocate(std::uint16_t pages, std::uint16_t& handle) override;
  EmsStatus PageFrame(std::uint16_t& segment) override;
  EmsStatus Map(std::uint16_t handle, std::uint8_t physical_page,
                std::uint16_t logical_page) override;
  void SaveMapping(std::uint16_t handle) override;
  void RestoreMapping(std::uint16_t handle) override;
  void Free(std::uint16_t handle) override;
  std::span<std::byte> Frame() override;

 private:
  using PageBytes = std::array<std::byte, kEmsPageSize>;
  struct Mapping {
    std::uint16_t Handle = 0;
    std::uint16_t LogicalPage = 0;
    bool Mapped = false;
  };

  bool present_ = true;
  std::uint16_t free_pages_ = 64;
  std::uint16_t frame_segment_ = 0xE000;
  EmsStatus frame_status_ = kEmsOk;
  int maps_before_failure_ = -1;
  EmsStatus map_failure_ = kEmsFailure;
  std::uint16_t next_handle_ = 1;
  std::map<std::uint16_t, std::vector<PageBytes>> handles_;
  Mapping mapping_;
  std::map<std::uint16_t, Mapping> saved_;
  PageBytes unmapped_{};
  std::vector<std::string> calls_;
};

}  // namespace kestrane::platform
