// Writes a realistic mailer log of about the given size for the log scan benchmark, the same
// bytes for the same size and mix every time (fixed seed).
//
//   kestrane_bench_generate_log <output file> <size>[K|M|G] [sessions|transfers]
//   kestrane_bench_generate_log <output file> <size>[K|M|G] binkd <inbound directory>
//
// The log is a run of mailer sessions between day headers. In the "sessions" mix (the
// default) they hold dial attempts and modem lines, the connect line naming the remote
// system, the SYSOP line, session info (now and then a long dump), received and sent files,
// throughput, costs, requests and events. The "transfers" mix is a busier system's log:
// about 40 % of its lines begin with "*" (calls, handshakes, "Receiving", RCVD, SENT,
// "Session completed"), and a "CPS:" line follows every file sent or received. In both the
// last session receives the ten planted files, which appear nowhere else; a little under
// 2 KB of lines follow it. The planted names are written to standard output, one a line, followed
// by the sender's address, so that the benchmark can set up an inbound directory and a safe list
// that verifies them all.
//
// With "binkd" the log is a binkd log instead (WriteBinkdLog): sessions of about 30 lines that
// run at the same time, their lines interleaved, the files stored in the inbound directory
// given; the last session is a password-protected one that receives the planted files.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

constexpr std::string_view kPlantedSender = "2:250/42";
constexpr const char* kPlantedNames[] = {
    "KBENCH01.MO1", "KBENCH02.TU2", "KBENCH03.WE3", "KBENCH04.TH4", "KBENCH05.FR5",
    "KBENCH06.TIC", "KBENCH07.TIC", "KBENCH08.TIC", "KBENCH09.ZIP", "KBENCH10.ZIP",
};
constexpr std::size_t kTrailerBytes = 1900;

constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
constexpr const char* kSystems[] = {
    "Some BBS, Somewhere",        "The Lighthouse, Harbour Town", "Nightowl Node, Elmsford",
    "Midland Mail Hub, Coventry", "Fido Fields, Groningen",       "Blue Wave Point, Lyon",
    "Ace of Bytes, Tallinn",      "Northern Lights BBS, Oulu",    "Crossroads, Valletta",
    "Echo Chamber, Porto",        "Silicon Swamp, Orlando",       "Modem Mountain, Innsbruck",
};
constexpr const char* kSysops[] = {"John Smith",    "Mary-ann Jones", "Piet de Vries",
                                   "Jean Dupont",   "Kalle Virtanen", "Ana Souza",
                                   "Giorgio Rossi", "Tiina Tamm",     "Joe Bloggs",
                                   "Hans Meier",    "Ola Nordmann",   "Jan Kowalski"};
constexpr const char* kExtensions[] = {"MO1", "TU0", "WE2", "TH3", "FR1", "SA0", "SU9",
                                       "PKT", "TIC", "ZIP", "LZH", "ARJ", "REQ"};
constexpr const char* kShortModem[] = {"RING",       "ATA",         "OK",           "BUSY",
                                       "NO CARRIER", "NO DIALTONE", "CONNECT 2400", "CONNECT 14400",
                                       "ATZ",        "RINGING"};

// The log's bytes as they are made, written out a megabyte at a time.
struct LogOutput {
  std::FILE* out = nullptr;
  std::string text;  // made and not yet written
  std::uint64_t written = 0;

  // Everything made so far, written or not.
  [[nodiscard]] std::uint64_t Size() const { return written + text.size(); }
  void Flush(bool all) {
    if (all || text.size() > (1u << 20)) {
      if (std::fwrite(text.data(), 1, text.size(), out) != text.size()) {
        std::perror("write");
        std::exit(1);
      }
      written += text.size();
      text.clear();
    }
  }
};

enum class Mix { kSessions, kTransfers };

class Generator {
 public:
  Generator(std::uint64_t target, Mix mix) : target_(target), mix_(mix) {}

  void Run(std::FILE* out) {
    output_.out = out;
    DayHeader();
    while (output_.Size() + kTrailerBytes + 3000 < target_) {
      AnySession(false);
      if (lines_until_header_ <= 0) {
        DayHeader();
      }
      output_.Flush(false);
    }
    AnySession(true);
    while (trailer_written_ < kTrailerBytes) {
      const std::size_t before = output_.text.size();
      ShortLine();
      trailer_written_ += output_.text.size() - before;
    }
    output_.Flush(true);
  }

 private:
  std::uint64_t Random(std::uint64_t n) { return rng_() % n; }
  bool Chance(std::uint64_t percent_times_100) { return Random(10000) < percent_times_100; }

  void Line(std::string_view line) {
    output_.text += line;
    output_.text += "\r\n";
    --lines_until_header_;
  }

  // "* 02:05:01  ": class character, time, two blanks.
  std::string Prefix(char kind) {
    seconds_ += 1 + Random(20);
    char prefix[16];
    std::snprintf(prefix, sizeof prefix, "%c %02u:%02u:%02u  ", kind,
                  static_cast<unsigned>(seconds_ / 3600 % 24),
                  static_cast<unsigned>(seconds_ / 60 % 60), static_cast<unsigned>(seconds_ % 60));
    return prefix;
  }

  std::string Address() {
    return std::to_string(1 + Random(4)) + ":" + std::to_string(100 + Random(400)) + "/" +
           std::to_string(1 + Random(300));
  }

  std::string FileName() {
    char name[16];
    std::snprintf(name, sizeof name, "%08llX.%s", static_cast<unsigned long long>(rng_() >> 32),
                  kExtensions[Random(std::size(kExtensions))]);
    return name;
  }

  void DayHeader() {
    ++day_;
    char header[64];
    std::snprintf(header, sizeof header, "----------  %s %02u %s %02u, FrontDoor 2.00",
                  kDays[day_ % 7], static_cast<unsigned>(1 + day_ % 28), kMonths[day_ / 28 % 12],
                  static_cast<unsigned>(91 + day_ / 336 % 9));
    Line(header);
    lines_until_header_ = static_cast<int>(200 + Random(300));
  }

  void ShortLine() { Line(Prefix('#') + kShortModem[Random(std::size(kShortModem))]); }

  // GCC 12 takes its own inlined string code in "{" + Address() and " " + Address() for a copy of
  // overlapping bytes ("accessing 9223372036854775810 or more bytes", -Wrestrict), a false alarm of
  // that release; the warning is silenced here alone.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
#endif
  void SessionInfo() {
    std::string line = Prefix('=');
    const std::uint64_t kind = Random(10000);
    if (kind < 50) {  // a session info dump of 300 to 600 characters
      line += "EMSI: ";
      const std::size_t length = 300 + Random(300);
      while (line.size() < length) {
        line += "{" + Address() + "}{FD,ZAP,ARC,XMA}{" + std::to_string(Random(99999)) + "}";
      }
      line.resize(length);
    } else if (kind < 2500) {  // over 80 characters
      line += "Using FrontDoor 2.02.mil/" + std::to_string(Random(9999)) +
              ", speed 14400, compression MNP5/V42bis, mail hours 02:00-06:00 and 22:00-23:59";
    } else {
      line +=
          "Using FrontDoor 2.0" + std::to_string(Random(3)) + "/" + std::to_string(Random(9999));
    }
    Line(line);
  }

  // The handshake's account of the remote system: its other addresses (a long list now and
  // then), its mail and the protocols agreed.
  void Handshake() {
    std::string akas = Prefix('=') + "AKA: " + Address() + "@fidonet";
    const std::uint64_t more = Chance(3000) ? 3 + Random(4) : Random(2);
    for (std::uint64_t i = 0; i < more; ++i) {
      akas += " " + Address() + "@fidonet";
    }
    Line(akas);
    Line(Prefix('=') + "Mail: " + std::to_string(Random(40)) + " messages, " +
         std::to_string(Random(9)) + " files waiting");
    Line(Prefix('#') + "Protocol: " + (Chance(6000) ? "ZedZap" : "Hydra") + ", block " +
         std::to_string(512 << Random(4)));
    if (Chance(1500)) {
      Line(Prefix('=') + "Remote: " + kSystems[Random(std::size(kSystems))] +
           ", running FrontDoor 2.02/SW on an 80386 at 33 MHz, 14400 bps, 8 lines");
    }
    Line(Prefix('#') + "Transferring mail packets, " + std::to_string(Random(999)) + " KB");
  }
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

  void Received(const std::string& name) {
    Line(Prefix('*') + "RCVD " + name + " (" + std::to_string(100 + Random(400000)) + " bytes)");
  }

  void AnySession(bool planted) {
    if (mix_ == Mix::kTransfers) {
      TransferSession(planted);
    } else {
      Session(planted);
    }
  }

  // The throughput line after a file, without a class character.
  void Throughput(std::uint64_t bytes) {
    Line("  " + Prefix(' ').substr(2) + "CPS: " + std::to_string(200 + Random(2800)) + " (" +
         std::to_string(bytes) + " bytes), " + std::to_string(40 + Random(60)) + "% efficiency");
  }

  void Transfer(const char* verb, const std::string& name) {
    const std::uint64_t bytes = 100 + Random(400000);
    Line(Prefix('*') + verb + " " + name + " (" + std::to_string(bytes) + " bytes)");
    Throughput(bytes);
  }

  // A session of a busy system: mostly file transfers, each with its throughput.
  void TransferSession(bool planted) {
    ShortLine();
    if (Chance(6000)) {
      ShortLine();
      Line(Prefix('*') + "Incoming call");
      Line(Prefix('#') + "ATA");
    } else {
      Line(Prefix('*') + "Calling " + Address() + " (+" + std::to_string(Random(99)) + "-" +
           std::to_string(Random(999999)) + ")");
    }
    Line(Prefix('#') + "CONNECT 14400/ARQ/V32B/LAPM/V42BIS");
    Line(Prefix('*') + "EMSI handshake");
    const std::string sender = planted ? std::string(kPlantedSender) : Address();
    Line(Prefix('+') +
         (planted ? std::string("Bench Hub, Benchtown") : kSystems[Random(std::size(kSystems))]) +
         "  " + sender + "@fidonet");
    Line(Prefix('=') + "SYSOP: " + kSysops[planted ? 0 : Random(std::size(kSysops))]);
    SessionInfo();
    Line(Prefix('=') + "AKA: " + Address() + "@fidonet " + Address() + "@fidonet");
    Line(Prefix('*') + "Mail: " + std::to_string(Random(40)) + " messages, " +
         std::to_string(Random(9)) + " files waiting");
    if (planted) {
      for (const char* name : kPlantedNames) {
        Transfer("RCVD", name);
      }
    } else {
      const std::uint64_t received = Random(4);
      for (std::uint64_t i = 0; i < received; ++i) {
        const std::string name = FileName();
        if (Chance(2000)) {
          Line(Prefix('*') + "Receiving " + name + " (" + std::to_string(Random(400000)) +
               " bytes)");
        }
        Transfer("RCVD", name);
      }
      const std::uint64_t sent = Random(3) + (Chance(3200) ? 1 : 0);
      for (std::uint64_t i = 0; i < sent; ++i) {
        Transfer("SENT", FileName());
      }
    }
    Line(Prefix('*') + "Session completed (" + std::to_string(Random(60)) + ":" +
         std::to_string(10 + Random(50)) + ")");
    Line(Prefix('+') + "Call duration " + std::to_string(1 + Random(30)) + " min, cost " +
         std::to_string(Random(50)) + " units");
    if (Chance(5000)) {
      Line(Prefix('$') + "Cost: " + std::to_string(Random(30)) + " units");
    }
    if (Chance(5000)) {
      Line(Prefix('*') + "Waiting for calls");
    }
    if (Chance(6000)) {
      ShortLine();
    }
    if (Chance(2500)) {
      Line(Prefix(':') + "Event " + std::string(1, static_cast<char>('A' + Random(6))) +
           " started, exit level " + std::to_string(Random(100)));
    }
  }

  void Session(bool planted) {
    // Dial attempts and the modem.
    const std::uint64_t dials = Random(3);
    for (std::uint64_t i = 0; i < dials; ++i) {
      Line(Prefix(':') + "Dialing " + Address() + " (+" + std::to_string(Random(99)) + "-" +
           std::to_string(Random(999999)) + ")");
      ShortLine();
    }
    ShortLine();
    Line(Prefix('#') + "CONNECT 14400/ARQ/V32B/LAPM/V42BIS");
    Line(Prefix(':') + "Handshake: EMSI, " +
         (Chance(5000) ? "password protected session" : "unsecured session"));
    const std::size_t system = Random(std::size(kSystems));
    const std::string sender = planted ? std::string(kPlantedSender) : Address();
    Line(Prefix('+') + (planted ? std::string("Bench Hub, Benchtown") : kSystems[system]) + "  " +
         sender + "@fidonet");
    Line(Prefix('=') + "SYSOP: " + kSysops[planted ? 0 : Random(std::size(kSysops))]);
    SessionInfo();
    Handshake();
    if (Chance(3000)) {
      Line(Prefix('=') + "Mail system: FrontDoor 2.0" + std::to_string(Random(3)));
    }
    if (planted) {
      for (const char* name : kPlantedNames) {
        Received(name);
        Line(Prefix('#') + "CPS: " + std::to_string(900 + Random(800)));
      }
    } else {
      const std::uint64_t received = Random(4);
      for (std::uint64_t i = 0; i < received; ++i) {
        Received(FileName());
        Line(Prefix('#') + "CPS: " + std::to_string(900 + Random(800)) + " (" +
             std::to_string(40 + Random(60)) + "%)");
      }
      const std::uint64_t sent = Random(3) + (Chance(4300) ? 1 : 0);
      for (std::uint64_t i = 0; i < sent; ++i) {
        Line(Prefix('*') + "SENT " + FileName() + " (" + std::to_string(100 + Random(90000)) +
             " bytes)");
      }
    }
    if (Chance(1500)) {
      Line(Prefix('%') + "FREQ " + FileName() + ", not found");
    }
    if (Chance(300)) {  // now and then a message for the sysop, in the mailer's own words
      Line(Prefix(':') + "Note to Sysop: check the outbound area");
    }
    Line(Prefix('$') + "Cost: " + std::to_string(Random(30)) + "." +
         std::to_string(10 + Random(90)) + " units");
    Line(Prefix('=') + "End of session, " + std::to_string(1 + Random(600)) + " seconds");
    ShortLine();
    if (Chance(2500)) {
      Line(Prefix(':') + "Event " + std::string(1, static_cast<char>('A' + Random(6))) +
           " started, exit level " + std::to_string(Random(100)));
    }
  }

  std::uint64_t target_;
  Mix mix_;
  std::mt19937_64 rng_{19910505};  // the engine's sequence is fixed by the standard
  LogOutput output_;
  std::uint64_t seconds_ = 2 * 3600;
  std::uint64_t day_ = 0;
  int lines_until_header_ = 0;
  std::size_t trailer_written_ = 0;
};

// --- The binkd mix -------------------------------------------------------------------------

// One binkd session: its lines, to be written one at a time among those of the others.
struct BinkdSession {
  unsigned Pid = 0;
  std::vector<std::string> Messages;
  std::size_t Next = 0;
};

class BinkdGenerator {
 public:
  BinkdGenerator(std::uint64_t target, std::string inbound)
      : target_(target), inbound_(std::move(inbound)) {}

  void Run(std::FILE* out) {
    output_.out = out;
    Line(kMasterPid, "BEGIN, binkd/1.1a-115/Linux -q /etc/binkd/binkd.cfg");
    std::vector<BinkdSession> running;
    while (output_.Size() + kTrailerBytes + 8000 < target_) {
      while (running.size() < 1 + Random(4)) {
        running.push_back(NewSession());
      }
      const std::size_t pick = Random(running.size());
      BinkdSession& session = running[pick];
      Line(session.Pid, session.Messages[session.Next++]);
      if (session.Next == session.Messages.size()) {
        Line(kMasterPid, "rc(" + std::to_string(session.Pid) + ")=0");
        running.erase(running.begin() + static_cast<std::ptrdiff_t>(pick));
      }
      output_.Flush(false);
    }
    for (BinkdSession& session : running) {  // the sessions still going end first
      while (session.Next < session.Messages.size()) {
        Line(session.Pid, session.Messages[session.Next++]);
      }
    }
    BinkdSession planted = PlantedSession();
    for (const std::string& message : planted.Messages) {
      Line(planted.Pid, message);
    }
    while (trailer_written_ < kTrailerBytes) {
      const std::size_t before = output_.text.size();
      Line(kMasterPid, "incoming from 192.0.2." + std::to_string(Random(250)) + " (" +
                           std::to_string(1024 + Random(60000)) + ")");
      trailer_written_ += output_.text.size() - before;
    }
    output_.Flush(true);
  }

 private:
  static constexpr unsigned kMasterPid = 1207;

  std::uint64_t Random(std::uint64_t n) { return rng_() % n; }
  bool Chance(std::uint64_t percent_times_100) { return Random(10000) < percent_times_100; }

  // binkd's level marks: "-" for the chatter of level 3, "+" for what level 2 tells.
  static char Mark(std::string_view message) {
    for (const std::string_view chatter : {"receiving ", "SYS ", "ZYZ ", "LOC ", "NDL ", "TIME ",
                                           "VER ", "OPT ", "session in ", "incoming from "}) {
      if (message.starts_with(chatter)) {
        return '-';
      }
    }
    return '+';
  }

  // "+ 24 Mar 08:22:25 [2751] ": the mark, the time, the PID.
  void Line(unsigned pid, std::string_view message) {
    seconds_ += Random(3);
    const std::uint64_t day = seconds_ / 86400;
    char prefix[48];
    std::snprintf(prefix, sizeof prefix, "%c %02u %s %02u:%02u:%02u [%u] ", Mark(message),
                  static_cast<unsigned>(1 + day % 28), kMonths[day / 28 % 12],
                  static_cast<unsigned>(seconds_ / 3600 % 24),
                  static_cast<unsigned>(seconds_ / 60 % 60), static_cast<unsigned>(seconds_ % 60),
                  pid);
    output_.text += prefix;
    output_.text += message;
    output_.text += '\n';
  }

  // Built by appending: GCC 12 takes "." + std::to_string(...) for a copy of overlapping
  // bytes (-Wrestrict), the false alarm that the FrontDoor mix silences.
  std::string Address() {
    std::string address = std::to_string(1 + Random(4));
    address += ':';
    address += std::to_string(100 + Random(400));
    address += '/';
    address += std::to_string(1 + Random(300));
    if (Chance(1000)) {
      address += '.';
      address += std::to_string(Random(9));
    }
    address += "@fidonet";
    return address;
  }

  std::string FileName() {
    char name[16];
    std::snprintf(name, sizeof name, "%08llx.%s", static_cast<unsigned long long>(rng_() >> 32),
                  Chance(7000) ? "pkt" : "tic");
    return name;
  }

  unsigned NextPid() {
    next_pid_ = next_pid_ >= 32000 ? 1300 : next_pid_ + 1 + static_cast<unsigned>(Random(7));
    return next_pid_;
  }

  // The handshake and the remote's addresses: the first address is the one its rcvd: lines
  // name.
  void Handshake(BinkdSession& session, const std::string& first, bool secure) {
    const std::uint64_t host = Random(std::size(kSystems));
    session.Messages.push_back("incoming session with host" + std::to_string(host) +
                               ".example.org [192.0.2." + std::to_string(host) + "]");
    session.Messages.push_back(std::string("SYS ") + kSystems[host]);
    session.Messages.push_back(std::string("ZYZ ") + kSysops[Random(std::size(kSysops))]);
    session.Messages.push_back("LOC Somewhere");
    session.Messages.push_back("NDL 115200,TCP,BINKP");
    session.Messages.push_back("TIME Tue, 22 Dec 2026 10:08:06 +0000");
    session.Messages.push_back("VER binkd/1.1a-115/Linux binkp/1.1");
    session.Messages.push_back("addr: " + first);
    const std::uint64_t akas = Random(3);
    for (std::uint64_t i = 0; i < akas; ++i) {
      session.Messages.push_back("addr: " + Address() + (Chance(2000) ? " (n/a or busy)" : ""));
    }
    session.Messages.push_back("OPT NDA EXTCMD CRYPT GZ");
    session.Messages.push_back("Remote supports asymmetric ND mode");
    session.Messages.push_back("Remote supports EXTCMD mode");
    session.Messages.push_back("Remote requests CRYPT mode");
    session.Messages.push_back("Remote supports GZ mode");
    if (secure) {
      session.Messages.push_back("pwd protected session (MD5)");
      session.Messages.push_back("session in CRYPT mode");
    }
  }

  void Receive(BinkdSession& session, const std::string& name, const std::string& first) {
    const std::string size = std::to_string(100 + Random(400000));
    session.Messages.push_back("receiving " + name + " (" + size + " byte(s), off 0)");
    session.Messages.push_back(name + " -> " + inbound_ + "/" + name);
    session.Messages.push_back("rcvd: " + name + " (" + size + ", " +
                               std::to_string(900 + Random(80000)) + ".00 CPS, " + first + ")");
  }

  void Done(BinkdSession& session, const std::string& first, std::size_t received) {
    session.Messages.push_back("done (from " + first + ", OK, S/R: 0/" + std::to_string(received) +
                               " (0/" + std::to_string(Random(900000)) + " bytes))");
    session.Messages.push_back("session closed, quitting...");
  }

  BinkdSession NewSession() {
    BinkdSession session;
    session.Pid = NextPid();
    Line(kMasterPid, "incoming from 192.0.2." + std::to_string(Random(250)) + " (" +
                         std::to_string(1024 + Random(60000)) + ")");
    const std::string first = Address();
    Handshake(session, first, Chance(6000));
    const std::uint64_t files = 1 + Random(5);
    for (std::uint64_t i = 0; i < files; ++i) {
      if (Chance(1000)) {
        session.Messages.push_back("already have " + FileName() + " (" + inbound_ +
                                   "/x.pkt, 300 byte(s))");
      } else {
        Receive(session, FileName(), first);
      }
    }
    Done(session, first, files);
    return session;
  }

  BinkdSession PlantedSession() {
    BinkdSession session;
    session.Pid = NextPid();
    const std::string first = std::string(kPlantedSender) + "@fidonet";
    Handshake(session, first, true);
    for (const char* name : kPlantedNames) {
      Receive(session, name, first);
    }
    Done(session, first, std::size(kPlantedNames));
    return session;
  }

  std::uint64_t target_;
  std::string inbound_;
  std::mt19937_64 rng_{20261222};
  LogOutput output_;
  std::uint64_t seconds_ = 83 * 86400 + 8 * 3600;
  unsigned next_pid_ = 1300;
  std::size_t trailer_written_ = 0;
};

// The binkd mix: its own generator, so that the FrontDoor mixes stay as they are.
void WriteBinkdLog(std::FILE* out, std::uint64_t target, const std::string& inbound) {
  BinkdGenerator(target, inbound).Run(out);
}

std::uint64_t ParseSize(const char* text) {
  char* end = nullptr;
  std::uint64_t size = std::strtoull(text, &end, 10);
  switch (*end) {
    case 'G':
      size <<= 10;
      [[fallthrough]];
    case 'M':
      size <<= 10;
      [[fallthrough]];
    case 'K':
      size <<= 10;
      break;
    default:
      break;
  }
  return size;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string_view mix_name = argc >= 4 ? argv[3] : "sessions";
  const bool binkd = argc == 5 && mix_name == "binkd";
  if (!binkd && ((argc != 3 && argc != 4) || (mix_name != "sessions" && mix_name != "transfers"))) {
    std::fprintf(stderr,
                 "usage: %s <output file> <size>[K|M|G] [sessions|transfers|binkd <inbound "
                 "directory>]\n",
                 argv[0]);
    return 2;
  }
  std::FILE* out = std::fopen(argv[1], "wb");
  if (out == nullptr) {
    std::perror(argv[1]);
    return 1;
  }
  if (binkd) {
    WriteBinkdLog(out, ParseSize(argv[2]), argv[4]);
  } else {
    Generator(ParseSize(argv[2]), mix_name == "transfers" ? Mix::kTransfers : Mix::kSessions)
        .Run(out);
  }
  if (std::fclose(out) != 0) {
    std::perror(argv[1]);
    return 1;
  }
  for (const char* name : kPlantedNames) {
    std::printf("%s\n", name);
  }
  std::printf("%.*s\n", static_cast<int>(kPlantedSender.size()), kPlantedSender.data());
  return 0;
}
