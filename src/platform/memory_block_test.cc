/*
 * Checks what two memory blocks and an expanded memory hold after they are shrunk, grown or
 * remapped. Each test writes marker bytes, changes the block or the mapping, and reads them back.
 * Block sizes go to Resize in paragraphs of 16 bytes, while Memory takes byte addresses.
 */
#include "platform/memory_block.h"

#include <gtest/gtest.h>

#include <cstddef>

#include "platform/expanded_memory.h"

namespace kestrane::platform {
namespace {

TEST(PosixMemoryBlock, GivesThePagesBackWhileShrunkAndTakesThemAgain) {
  PosixMemoryBlock block(3 * 16384);
  ASSERT_EQ(block.Region().size(), 3U * 16384);
  EXPECT_EQ(block.HeapTop(), 3U * 16384);
  EXPECT_EQ(block.PresentSize(), 3 * 16384 / 16);
  // Byte 20000 lies in the second 16384-byte page, so a whole page has to go and come back for the
  // later checks.
  block.Memory(0, 3 * 16384)[20000] = std::byte{42};

  ASSERT_EQ(block.Resize(0), kNoError);
  EXPECT_TRUE(block.Memory(0, 1).empty());  // nothing of the image is reachable now
  ASSERT_EQ(block.Resize(3 * 16384 / 16), kNoError);
  // The pages come back empty: only the swap brings the image back.
  EXPECT_EQ(block.Memory(0, 3 * 16384)[20000], std::byte{0});
  block.Memory(0, 3 * 16384)[20000] = std::byte{7};
  EXPECT_EQ(block.Region()[20000], std::byte{7});

  EXPECT_NE(block.Resize(3 * 16384 / 16 + 1), kNoError);  // no growing past the region
  // The range starts on the last byte, 49151, and its second byte is past the end, so the whole
  // range is refused.
  EXPECT_TRUE(block.Memory(3 * 16384 - 1, 2).empty());
}

TEST(MemoryDosBlock, OverwritesWhatAShrinkGaveUp) {
  MemoryDosBlock block;
  const std::uint32_t boundary = block.ResidentBoundary();
  block.Memory(boundary, 1)[0] = std::byte{1};
  block.Memory(boundary - 1, 1)[0] = std::byte{2};
  const std::uint16_t former = block.PresentSize();
  // Resize counts paragraphs from PrefixAddress, so the byte at boundary is the first given up and
  // the one before it stays.
  const auto resident = static_cast<std::uint16_t>((boundary - block.PrefixAddress()) / 16);
  ASSERT_EQ(block.Resize(resident), kNoError);
  ASSERT_EQ(block.Resize(former), kNoError);
  EXPECT_EQ(block.Memory(boundary, 1)[0], std::byte{MemoryDosBlock::kOverwritten});
  EXPECT_EQ(block.Memory(boundary - 1, 1)[0], std::byte{2});
  block.RefuseResizeAfter(1, 8);
  EXPECT_EQ(block.Resize(resident), kNoError);
  EXPECT_EQ(block.Resize(former), 8);
  EXPECT_TRUE(block.Memory(block.PrefixAddress() - 1, 1).empty());
  block.TerminateNow(254);
  EXPECT_EQ(block.Terminated(), 254);
}

TEST(MemoryExpandedMemory, KeepsEachPageAndTheFramesEarlierMapping) {
  MemoryExpandedMemory expanded;
  std::uint16_t handle = 0;
  ASSERT_EQ(expanded.Allocate(2, handle), kEmsOk);
  expanded.Frame()[0] = std::byte{9};  // someone else's mapping
  expanded.SaveMapping(handle);
  ASSERT_EQ(expanded.Map(handle, 0, 1), kEmsOk);
  expanded.Frame()[0] = std::byte{5};
  EXPECT_NE(expanded.Map(handle, 0, 2), kEmsOk);  // no third page
  EXPECT_NE(expanded.Map(handle, 1, 0), kEmsOk);  // only the first physical page is used
  expanded.RestoreMapping(handle);
  EXPECT_EQ(expanded.Frame()[0], std::byte{9});
  EXPECT_EQ(expanded.Page(handle, 1)[0], std::byte{5});
  // A refused Allocate must leave handle alone, because Free still needs the old number.
  EXPECT_EQ(expanded.Allocate(63, handle), kEmsNoPagesLeft);
  expanded.Free(handle);
  EXPECT_EQ(expanded.HandlesHeld(), 0U);
  AbsentExpandedMemory host;
  EXPECT_FALSE(host.Present());
}

}  // namespace
}  // namespace kestrane::platform
