#include "logscan/received_names.h"

#include <algorithm>
#include <array>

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
  for (std::size_t number = 1; number <= table.Count(); ++number) {
    const check::InboundFile& file = table.File(number);
    Add(file.Name, number);
    if (!file.HostName.empty()) {
      Add(file.HostName, number);
    }
  }
  for (auto& [folded, spellings] : by_folded_) {
    for (Spelling& spelling : spellings) {
      for (const Spelling& other : spellings) {
        spelling.twinned = spelling.twinned || other.text != spelling.text;
      }
    }
  }
}

const std::vector<ReceivedNames::Spelling>* ReceivedNames::SpellingsOf(
    std::string_view received) const {
  // Most received names are no inbound file's: a length or a first letter that none has
  // rules them out before the name is upper-cased and looked up.
  if (received.empty() || received.size() > kLongestName || !lengths_[received.size()] ||
      !firsts_[static_cast<unsigned char>(Upper(received[0]))]) {
    return nullptr;
  }
  std::array<char, kLongestName> upper;
  for (std::size_t i = 0; i < received.size(); ++i) {
    upper[i] = Upper(received[i]);
  }
  const auto it = by_folded_.find(std::string_view(upper.data(), received.size()));
  return it == by_folded_.end() ? nullptr : &it->second;
}

bool ReceivedNames::NamesAny(std::string_view received) const {
  const std::vector<Spelling>* const spellings = SpellingsOf(received);
  return spellings != nullptr &&
         std::any_of(spellings->begin(), spellings->end(),
                     [received](const Spelling& spelling) { return Names(spelling, received); });
}

const std::vector<std::size_t>& ReceivedNames::Named(std::string_view received) {
  found_.clear();
  const std::vector<Spelling>* const spellings = SpellingsOf(received);
  if (spellings == nullptr) {
    return found_;
  }
  for (const Spelling& spelling : *spellings) {
    if (Names(spelling, received)) {
      found_.push_back(spelling.number);
    }
  }
  std::sort(found_.begin(), found_.end());
  found_.erase(std::unique(found_.begin(), found_.end()), found_.end());
  return found_;
}

void ReceivedNames::Add(const std::string& name, std::size_t number) {
  if (name.empty() || name.size() > kLongestName) {
    return;  // no line holds it
  }
  by_folded_[UpperName(name)].push_back({name, number});
  lengths_.set(name.size());
  firsts_.set(static_cast<unsigned char>(Upper(name[0])));
}

}  // namespace kestrane::logscan
