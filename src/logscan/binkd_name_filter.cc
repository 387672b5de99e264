#include "logscan/binkd_name_filter.h"

#include <algorithm>
#include <bit>
#include <span>

#include "logscan/binkd_line.h"
#include "logscan/byte_search.h"

namespace kestrane::logscan {

namespace {

// A name as the inbound holds it: of a path, the part after its last "\\", "/" or ":".
std::string_view LastComponent(std::string_view path) {
  return binkd::Tail(path, AfterLastOf(path, '/', '\\', ':'));
}

bool IsSeparator(char c) {
  return c == '/' || c == '\\' || c == ':';
}

// The first word of a stored line of a file called "->", after "rcvd: ".
constexpr std::string_view kArrowWord = binkd::kStoredArrow.substr(1, 2);

// The index of the first bit set in `bits` from `from` on, below `limit`; `limit` when none is.
std::size_t NextBit(std::span<const std::uint64_t> bits, std::size_t from, std::size_t limit) {
  for (std::size_t word = from / 64; word * 64 < limit && word < bits.size(); ++word) {
    const std::uint64_t left =
        bits[word] & (word == from / 64 ? ~std::uint64_t{0} << (from % 64) : ~std::uint64_t{0});
    if (left != 0) {
      return std::min(limit, word * 64 + static_cast<std::size_t>(std::countr_zero(left)));
    }
  }
  return limit;
}

// The index of the last bit set in `bits`; `bits.size()` * 64 when none is.
std::size_t LastBit(std::span<const std::uint64_t> bits) {
  for (std::size_t word = bits.size(); word > 0; --word) {
    if (bits[word - 1] != 0) {
      return word * 64 - 1 - static_cast<std::size_t>(std::countl_zero(bits[word - 1]));
    }
  }
  return bits.size() * 64;
}

// Clears the bits from `from` to `to`, both included.
void ClearBits(std::span<std::uint64_t> bits, std::size_t from, std::size_t to) {
  for (std::size_t word = from / 64; word <= to / 64; ++word) {
    const std::uint64_t from_here = ~std::uint64_t{0} << (word == from / 64 ? from % 64 : 0);
    const std::uint64_t to_here =
        word == to / 64 ? ~std::uint64_t{0} >> (63 - to % 64) : ~std::uint64_t{0};
    bits[word] &= ~(from_here & to_here);
  }
}

}  // namespace

bool BinkdNameFilter::NamesRecord(std::string_view name) const {
  if (names_->NamesAny(name)) {
    return true;
  }
  const std::size_t last = AfterLastOf(name, '/', '\\', ':');
  return last != 0 && names_->NamesAny(binkd::Tail(name, last));
}

void BinkdNameFilter::CountEntry(std::uint64_t pid, std::string_view name) {
  if (names_ != nullptr && !NamesRecord(name)) {
    NameCounts& counts = counts_[pid];
    const auto found = counts.find(name);
    if (found == counts.end()) {
      counts.emplace(name, 1);
    } else {
      ++found->second;
    }
  }
}

bool BinkdNameFilter::WantStored(std::uint64_t pid, std::string_view name, std::string_view path) {
  if (NamesRecord(name)) {
    ++named_;
    return true;
  }
  return WantStoredOfNoRecord(pid, name, path);
}

bool BinkdNameFilter::WantStoredOfNoRecord(std::uint64_t pid, std::string_view name,
                                           std::string_view path) {
  // A renamed entry gives PATH's last component; one stored as sent gives the name itself,
  // which names no record, so the one test covers both. Most files keep the name they were
  // sent by, which then ends PATH after a separator: PATH's last component is the name's,
  // which names none, and no search for it runs.
  const bool as_sent = path.size() > name.size() && path.ends_with(name) &&
                       IsSeparator(path[path.size() - name.size() - 1]);
  const bool may_name = !as_sent && !path.empty() && names_->NamesAny(LastComponent(path));
  if (!may_name && counts_.empty()) {
    return false;
  }
  const auto session = may_name ? counts_.try_emplace(pid).first : counts_.find(pid);
  if (session == counts_.end()) {
    return false;
  }
  NameCounts& counts = session->second;
  const auto found = counts.find(name);
  if (found != counts.end()) {
    ++found->second;
    return true;
  }
  if (!may_name) {
    return false;
  }
  counts.emplace(name, 1);
  return true;
}

bool BinkdNameFilter::WantReceived(std::uint64_t pid, std::string_view name) {
  if (NamesRecord(name)) {
    ++named_;
    return true;
  }
  if (counts_.empty()) {
    return false;
  }
  const auto session = counts_.find(pid);
  if (session == counts_.end()) {
    return false;
  }
  NameCounts& counts = session->second;
  const auto found = counts.find(name);
  if (found == counts.end()) {
    return false;
  }
  if (--found->second == 0) {
    counts.erase(found);
    if (counts.empty()) {
      counts_.erase(session);
    }
  }
  return true;
}

bool BinkdNameFilter::BlockMarked(std::string_view block, LineMarks marks) {
  bool resumes = false;
  if (names_ == nullptr) {
    return false;
  }
  if (mode_ == Mode::Resting) {
    if (++rested_ < kRestBlocks) {
      return false;
    }
    mode_ = Mode::AsRead;
    counts_.clear();
    resumes = true;
  } else if (lines_ > 0) {
    if (passed_ < 2 * named_) {
      mode_ = Mode::Resting;
      rested_ = 0;
    } else {
      mode_ = 3 * passed_ >= 2 * lines_ ? Mode::Ahead : Mode::AsRead;
    }
  }
  lines_ = passed_ = named_ = 0;
  if (mode_ == Mode::Ahead) {
    block_ = block;
    marks_ = marks;
    due_ = true;
  }
  return resumes;
}

struct BinkdNameFilter::LineTest {
  BinkdNameFilter& filter;
  std::string_view line;
  std::size_t start;

  [[nodiscard]] std::uint64_t Pid() const { return binkd::PidKey(line, start); }

  // A line of no kind changes nothing; every session's line is applied, and a start or an
  // end drops the counts of its PID here, where its turn comes among the lines tested.
  bool Other() { return false; }
  bool SessionStart(std::string_view /*host*/) {
    filter.SessionCleared(Pid());
    return true;
  }
  bool Address(std::string_view /*address*/) { return true; }
  bool Protected() { return true; }
  bool SessionEnd() {
    filter.SessionCleared(Pid());
    return true;
  }
  bool Stored(std::string_view name, std::string_view path) {
    return filter.WantStored(Pid(), name, path);
  }
  bool Received(std::string_view name, std::string_view /*rest*/) {
    return filter.WantReceived(Pid(), name);
  }
};

bool BinkdNameFilter::WantByRules(std::string_view line, std::size_t start) {
  LineTest test{*this, binkd::Head(line, binkd::kLongestLine), start};
  return VisitBinkdMessage(test.line, start, line.size() > binkd::kLongestLine, test);
}

bool BinkdNameFilter::WantLine(std::string_view line) {
  if (line.empty() || line[0] != binkd::kOwnMark) {
    return false;  // no rule reads it
  }
  const std::size_t start = binkd::MessageStart(binkd::Head(line, binkd::kLongestPrefix));
  if (start == 0) {
    return false;
  }
  if (line.size() > binkd::kLongestLine) {
    return WantByRules(line, start);  // a cut line's kind is the rules' to tell
  }
  // Most lines are told by their first words, as the rules read them: a receipt's name, or
  // a stored line's name and path.
  std::string_view text = line;
  if (text.ends_with('\r')) {
    text.remove_suffix(1);
  }
  const std::string_view message = binkd::Tail(text, start);
  if (message.starts_with(binkd::kReceived)) {
    const std::string_view rest = binkd::Tail(message, binkd::kReceived.size());
    const std::string_view name = binkd::Head(rest, FindByte(rest, 0, ' '));
    // A receipt of this name or a line of no kind, which changes nothing, unless a stored
    // file called "rcvd:", whose line begins "rcvd: -> ".
    if (name == kArrowWord) {
      return WantByRules(line, start);
    }
    if (NamesRecord(name)) {
      ++named_;
      return true;
    }
    return !counts_.empty() && WantByRules(line, start);
  }
  // "NAME -> PATH": no keyword of a session's line has the arrow after its first word.
  const std::size_t blank = FindByte(message, 0, ' ');
  if (blank == 0 || message.size() <= blank + binkd::kStoredArrow.size() ||
      message.substr(blank, binkd::kStoredArrow.size()) != binkd::kStoredArrow) {
    // A session's line, or one of no kind, which the rules tell apart: a start or an end
    // drops counts.
    return counts_.empty() || WantByRules(line, start);
  }
  const std::string_view name = binkd::Head(message, blank);
  if (NamesRecord(name)) {
    ++named_;
    return true;
  }
  return WantStoredOfNoRecord(binkd::PidKey(line, start), name,
                              binkd::Tail(message, blank + binkd::kStoredArrow.size()));
}

void BinkdNameFilter::TestBlockLines(std::string_view first) {
  due_ = false;
  // Only after the block's first line, which began before the block (the reader's own line)
  // or at its start: a line read after a Seek leaves the lines before it unread.
  const std::less<const char*> before;
  if (!before(first.data(), block_.data()) && before(first.data(), block_.data() + block_.size()) &&
      first.data() != block_.data()) {
    return;
  }
  const std::span<const std::uint64_t> ends = marks_.line_ends;
  const std::span<std::uint64_t> wanted = marks_.wanted;
  const std::size_t first_end = NextBit(ends, 0, block_.size());
  if (first_end == block_.size()) {
    return;  // the block's one line goes on into the next
  }
  // Its last line runs on into the next block, where it is read as that block's first.
  const std::size_t last_end = LastBit(ends);
  tested_ = block_.substr(first_end + 1, last_end - first_end);
  // From line to line of a wanted mark: each begins after the line end before its first mark
  // (the end of the line before it at the earliest) and ends at the first line end from it
  // on, as the reader finds it. The marks are taken a word at a time.
  const std::size_t last_word = last_end / 64;
  std::size_t from = first_end + 1;
  std::size_t word = from / 64;
  std::uint64_t bits = wanted[word] & (~std::uint64_t{0} << (from % 64));
  for (;;) {
    while (bits == 0) {
      if (++word > last_word) {
        return;
      }
      bits = wanted[word];
    }
    const std::size_t at = word * 64 + static_cast<std::size_t>(std::countr_zero(bits));
    if (at > last_end) {
      return;
    }
    std::size_t behind_word = word;
    std::uint64_t behind = ends[word] & ((std::uint64_t{1} << (at % 64)) - 1);
    while (behind == 0) {
      behind = ends[--behind_word];
    }
    const std::size_t begin =
        behind_word * 64 + 64 - static_cast<std::size_t>(std::countl_zero(behind));
    std::size_t end_word = word;
    std::uint64_t ahead = ends[word] & (~std::uint64_t{0} << (at % 64));
    while (ahead == 0) {
      ahead = ends[++end_word];
    }
    const std::size_t end = end_word * 64 + static_cast<std::size_t>(std::countr_zero(ahead));
    LineRead();
    if (!WantLine(block_.substr(begin, end - begin))) {
      PassedOver();
      ClearBits(wanted, at, end);
    }
    from = end + 1;
    word = from / 64;
    if (word > last_word) {
      return;
    }
    bits = wanted[word] & (~std::uint64_t{0} << (from % 64));
  }
}

}  // namespace kestrane::logscan
