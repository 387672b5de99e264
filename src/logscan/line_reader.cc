#include "logscan/line_reader.h"

#include <algorithm>
#include <functional>
#include <limits>
#include <string>

#include "logscan/byte_search.h"
#include "text/text_ops.h"

namespace kestrane::logscan {

namespace {

using platform::kCtrlZ;
// Handles 0 to 4 are the system's standard devices, which a reader never closes.
constexpr platform::FileHandle kLastDeviceHandle = 4;

// A system error code as the reader keeps it: the same 16 bits, read as signed.
std::int16_t StatusOf(platform::DosError error) {
  return static_cast<std::int16_t>(error);
}

}  // namespace

LineReader::LineReader(platform::Dos& dos, std::string_view name, std::span<char> buffer,
                       BlockObserver* observer, LineEnd line_end, std::size_t longest_line)
    : dos_(dos),
      observer_(observer),
      line_end_(static_cast<char>(line_end)),
      longest_line_(longest_line) {
  if (buffer.empty()) {
    status_ = kReaderBufferSizeZero;
    return;
  }
  // The whole name: a cut one could open another file, an old log left at the shorter name.
  platform::FileHandle handle = 0;
  const platform::DosError error = dos_.Open(name, platform::OpenMode::Read, handle);
  if (error != platform::kNoError) {
    status_ = StatusOf(error);
    return;
  }
  handle_ = handle;
  TakeBuffer(buffer);
}

LineReader::LineReader(platform::Dos& dos, journal::LogSource& source, std::span<char> buffer,
                       BlockObserver* observer, LineEnd line_end, std::size_t longest_line)
    : dos_(dos),
      source_(&source),
      observer_(observer),
      line_end_(static_cast<char>(line_end)),
      longest_line_(longest_line) {
  if (buffer.empty()) {
    status_ = kReaderBufferSizeZero;
    return;
  }
  if (source.Status() != platform::kNoError) {
    status_ = StatusOf(source.Status());
    return;
  }
  TakeBuffer(buffer);
}

void LineReader::TakeBuffer(std::span<char> buffer) {
  const std::size_t size =
      std::min<std::size_t>(buffer.size(), std::numeric_limits<std::uint16_t>::max());
  buffer_ = buffer.first(size);
  buffer_size_ = static_cast<std::uint16_t>(size);
  line_ends_.assign((size + 63) / 64 + 1, 0);  // and the word after the last, always 0
  wanted_.assign(line_ends_.size(), 0);
}

LineReader::~LineReader() {
  Close();
}

void LineReader::Close() {
  if (buffer_size_ == 0) {
    return;
  }
  const platform::FileHandle handle = handle_;
  handle_ = 0;
  buffer_ = {};
  next_ = buffer_size_ = remaining_ = filled_ = 0;
  block_number_ = 0;
  status_ = kReaderSuccess;
  if (handle > kLastDeviceHandle) {
    // The file was only read: a failing close loses nothing, and nobody could act on it.
    static_cast<void>(dos_.Close(handle));
  }
}

platform::DosError LineReader::ReadBytes(char* into, std::uint32_t count, std::uint32_t& done) {
  if (source_ != nullptr) {
    return source_->Read(into, count, done);
  }
  return dos_.Read(handle_, into, count, done);
}

platform::DosError LineReader::SeekTo(std::uint64_t position) {
  if (source_ != nullptr) {
    return source_->Seek(position);
  }
  std::int64_t reached = 0;
  return dos_.Seek(handle_, static_cast<std::int64_t>(position), platform::SeekOrigin::Start,
                   reached);
}

std::int16_t LineReader::FillBuffer(std::uint16_t from) {
  const std::int16_t status = ReadBlock(from);
  const std::string_view block =
      status == kReaderSuccess ? std::string_view(buffer_.data(), filled_) : std::string_view();
  if (observer_ != nullptr) {
    observer_->NewBlock(block);
  }
  if (status == kReaderSuccess) {
    const std::size_t words = (filled_ + 63) / 64;
    every_line_ = observer_ == nullptr ||
                  !observer_->MarkBlock(
                      block, {std::span(line_ends_).first(words), std::span(wanted_).first(words)});
    if (every_line_) {
      MarkLineEnds();
    }
    line_ends_[words] = 0;
  }
  return status;
}

std::int16_t LineReader::ReadBlock(std::uint16_t from) {
  std::uint32_t done = 0;
  const std::uint32_t count = buffer_size_ - from;
  const platform::DosError error = ReadBytes(buffer_.data() + from, count, done);
  if (error != platform::kNoError) {
    return StatusOf(error);
  }
  done = std::min(done, count);
  bytes_read_ += done;
  if (done == 0) {
    return kReaderEndOfFile;
  }
  ++block_number_;
  // The buffer holds the new block from here on: nothing of the old one is delivered, and
  // Position counts from the new block's start even when it turns out to hold no data (a
  // last block of a Ctrl-Z alone), so it never passes the end of the file.
  next_ = remaining_ = 0;
  // The bytes before `from` belong to lines that end before it: line ends stand for them.
  std::fill_n(buffer_.data(), from, line_end_);
  done += from;
  // The end-of-file mark of DOS text files: it ends every read in which it is the last byte.
  if (buffer_[done - 1] == kCtrlZ) {
    --done;
  }
  filled_ = static_cast<std::uint16_t>(done);
  return filled_ == 0 ? kReaderEndOfFile : kReaderSuccess;
}

void LineReader::MarkLineEnds() {
  std::size_t at = 0;
  for (; at + 64 <= filled_; at += 64) {
    line_ends_[at / 64] = ByteMarks(buffer_.data() + at, line_end_);
  }
  if (at < filled_) {  // the last bytes, without reading past the data
    std::uint64_t marks = 0;
    for (std::size_t i = at; i < filled_; ++i) {
      marks |= static_cast<std::uint64_t>(buffer_[i] == line_end_) << (i - at);
    }
    line_ends_[at / 64] = marks;
    at += 64;
  }
  line_ends_[at / 64] = 0;
}

void LineReader::AppendChunk(std::string_view chunk) {
  bool cut = false;
  const std::string_view run = LineOfChunk(chunk, cut);
  const std::size_t room = longest_line_ - std::min(line_.size(), longest_line_);
  line_cut_ = line_cut_ || cut || run.size() > room;
  line_.append(run.substr(0, room));
}

bool LineReader::ReadLineAcrossBlocks(std::string_view& line) {
  line_.clear();
  line_cut_ = false;
  line_unended_ = false;
  line_start_ = Position();
  if (remaining_ > 0) {  // the start of a line without its carriage return in this block
    AppendChunk({buffer_.data() + next_, remaining_});
    next_ = filled_;
    remaining_ = 0;
  }
  for (;;) {
    const std::int16_t filled = FillBuffer();
    if (filled != kReaderSuccess) {
      if (filled == kReaderEndOfFile && !line_.empty()) {
        // A last line without a carriage return counts like any other.
        remaining_ = 0;
        next_ = filled_;
        status_ = kReaderSuccess;
        line_unended_ = true;
        line = line_;
        return true;
      }
      status_ = filled;
      return false;
    }
    next_ = 0;
    remaining_ = filled_;
    const std::string_view block(buffer_.data(), filled_);
    const std::size_t end = block.find(line_end_);
    if (end != std::string_view::npos) {
      AppendChunk(block.substr(0, end));
      next_ = static_cast<std::uint16_t>(end + 1);
      remaining_ = static_cast<std::uint16_t>(filled_ - end - 1);
      status_ = kReaderSuccess;
      line = line_;
      return true;
    }
    AppendChunk(block);
    next_ = filled_;
    remaining_ = 0;
  }
}

bool LineReader::ReadLine(Line& line) {
  std::string_view found;
  if (!ReadLineInPlace(found)) {
    return false;
  }
  line = found;
  return true;
}

std::uint64_t LineReader::Position() const {
  if (block_number_ == 0) {
    return 0;
  }
  return (block_number_ - 1) * buffer_size_ + next_;
}

void LineReader::ForgetBuffer() {
  filled_ = remaining_ = next_ = 0;
}

void LineReader::Seek(std::uint64_t position) {
  if (buffer_size_ == 0) {
    status_ = kReaderDivideByZero;
    return;
  }
  const std::uint64_t block = position / buffer_size_;
  const auto offset = static_cast<std::uint16_t>(position % buffer_size_);
  line_start_unknown_ = true;
  const bool block_in_buffer = block_number_ == block + 1 && filled_ != 0;
  if (!block_in_buffer) {
    block_number_ = block;
    const platform::DosError error = SeekTo(block * buffer_size_);
    if (error != platform::kNoError) {
      status_ = StatusOf(error);
      ForgetBuffer();
      return;
    }
    status_ = FillBuffer();
    if (status_ != kReaderSuccess) {
      ForgetBuffer();
      if (block_number_ == block) {
        // Nothing was read: the reader stands at the start of the block sought, where the
        // file is. Position must say so, or FileSize, which seeks back to Position, would
        // take it back into the block before and deliver that block again.
        next_ = buffer_size_;
      }
      return;
    }
  }
  if (offset >= filled_) {
    // Nothing of this block is delivered any more: the next line comes from the file.
    status_ = kReaderPastEndOfFile;
    remaining_ = 0;
    next_ = filled_;
    return;
  }
  remaining_ = static_cast<std::uint16_t>(filled_ - offset);
  next_ = offset;
  status_ = kReaderSuccess;
}

void LineReader::StartAt(std::uint64_t position) {
  if (buffer_size_ == 0) {
    status_ = kReaderDivideByZero;
    return;
  }
  const std::uint64_t block = position / buffer_size_;
  const auto from = static_cast<std::uint16_t>(position % buffer_size_);
  line_start_unknown_ = true;
  line_unended_ = false;
  if (const platform::DosError error = SeekTo(position); error != platform::kNoError) {
    status_ = StatusOf(error);
    ForgetBuffer();
    return;
  }
  block_number_ = block;
  status_ = FillBuffer(from);
  if (status_ == kReaderSuccess) {
    next_ = from;
    remaining_ = static_cast<std::uint16_t>(filled_ - from);
    return;
  }
  ForgetBuffer();
  if (status_ == kReaderEndOfFile) {
    // Nothing follows: the reader stands at `position`, with nothing left in its block.
    block_number_ = block + 1;
    next_ = filled_ = from;
  }
}

std::uint64_t LineReader::LineStart(std::string_view line) const {
  const char* const begin = buffer_.data();
  const std::less_equal<const char*> not_after;
  if (block_number_ == 0 || begin == nullptr || !not_after(begin, line.data()) ||
      !not_after(line.data(), begin + filled_)) {
    return line_start_;  // built in line_, across blocks
  }
  std::uint64_t at = static_cast<std::uint64_t>(line.data() - begin);
  if (line_end_ != kLineFeed && at > 0 && begin[at - 1] == kLineFeed) {
    --at;  // the line feed that began its run, which the reader dropped
  }
  return (block_number_ - 1) * buffer_size_ + at;
}

std::uint64_t LineReader::FileSize() {
  if (source_ != nullptr) {
    return 0;
  }
  const std::uint64_t position = Position();
  std::int64_t size = 0;
  if (buffer_size_ != 0) {
    const platform::DosError error = dos_.Seek(handle_, 0, platform::SeekOrigin::End, size);
    if (error != platform::kNoError) {
      status_ = StatusOf(error);
      size = 0;
    }
  }
  filled_ = 0;  // so that the Seek reads the block again
  Seek(position);
  return size < 0 ? 0 : static_cast<std::uint64_t>(size);
}

Text<80> LineReader::StatusText() const {
  switch (status_) {
    case kReaderSuccess:
      return "Success";
    case kReaderEndOfFile:
      return "End Of File.";
    case platform::kFileNotFound:
      return "File not found.";
    case platform::kPathNotFound:
      return "Path not found.";
    case platform::kTooManyOpenFiles:
      return "Too many files opened.";
    case platform::kAccessDenied:
      return "File access denied.";
    case platform::kInvalidHandle:
      return "Invalid file handle.";
    case kReaderPastEndOfFile:
      return "Attempted to read past End Of File.";
    case 101:
      return "Disk write error.";
    case 102:
      return "File not assigned.";
    case 103:
      return "File not opened.";
    case 104:
      return "File not open for input.";
    case kReaderDivideByZero:
      return "Divide by zero.  Buffersize = 0?";
    default: {
      Text<80> text = "IOerror ";
      text += text::IntToText(static_cast<std::uint16_t>(status_));
      return text;
    }
  }
}

}  // namespace kestrane::logscan
