#include "logscan/log_scan.h"

#include <cstdint>
#include <string>
#include <vector>

#include "logscan/log_reader.h"
#include "text/file_utils.h"
#include "text/run_end.h"
#include "text/text_ops.h"

namespace kestrane::logscan {

namespace {

// Every line of a log passes through the rules below, so each rule first asks the raw bytes
// whether it can apply at all; only a line that meets a rule is upper-cased and copied.

constexpr std::string_view kSysopWord = "SYSOP";  // followed by ":"
constexpr std::size_t kSysopTextStart = 19;       // SysopText takes L from its 20th character
constexpr std::size_t kOriginTextStart = 12;      // OriginText skips the time prefix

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

template <std::size_t N>
void AssignUpper(Text<N>& target, std::string_view value) {
  target = value;
  for (std::size_t i = 0; i < target.size(); ++i) {
    target[i] = Upper(target[i]);
  }
}

std::string UpperName(std::string_view name) {
  std::string upper(name);
  for (char& c : upper) {
    c = Upper(c);
  }
  return upper;
}

// Rule 1: the second character is "-" (the mailer's day header).
bool IsDateLine(std::string_view raw) {
  return raw.size() >= 2 && raw[1] == '-';
}

// Rule 2: "SYSOP:" anywhere. Every colon is a candidate end of it; most lines hold only the
// two of their time, which the character before them rules out at once.
bool HasSysopMark(std::string_view raw) {
  for (std::size_t colon = raw.find(':', kSysopWord.size()); colon != std::string_view::npos;
       colon = raw.find(':', colon + 1)) {
    if (EqualsIgnoringCase(raw.substr(colon - kSysopWord.size(), kSysopWord.size()), kSysopWord)) {
      return true;
    }
  }
  return false;
}

// Rule 3: the first character is the origin marker and a "/" stands anywhere.
bool IsConnectLine(std::string_view raw, std::string_view marker) {
  return !raw.empty() && !marker.empty() && Upper(raw[0]) == marker[0] &&
         raw.find('/') != std::string_view::npos;
}

// Rule 4: the word that CopyWords gives for (number, 1): when it is the last word of the
// line, the blanks after it belong to it.
std::string_view WordOf(std::string_view raw, std::uint8_t number) {
  if (number == 0) {
    return {};
  }
  std::size_t at = 0;
  for (std::uint8_t n = 1;; ++n) {
    while (at < raw.size() && raw[at] == ' ') {
      ++at;
    }
    if (at == raw.size()) {
      return {};
    }
    if (n == number) {
      break;
    }
    while (at < raw.size() && raw[at] != ' ') {
      ++at;
    }
  }
  const std::size_t start = at;
  while (at < raw.size() && raw[at] != ' ') {
    ++at;
  }
  const std::size_t end = at;
  while (at < raw.size() && raw[at] == ' ') {
    ++at;
  }
  return raw.substr(start, (at == raw.size() ? raw.size() : end) - start);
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

bool IsNameBoundaryBefore(char c) {
  return c == ' ' || c == '\\' || c == '/' || c == ':';
}

bool IsNameCharacter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
         c == '_';
}

void StartScan(ScanState& state) {
  state.LogWord.Clear();
  state.ConnectLine.Clear();
  state.OriginText.Clear();
  state.TimeText.Clear();
  state.SenderAddress.Clear();
  state.ListedVerdict = true;
}

// The rules of one scan, with the record names upper-cased once: on the host a name may be
// in lower case, and the log line is compared in upper case.
class LineExaminer {
 public:
  explicit LineExaminer(LogScan& scan) : scan_(scan) {
    names_.reserve(scan.table.Count());
    for (const check::InboundFile& file : scan.table.Files) {
      names_.push_back(UpperName(file.Name));
    }
  }

  void Examine(std::string_view line) {
    const std::string_view raw = line.substr(0, kExaminedLength);
    ScanState& state = scan_.state;
    if (IsDateLine(raw)) {
      state.DateText = text::CopyWords(2, 4, text::UpcaseText(raw));
    }
    if (HasSysopMark(raw)) {
      const Line upper = text::UpcaseText(raw);
      // Deliberate: the count wraps below 19 characters, and TailChars then gives all of L.
      const auto count = static_cast<std::uint8_t>(upper.size() - kSysopTextStart);
      Line sysop = "(";
      sysop += text::TailChars(count, upper);
      sysop += ")";
      state.SysopText = sysop;
    }
    if (IsConnectLine(raw, scan_.settings.OriginMarker)) {
      state.ConnectLine = text::UpcaseText(raw);
    }
    const std::string_view word = WordOf(raw, scan_.settings.ReceivedWordIndex);
    AssignUpper(state.LogWord, word);
    if (state.LogWord == scan_.settings.ReceivedKeyword.view()) {
      MarkReceivedFiles(text::UpcaseText(raw));
    }
  }

 private:
  // Rule 5: every record, in table order, whose name stands in the line.
  void MarkReceivedFiles(std::string_view upper) {
    for (std::size_t i = 0; i < names_.size(); ++i) {
      if (NameStandsIn(names_[i], upper)) {
        Mark(scan_.table.File(i + 1));
      }
    }
  }

  void Mark(check::InboundFile& file) {
    ScanState& state = scan_.state;
    ExtractOrigin(state);
    state.ListedVerdict = check::IsListed(scan_.safe_list, file.EntryIndex, state.SenderAddress);
    scan_.console.WriteLine("*TARGET FILE* " + file.Name);
    std::string from = "*FROM* ";
    from += text::CapitalizeWords(state.OriginText);
    from += ' ';
    from += text::CapitalizeWords(state.SysopText);
    scan_.console.WriteLine(from);
    scan_.console.WriteLine();
    file.Origin = state.OriginText;
    file.Time = state.TimeText;
    file.Verified = state.ListedVerdict;
  }

  LogScan& scan_;
  std::vector<std::string> names_;
};

// Every line from the reader's position to the end of the log, or to a read failure, which
// ends the scan as the end does. A user break takes effect at the next block read, never in
// the middle of one.
void ExamineLines(LogScan& scan, LineReader& reader) {
  LineExaminer examiner(scan);
  std::uint64_t block = 0;  // the block a Seek has just read counts as new
  std::string_view line;
  while (reader.ReadLineInPlace(line)) {
    if (reader.BlockNumber() != block) {
      block = reader.BlockNumber();
      scan.console.CheckBreak();
    }
    examiner.Examine(line);
  }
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

bool NameStandsIn(std::string_view name, std::string_view line) {
  if (name.empty()) {
    return false;
  }
  for (std::size_t at = line.find(name); at != std::string_view::npos;
       at = line.find(name, at + 1)) {
    const std::size_t after = at + name.size();
    const bool starts = at == 0 || IsNameBoundaryBefore(line[at - 1]);
    const bool ends = after == line.size() || !IsNameCharacter(line[after]);
    if (starts && ends) {
      return true;
    }
  }
  return false;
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
  const std::string_view address = LastWord(connect);
  state.SenderAddress = address.substr(0, address.find('@'));
}

void ExamineLogLine(LogScan& scan, std::string_view line) {
  LineExaminer(scan).Examine(line);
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
  // The tail's first line starts at the byte sought, as a rule in the middle of a line.
  reader.Seek(size - static_cast<std::uint64_t>(tail));
  if (reader.Status() == kReaderSuccess) {
    ExamineLines(scan, reader);
  }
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
