// Texts of CR LF lines, as the console, the logs and the configuration files hold them:
// joined from a list of lines and split back into one.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kestrane::testing {

// "a\r\nb\r\n" from {"a", "b"}.
[[nodiscard]] std::string CrLf(const std::vector<std::string>& lines);
// The lines of text, each without its CR LF; a last line without one is kept as it stands.
[[nodiscard]] std::vector<std::string> SplitCrLf(std::string_view text);
// The same, but a last line without its CR LF is marked "(no CR LF)", so that an assertion
// on the lines also tells a missing line end.
[[nodiscard]] std::vector<std::string> CrLfLines(std::string_view text);

// The lines that were appended to a text that held `before`, as CrLfLines gives them; a
// text that no longer begins with `before` gives "(the log lost its own lines)".
[[nodiscard]] std::vector<std::string> AddedLines(std::string_view before, std::string_view after);

// "! 04:30:31  Moved X" gives "Moved X": an activity line of the program without its time.
// Any other line gives "(not an activity line) " and the line.
[[nodiscard]] std::string ActivityMessage(std::string_view line);
// The messages of the program's activity lines (those that begin with "! ") in a log, in
// order, each as ActivityMessage gives it.
[[nodiscard]] std::vector<std::string> ActivityMessages(std::string_view log);

// The words joined by single blanks: a command line, to name a case by.
[[nodiscard]] std::string JoinedWords(const std::vector<std::string>& words);

}  // namespace kestrane::testing
