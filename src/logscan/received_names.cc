/*
 * Finds the inbound files that a received name stands for. The constructor adds each file's names,
 * grouped by their upper-case form in folded_, with slots_ as a hash table over the groups; Add
 * also fills the filter, length and first-character sets. Only when all names are in can it mark
 * the groups that one spelling settles. LooksUp and Named then both search through FoldedOf.
 */
#include "logscan/received_names.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>

#include "logscan/byte_search.h"

namespace kestrane::logscan {

namespace {

std::string UpperName(std::string_view name) {
  std::string upper(name);
  for (char& c : upper) {
    c = Upper(c);
  }
  return upper;
}

}  // namespace

ReceivedNames::ReceivedNames(const check::InboundTable& table) {
  // Numbers start at 1, which leaves 0 free to mean "no single file" in only.
  for (std::size_t number = 1; number <= table.Count(); ++number) {
    const check::InboundFile& file = table.File(number);
    Add(file.Name, number);
    if (!file.HostName.empty()) {
      Add(file.HostName, number);
    }
  }
  // This waits for the last name, since a later file may add another spelling. ABC.ZIP of file 1
  // and abc.zip of file 2 share a group: both become twinned and only stays 0.
  for (Folded& folded : folded_) {
    for (Spelling& spelling : folded.spellings) {
      for (const Spelling& other : folded.spellings) {
        spelling.twinned = spelling.twinned || other.text != spelling.text;
      }
    }
    if (folded.spellings.size() == 1 && !folded.spellings.front().twinned) {
      folded.only = folded.spellings.front().number;
    }
  }
}

std::size_t ReceivedNames::SlotOf(std::string_view upper, std::uint64_t hash) const {
  const std::size_t mask = slots_.size() - 1;
  // The hash's top bits choose the home slot: the multiplication spreads them best.
  const auto bits = static_cast<unsigned>(std::countr_zero(slots_.size()));
  // The size must be a power of two and not zero, so Grow has to come first. With 16 slots bits is
  // 4, and the top 4 bits of the hash give 0 to 15.
  std::size_t at = static_cast<std::size_t>(hash >> (64 - bits));
  // The search ends because Add keeps at least half of the slots free.
  while (slots_[at].folded != 0 &&
         (slots_[at].hash != hash || !SameBytes(folded_[slots_[at].folded - 1].upper, upper))) {
    at = (at + 1) & mask;
  }
  return at;
}

void ReceivedNames::Grow() {
  std::vector<Slot> old(std::max<std::size_t>(slots_.size() * 2, 16));
  // After the swap old holds the former slots and slots_ the larger, empty table that SlotOf
  // searches.
  old.swap(slots_);
  for (const Slot& slot : old) {
    if (slot.folded != 0) {
      slots_[SlotOf(folded_[slot.folded - 1].upper, slot.hash)] = slot;
    }
  }
}

const ReceivedNames::Folded* ReceivedNames::FoldedOf(std::string_view received) const {
  // Most received names are no inbound file's: MayName rules most of them out before the
  // name is upper-cased and looked up.
  if (!MayName(received)) {
    return nullptr;
  }
  // The array has no room for more than kLongestName characters, so longer names must be turned
  // away above.
  std::array<char, kLongestName> upper;
  UpperCaseInto(received, upper.data());
  const std::string_view key(upper.data(), received.size());
  const Slot& slot = slots_[SlotOf(key, HashOfBytes(key))];
  return slot.folded == 0 ? nullptr : &folded_[slot.folded - 1];
}

bool ReceivedNames::LooksUp(std::string_view received) const {
  const Folded* const folded = FoldedOf(received);
  return folded != nullptr &&
         (folded->only != 0 ||
          std::any_of(folded->spellings.begin(), folded->spellings.end(),
                      [received](const Spelling& spelling) { return Names(spelling, received); }));
}

// The result is the shared found_, which the next call overwrites.
const std::vector<std::size_t>& ReceivedNames::Named(std::string_view received) {
  found_.clear();
  const Folded* const folded = FoldedOf(received);
  if (folded == nullptr) {
    return found_;
  }
  if (folded->only != 0) {
    found_.push_back(folded->only);
    return found_;
  }
  for (const Spelling& spelling : folded->spellings) {
    if (Names(spelling, received)) {
      found_.push_back(spelling.number);
    }
  }
  // A file whose two names are spelled alike is found twice; unique drops the repeat only when
  // equal numbers are neighbours.
  std::sort(found_.begin(), found_.end());
  found_.erase(std::unique(found_.begin(), found_.end()), found_.end());
  return found_;
}

std::vector<ReceivedNames::RecordSpelling> ReceivedNames::Spellings() const {
  std::vector<RecordSpelling> spellings;
  for (const Folded& folded : folded_) {
    for (const Spelling& spelling : folded.spellings) {
      spellings.push_back({spelling.number, spelling.text, spelling.twinned});
    }
  }
  // Groups stand in the order they were first added: if files 1 and 3 share one, the unsorted
  // order is 1, 3, 2.
  std::sort(spellings.begin(), spellings.end(),
            [](const RecordSpelling& a, const RecordSpelling& b) {
              return a.Number != b.Number ? a.Number < b.Number : a.Text < b.Text;
            });
  return spellings;
}

void ReceivedNames::Add(const std::string& name, std::size_t number) {
  if (name.empty() || name.size() > kLongestName) {
    return;  // no line holds it
  }
  // The ninth name makes 18 > 16 and doubles the table. Growing must precede the Slot reference
  // taken below, which it would leave dangling.
  if (2 * (folded_.size() + 1) > slots_.size()) {
    Grow();
  }
  const std::string upper = UpperName(name);
  const std::uint64_t hash = HashOfBytes(upper);
  Slot& slot = slots_[SlotOf(upper, hash)];
  if (slot.folded == 0) {
    folded_.push_back({upper, 0, {}});
    // The size after the push is the index plus one, so 0 can mark a free slot.
    slot = {hash, static_cast<std::uint32_t>(folded_.size())};
  }
  folded_[slot.folded - 1].spellings.push_back({name, number});
  if (name.size() >= 8) {
    const std::size_t bit = FilterBit(name);
    filter_[bit / 64] |= std::uint64_t{1} << (bit % 64);
  }
  lengths_.set(name.size());
  // The cast keeps characters from 0x80 up from turning into negative, and so huge, positions.
  firsts_.set(static_cast<unsigned char>(Upper(name[0])));
}

}  // namespace kestrane::logscan
