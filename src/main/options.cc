#include "main/options.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <sstream>
#include <string_view>

#include "check/safe_list.h"
#include "run/settings.h"
#include "text/text_ops.h"

namespace kestrane::main {

namespace {

constexpr std::string_view kSeeHelp = " (see kestrane --help)";

// The usage line names the DOS-style argument beside the options, which CLI11 does not see.
class UsageFormatter : public CLI::Formatter {
 public:
  std::string make_usage(const CLI::App* /*app*/, std::string /*name*/) const override {
    return "Usage: kestrane [OPTIONS] [/Cfile | NAME]\n";
  }
};

void Describe(CLI::App& app, Options& options) {
  // --help is an ordinary flag here: the run writes the usage itself, through its console.
  app.set_help_flag();
  app.formatter(std::make_shared<UsageFormatter>());
  app.add_flag("-h,--help", options.Help, "Show this help and end")->disable_flag_override();
  app.add_flag("-V,--version", options.Version, "Show the name and version and end")
      ->disable_flag_override();
  app.add_option("--config", options.ConfigFile,
                 "The configuration file, as /Cfile names it; also for the origin query")
      ->type_name("FILE");
  app.add_flag("--check-config", options.CheckConfig,
               "Check the configuration and the system it describes, touch no file; exit 78 "
               "when something is wrong")
      ->disable_flag_override();
  app.add_flag("--dry-run", options.DryRun,
               "Check and tell every decision, but move, rename, log and store nothing")
      ->disable_flag_override();
  app.add_flag("--json", options.Json,
               "Write one JSON document on standard output in place of the console lines, "
               "which it holds in \"messages\"")
      ->disable_flag_override();
  app.add_flag("--summary", options.Summary,
               "End with one line that counts the files checked, kept and quarantined")
      ->disable_flag_override();
  // --- The quarantine register ---
  app.add_flag("--quarantine", options.Quarantine,
               "List the quarantine register, newest first (with --json as data)")
      ->disable_flag_override();
  app.add_option(
         "--release", options.Release,
         "Move the quarantined file NAME back into the inbound and keep it (with --json as data)")
      ->type_name("NAME");
  app.add_flag("--purge", options.Purge,
               "Delete the held files older than --older-than days (with --json as data)")
      ->disable_flag_override();
  app.add_option("--older-than", options.OlderThanDays, "With --purge: the age in days")
      ->type_name("DAYS")
      ->check(CLI::Validator(CLI::NonNegativeNumber).description(""));
  app.add_option("--match", options.Match,
                 "Show the safe-list lines that accept the address and whether they need a "
                 "password-protected session; exit 1 when none does")
      ->type_name("ADDRESS");
  app.add_option("--claims", options.Claims,
                 "Show the sender that the packet, TIC file or bundle FILE claims and end; "
                 "exit 1 when it claims nothing readable")
      ->type_name("FILE");
  app.footer(
      "Checks that every file in the mailer's inbound directory that a safe list mask matches\n"
      "came from a system listed for it, and quarantines the others.\n"
      "/Cfile names the configuration file (default KESTRANE.CFG, looked for here and along\n"
      "PATH); NAME asks the mailer's log who sent the file NAME. Options come first; anything\n"
      "after /Cfile or NAME is ignored. /? is --help.");
  // The first argument that is no option stops the parse: the DOS-style argument and what
  // follows it are left as they were given, and so is an unknown option.
  app.prefix_command();
}

// "-" begins every option; "--x=1" is named by what stands before its "=".
bool IsOption(std::string_view argument) {
  return !argument.empty() && argument.front() == '-';
}

std::string OptionName(std::string_view argument) {
  if (argument.starts_with("--")) {
    argument = argument.substr(0, argument.find('='));
  }
  return std::string(argument);
}

std::string Complaint(std::string_view text) {
  std::string line = "kestrane: ";
  line += text;
  line += kSeeHelp;
  return line;
}

bool TakesValue(std::string_view name) {
  return name == "--config" || name == "--match" || name == "--claims";
}

std::string MissingValue(std::string_view name) {
  return Complaint(name == "--match" ? "option --match needs one address"
                                     : "option " + std::string(name) + " needs one file name");
}

// --claims reads one file and nothing else: no configuration, no run around it.
std::string ClaimsComplaint(const Options& options, const std::vector<std::string>& arguments) {
  if (IsOption(*options.Claims)) {
    return Complaint("option --claims needs one file name");
  }
  const bool joined = std::any_of(arguments.begin(), arguments.end(),
                                  [](const std::string& a) { return a.starts_with("--claims="); });
  if (arguments.size() > (joined ? 1U : 2U)) {
    return Complaint("option --claims FILE goes alone");
  }
  return {};
}

// The parse fails only over a value: one given to a flag ("--json=1"), or the value of
// --config or --match, the options that take one, missing, empty or given twice. One given
// twice is to blame, else the last one.
std::string ValueComplaint(const std::vector<std::string>& arguments) {
  std::string blamed = "--config";
  std::vector<std::string> seen;
  for (const std::string& argument : arguments) {
    const std::string name = OptionName(argument);
    if (argument.starts_with("--") && argument.find('=') != std::string::npos &&
        !TakesValue(name)) {
      return Complaint("option " + name + " takes no value");
    }
    if (!TakesValue(name)) {
      continue;
    }
    if (std::find(seen.begin(), seen.end(), name) != seen.end()) {
      return MissingValue(name);
    }
    seen.push_back(name);
    blamed = name;
  }
  return MissingValue(blamed);
}

// The register's options that take a value, named when the parse fails over theirs.
std::string RegisterValueComplaint(const CLI::ParseError& error) {
  const std::string_view what = error.what();
  if (what.find("--release") != std::string_view::npos) {
    return Complaint("option --release needs one file name");
  }
  if (what.find("--older-than") != std::string_view::npos) {
    return Complaint("option --older-than needs a number of days");
  }
  return {};
}

// The register's commands go one at a time, and a purge says how old is old.
std::string RegisterCommandComplaint(const Options& options) {
  const int commands =
      int{options.Quarantine} + int{options.Release.has_value()} + int{options.Purge};
  if (commands > 1) {
    return Complaint("--quarantine, --release and --purge go one at a time");
  }
  if (options.Purge && !options.OlderThanDays) {
    return Complaint("option --purge needs --older-than DAYS");
  }
  if (options.OlderThanDays && !options.Purge) {
    return Complaint("option --older-than goes with --purge");
  }
  if (options.Release && options.Release->empty()) {
    return Complaint("option --release needs one file name");
  }
  return {};
}

}  // namespace

bool IsRegisterCommand(const Options& options) {
  return options.Quarantine || options.Release.has_value() || options.Purge;
}

bool IsConfigSwitch(std::string_view argument) {
  return text::UpcaseText(text::HeadChars(2, argument)).view() == "/C";
}

ParsedCommandLine ParseCommandLine(const std::vector<std::string>& arguments) {
  ParsedCommandLine result;
  Options& options = result.Parsed;
  CLI::App app("", "kestrane");
  Describe(app, options);
  try {
    // CLI11 takes a vector of arguments last first.
    app.parse(std::vector<std::string>(arguments.rbegin(), arguments.rend()));
  } catch (const CLI::ParseError& error) {
    result.Error = RegisterValueComplaint(error);
    if (result.Error.empty()) {
      result.Error = ValueComplaint(arguments);
    }
    return result;
  }
  // An option where the file should be ("--config --json") leaves --config without one; a
  // file whose name begins with "-" is named "./-file".
  if (options.ConfigFile && IsOption(*options.ConfigFile)) {
    result.Error = Complaint("option --config needs one file name");
    return result;
  }
  if (options.Claims) {
    result.Error = ClaimsComplaint(options, arguments);
    return result;
  }
  // The address is what a log shows; anything else would silently match no line.
  if (options.Match && !check::ParseAddress(*options.Match)) {
    result.Error = Complaint("option --match needs an address zone:net/node.point@domain, not " +
                             *options.Match);
    return result;
  }
  options.DosArguments = app.remaining();
  const std::vector<std::string>& rest = options.DosArguments;
  if (!rest.empty() && IsOption(rest.front())) {
    result.Error = Complaint("unknown option " + OptionName(rest.front()));
  } else if (!rest.empty() && rest.front() == "/?") {
    options.Help = true;
    options.DosArguments.clear();
  } else if (options.ConfigFile && !rest.empty() && IsConfigSwitch(rest.front())) {
    result.Error = Complaint("--config and /C both name the configuration file");
  } else {
    result.Error = RegisterCommandComplaint(options);
  }
  return result;
}

std::vector<std::string> UsageLines() {
  Options unused;
  CLI::App app("", "kestrane");
  Describe(app, unused);
  std::vector<std::string> lines;
  std::istringstream help(app.help());
  for (std::string line; std::getline(help, line);) {
    lines.push_back(line);
  }
  return lines;
}

std::string VersionLine() {
  std::string line = "kestrane ";
  line += run::kProgramVersion;
  return line;
}

}  // namespace kestrane::main
