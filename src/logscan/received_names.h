// The name test of the scans: which inbound records a received name names. Both formats'
// scans ask it of every name a line received, and FrontDoor's marks of the lines whose
// name may name none.
#pragma once

#include <bitset>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "check/inbound_scan.h"
#include "text/text.h"

namespace kestrane::logscan {

// The longest name a record may be named by: the directory search keeps a host's names
// whole up to 255 characters, as a Line holds them; no longer received name names one.
inline constexpr std::size_t kLongestName = Line::kCapacity;

// The name test: the inbound records by the names that a received name may give them. The
// name the directory search showed and, for a file shown under a safe alias, its real host
// name, by which the mailer logged it. A received name names a record when it equals one of
// these ignoring case, as it would on DOS; but of two names that differ only in case (twins,
// which the host can hold) it names only the one it holds exactly, so that 'good.pkt' from
// one system verifies neither the 'GOOD.PKT' of another nor a 'Good.Pkt' that no line names.
class ReceivedNames {
 public:
  explicit ReceivedNames(const check::InboundTable& table);

  // The numbers of the records that `received` names, in table order.
  [[nodiscard]] const std::vector<std::size_t>& Named(std::string_view received);
  // Whether `received` names any record.
  [[nodiscard]] bool NamesAny(std::string_view received) const;

  // Each spelling by which a received name may name a record (its name, and the real name
  // behind its alias), with whether it is twinned: a received name names it when it equals
  // it ignoring case, or, twinned, exactly. By record number, then spelling. The log journal
  // looks each up among its receipts, so that the rules stay here.
  struct RecordSpelling {
    std::size_t Number;
    std::string_view Text;
    bool Twinned;
  };
  [[nodiscard]] std::vector<RecordSpelling> Spellings() const;

 private:
  struct Spelling {
    std::string text;  // as the record holds it
    std::size_t number;
    bool twinned = false;  // another record's name differs from it only in case
  };
  // The records' names in upper case, each once, with its spellings: an open-addressed table
  // keyed by a hash of the upper-case name, eight bytes at a time, in which a lookup is a
  // hash, a probe or two and one comparison of the name, however many names there are. A
  // library map costs a division and a walk through separate nodes for every question, and
  // a log of millions of lines asks one for every received name.
  struct Folded {
    std::string upper;
    std::vector<Spelling> spellings;
  };
  struct Slot {
    std::uint64_t hash = 0;
    std::uint32_t folded = 0;  // its index in folded_ plus 1; 0 for a free slot
  };

  void Add(const std::string& name, std::size_t number);
  // The slot that holds `upper` (of the hash given), or the free one where its search ends.
  [[nodiscard]] std::size_t SlotOf(std::string_view upper, std::uint64_t hash) const;
  void Grow();

  // The spellings of the records whose names equal `received` ignoring case; none when no
  // record's name has its length, its first letter or its upper-case form.
  [[nodiscard]] const std::vector<Spelling>* SpellingsOf(std::string_view received) const;
  // Whether `received` names the record of `spelling`.
  [[nodiscard]] static bool Names(const Spelling& spelling, std::string_view received) {
    return !spelling.twinned || spelling.text == received;
  }

  std::vector<Folded> folded_;
  std::vector<Slot> slots_;  // a power of two of them, at most half in use
  std::bitset<kLongestName + 1> lengths_;
  std::bitset<256> firsts_;  // upper case
  std::vector<std::size_t> found_;
};

}  // namespace kestrane::logscan
