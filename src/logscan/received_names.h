// The name test of the scans: which inbound records a received name names. Both formats'
// scans ask it of every name a line received, and FrontDoor's marks of the lines whose
// name may name none.
#pragma once

#include <array>
#include <bit>
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "check/inbound_scan.h"
#include "logscan/byte_search.h"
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
  // Whether `received` names any record. Most names that a scan asks of are no record's, and
  // MayName tells so of most of them here, without a call.
  [[nodiscard]] bool NamesAny(std::string_view received) const {
    return MayName(received) && LooksUp(received);
  }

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
    // The record of a name that has one spelling, not twinned, as most have: the name gives
    // it without a look at the spellings. 0 (no record's number) for any other name.
    std::size_t only = 0;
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

  // Whether a record's name may equal `received` ignoring case: of a name of eight bytes or
  // more, the bit of its length and its first and last eight bytes in any letter case
  // (FilterBit) is set for every record's name of them, so that most names that a scan asks
  // of, which a hub's log names by the million and whose lengths and first letters the
  // records' share, are ruled out by one bit; of a shorter one, its length and first letter.
  [[nodiscard]] bool MayName(std::string_view received) const {
    if (received.size() >= 8) {
      if (received.size() > kLongestName) {
        return false;
      }
      const std::size_t bit = FilterBit(received);
      return (filter_[bit / 64] >> (bit % 64) & 1) != 0;
    }
    return !received.empty() && lengths_[received.size()] &&
           firsts_[static_cast<unsigned char>(Upper(received[0]))];
  }
  // The bit of a name of eight bytes or more in filter_: a hash of its length and of its
  // first and last eight bytes with every byte's case bit set, which two names that differ
  // only in the letter case of ASCII letters (Upper) share.
  [[nodiscard]] static std::size_t FilterBit(std::string_view name) {
    using byte_search_detail::EightBytes;
    using byte_search_detail::FoldCase;
    constexpr std::uint64_t kMultiplier = 0x9E3779B97F4A7C15;
    const std::uint64_t first = FoldCase(EightBytes(name.data()));
    const std::uint64_t last = FoldCase(EightBytes(name.data() + name.size() - 8));
    const std::uint64_t hash =
        ((first * kMultiplier) ^ std::rotl(last, 29) ^ name.size()) * kMultiplier;
    return static_cast<std::size_t>(hash >> (64 - kFilterBits));
  }
  // NamesAny of a name that MayName lets through.
  [[nodiscard]] bool LooksUp(std::string_view received) const;
  // The records' names that equal `received` ignoring case; none when MayName rules it out
  // or no record's name has its upper-case form.
  [[nodiscard]] const Folded* FoldedOf(std::string_view received) const;
  // Whether `received` names the record of `spelling`.
  [[nodiscard]] static bool Names(const Spelling& spelling, std::string_view received) {
    return !spelling.twinned || spelling.text == received;
  }

  std::vector<Folded> folded_;
  std::vector<Slot> slots_;  // a power of two of them, at most half in use
  static constexpr unsigned kFilterBits = 16;
  std::array<std::uint64_t, (std::size_t{1} << kFilterBits) / 64> filter_{};
  std::bitset<kLongestName + 1> lengths_;
  std::bitset<256> firsts_;  // upper case
  std::vector<std::size_t> found_;
};

}  // namespace kestrane::logscan
