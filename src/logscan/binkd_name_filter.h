// The name filter of a binkd log's scan: which stored and received lines the rules may pass
// over, because their files can name none of the scan's inbound records. binkd logs every
// file it stores and receives, and few of them are still in the inbound, so most of a hub's
// lines are of such files; applying their rules (the session's entry made, found and taken)
// costs more than this test.
//
// A name "names a record" when it or its last component (binkd::LastComponent) names one
// (ReceivedNames::NamesAny). A received line of such a name, and a stored line of one, is
// always applied. A received line of another name N gives a name of a record only when it
// takes an entry of a stored line whose PATH's last component names a record, under a name
// other than N ("renamed"): an entry stored as sent gives N itself or its last component,
// one stored elsewhere or on a cut line gives nothing, and no entry gives N's last component.
// Call the other entries plain. So, for each PID and name N that names no record:
//   - a stored line whose PATH may give a record's name is applied and counted;
//   - any other stored line, and every received line, is applied while the count of its PID
//     and N is above 0, a stored one counted up and a received one counted down;
//   - the other lines are passed over.
// The entries of a PID and N form a stack in a session (a received line takes the last one
// of its name), emptied by the session's start and end, which are always applied. Compare a
// reading of every line (A) with this one (F): for each PID and N, A's stack is X + C and F's
// is C, where X holds only plain entries and the count is at least C's size.
//   - A stored line passed over comes while the count is 0, so C is empty: it goes on X.
//   - A stored line applied goes on C in both. An entry that the reading held when the
//     filter started is in both stacks and counted (CountEntry): it is of C.
//   - A received line while C is not empty takes C's last entry in both readings alike, and
//     gives the same name. While C is empty, it takes X's last entry or none in A and none in
//     F, which gives no record's name in either reading; passed over, it gives none either.
//   - A session's start or end empties X and C alike; the counts of its PID may then be
//     dropped.
//   - While the filter rests (below), every line is applied and none counted: entries go on
//     C's top in both readings, and a received line takes the same entry in both, or, when
//     none of C is left, one of X or none, which gives no record's name. When it applies
//     again, every entry that F holds is counted afresh, as at the start: C is all of F.
// So every line that names a record in one reading names the same one in the other, with the
// same session; a line of a name that names a record never takes an entry of another name.
//
// The filter applies where the rules take a line apart, after the reader delivered it; in a
// block where most lines it delivered were passed over (a hub's feeds), it tests the block's
// lines ahead instead, and clears the marks (binkd_marks.h) of those passed over, so that the
// reader passes over them too. The counts of a line then stand where they did when its turn
// came: the test reads the block's lines in their order, a session's start or end dropping
// its counts there, but only once the format has read the block's first line (the one that
// may have begun in the block before), and up to its last line end (the line after it goes
// on into the next block, where it is read first). Each line that the test tested and the
// reader delivers is applied as tested (Tested), without its count again; every other line
// is filtered as it is read. Where the lines that name a record are as many as those passed
// over, the filter's lookups cost more than it saves, and it rests for a few blocks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "logscan/line_reader.h"
#include "logscan/received_names.h"

namespace kestrane::logscan {

class BinkdNameFilter {
 public:
  // From now on, the names of `names`, which must outlive the filter's use of it; none
  // (nullptr) applies every line. No line of the reading counts yet.
  void NameOnly(const ReceivedNames* names) {
    names_ = names;
    counts_.clear();
    NewBlock();
    mode_ = Mode::AsRead;
    lines_ = passed_ = named_ = 0;
  }
  // Whether the filter applies now: it has names and does not rest (BlockMarked).
  [[nodiscard]] bool Active() const { return names_ != nullptr && mode_ != Mode::Resting; }

  // A stored entry that the reading holds already, when the filter starts: it counts as one
  // applied, and no line of it was passed over.
  void CountEntry(std::uint64_t pid, std::string_view name);
  // Whether the rules must apply a stored line of the PID, the name and the path (empty when
  // unknown), counting it when they must; the same for a received line, which is counted
  // down. Asked only while Active.
  [[nodiscard]] bool WantStored(std::uint64_t pid, std::string_view name, std::string_view path);
  [[nodiscard]] bool WantReceived(std::uint64_t pid, std::string_view name);
  // The session of the PID starts or ends: its entries are gone in every reading.
  void SessionCleared(std::uint64_t pid) {
    if (!counts_.empty()) {
      counts_.erase(pid);
    }
  }

  // --- The test of a block's lines ahead ---
  // Every block the reader reads, before its pass: what the filter knew of the block before
  // it no longer holds.
  void NewBlock() {
    due_ = false;
    tested_ = {};
  }
  // The block's marks, as the pass left them. How the lines of the block before went decides
  // how those of this one are filtered: ahead when two in three were passed over; not at all
  // for a while when fewer were passed over than twice those that named a record, since the
  // filter then looks up more names than the lines it passes over save (an inbound that
  // holds a hub's recurring names). True when the filter applies again after such a rest: the
  // format must count every entry it holds again (CountEntry), as when the filter started,
  // since the lines read meanwhile were all applied and none counted.
  [[nodiscard]] bool BlockMarked(std::string_view block, LineMarks marks);
  // A line that the format reads and that was not tested ahead, and one of those that the
  // filter passed over.
  void LineRead() { ++lines_; }
  void PassedOver() { ++passed_; }
  // Whether the line, which the reader delivered, was tested ahead and is to be applied
  // without the filter.
  [[nodiscard]] bool Tested(std::string_view line) const {
    const std::less<const char*> before;
    return !before(line.data(), tested_.data()) &&
           before(line.data(), tested_.data() + tested_.size());
  }
  // After the format has read `line`: when it is the first of a block whose lines are to be
  // tested ahead, the lines after it up to the block's last line end are.
  void TestLines(std::string_view line) {
    if (due_) {
      TestBlockLines(line);
    }
  }

 private:
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const {
      return std::hash<std::string_view>{}(text);
    }
  };
  using NameCounts = std::unordered_map<std::string, std::uint32_t, Hash, std::equal_to<>>;

  // Whether a received line of this name may give a record's name, whatever entry it takes.
  [[nodiscard]] bool NamesRecord(std::string_view name) const;
  // WantStored of a name that names no record.
  [[nodiscard]] bool WantStoredOfNoRecord(std::uint64_t pid, std::string_view name,
                                          std::string_view path);

  // Whether the line (without its line feed) is to be applied, as the rules take it apart,
  // counting it when it is. Most lines are told by their first words; the others
  // (WantByRules) by the rules' own reading of the message that starts at `start`.
  [[nodiscard]] bool WantLine(std::string_view line);
  [[nodiscard]] bool WantByRules(std::string_view line, std::size_t start);
  // The rules' visitor of a tested line (VisitBinkdMessage).
  struct LineTest;
  void TestBlockLines(std::string_view first);

  const ReceivedNames* names_ = nullptr;
  // The counts above 0 of each PID, by name: the stored entries that may still be held.
  std::unordered_map<std::uint64_t, NameCounts> counts_;
  // How the lines of a block are filtered: as the format reads them, tested ahead, or not
  // at all for kRestBlocks blocks.
  enum class Mode : std::uint8_t { AsRead, Ahead, Resting };
  static constexpr std::size_t kRestBlocks = 16;
  Mode mode_ = Mode::AsRead;
  std::size_t rested_ = 0;  // the blocks read while resting
  // Of the lines read in the block so far: all, those passed over, and the stored and
  // received lines of names that name a record.
  std::size_t lines_ = 0;
  std::size_t passed_ = 0;
  std::size_t named_ = 0;
  // The block marked last and its marks, while its lines wait to be tested (due_).
  std::string_view block_;
  LineMarks marks_;
  bool due_ = false;
  std::string_view tested_;  // the lines of the block that were tested ahead
};

}  // namespace kestrane::logscan
