// The line reader's rules (logscan/line_reader.h) worked out byte by byte, as plainly as they
// can be said: what a LineReader must deliver from a file, whatever its marks, its block
// passes and its buffers do. FrontDoor's scan comparisons and the reader fuzzer hold the
// reader to it. Header only and free of the test framework.
#pragma once

#include <cstddef>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "logscan/line_reader.h"
#include "platform/dos.h"

namespace kestrane::testing {

// A line as the reader delivers it, and whether it had to be cut.
struct PlainLine {
  std::string text;
  bool cut = false;
  friend bool operator==(const PlainLine&, const PlainLine&) = default;
};

// The lines that a reader of blocks of `block_size` bytes, whose lines end at `line_end` and
// are delivered whole up to `longest` characters, delivers from the byte `from` on (a Seek to
// it when it is not 0), up to its first failed read or `most` lines:
//   - a Ctrl-Z as the last byte of a block read is no data; a read of nothing else ends the
//     lines when none is pending, and else ends the pending one;
//   - a line feed that begins a run of bytes (after a line end, at a block's start) is
//     dropped;
//   - a longer line is cut to `longest` and tells so; a last line without its end counts.
[[nodiscard]] inline std::vector<PlainLine> PlainReaderLines(
    std::string_view file, std::size_t block_size,
    logscan::LineEnd line_end = logscan::LineEnd::CarriageReturn,
    std::size_t longest = logscan::kLongestLine, std::size_t from = 0,
    std::size_t most = std::numeric_limits<std::size_t>::max()) {
  const char end_byte = static_cast<char>(line_end);
  std::vector<PlainLine> lines;
  std::size_t file_at = 0;
  std::string_view block;
  std::size_t next = 0;
  PlainLine line;
  const auto read_block = [&] {
    block = file.substr(file_at, block_size);
    file_at += block.size();
    if (!block.empty() && block.back() == platform::kCtrlZ) {
      block.remove_suffix(1);
    }
    next = 0;
  };
  if (from != 0) {
    file_at = from / block_size * block_size;
    read_block();
    if (from % block_size >= block.size()) {
      return lines;  // a failed Seek: no line is delivered
    }
    next = from % block_size;
  }
  const auto append = [&line, longest](std::string_view run) {
    if (!run.empty() && run.front() == '\n') {
      run.remove_prefix(1);
    }
    const std::size_t room = longest - std::min(line.text.size(), longest);
    line.cut = line.cut || run.size() > room;
    line.text += run.substr(0, room);
  };
  const auto deliver = [&lines, &line] {
    lines.push_back(line);
    line = {};
  };
  while (lines.size() < most) {
    const std::size_t end = block.find(end_byte, next);
    if (end != std::string_view::npos) {
      append(block.substr(next, end - next));
      next = end + 1;
      deliver();
      continue;
    }
    append(block.substr(std::min(next, block.size())));
    if (file_at >= file.size()) {
      break;
    }
    read_block();
    if (block.empty()) {
      if (line.text.empty()) {
        return lines;
      }
      deliver();
    }
  }
  if (!line.text.empty() && lines.size() < most) {
    deliver();
  }
  return lines;
}

// The lines that a reader begun at `start` by StartAt delivers, where `start` begins a line
// (the file's first byte, or the one after a line end): those that a reading of the whole
// file delivers from there on. A Ctrl-Z that ends a block's read is no data: a line begun at
// it begins at the next block.
[[nodiscard]] inline std::vector<PlainLine> PlainReaderLinesFrom(
    std::string_view file, std::size_t block_size, logscan::LineEnd line_end, std::size_t longest,
    std::size_t start, std::size_t most = std::numeric_limits<std::size_t>::max()) {
  const bool dropped_mark = start < file.size() && file[start] == platform::kCtrlZ &&
                            ((start + 1) % block_size == 0 || start + 1 == file.size());
  return PlainReaderLines(file, block_size, line_end, longest, dropped_mark ? start + 1 : start,
                          most);
}

}  // namespace kestrane::testing
