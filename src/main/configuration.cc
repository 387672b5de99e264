#include "main/configuration.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <variant>

#include "main/configuration_keywords.h"
#include "run/exit_codes.h"
#include "run/file_utils.h"
#include "run/run_end.h"
#include "text/text_ops.h"

namespace kestrane::main {

namespace {

using platform::kCtrlZ;

// The configuration file, open for one reading through the program's text buffer, and
// closed on every way out of the reader. A file edited on the host may end its lines with
// a LF alone, so CR LF, a lone CR and a LF alone all end a line.
class ConfigFile {
 public:
  ConfigFile(platform::Dos& dos, run::Console& console, std::string_view name,
             std::span<char> buffer)
      : dos_(dos), console_(console), buffer_(buffer) {
    const platform::DosError error = dos_.Open(name, platform::OpenMode::Read, handle_);
    if (error != platform::kNoError) {
      run::RaiseRunTimeError(error);
    }
    open_ = true;
  }
  ConfigFile(const ConfigFile&) = delete;
  ConfigFile& operator=(const ConfigFile&) = delete;
  ~ConfigFile() {
    if (open_) {
      (void)dos_.Close(handle_);
    }
  }

  // A Ctrl-Z ends the file: what follows it is never read.
  [[nodiscard]] bool AtEnd() {
    const int next = Peek();
    return next < 0 || next == kCtrlZ;
  }

  // The number of the line ReadLine gave last, from 1.
  [[nodiscard]] std::size_t LineNumber() const { return line_number_; }

  // The next line without its line end; characters past the 255th are skipped.
  [[nodiscard]] Line ReadLine() {
    ++line_number_;
    Line line;
    for (;;) {
      const int next = Peek();
      if (next < 0 || next == kCtrlZ) {
        return line;
      }
      ++position_;
      if (next == '\r') {
        if (Peek() == '\n') {
          ++position_;
        }
        return line;
      }
      if (next == '\n') {
        return line;
      }
      line += static_cast<char>(next);  // a full line keeps its first 255 characters
    }
  }

  void Close() {
    open_ = false;
    const platform::DosError error = dos_.Close(handle_);
    if (error != platform::kNoError) {
      run::RaiseRunTimeError(error);
    }
  }

 private:
  // The next byte, or -1 at the end of the file; refills the buffer when it is used up.
  int Peek() {
    if (position_ == filled_ && !ended_) {
      // A break is taken before every block: a huge file must not keep the run from ending.
      console_.CheckBreak();
      std::uint32_t done = 0;
      const platform::DosError error =
          dos_.Read(handle_, buffer_.data(), static_cast<std::uint32_t>(buffer_.size()), done);
      if (error != platform::kNoError) {
        run::RaiseRunTimeError(error);
      }
      position_ = 0;
      filled_ = std::min<std::size_t>(done, buffer_.size());
      ended_ = filled_ == 0;
    }
    if (position_ == filled_) {
      return -1;
    }
    return static_cast<unsigned char>(buffer_[position_]);
  }

  platform::Dos& dos_;
  run::Console& console_;
  std::span<char> buffer_;
  platform::FileHandle handle_ = 0;
  bool open_ = false;
  std::size_t position_ = 0;
  std::size_t filled_ = 0;
  bool ended_ = false;
  std::size_t line_number_ = 0;
};

// Keeps the line just read for the configuration check, when it asked for the text.
const Line& Kept(const ConfigFile& file, const Line& line, bool in_safe_list,
                 ConfigurationText* text) {
  if (text != nullptr) {
    text->push_back({static_cast<std::uint32_t>(file.LineNumber()), line, in_safe_list});
  }
  return line;
}

Line Words(std::uint8_t first, std::uint8_t count, const Line& line) {
  return text::CopyWords(first, count, line);
}

// Sets what a keyword's row says from the line, as written and in upper case (the value's
// words stand at the same places in both). Returns true for "SAFELIST".
class KeywordValue {
 public:
  KeywordValue(const Keyword& keyword, const Line& as_written, const Line& upper,
               run::Settings& settings)
      : words_(keyword.ValueWords), as_written_(as_written), upper_(upper), settings_(settings) {}

  bool operator()(const AsWritten& value) const {
    settings_.*value.Field = Words(2, words_, as_written_);
    return false;
  }
  bool operator()(const InUpperCase& value) const {
    settings_.*value.Field = Words(2, words_, upper_);
    return false;
  }
  bool operator()(const Number& value) const {
    settings_.*value.Field = text::TextToNumber(Words(2, words_, upper_));
    return false;
  }
  bool operator()(const Flag& value) const {
    settings_.*value.Field = value.Value;
    return false;
  }
  bool operator()(const ExpressTail& /*value*/) const {
    settings_.ExpressMode = true;
    // The 16-bit value is widened with its sign first: 40000 reads as negative and is
    // raised to the minimum like any other small value.
    const std::int32_t tail = text::TextToNumber(Words(2, words_, upper_));
    settings_.ExpressTailBytes = std::max(tail, run::kMinimumExpressTailBytes);
    return false;
  }
  bool operator()(const JournalDaysCount& /*value*/) const {
    settings_.JournalDays =
        JournalDaysOf(Words(2, words_, upper_)).value_or(run::kDefaultJournalDays);
    return false;
  }
  bool operator()(const LogFormatName& /*value*/) const {
    // The value as written, for the line that names an unknown one; no value is unknown too.
    settings_.LogFormatValue = text::RemoveChar('A', ' ', Words(2, words_, as_written_));
    settings_.LogFormat = run::LogFormatNamed(text::UpcaseText(settings_.LogFormatValue));
    return false;
  }
  bool operator()(const SafeListFollows& /*value*/) const { return true; }

 private:
  std::uint8_t words_;
  const Line& as_written_;
  const Line& upper_;
  run::Settings& settings_;
};

// Applies one line by its keyword's row: the keyword is matched in upper case. Returns true
// for "SAFELIST", after which every line of the file belongs to the safe list. A first word
// that is no keyword leaves the line without effect.
bool ApplyKeywordLine(const Line& as_written, run::Settings& settings) {
  const Line upper = text::UpcaseText(as_written);
  const Keyword* keyword = FindKeyword(Words(1, 1, upper).view());
  if (keyword == nullptr) {
    return false;
  }
  return std::visit(KeywordValue(*keyword, as_written, upper, settings), keyword->Sets);
}

// The rest of the file: every line that holds more than blanks, kept exactly as read.
void ReadSafeListSection(ConfigFile& file, run::SafeListLines& lines,
                         std::vector<std::size_t>& line_numbers, ConfigurationText* text) {
  while (!file.AtEnd()) {
    const Line line = Kept(file, file.ReadLine(), true, text);
    if (!text::TrimBlanks(line).empty()) {
      lines.push_back(line);
      line_numbers.push_back(file.LineNumber());
    }
  }
}

// Standard error names the file that was looked for, as written and as the host knows it: the
// console's lines name none, and a typo in a hook's or a cron line's argument would go unseen.
void SayConfigurationMissing(platform::Dos& dos, run::Console& console, std::string_view name) {
  std::string line = "kestrane: ";
  line += name;
  line += " (";
  line += dos.HostPath(name);
  line += "): ";
  // A directory or a FIFO of the name counts as not found, but a sysop looking for it sees
  // it; a wildcard names no file, whatever it matches.
  const bool wildcard = name.find_first_of("*?") != std::string_view::npos;
  line += !wildcard && run::EntryFound(dos, name) ? "not a regular file" : "no such file";
  line += '\n';
  (void)console.WriteError(line);
}

[[noreturn]] void DefaultFileMissing(platform::Dos& dos, run::Console& console,
                                     report::ActivityLog& activity) {
  SayConfigurationMissing(dos, console, run::kDefaultConfigFileName);
  console.SingleTone();
  console.SingleTone();
  // The extra line feed leaves an empty line under the message on the console.
  console.WriteLine("Error #1 - Config File not present!!\n");
  console.WriteLine("Please be sure the file \"KESTRANE.CFG\" is present in your path");
  console.WriteLine("before attempting to run, or specify new config with the /c command");
  activity.WriteActivity("Could not locate default config file! (KESTRANE.CFG)");
  run::EndRun(run::kSettingMissingExitCode);
}

// The named file is looked up in the current directory and along PATH; when it is not
// found the run ends with not_found_exit_code.
void LocateNamedFile(platform::Dos& dos, run::Console& console, run::Settings& settings,
                     std::uint8_t not_found_exit_code) {
  std::string name(settings.ConfigFileName.view());
  if (run::LocateOnPath(dos, name)) {
    settings.ConfigFileName = name;
    return;
  }
  SayConfigurationMissing(dos, console, settings.ConfigFileName.view());
  console.WriteLine("Config File not found!");
  console.DoubleTone();
  console.DoubleTone();
  run::EndRun(not_found_exit_code);
}

}  // namespace

std::optional<std::int32_t> JournalDaysOf(std::string_view value) {
  constexpr std::int32_t kMostDays = 32767;
  std::int32_t days = 0;
  if (value.empty() || value.size() > 5) {
    return std::nullopt;
  }
  for (const char c : value) {
    if (c < '0' || c > '9') {
      return std::nullopt;
    }
    days = days * 10 + (c - '0');
  }
  return days <= kMostDays ? std::optional<std::int32_t>(days) : std::nullopt;
}

void NameConfigFile(run::Settings& settings, const ConfigFileChoice& choice) {
  if (choice.By == ConfigNamedBy::Default) {
    return;
  }
  settings.ConfigSwitchGiven = true;
  settings.ConfigFileName = choice.Name;
}

void ApplyConfigFile(platform::Dos& dos, run::Console& console, run::Settings& settings,
                     const ConfigFileChoice& choice, LeadingLine leading) {
  if (choice.By == ConfigNamedBy::Default) {
    return;
  }
  if (leading == LeadingLine::Blank) {
    console.WriteLine();
  }
  NameConfigFile(settings, choice);
  LocateNamedFile(
      dos, console, settings,
      choice.By == ConfigNamedBy::Option ? run::kConfigOptionNotFoundExitCode : run::kDoneExitCode);
}

void ReadConfiguration(platform::Dos& dos, run::Console& console, report::ActivityLog& activity,
                       run::Settings& settings, run::SafeListLines& lines, std::span<char> buffer,
                       ConfigurationText* text) {
  std::vector<std::size_t> line_numbers;
  ReadConfiguration(dos, console, activity, settings, lines, line_numbers, buffer, text);
}

void ReadConfiguration(platform::Dos& dos, run::Console& console, report::ActivityLog& activity,
                       run::Settings& settings, run::SafeListLines& lines,
                       std::vector<std::size_t>& line_numbers, std::span<char> buffer,
                       ConfigurationText* text) {
  settings.ExternMove.Clear();
  lines.clear();
  line_numbers.clear();
  if (!settings.ConfigSwitchGiven) {
    std::string name(settings.ConfigFileName.view());
    if (!run::LocateOnPath(dos, name)) {
      DefaultFileMissing(dos, console, activity);
    }
    settings.ConfigFileName = name;
  }
  ConfigFile file(dos, console, settings.ConfigFileName, buffer);
  while (!file.AtEnd()) {
    if (ApplyKeywordLine(Kept(file, file.ReadLine(), false, text), settings)) {
      ReadSafeListSection(file, lines, line_numbers, text);
    }
  }
  file.Close();
}

}  // namespace kestrane::main
