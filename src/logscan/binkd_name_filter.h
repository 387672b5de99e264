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
// So every line that names a record in one reading names the same one in the other, with the
// same session; a line of a name that names a record never takes an entry of another name.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "logscan/received_names.h"

namespace kestrane::logscan {

class BinkdNameFilter {
 public:
  // From now on, the names of `names`, which must outlive the filter's use of it; none
  // (nullptr) applies every line. No line of the reading counts yet.
  void NameOnly(const ReceivedNames* names) {
    names_ = names;
    counts_.clear();
  }
  [[nodiscard]] bool Active() const { return names_ != nullptr; }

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

  const ReceivedNames* names_ = nullptr;
  // The counts above 0 of each PID, by name: the stored entries that may still be held.
  std::unordered_map<std::uint64_t, NameCounts> counts_;
};

}  // namespace kestrane::logscan
