#include "logscan/log_scan.h"

#include <algorithm>
#include <array>
#include <bit>
#include <bitset>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "logscan/byte_search.h"
#include "logscan/log_reader.h"
#include "text/file_utils.h"
#include "text/run_end.h"
#include "text/text_ops.h"

namespace kestrane::logscan {

namespace {

// Every line of a log passes through the rules below, so each rule first asks the raw bytes
// whether it can apply at all; only a line that meets a rule is upper-cased and copied.

constexpr std::string_view kSysopWord = "SYSOP";  // followed by ":"
constexpr std::string_view kSysopMark = "SYSOP:";
constexpr std::size_t kSysopMarkPair = 4;     // "P:"
constexpr std::size_t kSysopTextStart = 19;   // SysopText takes L from its 20th character
constexpr std::size_t kOriginTextStart = 12;  // OriginText skips the time prefix

constexpr char Upper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
}

// raw in any letter case equals upper, which is upper case.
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

std::string UpperName(std::string_view name) {
  std::string upper(name);
  for (char& c : upper) {
    c = Upper(c);
  }
  return upper;
}

// The longest line the reader delivers.
constexpr std::size_t kLineLength = Line::kCapacity;

// The line L as the rules see it: whole, in upper case once a rule fires.
class ExaminedLine {
 public:
  explicit ExaminedLine(std::string_view line) : raw_(line.substr(0, kLineLength)) {}

  [[nodiscard]] std::string_view Raw() const { return raw_; }
  [[nodiscard]] std::string_view Upper() {
    if (!upper_done_) {
      for (std::size_t i = 0; i < raw_.size(); ++i) {
        upper_[i] = logscan::Upper(raw_[i]);
      }
      upper_done_ = true;
    }
    return {upper_.data(), raw_.size()};
  }

 private:
  std::string_view raw_;
  bool upper_done_ = false;
  std::array<char, kLineLength> upper_;  // written before it is read
};

// Rule 1: the second character is "-" (the mailer's day header).
bool IsDateLine(std::string_view raw) {
  return raw.size() >= 2 && raw[1] == '-';
}

// Rule 2: "SYSOP:" anywhere, in any letter case. Every colon is a candidate end of it; since
// the five characters before such a colon hold no colon, the next candidate is six on.
bool HasSysopMark(std::string_view raw) {
  for (std::size_t colon = FindByte(raw, kSysopWord.size(), ':'); colon < raw.size();
       colon = FindByte(raw, colon + kSysopWord.size() + 1, ':')) {
    if (EqualsIgnoringCase(raw.substr(colon - kSysopWord.size(), kSysopWord.size()), kSysopWord)) {
      return true;
    }
  }
  return false;
}

// Where the texts that rules 2 and 5 look for ("SYSOP:" and the keyword, in any letter case)
// stand in the block the reader holds, found for the whole block at once. Asked line by line,
// even a quick search costs its call and set-up on every one of millions of lines, more than
// reading the log; so when a block is read, one pass sets a bit wherever two characters of
// either text stand side by side (PairMarks, 64 bytes at a time, no branch), each such place
// is tested for the whole text, and each line of the block then only compares a pointer to
// learn which of them begin within it. The pairs ("P:" and the keyword's first two
// characters) are rare in a mailer log outside the texts. Every text holds its pair, so none
// is missed, whatever the bytes: the marks only tell the rules when they need not look.
class BlockMarks {
 public:
  // A text in upper case; its characters pair_at and pair_at + 1 are its pair.
  struct Mark {
    std::string_view text;
    std::size_t pair_at;
  };

  BlockMarks(Mark one, Mark other) : marks_{one, other} {
    for (std::size_t i = 0; i < marks_.size(); ++i) {
      every_line_ = every_line_ || marks_[i].text.size() < 2;
      if (!every_line_) {
        pairs_[i] = {FoldedCase(marks_[i].text[marks_[i].pair_at]),
                     FoldedCase(marks_[i].text[marks_[i].pair_at + 1])};
      }
    }
  }

  void Find(std::string_view block) {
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
      for (std::uint64_t pairs = PairMarks(block.data() + last, one, other) >> (at - last);
           pairs != 0; pairs &= pairs - 1) {
        Test(at + static_cast<std::size_t>(std::countr_zero(pairs)));
      }
    } else {
      for (; at < block.size(); ++at) {
        Test(at);
      }
    }
    if (!std::is_sorted(found_.begin(), found_.end(), BeginsBefore)) {
      std::sort(found_.begin(), found_.end(), BeginsBefore);  // only overlapping texts need it
    }
    const char* const block_end = block.data() + block.size();
    found_.push_back({block_end, block_end, 0});  // no line of the block begins after it
  }

  // The texts that may stand in raw: bit 0 for the first, bit 1 for the other. A bit is
  // clear only when raw lies wholly in the block and that text begins nowhere within it;
  // the same bit times kWhole is set where the text was found wholly within raw.
  // The lines of one block must be asked in their order.
  [[nodiscard]] unsigned MayStandIn(std::string_view raw) {
    if (every_line_ || block_.empty() || !Within(raw, block_)) {
      return kBoth;  // and before the first block, whose marks are not known
    }
    while (found_[next_].begin < raw.data()) {
      ++next_;
    }
    unsigned texts = 0;
    for (std::size_t i = next_; found_[i].begin < raw.data() + raw.size(); ++i) {
      texts |= found_[i].texts;
      if (found_[i].end <= raw.data() + raw.size()) {
        texts |= found_[i].texts * kWhole;
      }
    }
    return texts;
  }

  static constexpr unsigned kFirst = 1;
  static constexpr unsigned kOther = 2;
  static constexpr unsigned kBoth = kFirst | kOther;
  // A text's bit times kWhole: the text stands wholly in raw, which is then certain.
  static constexpr unsigned kWhole = 4;
  static constexpr unsigned kFirstWhole = kFirst * kWhole;

 private:
  struct Found {
    const char* begin;
    const char* end;
    unsigned texts;  // kFirst or kOther
  };

  static bool BeginsBefore(const Found& a, const Found& b) { return a.begin < b.begin; }

  // A line the reader put together from two blocks lies in its own buffer, not in the block:
  // std::less orders pointers into different arrays too, where the built-in < does not.
  static bool Within(std::string_view inner, std::string_view outer) {
    const std::less_equal<const char*> at_or_before;
    return at_or_before(outer.data(), inner.data()) &&
           at_or_before(inner.data() + inner.size(), outer.data() + outer.size());
  }

  // Records where a text stands whose pair ends at `second`, which may be no pair at all.
  void Test(std::size_t second) {
    for (std::size_t i = 0; i < marks_.size(); ++i) {
      const Mark& mark = marks_[i];
      if (second > mark.pair_at) {
        const std::string_view text = block_.substr(second - mark.pair_at - 1, mark.text.size());
        if (EqualsIgnoringCase(text, mark.text)) {
          found_.push_back({text.data(), text.data() + text.size(), i == 0 ? kFirst : kOther});
        }
      }
    }
  }

  std::array<Mark, 2> marks_;
  std::array<BytePair, 2> pairs_{};  // folded
  bool every_line_ = false;          // a text without a pair: no line is skipped
  std::string_view block_;
  std::vector<Found> found_;  // where the texts begin in the block, in order
  std::size_t next_ = 0;
};

// "(" + L from its 20th character on + ")", cut to 35 characters. Deliberate: the length is
// counted down in 8 bits (TailChars of the length less 19), so a line of fewer than 19
// characters stands whole between the parentheses, and one of exactly 19 not at all.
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

// Rule 3: the first character is the origin marker and a "/" stands anywhere.
bool StartsWithMarker(std::string_view raw, std::string_view marker) {
  return !raw.empty() && !marker.empty() && Upper(raw[0]) == marker[0];
}

bool IsConnectLine(std::string_view raw, std::string_view marker) {
  return StartsWithMarker(raw, marker) && raw.find('/') != std::string_view::npos;
}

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

// Rule 4 with the test of rule 5: the word that CopyWords gives for (number, 1) equals the
// keyword, ignoring case. When that word is the last of the line, the blanks after it belong
// to it, so a keyword followed only by blanks does not count.
bool KeywordWordIs(std::string_view raw, std::uint8_t number, std::string_view keyword) {
  const std::size_t start = WordStart(raw, number);
  const std::size_t end = start + keyword.size();
  if (start >= raw.size() || keyword.empty() || end > raw.size() ||
      !EqualsIgnoringCase(raw.substr(start, keyword.size()), keyword)) {
    return false;
  }
  if (end == raw.size()) {
    return true;
  }
  return raw[end] == ' ' && EndOfRun(raw, end, ' ', false) < raw.size();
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

bool IsPathSeparator(char c) {
  return c == '\\' || c == '/' || c == ':';
}

// The inbound records by the names that a received name may give them: the name the
// directory search showed and, for a file shown under a safe alias, its real host name, by
// which the mailer logged it. A received name names a record when it equals one of these
// ignoring case, as it would on DOS; but of two names that differ only in case (twins, which
// the host can hold) it names only the one it holds exactly, so that 'good.pkt' from one
// system verifies neither the 'GOOD.PKT' of another nor a 'Good.Pkt' that no line names.
class NameIndex {
 public:
  explicit NameIndex(const check::InboundTable& table) {
    for (std::size_t number = 1; number <= table.Count(); ++number) {
      const check::InboundFile& file = table.File(number);
      Add(file.Name, number);
      if (!file.HostName.empty()) {
        Add(file.HostName, number);
      }
    }
    for (auto& [folded, names] : by_folded_) {
      for (Named& named : names) {
        for (const Named& other : names) {
          named.twinned = named.twinned || other.spelling != named.spelling;
        }
      }
    }
  }

  // The numbers of the records that received names, in table order.
  [[nodiscard]] const std::vector<std::size_t>& Find(std::string_view received) {
    found_.clear();
    // Most received names are no inbound file's: a length or a first letter that none has
    // rules them out before the name is upper-cased and looked up.
    if (received.empty() || received.size() > kLineLength || !lengths_[received.size()] ||
        !firsts_[static_cast<unsigned char>(Upper(received[0]))]) {
      return found_;
    }
    std::array<char, kLineLength> upper;
    for (std::size_t i = 0; i < received.size(); ++i) {
      upper[i] = Upper(received[i]);
    }
    const auto it = by_folded_.find(std::string_view(upper.data(), received.size()));
    if (it == by_folded_.end()) {
      return found_;
    }
    for (const Named& named : it->second) {
      if (!named.twinned || named.spelling == received) {
        found_.push_back(named.number);
      }
    }
    std::sort(found_.begin(), found_.end());
    found_.erase(std::unique(found_.begin(), found_.end()), found_.end());
    return found_;
  }

 private:
  struct Named {
    std::string spelling;  // as the record holds it
    std::size_t number;
    bool twinned = false;  // another record's name differs from it only in case
  };
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const {
      return std::hash<std::string_view>{}(text);
    }
  };

  void Add(const std::string& name, std::size_t number) {
    if (name.empty() || name.size() > kLineLength) {
      return;  // no line holds it
    }
    by_folded_[UpperName(name)].push_back({name, number});
    lengths_.set(name.size());
    firsts_.set(static_cast<unsigned char>(Upper(name[0])));
  }

  std::unordered_map<std::string, std::vector<Named>, Hash, std::equal_to<>> by_folded_;
  std::bitset<kLineLength + 1> lengths_;
  std::bitset<256> firsts_;  // upper case
  std::vector<std::size_t> found_;
};

void StartScan(ScanState& state) {
  state.ConnectLine.Clear();
  state.ConnectLineCut = false;
  state.OriginText.Clear();
  state.TimeText.Clear();
  state.SenderAddress.Clear();
  state.ListedVerdict = true;
}

// The rules of one scan. The record names are upper-cased once: on the host a name may be in
// lower case, and the log line is compared in upper case.
class LineExaminer {
 public:
  explicit LineExaminer(LogScan& scan)
      : scan_(scan),
        names_(scan.table),
        marks_({kSysopMark, kSysopMarkPair}, {scan.settings.ReceivedKeyword, 0}),
        marker_(scan.settings.OriginMarker) {}

  // Called with every block the reader reads, before the lines in it are examined.
  void NewBlock(std::string_view block) { marks_.Find(block); }

  void Examine(std::string_view line, bool cut) {
    const std::string_view raw = line.substr(0, kLineLength);
    cut = cut || line.size() > kLineLength;
    // Rules 2 and 5 ask the block's marks first: most lines hold neither text, and a line
    // whose keyword word is the keyword holds the keyword. Rules 1 and 3 need the first two
    // characters. Together they pass most lines on after a few comparisons, here, without
    // the cost of a call.
    const unsigned marked = marks_.MayStandIn(raw);
    if (marked != 0 || IsDateLine(raw) || StartsWithMarker(raw, marker_)) {
      ApplyRules(raw, marked, cut);
    }
  }

 private:
  // The five rules on a line that may meet one; `marked` as the block's marks tell.
  [[gnu::noinline]] void ApplyRules(std::string_view raw, unsigned marked, bool cut) {
    ExaminedLine examined(raw);
    ScanState& state = scan_.state;
    const Settings& settings = scan_.settings;
    if (IsDateLine(raw)) {
      state.DateText = text::CopyWords(2, 4, examined.Upper());
    }
    // A SYSOP mark wholly in the line is certain; one that may be is searched for.
    const bool sysop = (marked & BlockMarks::kFirstWhole) != 0 ||
                       ((marked & BlockMarks::kFirst) != 0 && HasSysopMark(raw));
    if (sysop) {
      state.SysopText = SysopTextOf(examined.Upper());
    }
    if (IsConnectLine(raw, marker_)) {
      state.ConnectLine = examined.Upper();
      state.ConnectLineCut = cut;
    }
    if ((marked & BlockMarks::kOther) != 0 && !cut) {
      MarkReceivedFiles(ReceivedName(raw, settings));
    }
  }

  // Rule 5: every record, in table order, that the received name names.
  void MarkReceivedFiles(std::string_view received) {
    if (received.empty()) {
      return;
    }
    for (const std::size_t number : names_.Find(received)) {
      Mark(scan_.table.File(number));
    }
  }

  void Mark(check::InboundFile& file) {
    ScanState& state = scan_.state;
    ExtractOrigin(state);
    // The connect line's whole address, domain included: a node written with "@domain"
    // matches only that domain. A FrontDoor log never tells of a password.
    check::Sender sender;
    if (!state.SenderAddress.empty()) {
      sender.Addresses.emplace_back(LastWord(state.ConnectLine));
    }
    const check::Listing listing = check::ListingOf(scan_.safe_list, file.EntryIndex, sender);
    state.ListedVerdict = listing == check::Listing::Listed;
    file.NotProtected = listing == check::Listing::NotProtected;
    scan_.console.WriteLine("*TARGET FILE* " + file.Name);
    std::string from = "*FROM* ";
    from += text::CapitalizeWords(state.OriginText);
    from += ' ';
    from += text::CapitalizeWords(state.SysopText);
    if (file.NotProtected) {
      from += ", ";
      from += check::kNotProtectedText;
    }
    scan_.console.WriteLine(from);
    scan_.console.WriteLine();
    file.Origin = state.OriginText;
    file.Time = state.TimeText;
    file.Verified = state.ListedVerdict;
    file.NamedInLog = true;
    file.Sender = state.SenderAddress;
  }

  LogScan& scan_;
  NameIndex names_;
  BlockMarks marks_;         // "SYSOP:" from "P:", which the log's times and words lack, and the
                             // keyword from its first two characters
  std::string_view marker_;  // the origin marker
};

// Every line from the reader's position to the end of the log, or to a read failure, which
// ends the scan as the end does. A user break takes effect at the next block read, never in
// the middle of one (the program's log reader takes it).
void ExamineLines(LogScan& scan, LineReader& reader) {
  LineExaminer examiner(scan);
  std::uint64_t block = 0;  // the block a Seek has just read counts as new
  std::string_view line;
  while (reader.ReadLineInPlace(line)) {
    if (reader.BlockNumber() != block) {
      block = reader.BlockNumber();
      examiner.NewBlock(reader.Block());
    }
    examiner.Examine(line, reader.LineCut());
  }
}

// The byte at `position` of the log, through the reader; none for a Ctrl-Z that ends a
// block, which the reader does not count as data.
std::optional<char> ByteAt(LineReader& reader, std::uint64_t position) {
  reader.Seek(position);
  if (reader.Status() != kReaderSuccess) {
    return std::nullopt;
  }
  return reader.Block()[reader.Next()];
}

// True when the line that starts at `position` is whole: it begins the log, or the byte
// before it ends a line (a CR, or the LF of a CR LF). Leaves the reader anywhere.
bool StartsWholeLine(LineReader& reader, std::uint64_t position) {
  if (position == 0) {
    return true;
  }
  const std::optional<char> before = ByteAt(reader, position - 1);
  if (before == '\r') {
    return true;
  }
  return before == '\n' && position >= 2 && ByteAt(reader, position - 2) == '\r';
}

bool AllVerified(const check::InboundTable& table) {
  for (const check::InboundFile& file : table.Files) {
    if (!file.Verified) {
      return false;
    }
  }
  return true;
}

}  // namespace

std::string_view ReceivedName(std::string_view line, const Settings& settings) {
  const std::string_view keyword = settings.ReceivedKeyword;
  if (!KeywordWordIs(line, settings.ReceivedWordIndex, keyword)) {
    return {};
  }
  // After the keyword's blanks; the line's end when the keyword is its last word.
  const std::size_t start =
      EndOfRun(line, WordStart(line, settings.ReceivedWordIndex) + keyword.size(), ' ', false);
  std::string_view word = line.substr(start, FindByte(line, start, ' ') - start);
  for (std::size_t at = word.size(); at > 0; --at) {
    if (IsPathSeparator(word[at - 1])) {
      word.remove_prefix(at);
      break;
    }
  }
  return word;
}

void ExtractOrigin(ScanState& state) {
  const std::string_view connect = state.ConnectLine;
  // Deliberate: the count wraps below 12 characters, and TailChars then gives the whole line.
  const auto count = static_cast<std::uint8_t>(connect.size() - kOriginTextStart);
  state.OriginText = text::TailChars(count, connect);
  Line time = state.DateText;
  time += ' ';
  time += text::CopyWords(2, 1, connect);
  state.TimeText = time;
  if (state.ConnectLineCut) {
    state.SenderAddress.Clear();  // the line's own last word was cut away
    return;
  }
  const std::string_view address = LastWord(connect);
  state.SenderAddress = address.substr(0, address.find('@'));
}

void ExamineLogLine(LogScan& scan, std::string_view line, bool cut) {
  LineExaminer(scan).Examine(line, cut);
}

void RequireLogFile(LogScan& scan) {
  const std::string_view name = scan.settings.LogFile;
  if (text::EntryFound(scan.dos, name)) {
    return;
  }
  text::DoubleTone(scan.dos);
  text::DoubleTone(scan.dos);
  const std::string message = "Couldn't find " + std::string(name);
  scan.activity.WriteActivity(message);
  scan.console.WriteLine(message + "!");
  EndRun(0);
}

void FullLogScan(LogScan& scan) {
  StartScan(scan.state);
  RequireLogFile(scan);
  LogReader reader(scan.dos, scan.console, scan.settings.LogFile, scan.buffer);
  reader.CheckStatus();
  ExamineLines(scan, reader);
  scan.state.LogBytesRead += reader.BytesRead();
  reader.Close();
  scan.dispose_unverified();
}

void ExpressLogScan(LogScan& scan) {
  StartScan(scan.state);
  RequireLogFile(scan);
  LogReader reader(scan.dos, scan.console, scan.settings.LogFile, scan.buffer);
  if (reader.Status() != kReaderSuccess) {
    reader.Close();
    FullLogScan(scan);  // which reports why the log cannot be read
    return;
  }
  const std::uint64_t size = reader.FileSize();
  const std::int64_t tail = scan.settings.ExpressTailBytes;
  if (tail >= 0 && size <= static_cast<std::uint64_t>(tail)) {
    reader.Close();
    FullLogScan(scan);
    return;
  }
  scan.console.WriteLine("*EXPRESS MODE ENABLED*");
  scan.console.WriteLine();
  scan.state.ExpressPass = true;
  // The tail's first line starts at the byte sought, as a rule in the middle of a line,
  // which a remote may have filled (its system or sysop name) to read as a connect line
  // from a listed node. Only whole lines are examined.
  const std::uint64_t start = size - static_cast<std::uint64_t>(tail);
  const bool whole = StartsWholeLine(reader, start);
  reader.Seek(start);
  std::string_view partial;
  if (reader.Status() == kReaderSuccess && (whole || reader.ReadLineInPlace(partial))) {
    ExamineLines(scan, reader);
  }
  scan.state.LogBytesRead += reader.BytesRead();
  reader.Close();
  if (!AllVerified(scan.table)) {
    scan.console.WriteLine("*UNKNOWN FILE ORIGIN*  Express mode disengauged...");
    scan.console.WriteLine();
    FullLogScan(scan);
    return;
  }
  scan.dispose_unverified();
}

}  // namespace kestrane::logscan
