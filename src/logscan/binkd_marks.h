// The marks of a binkd log's block (BlockObserver::MarkBlock): its line feeds, and a byte of
// every line that may meet a session rule, found in one pass over the block's bytes, so that
// the reader passes over the other lines (about two in three) without delivering them.
//
// A line that meets a rule is one of two shapes, each with bytes that show in the pass
// without knowing where its message starts:
//   - a keyword's message ("incoming session with", "outgoing session with", "call to",
//     "addr: ", "pwd protected session", "rcvd: ", "done ("): the message follows "] ", so
//     its second byte is marked where the bytes after a "]" may be a keyword's: the blank
//     and one of the keywords' few second letters (taken from the parser's own texts, as
//     every byte the pass looks for is), or with AVX2 the third and the tenth byte of one
//     keyword;
//   - a stored file, "NAME -> PATH": every ">" is marked, which few other lines hold.
// Both stand in every such line, however its PID or its name is spelt, so no line to which
// ParseBinkdLine gives a kind goes unmarked; lines that merely look alike (without AVX2,
// "incoming from" and the master process's "rc(PID)=0") are delivered too, and the parser
// tells them apart.
#pragma once

#include <span>
#include <string_view>

#include "logscan/byte_search.h"
#include "logscan/line_reader.h"

namespace kestrane::logscan {

// Sets every bit of marks.line_ends where the block holds a line feed, and in marks.wanted a
// bit within each line that may meet a rule (see above); no bit past the block's data. Both
// spans hold a word for every 64 bytes of the block begun. By the form `kernel` (see
// ResolvedKernel in byte_search.h): byte by byte, 16 bytes at a time or 32, with the closer
// keyword test.
void MarkBinkdBlock(std::string_view block, LineMarks marks, Kernel kernel = Kernel::Widest);

}  // namespace kestrane::logscan
