#include "report/sysop_report.h"

#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>
#include <string_view>

#include "platform/open_file.h"
#include "run/file_utils.h"
#include "run/run_end.h"
#include "run/run_time_errors.h"
#include "text/text_ops.h"

namespace kestrane::report {

namespace {

constexpr std::string_view kCrLf = "\r\n";
constexpr std::string_view kUnknown = "-unknown-";
constexpr std::string_view kSpace = " ";
// The tear line ends in three NULs: the text's terminator for a reader of the message.
constexpr std::string_view kTearLineEnd("\0\0\0", 3);
constexpr std::uint8_t kDateFieldLength = 19;
constexpr std::size_t kReportFromLine = 8;

// Every line but the paths line keeps its first 80 characters.
void SetLine(ReportBody& body, std::size_t number, std::string_view line) {
  body.At(number) = number == kReportPathsLine ? line : line.substr(0, kReportLineLength);
}

std::string_view OrUnknown(std::string_view text) {
  return text.empty() ? kUnknown : text;
}

void AppendWord(std::string& bytes, std::uint16_t value) {
  bytes += static_cast<char>(value & 0xFF);
  bytes += static_cast<char>(value >> 8);
}

std::string MessageFileName(std::string_view net_path, std::int32_t number) {
  std::string name(text::IntToText(number).view());
  name += ".MSG";
  return run::JoinSettingPath(net_path, name);
}

std::string MessageBytes(const SysopReport& report) {
  std::string bytes = MessageHeader(report.dos, report.settings);
  // The text begins with an empty line, and every line ends with CR LF: the stored messages
  // the sysop's tools have always read from this program look so.
  bytes += kCrLf;
  for (std::size_t number = 1; number <= kReportLineCount; ++number) {
    if (number == kReportLineCount) {
      // The lines of their own after the text, before the tear line.
      for (const std::string* extra : {&report.Body.Note, &report.Body.ReleaseLine}) {
        if (!extra->empty()) {
          bytes += *extra;
          bytes += kCrLf;
        }
      }
    }
    bytes += report.Body.At(number);
    bytes += kCrLf;
    if (number == kReportFromLine) {
      bytes += report.Body.Address;
      bytes += kCrLf;
    }
  }
  return bytes;
}

// Writes the whole message; the run-time error of a write or close that failed, else 0. A
// message cut short by a full disk, or one whose close failed, would be read by a tosser as a
// message with a broken header or text, so the partial file goes.
std::uint16_t StoreMessage(platform::Dos& dos, const std::string& name, platform::FileHandle handle,
                           const std::string& bytes) {
  std::uint16_t failure = run::kDiskWriteError;
  {
    platform::OpenFile file(dos, handle);
    std::uint32_t written = 0;
    const platform::DosError error =
        dos.Write(file.handle(), bytes.data(), static_cast<std::uint32_t>(bytes.size()), written);
    if (error == platform::kNoError && written == bytes.size()) {
      failure = file.Close();
      if (failure == platform::kNoError) {
        return 0;
      }
    }
  }
  (void)dos.Delete(name);
  return failure;
}

// From now on no message is tried: the sysop hears once, right after the move whose report
// it was, and the run goes on moving files, which matters more than their letters.
void StopStoring(SysopReport& report, std::uint16_t error) {
  report.StoreFailure = error;
  report.StoreFailureHost = report.dos.LastFailure();
  std::string line(kReportsNotStored);
  const std::string_view message = run::RunTimeErrorMessage(error);
  if (message.empty()) {
    line += "Runtime Error #";
    line += text::IntToText(error).view();
  } else {
    line += message;
  }
  report.console.WriteLine(line);
  report.activity.WriteActivity(line);
}

void ReportNoFreeNumber(SysopReport& report) {
  std::string line(kNoFreeMessageNumber);
  line += report.settings.NetPath.view();
  report.console.WriteLine(line);
  report.activity.WriteActivity(line);
}

}  // namespace

ReportLine& ReportBody::At(std::size_t number) {
  if (number < 1 || number > Lines.size()) {
    std::abort();
  }
  return Lines[number - 1];
}

const ReportLine& ReportBody::At(std::size_t number) const {
  if (number < 1 || number > Lines.size()) {
    std::abort();
  }
  return Lines[number - 1];
}

ReportLine AddressLine(const ReportedSender& sender) {
  ReportLine line = "   Address:  ";
  if (sender.Addresses.empty()) {
    line += kUnknown;
    return line;
  }
  for (const std::string& address : sender.Addresses) {
    if (&address != &sender.Addresses.front()) {
      line += ", ";
    }
    line += address;
  }
  if (sender.PasswordProtected) {
    line += ", password-protected";
  }
  return line;
}

std::string ComposeReport(SysopReport& report, bool move_failed, std::string_view source_path,
                          std::string_view target_path, std::string_view file_name,
                          std::string_view size_text, std::string_view origin_text,
                          std::string_view time_text, const ReportedSender& sender,
                          std::string_view note) {
  const run::Settings& settings = report.settings;
  ReportBody& body = report.Body;
  // Each line is built whole and then cut to its 80 characters (but for the paths line),
  // so that a long text loses the end of its line and never a line of the letter.
  std::string line = "Dear ";
  line += text::CapitalizeWords(text::CopyWords(1, 1, settings.SysopName)).view();
  line += ";";
  SetLine(body, 1, line);
  SetLine(body, 2, kSpace);
  SetLine(body, 3, "A file has failed the security check you set and has been moved from");
  line.assign(source_path);
  line += " to ";
  line += target_path;
  line += ".";
  SetLine(body, kReportPathsLine, line);
  SetLine(body, 5, kSpace);
  line = "      Name:  ";
  line += file_name;
  SetLine(body, 6, line);
  line = "      Size:  ";
  line += size_text;
  line += " bytes";
  SetLine(body, 7, line);
  line = "      From:  ";
  line += text::CapitalizeWords(OrUnknown(origin_text)).view();
  SetLine(body, kReportFromLine, line);
  body.Address = AddressLine(sender);
  line = "      Time:  ";
  line += text::CapitalizeWords(OrUnknown(time_text)).view();
  SetLine(body, 9, line);
  if (move_failed) {
    SetLine(body, 10, "P.S. The above information may not be correct. The move function has");
    SetLine(body, 11, "     failed, and I suspect an improper directory was specified.");
  } else {
    SetLine(body, 10, kSpace);
    SetLine(body, 11, kSpace);
  }
  line = "--- Kestrane v";
  line += run::kProgramVersion;
  line += " by Halvorick";
  line += kTearLineEnd;
  SetLine(body, 12, line);
  body.Note = note.substr(0, kReportLineLength);
  body.ReleaseLine.clear();
  if (report.OffersRelease) {
    // The name the file has in quarantine, which names it alone there.
    const std::size_t name_start = target_path.find_last_of("\\/:");
    body.ReleaseLine = kReleaseLineStart;
    body.ReleaseLine +=
        name_start == std::string_view::npos ? target_path : target_path.substr(name_start + 1);
  }
  if (!settings.NetMessage) {
    return {};
  }
  return WriteReportMessage(report);
}

std::string MessageHeader(platform::Dos& dos, const run::Settings& settings) {
  std::string header;
  header.reserve(kMessageHeaderSize);
  header += text::FitLeft(kReportFromName, kMessageNameFieldSize, '\0').view();
  header +=
      text::FitLeft(text::CapitalizeWords(settings.SysopName), kMessageNameFieldSize, '\0').view();
  header += text::FitLeft(kReportSubject, kMessageSubjectFieldSize, '\0').view();
  header += text::FitRight(DateTimeText(dos), kDateFieldLength, ' ').view();
  header += '\0';
  const auto net = static_cast<std::uint16_t>(settings.OwnNet);
  const auto node = static_cast<std::uint16_t>(settings.OwnNode);
  AppendWord(header, 0);     // times read
  AppendWord(header, node);  // destination node
  AppendWord(header, node);  // origin node
  AppendWord(header, 0);     // cost
  AppendWord(header, net);   // origin net
  AppendWord(header, net);   // destination net
  for (int reserved = 0; reserved < 4; ++reserved) {
    AppendWord(header, 0);  // zones and points, not written by this program
  }
  AppendWord(header, 0);  // reply to
  AppendWord(header, kMessagePrivate);
  AppendWord(header, 0);  // next reply
  return header;
}

std::string WriteReportMessage(SysopReport& report) {
  if (report.StoreFailure != 0) {
    return {};
  }
  const std::string_view net_path = report.settings.NetPath.view();
  const std::string bytes = MessageBytes(report);
  if (report.NextMessageNumber == 0) {
    report.NextMessageNumber = std::int32_t{HighestMessageNumber(report.dos, net_path)} + 1;
  }
  // A name that is taken all the same (a tosser's message stored since the search, a link,
  // a folder) is never replaced: the next number is tried, up to the last one 16 bits hold.
  for (; report.NextMessageNumber <= std::numeric_limits<std::int16_t>::max();
       ++report.NextMessageNumber) {
    const std::string name = MessageFileName(net_path, report.NextMessageNumber);
    platform::FileHandle handle = 0;
    const platform::DosError created = report.dos.CreateNew(name, platform::kArchive, handle);
    if (created == platform::kFileExists) {
      continue;
    }
    if (created != platform::kNoError) {
      StopStoring(report, created);
      return {};
    }
    ++report.NextMessageNumber;
    if (const std::uint16_t error = StoreMessage(report.dos, name, handle, bytes)) {
      StopStoring(report, error);
      return {};
    }
    return name;
  }
  ReportNoFreeNumber(report);
  return {};
}

std::int16_t HighestMessageNumber(platform::Dos& dos, std::string_view net_path) {
  std::string pattern(net_path);
  pattern += "\\*.MSG";
  std::int16_t highest = 0;
  platform::FoundEntry found;
  for (platform::DosError error = dos.FindFirst(pattern, platform::kArchive, found);
       error == platform::kNoError; error = dos.FindNext(found)) {
    const std::int16_t number = MessageNumberOf(found.Name);
    if (number > highest) {
      highest = number;
    }
  }
  return highest;
}

std::int16_t MessageNumberOf(std::string_view name) {
  // Computed in 8 bits, as the position always was: a name without a dot (position 0)
  // gives a count of 255, the whole name.
  const auto count = static_cast<std::uint8_t>(text::FindSubstring(".", name) - 1);
  return text::TextToNumber(text::HeadChars(count, name));
}

}  // namespace kestrane::report
