/*
 * Builds JSON documents from register rows and command results handed in by the caller.
 * ListDocument and CommandDocument both start from Frame, add their rows through RowObjects and
 * end in Text, the one place where a document becomes a string, so both get the same layout and
 * the same handling of bad bytes.
 */
#include "quarantine/register_json.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "quarantine/register.h"
#include "run/settings.h"

namespace kestrane::quarantine {

namespace {

using Json = nlohmann::json;

// An empty column becomes null, so a reader can tell "not recorded" from a text without a special
// case for "".
Json TextOrNull(const std::string& text) {
  return text.empty() ? Json(nullptr) : Json(text);
}

// The blank-separated addresses of a row, one string each.
Json Senders(const std::string& senders) {
  // Starting from an array makes a row without senders give [] and not null.
  Json list = Json::array();
  for (std::size_t start = 0; start < senders.size();) {
    // The last address has no blank after it, so npos is cut to the size. In "2:250/7  2:250/8"
    // the first blank ends an address at 7, the second gives end == start at 8 and adds nothing,
    // and the next address starts at 9.
    const std::size_t end = std::min(senders.find(' ', start), senders.size());
    if (end > start) {
      list.push_back(senders.substr(start, end - start));
    }
    start = end + 1;
  }
  return list;
}

Json RowObject(const ShownRow& shown) {
  const platform::QuarantineRecord& row = shown.Row;
  // A row of an earlier Kestrane has no line number.
  const Json number = row.SafeListNumber > 0 ? Json(row.SafeListNumber) : Json(nullptr);
  // "name" comes from where the file is now and "arrival_name" from where it came in, so they
  // differ after a rename. nlohmann::json sorts an object's members by key, so the order here is
  // not the order written.
  return {
      {"id", row.Id},
      {"name", std::string(BaseName(row.CurrentPath))},
      {"arrival_name", std::string(BaseName(row.InboundPath))},
      {"time", row.Time},
      {"inbound_path", row.InboundPath},
      {"current_path", row.CurrentPath},
      {"present", shown.Present},
      {"outcome", row.Outcome},
      {"mask", row.Mask},
      {"safe_list_line", {{"number", number}, {"text", row.SafeListLine}}},
      {"reason", row.Reason},
      {"senders", Senders(row.Senders)},
      {"origin", TextOrNull(row.Origin)},
      {"session", TextOrNull(row.Session)},
      {"report", TextOrNull(row.ReportFile)},
      {"size", row.Size},
      {"sha256", TextOrNull(row.Sha256)},
      {"released", TextOrNull(row.ReleasedTime)},
      {"purged", TextOrNull(row.PurgedTime)},
  };
}

Json RowObjects(const std::vector<ShownRow>& rows) {
  Json files = Json::array();
  for (const ShownRow& row : rows) {
    files.push_back(RowObject(row));
  }
  return files;
}

// The members every document begins with.
Json Frame(std::string_view mode, const std::string& state_file) {
  return {{"schema", kRegisterJsonSchema},
          {"version", std::string(run::kProgramVersion)},
          {"mode", std::string(mode)},
          {"state_file", state_file}};
}

// The texts are a remote's bytes: what is no UTF-8 shows as U+FFFD instead of aborting.
std::string Text(const Json& document) {
  // The false leaves valid UTF-8 as it is instead of escaping it to ASCII.
  return document.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

}  // namespace

std::string ListDocument(const std::string& state_file, const std::vector<ShownRow>& rows) {
  Json document = Frame("quarantine", state_file);
  document["files"] = RowObjects(rows);
  return Text(document);
}

std::string CommandDocument(const CommandReport& report) {
  Json document = Frame(report.Mode, report.StateFile);
  // A value that was not given leaves its member out altogether; it is not written as null.
  if (report.Name) {
    document["name"] = *report.Name;
  }
  if (report.OlderThanDays) {
    document["older_than_days"] = *report.OlderThanDays;
  }
  document["files"] = RowObjects(report.Changed);
  document["refused"] = report.Refusals;
  document["messages"] = report.Messages;
  document["exit_code"] = report.ExitCode;
  return Text(document);
}

}  // namespace kestrane::quarantine
