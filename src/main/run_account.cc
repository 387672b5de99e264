#include "main/run_account.h"

#include <nlohmann/json.hpp>
#include <string_view>
#include <unordered_map>

namespace kestrane::main {

namespace {

using Json = nlohmann::ordered_json;

// Of two records of one file, the one the disposition pass acted on tells what became of it.
bool Decides(check::Disposal action) {
  return action != check::Disposal::Kept;
}

std::string_view ActionName(check::Disposal action) {
  switch (action) {
    case check::Disposal::Kept:
      return "kept";
    case check::Disposal::Moved:
      return "moved";
    case check::Disposal::RenamedInPlace:
      return "renamed_in_place";
    case check::Disposal::MoveFailed:
      return "move_failed";
    case check::Disposal::WouldMove:
      return "would_move";
  }
  // Reached only by a value outside the enumerators; the switch has no default, so a compiler can
  // warn when a new one is not handled.
  return "kept";
}

// Verified is looked at first, so the log decides only between the two names for a file that is
// not verified.
std::string_view VerdictName(const check::InboundFile& file) {
  if (file.Verified) {
    return "verified";
  }
  return file.NamedInLog ? "unverified" : "not_in_log";
}

// A text, or null where there is none.
Json TextOrNull(std::string_view text) {
  return text.empty() ? Json(nullptr) : Json(std::string(text));
}

// The safe list line that found a file: its number in the configuration file and its text
// as written (SECURE and every node included, so that the line can be found and read).
Json SafeListLine(const RunAccount& account, const run::SafeListLines& lines,
                  std::size_t list_line) {
  if (list_line < 1 || list_line > account.SafeListLineNumbers.size() || list_line > lines.size()) {
    return nullptr;
  }
  return {{"number", account.SafeListLineNumbers[list_line - 1]},
          {"text", std::string(lines[list_line - 1].view())}};
}

Json FileObject(const RunAccount& account, const run::SafeListLines& lines,
                const check::SafeList& safe_list, const check::InboundFile& file,
                std::size_t index) {
  Json object;
  object["name"] = file.Name;
  object["host_path"] =
      index < account.HostPaths.size() ? TextOrNull(account.HostPaths[index]) : Json(nullptr);
  Json mask = nullptr;
  Json line = nullptr;
  if (file.EntryIndex >= 1 && file.EntryIndex <= safe_list.EntryCount()) {
    const check::SafeListEntry& entry = safe_list.Entry(file.EntryIndex);
    mask = std::string(entry.Mask.view());
    line = SafeListLine(account, lines, entry.ListLine);
  }
  object["mask"] = mask;
  object["safe_list_line"] = line;
  object["verdict"] = VerdictName(file);
  // Both whole and in the log's letter case, for either log format: the sender's address
  // with its domain, the origin as the log wrote it.
  object["sender"] = file.NamedInLog ? TextOrNull(file.SenderAsLogged) : Json(nullptr);
  object["origin"] = file.NamedInLog ? TextOrNull(file.OriginAsLogged) : Json(nullptr);
  object["received"] = file.NamedInLog ? TextOrNull(file.Time.view()) : Json(nullptr);
  object["action"] = ActionName(file.Action);
  object["target"] = TextOrNull(file.Target);
  object["report"] = TextOrNull(file.Report);
  // The sender the file claims, where a CLAIMS line found it none of its session's.
  object["claimed"] = TextOrNull(file.Claimed);
  return object;
}

// One finding as the document gives it: its line is null where no line is to blame.
Json FindingObject(const Finding& finding) {
  Json object;
  object["file"] = finding.File;
  object["line"] = finding.Line.has_value() ? Json(*finding.Line) : Json(nullptr);
  object["severity"] = finding.Level == Severity::Error ? "error" : "warning";
  object["text"] = finding.Text;
  return object;
}

// Where the log journal read LOGFILE from, whether LOGFILE was another log than the one the
// journal had read, and the rotated log whose rest it read first; null without a journal.
Json JournalObject(const std::optional<logscan::JournalReading>& reading) {
  if (!reading) {
    return nullptr;
  }
  return {{"from", reading->From},
          {"rotated", reading->Rotated},
          {"old_log", TextOrNull(reading->OldLog)}};
}

}  // namespace

// Takes one pass to merge the records by name and a second to count the merged files. Counting
// records directly would count a file found by two masks twice. Names are compared exactly, so
// "a.zip" and "A.ZIP" remain two files. The map's keys are views into the names in table, which
// must stay unchanged while the map is in use.
OutcomeCounts CountOutcomes(const check::InboundTable& table) {
  struct Outcome {
    check::Disposal Action = check::Disposal::Kept;
    bool NamedInLog = false;
  };
  // One entry per file, in the order the files were first found.
  std::unordered_map<std::string_view, std::size_t> index_of;
  std::vector<Outcome> files;
  for (const check::InboundFile& record : table.Files) {
    // files.size() is the place a new file will get; for a known name try_emplace keeps the old
    // place.
    const auto [place, added] = index_of.try_emplace(record.Name, files.size());
    if (added) {
      files.emplace_back();
    }
    Outcome& file = files[place->second];
    // A Kept record never overwrites an earlier action, so Kept and Moved give Moved in either
    // order. Between two records that were both acted on, the later one wins.
    if (Decides(record.Action)) {
      file.Action = record.Action;
    }
    // One record named in the log is enough for the file.
    file.NamedInLog = file.NamedInLog || record.NamedInLog;
  }
  OutcomeCounts counts;
  counts.Checked = files.size();
  for (const Outcome& file : files) {
    switch (file.Action) {
      case check::Disposal::Kept:
        ++counts.Kept;
        break;
      case check::Disposal::Moved:
      case check::Disposal::RenamedInPlace:
      case check::Disposal::WouldMove:
        ++counts.Quarantined;
        break;
      case check::Disposal::MoveFailed:
        ++counts.Failed;
        break;
    }
    // Counted apart from the switch, because a file missing from the log also belongs to one of
    // the three outcomes.
    if (!file.NamedInLog) {
      ++counts.NotInLog;
    }
  }
  return counts;
}

std::string SummaryLine(const OutcomeCounts& counts) {
  std::string line = "Checked " + std::to_string(counts.Checked);
  line += counts.Checked == 1 ? " file: " : " files: ";
  line += std::to_string(counts.Kept) + " kept, ";
  line += std::to_string(counts.Quarantined) + " quarantined, ";
  line += std::to_string(counts.NotInLog) + " not in the log, ";
  line += std::to_string(counts.Failed) + " failed";
  return line;
}

std::string JsonDocument(const RunAccount& account, const run::Settings& settings,
                         const run::SafeListLines& lines, const check::SafeList& safe_list,
                         const check::InboundTable& table, const logscan::ScanState& state,
                         int exit_code) {
  Json document;
  document["schema"] = kJsonSchema;
  document["version"] = std::string(run::kProgramVersion);
  document["config"] = account.ConfigRead ? TextOrNull(account.ConfigHostPath) : Json(nullptr);
  document["mode"] = account.Mode;
  Json files = Json::array();
  for (std::size_t index = 0; index < table.Count(); ++index) {
    files.push_back(FileObject(account, lines, safe_list, table.Files[index], index));
  }
  document["files"] = std::move(files);
  const OutcomeCounts counts = CountOutcomes(table);
  document["counts"] = {{"checked", counts.Checked},
                        {"kept", counts.Kept},
                        {"quarantined", counts.Quarantined},
                        {"not_in_log", counts.NotInLog},
                        {"failed", counts.Failed}};
  document["log"] = {
      {"path", account.ConfigRead ? TextOrNull(settings.LogFile.view()) : Json(nullptr)},
      {"bytes_read", state.LogBytesRead},
      {"express", state.ExpressPass},
      {"journal", JournalObject(account.Journal)}};
  document["log_format_mismatch"] = account.LogFormatMismatch;
  if (account.Mode == "check-config") {
    Json findings = Json::array();
    for (const Finding& finding : account.Findings) {
      findings.push_back(FindingObject(finding));
    }
    document["findings"] = std::move(findings);
  }
  document["messages"] = account.Messages;
  document["exit_code"] = exit_code;
  // The log's texts are a remote's bytes: what is no UTF-8 shows as U+FFFD instead of
  // making the document unreadable.
  return document.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

}  // namespace kestrane::main
