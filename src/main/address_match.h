// --match: which safe-list lines would let a system with a given address send their files.
// A line accepts the address when one of its nodes does (the rules of check/safe_list.h); a
// SECURE line accepts it only in a password-protected session, which the answer says.
//
// An ARCMAIL line is one line, however many entries it makes. A list that accepts the address
// nowhere gives no lines.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "check/safe_list.h"
#include "run/settings.h"

namespace kestrane::main {

struct MatchedLine {
  std::size_t LineNumber = 0;  // in the configuration file, from 1
  std::string Text;            // the line as written, without blanks around it
  bool Secure = false;         // only in a password-protected session
};

// The lines, in their order, whose entries accept address. line_numbers holds the file's
// line number of every line of lines; a line without one shows 0.
[[nodiscard]] std::vector<MatchedLine> MatchingLines(const check::SafeList& safe_list,
                                                     const run::SafeListLines& lines,
                                                     const std::vector<std::size_t>& line_numbers,
                                                     std::string_view address);

// "Line 12: *.TIC SECURE 2:251/5 (password-protected sessions only)", or for a line
// without SECURE "Line 14: *.PKT 2:250/* (any session)".
[[nodiscard]] std::string MatchedLineText(const MatchedLine& line);

}  // namespace kestrane::main
