// The marks of a binkd log's block (BlockObserver::MarkBlock): its line feeds, and a byte of
// every line that may meet a session rule, found in one pass over the block's bytes, so that
// the reader passes over the other lines (about two in three) without delivering them.
//
// A line that meets a rule is one of two shapes, each with bytes that show in the pass
// without knowing where its message starts:
//   - a keyword's message ("incoming session with", "outgoing session with", "call to",
//     "addr: ", "pwd protected session", "rcvd: ", "done ("): the message follows "] ", so
//     its second byte is marked where the bytes after a "]" may be a keyword's: the blank
//     and one of the keywords' few second letters (n, u, a, d, w, c, o), or with AVX2 the
//     third and the tenth byte of one keyword;
//   - a stored file, "NAME -> PATH": every ">" is marked, which few other lines hold.
// Both stand in every such line, however its PID or its name is spelt, so no line to which
// ParseBinkdLine gives a kind goes unmarked; lines that merely look alike (without AVX2,
// "incoming from" and the master process's "rc(PID)=0") are delivered too, and the parser
// tells them apart.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "logscan/line_reader.h"

namespace kestrane::logscan {

// The forms of the pass: byte by byte, 16 bytes at a time (SSE2) and 32 (AVX2, with the
// closer keyword test). The scan takes the widest the machine has; a test names each, so
// that every form is proven against the rules on a machine that has it.
enum class MarksKernel : std::uint8_t { Widest, Bytes, Sse2, Avx2 };
[[nodiscard]] bool HasMarksKernel(MarksKernel kernel);

// Sets every bit of marks.line_ends where the block holds a line feed, and in marks.wanted a
// bit within each line that may meet a rule (see above); no bit past the block's data. Both
// spans hold a word for every 64 bytes of the block begun. A kernel the machine lacks is
// taken as the widest.
void MarkBinkdBlock(std::string_view block, LineMarks marks,
                    MarksKernel kernel = MarksKernel::Widest);

}  // namespace kestrane::logscan
