// The native command line: options in the host's manner before the DOS-style argument,
// `kestrane [OPTIONS] [/Cfile | NAME]`. An argument that begins with "-" is an option, never
// a name to look up (no FidoNet name begins with "-"), and so is "/?". The first argument
// that is no option is the DOS-style argument, which keeps its meaning and exit codes;
// whatever follows it is ignored, as it always was.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrane::main {

// What the options asked for; the driver reads it.
struct Options {
  bool Help = false;     // --help, -h, /?
  bool Version = false;  // --version, -V
  // --config FILE, --config=FILE: the configuration file as written, letter case kept.
  std::optional<std::string> ConfigFile;
  bool CheckConfig = false;  // --check-config
  bool DryRun = false;       // --dry-run
  bool Json = false;         // --json
  bool Summary = false;      // --summary
  // --- The quarantine register ---
  bool Quarantine = false;             // --quarantine: the register's list
  std::optional<std::string> Release;  // --release NAME
  bool Purge = false;                  // --purge, with --older-than DAYS
  std::optional<std::int32_t> OlderThanDays;
  // --match ADDRESS: the safe-list lines that accept a full address, zone:net/node.point@domain.
  std::optional<std::string> Match;
  // --claims FILE: what the file says about its own sender; no configuration is read.
  std::optional<std::string> Claims;
  // The DOS-style argument and whatever follows it, as given; only the first counts.
  std::vector<std::string> DosArguments;
};

// The options, or the complaint for standard error (one line without its line end).
struct ParsedCommandLine {
  Options Parsed;
  std::string Error;  // empty when the command line is sound
};

// --quarantine, --release or --purge: a command on the register instead of a check.
[[nodiscard]] bool IsRegisterCommand(const Options& options);

// "/C" or "/c" begins the DOS-style configuration switch.
[[nodiscard]] bool IsConfigSwitch(std::string_view argument);

// How the command line names the configuration file.
enum class ConfigNamedBy : std::uint8_t {
  Default,  // by nothing: KESTRANE.CFG, looked for in the current directory and along PATH
  Switch,   // "/Cname" as the DOS-style argument
  Option,   // --config FILE
};

struct ConfigFileChoice {
  ConfigNamedBy By = ConfigNamedBy::Default;
  std::string Name;  // as written, letter case kept; empty for the default
};

// The configuration file that the options and the DOS-style argument name, chosen here once
// for every mode (a command line that names it both ways is refused by ParseCommandLine).
[[nodiscard]] ConfigFileChoice ConfigFileOf(const Options& options);

// arguments: the command-line arguments after the program name.
[[nodiscard]] ParsedCommandLine ParseCommandLine(const std::vector<std::string>& arguments);

// The usage text of --help, one line per element.
[[nodiscard]] std::vector<std::string> UsageLines();

// The line --version writes.
[[nodiscard]] std::string VersionLine();

}  // namespace kestrane::main
