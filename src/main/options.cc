#include "main/options.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <sstream>
#include <string_view>
#include <variant>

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

// Where an option puts what it is given: a flag, a text, or a number of days.
using OptionField = std::variant<bool Options::*, std::optional<std::string> Options::*,
                                 std::optional<std::int32_t> Options::*>;

// One option of the command line, in the order --help shows them: its names as CLI11 takes
// them, its help, where it goes and, for an option that takes a value, the value's name in
// the help and what a command line that gives it none, or a wrong one, is told.
struct OptionRow {
  std::string_view Names;
  std::string_view Help;
  OptionField Field;
  std::string_view ValueName = {};  // empty for a flag
  std::string_view Needs = {};
};

constexpr OptionRow kOptionRows[] = {
    {"-h,--help", "Show this help and end", &Options::Help},
    {"-V,--version", "Show the name and version and end", &Options::Version},
    {"--config", "The configuration file, as /Cfile names it; also for the origin query",
     &Options::ConfigFile, "FILE", "needs one file name"},
    {"--check-config",
     "Check the configuration and the system it describes, touch no file; exit 78 when "
     "something is wrong",
     &Options::CheckConfig},
    {"--dry-run", "Check and tell every decision, but move, rename, log and store nothing",
     &Options::DryRun},
    {"--json",
     "Write one JSON document on standard output in place of the console lines, which it holds "
     "in \"messages\"",
     &Options::Json},
    {"--summary", "End with one line that counts the files checked, kept and quarantined",
     &Options::Summary},
    // --- The quarantine register ---
    {"--quarantine", "List the quarantine register, newest first (with --json as data)",
     &Options::Quarantine},
    {"--release",
     "Move the quarantined file NAME back into the inbound and keep it (with --json as data)",
     &Options::Release, "NAME", "needs one file name"},
    {"--purge", "Delete the held files older than --older-than days (with --json as data)",
     &Options::Purge},
    {"--older-than", "With --purge: the age in days", &Options::OlderThanDays, "DAYS",
     "needs a number of days"},
    {"--match",
     "Show the safe-list lines that accept the address and whether they need a "
     "password-protected session; exit 1 when none does",
     &Options::Match, "ADDRESS", "needs one address"},
    {"--claims",
     "Show the sender that the packet, TIC file or bundle FILE claims and end; exit 1 when it "
     "claims nothing readable",
     &Options::Claims, "FILE", "needs one file name"},
};

// The row of the option that takes a value and is named so ("--config"); none for a flag or
// a name that is no option's.
constexpr const OptionRow* ValueOptionNamed(std::string_view name) {
  for (const OptionRow& row : kOptionRows) {
    if (!row.ValueName.empty() && row.Names == name) {
      return &row;
    }
  }
  return nullptr;
}

// The row of the option that takes a value into field; a field that no row's option fills
// does not compile.
template <class Field>
consteval const OptionRow& ValueOptionOf(Field Options::*field) {
  for (const OptionRow& row : kOptionRows) {
    if (std::holds_alternative<Field Options::*>(row.Field) &&
        std::get<Field Options::*>(row.Field) == field && !row.ValueName.empty()) {
      return row;
    }
  }
  throw "no option takes a value into the field";
}

// Adds one row to CLI11. Every option that takes a value gets a first check of its values
// that notes the row: CLI11 checks the options one after another once the command line is
// read, so the row noted last is the one a failure of that stage is about.
class AddOption {
 public:
  AddOption(CLI::App& app, Options& options, const OptionRow& row, const OptionRow*& checking)
      : app_(app), options_(options), row_(row), checking_(checking) {}

  void operator()(bool Options::*field) const {
    app_.add_flag(std::string(row_.Names), options_.*field, std::string(row_.Help))
        ->disable_flag_override();
  }
  void operator()(std::optional<std::string> Options::*field) const {
    (void)Value(app_.add_option(std::string(row_.Names), options_.*field, std::string(row_.Help)));
  }
  void operator()(std::optional<std::int32_t> Options::*field) const {
    // A number of days is never negative; the empty description keeps the help as it is.
    Value(app_.add_option(std::string(row_.Names), options_.*field, std::string(row_.Help)))
        ->check(CLI::Validator(CLI::NonNegativeNumber).description(""));
  }

 private:
  CLI::Option* Value(CLI::Option* option) const {
    const OptionRow* row = &row_;
    const OptionRow*& checking = checking_;
    return option->type_name(std::string(row_.ValueName))
        ->check(CLI::Validator(
            [row, &checking](std::string& /*value*/) {
              checking = row;
              return std::string();
            },
            ""));
  }

  CLI::App& app_;
  Options& options_;
  const OptionRow& row_;
  const OptionRow*& checking_;
};

void Describe(CLI::App& app, Options& options, const OptionRow*& checking) {
  // --help is an ordinary flag here: the run writes the usage itself, through its console.
  app.set_help_flag();
  app.formatter(std::make_shared<UsageFormatter>());
  for (const OptionRow& row : kOptionRows) {
    std::visit(AddOption(app, options, row, checking), row.Field);
  }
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

// "option --config needs one file name": what the row's option is told without a good value.
std::string MissingValue(const OptionRow& row) {
  std::string said = "option ";
  said += row.Names;
  said += ' ';
  said += row.Needs;
  return Complaint(said);
}

// --claims reads one file and nothing else: no configuration, no run around it.
std::string ClaimsComplaint(const Options& options, const std::vector<std::string>& arguments) {
  if (IsOption(*options.Claims)) {
    return MissingValue(ValueOptionOf(&Options::Claims));
  }
  const bool joined = std::any_of(arguments.begin(), arguments.end(),
                                  [](const std::string& a) { return a.starts_with("--claims="); });
  if (arguments.size() > (joined ? 1U : 2U)) {
    return Complaint("option --claims FILE goes alone");
  }
  return {};
}

// The parse fails only over a value. While CLI11 reads the command line, it fails over a flag
// given one ("--json=1"), or over an option that ends the command line without its value
// (CLI11 takes the word after an option as its value, whatever it is); afterwards, over an
// option given twice or a value that is no number of days, which the option's first check
// noted (checking).
std::string ValueComplaint(const std::vector<std::string>& arguments, const OptionRow* checking) {
  if (checking != nullptr) {
    return MissingValue(*checking);
  }
  for (const std::string& argument : arguments) {
    const std::string name = OptionName(argument);
    if (argument.starts_with("--") && argument.find('=') != std::string::npos &&
        ValueOptionNamed(name) == nullptr) {
      return Complaint("option " + name + " takes no value");
    }
  }
  const OptionRow* last =
      arguments.empty() ? nullptr : ValueOptionNamed(OptionName(arguments.back()));
  return MissingValue(last != nullptr ? *last : ValueOptionOf(&Options::ConfigFile));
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
    return MissingValue(ValueOptionOf(&Options::Release));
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

ConfigFileChoice ConfigFileOf(const Options& options) {
  if (options.ConfigFile) {
    return {ConfigNamedBy::Option, *options.ConfigFile};
  }
  const std::vector<std::string>& arguments = options.DosArguments;
  if (!arguments.empty() && IsConfigSwitch(arguments.front())) {
    // The name is what follows the switch, as a line of 255 characters holds it.
    Line name = std::string_view(arguments.front());
    text::DeleteChars(name, 1, 2);
    return {ConfigNamedBy::Switch, name.str()};
  }
  return {};
}

ParsedCommandLine ParseCommandLine(const std::vector<std::string>& arguments) {
  ParsedCommandLine result;
  Options& options = result.Parsed;
  CLI::App app("", "kestrane");
  const OptionRow* checking = nullptr;
  Describe(app, options, checking);
  try {
    // CLI11 takes a vector of arguments last first.
    app.parse(std::vector<std::string>(arguments.rbegin(), arguments.rend()));
  } catch (const CLI::ParseError& /*error*/) {
    result.Error = ValueComplaint(arguments, checking);
    return result;
  }
  // An option where the file should be ("--config --json") leaves --config without one; a
  // file whose name begins with "-" is named "./-file".
  if (options.ConfigFile && IsOption(*options.ConfigFile)) {
    result.Error = MissingValue(ValueOptionOf(&Options::ConfigFile));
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
  const OptionRow* checking = nullptr;
  CLI::App app("", "kestrane");
  Describe(app, unused, checking);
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
