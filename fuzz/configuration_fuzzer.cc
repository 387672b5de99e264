// The configuration reader and the safe list builder on any KESTRANE.CFG: the reader keeps
// exactly the counted lines after SAFELIST, every setting from a keyword line is upper
// case, and the safe list has one entry per line plus six per ARCMAIL line, masks of at
// most 12 characters and nodes of at most 20 without a blank; the check of the lines names
// only lines of the file. A run-time error is a legitimate end only when a read of the file
// was made to fail.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "check/safe_list.h"
#include "fuzz/fuzz_check.h"
#include "main/configuration.h"
#include "main/configuration_check.h"
#include "platform/memory_dos.h"
#include "report/activity_log.h"
#include "run/console.h"
#include "run/run_end.h"
#include "run/settings.h"

namespace kestrane::fuzz {
namespace {

constexpr std::string_view kSwitchFile = "C:\\FUZZ.CFG";
constexpr std::string_view kDefaultFile = "C:\\KESTRANE.CFG";

bool IsBlank(char c) {
  return static_cast<unsigned char>(c) <= 32;
}

std::string Upper(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') {
      c = static_cast<char>(c - 'a' + 'A');
    }
  }
  return upper;
}

bool HasLowerCase(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char c) { return c >= 'a' && c <= 'z'; });
}

// The file's lines by the reading rules: a Ctrl-Z ends the file, CR LF, a lone CR and a LF
// alone end a line, and a line keeps its first 255 characters.
std::vector<std::string> FileLines(std::string_view content) {
  content = content.substr(0, content.find(kestrane::platform::kCtrlZ));
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < content.size()) {
    std::size_t end = at;
    while (end < content.size() && content[end] != '\r' && content[end] != '\n') {
      ++end;
    }
    lines.emplace_back(content.substr(at, std::min<std::size_t>(end - at, 255)));
    at = end;
    if (at < content.size()) {
      at += content.compare(at, 2, "\r\n") == 0 ? 2 : 1;
    }
  }
  return lines;
}

// The keyword of a line: its first word, and when that is its last word, the blanks after
// it too.
std::string Keyword(std::string_view line) {
  const std::size_t start = line.find_first_not_of(' ');
  if (start == std::string_view::npos) {
    return {};
  }
  const std::size_t end = line.find(' ', start);
  if (end == std::string_view::npos || line.find_first_not_of(' ', end) == std::string_view::npos) {
    return std::string(line.substr(start));
  }
  return std::string(line.substr(start, end - start));
}

// The counted lines after the first SAFELIST keyword line.
std::vector<std::string> ExpectedSafeListLines(std::string_view content) {
  const std::vector<std::string> lines = FileLines(content);
  std::vector<std::string> kept;
  bool in_section = false;
  for (const std::string& line : lines) {
    if (in_section) {
      if (std::any_of(line.begin(), line.end(), [](char c) { return !IsBlank(c); })) {
        kept.push_back(line);
      }
    } else if (Upper(Keyword(line)) == "SAFELIST") {
      in_section = true;
    }
  }
  return kept;
}

// An ARCMAIL line: its first word, cut to 12 characters, is ARCMAIL in any letter case.
bool IsArcmailLine(std::string_view line) {
  const std::size_t start = line.find_first_not_of(' ');
  if (start == std::string_view::npos) {
    return false;
  }
  const std::string_view word = line.substr(start, line.find(' ', start) - start);
  return Upper(word.substr(0, 12)) == "ARCMAIL";
}

std::size_t WordCount(std::string_view line) {
  std::size_t words = 0;
  bool between = true;
  for (const char c : line) {
    if (between && c != ' ') {
      ++words;
    }
    between = c == ' ';
  }
  return words;
}

// The sysop's name is taken in upper case; the paths and the mover keep their case as
// written, so each of them stands in the file exactly as it is held.
void CheckSettings(const run::Settings& settings, std::string_view content) {
  FUZZ_REQUIRE(!HasLowerCase(settings.SysopName.view()));
  for (const std::string_view field :
       {settings.InboundDir.view(), settings.BadDir.view(), settings.ExternMove.view(),
        settings.NetPath.view(), settings.LogFile.view()}) {
    FUZZ_REQUIRE(content.find(field) != std::string_view::npos);
  }
  // The format is the one its value names, in any letter case, and only that one.
  const std::string format = Upper(settings.LogFormatValue.view());
  FUZZ_REQUIRE((settings.LogFormat == run::LogFormat::FrontDoor) == (format == "FRONTDOOR"));
  FUZZ_REQUIRE((settings.LogFormat == run::LogFormat::Binkd) == (format == "BINKD"));
  if (settings.ExpressMode) {
    FUZZ_REQUIRE(settings.ExpressTailBytes >= run::kMinimumExpressTailBytes);
    FUZZ_REQUIRE(settings.ExpressTailBytes <= 32767);
  }
}

void CheckSafeList(const run::SafeListLines& lines) {
  check::SafeList safe_list;
  check::BuildSafeList(lines, safe_list);
  std::size_t expected_entries = 0;
  for (const Line& line : lines) {
    expected_entries += IsArcmailLine(line) ? 7 : 1;
  }
  FUZZ_REQUIRE(safe_list.EntryCount() == expected_entries);
  std::size_t entry = 0;
  for (const Line& line : lines) {
    const std::size_t words = WordCount(line);
    const std::size_t entries = IsArcmailLine(line) ? 7 : 1;
    for (std::size_t day = 0; day < entries; ++day) {
      ++entry;
      const check::SafeListEntry& built = safe_list.Entry(entry);
      FUZZ_REQUIRE(built.Mask.size() <= 12);
      FUZZ_REQUIRE(built.Mask.view().find(' ') == std::string_view::npos);
      if (entries == 7) {
        FUZZ_REQUIRE(built.Mask.view() == check::kArcmailMasks[day]);
      }
      // SECURE and CLAIMS after the mask are flags, not nodes.
      const std::size_t flags = (built.Secure ? 1 : 0) + (built.Claims ? 1 : 0);
      FUZZ_REQUIRE(built.NodeCount() == (words == 0 ? 0 : words - 1 - flags));
      for (const Text<20>& node : built.Nodes) {
        FUZZ_REQUIRE(node.size() <= 20);
        FUZZ_REQUIRE(node.view().find(' ') == std::string_view::npos);
        // A node that is a plain address lists that address, but for a session with a
        // password only on a SECURE line.
        if (check::ParseAddress(node.view())) {
          check::Sender sender{{node.str()}};
          const auto number = static_cast<check::EntryNumber>(entry);
          FUZZ_REQUIRE(check::IsListed(safe_list, number, sender) == !built.Secure);
          sender.PasswordProtected = true;
          FUZZ_REQUIRE(check::IsListed(safe_list, number, sender));
        }
      }
    }
  }
  const check::Sender everyone{{"1:2/3"}, true};
  FUZZ_REQUIRE(!check::IsListed(safe_list, 0, everyone));
  FUZZ_REQUIRE(!check::IsListed(
      safe_list, static_cast<check::EntryNumber>(safe_list.EntryCount() + 1), everyone));
}

// The check of the lines names only lines of the file, and judges every node by the same
// words the safe list was built of: the nodes it looks at, cut to 20, are the entry's.
void CheckFindings(const run::Settings& settings, const main::ConfigurationText& text) {
  const std::uint32_t last = text.empty() ? 0 : text.back().Number;
  for (const main::Finding& finding : main::CheckConfigurationLines(settings, text)) {
    FUZZ_REQUIRE(!finding.Line || (*finding.Line >= 1 && *finding.Line <= last));
    FUZZ_REQUIRE(!finding.Text.empty());
  }
  for (const main::ConfigurationLine& line : text) {
    if (!line.InSafeList || !std::any_of(line.Text.view().begin(), line.Text.view().end(),
                                         [](char c) { return !IsBlank(c); })) {
      continue;
    }
    check::SafeList one;
    check::BuildSafeList({line.Text}, one);
    const std::vector<check::NodeWord> words = check::NodeWordsOfLine(line.Text.view());
    FUZZ_REQUIRE(words.size() == one.Entry(1).NodeCount());
    for (std::size_t i = 0; i < words.size(); ++i) {
      FUZZ_REQUIRE(Text<20>(words[i].Node).view() == one.Entry(1).Nodes[i].view());
      FUZZ_REQUIRE(words[i].Node.ends_with(words[i].Written));
    }
  }
}

}  // namespace
}  // namespace kestrane::fuzz

// Input: the text buffer's size, a mode byte (bit 0: name the file with "/C"; bit 1: make
// reads of the file fail after a number of bytes given by the next byte), then the file.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kestrane;
  using namespace kestrane::fuzz;
  Input input(data, size);
  std::vector<char> buffer(BufferSizeOf(input.Byte()));
  const std::uint8_t mode = input.Byte();
  const std::uint8_t fail_after = input.Byte();
  const std::string_view content = input.Rest();
  const bool by_switch = (mode & 1) != 0;
  const bool read_fails = (mode & 2) != 0;

  platform::MemoryDos dos;
  const std::string_view path = by_switch ? kSwitchFile : kDefaultFile;
  dos.AddFile(path, content);
  if (read_fails) {
    dos.FailReadAfter(path, fail_after, platform::kAccessDenied);
  }
  run::Console console(dos);
  run::Settings settings;
  run::SafeListLines lines;
  main::ConfigurationText text;
  report::ActivityLog activity(dos, console, settings);
  try {
    if (by_switch) {
      main::ApplyConfigFile(dos, console, settings, {main::ConfigNamedBy::Switch, "fuzz.cfg"});
    }
    main::ReadConfiguration(dos, console, activity, settings, lines, buffer, &text);
  } catch (const run::RunEnd& end) {
    // Only the failing read may end the run, and it ends it as a run-time error.
    FUZZ_REQUIRE(read_fails && end.RunTimeError);
    CheckSettings(settings, content);
    CheckSafeList(lines);
    return 0;
  }
  CheckSettings(settings, content);
  const std::vector<std::string> expected = ExpectedSafeListLines(content);
  FUZZ_REQUIRE(lines.size() == expected.size());
  for (std::size_t i = 0; i < lines.size(); ++i) {
    FUZZ_REQUIRE(lines[i].view() == expected[i]);
  }
  CheckSafeList(lines);
  CheckFindings(settings, text);
  return 0;
}
