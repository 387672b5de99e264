// The line filter: the per-block fast path in front of the mailer log's rules (log_rules).
//
// Its contract:
//   - MayMeetRule says "no rule can meet this line" (false) only when that is true: the line
//     is no date line, no connect line, holds no "SYSOP:" and no received keyword in any
//     letter case, so ApplyRules would change nothing and name no file.
//   - For a line it passes on, the LineTexts it fills may clear Sysop or Keyword only where
//     that text stands nowhere in the line, and set SysopCertain only where "SYSOP:" stands
//     wholly in it; so every line whose received name may name a record reaches the rules.
//   - It holds whatever the bytes: NULs, lone line feeds, lines the reader cut or put
//     together from two blocks (those are simply passed on, as the filter did not see them).
// NewBlock must see every block the reader reads before any line of it is asked, and the
// lines of one block must be asked in their order.
//
// Why per block: every line of a log of millions passes here. Asked line by line, even a
// quick search costs its call and set-up on every line, more than reading the log; so when a
// block is read, one pass sets a bit wherever two characters of either text stand side by
// side (PairMarks, 64 bytes at a time, no branch), each such place is tested for the whole
// text, and each line of the block then only compares a pointer to learn which of them begin
// within it. The pairs ("P:" and the keyword's first two characters) are rare in a mailer
// log outside the texts. Every text holds its pair, so none is missed: the marks only tell
// the rules when they need not look.
#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <string_view>
#include <vector>

#include "logscan/byte_search.h"
#include "logscan/log_rules.h"
#include "run/settings.h"

namespace kestrane::logscan {

class LineFilter {
 public:
  explicit LineFilter(const run::Settings& settings);

  // Called with every block the reader reads, before the lines in it are asked.
  void NewBlock(std::string_view block);
  // False only when no rule can meet `line` (at most kLineLength characters, as the reader
  // delivers it); otherwise `texts` tells the rules what the block's marks know of it.
  [[nodiscard]] bool MayMeetRule(std::string_view line, LineTexts& texts);

 private:
  // A text in upper case; its characters pair_at and pair_at + 1 are its pair.
  struct Mark {
    std::string_view text;
    std::size_t pair_at;
  };
  struct Found {
    const char* begin;
    const char* end;
    unsigned texts;  // kSysop or kKeyword
  };
  static constexpr unsigned kSysop = 1;
  static constexpr unsigned kKeyword = 2;
  static constexpr unsigned kBoth = kSysop | kKeyword;
  // A text's bit times kWhole: the text stands wholly in the line, which is then certain.
  static constexpr unsigned kWhole = 4;

  // Pointers into the block, and lines outside it: std::less orders pointers into
  // different arrays too, where the built-in < does not.
  static bool BeginsBefore(const char* a, const char* b) { return std::less<const char*>{}(a, b); }
  // A line the reader put together from two blocks lies in its own buffer, not in the block.
  static bool Within(std::string_view inner, std::string_view outer) {
    return !BeginsBefore(inner.data(), outer.data()) &&
           !BeginsBefore(outer.data() + outer.size(), inner.data() + inner.size());
  }
  // The texts that may stand in `line`, as bits; kBoth for a line outside the block.
  [[nodiscard]] unsigned MayStandIn(std::string_view line);
  // Records where a text stands whose pair ends at `second`, which may be no pair at all.
  void Test(std::size_t second);

  std::array<Mark, 2> marks_;
  std::array<BytePair, 2> pairs_{};  // folded
  bool every_line_ = false;          // a text without a pair: no line is skipped
  std::string_view marker_;          // the origin marker
  std::string_view block_;
  std::vector<Found> found_;  // where the texts begin in the block, in order
  std::size_t next_ = 0;
};

// Asked for every line: here, so that the scan needs no call for most of them.
inline unsigned LineFilter::MayStandIn(std::string_view line) {
  if (every_line_ || block_.empty() || !Within(line, block_)) {
    return kBoth;  // and before the first block, whose marks are not known
  }
  const char* const begin = line.data();
  const char* const end = line.data() + line.size();
  while (BeginsBefore(found_[next_].begin, begin)) {
    ++next_;
  }
  unsigned texts = 0;
  for (std::size_t i = next_; BeginsBefore(found_[i].begin, end); ++i) {
    texts |= found_[i].texts;
    if (!BeginsBefore(end, found_[i].end)) {
      texts |= found_[i].texts * kWhole;
    }
  }
  return texts;
}

inline bool LineFilter::MayMeetRule(std::string_view line, LineTexts& texts) {
  // The sysop and received-file rules ask the block's marks: most lines hold neither text,
  // and a line whose keyword word is the keyword holds the keyword. The date and connect
  // rules need only the first two characters.
  const unsigned marked = MayStandIn(line);
  if (marked == 0 && !IsDateLine(line) && !StartsWithMarker(line, marker_)) {
    return false;
  }
  texts.Sysop = (marked & kSysop) != 0;
  texts.SysopCertain = (marked & (kSysop * kWhole)) != 0;
  texts.Keyword = (marked & kKeyword) != 0;
  return true;
}

}  // namespace kestrane::logscan
