// The configuration: the file that "/C" or --config names, the search for the default
// KESTRANE.CFG, and the reading of the file into Settings and SafeListLines.
//
// At the edges: a missing default file ends the run with exit code 10 (after its console
// block and activity line), a missing "/C" file with exit code 0 (a missing --config file
// with 66); a file that is found but
// cannot be opened or read ends the run with the DOS error code as a run-time error. Nothing
// is said about a line that is no keyword line or a value that is no number: the line has no
// effect, the number reads as 0. Lines end at CR LF, at a lone CR and at a LF alone (a file
// edited on the host); a Ctrl-Z ends the file; at most 255 characters of a line are read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "main/options.h"
#include "platform/dos.h"
#include "report/activity_log.h"
#include "run/console.h"
#include "run/settings.h"

namespace kestrane::main {

// The days of a JOURNAL_DAYS value: a whole number from 0 to 32767, written in digits only;
// none for any other text.
[[nodiscard]] std::optional<std::int32_t> JournalDaysOf(std::string_view value);

// The console line that a named configuration file puts first: the run's blank line, or
// none for the register's commands, whose output is a tool's (no banner, no blank line).
enum class LeadingLine : std::uint8_t { Blank, None };

// Takes the file that the command line names as the file to read, as written (the host tells
// "kestrane.cfg" from "KESTRANE.CFG"), without looking for it; the default changes nothing.
void NameConfigFile(run::Settings& settings, const ConfigFileChoice& choice);

// Takes the file that the command line names and finds it, in the current directory and along
// PATH. A file that is not found ends the run: with exit code 0 for "/C", on which old batch
// files rely, and 66 for --config, on which no caller relies. The default file is looked for
// when it is read.
void ApplyConfigFile(platform::Dos& dos, run::Console& console, run::Settings& settings,
                     const ConfigFileChoice& choice, LeadingLine leading = LeadingLine::Blank);

// One line of the configuration file as the reader split it (at most 255 characters, as
// written), numbered from 1, so that the configuration check can point at it.
struct ConfigurationLine {
  std::uint32_t Number = 0;
  Line Text;
  bool InSafeList = false;  // it follows the "SAFELIST" line
};
using ConfigurationText = std::vector<ConfigurationLine>;

// Fills settings and lines from the configuration file, reading through buffer (the
// program's one text buffer, free again when this returns). With text, every line read is
// also kept there as it stands; what the run takes from the file is the same either way.
void ReadConfiguration(platform::Dos& dos, run::Console& console, report::ActivityLog& activity,
                       run::Settings& settings, run::SafeListLines& lines, std::span<char> buffer,
                       ConfigurationText* text = nullptr);
// The same, and for each of the lines its line number in the file, from 1.
void ReadConfiguration(platform::Dos& dos, run::Console& console, report::ActivityLog& activity,
                       run::Settings& settings, run::SafeListLines& lines,
                       std::vector<std::size_t>& line_numbers, std::span<char> buffer,
                       ConfigurationText* text = nullptr);

}  // namespace kestrane::main
