#include "main/address_match.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "text/text_ops.h"

namespace kestrane::main {

std::vector<MatchedLine> MatchingLines(const check::SafeList& safe_list,
                                       const run::SafeListLines& lines,
                                       const std::vector<std::size_t>& line_numbers,
                                       std::string_view address) {
  // The question is whether a line can accept the address at all, so the session is taken
  // as protected; a SECURE line then says that it needs one.
  const check::Sender sender{{std::string(address)}, true};
  std::vector<MatchedLine> matched;
  std::size_t last_line = 0;  // the entries of one ARCMAIL line follow each other
  for (std::size_t number = 1; number <= safe_list.EntryCount(); ++number) {
    const check::SafeListEntry& entry = safe_list.Entry(number);
    if (entry.ListLine == last_line || entry.ListLine < 1 || entry.ListLine > lines.size() ||
        !check::IsListed(safe_list, static_cast<check::EntryNumber>(number), sender)) {
      continue;
    }
    last_line = entry.ListLine;
    const std::size_t index = entry.ListLine - 1;
    matched.push_back({index < line_numbers.size() ? line_numbers[index] : 0,
                       text::TrimBlanks(lines[index]).str(), entry.Secure});
  }
  return matched;
}

std::string MatchedLineText(const MatchedLine& line) {
  std::string text = "Line ";
  text += std::to_string(line.LineNumber);
  text += ": ";
  text += line.Text;
  text += line.Secure ? " (password-protected sessions only)" : " (any session)";
  return text;
}

}  // namespace kestrane::main
