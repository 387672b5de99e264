/*
 * Searches a block of log text for two marks, SYSOP: and the settings' received keyword, ignoring
 * ASCII case. NewBlock looks for one byte pair of each mark, 64 positions at a time, and Test
 * compares the whole mark at each hit. The finds point into the block, so it must outlive their
 * use.
 */
#include "logscan/line_filter.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <functional>

namespace kestrane::logscan {

namespace {

constexpr std::string_view kSysopMark = "SYSOP:";
constexpr std::size_t kSysopMarkPair = 4;  // "P:", which the log's times and words lack

constexpr char Upper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
}

// Only raw is folded: upper must already be in capitals, or its letters never match.
bool EqualsIgnoringCase(std::string_view raw, std::string_view upper) {
  if (raw.size() != upper.size()) {
    return false;
  }
  for (std::size_t i = 0; i < raw.size(); ++i) {
    if (Upper(raw[i]) != upper[i]) {
      return false;
    }
  }
  return true;
}

}  // namespace

LineFilter::LineFilter(const run::Settings& settings)
    : marks_{Mark{kSysopMark, kSysopMarkPair}, Mark{settings.ReceivedKeyword, 0}},
      marker_(settings.OriginMarker) {
  for (std::size_t i = 0; i < marks_.size(); ++i) {
    // A mark under two bytes has no pair to look for; NewBlock then leaves found_ empty, without
    // even the end entry.
    every_line_ = every_line_ || marks_[i].text.size() < 2;
    if (!every_line_) {
      pairs_[i] = {FoldedCase(marks_[i].text[marks_[i].pair_at]),
                   FoldedCase(marks_[i].text[marks_[i].pair_at + 1])};
    }
  }
}

void LineFilter::NewBlock(std::string_view block) {
  block_ = block;
  found_.clear();
  next_ = 0;
  if (every_line_) {
    return;
  }
  // From byte 1 on, so that the byte before each candidate can be read.
  const BytePair one = pairs_[0];
  const BytePair other = pairs_[1];
  std::size_t at = 1;
  for (; at + 64 <= block.size(); at += 64) {
    for (std::uint64_t pairs = PairMarks(block.data() + at, one, other); pairs != 0;
         pairs &= pairs - 1) {
      Test(at + static_cast<std::size_t>(std::countr_zero(pairs)));
    }
  }
  if (at < block.size() && block.size() > 64) {
    // The last bytes, by the 64 that end the block, without the ones already seen.
    const std::size_t last = block.size() - 64;
    // The shift drops the positions already tested: with 100 bytes the loop stops at 65, last is
    // 36, and shifting by 29 makes bit 0 stand for 65.
    for (std::uint64_t pairs = PairMarks(block.data() + last, one, other) >> (at - last);
         pairs != 0; pairs &= pairs - 1) {
      Test(at + static_cast<std::size_t>(std::countr_zero(pairs)));
    }
  } else {
    for (; at < block.size(); ++at) {
      Test(at);
    }
  }
  const auto begins_before = [](const Found& a, const Found& b) {
    return std::less<const char*>{}(a.begin, b.begin);
  };
  if (!std::is_sorted(found_.begin(), found_.end(), begins_before)) {
    std::sort(found_.begin(), found_.end(), begins_before);  // only overlapping texts need it
  }
  const char* const block_end = block.data() + block.size();
  found_.push_back({block_end, block_end, 0});  // no line of the block begins after it
}

void LineFilter::Test(std::size_t second) {
  for (std::size_t i = 0; i < marks_.size(); ++i) {
    const Mark& mark = marks_[i];
    if (second > mark.pair_at) {
      // With the colon at 20, SYSOP: starts at 20 - 4 - 1 = 15. At the block's end substr gives a
      // shorter text, which the size comparison refuses.
      const std::string_view text = block_.substr(second - mark.pair_at - 1, mark.text.size());
      if (EqualsIgnoringCase(text, mark.text)) {
        found_.push_back({text.data(), text.data() + text.size(), i == 0 ? kSysop : kKeyword});
      }
    }
  }
}

}  // namespace kestrane::logscan
