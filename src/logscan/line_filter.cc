#include "logscan/line_filter.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <functional>

namespace kestrane::logscan {

namespace {

constexpr std::string_view kSysopMark = "SYSOP:";
constexpr std::size_t kSysopMarkPair = 4;  // "P:", which the log's times and words lack
constexpr char kCarriageReturn = 13;
constexpr char kLineFeed = 10;
constexpr char kDateMark = '-';  // the second character of a date line

constexpr char Upper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
}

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

LineFilter::LineFilter(const Settings& settings)
    : marks_{Mark{kSysopMark, kSysopMarkPair}, Mark{settings.ReceivedKeyword, 0}},
      every_line_(marks_[0].text.size() < 2 || marks_[1].text.size() < 2),
      marker_(settings.OriginMarker),
      block_marker_(BytesToMark()) {}

MarkedBytes LineFilter::BytesToMark() const {
  const auto pair = [this](const Mark& mark) {
    return every_line_ ? BytePair{}
                       : BytePair{FoldedCase(mark.text[mark.pair_at]),
                                  FoldedCase(mark.text[mark.pair_at + 1])};
  };
  // A folded byte is never 0, so without a marker no byte is taken for one.
  return {kCarriageReturn, pair(marks_[0]), pair(marks_[1]), kDateMark,
          marker_.empty() ? '\0' : FoldedCase(marker_[0])};
}

void LineFilter::NewBlock(std::string_view block) {
  block_ = block;
  block_marked_ = false;
  found_.clear();
  next_ = 0;
}

bool LineFilter::MarkBlock(std::string_view block, LineMarks marks) {
  NewBlock(block);
  if (every_line_) {
    return false;
  }
  const BlockMarker marker = block_marker_;  // in registers through the loop
  for (std::size_t word = 0; word < marks.line_ends.size(); ++word) {
    const std::size_t at = word * 64;
    Marks64 found{0, 0};
    if (at > 0 && at + 64 <= block.size()) {
      found = marker.Marks(block.data() + at);
    } else {
      // The first and the last bytes, from a copy: BlockMarks reads the byte before its 64
      // and all 64, and the block may hold neither. The zeros around them are no line end,
      // and the marks past the data are dropped.
      std::array<char, 65> bytes{};
      const std::size_t count = std::min<std::size_t>(64, block.size() - at);
      bytes[0] = at == 0 ? '\0' : block[at - 1];
      std::memcpy(bytes.data() + 1, block.data() + at, count);
      found = marker.Marks(bytes.data() + 1);
      const std::uint64_t data = count == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << count) - 1;
      found.line_ends &= data;
      found.candidates &= data;
    }
    marks.line_ends[word] = found.line_ends;
    marks.wanted[word] = 0;
    for (std::uint64_t candidates = found.candidates; candidates != 0;
         candidates &= candidates - 1) {
      Test(at + static_cast<std::size_t>(std::countr_zero(candidates)), marks.wanted);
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
  block_marked_ = true;
  return true;
}

bool LineFilter::MayStartLine(std::size_t at) const {
  return at >= 1 && at <= block_.size() &&
         (block_[at - 1] == kCarriageReturn ||
          (at >= 2 && block_[at - 1] == kLineFeed && block_[at - 2] == kCarriageReturn));
}

void LineFilter::Test(std::size_t second, std::span<std::uint64_t> wanted) {
  const auto want = [&wanted](std::size_t at) { wanted[at / 64] |= std::uint64_t{1} << (at % 64); };
  const MarkedBytes& marked = block_marker_.Marked();
  for (std::size_t i = 0; i < marks_.size(); ++i) {
    const Mark& mark = marks_[i];
    // Most candidates are no pair of this text, or no pair at all.
    const BytePair pair = i == 0 ? marked.one : marked.other;
    if (second > mark.pair_at && FoldedCase(block_[second]) == pair.second &&
        FoldedCase(block_[second - 1]) == pair.first) {
      const std::size_t begin = second - mark.pair_at - 1;
      const std::string_view text = block_.substr(begin, mark.text.size());
      if (EqualsIgnoringCase(text, mark.text)) {
        found_.push_back({text.data(), text.data() + text.size(), i == 0 ? kSysop : kKeyword});
        want(begin);
      }
    }
  }
  // The date line's second character, the connect line's first.
  if ((block_[second] == kDateMark && MayStartLine(second - 1)) ||
      (StartsWithMarker(block_.substr(second), marker_) && MayStartLine(second))) {
    want(second);
  }
}

}  // namespace kestrane::logscan
