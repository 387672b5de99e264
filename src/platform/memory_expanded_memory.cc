/*
 * Simulates expanded memory in ordinary vectors and logs each request in calls_. Allocate creates
 * a handle's pages, Map selects one of them, and Frame resolves that selection to the page's
 * bytes, so writes through the frame show up in Page. The single current mapping is shared state:
 * SaveMapping and RestoreMapping copy it out and back, and Free clears it when it belongs to the
 * freed handle.
 */
#include <string>

#include "platform/expanded_memory.h"

namespace kestrane::platform {

void MemoryExpandedMemory::FailMapAfter(int successful_maps, EmsStatus status) {
  maps_before_failure_ = successful_maps;
  map_failure_ = status;
}

std::span<const std::byte> MemoryExpandedMemory::Page(std::uint16_t handle,
                                                      std::uint16_t logical_page) const {
  const auto found = handles_.find(handle);
  if (found == handles_.end() || logical_page >= found->second.size()) {
    return {};
  }
  return found->second[logical_page];
}

EmsStatus MemoryExpandedMemory::Allocate(std::uint16_t pages, std::uint16_t& handle) {
  calls_.push_back("Allocate " + std::to_string(pages));
  // On refusal handle stays untouched; past this check the subtraction cannot go below zero.
  if (pages > free_pages_) {
    return kEmsNoPagesLeft;
  }
  free_pages_ = static_cast<std::uint16_t>(free_pages_ - pages);
  handle = next_handle_++;
  handles_[handle].resize(pages);
  return kEmsOk;
}

EmsStatus MemoryExpandedMemory::PageFrame(std::uint16_t& segment) {
  calls_.push_back("PageFrame");
  if (frame_status_ != kEmsOk) {
    return frame_status_;
  }
  segment = frame_segment_;
  return kEmsOk;
}

EmsStatus MemoryExpandedMemory::Map(std::uint16_t handle, std::uint8_t physical_page,
                                    std::uint16_t logical_page) {
  calls_.push_back("Map " + std::to_string(physical_page) + " " + std::to_string(logical_page));
  // The countdown runs before the arguments are checked, so a Map that fails by itself also uses
  // up one step. After FailMapAfter(2, s), two calls take the count from 2 to 0, the third returns
  // s, and -1 then switches the injection off.
  if (maps_before_failure_ == 0) {
    maps_before_failure_ = -1;
    return map_failure_;
  }
  if (maps_before_failure_ > 0) {
    --maps_before_failure_;
  }
  const auto found = handles_.find(handle);
  if (physical_page != 0 || found == handles_.end() || logical_page >= found->second.size()) {
    return kEmsFailure;
  }
  mapping_ = {handle, logical_page, true};
  return kEmsOk;
}

void MemoryExpandedMemory::SaveMapping(std::uint16_t handle) {
  calls_.push_back("Save " + std::to_string(handle));
  // One slot per handle: a second save before a restore replaces the first.
  saved_[handle] = mapping_;
}

void MemoryExpandedMemory::RestoreMapping(std::uint16_t handle) {
  calls_.push_back("Restore " + std::to_string(handle));
  const auto found = saved_.find(handle);
  if (found != saved_.end()) {
    mapping_ = found->second;
    // A save is used up by its restore, so another restore without a new save changes nothing.
    saved_.erase(found);
  }
}

void MemoryExpandedMemory::Free(std::uint16_t handle) {
  calls_.push_back("Free " + std::to_string(handle));
  const auto found = handles_.find(handle);
  if (found == handles_.end()) {
    return;
  }
  free_pages_ = static_cast<std::uint16_t>(free_pages_ + found->second.size());
  handles_.erase(found);
  if (mapping_.Handle == handle) {
    mapping_ = {};
  }
}

std::span<std::byte> MemoryExpandedMemory::Frame() {
  if (mapping_.Mapped) {
    // Looked up again because a restored mapping may name a handle freed since the save; unmapped_
    // then stands in.
    const auto found = handles_.find(mapping_.Handle);
    if (found != handles_.end() && mapping_.LogicalPage < found->second.size()) {
      return found->second[mapping_.LogicalPage];
    }
  }
  return unmapped_;
}

}  // namespace kestrane::platform
