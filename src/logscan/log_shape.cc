/*
 * Cuts a log's bytes into lines and notes which formats they look like. ReadLogShape feeds the
 * log's tail to a LogShapeReader in blocks; Take finds the line ends, and EndLine tries each line
 * that is not blank on the listed formats through CountLine, which sets flags in the reader's one
 * LogShape. Blocks must come in file order and Finish last. ShapeMismatch then words its answer
 * from those flags alone.
 */
#include "logscan/log_shape.h"

#include <algorithm>

#include "logscan/log_format.h"
#include "logscan/log_formats.h"

namespace kestrane::logscan {
namespace {

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

bool HoldsMoreThanBlanks(std::string_view line) {
  // Without the cast, bytes from 0x80 up would be negative where char is signed and pass for
  // blanks. Control characters such as a closing 0x1A do count as blanks.
  return std::any_of(line.begin(), line.end(),
                     [](char c) { return static_cast<unsigned char>(c) > ' '; });
}

}  // namespace

bool IsClockAt(std::string_view line, std::size_t at) {
  // This comes first because substr throws when at lies past the end. With at = 2 the line needs
  // 10 characters.
  if (line.size() < at + 8) {
    return false;
  }
  const std::string_view time = line.substr(at, 8);
  return IsDigit(time[0]) && IsDigit(time[1]) && time[2] == ':' && IsDigit(time[3]) &&
         IsDigit(time[4]) && time[5] == ':' && IsDigit(time[6]) && IsDigit(time[7]);
}

void LogShapeReader::Take(std::string_view block) {
  for (const char c : block) {
    // after_cr_ outlives the call, so a CR LF split between two blocks still ends one line, not
    // two.
    if (c == '\n' && after_cr_) {
      after_cr_ = false;  // the LF of a CR LF: the line ended at its CR
      continue;
    }
    after_cr_ = c == '\r';
    if (c == '\r' || c == '\n') {
      EndLine(c == '\r' ? Ending::CarriageReturn : Ending::LineFeed);
    } else if (start_.size() < kKept) {
      start_ += c;
    }
  }
}

LogShape LogShapeReader::Finish() {
  if (!start_.empty()) {
    EndLine(Ending::EndOfLog);
  }
  return shape_;
}

namespace {

// Counts a line for the format of row `row` when it has the format's shape (see LogShape).
template <LogFormat Format>
void CountLine(LogShape& shape, std::string_view line, bool lf_ended, bool after_line_end,
               std::size_t row) {
  if (!Format::IsOwnLine(line)) {
    return;
  }
  if (Format::kLineEnd == LineEnd::LineFeed) {
    shape.Lines[row] = true;
  } else if (lf_ended) {
    shape.LfLines[row] = true;
  } else if (after_line_end) {
    // A line ended by a CR but begun after a lone LF sets neither flag: in "junk\n+ 02:04:15
    // Hub\r" the second line counts for no format of CR lines.
    shape.Lines[row] = true;
  }
}

}  // namespace

void LogShapeReader::EndLine(Ending end) {
  const bool after_line_end = after_line_end_;
  // A reader of CR lines starts a line only after a CR: a LF alone is a character of it.
  after_line_end_ = end == Ending::CarriageReturn;
  const std::string line = std::move(start_);
  start_.clear();
  // The skipped part's ending has already set after_line_end_, which the next line needs.
  if (skipping_) {
    skipping_ = false;  // the part of a line before the bytes that were read
    return;
  }
  if (!HoldsMoreThanBlanks(line)) {
    return;
  }
  shape_.HasLines = true;
  [ this, &line, end, after_line_end ]<LogFormat... Formats>(FormatList<Formats...>) {
    // The fold runs left to right, so row follows the order of the class list. ShapeMismatch
    // indexes the same flags by the format's enum value, so both orders must agree.
    std::size_t row = 0;
    (CountLine<Formats>(shape_, line, end == Ending::LineFeed, after_line_end, row++), ...);
  }
  (LogFormatClasses{});
}

std::optional<LogShape> ReadLogShape(platform::Dos& dos, std::string_view path,
                                     std::span<char> buffer) {
  platform::FileHandle handle = 0;
  if (dos.Open(path, platform::OpenMode::Read, handle) != platform::kNoError) {
    return std::nullopt;
  }
  std::int64_t size = 0;
  bool read = dos.Seek(handle, 0, platform::SeekOrigin::End, size) == platform::kNoError;
  // From the byte before the tail: when that ends a line, the tail's first line is whole.
  const std::int64_t tail = static_cast<std::int64_t>(kShapeTailBytes);
  // The tail is 1048576 bytes: a log of 1048586 is read from offset 9, one of 1048577 from 0 and
  // so whole.
  const std::int64_t from = size > tail ? size - tail - 1 : 0;
  std::int64_t position = 0;
  read =
      read && dos.Seek(handle, from, platform::SeekOrigin::Start, position) == platform::kNoError;
  LogShapeReader reader(from == 0);
  while (read) {
    std::uint32_t done = 0;
    read = dos.Read(handle, buffer.data(), static_cast<std::uint32_t>(buffer.size()), done) ==
           platform::kNoError;
    // A failed read leaves read false, and the lines taken so far are dropped; the end of the log
    // leaves it true.
    if (!read || done == 0) {
      break;
    }
    reader.Take({buffer.data(), std::min<std::size_t>(done, buffer.size())});
  }
  (void)dos.Close(handle);
  if (!read) {
    return std::nullopt;
  }
  return reader.Finish();
}

std::string ShapeMismatch(const LogShape& shape, run::LogFormat format) {
  const run::LogFormatRow* const row = run::RowOf(format);
  // An unknown format must leave here, before its value indexes the arrays.
  if (!shape.HasLines || row == nullptr) {
    return {};
  }
  const auto index = static_cast<std::size_t>(format);
  if (shape.Lines[index]) {
    return {};
  }
  // Other formats come before the format's own LF lines, so a log holding both is answered with
  // the other format's name.
  for (const run::LogFormatRow& other : run::kLogFormats) {
    const auto at = static_cast<std::size_t>(other.Format);
    if (at != index && (shape.Lines[at] || shape.LfLines[at])) {
      std::string said = "LOGFILE looks like a ";
      said += other.Name;
      said += " log: set LOG_FORMAT ";
      said += other.Value;
      return said;
    }
  }
  std::string said;
  if (shape.LfLines[index]) {
    said = "LOGFILE's lines end with LF: a ";
    said += row->Name;
    said += " log ends them with CR LF";
    return said;
  }
  said = "LOGFILE holds no line of a ";
  said += row->Name;
  said += " log, which ";
  said += VisitLogFormat(format, []<LogFormat Format>() { return Format::kLineShape; });
  return said;
}

}  // namespace kestrane::logscan
