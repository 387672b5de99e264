/*
 * Exercises the swap cycle on an in-memory machine: allocate space, run a child with the image
 * swapped out, release. Each test builds its own Machine, bends its settings, free space or
 * expanded memory, and then calls the runner, whose references lead to those same members. Faults
 * meant for the way out are armed between allocation and run; faults meant for the way back are
 * armed inside the child's handler, when the image is already out and the block shrunk. Results
 * are read from the runner's state and from the calls, resizes and memory accesses that the
 * machine's parts record.
 */
#include "dispose/swap_runner.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include "platform/child_programs.h"
#include "platform/expanded_memory.h"
#include "platform/memory_block.h"
#include "platform/memory_dos.h"
#include "run/settings.h"
#include "run/termination_chain.h"
#include "support/rig.h"

namespace kestrane::dispose {
namespace {

using platform::MemoryDosBlock;

constexpr std::string_view kSwapFile = "KESTRANE.$$$";
// Where the bare name above lands while the current directory is the root of C:.
constexpr std::string_view kSwapPath = "C:\\KESTRANE.$$$";
constexpr std::string_view kInterpreter = "C:\\COMMAND.COM";

// One in-memory machine with an interpreter on C:, an image of `size` bytes above the
// resident boundary, each byte telling its place.
struct Machine : testing::MachineRig {
  // The default of 20000 bytes fits one disk transfer of 32768 but needs two expanded memory pages
  // of 16384.
  explicit Machine(std::uint32_t size = 20000) {
    dos.AddFile(kInterpreter, "interpreter");
    memory.SetHeapTop(Top(size));
    const std::span<std::byte> image = memory.Memory(memory.ResidentBoundary(), size);
    for (std::size_t i = 0; i < image.size(); ++i) {
      // 251 divides neither the page size nor the transfer size, so a piece brought back to the
      // wrong place shows: byte 16384 holds 69 and byte 32768 holds 138, where byte 0 holds 0.
      image[i] = static_cast<std::byte>(i % 251);
    }
  }
  std::uint32_t Top(std::uint32_t size) { return memory.ResidentBoundary() + size; }
  [[nodiscard]] bool ImageIntact(std::uint32_t size) {
    const std::span<std::byte> image = memory.Memory(memory.ResidentBoundary(), size);
    for (std::size_t i = 0; i < image.size(); ++i) {
      if (image[i] != static_cast<std::byte>(i % 251)) {
        return false;
      }
    }
    // The loop passes over a short or empty span without complaint, so the length has to be
    // checked as well.
    return image.size() == size;
  }
  [[nodiscard]] bool Allocate() { return AllocateSwap(runner, memory.HeapTop(), kSwapFile); }
  [[nodiscard]] std::uint16_t Run() {
    platform::ChildCommand command;
    command.ProgramPath = kInterpreter;
    command.CommandTail = " /C MV C:\\IN\\FOO.ZIP C:\\BAD\\FOO.ZIP";
    return RunSwapped(runner, command);
  }
  [[nodiscard]] std::size_t ImageBytes() { return memory.HeapTop() - memory.ResidentBoundary(); }
  // Rounds up to whole paragraphs as the runner does when it shrinks the block: a boundary 33
  // bytes past the prefix gives (33 + 15) / 16 = 3.
  [[nodiscard]] std::uint16_t ResidentSize() {
    return static_cast<std::uint16_t>((memory.ResidentBoundary() - memory.PrefixAddress() + 15) /
                                      16);
  }

  run::TerminationChain chain;
  run::Settings settings;
  // Holds references to the members above and in the base, so a test may change settings after
  // construction and AllocateSwap sees it. For the same reason a Machine must not be copied: the
  // copy's runner would still point into the first one.
  SwapRunner runner{dos, expanded, memory, children, chain, settings, {}};
};

TEST(AllocateSwap, ChoosesExpandedMemoryOnlyWhenAllowedAndWorking) {
  enum class Held { Expanded, Disk };
  struct Case {
    const char* name;
    bool use_ems;
    bool present;
    std::uint16_t free_pages;
    std::uint16_t frame;
    Held held;
  };
  // The image of 20000 bytes needs two pages, so one free page makes the allocation fail. With
  // frame 0 the pages are granted first and then handed back before the disk file is tried.
  const Case kCases[] = {
      {"USE_EMS off", false, true, 64, 0xE000, Held::Disk},
      {"expanded memory used", true, true, 64, 0xE000, Held::Expanded},
      {"no manager", true, false, 64, 0xE000, Held::Disk},
      {"pages refused", true, true, 1, 0xE000, Held::Disk},
      {"no page frame", true, true, 64, 0, Held::Disk},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Machine m;
    m.settings.UseEms = c.use_ems;
    m.expanded.SetPresent(c.present);
    m.expanded.SetFreePages(c.free_pages);
    m.expanded.SetPageFrameSegment(c.frame);
    ASSERT_TRUE(m.Allocate());
    EXPECT_EQ(m.runner.state.ExpandedHeld, c.held == Held::Expanded);
    EXPECT_EQ(m.runner.state.FileHeld, c.held == Held::Disk);
    EXPECT_EQ(m.dos.Exists(kSwapPath), c.held == Held::Disk);
    // Pages that cannot be reached through a frame are not kept.
    EXPECT_EQ(m.expanded.HandlesHeld(), c.held == Held::Expanded ? 1U : 0U);
    // UseEms is tested before the manager is asked for anything, so with it off the call log must
    // stay empty.
    if (!c.use_ems) {
      EXPECT_TRUE(m.expanded.Calls().empty());
    }
  }
}

TEST(AllocateSwap, CreatesAHiddenSystemFileInTheCurrentDirectory) {
  Machine m;
  m.dos.AddDirectory("C:\\FD");
  m.dos.SetCurrentDirectory("\\FD");
  ASSERT_TRUE(m.Allocate());
  // Masked, so that other attribute bits the file may carry do not matter.
  EXPECT_EQ(m.dos.AttributesOf("C:\\FD\\KESTRANE.$$$") & (platform::kHidden | platform::kSystem),
            platform::kHidden | platform::kSystem);
  EXPECT_EQ(m.runner.state.ImageSize, 20000);
}

// One byte more than a page: (16385 + 16383) / 16384 = 2, where rounding down would give a single
// page and lose the last byte.
TEST(AllocateSwap, TakesAnImageOf16385BytesInTwoPages) {
  Machine m(16385);
  m.settings.UseEms = true;
  ASSERT_TRUE(m.Allocate());
  EXPECT_EQ(m.expanded.Calls().front(), "Allocate 2");
  EXPECT_EQ(m.runner.state.PageFrame, 0xE000);
}

// The comparison is free > image: 20000 > 20000 fails and 20001 > 20000 passes.
TEST(AllocateSwap, NeedsStrictlyMoreFreeSpaceThanTheImage) {
  for (const std::int64_t free_bytes : {std::int64_t{19999}, std::int64_t{20000}}) {
    SCOPED_TRACE(free_bytes);
    Machine m;
    m.dos.SetFreeSpace('C', free_bytes);
    EXPECT_FALSE(m.Allocate());
    EXPECT_FALSE(m.dos.Exists(kSwapPath));
  }
  Machine m;
  m.dos.SetFreeSpace('C', 20001);
  EXPECT_TRUE(m.Allocate());
}

TEST(AllocateSwap, RefusesWhatCannotHoldTheImage) {
  {
    SCOPED_TRACE("the file cannot be created");
    Machine m;
    m.dos.FailNext(platform::DosOp::Create, platform::kAccessDenied);
    EXPECT_FALSE(m.Allocate());
    EXPECT_FALSE(m.runner.state.FileHeld);
  }
  {
    SCOPED_TRACE("the name is taken");
    Machine m;
    m.dos.AddFile(kSwapPath, "someone's file");
    EXPECT_FALSE(m.Allocate());
    EXPECT_FALSE(m.runner.state.FileHeld);
    EXPECT_EQ(m.dos.Content(kSwapPath), "someone's file");
    // FileHeld is false after the refusal, so the release must not delete a file the runner did
    // not create.
    ReleaseSwap(m.runner);
    EXPECT_EQ(m.dos.Content(kSwapPath), "someone's file");
  }
  {
    SCOPED_TRACE("an invalid drive");
    Machine m;
    // Q becomes drive 17, whose free space cannot be had here; the amount then counts as -1, which
    // is below the size of an image.
    EXPECT_FALSE(AllocateSwap(m.runner, m.memory.HeapTop(), "Q:KESTRANE.$$$"));
  }
  {
    SCOPED_TRACE("no file name, no expanded memory");
    Machine m;
    EXPECT_FALSE(AllocateSwap(m.runner, m.memory.HeapTop(), ""));
  }
  for (const std::int32_t below : {0, 1}) {
    SCOPED_TRACE("a top at or below the boundary");
    Machine m;
    // The size is worked out in 64 bits, so a top one byte below the boundary gives -1 and not a
    // huge unsigned number.
    EXPECT_FALSE(AllocateSwap(m.runner, m.memory.ResidentBoundary() - below, kSwapFile));
    // The size check comes before the registration, so a refused size leaves nothing behind on the
    // chain.
    EXPECT_FALSE(m.runner.state.ReleaseRegistered);
  }
}

TEST(AllocateSwap, KeepsTheFirstAllocationWhileHeld) {
  Machine m;
  m.settings.UseEms = true;
  ASSERT_TRUE(m.Allocate());
  const std::uint16_t handle = m.runner.state.ExpandedHandle;
  // A second allocation would overwrite the handle, and the first pages could then no longer be
  // freed.
  EXPECT_FALSE(m.Allocate());
  EXPECT_EQ(m.runner.state.ExpandedHandle, handle);
  EXPECT_EQ(m.expanded.HandlesHeld(), 1U);
  EXPECT_FALSE(m.dos.Exists(kSwapPath));
}

TEST(AllocateSwap, RegistersTheEndOfRunReleaseEvenWhenRefused) {
  Machine m;
  m.dos.SetFreeSpace('C', 100);
  EXPECT_FALSE(m.Allocate());
  // Registration comes before the search for space, so it stands although that search failed. The
  // flag keeps the next call from registering a second time.
  EXPECT_TRUE(m.runner.state.ReleaseRegistered);
  m.dos.SetFreeSpace('C', 1'000'000);
  ASSERT_TRUE(m.Allocate());
  // The run ends while the file is held: the chain gives it up.
  m.chain.Run();
  EXPECT_FALSE(m.dos.Exists(kSwapPath));
  EXPECT_FALSE(m.runner.state.FileHeld);
}

TEST(RunSwapped, RunsTheChildWithTheImageOnDiskAndTheBlockShrunk) {
  // 32768 + 1 bytes, so the image takes one full transfer and one of a single byte in each
  // direction.
  Machine m(32769);
  ASSERT_TRUE(m.Allocate());
  const std::uint16_t former = m.memory.PresentSize();
  std::string swapped;
  std::uint16_t size_during_run = 0;
  // The file and the block size are captured here because by the time the run returns the block
  // has grown back.
  m.children.SetHandler([&](const platform::ChildCommand&) {
    swapped = m.dos.Content(kSwapPath);
    size_during_run = m.memory.PresentSize();
    return platform::kNoError;
  });
  // Filling the image in the constructor was an access too, so counting starts from here.
  const std::size_t before = m.memory.Accesses().size();
  EXPECT_EQ(m.Run(), 0);
  // Copied before ImageIntact is called below, since that check reads the image through the same
  // recorded interface.
  const std::vector<MemoryDosBlock::Access> taken(m.memory.Accesses().begin() + before,
                                                  m.memory.Accesses().end());
  ASSERT_EQ(m.children.Runs().size(), 1U);
  EXPECT_EQ(swapped.size(), 32769U);
  EXPECT_EQ(size_during_run, m.ResidentSize());
  EXPECT_EQ(m.memory.PresentSize(), former);
  EXPECT_EQ(m.memory.Resizes(), (std::vector<std::uint16_t>{m.ResidentSize(), former}));
  // The memory given up was overwritten by the child: the image came back from the file.
  EXPECT_TRUE(m.ImageIntact(32769));
  EXPECT_FALSE(m.memory.Terminated().has_value());
  EXPECT_TRUE(m.runner.state.FileHeld);  // the caller releases
  const std::uint32_t b = m.memory.ResidentBoundary();
  const std::vector<MemoryDosBlock::Access> pieces = {
      {b, 32768}, {b + 32768, 1}, {b, 32768}, {b + 32768, 1}};
  EXPECT_EQ(taken, pieces);
}

TEST(RunSwapped, MovesTheImageThroughTheFirstPageOfTheFrame) {
  Machine m(16385);
  m.settings.UseEms = true;
  ASSERT_TRUE(m.Allocate());
  const std::uint16_t handle = m.runner.state.ExpandedHandle;
  m.children.SetHandler([&](const platform::ChildCommand&) {
    // The second page holds just the image's last byte, number 16384, with the value 69.
    EXPECT_EQ(m.expanded.Page(handle, 1)[0], static_cast<std::byte>(16384 % 251));
    return platform::kNoError;
  });
  EXPECT_EQ(m.Run(), 0);
  EXPECT_TRUE(m.ImageIntact(16385));
  // Both pages pass through physical page 0, one after the other. Each direction saves the mapping
  // first and restores it last, for whoever else uses the frame. There is no Free, as releasing is
  // left to the caller.
  const std::vector<std::string> calls = {"Allocate 2", "PageFrame", "Save 1", "Map 0 0",
                                          "Map 0 1",    "Restore 1", "Save 1", "Map 0 0",
                                          "Map 0 1",    "Restore 1"};
  EXPECT_EQ(m.expanded.Calls(), calls);
}

TEST(RunSwapped, GivesTheDosCodeOfARefusedChildWithTheImageBack) {
  Machine m;
  ASSERT_TRUE(m.Allocate());
  m.children.SetHandler([](const platform::ChildCommand&) { return platform::DosError{8}; });
  // The child's code is passed on only after the image has been read back, so a refusal takes the
  // same way home as a success.
  EXPECT_EQ(m.Run(), 8);
  EXPECT_TRUE(m.ImageIntact(20000));
  EXPECT_FALSE(m.memory.Terminated().has_value());
}

TEST(RunSwapped, CutsThePathTo63AndTheTailTo126Characters) {
  Machine m;
  ASSERT_TRUE(m.Allocate());
  platform::ChildCommand command;
  // 73 characters for the path and 144 for the tail, both beyond their limits.
  command.ProgramPath = "C:\\" + std::string(70, 'P');
  command.CommandTail = " /C " + std::string(140, 'T');
  // The cut path names no file on this machine, hence the code. The command is passed by value, so
  // the test's own copy stays uncut for the comparisons below.
  EXPECT_EQ(RunSwapped(m.runner, command), platform::kFileNotFound);
  ASSERT_EQ(m.children.Runs().size(), 1U);
  EXPECT_EQ(m.children.Runs()[0].ProgramPath, command.ProgramPath.substr(0, 63));
  EXPECT_EQ(m.children.Runs()[0].CommandTail, command.CommandTail.substr(0, 126));
}

// Result 1: nothing ran, nothing was given up, the image was never touched.
TEST(RunSwapped, GivesOneWhenTheImageCannotBeWrittenOut) {
  struct Case {
    const char* name;
    bool use_ems;
    std::function<void(Machine&)> fault;
  };
  // At 40000 bytes the image takes three pages or two transfers. FailMapAfter(1) therefore strikes
  // at the second page, when part of the image is already copied out.
  const Case kCases[] = {
      {"no swap space held", false, [](Machine& m) { ReleaseSwap(m.runner); }},
      {"a page map fails", true, [](Machine& m) { m.expanded.FailMapAfter(1); }},
      {"the file cannot be positioned", false,
       [](Machine& m) { m.dos.FailNext(platform::DosOp::Seek, platform::kInvalidHandle); }},
      {"a write fails", false,
       [](Machine& m) { m.dos.FailNext(platform::DosOp::Write, platform::kAccessDenied); }},
      {"the disk fills", false, [](Machine& m) { m.dos.SetFreeSpace('C', 100); }},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Machine m(40000);
    m.settings.UseEms = c.use_ems;
    ASSERT_TRUE(m.Allocate());
    // Applied after the allocation has succeeded, so the fault meets the writing out and not the
    // search for space.
    c.fault(m);
    EXPECT_EQ(m.Run(), kNothingRun);
    EXPECT_TRUE(m.children.Runs().empty());
    // The block is shrunk only once the whole image is out, so a failure before that must leave no
    // resize at all.
    EXPECT_TRUE(m.memory.Resizes().empty());
    EXPECT_TRUE(m.ImageIntact(40000));
  }
}

TEST(RunSwapped, GivesOneWhenTheBlockCannotBeShrunk) {
  Machine m;
  ASSERT_TRUE(m.Allocate());
  // Refuses the very next resize, the shrinking one. The attempt is still recorded, which is why
  // one resize is expected below.
  m.memory.RefuseResizeAfter(0);
  const std::size_t before = m.memory.Accesses().size();
  EXPECT_EQ(m.Run(), kNothingRun);
  EXPECT_TRUE(m.children.Runs().empty());
  EXPECT_EQ(m.memory.Resizes().size(), 1U);           // no grow back, no read back
  EXPECT_EQ(m.memory.Accesses().size(), before + 1);  // the image written out in one piece
  EXPECT_TRUE(m.ImageIntact(20000));
  EXPECT_FALSE(m.memory.Terminated().has_value());
}

// The image cannot come back: the program ends at once, and gives its swap space up first.
TEST(RunSwapped, EndsTheProgramWhenTheImageCannotBeBroughtBack) {
  struct Case {
    const char* name;
    bool use_ems;
    std::function<void(Machine&)> during_run;
    std::uint8_t exit_code;
  };
  // The read fault at 16000 falls inside the first transfer of 32768, and the second of three
  // pages is the one that fails to map, so in both cases the image is left partly restored.
  const Case kCases[] = {
      {"the block cannot grow back", false, [](Machine& m) { m.memory.RefuseResizeAfter(0); }, 255},
      {"the block cannot grow back, expanded", true,
       [](Machine& m) { m.memory.RefuseResizeAfter(0); }, 255},
      {"the file cannot be positioned", false,
       [](Machine& m) { m.dos.FailNext(platform::DosOp::Seek, platform::kInvalidHandle); }, 254},
      {"a read fails", false,
       [](Machine& m) { m.dos.FailReadAfter(kSwapPath, 16000, platform::kReadFault); }, 254},
      {"the file was emptied", false,
       [](Machine& m) {
         platform::FileHandle handle = 0;
         // Creating over the name empties the file while the runner still holds its own handle;
         // the read then yields fewer than 32768 bytes, which counts as failure.
         ASSERT_EQ(m.dos.Create(kSwapPath, 0, handle), platform::kNoError);
         ASSERT_EQ(m.dos.Close(handle), platform::kNoError);
       },
       254},
      {"a page cannot be mapped", true, [](Machine& m) { m.expanded.FailMapAfter(1); }, 253},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Machine m(40000);
    m.settings.UseEms = c.use_ems;
    ASSERT_TRUE(m.Allocate());
    // Arming the fault here lets the write-out and the shrinking succeed first, so that it strikes
    // on the way back.
    m.children.SetHandler([&](const platform::ChildCommand&) {
      c.during_run(m);
      return platform::kNoError;
    });
    (void)m.Run();
    // On this machine TerminateNow records the code and returns, so the test can go on and look at
    // what was given up.
    EXPECT_EQ(m.memory.Terminated(), c.exit_code);
    EXPECT_FALSE(m.dos.Exists(kSwapPath));
    EXPECT_EQ(m.expanded.HandlesHeld(), 0U);
    EXPECT_FALSE(m.runner.state.FileHeld || m.runner.state.ExpandedHeld);
  }
}

TEST(ReleaseSwap, ClearsTheAttributesBeforeDeletingTheFile) {
  Machine m;
  ASSERT_TRUE(m.Allocate());
  ReleaseSwap(m.runner);
  EXPECT_FALSE(m.dos.Exists(kSwapPath));
  EXPECT_FALSE(m.runner.state.FileHeld);
  const std::vector<std::string>& calls = m.dos.Calls();
  const auto set = std::find(calls.begin(), calls.end(), "SetAttributes KESTRANE.$$$");
  const auto deleted = std::find(calls.begin(), calls.end(), "Delete KESTRANE.$$$");
  // Both calls must be found before their order is compared, as an end iterator would make the
  // comparison below meaningless.
  ASSERT_NE(set, calls.end());
  ASSERT_NE(deleted, calls.end());
  EXPECT_LT(set, deleted);
  // Free again: a new allocation works, and a second release does nothing.
  ReleaseSwap(m.runner);
  // The new file is created under the same name, which works only if the first one is really gone.
  EXPECT_TRUE(m.Allocate());
}

TEST(ReleaseSwap, FreesTheExpandedMemoryPages) {
  Machine m;
  m.settings.UseEms = true;
  ASSERT_TRUE(m.Allocate());
  ReleaseSwap(m.runner);
  EXPECT_EQ(m.expanded.HandlesHeld(), 0U);
  // The cleared flag keeps a later release, such as the one registered for the end of the run,
  // from freeing the handle twice.
  EXPECT_FALSE(m.runner.state.ExpandedHeld);
}

}  // namespace
}  // namespace kestrane::dispose
