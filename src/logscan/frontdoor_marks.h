// FrontDoor's marks: the per-block fast path in front of the rules of its log
// (frontdoor_rules).
//
// Its contract:
//   - MayMeetRule says "no rule can meet this line" (false) only when that is true: the line
//     is no date line, no connect line, holds no "SYSOP:" and no received keyword in any
//     letter case, so ApplyRules would change nothing and name no file. Once NameOnly has
//     given it the inbound names, it says so too of a line that only the received-file rule
//     meets and whose received name names no record: ApplyRules would change nothing, and
//     the name it gives names nothing.
//   - For a line it passes on, the LineTexts it fills may clear Sysop or Keyword only where
//     that text stands nowhere in the line, set SysopCertain only where "SYSOP:" stands
//     wholly in it, and ConnectCertain only where the line begins with the origin marker and
//     holds a "/" within its first kLongestLine characters; so every line whose received name
//     may name a record reaches the rules.
//   - It holds whatever the bytes: NULs, lone line feeds, lines the reader cut or put
//     together from two blocks (those are simply passed on, as the marks did not see them).
//   - MarkBlock marks as wanted at least every line of the block that MayMeetRule would pass
//     on, when the line starts after a carriage return of the block; once NameOnly has
//     given it the inbound names, but for a line whose date, sysop and connect rules a later
//     line of the block meets too before any line whose received name may name a record:
//     what that line notes, the later one notes over before anything reads it.
// NewBlock must see every block the reader reads before any line of it is asked, and the
// lines of one block must be asked in their order. Until MarkBlock has marked a block, every
// line of it is passed on.
//
// Why per block: every line of a log of millions passes here. Asked line by line, even a
// quick search costs its call and set-up on every line, more than reading the log; and so
// does the reader's walk from line to line. So when a block is read, one pass (MarkBlockBytes,
// 32, 16 or 8 bytes at a time by the widest form the machine has, no branch) finds the reader's
// line ends and, in the same bytes, the candidates: wherever two characters of either text stand
// side by side, and every "-" and origin marker, which may stand at the start of a date or connect
// line. Each candidate is tested (the whole text; the line start before it; for the marker, a "/"
// in its line, which the connect rule needs too), and the reader then passes over the lines without
// a find, without a look; each line it delivers only compares a pointer to learn which texts begin
// within it. With the inbound names, a received-file line whose name no inbound file has is not
// wanted at all, and neither is a date, sysop or connect line that a later one overwrites before a
// file is named: a log names few of the files still in the inbound folder, and those lines are most
// of what remains. The pairs ("P:" and the keyword's first two characters) are rare in a mailer log
// outside the texts. Every text holds its pair, so none is missed: the marks only tell the rules
// when they need not look.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "logscan/byte_search.h"
#include "logscan/frontdoor_rules.h"
#include "logscan/line_reader.h"
#include "logscan/received_names.h"
#include "run/settings.h"

namespace kestrane::logscan {

class FrontDoorMarks {
 public:
  // `kernel` is the form of the block's pass (Widest in the program); with None no block is
  // marked and every line is passed on, so the rules see every line.
  explicit FrontDoorMarks(const run::Settings& settings, Kernel kernel = Kernel::Widest);

  // Called with every block the reader reads, before the lines in it are asked.
  void NewBlock(std::string_view block);
  // The block's one pass (see BlockObserver::MarkBlock); false when every line of it must be
  // delivered (a text without a pair).
  [[nodiscard]] bool MarkBlock(std::string_view block, LineMarks marks);
  // False only when no rule can meet `line` (at most kLongestLine characters, as the reader
  // delivers it); otherwise `texts` tells the rules what the block's marks know of it.
  [[nodiscard]] bool MayMeetRule(std::string_view line, LineTexts& texts);
  // From the next block on, a received-file line whose received name names none of the
  // records of `names` counts as a line that no rule meets; none (nullptr) undoes it.
  // Most received files of a log are long gone from the inbound folder. `names` must
  // outlive the marks' use of it.
  void NameOnly(const ReceivedNames* names) { names_ = names; }

 private:
  // A text in upper case; its characters pair_at and pair_at + 1 are its pair.
  // A text of at most eight characters is compared as one word (as memcpy reads it): its
  // bytes, and a mask of them; the mask is 0 for a longer text.
  struct Mark {
    Mark(std::string_view upper, std::size_t pair);
    std::string_view text;
    std::size_t pair_at;
    std::uint64_t word = 0;
    std::uint64_t word_mask = 0;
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
  // The line that begins here is a connect line: the rules need not search it for a "/".
  static constexpr unsigned kConnect = 16;
  // The line is a date line; it begins with the marker, and may be a connect line.
  static constexpr unsigned kDateLine = 32;
  static constexpr unsigned kMarker = 64;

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
  // Tests the candidate at `second`: records where a text stands whose pair ends there, and
  // marks its line wanted; so too the line of a byte that may be a date line's second
  // character or a connect line's first.
  void Test(std::size_t second, std::span<const std::uint64_t> line_ends,
            std::span<std::uint64_t> wanted);
  // Records the text of marks_[mark_number] when it stands where its pair ends at `second`.
  void TestText(std::size_t mark_number, std::size_t second,
                std::span<const std::uint64_t> line_ends, std::span<std::uint64_t> wanted);
  // True when the received keyword (keyword_size characters) at byte `at` of the block can
  // give its line no received name that names a record of names_: it is followed by no
  // blank, or by a word without a path that names none, or its line lies whole in the block
  // and its received name names no record (a cut line names none). Only the keyword that
  // the rule reads must be asked right: another's line is wanted or not by that one.
  [[nodiscard]] bool NamesNothing(std::size_t at, std::size_t keyword_size,
                                  std::span<const std::uint64_t> line_ends) const;
  // Once the block's candidates are tested: passes over the wanted lines whose every rule a
  // later line notes over before a line that may name a record.
  void DropOverwrittenLines(std::span<const std::uint64_t> line_ends,
                            std::span<std::uint64_t> wanted);
  // Where the reader's line that holds byte `at` of the block begins: after the last
  // carriage return before it and the one line feed that the reader drops there; 0 when
  // the block holds no carriage return before it.
  [[nodiscard]] std::size_t LineStartOf(std::size_t at,
                                        std::span<const std::uint64_t> line_ends) const;
  // The first carriage return of the block from byte `at` on; the block's size when none.
  [[nodiscard]] std::size_t LineEndOf(std::size_t at,
                                      std::span<const std::uint64_t> line_ends) const;
  // What gives the byte before byte `at` of the block, for StartsLineAfter.
  [[nodiscard]] auto ByteBefore(std::size_t at) const {
    return [this, at] { return at >= 1 ? std::optional<char>(block_[at - 1]) : std::nullopt; };
  }
  // True when a line may start at byte `at` of the block (after a CR, or a CR LF); a line
  // at the block's start is always delivered.
  [[nodiscard]] bool MayStartLine(std::size_t at) const;
  // True when the reader's line that begins at byte `at` begins where LineStartOf puts it:
  // at a line's start, or at the block's start (after its line feed). A line that the
  // reader begins elsewhere, after a Seek, is not the line whose received name was asked.
  [[nodiscard]] bool StartsWholeLine(std::size_t at) const {
    // A line feed that begins the block is dropped too: the line begins after it.
    return at == 0 || (at == 1 && block_[0] == kLineFeed) ||
           StartsLineAfter(block_[at - 1], ByteBefore(at - 1), kLineEnd);
  }
  // Whether a "/" stands in the line that starts at byte `at` of the block, as far as the
  // block's bytes tell: its line ends at a carriage return of the block (line_ends) or runs
  // on into the next block, where it may hold one.
  enum class Slash { None, Unknown, Within };
  // Slash::Within when a "/" stands within the line's first kLongestLine characters.
  [[nodiscard]] Slash SlashIn(std::size_t at, std::span<const std::uint64_t> line_ends) const;

  // The bytes that the block's pass looks for: the line end, the texts' pairs, "-" and the
  // marker.
  [[nodiscard]] MarkedBytes BytesToMark() const;

  const run::Settings& settings_;
  const ReceivedNames* names_ = nullptr;
  std::array<Mark, 2> marks_;
  Kernel kernel_;
  bool every_line_ = false;  // a text without a pair, or no pass: no line is skipped
  std::string_view marker_;  // the origin marker
  MarkedBytes marked_;
  std::string_view block_;
  bool block_marked_ = false;
  std::vector<Found> found_;  // where the texts begin in the block, in order
  std::size_t next_ = 0;

  static constexpr LineEnd kLineEnd = LineEnd::CarriageReturn;
  static constexpr char kCarriageReturn = static_cast<char>(kLineEnd);
  static constexpr char kLineFeed = '\n';
};

// Asked for every line that the reader delivers: here, so that the scan needs no call for
// most of them.
inline unsigned FrontDoorMarks::MayStandIn(std::string_view line) {
  if (every_line_ || !block_marked_ || !Within(line, block_) ||
      !StartsWholeLine(static_cast<std::size_t>(line.data() - block_.data()))) {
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
      texts |= (found_[i].texts & kBoth) * kWhole;
    }
  }
  return texts;
}

inline bool FrontDoorMarks::MayMeetRule(std::string_view line, LineTexts& texts) {
  // The sysop and received-file rules ask the block's marks: most lines hold neither text,
  // and a line whose keyword word is the keyword holds the keyword. The date rule needs only
  // the second character, the connect rule the first and a "/", which the marks know of
  // most connect lines.
  const unsigned marked = MayStandIn(line);
  if (marked == 0 && !IsDateLine(line) && !IsConnectLine(line, marker_)) {
    return false;
  }
  texts.Sysop = (marked & kSysop) != 0;
  texts.SysopCertain = (marked & (kSysop * kWhole)) != 0;
  texts.Keyword = (marked & kKeyword) != 0;
  texts.ConnectCertain = (marked & kConnect) != 0;
  return true;
}

}  // namespace kestrane::logscan
