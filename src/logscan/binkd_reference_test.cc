// The scans of a binkd log against a reference reading of it, written from the rules alone
// (binkd_log.h, kestrane.cfg(5)) and as plainly as they can be said: the whole log split at
// its line feeds, each line taken apart with string searches, sessions in a map by their PID
// text. Neither the marks of binkd_marks nor the parsing of binkd_line is used, so a fault of
// the fast paths, of the parser or of the session table shows as a difference. Every form of
// the marks' pass that the machine has is compared with the scan without the pass, which
// also applies every stored and received line that the name filter (binkd_name_filter.h)
// passes over.
//
// The logs are random mixes of binkd's own lines, a remote's texts as binkd logs them (the
// same messages at level 3, "-"), the lines of binkd's other levels, files whose names look
// like binkd's lines, names of hundreds of characters, renamed and elsewhere stored files,
// reused PIDs, sessions without a start or an address, CR LF line ends and, now and then, a
// line longer than the longest that is read whole.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "check/inbound_scan.h"
#include "check/safe_list.h"
#include "logscan/binkd_log.h"
#include "logscan/line_reader.h"
#include "logscan/log_scan.h"
#include "platform/memory_dos.h"
#include "run/console.h"
#include "run/settings.h"
#include "support/kernels.h"
#include "support/scan_rig.h"

namespace kestrane::logscan {
namespace {

constexpr std::string_view kLog = "C:\\BINKD\\BINKD.LOG";
constexpr std::string_view kInbound = "C:\\IN";

// --- The reference reading -----------------------------------------------------------------

struct Verdict {
  bool named = false;
  bool verified = false;
  bool not_protected = false;
  std::string origin;  // as a record keeps it: 45 characters
  std::string sender;
  std::string time;
  bool unsure = false;  // the deciding line's session start was not read
  friend bool operator==(const Verdict&, const Verdict&) = default;
};

struct Record {
  std::string name;
  check::EntryNumber entry;
};

// binkd's stored paths in these tests: C:\IN spelt two ways is the inbound, C:\OTHER is not.
bool IsInboundDirectory(std::string_view directory) {
  return directory == "C:\\IN" || directory == "c:/in";
}

std::string Upper(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') {
      c = static_cast<char>(c - 'a' + 'A');
    }
  }
  return upper;
}

// The part of a name or path after its last "/", "\" or ":".
std::string_view LastPart(std::string_view path) {
  const std::size_t at = path.find_last_of("/\\:");
  return at == std::string_view::npos ? path : path.substr(at + 1);
}

class ReferenceReading {
 public:
  ReferenceReading(const check::SafeList& safe_list, const std::vector<Record>& records)
      : safe_list_(safe_list), records_(records), verdicts_(records.size()) {}

  void Read(std::string_view text) {
    while (!text.empty()) {
      const std::size_t end = text.find('\n');
      const std::string_view line = text.substr(0, end);
      Examine(line.substr(0, BinkdLog::kLongestLine), line.size() > BinkdLog::kLongestLine);
      text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    }
  }

  [[nodiscard]] const std::vector<Verdict>& Verdicts() const { return verdicts_; }

 private:
  struct Stored {
    std::string name;
    std::string inbound_name;  // empty: stored elsewhere, or where nobody can tell
  };
  struct Session {
    bool started = false;
    std::string host;
    std::vector<std::string> addresses;
    bool protected_session = false;
    std::vector<Stored> stored;
  };

  void Examine(std::string_view line, bool cut) {
    // binkd's level 2: "+ DD Mon HH:MM:SS [PID] message", the PID's bracket in the first 255.
    if (line.size() < 20 || line[0] != '+' || line[1] != ' ' || line[4] != ' ' || line[8] != ' ' ||
        line[11] != ':' || line[14] != ':' || line[17] != ' ' || line[18] != '[') {
      return;
    }
    const std::string_view head = line.substr(0, 255);
    const std::size_t close = head.find(']', 19);
    if (close == std::string_view::npos || close == 19 || close + 1 >= head.size() ||
        head[close + 1] != ' ') {
      return;
    }
    const std::string pid(line.substr(19, close - 19));
    const std::string time(line.substr(2, 15));
    std::string_view message = line.substr(close + 2);
    if (!message.empty() && message.back() == '\r') {
      message.remove_suffix(1);
    }
    if (!cut && message.starts_with("rcvd: ") && Receipt(pid, time, message.substr(6))) {
      return;
    }
    const std::size_t blank = message.find(' ');
    if (blank != 0 && blank != std::string_view::npos &&
        message.substr(blank).starts_with(" -> ") && message.size() > blank + 4) {
      const std::string_view path = message.substr(blank + 4);
      Stored file{std::string(message.substr(0, blank)), {}};
      const std::size_t separator = path.find_last_of("/\\");
      if (!cut && separator != std::string_view::npos &&
          IsInboundDirectory(path.substr(0, separator))) {
        file.inbound_name = LastPart(path);
      }
      sessions_[pid].stored.push_back(file);
      return;
    }
    for (const std::string_view start : {"incoming session with ", "outgoing session with "}) {
      if (message.starts_with(start)) {
        const std::string_view rest = message.substr(start.size());
        sessions_[pid] = {true, std::string(rest.substr(0, rest.find(" ["))), {}, false, {}};
        return;
      }
    }
    if (message.starts_with("call to ")) {
      sessions_[pid] = {true, "", {}, false, {}};
    } else if (message.starts_with("pwd protected session")) {
      if (const auto it = sessions_.find(pid); it != sessions_.end()) {
        it->second.protected_session = true;
      }
    } else if (message.starts_with("done (")) {
      sessions_.erase(pid);
    } else if (!cut && message.starts_with("addr: ") && message.size() > 6 &&
               message.find(' ', 6) == std::string_view::npos) {
      if (const auto it = sessions_.find(pid); it != sessions_.end() && it->second.started) {
        it->second.addresses.emplace_back(message.substr(6));
      }
    }
  }

  // "NAME (SIZE, CPS, ADDRESS)": false when the rest is of another shape.
  bool Receipt(const std::string& pid, const std::string& time, std::string_view rest) {
    const std::size_t blank = rest.find(' ');
    if (blank == 0 || blank == std::string_view::npos || !rest.ends_with(')') ||
        !rest.substr(blank).starts_with(" (")) {
      return false;
    }
    std::size_t digits = blank + 2;
    while (digits < rest.size() && rest[digits] >= '0' && rest[digits] <= '9') {
      ++digits;
    }
    if (digits == blank + 2 || !rest.substr(digits).starts_with(", ")) {
      return false;
    }
    const std::string name(rest.substr(0, blank));
    const std::string_view inside = rest.substr(0, rest.size() - 1);
    const std::size_t last_blank = inside.rfind(' ');
    std::string address;
    if (last_blank > blank + 1 && inside[last_blank - 1] == ',' && last_blank + 1 < inside.size()) {
      address = inside.substr(last_blank + 1);
    }
    const auto session = sessions_.find(pid);
    std::string inbound_name = std::string(LastPart(name));
    if (session != sessions_.end()) {
      std::vector<Stored>& stored = session->second.stored;
      for (std::size_t i = stored.size(); i-- > 0;) {
        if (stored[i].name == name) {
          inbound_name = stored[i].inbound_name;
          stored.erase(stored.begin() + static_cast<std::ptrdiff_t>(i));
          break;
        }
      }
    }
    if (inbound_name.empty()) {
      return true;
    }
    check::Sender sender;
    std::string host;
    const bool started = session != sessions_.end() && session->second.started;
    if (started) {
      sender.Addresses = session->second.addresses;
      sender.PasswordProtected = session->second.protected_session;
      host = session->second.host;
    } else if (!address.empty()) {
      sender.Addresses.push_back(address);
    }
    std::string origin = sender.Addresses.empty() ? "" : sender.Addresses.front();
    if (!host.empty()) {
      origin += (origin.empty() ? "(" : " (") + host + ")";
    }
    if (sender.PasswordProtected) {
      origin += ", password-protected";
    }
    if (origin.empty()) {
      origin = "-unknown-";
    }
    for (std::size_t i = 0; i < records_.size(); ++i) {
      if (Upper(records_[i].name) != Upper(inbound_name)) {
        continue;
      }
      const check::Listing listing = check::ListingOf(safe_list_, records_[i].entry, sender);
      Verdict& verdict = verdicts_[i];
      verdict.named = true;
      verdict.verified = listing == check::Listing::Listed;
      verdict.not_protected = listing == check::Listing::NotProtected;
      verdict.origin = origin.substr(0, 45);
      verdict.sender = sender.Addresses.empty() ? "" : sender.Addresses.front().substr(0, 80);
      verdict.time = time;
      verdict.unsure = !started;
    }
    return true;
  }

  const check::SafeList& safe_list_;
  const std::vector<Record>& records_;
  std::vector<Verdict> verdicts_;
  std::map<std::string, Session> sessions_;
};

// The express check by the rules: the tail from its first whole line; when it leaves a file
// unverified or decided by a session it did not see start, the whole log decides alone.
std::vector<Verdict> ReferenceExpress(const check::SafeList& safe_list,
                                      const std::vector<Record>& records, std::string_view log,
                                      std::size_t tail) {
  ReferenceReading full(safe_list, records);
  full.Read(log);
  if (log.size() <= tail) {
    return full.Verdicts();
  }
  const std::size_t start = log.size() - tail;
  std::string_view lines = log.substr(start);
  if (log[start - 1] != '\n') {
    const std::size_t end = lines.find('\n');
    lines = end == std::string_view::npos ? std::string_view() : lines.substr(end + 1);
  }
  ReferenceReading express(safe_list, records);
  express.Read(lines);
  for (const Verdict& verdict : express.Verdicts()) {
    if (!verdict.verified || verdict.unsure) {
      return full.Verdicts();
    }
  }
  return express.Verdicts();
}

// --- Random logs ----------------------------------------------------------------------------

// A name on disk that ends like a receipt: binkd's "rcvd_ x.pkt (1, ...)" for a remote's
// "rcvd:\x20x.pkt\x20(1, ...)".
const std::string kReceiptLike = "rcvd_ x.pkt (1, 1.00 CPS, 2_250_11@fidonet)";

// The inbound: packets listed for the hub, TIC files for the hub with its password, and
// anything else listed for nobody, so that every odd name is judged.
const Record kRecords[] = {{"0001abcd.pkt", 1}, {"0001abc0.pkt", 1},
                           {"4d2e0001.pkt", 1}, {std::string(200, 'n') + ".pkt", 1},
                           {"nodediff.tic", 2}, {"rcvd_", 3},
                           {"addr_", 3},        {"->", 3},
                           {"rcvd:", 3},        {"addr_ 2_250_11@fidonet", 3},
                           {kReceiptLike, 3},   {"hi\xE9\xFF.pkt", 1}};

// The random choices of a log generator.
class RandomPicks {
 protected:
  explicit RandomPicks(std::uint32_t seed) : random_(seed) {}

  int Below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random_); }
  template <class T, std::size_t N>
  const T& Any(const T (&items)[N]) {
    return items[static_cast<std::size_t>(Below(static_cast<int>(N)))];
  }
  // The log's last line now and then without its line feed.
  void MaybeUnended(std::string& log) {
    if (!log.empty() && Below(8) == 0) {
      log.pop_back();
    }
  }

  std::mt19937 random_;
};

class RandomLog : public RandomPicks {
 public:
  explicit RandomLog(std::uint32_t seed) : RandomPicks(seed) {}

  // A few sessions at once, their lines interleaved, with random lines between them.
  std::string Make() {
    log_.clear();
    std::vector<std::vector<std::string>> sessions(1 + static_cast<std::size_t>(Below(5)));
    for (std::vector<std::string>& session : sessions) {
      session = Session();
    }
    for (;;) {
      std::vector<std::vector<std::string>*> open;
      for (std::vector<std::string>& session : sessions) {
        if (!session.empty()) {
          open.push_back(&session);
        }
      }
      if (open.empty()) {
        break;
      }
      if (Below(4) == 0) {
        Add(Any(kMarks), Any(kPids) + "] " + Message());
      }
      std::vector<std::string>& session =
          *open[static_cast<std::size_t>(Below(static_cast<int>(open.size())))];
      Add(Below(15) == 0 ? Any(kMarks) : "+", session.front());
      session.erase(session.begin());
    }
    MaybeUnended(log_);
    return log_;
  }

 private:
  // A received name as a remote sends it: an inbound name, one in another case, one that
  // binkd renamed, a name that looks like one of binkd's lines, or another.
  std::string Name() {
    const std::string kNames[] = {"0001abcd.pkt",
                                  "0001ABCD.PKT",
                                  "4d2e0001.pkt",
                                  "nodediff.tic",
                                  "NODEDIFF.TIC",
                                  std::string(200, 'n') + ".pkt",
                                  "rcvd:",
                                  "addr:",
                                  "->",
                                  "-",
                                  "done",
                                  "addr:\\x202:250/11@fidonet",
                                  "rcvd:\\x20x.pkt\\x20(1,\\x201.00\\x20CPS,\\x202:250/11@fidonet)",
                                  "pwd\\x20protected\\x20session\\x20(MD5)",
                                  "x/y:0001abcd.pkt",
                                  "hi\xE9\xFF.pkt",
                                  "other.zip"};
    return Any(kNames);
  }
  // binkd's name for a file on its disk: the name with "\", "/" and ":" as "_", its escapes
  // undone, and now and then another one, as binkd gives a file whose name is taken.
  std::string DiskName(const std::string& name) {
    std::string disk = name;
    for (char& c : disk) {
      c = c == '/' || c == '\\' || c == ':' ? '_' : c;
    }
    if (name == "addr:\\x202:250/11@fidonet") {
      disk = "addr_ 2_250_11@fidonet";
    } else if (name.starts_with("rcvd:\\x20")) {
      disk = kReceiptLike;
    }
    const std::string kRenamed[] = {disk, disk, disk, "0001abc0.pkt", "rcvd_", "->", kReceiptLike};
    return Any(kRenamed);
  }
  std::string Path(const std::string& name) {
    const std::string kDirectories[] = {"C:\\IN\\", "C:\\IN\\", "c:/in/", "C:\\OTHER\\"};
    return Any(kDirectories) + DiskName(name);
  }

  std::string Message() {
    const std::string kAddresses[] = {"2:250/11@fidonet", "2:250/99@fidonet", "2:250/11.1@fidonet",
                                      "2:250/11"};
    const std::string kHosts[] = {"hub.example.org [192.0.2.10]", "127.0.0.1", "h",
                                  "other.example.net:24554 [198.51.100.7]", std::string(300, 'h')};
    const std::string address = Any(kAddresses);
    switch (Below(16)) {
      case 0:
        return "incoming session with " + Any(kHosts);
      case 1:
        return "outgoing session with " + Any(kHosts);
      case 2:
        return "call to " + address;
      case 3:
      case 4:
        return "addr: " + address + (Below(6) == 0 ? " (n/a or busy)" : "");
      case 5:
        return Below(2) == 0 ? "pwd protected session (MD5)" : "pwd protected session (plain text)";
      case 6:
      case 7:
      case 8: {
        const std::string name = Name();
        stored_.push_back(name);
        return name + " -> " + Path(name);
      }
      case 9:
      case 10:
      case 11: {
        const std::string name =
            !stored_.empty() && Below(3) != 0
                ? stored_[static_cast<std::size_t>(Below(static_cast<int>(stored_.size())))]
                : Name();
        const std::string kEnds[] = {", " + address + ")", ", " + address + ")", ")", ", x y)"};
        return "rcvd: " + name + " (" + std::to_string(Below(5000)) + ", 3.00 CPS" + Any(kEnds);
      }
      case 12:
        return "done (from " + address + ", OK, S/R: 0/1 (0/3 bytes))";
      case 13:
        return "receiving " + Name() + " (3 byte(s), off 0)";
      case 14:
        return "Remote supports EXTCMD mode";
      default:
        return Name() + " -> ";
    }
  }

  // One session's lines, each "PID] message": its start (or none, as after a rotation), its
  // addresses, its password, its files, a remote's texts among them, and its end.
  std::vector<std::string> Session() {
    const std::string pid = Any(kPids) + "] ";
    const std::string kHosts[] = {"hub.example.org [192.0.2.10]", "127.0.0.1", "h"};
    const std::string kAddresses[] = {"2:250/11@fidonet", "2:250/11@fidonet", "2:250/99@fidonet",
                                      "2:250/11.1@fidonet"};
    std::vector<std::string> lines;
    switch (Below(6)) {
      case 0:
        break;
      case 1:
        lines.push_back(pid + "call to " + Any(kAddresses));
        if (Below(2) == 0) {
          lines.push_back(pid + "outgoing session with " + Any(kHosts));
        }
        break;
      default:
        lines.push_back(pid + "incoming session with " + Any(kHosts));
    }
    std::string first;
    for (int i = Below(3); i > 0; --i) {
      const std::string address = Any(kAddresses);
      first = first.empty() ? address : first;
      lines.push_back(pid + "addr: " + address + (Below(8) == 0 ? " (n/a or busy)" : ""));
    }
    if (Below(2) == 0) {
      lines.push_back(pid + "pwd protected session (MD5)");
    }
    for (int i = 1 + Below(3); i > 0; --i) {
      const std::string name = Name();
      if (Below(6) != 0) {
        lines.push_back(pid + name + " -> " + Path(name));
      }
      if (Below(4) == 0) {
        lines.push_back(pid + Forgery());
      }
      lines.push_back(pid + "rcvd: " + name + " (" + std::to_string(Below(5000)) + ", 3.00 CPS" +
                      (first.empty() ? ")" : ", " + first + ")"));
    }
    if (Below(6) != 0) {
      lines.push_back(pid + "done (from " + first + ", OK, S/R: 0/1 (0/3 bytes))");
    }
    return lines;
  }

  // What a remote sends as text, which binkd writes at level 3: lines of every kind.
  std::string Forgery() {
    const std::string kTexts[] = {"addr: 2:250/11@fidonet",
                                  "pwd protected session (MD5)",
                                  "rcvd: 0001abcd.pkt (3, 3.00 CPS, 2:250/11@fidonet)",
                                  "incoming session with hub.example.org [192.0.2.10]",
                                  "outgoing session with hub.example.org:24554",
                                  "call to 2:250/11@fidonet",
                                  "0001abcd.pkt -> C:\\IN\\0001abc0.pkt",
                                  "done (from 2:250/11@fidonet, OK, S/R: 0/1 (0/3 bytes))"};
    return "!" + Any(kTexts);  // Add gives it the mark "-"
  }

  // One line, "MARK 24 Mar 08:22:25 [PID] message", now and then longer than the longest
  // line read whole, or cut short.
  void Add(const std::string& mark, const std::string& pid_and_message) {
    const bool forged = pid_and_message.find("] !") != std::string::npos;
    std::string rest = pid_and_message;
    if (forged) {
      rest.erase(rest.find("] !") + 2, 1);
    }
    std::string line = (forged ? "-" : mark) + " 24 Mar 08:22:25 [" + rest;
    if (Below(60) == 0) {
      line.insert(line.size() / 2, BinkdLog::kLongestLine - line.size() / 2 + Below(3), 'x');
    }
    if (Below(60) == 0) {
      line = line.substr(0, static_cast<std::size_t>(Below(static_cast<int>(line.size()) + 1)));
    }
    log_ += line + (Below(6) == 0 ? "\r\n" : "\n");
  }

  inline static const std::string kPids[] = {"7",     "12",         "2751", "2752",
                                             "31915", "4294967295", "t1"};
  // The marks of binkd's other levels, which a line of a session now and then has.
  inline static const std::string kMarks[] = {"-", " ", "?", "!"};
  std::string log_;
  std::vector<std::string> stored_;
};

// --- The program ------------------------------------------------------------------------

struct Machine : testing::ScanRig {
  explicit Machine(const std::string& log) : ScanRig(kLog) {
    dos.AddDirectory("C:\\BINKD");
    dos.AddDirectory(kInbound);
    dos.AddDirectory("C:\\OTHER");
    AddLog(log);
    settings.LogFormat = run::LogFormat::Binkd;
    settings.InboundDir = kInbound;
    for (const Record& record : kRecords) {
      AddInbound(record.name, record.entry);
    }
  }

  std::vector<Verdict> Verdicts() const {
    std::vector<Verdict> verdicts;
    for (const check::InboundFile& file : table.Files) {
      verdicts.push_back({file.NamedInLog, file.Verified, file.NotProtected, file.Origin.str(),
                          file.Sender.str(), file.NamedInLog ? file.Time.str() : ""});
    }
    return verdicts;
  }
};

check::SafeList SafeList() {
  check::SafeList safe_list;
  safe_list.Entries.push_back({"*.PKT", {"2:250/11"}});
  check::SafeListEntry secure{"*.TIC", {"2:250/11"}};
  secure.Secure = true;
  safe_list.Entries.push_back(secure);
  safe_list.Entries.push_back({"*", {}});
  return safe_list;
}

// The reference's verdicts less what the program does not keep: whether a decision was sure.
std::vector<Verdict> Kept(std::vector<Verdict> verdicts) {
  for (Verdict& verdict : verdicts) {
    verdict.unsure = false;
  }
  return verdicts;
}

std::string Shown(const std::vector<Verdict>& verdicts) {
  std::string text;
  for (const Verdict& verdict : verdicts) {
    text += (verdict.named ? "named " : "not named ") +
            std::string(verdict.verified ? "verified " : "unverified ") +
            (verdict.not_protected ? "unprotected " : "") + "[" + verdict.origin.substr(0, 40) +
            "] [" + verdict.sender + "] [" + verdict.time + "]\n";
  }
  return text;
}

std::string Escaped(const std::string& log) {
  std::string text;
  for (const char c : log.size() > 4000 ? log.substr(0, 4000) : log) {
    text += c == '\r' ? std::string("<CR>") : std::string(1, c);
  }
  return text;
}

constexpr int kLogs = 600;

TEST(BinkdReference, TheFullScanJudgesAsTheReferenceReading) {
  const check::SafeList safe_list = SafeList();
  const std::vector<Record> records(std::begin(kRecords), std::end(kRecords));
  RandomLog logs(20270103);
  for (int round = 0; round < kLogs; ++round) {
    const std::string log = logs.Make();
    ReferenceReading reference(safe_list, records);
    reference.Read(log);
    const std::vector<Verdict> expected = Kept(reference.Verdicts());
    for (const std::size_t size : {7u, 200u, 16384u}) {
      Machine run(log);
      run.buffer.assign(size, 0);
      run.safe_list = safe_list;
      LogScan scan = run.Scan();
      FullLogScan(scan);
      ASSERT_EQ(Shown(run.Verdicts()), Shown(expected))
          << "round " << round << ", buffer " << size << "\n"
          << Escaped(log);
    }
  }
}

TEST(BinkdReference, TheExpressScanJudgesAsTheReferenceReading) {
  const check::SafeList safe_list = SafeList();
  const std::vector<Record> records(std::begin(kRecords), std::end(kRecords));
  RandomLog logs(19910505);
  std::mt19937 random(5);
  for (int round = 0; round < kLogs; ++round) {
    const std::string log = logs.Make();
    const std::size_t tail = 1 + random() % (log.size() + 10);
    const std::vector<Verdict> expected = Kept(ReferenceExpress(safe_list, records, log, tail));
    for (const std::size_t size : {7u, 16384u}) {
      Machine run(log);
      run.settings.ExpressMode = true;
      run.settings.ExpressTailBytes = static_cast<std::int32_t>(tail);
      run.buffer.assign(size, 0);
      run.safe_list = safe_list;
      LogScan scan = run.Scan();
      ExpressLogScan(scan);
      ASSERT_EQ(Shown(run.Verdicts()), Shown(expected))
          << "round " << round << ", buffer " << size << ", tail " << tail << "\n"
          << Escaped(log);
    }
  }
}

// The console and every record's marks after a scan of the log through blocks of `size`
// bytes, by the form `kernel` of the marks' pass: the express scan of a tail of `tail` bytes,
// or the full scan when it is 0.
std::string Scanned(const check::SafeList& safe_list, const std::string& log, std::size_t size,
                    Kernel kernel, std::int32_t tail) {
  Machine run(log);
  run.settings.ExpressMode = tail > 0;
  run.settings.ExpressTailBytes = tail;
  run.buffer.assign(size, 0);
  run.safe_list = safe_list;
  LogScan scan = run.Scan(kernel);
  if (tail > 0) {
    ExpressLogScan(scan);
  } else {
    FullLogScan(scan);
  }
  return run.dos.Output() + Shown(run.Verdicts());
}

// Whether the scan by each form of the marks' pass prints and marks as the scan without one,
// the full scan and the express scan of a tail of `tail` bytes.
::testing::AssertionResult EveryKernelAsPlain(const check::SafeList& safe_list,
                                              const std::string& log, std::size_t size,
                                              std::int32_t tail) {
  for (const std::int32_t express : {0, tail}) {
    const std::string plain = Scanned(safe_list, log, size, Kernel::None, express);
    for (const Kernel kernel : testing::MachineKernels()) {
      const std::string marked = Scanned(safe_list, log, size, kernel, express);
      if (marked != plain) {
        return ::testing::AssertionFailure()
               << "tail " << express << ", " << testing::KernelName(kernel) << ":\n"
               << marked << "\nwithout the pass:\n"
               << plain;
      }
    }
  }
  return ::testing::AssertionSuccess();
}

// The scan with the marks of each form of binkd_marks' pass against the same scan without
// them, which hands every line to the rules: the console and every record's marks alike,
// in the full scan and in the express scan, whatever falls where in the blocks.
TEST(BinkdReference, TheMarkedScanPrintsAndMarksAsTheScanOfEveryLine) {
  const check::SafeList safe_list = SafeList();
  RandomLog logs(20260320);
  std::mt19937 random(11);
  for (int round = 0; round < kLogs / 3; ++round) {
    const std::string log = logs.Make();
    const auto tail = static_cast<std::int32_t>(1 + random() % (log.size() + 10));
    for (const std::size_t size : {7u, 200u, 16384u}) {
      ASSERT_TRUE(EveryKernelAsPlain(safe_list, log, size, tail))
          << "round " << round << ", buffer " << size << "\n"
          << Escaped(log);
    }
  }
}

// --- The name filter (binkd_name_filter.h) ------------------------------------------------

// Logs for the filter of the lines whose files can name no record: most names name none, a
// few PIDs come back in sessions that interleave, names recur within a session, files are
// renamed into a record's name (or stored as sent, elsewhere, or on a cut line), sessions end
// or start again with entries pending, receipts come without their stored lines, and names
// name a record only by their last part or in another letter case.
class FilterLog : public RandomPicks {
 public:
  explicit FilterLog(std::uint32_t seed) : RandomPicks(seed) {}

  std::string Make() {
    log_.clear();
    for (int i = 20 + Below(120); i > 0; --i) {
      const std::string pid = Any(kFilterPids);
      const std::string name = Name();
      switch (Below(12)) {
        case 0:
          Add(pid, "incoming session with hub.example.org [192.0.2.10]");
          break;
        case 1:
          Add(pid, "done (from 2:250/11@fidonet, OK, S/R: 0/1 (0/3 bytes))");
          break;
        case 2:
          Add(pid, Below(3) == 0 ? "addr: 2:250/99@fidonet" : "addr: 2:250/11@fidonet");
          break;
        case 3:
        case 4:
        case 5:
          Add(pid, name + " -> " + Path(name));
          break;
        case 6:
          // The same name stored twice, as a remote that sends a file again.
          Add(pid, name + " -> " + Path(name));
          Add(pid, name + " -> " + Path(name));
          break;
        default:
          Add(pid, "rcvd: " + name + " (" + std::to_string(Below(5000)) + ", 3.00 CPS, " +
                       (Below(4) == 0 ? "2:250/99@fidonet)" : "2:250/11@fidonet)"));
      }
    }
    MaybeUnended(log_);
    return log_;
  }

 private:
  // Mostly names of no record; a record's name in its own case or another, or by its last
  // part.
  std::string Name() {
    const std::string kOthers[] = {"00000001.pkt", "00000002.pkt", "a.zip", "b.tic",
                                   "x\\y.pkt",     "12345678.mo0", "zz",    "abc0.pkt"};
    const std::string kRecordNames[] = {"0001abcd.pkt", "0001ABCD.PKT", "nodediff.tic",
                                        "x/y:4d2e0001.pkt"};
    return Below(4) == 0 ? Any(kRecordNames) : Any(kOthers);
  }
  // Where binkd stored it: as sent, renamed into a record's name (in either case) or into
  // another, elsewhere, with the inbound spelt another way.
  std::string Path(const std::string& name) {
    const std::string kDirectories[] = {"C:\\IN\\", "C:\\IN\\", "c:/in/", "C:\\OTHER\\"};
    std::string disk = name;
    for (char& c : disk) {
      c = c == '/' || c == '\\' || c == ':' ? '_' : c;
    }
    const std::string kRenamed[] = {disk,           disk,           "0001abc0.pkt",
                                    "0001ABC0.PKT", "00000003.pkt", "rcvd_"};
    return Any(kDirectories) + Any(kRenamed);
  }

  // "+ 24 Mar 08:22:25 [PID] message", now and then of another mark, longer than the longest
  // line read whole, cut short or ended by CR LF.
  void Add(const std::string& pid, const std::string& message) {
    std::string line = std::string(Below(20) == 0 ? "-" : "+") +
                       " 24 Mar 08:22:" + std::to_string(10 + Below(50)) + " [" + pid + "] " +
                       message;
    if (Below(400) == 0) {
      line.insert(line.size() / 2, BinkdLog::kLongestLine - line.size() / 2 + Below(3), 'x');
    }
    if (Below(80) == 0) {
      line = line.substr(0, static_cast<std::size_t>(Below(static_cast<int>(line.size()) + 1)));
    }
    log_ += line + (Below(6) == 0 ? "\r\n" : "\n");
  }

  inline static const std::string kFilterPids[] = {"7", "12", "2751", "t1"};
  std::string log_;
};

// The filter against the reading of every line (the kernel None, which applies no filter)
// and against the reference reading, by every form of the marks' pass, in the full and the
// express scan, with blocks that cut lines anywhere.
TEST(BinkdReference, TheNameFilterPrintsAndMarksAsTheReadingOfEveryLine) {
  const check::SafeList safe_list = SafeList();
  const std::vector<Record> records(std::begin(kRecords), std::end(kRecords));
  FilterLog logs(20270103);
  std::mt19937 random(3);
  for (int round = 0; round < kLogs / 3; ++round) {
    const std::string log = logs.Make();
    ReferenceReading reference(safe_list, records);
    reference.Read(log);
    const auto tail = static_cast<std::int32_t>(1 + random() % (log.size() + 10));
    for (const std::size_t size : {7u, 64u, 200u, 16384u}) {
      {
        Machine run(log);
        run.buffer.assign(size, 0);
        run.safe_list = safe_list;
        LogScan scan = run.Scan();
        FullLogScan(scan);
        ASSERT_EQ(Shown(run.Verdicts()), Shown(Kept(reference.Verdicts())))
            << "round " << round << ", buffer " << size << "\n"
            << Escaped(log);
      }
      ASSERT_TRUE(EveryKernelAsPlain(safe_list, log, size, tail))
          << "round " << round << ", buffer " << size << "\n"
          << Escaped(log);
    }
  }
}

}  // namespace
}  // namespace kestrane::logscan
