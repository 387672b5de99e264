// The configuration check: the configuration read as a run reads it, and the system it
// describes looked at as the run would meet it, with every mistake that would stop a run,
// leave files unchecked or do what the sysop did not mean told as a finding on one line.
//
// Errors are what makes a run fail or lets it quarantine everything: a directory or log
// setting that is empty, missing, of the wrong kind or without the rights the run needs; an
// external mover that is not there or may not be run; a drive letter whose host mapping is
// missing; a log whose lines have another format's shape; a configuration without a safe list; a
// safe-list line whose mask matches no name or a node that can match no sender, which is written
// otherwise than the list reads nodes. Warnings are lines that do not mean what they seem to: a
// misspelt keyword, blanks at the end of a keyword line, words after a value, a mask given twice, a
// node longer than the part of it that counts, MOVE_UNLISTED with a binkd log, a quarantine on
// another file system than the inbound (moves copy) or the inbound itself.
//
// The check touches no file: it reads the configuration and asks the platform about
// entries, rights, file systems and drives. An empty text gives no findings.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "main/configuration.h"
#include "platform/dos.h"
#include "report/activity_log.h"
#include "run/console.h"
#include "run/settings.h"

namespace kestrane::main {

enum class Severity : std::uint8_t { Error, Warning };

struct Finding {
  std::string File;                   // the configuration file's name as the run found it
  std::optional<std::uint32_t> Line;  // none where no line of the file is to blame
  Severity Level = Severity::Error;
  std::string Text;
};

// "FILE:LINE: error: TEXT", or "FILE: warning: TEXT" where no line applies.
[[nodiscard]] std::string FindingLine(const Finding& finding);
// "N errors, M warnings", each word in the singular for one.
[[nodiscard]] std::string CountsLine(const std::vector<Finding>& findings);
[[nodiscard]] bool HasError(const std::vector<Finding>& findings);

// The keyword of the configuration nearest to word (an upper-case text), by the number of
// letters to insert, delete, change or swap; the first in the keyword table on a tie.
[[nodiscard]] std::string_view NearestKeyword(std::string_view word);

// The findings of the lines alone: the keyword lines and the safe-list lines. No DOS call.
[[nodiscard]] std::vector<Finding> CheckConfigurationLines(const run::Settings& settings,
                                                           const ConfigurationText& text);

// The findings of the lines and of the system the settings describe, lines first.
[[nodiscard]] std::vector<Finding> CheckConfiguration(platform::Dos& dos,
                                                      const run::Settings& settings,
                                                      const ConfigurationText& text);

// The warnings an ordinary run writes to standard error before its inbound scan: those of
// the lines, a node that can match no sender among them (the run compares it all the same),
// and where INBOUND and BAD_DIR both exist, their file systems. Asks the platform nothing
// that a test machine records as a call.
[[nodiscard]] std::vector<Finding> ConfigurationWarnings(platform::Dos& dos,
                                                         const run::Settings& settings,
                                                         const ConfigurationText& text);

struct ConfigurationCheck {
  bool FileRead = false;  // the configuration file was found and read
  std::vector<Finding> Findings;
};

// The whole check: the configuration file found as a run finds it (settings name it; along
// PATH as well), read as a run reads it into settings, and checked. A file that is not
// found is the one finding, an error without a line. A file that is found but cannot be
// read ends the run as a run-time error, as it would end a run.
[[nodiscard]] ConfigurationCheck CheckConfigurationFile(platform::Dos& dos, run::Console& console,
                                                        report::ActivityLog& activity,
                                                        run::Settings& settings,
                                                        std::span<char> buffer);

// For a run whose log scan named no file: when the log's last MiB holds lines and none of the
// configured format's shape, the warning of it at the LOGFILE line, which names the format
// the lines do have ("LOGFILE looks like a binkd log: set LOG_FORMAT BINKD"); none else. The
// log is read through buffer.
[[nodiscard]] std::optional<Finding> LogShapeFinding(platform::Dos& dos,
                                                     const run::Settings& settings,
                                                     const ConfigurationText& text,
                                                     std::span<char> buffer);

// One line per finding, then the counts line.
void WriteFindings(run::Console& console, const std::vector<Finding>& findings);

}  // namespace kestrane::main
