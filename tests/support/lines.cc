/*
 * Joins and splits CR LF text for assertions. SplitCrLf does the cutting; CrLfLines marks an
 * unfinished last line on top of it, AddedLines applies that to the appended tail, and
 * ActivityMessages passes the lines it picks through ActivityMessage.
 */
#include "support/lines.h"

#include <cstddef>

namespace kestrane::testing {

std::string CrLf(const std::vector<std::string>& lines) {
  std::string result;
  for (const std::string& line : lines) {
    result += line;
    result += "\r\n";
  }
  return result;
}

std::vector<std::string> SplitCrLf(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  // A final CR LF leaves at equal to the size, so no extra line follows: "a\r\n\r\n" gives "a" and
  // "".
  while (at < text.size()) {
    const std::size_t end = text.find("\r\n", at);
    if (end == std::string_view::npos) {
      lines.emplace_back(text.substr(at));
      break;
    }
    lines.emplace_back(text.substr(at, end - at));
    at = end + 2;
  }
  return lines;
}

std::vector<std::string> CrLfLines(std::string_view text) {
  std::vector<std::string> lines = SplitCrLf(text);
  if (!text.empty() && !text.ends_with("\r\n")) {
    // back() exists here, because SplitCrLf gives at least one line for a text that is not empty.
    lines.back() += "(no CR LF)";
  }
  return lines;
}

std::vector<std::string> AddedLines(std::string_view before, std::string_view after) {
  if (!after.starts_with(before)) {
    return {"(the log lost its own lines)"};
  }
  return CrLfLines(after.substr(before.size()));
}

std::string ActivityMessage(std::string_view line) {
  // The size comes first, since substr(10, 2) throws on a line shorter than 10. In "! 04:30:31
  // Moved X" the time fills positions 2 to 9 and the blanks 10 and 11, so the message starts at
  // 12.
  if (line.size() < 12 || !line.starts_with("! ") || line.substr(10, 2) != "  ") {
    return "(not an activity line) " + std::string(line);
  }
  return std::string(line.substr(12));
}

std::vector<std::string> ActivityMessages(std::string_view log) {
  std::vector<std::string> messages;
  for (const std::string& line : CrLfLines(log)) {
    if (line.starts_with("! ")) {
      messages.push_back(ActivityMessage(line));
    }
  }
  return messages;
}

std::string JoinedWords(const std::vector<std::string>& words) {
  std::string text;
  for (const std::string& word : words) {
    text += text.empty() ? "" : " ";
    text += word;
  }
  return text;
}

}  // namespace kestrane::testing
