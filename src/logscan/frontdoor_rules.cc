#include "logscan/frontdoor_rules.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>

#include "logscan/byte_search.h"
#include "logscan/log_shape.h"
#include "text/text_ops.h"

namespace kestrane::logscan {

namespace {

// Every line of a log passes through the rules, so each rule first asks the raw bytes
// whether it can apply at all; only a line that meets a rule is upper-cased and copied.

// The mark's word, and the colon that ends it.
constexpr std::string_view kSysopWord = kSysopMark.substr(0, kSysopMark.size() - 1);
constexpr char kSysopColon = kSysopMark.back();
constexpr std::size_t kSysopTextStart = 19;  // SysopText takes L from its 20th character

// The line as the rules see it: whole, in upper case once a rule fires.
class ExaminedLine {
 public:
  explicit ExaminedLine(std::string_view line) : raw_(line) {}

  [[nodiscard]] std::string_view Upper() {
    if (!upper_done_) {
      UpperCaseInto(raw_, upper_.data());
      upper_done_ = true;
    }
    return {upper_.data(), raw_.size()};
  }

 private:
  std::string_view raw_;  // at most kLongestLine characters
  bool upper_done_ = false;
  std::array<char, kLongestLine> upper_;  // written before it is read
};

// The mailer's prefix: a class character, a blank, eight characters of time, two blanks, and
// then the third word.
bool HasMailerPrefix(std::string_view raw) {
  return raw.size() > 12 && raw[0] != ' ' && raw[1] == ' ' && raw[10] == ' ' && raw[11] == ' ' &&
         raw[12] != ' ' && FindByte(raw.substr(2, 8), 0, ' ') == 8;
}

// Where word `number` begins; raw.size() when the line has fewer words. Nearly every line
// carries the mailer's prefix, which puts word 3 at the 13th character without a walk.
std::size_t WordStart(std::string_view raw, std::uint8_t number) {
  if (number == 3 && HasMailerPrefix(raw)) {
    return 12;
  }
  if (number == 0) {
    return raw.size();
  }
  std::size_t start = EndOfRun(raw, 0, ' ', false);
  for (std::uint8_t n = 1; n < number && start < raw.size(); ++n) {
    start = EndOfRun(raw, EndOfRun(raw, start, ' ', true), ' ', false);
  }
  return start;
}

// The word that CopyWords gives for (number, 1), which begins at `start` (WordStart), is the
// keyword, ignoring case, and a word follows it: where that word begins, or raw.size() when
// none does. When the keyword is the last word of the line, the blanks after it belong to
// it, so a keyword followed only by blanks names nothing either way. Nearly every line asked
// is a received-file line whose keyword and blank lie in its first eight bytes from `start`:
// they are compared as one word.
std::size_t AfterKeywordWord(std::string_view raw, std::size_t start, std::string_view keyword) {
  using namespace byte_search_detail;
  const std::size_t end = start + keyword.size();
  if (start >= raw.size() || keyword.empty() || end >= raw.size()) {
    return raw.size();
  }
  bool equal = false;
  if (keyword.size() < 8 && start + 8 <= raw.size()) {
    std::uint64_t wanted = std::uint64_t{' '} << (8 * keyword.size());
    for (std::size_t i = 0; i < keyword.size(); ++i) {
      wanted |= std::uint64_t{static_cast<unsigned char>(keyword[i])} << (8 * i);
    }
    const std::uint64_t mask = ~std::uint64_t{0} >> (64 - 8 * (keyword.size() + 1));
    equal = (UpperCaseEight(EightBytes(raw.data() + start)) & mask) == wanted;
  } else {
    equal = raw[end] == ' ' && EqualsIgnoringCase(raw.substr(start, keyword.size()), keyword);
  }
  return equal ? EndOfRun(raw, end, ' ', false) : raw.size();
}

// The last word of a line, without the blanks after it.
std::string_view LastWord(std::string_view line) {
  const std::size_t end = line.find_last_not_of(' ');
  if (end == std::string_view::npos) {
    return {};
  }
  const std::size_t space = line.find_last_of(' ', end);
  const std::size_t start = space == std::string_view::npos ? 0 : space + 1;
  return line.substr(start, end + 1 - start);
}

}  // namespace

Text<80> DateTextOf(std::string_view upper) {
  return text::CopyWords(2, 4, upper);
}

bool IsFrontDoorLine(std::string_view line) {
  constexpr std::string_view kMarks = "+*=:#$!";
  constexpr std::string_view kDayHeader = "----------";
  if (line.starts_with(kDayHeader)) {
    return true;
  }
  return line.size() > 10 && kMarks.find(line[0]) != std::string_view::npos && line[1] == ' ' &&
         IsClockAt(line, 2) && line[10] == ' ';
}

// Every colon is a candidate end of the mark; since the five characters before such a colon
// hold no colon, the next candidate is six on.
bool IsSysopLine(std::string_view line) {
  for (std::size_t colon = FindByte(line, kSysopWord.size(), kSysopColon); colon < line.size();
       colon = FindByte(line, colon + kSysopWord.size() + 1, kSysopColon)) {
    if (EqualsIgnoringCase(line.substr(colon - kSysopWord.size(), kSysopWord.size()), kSysopWord)) {
      return true;
    }
  }
  return false;
}

// Deliberate: the length is counted down in 8 bits (TailChars of the length less 19), so a
// line of fewer than 19 characters stands whole between the parentheses, and one of exactly
// 19 not at all.
Text<35> SysopTextOf(std::string_view upper) {
  std::string_view tail = upper;
  if (upper.size() >= kSysopTextStart) {
    tail = upper.substr(kSysopTextStart);
  }
  Text<35> sysop = "(";
  sysop += tail;
  sysop += ")";
  return sysop;
}

bool IsConnectLine(std::string_view line, std::string_view marker) {
  return StartsWithMarker(line, marker) && line.find('/') != std::string_view::npos;
}

std::string_view ReceivedName(std::string_view line, const run::Settings& settings) {
  const std::string_view keyword = settings.ReceivedKeyword;
  return ReceivedNameAt(
      line, AfterKeywordWord(line, WordStart(line, settings.ReceivedWordIndex), keyword));
}

std::string_view ReceivedNameAt(std::string_view line, std::size_t start) {
  // The word ends at a blank; a path's last separator begins its name. A name stands with
  // its blank in the sixteen bytes from its start, and both are found in one step.
  start = std::min(start, line.size());
  std::size_t begin = start;
  std::size_t at = start;
  for (; at + 16 <= line.size(); at += 16) {
    const std::uint64_t blanks = ByteMarks16(line.data() + at, ' ');
    std::uint64_t separators = PathSeparators16(line.data() + at);
    if (blanks != 0) {
      separators &= (blanks & (~blanks + 1)) - 1;  // those before the first blank
    }
    if (separators != 0) {
      begin = at + static_cast<std::size_t>(64 - std::countl_zero(separators));
    }
    if (blanks != 0) {
      return line.substr(begin, at + static_cast<std::size_t>(std::countr_zero(blanks)) - begin);
    }
  }
  const std::size_t end = FindByte(line, at, ' ');
  const std::size_t after = AfterLastOf(line.substr(at, end - at), kPathSeparators[0],
                                        kPathSeparators[1], kPathSeparators[2]);
  if (after != 0) {
    begin = at + after;
  }
  return line.substr(begin, end - begin);
}

void ExtractOrigin(const FrontDoorState& rules, ScanState& state) {
  const std::string_view connect = rules.ConnectLine;
  // Deliberate: the count wraps below 12 characters, and TailChars then gives the whole line.
  const auto count = static_cast<std::uint8_t>(connect.size() - kOriginTextStart);
  state.OriginText = text::TailChars(count, connect);
  state.TimeText = TimeTextOf(rules);
  state.OriginAsLogged = text::TailChars(count, rules.ConnectLineAsLogged);
  if (rules.ConnectLineCut) {
    state.SenderAddress.Clear();  // the line's own last word was cut away
    state.SenderAsLogged.Clear();
    return;
  }
  const std::string_view address = LastWord(connect);
  state.SenderAddress = address.substr(0, address.find('@'));
  state.SenderAsLogged = LastWord(rules.ConnectLineAsLogged);
}

Text<80> TimeTextOf(const FrontDoorState& rules) {
  const std::string_view connect = rules.ConnectLine;
  Text<80> time = rules.DateText.view();  // it takes what fits, as the time is cut to it
  time += ' ';
  if (HasMailerPrefix(connect)) {
    time += connect.substr(2, 8);  // the second word, as CopyWords finds it, without the walk
  } else {
    time += text::CopyWords(2, 1, connect);
  }
  return time;
}

bool OriginOfOwnText(const FrontDoorState& rules) {
  // Then the last word begins at kOriginTextStart or after it, and TailChars takes the text
  // from there of both lines.
  const auto own_text = [](std::string_view line) {
    return line.size() > kOriginTextStart && line[kOriginTextStart - 1] == ' ' &&
           line[kOriginTextStart] != ' ';
  };
  return rules.ConnectLine.size() == rules.ConnectLineAsLogged.size() &&
         own_text(rules.ConnectLine) && own_text(rules.ConnectLineAsLogged);
}

check::Sender ConnectLineSender(const FrontDoorState& rules, const ScanState& state) {
  check::Sender sender;
  if (!state.SenderAddress.empty()) {
    sender.Addresses.emplace_back(LastWord(rules.ConnectLine));
  }
  return sender;
}

std::string_view ApplyRules(FrontDoorState& state, const run::Settings& settings,
                            std::string_view line, bool cut, LineTexts texts) {
  const std::string_view raw = line.substr(0, kLongestLine);
  cut = cut || line.size() > kLongestLine;
  ExaminedLine examined(raw);
  if (IsDateLine(raw)) {
    state.DateText = DateTextOf(examined.Upper());
  }
  if (texts.SysopCertain || (texts.Sysop && IsSysopLine(raw))) {
    state.SysopText = SysopTextOf(examined.Upper());
  }
  if (texts.ConnectCertain || IsConnectLine(raw, settings.OriginMarker)) {
    state.ConnectLine = examined.Upper();
    state.ConnectLineAsLogged = raw;
    state.ConnectLineCut = cut;
  }
  if (!texts.Keyword || cut) {
    return {};
  }
  return ReceivedName(raw, settings);
}

}  // namespace kestrane::logscan
