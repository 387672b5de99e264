// LineReader: reads a text file line by line through a buffer that the caller supplies and
// keeps alive, in whole blocks of the buffer's size, and can jump to any byte position so
// that a scan can start near the end of a large log.
//
// Lines end at a carriage return. A line feed is dropped where a run of bytes begins with it
// (after a carriage return, also across two blocks, and at the start of any block); anywhere
// else it is an ordinary character. A Ctrl-Z (26) as the last byte of a read is not data,
// wherever in the file the read falls. A line longer than 255 characters is delivered as its
// first 255; the rest up to its carriage return is skipped, and LineCut tells so. A last
// line without a carriage return is delivered like any other.
//
// A binkd log ends its lines at a line feed instead (LineEnd::LineFeed): a carriage return is
// then an ordinary character, so a CR LF line is delivered with its CR and a lone CR ends no
// line. Its lines are read whole up to a longer length of their own (BinkdLog::kLongestLine),
// since binkd writes a remote's file names whole, however long.
//
// A reader may also read a journal::LogSource instead of a file it opens itself (the log
// journal's: a log from an offset up to the size it had when it was opened, or a rotated
// log's gzip bytes), with the same rules; StartAt then begins at a line's start and reads
// only the bytes from there on, in the blocks a reading from the file's start reads, so that
// a reading that goes on from a place gives the lines a reading of the whole file gives.
//
// No operation writes or stops anything: each records its outcome in Status, and the caller
// decides. Positions and block numbers are 64-bit, so a log of any size can be sought in.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "journal/log_source.h"
#include "platform/dos.h"
#include "text/text.h"

namespace kestrane::logscan {

inline constexpr std::int16_t kReaderSuccess = 0;
inline constexpr std::int16_t kReaderEndOfFile = -1;
inline constexpr std::int16_t kReaderBufferSizeZero = 12;  // from Open
inline constexpr std::int16_t kReaderPastEndOfFile = 100;  // Seek beyond the data of its block
inline constexpr std::int16_t kReaderDivideByZero = 200;   // Seek on a reader without a buffer

// The marks of one block by which the reader finds its lines, one bit a byte: bit i of word
// i / 64 for byte i, as many words as the block's data needs.
struct LineMarks {
  std::span<std::uint64_t> line_ends;  // every carriage return
  std::span<std::uint64_t> wanted;     // a byte of every line that the observer must be shown
};

// Told of every read of a block, before any line of it is delivered: a scan sets up its
// fast path for the block here, and the program's log reader takes a user break, so that a
// break waits for no line end (a log without any CR is read as one line).
class BlockObserver {
 public:
  // The bytes of the block as far as they are data; empty when the read brought none (the
  // end of the file, a failed read). Lines delivered after it lie in it, or, when they span
  // blocks, in the reader's own line.
  virtual void NewBlock(std::string_view block) = 0;
  // Right after NewBlock of a block with data: an observer that looks for bytes of its own
  // in every block may find the line ends in the same pass, so that the block is read once.
  // It then sets every bit of marks.line_ends and, in marks.wanted, a bit in each line that
  // it must see, and returns true; ReadMarkedLine passes over the lines without one (never
  // the first line of a block, a line that spans blocks or the line after a Seek). A false
  // leaves the marks to the reader, and every line is delivered.
  virtual bool MarkBlock(std::string_view block, LineMarks marks) {
    static_cast<void>(block);
    static_cast<void>(marks);
    return false;
  }

 protected:
  ~BlockObserver() = default;
};

// The byte that ends a line.
enum class LineEnd : char { CarriageReturn = 13, LineFeed = 10 };

// Whether the reader begins a line right after the byte `last`: after the byte that ends its
// lines, and, for lines that end at a carriage return, after the line feed of a CR LF too,
// which it drops. `before_last()` gives the byte before `last` (an optional, none where there
// is none), asked only when the rule needs it: a scan may have to read a block for it.
template <class ByteBefore>
[[nodiscard]] constexpr bool StartsLineAfter(char last, ByteBefore before_last, LineEnd line_end) {
  constexpr char kCarriageReturn = static_cast<char>(LineEnd::CarriageReturn);
  return last == static_cast<char>(line_end) ||
         (line_end == LineEnd::CarriageReturn && last == '\n' && before_last() == kCarriageReturn);
}

// The longest line delivered whole by the DOS rules: 255 characters. A format of longer lines
// gives its own (binkd's, whose lines hold names and paths as long as a host file system's
// many times over).
inline constexpr std::size_t kLongestLine = Line::kCapacity;

class LineReader {
 public:
  // Open: the whole name is used, however long. The buffer's size is the block size of
  // every read (at most 65,535 bytes are used); an empty buffer gives Status 12. Nothing is
  // read yet. The observer, when there is one, must outlive the reader.
  // Lines longer than `longest_line` are cut to it.
  LineReader(platform::Dos& dos, std::string_view name, std::span<char> buffer,
             BlockObserver* observer = nullptr, LineEnd line_end = LineEnd::CarriageReturn,
             std::size_t longest_line = kLongestLine);
  // The same over `source`, which the reader reads from where it stands and never closes;
  // it must outlive the reader. Status is the source's.
  LineReader(platform::Dos& dos, journal::LogSource& source, std::span<char> buffer,
             BlockObserver* observer = nullptr, LineEnd line_end = LineEnd::CarriageReturn,
             std::size_t longest_line = kLongestLine);
  // Close.
  virtual ~LineReader();
  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;

  // The status check, called by the user right after Open. This one accepts any status;
  // the program's log reader reports and ends the run instead.
  virtual void CheckStatus() {}

  // The next line into `line`; true when Status is 0 afterwards. Otherwise `line` holds
  // nothing of use. A Line holds 255 characters: a reader of longer lines is read in place.
  [[nodiscard]] bool ReadLine(Line& line);
  // The same line without copying it: `line` points into the buffer when the line lies whole
  // in one block, else into the reader's own line. It stays valid until the next call.
  [[nodiscard]] bool ReadLineInPlace(std::string_view& line) {
    if (remaining_ > 0) {
      const std::size_t end = LineEndFrom(next_);
      if (end < filled_) {
        DeliverInPlace(end, line);
        return true;
      }
    }
    return ReadLineAcrossBlocks(line);
  }

  // ReadLineInPlace for the next line that the observer's marks want: the lines between are
  // passed over without a look at their bytes. Every line when the observer marks none.
  [[nodiscard]] bool ReadMarkedLine(std::string_view& line) {
    if (every_line_ || line_start_unknown_ || remaining_ == 0) {
      line_start_unknown_ = false;
      return ReadLineInPlace(line);
    }
    // The line of the first wanted mark from Next on starts after the last line end before
    // the mark and ends at the first line end from the mark on: the mark, as a rule in the
    // middle of its line, has that end within the next 64 bits, where a search from the
    // line's start needs a second word for most lines.
    const std::size_t wanted = NextWanted();
    const std::size_t start = LineStartBefore(wanted);
    remaining_ = static_cast<std::uint16_t>(remaining_ - (start - next_));
    next_ = static_cast<std::uint16_t>(start);
    if (wanted < filled_) {
      const std::size_t end = LineEndFrom(wanted);
      if (end < filled_) {
        DeliverInPlace(end, line);
        return true;
      }
    }
    return ReadLineAcrossBlocks(line);
  }

  // The next ReadLine starts at byte `position` of the file.
  void Seek(std::uint64_t position);
  // The next ReadLine starts at byte `position`, which begins a line (the file's first byte,
  // or the one after a line end): of its block only the bytes from it on are read, and a line
  // end stands for those before it, so that the block's observer sees a line start there. The
  // lines are those a reading from the file's start delivers from there on, and the blocks
  // after it are read where that reading reads them. At the end of the data nothing is read,
  // and Position stays at `position`.
  void StartAt(std::uint64_t position);
  // Where the line delivered last, `line`, begins in the file: its first byte, after a line
  // feed the reader dropped before it.
  [[nodiscard]] std::uint64_t LineStart(std::string_view line) const;
  // True when that line is the file's last and its end was not read: a line the mailer may
  // still be writing.
  [[nodiscard]] bool LineUnended() const { return line_unended_; }
  // True when the line delivered last was longer than the longest line and lost its end:
  // what it held beyond it (a sender's address, a file's name) is unknown.
  [[nodiscard]] bool LineCut() const { return line_cut_; }
  // The byte position of the next byte to deliver.
  [[nodiscard]] std::uint64_t Position() const;
  // The size of the file; the reader stays where it was. 0 when the system cannot tell, and
  // for a reader of a source, which knows no size.
  [[nodiscard]] std::uint64_t FileSize();
  void Close();

  // The text for the current Status, at most 80 characters.
  [[nodiscard]] Text<80> StatusText() const;
  // The byte that the next line begins with, when the block in the buffer holds it.
  [[nodiscard]] std::optional<char> NextByte() const {
    if (next_ >= filled_) {
      return std::nullopt;
    }
    return buffer_[next_];
  }
  [[nodiscard]] std::int16_t Status() const { return status_; }
  [[nodiscard]] std::uint64_t BlockNumber() const { return block_number_; }
  // The bytes read from the file so far, for the run's account of what it read.
  [[nodiscard]] std::uint64_t BytesRead() const { return bytes_read_; }
  [[nodiscard]] std::uint16_t BufferSize() const { return buffer_size_; }
  [[nodiscard]] platform::FileHandle Handle() const { return handle_; }

 private:
  static constexpr char kLineFeed = 10;

  // A run of bytes as it goes into a line on its own: without a leading line feed, and cut
  // to the longest line; cut says whether it had to be.
  std::string_view LineOfChunk(std::string_view chunk, bool& cut) const {
    if (!chunk.empty() && chunk.front() == kLineFeed) {
      chunk.remove_prefix(1);
    }
    cut = chunk.size() > longest_line_;
    return chunk.substr(0, longest_line_);
  }
  // The line from Next up to the line end at `end`, within the block, into `line`.
  void DeliverInPlace(std::size_t end, std::string_view& line) {
    const auto length = static_cast<std::uint16_t>(end - next_);
    line = LineOfChunk({buffer_.data() + next_, length}, line_cut_);
    next_ = static_cast<std::uint16_t>(end + 1);
    remaining_ = static_cast<std::uint16_t>(remaining_ - length - 1);
    status_ = kReaderSuccess;
  }
  // The index of the first line end from `from` (below Filled) on, Filled when the block has
  // none left: from the block's marks, a few instructions where a library search costs its
  // call and set-up on every line.
  [[nodiscard]] std::size_t LineEndFrom(std::size_t from) const {
    // The 64 bits from `from` on, across two words: most lines end within them, so the loop
    // below, which mispredicts, seldom runs. The word after the block's last is always 0.
    std::size_t word = from / 64;
    const unsigned shift = from % 64;
    const std::uint64_t ahead =
        (line_ends_[word] >> shift) | ((line_ends_[word + 1] << 1) << (63 - shift));
    if (ahead != 0) {
      return from + static_cast<std::size_t>(std::countr_zero(ahead));
    }
    const std::size_t words = (filled_ + 63) / 64;
    for (++word; word < words; ++word) {  // the bits of the next word before `shift` were 0
      if (line_ends_[word] != 0) {
        return word * 64 + static_cast<std::size_t>(std::countr_zero(line_ends_[word]));
      }
    }
    return filled_;
  }
  // The index of the first wanted mark from Next (below Filled) on, Filled when there is
  // none.
  [[nodiscard]] std::size_t NextWanted() const {
    std::size_t word = next_ / 64;
    std::uint64_t bits = wanted_[word] & (~std::uint64_t{0} << (next_ % 64));
    if (bits == 0) {  // the block's size only counts past Next's word
      const std::size_t words = (filled_ + 63) / 64;
      do {
        if (++word >= words) {
          return filled_;
        }
        bits = wanted_[word];
      } while (bits == 0);
    }
    return std::min<std::size_t>(word * 64 + static_cast<std::size_t>(std::countr_zero(bits)),
                                 filled_);
  }
  // The start of the line that holds byte `at` (from Next to Filled), or Next when that line
  // starts before it: the byte after the last line end from Next on before `at`.
  [[nodiscard]] std::size_t LineStartBefore(std::size_t at) const {
    // The 64 bits before `at`, across two words, the nearest in the top bit: a mark stands
    // near its line's start as a rule, so the loop below seldom runs.
    std::size_t word = at / 64;
    const unsigned shift = at % 64;
    const std::uint64_t before = word == 0 ? 0 : line_ends_[word - 1] >> shift;
    const std::uint64_t behind = ((line_ends_[word] << (63 - shift)) << 1) | before;
    if (behind != 0) {
      return std::max<std::size_t>(next_, at - static_cast<std::size_t>(std::countl_zero(behind)));
    }
    const std::size_t first = next_ / 64;
    while (word > first) {  // the bits of `word` before `at` were 0
      --word;
      if (line_ends_[word] != 0) {
        return std::max<std::size_t>(
            next_, word * 64 + 64 - static_cast<std::size_t>(std::countl_zero(line_ends_[word])));
      }
    }
    return next_;
  }
  // Marks the carriage returns of the block just read, bit i of word i / 64 for byte i.
  void MarkLineEnds();
  [[nodiscard]] bool ReadLineAcrossBlocks(std::string_view& line);
  void AppendChunk(std::string_view chunk);
  // Reads the next block and tells the observer; 0, -1 at the end of the data, or the
  // system's error code. Only the block's bytes from `from` on are read (StartAt).
  [[nodiscard]] std::int16_t FillBuffer(std::uint16_t from = 0);
  [[nodiscard]] std::int16_t ReadBlock(std::uint16_t from);
  // The file's or the source's read and seek.
  [[nodiscard]] platform::DosError ReadBytes(char* into, std::uint32_t count, std::uint32_t& done);
  [[nodiscard]] platform::DosError SeekTo(std::uint64_t position);
  // The buffer of every read, once the file or the source is open.
  void TakeBuffer(std::span<char> buffer);
  // After a failed Seek nothing in the buffer is data of the position sought.
  void ForgetBuffer();

  platform::Dos& dos_;
  journal::LogSource* source_ = nullptr;  // read in place of a file the reader opened
  BlockObserver* observer_;
  char line_end_;
  std::size_t longest_line_;
  platform::FileHandle handle_ = 0;
  std::span<char> buffer_;
  std::uint16_t next_ = 0;
  std::uint16_t buffer_size_ = 0;  // 0 while the reader is not open
  std::uint16_t remaining_ = 0;
  std::uint64_t block_number_ = 0;  // counted from 1; 0 before the first read
  std::uint64_t bytes_read_ = 0;
  std::uint16_t filled_ = 0;
  std::int16_t status_ = kReaderSuccess;
  bool line_cut_ = false;                 // of the line delivered last
  bool line_unended_ = false;             // of the line delivered last
  std::string line_;                      // a line that spans blocks is built here
  std::uint64_t line_start_ = 0;          // where the line built in line_ begins
  std::vector<std::uint64_t> line_ends_;  // the carriage returns of the block, one bit each
  // --- The lines that the observer wants (MarkBlock) ---
  std::vector<std::uint64_t> wanted_;  // one bit each, as line_ends_
  bool every_line_ = true;             // the observer marked none in this block
  bool line_start_unknown_ = false;    // after a Seek: Next may lie within a line
};

}  // namespace kestrane::logscan
