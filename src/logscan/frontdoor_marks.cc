#include "logscan/frontdoor_marks.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <functional>

namespace kestrane::logscan {

namespace {

// The sysop mark's pair: its last two characters ("P:"), which the log's times and words lack.
constexpr std::size_t kSysopMarkPair = kSysopMark.size() - 2;

void Want(std::size_t at, std::span<std::uint64_t> wanted) {
  wanted[at / 64] |= std::uint64_t{1} << (at % 64);
}

}  // namespace

FrontDoorMarks::Mark::Mark(std::string_view upper, std::size_t pair) : text(upper), pair_at(pair) {
  if (!text.empty() && text.size() <= sizeof word) {
    std::memcpy(&word, text.data(), text.size());
    std::memset(&word_mask, 0xFF, text.size());
  }
}

FrontDoorMarks::FrontDoorMarks(const run::Settings& settings, Kernel kernel)
    : settings_(settings),
      marks_{Mark{kSysopMark, kSysopMarkPair}, Mark{settings.ReceivedKeyword, 0}},
      kernel_(ResolvedKernel(kernel)),
      every_line_(kernel == Kernel::None || marks_[0].text.size() < 2 || marks_[1].text.size() < 2),
      marker_(settings.OriginMarker),
      marked_(BytesToMark()) {}

MarkedBytes FrontDoorMarks::BytesToMark() const {
  const auto pair = [this](const Mark& mark) {
    return every_line_ ? BytePair{}
                       : BytePair{FoldedCase(mark.text[mark.pair_at]),
                                  FoldedCase(mark.text[mark.pair_at + 1])};
  };
  // A folded byte is never 0, so without a marker no byte is taken for one.
  return {kCarriageReturn, pair(marks_[0]), pair(marks_[1]), kDateMark,
          marker_.empty() ? '\0' : FoldedCase(marker_[0])};
}

void FrontDoorMarks::NewBlock(std::string_view block) {
  block_ = block;
  block_marked_ = false;
  found_.clear();
  next_ = 0;
}

bool FrontDoorMarks::MarkBlock(std::string_view block, LineMarks marks) {
  NewBlock(block);
  if (every_line_) {
    return false;
  }
  // The candidates go where the wanted marks go: a candidate wants only its own word and
  // those before, whose candidates are taken by then.
  MarkBlockBytes(block, marked_, marks.line_ends, marks.wanted, kernel_);
  for (std::size_t word = 0; word < marks.wanted.size(); ++word) {
    const std::uint64_t candidates = marks.wanted[word];
    marks.wanted[word] = 0;
    for (std::uint64_t left = candidates; left != 0; left &= left - 1) {
      Test(word * 64 + static_cast<std::size_t>(std::countr_zero(left)), marks.line_ends,
           marks.wanted);
    }
  }
  const auto begins_before = [](const Found& a, const Found& b) {
    return std::less<const char*>{}(a.begin, b.begin);
  };
  if (!std::is_sorted(found_.begin(), found_.end(), begins_before)) {
    std::sort(found_.begin(), found_.end(), begins_before);  // only overlapping texts need it
  }
  if (names_ != nullptr) {
    DropOverwrittenLines(marks.line_ends, marks.wanted);
  }
  const char* const block_end = block.data() + block.size();
  found_.push_back({block_end, block_end, 0});  // no line of the block begins after it
  block_marked_ = true;
  return true;
}

void FrontDoorMarks::DropOverwrittenLines(std::span<const std::uint64_t> line_ends,
                                          std::span<std::uint64_t> wanted) {
  // What the date, sysop and connect rules note, a later line of the same rule notes over;
  // only a line whose received name may name a record reads it. So from the block's end
  // back, a wanted line is passed over when every rule that it may meet is met for certain
  // by a later line before such a line. Every wanted mark is one of found_, at its begin.
  // The block's first line, which the reader always delivers, and a last line that runs on
  // into the next block, whose rules are all asked, stay and count as naming lines.
  constexpr unsigned kDate = 1;
  constexpr unsigned kSysopLine = 2;
  constexpr unsigned kConnectLine = 4;
  unsigned later = 0;  // the rules met for certain by later lines since a naming line
  bool last = true;
  for (std::size_t after = found_.size(); after > 0;) {
    const auto at = static_cast<std::size_t>(found_[after - 1].begin - block_.data());
    const std::size_t start = LineStartOf(at, line_ends);
    const char* const line = block_.data() + start;
    std::size_t first = after;
    unsigned texts = 0;
    while (first > 0 && !BeginsBefore(found_[first - 1].begin, line)) {
      const Found& found = found_[--first];
      texts |= found.texts;
      if (!BeginsBefore(line + kLongestLine, found.end)) {
        texts |= (found.texts & kBoth) * kWhole;  // within what the reader delivers
      }
    }
    const bool runs_on = last && LineEndOf(at, line_ends) == block_.size();
    last = false;
    const std::size_t entries = after;
    after = first;
    if (start <= 1 || runs_on || (texts & kKeyword) != 0) {
      later = 0;  // this line is delivered, or its received name may name a record
      continue;
    }
    // A "-" after a CR LF begins its line, which the reader begins after the LF.
    const bool date = (texts & kDateLine) != 0 && IsDateLine(block_.substr(start));
    const unsigned certain = (date ? kDate : 0) |
                             ((texts & (kSysop * kWhole)) != 0 ? kSysopLine : 0) |
                             ((texts & kConnect) != 0 ? kConnectLine : 0);
    const unsigned may = certain | ((texts & kSysop) != 0 ? kSysopLine : 0) |
                         ((texts & kMarker) != 0 ? kConnectLine : 0);
    if ((may & ~later) == 0) {
      for (std::size_t i = first; i < entries; ++i) {
        const auto mark = static_cast<std::size_t>(found_[i].begin - block_.data());
        wanted[mark / 64] &= ~(std::uint64_t{1} << (mark % 64));
      }
    }
    later |= certain;
  }
}

bool FrontDoorMarks::MayStartLine(std::size_t at) const {
  return at >= 1 && at <= block_.size() &&
         StartsLineAfter(block_[at - 1], ByteBefore(at - 1), kLineEnd);
}

void FrontDoorMarks::Test(std::size_t second, std::span<const std::uint64_t> line_ends,
                          std::span<std::uint64_t> wanted) {
  // Most candidates are a line's first or second character, not a pair: the texts are
  // compared only where both bytes of a pair stand.
  const char byte = block_[second];
  const char folded = FoldedCase(byte);
  if (second > 0) {
    const char before = FoldedCase(block_[second - 1]);
    for (std::size_t i = 0; i < marks_.size(); ++i) {
      const BytePair pair = i == 0 ? marked_.one : marked_.other;
      if (folded == pair.second && before == pair.first) {
        TestText(i, second, line_ends, wanted);
      }
    }
  }
  if (byte == kDateMark && second >= kDateMarkAt && MayStartLine(second - kDateMarkAt)) {
    Want(second, wanted);  // the date line's second character
    found_.push_back({block_.data() + second, block_.data() + second + 1, kDateLine});
  }
  // The connect line's first character. Many lines of a busy log begin with the marker and
  // name no node (a call's duration and cost), so a marker's line is wanted only when a "/"
  // may stand in it; where one stands within what the reader delivers of the line, the
  // rules are told that it is a connect line.
  if (folded == marked_.folded && StartsWithMarker(block_.substr(second, 1), marker_) &&
      MayStartLine(second)) {
    const Slash slash = SlashIn(second, line_ends);
    if (slash != Slash::None) {
      Want(second, wanted);
      found_.push_back({block_.data() + second, block_.data() + second + 1,
                        slash == Slash::Within ? kConnect : kMarker});
    }
  }
}

FrontDoorMarks::Slash FrontDoorMarks::SlashIn(std::size_t at,
                                              std::span<const std::uint64_t> line_ends) const {
  // Most lines are shorter than 64 bytes: their end and every "/" in them show in the 64
  // bits from `at`, the ends across two words as the reader takes them.
  if (at + 64 <= block_.size() && at / 64 + 1 < line_ends.size()) {
    const std::size_t word = at / 64;
    const unsigned shift = at % 64;
    const std::uint64_t ends =
        (line_ends[word] >> shift) | ((line_ends[word + 1] << 1) << (63 - shift));
    if (ends != 0) {
      const std::uint64_t before_end = (ends & (~ends + 1)) - 1;  // the bits below the first
      return (ByteMarks(block_.data() + at, '/') & before_end) != 0 ? Slash::Within : Slash::None;
    }
  }
  const std::size_t end = LineEndOf(at, line_ends);
  if (end == block_.size()) {
    return Slash::Unknown;  // the line goes on into the next block, whose bytes are not known here
  }
  // The library's search: it compares a short line's bytes in one or two vector steps.
  const std::size_t slash = block_.substr(at, end - at).find('/');
  if (slash == std::string_view::npos) {
    return Slash::None;
  }
  return slash < kLongestLine ? Slash::Within : Slash::Unknown;
}

std::size_t FrontDoorMarks::LineEndOf(std::size_t at,
                                      std::span<const std::uint64_t> line_ends) const {
  const std::size_t words = std::min(line_ends.size(), (block_.size() + 63) / 64);
  std::size_t word = at / 64;
  if (word >= words) {
    return block_.size();
  }
  std::uint64_t ends = line_ends[word] & (~std::uint64_t{0} << (at % 64));
  while (ends == 0 && ++word < words) {
    ends = line_ends[word];
  }
  return ends == 0 ? block_.size()
                   : std::min(word * 64 + static_cast<std::size_t>(std::countr_zero(ends)),
                              block_.size());
}

std::size_t FrontDoorMarks::LineStartOf(std::size_t at,
                                        std::span<const std::uint64_t> line_ends) const {
  std::size_t word = at / 64;
  std::uint64_t ends = line_ends[word] & ((std::uint64_t{1} << (at % 64)) - 1);
  while (ends == 0 && word > 0) {
    ends = line_ends[--word];
  }
  std::size_t start =
      ends == 0 ? 0 : word * 64 + 64 - static_cast<std::size_t>(std::countl_zero(ends));
  if (start < at && block_[start] == kLineFeed) {
    ++start;  // the reader drops it
  }
  return start;
}

bool FrontDoorMarks::NamesNothing(std::size_t at, std::size_t keyword_size,
                                  std::span<const std::uint64_t> line_ends) const {
  // Should the keyword at `at` be the one the rule reads, a received name without a path
  // (none of the rule's kPathSeparators) is the word after it and its blank, which ends
  // within sixteen bytes as a rule: at its blank, or at the line's end. It is asked as it
  // stands, without a look at the line's start. A word after more than one blank, of sixteen
  // characters or more or with a path (whose line may have been cut) is left to the rule.
  const std::size_t after = at + keyword_size;
  if (after < block_.size() && block_[after] != ' ') {
    return true;  // the keyword word is not the keyword: no name
  }
  const std::size_t word = after + 1;
  if (word + 16 <= block_.size() && block_[word] != ' ') {
    const char* const bytes = block_.data() + word;
    const std::uint64_t ends = ByteMarks16(bytes, ' ') | ByteMarks16(bytes, kCarriageReturn);
    if (ends != 0 && (PathSeparators16(bytes) & ((ends & (~ends + 1)) - 1)) == 0) {
      return !names_->NamesAny(block_.substr(word, std::countr_zero(ends)));
    }
  }
  const std::size_t end = LineEndOf(at, line_ends);
  if (end == block_.size()) {
    return false;  // the line goes on into the next block
  }
  const std::size_t start = LineStartOf(at, line_ends);
  return end - start > kLongestLine ||
         !names_->NamesAny(ReceivedName(block_.substr(start, end - start), settings_));
}

void FrontDoorMarks::TestText(std::size_t mark_number, std::size_t second,
                              std::span<const std::uint64_t> line_ends,
                              std::span<std::uint64_t> wanted) {
  const Mark& mark = marks_[mark_number];
  if (second <= mark.pair_at) {
    return;  // the text would begin before the block
  }
  const std::size_t begin = second - mark.pair_at - 1;
  const std::string_view text = block_.substr(begin, mark.text.size());
  bool equal = false;
  if (mark.word_mask != 0 && begin + sizeof mark.word <= block_.size()) {
    std::uint64_t bytes = 0;  // the text's place, and the bytes after it, which the mask drops
    std::memcpy(&bytes, block_.data() + begin, sizeof bytes);
    equal = (UpperCaseEight(bytes) & mark.word_mask) == mark.word;
  } else {
    equal = EqualsIgnoringCase(text, mark.text);
  }
  if (equal && !(mark_number == 1 && names_ != nullptr &&
                 NamesNothing(begin, mark.text.size(), line_ends))) {
    found_.push_back(
        {text.data(), text.data() + text.size(), mark_number == 0 ? kSysop : kKeyword});
    Want(begin, wanted);
  }
}

}  // namespace kestrane::logscan
