// Writes a realistic mailer log of about the given size for the log scan benchmark, the same
// bytes for the same size and mix every time (fixed seed).
//
//   kestrane_bench_generate_log <output file> <size>[K|M|G] [MIX] [inbound directory]
//
// FrontDoor logs, lines ended by CR LF:
//   sessions   (the default) dial attempts and modem lines, the connect line naming the remote
//              system, the SYSOP line, session info (now and then a long dump), received and
//              sent files, throughput, costs, requests and events;
//   transfers  a busier system: about 40 % of its lines begin with "*" (calls, handshakes,
//              "Receiving", RCVD, SENT, "Session completed"), and a "CPS:" line follows every
//              file sent or received;
//   fdhub      a hub: long sessions that take and send whole feeds, a fifth of all lines
//              received files;
//   names-fd   the sessions mix, where the hub's 40 links under 2:251/* send their daily
//              ARCmail: 2,000 names (RecurringNames) that half of the received lines name,
//              several hundred times each in a log of 1 GiB.
// binkd logs (BinkdGenerator), lines ended by LF, the files stored in the inbound directory
// given:
//   binkd        sessions of about 30 lines that run at the same time, their lines interleaved;
//   binkdhub     a hub: up to eight sessions at once whose PIDs come back again and again,
//                lines of all five marks ("+", "-", "!", "?" and blank) and empty ones, up to
//                five addresses a session, feeds of 40 to 400 files, 4 % of the files stored
//                under another name, and lines over 255 characters;
//   names-binkd  the binkdhub mix, where the feeds of the 40 links under 2:251/* carry the
//                2,000 recurring ARCmail names in half of the received lines.
//
// In every mix the last session is the planted one: 2:250/42 sends the ten planted files,
// which appear nowhere else, and a little under 2 KB of lines follow it. Standard output
// tells the benchmark how to set up the system that checks the log: a line "file NAME" for
// each file the inbound directory must hold (the planted ones, and the recurring names of
// the names mixes) and a line "sender ADDRESS" for each address pattern the safe list must
// list so that every one of those files verifies.
#include <cctype>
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

// A hub's daily ARCmail: each of its 40 links under 2:251/* sends bundles named by the link's
// own stem (the difference of the two addresses, in hexadecimal) and an extension of the
// day and a digit, 50 names a link and 2,000 in all, which come back every week.
struct RecurringNames {
  static constexpr unsigned kLinks = 40;
  static constexpr unsigned kNamesPerLink = 50;
  static constexpr std::string_view kLinkPattern = "2:251/*";

  static std::string Address(unsigned link) { return "2:251/" + std::to_string(link + 1); }
  static std::string Name(unsigned link, unsigned index, bool lower_case) {
    constexpr const char* kDays[] = {"MO", "TU", "WE", "TH", "FR", "SA", "SU"};
    char name[16];
    std::snprintf(name, sizeof name, "FFFF%04X.%s%u", (0x10000 - link) & 0xFFFF, kDays[index % 7],
                  index / 7 % 10);
    std::string text = name;
    if (lower_case) {
      for (char& c : text) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      }
    }
    return text;
  }
  // The "file" and "sender" lines of standard output for them.
  static void Print(bool lower_case) {
    for (unsigned link = 0; link < kLinks; ++link) {
      for (unsigned index = 0; index < kNamesPerLink; ++index) {
        std::printf("file %s\n", Name(link, index, lower_case).c_str());
      }
    }
    std::printf("sender %.*s\n", static_cast<int>(kLinkPattern.size()), kLinkPattern.data());
  }
};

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

enum class Mix { kSessions, kTransfers, kHub, kNames };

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
    } else if (mix_ == Mix::kHub) {
      HubSession(planted);
    } else if (mix_ == Mix::kNames && !planted && Chance(3750)) {
      // A session of one of the links receives 2.5 bundles on average, the others 1.5: so
      // the links' names are half of the received lines.
      FeedSession(static_cast<unsigned>(Random(RecurringNames::kLinks)));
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

  void Calling() {
    Line(Prefix('*') + "Calling " + Address() + " (+" + std::to_string(Random(99)) + "-" +
         std::to_string(Random(999999)) + ")");
  }

  // The modem's connect, the handshake, the line naming the remote system (the planted
  // sender in the planted session), its sysop and its session info.
  void EmsiConnect(bool planted, std::string_view connect) {
    Line(Prefix('#') + std::string(connect));
    Line(Prefix('*') + "EMSI handshake");
    const std::string sender = planted ? std::string(kPlantedSender) : Address();
    Line(Prefix('+') +
         (planted ? std::string("Bench Hub, Benchtown") : kSystems[Random(std::size(kSystems))]) +
         "  " + sender + "@fidonet");
    Line(Prefix('=') + "SYSOP: " + kSysops[planted ? 0 : Random(std::size(kSysops))]);
    SessionInfo();
  }

  // A session of a busy system: mostly file transfers, each with its throughput.
  void TransferSession(bool planted) {
    ShortLine();
    if (Chance(6000)) {
      ShortLine();
      Line(Prefix('*') + "Incoming call");
      Line(Prefix('#') + "ATA");
    } else {
      Calling();
    }
    EmsiConnect(planted, "CONNECT 14400/ARQ/V32B/LAPM/V42BIS");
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

  // The hub's session with a downlink or an uplink: whole feeds each way, each file with its
  // throughput. About 1.3 times as many files are sent as received, so that a fifth of the
  // lines are received files.
  void HubSession(bool planted) {
    ShortLine();
    if (Chance(5000)) {
      Line(Prefix('*') + "Incoming call");
      Line(Prefix('#') + "ATA");
    } else {
      Calling();
    }
    EmsiConnect(planted, "CONNECT 33600/ARQ/V34/LAPM/V42BIS");
    Handshake();
    if (planted) {
      for (const char* name : kPlantedNames) {
        Transfer("RCVD", name);
      }
    } else {
      const std::uint64_t received = 10 + Random(140);
      std::uint64_t to_receive = received;
      std::uint64_t to_send = received + Random(received * 3 / 5);
      while (to_receive + to_send > 0) {
        if (Random(to_receive + to_send) < to_receive) {
          --to_receive;
          const std::string name = FileName();
          if (Chance(2000)) {
            Line(Prefix('*') + "Receiving " + name + " (" + std::to_string(Random(400000)) +
                 " bytes)");
          }
          Transfer("RCVD", name);
        } else {
          --to_send;
          Transfer("SENT", FileName());
        }
      }
    }
    Line(Prefix('*') + "Session completed (" + std::to_string(Random(60)) + ":" +
         std::to_string(10 + Random(50)) + ")");
    Line(Prefix('$') + "Cost: " + std::to_string(Random(30)) + " units");
    ShortLine();
  }

  // A session of one of the hub's links: the mailer's usual lines, 1 to 4 of the link's
  // recurring bundles received, now and then a file sent.
  void FeedSession(unsigned link) {
    ShortLine();
    Line(Prefix('#') + "CONNECT 14400/ARQ/V32B/LAPM/V42BIS");
    Line(Prefix(':') + "Handshake: EMSI, password protected session");
    Line(Prefix('+') + "Link " + std::to_string(link + 1) + ", Hubtown  " +
         RecurringNames::Address(link) + "@fidonet");
    Line(Prefix('=') + "SYSOP: " + kSysops[link % std::size(kSysops)]);
    SessionInfo();
    Handshake();
    const std::uint64_t received = 1 + Random(4);
    for (std::uint64_t i = 0; i < received; ++i) {
      Received(RecurringNames::Name(
          link, static_cast<unsigned>(Random(RecurringNames::kNamesPerLink)), false));
      Line(Prefix('#') + "CPS: " + std::to_string(900 + Random(800)) + " (" +
           std::to_string(40 + Random(60)) + "%)");
    }
    if (Chance(3000)) {
      Line(Prefix('*') + "SENT " + FileName() + " (" + std::to_string(100 + Random(90000)) +
           " bytes)");
    }
    Line(Prefix('$') + "Cost: " + std::to_string(Random(30)) + "." +
         std::to_string(10 + Random(90)) + " units");
    Line(Prefix('=') + "End of session, " + std::to_string(1 + Random(600)) + " seconds");
    ShortLine();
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

// --- The binkd mixes ------------------------------------------------------------------------

// One line of a binkd session: its level mark and its message.
struct BinkdMessage {
  char Mark = '+';
  std::string Text;
};

// One binkd session: its lines, to be written one at a time among those of the others.
struct BinkdSession {
  unsigned Pid = 0;
  std::vector<BinkdMessage> Messages;
  std::size_t Next = 0;
};

enum class BinkdMix { kPlain, kHub, kNames };

class BinkdGenerator {
 public:
  BinkdGenerator(std::uint64_t target, std::string inbound, BinkdMix mix)
      : target_(target), inbound_(std::move(inbound)), mix_(mix) {
    for (unsigned i = 0; i < kHubPids; ++i) {
      free_pids_.push_back(2000 + 37 * i);
    }
  }

  void Run(std::FILE* out) {
    output_.out = out;
    Line(kMasterPid, "BEGIN, binkd/1.1a-115/Linux -q /etc/binkd/binkd.cfg");
    std::vector<BinkdSession> running;
    const std::uint64_t most_at_once = mix_ == BinkdMix::kPlain ? 4 : 8;
    while (output_.Size() + kTrailerBytes + 8000 < target_) {
      while (running.size() < 1 + Random(most_at_once)) {
        running.push_back(mix_ == BinkdMix::kPlain ? NewSession() : HubSession());
      }
      const std::size_t pick = Random(running.size());
      BinkdSession& session = running[pick];
      Line(session.Pid, session.Messages[session.Next++]);
      if (session.Next == session.Messages.size()) {
        Line(kMasterPid, "rc(" + std::to_string(session.Pid) + ")=0");
        if (mix_ != BinkdMix::kPlain) {
          free_pids_.push_back(session.Pid);
        }
        running.erase(running.begin() + static_cast<std::ptrdiff_t>(pick));
      }
      if (mix_ != BinkdMix::kPlain && Chance(1)) {
        // binkd started again: a process writes an empty line before its first.
        output_.text += '\n';
        Line(kMasterPid, "BEGIN, binkd/1.1a-115/Linux -q /etc/binkd/binkd.cfg");
      }
      output_.Flush(false);
    }
    for (BinkdSession& session : running) {  // the sessions still going end first
      while (session.Next < session.Messages.size()) {
        Line(session.Pid, session.Messages[session.Next++]);
      }
    }
    BinkdSession planted = PlantedSession();
    for (const BinkdMessage& message : planted.Messages) {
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
  // The PIDs a hub's sessions take turns with: each comes back once its session has ended.
  static constexpr unsigned kHubPids = 24;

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

  // A message of the level its words give, and one of the mark given: "!" fatal, "?" an
  // error, " " level 4 and above.
  static void Say(BinkdSession& session, std::string text) {
    const char mark = Mark(text);
    session.Messages.push_back({mark, std::move(text)});
  }
  static void Say(BinkdSession& session, char mark, std::string text) {
    session.Messages.push_back({mark, std::move(text)});
  }

  // "+ 24 Mar 08:22:25 [2751] ": the mark, the time, the PID.
  void Line(unsigned pid, const BinkdMessage& message) {
    seconds_ += Random(3);
    const std::uint64_t day = seconds_ / 86400;
    char prefix[48];
    std::snprintf(prefix, sizeof prefix, "%c %02u %s %02u:%02u:%02u [%u] ", message.Mark,
                  static_cast<unsigned>(1 + day % 28), kMonths[day / 28 % 12],
                  static_cast<unsigned>(seconds_ / 3600 % 24),
                  static_cast<unsigned>(seconds_ / 60 % 60), static_cast<unsigned>(seconds_ % 60),
                  pid);
    output_.text += prefix;
    output_.text += message.Text;
    output_.text += '\n';
  }
  void Line(unsigned pid, std::string text) {
    const char mark = Mark(text);
    Line(pid, {mark, std::move(text)});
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

  // The name binkd stores a file under when its own is taken: the last character of the
  // name's body changed, the extension kept (0001abcd.pkt as 0001abc0.pkt).
  std::string Renamed(const std::string& name) {
    std::string stored = name;
    const std::size_t dot = stored.rfind('.');
    const std::size_t last = dot == std::string::npos || dot == 0 ? stored.size() - 1 : dot - 1;
    const char digit = static_cast<char>('0' + Random(10));
    stored[last] = stored[last] == digit ? static_cast<char>('0' + (digit - '0' + 1) % 10) : digit;
    return stored;
  }

  unsigned NextPid() {
    next_pid_ = next_pid_ >= 32000 ? 1300 : next_pid_ + 1 + static_cast<unsigned>(Random(7));
    return next_pid_;
  }

  // One of the PIDs no running session holds.
  unsigned NextHubPid() {
    const std::size_t pick = Random(free_pids_.size());
    const unsigned pid = free_pids_[pick];
    free_pids_.erase(free_pids_.begin() + static_cast<std::ptrdiff_t>(pick));
    return pid;
  }

  // The handshake and the remote's addresses: the first address is the one its rcvd: lines
  // name; up to `more_akas` - 1 others follow it.
  void Handshake(BinkdSession& session, const std::string& first, bool secure,
                 std::uint64_t more_akas = 3) {
    const std::uint64_t host = Random(std::size(kSystems));
    Say(session, "incoming session with host" + std::to_string(host) + ".example.org [192.0.2." +
                     std::to_string(host) + "]");
    Say(session, std::string("SYS ") + kSystems[host]);
    Say(session, std::string("ZYZ ") + kSysops[Random(std::size(kSysops))]);
    Say(session, "LOC Somewhere");
    Say(session, "NDL 115200,TCP,BINKP");
    Say(session, "TIME Tue, 22 Dec 2026 10:08:06 +0000");
    Say(session, "VER binkd/1.1a-115/Linux binkp/1.1");
    Say(session, "addr: " + first);
    const std::uint64_t akas = Random(more_akas);
    for (std::uint64_t i = 0; i < akas; ++i) {
      Say(session, "addr: " + Address() + (Chance(2000) ? " (n/a or busy)" : ""));
    }
    Say(session, "OPT NDA EXTCMD CRYPT GZ");
    Say(session, "Remote supports asymmetric ND mode");
    Say(session, "Remote supports EXTCMD mode");
    Say(session, "Remote requests CRYPT mode");
    Say(session, "Remote supports GZ mode");
    if (secure) {
      Say(session, "pwd protected session (MD5)");
      Say(session, "session in CRYPT mode");
    }
  }

  void Receive(BinkdSession& session, const std::string& name, const std::string& first,
               const std::string& stored) {
    const std::string size = std::to_string(100 + Random(400000));
    Say(session, "receiving " + name + " (" + size + " byte(s), off 0)");
    Say(session, name + " -> " + inbound_ + "/" + stored);
    Say(session, "rcvd: " + name + " (" + size + ", " + std::to_string(900 + Random(80000)) +
                     ".00 CPS, " + first + ")");
  }
  void Receive(BinkdSession& session, const std::string& name, const std::string& first) {
    Receive(session, name, first, name);
  }

  void Done(BinkdSession& session, const std::string& first, std::size_t received) {
    Say(session, "done (from " + first + ", OK, S/R: 0/" + std::to_string(received) + " (0/" +
                     std::to_string(Random(900000)) + " bytes))");
    Say(session, "session closed, quitting...");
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
        Say(session, "already have " + FileName() + " (" + inbound_ + "/x.pkt, 300 byte(s))");
      } else {
        Receive(session, FileName(), first);
      }
    }
    Done(session, first, files);
    return session;
  }

  // A line over 255 characters, as a remote's long option list or binkd's account of a long
  // path gives one.
  void LongLine(BinkdSession& session) {
    std::string text;
    char mark = '-';
    if (Chance(5000)) {
      text = "OPT NDA EXTCMD CRYPT GZ BZ2 PLZ";
      while (text.size() < 260 + Random(300)) {
        text += " X-" + std::to_string(Random(1000000));
      }
    } else {
      mark = '?';
      text = "cannot open " + inbound_ + "/";
      while (text.size() < 250 + Random(200)) {
        text += "deep/" + std::to_string(Random(100000)) + "/";
      }
      text += "x.dt: No such file or directory";
    }
    Say(session, mark, text);
  }

  // A session of a hub: most calls bring a few files, a feed 40 to 400; in the names mix the
  // feeds come from the 40 links, and half of their files are the links' recurring names.
  // A file now and then is stored under another name, and a session now and then fails.
  BinkdSession HubSession() {
    BinkdSession session;
    session.Pid = NextHubPid();
    Line(kMasterPid, "incoming from 192.0.2." + std::to_string(Random(250)) + " (" +
                         std::to_string(1024 + Random(60000)) + ")");
    const bool feed = Chance(1500);
    const bool link_feed = feed && mix_ == BinkdMix::kNames;
    const unsigned link = static_cast<unsigned>(Random(RecurringNames::kLinks));
    const std::string first = link_feed ? RecurringNames::Address(link) + "@fidonet" : Address();
    Handshake(session, first, link_feed || Chance(6000), 5);
    Say(session, ' ',
        "Remote has " + std::to_string(Random(90000)) + "b of mail and " +
            std::to_string(Random(900000)) + "b of files for us");
    if (Chance(200)) {
      LongLine(session);
    }
    if (Chance(150)) {
      Say(session, '?', "recv: Connection reset by peer");
      Say(session, '+', "done (from " + first + ", FAILED, S/R: 0/0 (0/0 bytes))");
      Say(session, "session closed, quitting...");
      return session;
    }
    const std::uint64_t files = feed ? 40 + Random(361) : Random(6);
    for (std::uint64_t i = 0; i < files; ++i) {
      std::string name = FileName();
      if (link_feed && Chance(5000)) {
        name = RecurringNames::Name(
            link, static_cast<unsigned>(Random(RecurringNames::kNamesPerLink)), true);
      }
      if (Chance(100)) {
        Say(session, "already have " + name + " (" + inbound_ + "/" + name + ", 300 byte(s))");
      } else if (Chance(400)) {
        Receive(session, name, first, Renamed(name));
      } else {
        Receive(session, name, first);
      }
      if (Chance(50)) {
        Say(session, ' ', "sending EOB");
      }
    }
    if (Chance(20)) {
      Say(session, '!', "unable to write " + inbound_ + "/" + FileName() + ": Disk quota exceeded");
    }
    Done(session, first, files);
    return session;
  }

  BinkdSession PlantedSession() {
    BinkdSession session;
    session.Pid = mix_ == BinkdMix::kPlain ? NextPid() : NextHubPid();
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
  BinkdMix mix_;
  std::mt19937_64 rng_{20261222};
  LogOutput output_;
  std::uint64_t seconds_ = 83 * 86400 + 8 * 3600;
  unsigned next_pid_ = 1300;
  std::vector<unsigned> free_pids_;
  std::size_t trailer_written_ = 0;
};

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

// The mixes by their names on the command line.
struct MixName {
  std::string_view Name;
  bool Binkd;
  Mix FrontDoorMix;
  BinkdMix BinkdLogMix;
};
constexpr MixName kMixes[] = {
    {"sessions", false, Mix::kSessions, {}},
    {"transfers", false, Mix::kTransfers, {}},
    {"fdhub", false, Mix::kHub, {}},
    {"names-fd", false, Mix::kNames, {}},
    {"binkd", true, {}, BinkdMix::kPlain},
    {"binkdhub", true, {}, BinkdMix::kHub},
    {"names-binkd", true, {}, BinkdMix::kNames},
};

int main(int argc, char** argv) {
  const std::string_view mix_name = argc >= 4 ? argv[3] : "sessions";
  const MixName* mix = nullptr;
  for (const MixName& candidate : kMixes) {
    if (candidate.Name == mix_name) {
      mix = &candidate;
    }
  }
  if (mix == nullptr || (mix->Binkd ? argc != 5 : argc != 3 && argc != 4)) {
    std::fprintf(stderr,
                 "usage: %s <output file> <size>[K|M|G] [sessions|transfers|fdhub|names-fd]\n"
                 "       %s <output file> <size>[K|M|G] binkd|binkdhub|names-binkd <inbound "
                 "directory>\n",
                 argv[0], argv[0]);
    return 2;
  }
  std::FILE* out = std::fopen(argv[1], "wb");
  if (out == nullptr) {
    std::perror(argv[1]);
    return 1;
  }
  if (mix->Binkd) {
    BinkdGenerator(ParseSize(argv[2]), argv[4], mix->BinkdLogMix).Run(out);
  } else {
    Generator(ParseSize(argv[2]), mix->FrontDoorMix).Run(out);
  }
  if (std::fclose(out) != 0) {
    std::perror(argv[1]);
    return 1;
  }
  for (const char* name : kPlantedNames) {
    std::printf("file %s\n", name);
  }
  std::printf("sender %.*s\n", static_cast<int>(kPlantedSender.size()), kPlantedSender.data());
  if (mix->FrontDoorMix == Mix::kNames || mix->BinkdLogMix == BinkdMix::kNames) {
    RecurringNames::Print(mix->Binkd);
  }
  return 0;
}
