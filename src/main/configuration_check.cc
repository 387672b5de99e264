#include "main/configuration_check.h"

#include <algorithm>
#include <map>
#include <variant>

#include "check/safe_list.h"
#include "claims/claim.h"
#include "logscan/log_shape.h"
#include "main/configuration_keywords.h"
#include "run/file_utils.h"
#include "run/log_formats.h"
#include "text/text_ops.h"

namespace kestrane::main {

namespace {

// The blocks in which the log's tail is read for its shape.
constexpr std::size_t kShapeBufferSize = 16384;

// A suggestion further off than this would guess at what the line was meant to be.
constexpr std::size_t kCloseDistance = 2;

bool IsBlank(char c) {
  return static_cast<unsigned char>(c) <= ' ';
}

std::string_view WithoutTrailingBlanks(std::string_view text) {
  while (!text.empty() && IsBlank(text.back())) {
    text.remove_suffix(1);
  }
  return text;
}

bool IsLetter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Insertions, deletions, changes and swaps of two neighbours, each counting one.
std::size_t EditDistance(std::string_view a, std::string_view b) {
  std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
  for (std::size_t i = 0; i <= a.size(); ++i) {
    d[i][0] = i;
  }
  for (std::size_t j = 0; j <= b.size(); ++j) {
    d[0][j] = j;
  }
  for (std::size_t i = 1; i <= a.size(); ++i) {
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t change = a[i - 1] == b[j - 1] ? 0 : 1;
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + change});
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
      }
    }
  }
  return d[a.size()][b.size()];
}

// The findings of one check, all about the same configuration file.
class Findings {
 public:
  explicit Findings(const run::Settings& settings) : file_(settings.ConfigFileName.str()) {}

  void Add(Severity level, std::optional<std::uint32_t> line, std::string text) {
    list_.push_back({file_, line, level, std::move(text)});
  }
  void Error(std::optional<std::uint32_t> line, std::string text) {
    Add(Severity::Error, line, std::move(text));
  }
  void Warning(std::optional<std::uint32_t> line, std::string text) {
    Add(Severity::Warning, line, std::move(text));
  }
  [[nodiscard]] std::vector<Finding> Take() { return std::move(list_); }

 private:
  std::string file_;
  std::vector<Finding> list_;
};

// --- The keyword lines -------------------------------------------------------------------

// A first word that is no keyword: the line has no effect.
void CheckUnknownWord(const ConfigurationLine& line, std::string_view upper_word,
                      Findings& findings) {
  // A tab joins the keyword to what follows it; the part before it is what was meant.
  const std::size_t tab = upper_word.find('\t');
  const std::string_view meant = upper_word.substr(0, tab);
  const std::string shown =
      text::CopyWords(1, 1, WithoutTrailingBlanks(line.Text.view())).str().substr(0, meant.size());
  const std::string_view nearest = NearestKeyword(meant);
  const std::size_t distance = EditDistance(meant, nearest);
  std::string said = shown;
  if (tab != std::string_view::npos) {
    said += ": a tab is no blank and does not end the keyword; did you mean ";
    said += nearest;
    said += "?";
  } else if (distance <= kCloseDistance && distance < meant.size()) {
    said += ": did you mean ";
    said += nearest;
    said += "?";
  } else {
    said += " is no keyword, so the line has no effect (the nearest keyword is ";
    said += nearest;
    said += ")";
  }
  findings.Warning(line.Number, said);
}

// A keyword line whose last word is part of what the reader takes: the blanks after it
// belong to the value, or, for a keyword alone, to the keyword, which then matches nothing.
void CheckTrailingBlanks(const ConfigurationLine& line, const Keyword& keyword, std::uint8_t words,
                         Findings& findings) {
  std::string said(keyword.Name);
  if (words == 1 && std::holds_alternative<SafeListFollows>(keyword.Sets)) {
    said +=
        ": blanks at the end of the line make it no keyword line, so no safe list follows "
        "and nothing is checked";
  } else if (words == 1) {
    said += ": blanks at the end of the line make it no keyword line, so it sets nothing";
  } else {
    said += ": blanks at the end of the line become part of its value";
  }
  findings.Warning(line.Number, said);
}

void CheckWordsAfterValue(const ConfigurationLine& line, const Keyword& keyword,
                          Findings& findings) {
  const std::uint8_t first_ignored = static_cast<std::uint8_t>(2 + keyword.ValueWords);
  std::string said(keyword.Name);
  said += keyword.ValueWords == 0 ? " takes no value, so what follows it is ignored: "
                                  : ": the words after its value are ignored: ";
  said += text::CopyWords(first_ignored, 255, WithoutTrailingBlanks(line.Text.view())).view();
  findings.Warning(line.Number, said);
}

void CheckKeywordLine(const ConfigurationLine& line, Findings& findings) {
  const Line upper = text::UpcaseText(line.Text);
  const std::string_view trimmed = WithoutTrailingBlanks(upper.view());
  const Line word = text::CopyWords(1, 1, trimmed);
  if (word.empty() || word.view().front() == ';') {
    return;  // an empty line, or a comment (a ";" joined to a word has no effect either)
  }
  const Keyword* keyword = FindKeyword(word.view());
  if (keyword == nullptr) {
    CheckUnknownWord(line, word.view(), findings);
    return;
  }
  const std::uint8_t words = text::CountWords(upper);
  if (words > 1 + keyword->ValueWords) {
    CheckWordsAfterValue(line, *keyword, findings);
  } else if (trimmed.size() != upper.size()) {
    CheckTrailingBlanks(line, *keyword, words, findings);
  }
}

// --- The safe-list lines -----------------------------------------------------------------

// How a node is written, for the findings that show a sysop the form the list expects.
constexpr std::string_view kNodeForm = "a node is written zone:net/node.point@domain";

// Where one character marks where two nodes were meant: a comma or a semicolon as other
// lists have them, or a tab or another control character, which does not part words.
bool IsNodeSeparator(char c) {
  return c == ',' || c == ';' || IsBlank(c);
}

// The node words that a word joined with separators was meant to be, blank-separated.
std::string SplitAtSeparators(std::string_view written) {
  std::string words;
  std::size_t start = 0;
  for (std::size_t at = 0; at <= written.size(); ++at) {
    if (at < written.size() && !IsNodeSeparator(written[at])) {
      continue;
    }
    if (at > start) {
      words += words.empty() ? "" : " ";
      words += written.substr(start, at - start);
    }
    start = at + 1;
  }
  return words;
}

// The node with the one slip mended that turns a common way of writing an address elsewhere
// into a pattern: "2.250/11" and "2:250:11" for 2:250/11, "2:250/11." with a stray dot.
// None when no such mend makes a pattern.
std::optional<std::string> MendedNode(std::string_view node) {
  std::vector<std::string> mends;
  const std::size_t slash = node.find('/');
  const std::size_t colon = node.find(':');
  if (colon == std::string_view::npos && slash != std::string_view::npos) {
    if (const std::size_t dot = node.find('.'); dot < slash) {
      mends.emplace_back(node);
      mends.back()[dot] = ':';
    }
  }
  if (slash == std::string_view::npos && colon != std::string_view::npos) {
    if (const std::size_t second = node.find(':', colon + 1); second != std::string_view::npos) {
      mends.emplace_back(node);
      mends.back()[second] = '/';
    }
  }
  if (node.ends_with('.')) {
    mends.emplace_back(node.substr(0, node.size() - 1));
  }
  for (const std::string& mended : mends) {
    if (check::ParseNodePattern(mended)) {
      return mended;
    }
  }
  return std::nullopt;
}

// Why a node can never match a sender's address, with the form the list expects and what
// was likely meant; empty when it can. Only a pattern can: a sender's address is a full
// address, and a node that is no pattern, compared with it as text, matches a sender only
// where the log writes a forged or broken address.
std::string WhyNoSender(const check::NodeWord& word, std::string_view kept) {
  if (check::ParseNodePattern(kept)) {
    return {};
  }
  const std::string_view node = word.Node;
  const std::string_view written = word.Written;
  if (check::ParseNodePattern(node)) {
    return std::string(kNodeForm) + ", and its first 20 characters, which count, are none";
  }
  if (std::any_of(written.begin(), written.end(), IsNodeSeparator)) {
    return "nodes are separated by blanks: " + SplitAtSeparators(written);
  }
  std::string why(kNodeForm);
  if (const std::optional<std::string> mended = MendedNode(node)) {
    return why + "; did you mean " + *mended + "?";
  }
  if (const std::string flag = text::UpcaseText(written).str();
      flag == check::kSecureKeyword || flag == check::kClaimsKeyword) {
    return flag +
           " counts only right after the mask (SECURE and CLAIMS, each once, in either "
           "order)";
  }
  if (node.find_first_of(":/") == std::string_view::npos &&
      written.find_first_not_of("0123456789") == std::string_view::npos) {
    return "a bare node number takes its zone and net from a zone:net/node before it on the "
           "line, and none comes before it";
  }
  if (node.find(':') == std::string_view::npos && node.find('/') != std::string_view::npos) {
    return why + ", and this one has no zone";
  }
  if (std::any_of(node.begin(), node.end(), IsLetter) && node.find('@') == std::string_view::npos) {
    return why + ", and an address holds no letters";
  }
  return why + ", each part a number or *";
}

void CheckMask(const ConfigurationLine& line, std::string_view mask, Findings& findings) {
  const std::size_t separator = mask.find_first_of("\\/:");
  if (separator == std::string_view::npos) {
    return;
  }
  std::string said = "mask ";
  said += mask;
  said += " holds \"";
  said += mask[separator];
  said += "\", so it can match no name";
  findings.Error(line.Number, said);
}

// Every node that can never match a sender; node_level is an error for the check and a
// warning for a run, which compares such a node as it always has. A node longer than the 20
// characters that count is a warning of its own.
void CheckNodes(const ConfigurationLine& line, Severity node_level, Findings& findings) {
  std::size_t usable = 0;
  for (const check::NodeWord& word : check::NodeWordsOfLine(line.Text.view())) {
    const Text<20> kept(word.Node);
    if (kept.size() < word.Node.size()) {
      findings.Warning(
          line.Number,
          word.Written + ": only the first 20 characters of a node count: " + kept.str());
    }
    const std::string why = WhyNoSender(word, kept.view());
    if (why.empty()) {
      ++usable;
    } else {
      findings.Add(node_level, line.Number, word.Written + ": " + why);
    }
  }
  if (usable == 0) {
    findings.Error(line.Number, "this line lists nobody, every matching file will be quarantined");
  }
}

// The same mask on an earlier line: every file it matches is recorded for both lines, and
// each record is checked against its own line's nodes.
void CheckRepeatedMask(const ConfigurationLine& line, std::string_view mask,
                       std::map<std::string, std::uint32_t>& first_lines, Findings& findings) {
  const auto [earlier, inserted] = first_lines.emplace(text::UpcaseText(mask).str(), line.Number);
  if (inserted) {
    return;
  }
  std::string said(mask);
  said += ": the same mask as on line ";
  said += std::to_string(earlier->second);
  said += "; a file it matches is kept only when both lines list its sender";
  findings.Warning(line.Number, said);
}

// A log that never tells whether a session had a password (FrontDoor's) lets a SECURE line
// verify no file.
void CheckSecure(const ConfigurationLine& line, const run::Settings& settings,
                 const check::SafeListEntry& entry, Findings& findings) {
  const run::LogFormatRow* const format = run::RowOf(settings.LogFormat);
  if (entry.Secure && format != nullptr && !format->TellsPasswords) {
    std::string said = "SECURE: a ";
    said += format->Name;
    said += " log shows no password-protected session, so this line verifies nobody";
    findings.Error(line.Number, said);
  }
}

// CLAIMS reads what a packet, a TIC file or a bundle says about its sender; a mask that finds
// none of them (*.LZH, *.TXT) reads nothing, and the line checks its files as without it.
void CheckClaims(const ConfigurationLine& line, const check::SafeListEntry& entry,
                 Findings& findings) {
  if (!entry.Claims || claims::MaskFindsClaims(entry.Mask.view())) {
    return;
  }
  std::string said = "CLAIMS: the files that ";
  said += entry.Mask.view();
  said +=
      " finds carry no claim that Kestrane reads (a packet *.PKT, a TIC file *.TIC, an "
      "ARCmail bundle or *.ZIP), so CLAIMS checks none of them";
  findings.Warning(line.Number, said);
}

void CheckSafeListLine(const ConfigurationLine& line, const run::Settings& settings,
                       Severity node_level, std::map<std::string, std::uint32_t>& first_lines,
                       Findings& findings) {
  if (text::TrimBlanks(line.Text).empty()) {
    return;  // not a line of the list
  }
  check::SafeList one;
  check::BuildSafeList({line.Text}, one);
  const Text<12> mask = text::CopyWords(1, 1, line.Text);
  CheckMask(line, mask.view(), findings);
  CheckNodes(line, node_level, findings);
  CheckSecure(line, settings, one.Entry(1), findings);
  CheckClaims(line, one.Entry(1), findings);
  CheckRepeatedMask(line, mask.view(), first_lines, findings);
}

// --- The system the settings describe ----------------------------------------------------

// The line that gave a keyword its value: the last one, as the last occurrence wins.
std::optional<std::uint32_t> LineOf(const ConfigurationText& text, const Keyword& keyword) {
  std::optional<std::uint32_t> found;
  for (const ConfigurationLine& line : text) {
    if (!line.InSafeList &&
        text::CopyWords(1, 1, text::UpcaseText(line.Text)).view() == keyword.Name) {
      found = line.Number;
    }
  }
  return found;
}

// A log format that is not known stops every run, as the run would say it.
void CheckLogFormat(const run::Settings& settings, const ConfigurationText& text,
                    Findings& findings) {
  if (settings.LogFormat == run::LogFormat::Unknown) {
    findings.Error(LineOf(text, KeywordNamed("LOG_FORMAT")),
                   "LOG_FORMAT " + settings.LogFormatValue.str() + " is not known");
  }
}

// A mailer that stores a file before it logs it (binkd, whose sessions run at once) leaves
// files in the inbound that are not in the log yet, and MOVE_UNLISTED would quarantine them.
void CheckMoveUnlisted(const run::Settings& settings, const ConfigurationText& text,
                       Findings& findings) {
  const run::LogFormatRow* const format = run::RowOf(settings.LogFormat);
  if (settings.MoveUnlisted && format != nullptr && !format->StoredBeforeLogged.empty()) {
    std::string said = "MOVE_UNLISTED with LOG_FORMAT ";
    said += format->Value;
    said += ": ";
    said += format->StoredBeforeLogged;
    said += ", and would be quarantined";
    findings.Warning(LineOf(text, KeywordNamed("MOVE_UNLISTED")), said);
  }
}

// With a register the log journal reads only what the log gained since the last run: the
// express scan's tail has nothing left to save.
void CheckExpressWithJournal(const run::Settings& settings, const ConfigurationText& text,
                             Findings& findings) {
  if (settings.ExpressMode && !settings.StateFile.empty()) {
    findings.Warning(LineOf(text, KeywordNamed("EXPRESS")),
                     "EXPRESS has no effect with STATE_FILE: the log journal reads only what "
                     "the log gained since the last run");
  }
}

// A JOURNAL_DAYS value the reader cannot take keeps the default, which the sysop did not
// write.
void CheckJournalDays(const ConfigurationText& text, Findings& findings) {
  const std::optional<std::uint32_t> number = LineOf(text, KeywordNamed("JOURNAL_DAYS"));
  const auto line = std::find_if(text.begin(), text.end(),
                                 [&](const ConfigurationLine& l) { return number == l.Number; });
  if (line == text.end()) {
    return;
  }
  const Line value = text::CopyWords(2, 1, line->Text);
  if (!JournalDaysOf(value).has_value()) {
    findings.Warning(number, "JOURNAL_DAYS " + value.str() +
                                 " is no number of days from 0 to 32767: the journal keeps "
                                 "receipts for " +
                                 std::to_string(run::kDefaultJournalDays) + " days");
  }
}

// A place as the check tells of it: its keyword, its value and the line that set it.
struct PlaceSetting {
  std::string_view Name;
  std::string_view Value;
  std::optional<std::uint32_t> Line;
};

std::string Named(const PlaceSetting& place) {
  std::string named(place.Name);
  named += ' ';
  named += place.Value;
  return named;
}

// A path that begins with a drive letter needs that drive; true when it has it.
bool CheckDrive(platform::Dos& dos, const PlaceSetting& place, Findings& findings) {
  const std::string_view value = place.Value;
  if (value.size() < 2 || value[1] != ':' || !IsLetter(value[0])) {
    return true;
  }
  const char letter = text::UpcaseText(value.substr(0, 1)).view().front();
  std::string root;
  const platform::DosError error = dos.DriveMapping(letter, root);
  if (error == platform::kNoError) {
    return true;
  }
  std::string said = Named(place);
  said += " is on drive ";
  said += letter;
  said += ":, but ";
  if (error == platform::kInvalidDrive) {
    said += "KESTRANE_DRIVE_";
    said += letter;
    said += " is not set (the drive would be the host's /)";
  } else {
    said += "KESTRANE_DRIVE_";
    said += letter;
    said += " names ";
    said += root;
    said += ", which is not a directory";
  }
  findings.Error(place.Line, said);
  return false;
}

// True when the setting has a value and names an existing entry whose kind is wanted.
bool CheckEntry(platform::Dos& dos, const PlaceSetting& place, bool directory, Findings& findings) {
  if (place.Value.empty()) {
    findings.Error(place.Line, std::string(place.Name) + " is not set");
    return false;
  }
  if (!CheckDrive(dos, place, findings)) {
    return false;
  }
  std::uint8_t attributes = 0;
  if (dos.GetAttributes(place.Value, attributes) != platform::kNoError) {
    findings.Error(place.Line, Named(place) + " does not exist");
    return false;
  }
  const bool is_directory = (attributes & platform::kDirectory) != 0;
  if (directory && !is_directory) {
    findings.Error(place.Line, Named(place) + " is not a directory");
    return false;
  }
  if (!directory && is_directory) {
    findings.Error(place.Line, Named(place) + " is a directory, not a file");
    return false;
  }
  return true;
}

// True when the user has the rights.
bool CheckRights(platform::Dos& dos, const PlaceSetting& place, std::uint8_t rights,
                 std::string_view refused, Findings& findings) {
  if (dos.CheckAccess(place.Value, rights) != platform::kNoError) {
    findings.Error(place.Line, Named(place) + " " + std::string(refused));
    return false;
  }
  return true;
}

// What the run does in a directory: list it, and move files out of it or into it.
constexpr std::uint8_t kListing = platform::kMayRead | platform::kMayRun;
constexpr std::uint8_t kWriting = platform::kMayWrite | platform::kMayRun;

bool CheckDirectory(platform::Dos& dos, const PlaceSetting& place, bool listed,
                    Findings& findings) {
  if (!CheckEntry(dos, place, true, findings)) {
    return false;
  }
  if (listed) {
    (void)CheckRights(dos, place, kListing, "cannot be listed by this user", findings);
  }
  (void)CheckRights(dos, place, kWriting, "cannot be written by this user", findings);
  return true;
}

// Why the log cannot be read by the configured format; empty when it can, when it holds no
// line and when it cannot be read (which other findings and the run tell).
std::string LogShapeMismatch(platform::Dos& dos, const run::Settings& settings,
                             std::span<char> buffer) {
  const std::optional<logscan::LogShape> shape =
      logscan::ReadLogShape(dos, settings.LogFile.view(), buffer);
  return shape ? logscan::ShapeMismatch(*shape, settings.LogFormat) : std::string();
}

// A log whose lines have another format's shape names no file to the scan: every file would
// be one the log does not mention.
void CheckLogShape(platform::Dos& dos, const run::Settings& settings, const PlaceSetting& place,
                   Findings& findings) {
  std::vector<char> buffer(kShapeBufferSize);
  const std::string mismatch = LogShapeMismatch(dos, settings, buffer);
  if (!mismatch.empty()) {
    findings.Error(place.Line, mismatch);
  }
}

void CheckLogFile(platform::Dos& dos, const run::Settings& settings, const PlaceSetting& place,
                  Findings& findings) {
  if (place.Value.empty()) {
    findings.Error(place.Line, "LOGFILE is not set");
    return;
  }
  if (!CheckDrive(dos, place, findings)) {
    return;
  }
  std::uint8_t attributes = 0;
  if (dos.GetAttributes(place.Value, attributes) != platform::kNoError) {
    findings.Error(place.Line, Named(place) + " does not exist, and Kestrane never creates it");
    return;
  }
  if ((attributes & platform::kDirectory) != 0) {
    findings.Error(place.Line, Named(place) + " is a directory, not a file");
    return;
  }
  if (CheckRights(dos, place, platform::kMayRead | platform::kMayWrite,
                  "cannot be read and written by this user", findings)) {
    CheckLogShape(dos, settings, place, findings);
  }
}

// The mover, the first word of the command, is looked for as the run looks for it: as given,
// then along PATH.
void CheckMover(platform::Dos& dos, const PlaceSetting& command, Findings& findings) {
  const Line program = text::CopyWords(1, 1, command.Value);
  if (program.empty()) {
    return;
  }
  const std::optional<std::uint32_t> line = command.Line;
  const PlaceSetting place{command.Name, program.view(), line};
  if (!CheckDrive(dos, place, findings)) {
    return;
  }
  std::string found = program.str();
  if (!run::LocateOnPath(dos, found)) {
    findings.Error(line, "EXTERNMOVE program " + program.str() + " is not found, here or on PATH");
    return;
  }
  if (dos.CheckAccess(found, platform::kMayRun) != platform::kNoError) {
    findings.Error(line, "EXTERNMOVE program " + found + " cannot be run by this user");
  }
}

// Where both directories exist: one and the same, or two file systems.
void CheckQuarantinePlace(platform::Dos& dos, const PlaceSetting& inbound, const PlaceSetting& bad,
                          Findings& findings) {
  std::uint64_t inbound_system = 0;
  std::uint64_t bad_system = 0;
  if (dos.FileSystemOf(inbound.Value, inbound_system) != platform::kNoError ||
      dos.FileSystemOf(bad.Value, bad_system) != platform::kNoError) {
    return;
  }
  if (dos.SameFile(inbound.Value, bad.Value)) {
    findings.Warning(bad.Line, Named(bad) + " is the INBOUND directory: a file that fails the " +
                                   "check stays there, renamed to .BAD");
  } else if (inbound_system != bad_system) {
    findings.Warning(bad.Line, Named(bad) + " is on another file system than " + Named(inbound) +
                                   ": every move will copy the file");
  }
}

PlaceSetting PlaceOf(const ConfigurationText& text, Place place, const run::Settings& settings) {
  const Keyword& keyword = KeywordOf(place);
  return {keyword.Name, PlaceValue(place, settings).view(), LineOf(text, keyword)};
}

// A configuration that lists no mask checks nothing: the run lists no file and ends as if
// all were well.
void CheckSafeListPresent(const ConfigurationText& text, Findings& findings) {
  const std::optional<std::uint32_t> keyword = LineOf(text, KeywordNamed("SAFELIST"));
  if (!keyword) {
    findings.Error(std::nullopt, "there is no SAFELIST line, so nothing is checked");
    return;
  }
  const bool entry = std::any_of(text.begin(), text.end(), [](const ConfigurationLine& line) {
    return line.InSafeList && !text::TrimBlanks(line.Text).empty();
  });
  if (!entry) {
    findings.Error(keyword, "SAFELIST: no safe-list line follows it, so nothing is checked");
  }
}

// The findings of the lines; node_level is the severity of a node that can never match.
std::vector<Finding> LineFindings(const run::Settings& settings, const ConfigurationText& text,
                                  Severity node_level) {
  Findings findings(settings);
  std::map<std::string, std::uint32_t> first_lines;
  for (const ConfigurationLine& line : text) {
    if (line.InSafeList) {
      CheckSafeListLine(line, settings, node_level, first_lines, findings);
    } else {
      CheckKeywordLine(line, findings);
    }
  }
  CheckSafeListPresent(text, findings);
  CheckLogFormat(settings, text, findings);
  CheckMoveUnlisted(settings, text, findings);
  CheckJournalDays(text, findings);
  CheckExpressWithJournal(settings, text, findings);
  return findings.Take();
}

}  // namespace

std::string FindingLine(const Finding& finding) {
  std::string line = finding.File;
  if (finding.Line.has_value()) {
    line += ':';
    line += std::to_string(*finding.Line);
  }
  line += finding.Level == Severity::Error ? ": error: " : ": warning: ";
  line += finding.Text;
  return line;
}

std::string CountsLine(const std::vector<Finding>& findings) {
  const auto errors = static_cast<std::size_t>(
      std::count_if(findings.begin(), findings.end(),
                    [](const Finding& f) { return f.Level == Severity::Error; }));
  const std::size_t warnings = findings.size() - errors;
  return std::to_string(errors) + (errors == 1 ? " error, " : " errors, ") +
         std::to_string(warnings) + (warnings == 1 ? " warning" : " warnings");
}

bool HasError(const std::vector<Finding>& findings) {
  return std::any_of(findings.begin(), findings.end(),
                     [](const Finding& f) { return f.Level == Severity::Error; });
}

std::string_view NearestKeyword(std::string_view word) {
  std::string_view nearest = kKeywords[0].Name;
  std::size_t best = EditDistance(word, nearest);
  for (const Keyword& keyword : kKeywords) {
    const std::size_t distance = EditDistance(word, keyword.Name);
    if (distance < best) {
      best = distance;
      nearest = keyword.Name;
    }
  }
  return nearest;
}

std::vector<Finding> CheckConfigurationLines(const run::Settings& settings,
                                             const ConfigurationText& text) {
  return LineFindings(settings, text, Severity::Error);
}

std::vector<Finding> CheckConfiguration(platform::Dos& dos, const run::Settings& settings,
                                        const ConfigurationText& text) {
  std::vector<Finding> all = CheckConfigurationLines(settings, text);
  Findings findings(settings);
  const PlaceSetting inbound = PlaceOf(text, Place::Inbound, settings);
  const PlaceSetting bad = PlaceOf(text, Place::Quarantine, settings);
  const bool inbound_there = CheckDirectory(dos, inbound, true, findings);
  const bool bad_there = CheckDirectory(dos, bad, false, findings);
  CheckLogFile(dos, settings, PlaceOf(text, Place::Log, settings), findings);
  if (Needed(Place::Netmail, settings)) {
    (void)CheckDirectory(dos, PlaceOf(text, Place::Netmail, settings), false, findings);
  }
  CheckMover(dos, PlaceOf(text, Place::Mover, settings), findings);
  if (inbound_there && bad_there) {
    CheckQuarantinePlace(dos, inbound, bad, findings);
  }
  std::vector<Finding> system = findings.Take();
  all.insert(all.end(), system.begin(), system.end());
  return all;
}

std::vector<Finding> ConfigurationWarnings(platform::Dos& dos, const run::Settings& settings,
                                           const ConfigurationText& text) {
  std::vector<Finding> warnings = LineFindings(settings, text, Severity::Warning);
  std::erase_if(warnings, [](const Finding& f) { return f.Level != Severity::Warning; });
  Findings findings(settings);
  if (!settings.InboundDir.empty() && !settings.BadDir.empty()) {
    CheckQuarantinePlace(dos, PlaceOf(text, Place::Inbound, settings),
                         PlaceOf(text, Place::Quarantine, settings), findings);
  }
  std::vector<Finding> places = findings.Take();
  warnings.insert(warnings.end(), places.begin(), places.end());
  return warnings;
}

ConfigurationCheck CheckConfigurationFile(platform::Dos& dos, run::Console& console,
                                          report::ActivityLog& activity, run::Settings& settings,
                                          std::span<char> buffer) {
  std::string name(settings.ConfigFileName.view());
  if (!run::LocateOnPath(dos, name)) {
    Findings findings(settings);
    findings.Error(std::nullopt, "the configuration file is not found, here or on PATH");
    return {false, findings.Take()};
  }
  settings.ConfigFileName = name;
  // Found already: the reader must not search again, nor report a missing default file.
  settings.ConfigSwitchGiven = true;
  run::SafeListLines lines;
  ConfigurationText text;
  ReadConfiguration(dos, console, activity, settings, lines, buffer, &text);
  return {true, CheckConfiguration(dos, settings, text)};
}

std::optional<Finding> LogShapeFinding(platform::Dos& dos, const run::Settings& settings,
                                       const ConfigurationText& text, std::span<char> buffer) {
  const std::string mismatch = LogShapeMismatch(dos, settings, buffer);
  if (mismatch.empty()) {
    return std::nullopt;
  }
  return Finding{settings.ConfigFileName.str(), LineOf(text, KeywordNamed("LOGFILE")),
                 Severity::Warning, mismatch};
}

void WriteFindings(run::Console& console, const std::vector<Finding>& findings) {
  for (const Finding& finding : findings) {
    console.WriteLine(FindingLine(finding));
  }
  console.WriteLine(CountsLine(findings));
}

}  // namespace kestrane::main
