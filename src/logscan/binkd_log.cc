#include "logscan/binkd_log.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <functional>

#include "logscan/binkd_line.h"
#include "logscan/byte_search.h"

namespace kestrane::logscan {

namespace {

constexpr std::string_view kProtectedText = "password-protected";
// The origin of a file whose session shows no address and no host (its start was a "call
// to" line and no "addr:" line followed, or the start was not read and the "rcvd:" line
// names none): the log still named the file, which is judged and moved as any other that
// no listed address sent, never kept as one the log does not know.
constexpr std::string_view kUnknownOrigin = "-unknown-";

// The directory and the last component of a stored path, at its last "/" or "\\", eight
// bytes at a time from the end.
std::size_t LastSeparator(std::string_view path) {
  const std::size_t after = AfterLastOf(path, '/', '\\', '/');
  return after == 0 ? std::string_view::npos : after - 1;
}

// A name as the inbound holds it: of a path, the part after its last "\\", "/" or ":", as
// the mailer's own received names are read.
std::string_view LastComponent(std::string_view path) {
  return binkd::Tail(path, AfterLastOf(path, '/', '\\', ':'));
}

}  // namespace

void BinkdLog::StartOver() {
  state_ = State{};
  received_session_ = nullptr;
  received_started_ = false;
}

void BinkdLog::NameOnly(const ReceivedNames* names) {
  filter_.NameOnly(kernel_ == Kernel::None ? nullptr : names);
  CountEntries();
}

void BinkdLog::CountEntries() {
  if (!filter_.Active()) {
    return;
  }
  for (const Slot& slot : state_.Slots) {
    if (slot.Session != 0) {
      for (const Stored& file : state_.Sessions[slot.Session - 1].Files) {
        filter_.CountEntry(slot.Key, file.Name);
      }
    }
  }
}

void BinkdLog::Session::Clear() {
  Started = false;
  Host.clear();
  Addresses.clear();
  Protected = false;
  Files.clear();
}

std::size_t BinkdLog::HomeSlot(std::uint64_t key) const {
  // Fibonacci hashing: the key times 2^64 divided by the golden ratio, whose top bits spread
  // PIDs counted up one by one over the whole table.
  constexpr std::uint64_t kGoldenRatioMultiplier = 0x9E3779B97F4A7C15;
  const auto bits = static_cast<unsigned>(std::countr_zero(state_.Slots.size()));
  return static_cast<std::size_t>((key * kGoldenRatioMultiplier) >> (64 - bits));
}

std::size_t BinkdLog::SlotOf(std::uint64_t key) const {
  std::size_t at = HomeSlot(key);
  while (state_.Slots[at].Session != 0 && state_.Slots[at].Key != key) {
    at = (at + 1) & (state_.Slots.size() - 1);
  }
  return at;
}

void BinkdLog::Grow() {
  std::vector<Slot> old(std::max<std::size_t>(state_.Slots.size() * 2, 64));
  old.swap(state_.Slots);
  for (const Slot& slot : old) {
    if (slot.Session != 0) {
      state_.Slots[SlotOf(slot.Key)] = slot;
    }
  }
}

BinkdLog::Session* BinkdLog::FindSession(std::uint64_t pid) {
  if (state_.Slots.empty()) {
    return nullptr;
  }
  const Slot& slot = state_.Slots[SlotOf(pid)];
  return slot.Session == 0 ? nullptr : &state_.Sessions[slot.Session - 1];
}

BinkdLog::Session& BinkdLog::SessionOf(std::uint64_t pid) {
  if (2 * (state_.UsedSlots + 1) > state_.Slots.size()) {
    Grow();
  }
  Slot& slot = state_.Slots[SlotOf(pid)];
  if (slot.Session == 0) {
    if (state_.Free.empty()) {
      state_.Sessions.emplace_back();
      state_.Free.push_back(static_cast<std::uint32_t>(state_.Sessions.size() - 1));
    }
    slot = {pid, state_.Free.back() + 1};
    state_.Free.pop_back();
    ++state_.UsedSlots;
  }
  return state_.Sessions[slot.Session - 1];
}

void BinkdLog::EndSession(std::uint64_t pid) {
  if (state_.Slots.empty()) {
    return;
  }
  std::size_t hole = SlotOf(pid);
  if (state_.Slots[hole].Session == 0) {
    return;
  }
  state_.Sessions[state_.Slots[hole].Session - 1].Clear();
  state_.Free.push_back(state_.Slots[hole].Session - 1);
  --state_.UsedSlots;
  // The slots after the hole up to the next free one move back into it where their home
  // lies at or before it, so that every key stays reachable from its home without marks.
  const std::size_t mask = state_.Slots.size() - 1;
  for (std::size_t next = (hole + 1) & mask; state_.Slots[next].Session != 0;
       next = (next + 1) & mask) {
    const std::size_t home = HomeSlot(state_.Slots[next].Key);
    if (((next - home) & mask) >= ((next - hole) & mask)) {
      state_.Slots[hole] = state_.Slots[next];
      hole = next;
    }
  }
  state_.Slots[hole] = Slot{};
}

bool BinkdLog::InInbound(std::string_view path, std::string_view name) {
  // As a rule the name's own separator is the directory's end: no second search.
  const std::size_t before = path.size() - name.size() - 1;
  const std::size_t separator =
      name.size() < path.size() && (path[before] == '/' || path[before] == '\\')
          ? before
          : LastSeparator(path);
  if (separator == std::string_view::npos) {
    return false;
  }
  const std::string_view directory = binkd::Head(path, separator == 0 ? 1 : separator);
  // The last directory is never empty: the first question is asked below.
  if (binkd::SameText(directory, last_directory_)) {
    return last_directory_inbound_;
  }
  last_directory_ = directory;
  const auto known = inbound_directories_.find(directory);
  if (known != inbound_directories_.end()) {
    last_directory_inbound_ = known->second;
  } else {
    last_directory_inbound_ = dos_.SameFile(directory, settings_.InboundDir);
    inbound_directories_.emplace(last_directory_, last_directory_inbound_);
  }
  return last_directory_inbound_;
}

std::string_view BinkdLog::Received(Session* session, std::string_view name,
                                    std::string_view address, std::string_view time) {
  // The last "->" line of the name tells where binkd stored it.
  std::vector<Stored>* const files = session == nullptr ? nullptr : &session->Files;
  const auto stored =
      files == nullptr ? std::vector<Stored>::reverse_iterator()
                       : std::find_if(files->rbegin(), files->rend(), [name](const Stored& file) {
                           return binkd::SameText(file.Name, name);
                         });
  // The views point into the line, which the reader keeps until its next line.
  std::string_view inbound_name;
  if (files == nullptr || stored == files->rend()) {
    inbound_name = LastComponent(name);
  } else {
    if (stored->Where == Place::AsSent) {
      inbound_name = name;
    } else if (stored->Where == Place::Renamed) {
      received_name_.swap(stored->InboundName);  // the entry goes: its name need not be copied
      inbound_name = received_name_;
    }
    files->erase(std::next(stored).base());
  }
  if (inbound_name.empty()) {
    return {};  // stored in another inbound
  }
  received_time_ = time;
  received_address_ = address;
  received_session_ = session;
  received_started_ = session != nullptr && session->Started;
  return inbound_name;
}

// The rules of each kind of line, on the session of the line's PID. Only a start or a
// stored file makes a PID's session kept: the other lines of a session that is not kept
// would leave it as fresh as they found it, or are never asked of it (the protection of a
// session whose start was not read).
struct BinkdLog::Examiner {
  BinkdLog& log;
  std::string_view line;
  std::size_t start;

  [[nodiscard]] std::uint64_t Pid() const { return binkd::PidKey(line, start); }
  // Whether the name filter decides the line's file here: a line tested ahead was counted
  // and is applied.
  [[nodiscard]] bool Filtered() const { return log.filter_.Active() && !log.filter_.Tested(line); }

  std::string_view Other() { return {}; }
  std::string_view SessionStart(std::string_view host) {
    const std::uint64_t pid = Pid();
    if (Filtered()) {
      log.filter_.SessionCleared(pid);  // a line tested ahead dropped them there
    }
    Session& session = log.SessionOf(pid);
    session.Clear();
    session.Started = true;
    session.Host = host;
    return {};
  }
  std::string_view Address(std::string_view address) {
    Session* const session = log.FindSession(Pid());
    if (session != nullptr && session->Started) {
      session->Addresses += address;
      session->Addresses += ' ';
    }
    return {};
  }
  std::string_view Protected() {
    if (Session* const session = log.FindSession(Pid()); session != nullptr) {
      session->Protected = true;
    }
    return {};
  }
  std::string_view Stored(std::string_view name, std::string_view path) {
    const std::uint64_t pid = Pid();
    if (Filtered() && !log.filter_.WantStored(pid, name, path)) {
      log.filter_.PassedOver();
      return {};
    }
    // A cut line's path is unknown: its file must name nothing, not the name it was sent by.
    const std::string_view inbound_name = LastComponent(path);
    const bool here = !path.empty() && log.InInbound(path, inbound_name);
    BinkdLog::Stored& file = log.SessionOf(pid).Files.emplace_back();
    file.Name = name;
    if (!here) {
      file.Where = Place::Elsewhere;
    } else if (binkd::SameText(inbound_name, name)) {
      file.Where = Place::AsSent;
    } else {
      file.Where = Place::Renamed;
      file.InboundName = inbound_name;
    }
    return {};
  }
  std::string_view Received(std::string_view name, std::string_view rest) {
    const std::uint64_t pid = Pid();
    if (Filtered() && !log.filter_.WantReceived(pid, name)) {
      log.filter_.PassedOver();
      return {};
    }
    return log.Received(log.FindSession(pid), name, binkd::ReceivedAddress(rest, name),
                        binkd::Head(binkd::Tail(line, binkd::kTimeStart), binkd::kTimeLength));
  }
  std::string_view SessionEnd() {
    const std::uint64_t pid = Pid();
    if (Filtered()) {
      log.filter_.SessionCleared(pid);
    }
    log.EndSession(pid);
    return {};
  }
};

std::string_view BinkdLog::ExamineMessage(std::string_view line, std::size_t start, bool cut) {
  cut = cut || line.size() > kLongestLine;
  line = binkd::Head(line, kLongestLine);
  Examiner examiner{*this, line, start};
  return VisitBinkdMessage(line, start, cut, examiner);
}

const check::Sender& BinkdLog::TakeSender() {
  const bool started = received_started_ && received_session_ != nullptr;
  const std::string_view addresses = started ? received_session_->Addresses : received_address_;
  const bool protection = started && received_session_->Protected;
  const std::string_view host = started ? std::string_view(received_session_->Host) : "";
  Origin& origin =
      origins_[started ? static_cast<std::size_t>(received_session_ - state_.Sessions.data()) %
                             kSessionOrigins
                       : kSessionOrigins];
  if (!origin.Known || origin.Started != started || origin.Protected != protection ||
      !binkd::SameText(origin.Addresses, addresses) || !binkd::SameText(origin.Host, host)) {
    MakeOrigin(origin, started, addresses, protection, host);
  }
  LeaveTexts(origin.Text, received_time_, origin.Sender);
  return origin.Sender;
}

void BinkdLog::LeaveTexts(std::string_view origin, std::string_view time,
                          const check::Sender& sender) {
  scan_.OriginText = origin;
  scan_.OriginAsLogged = origin;
  scan_.TimeText = time;
  scan_.SenderAddress.Clear();
  scan_.SenderAsLogged.Clear();
  if (!sender.Addresses.empty()) {
    scan_.SenderAddress = sender.Addresses.front();
    scan_.SenderAsLogged = sender.Addresses.front();
  }
}

void BinkdLog::MakeOrigin(Origin& made, bool started, std::string_view addresses, bool protection,
                          std::string_view host) {
  made.Known = true;
  made.Started = started;
  made.Addresses = addresses;
  made.Protected = protection;
  made.Host = host;
  check::Sender& sender = made.Sender;
  sender.Addresses.clear();
  sender.PasswordProtected = protection;
  if (started) {
    for (std::string_view rest = addresses; !rest.empty();) {
      const std::size_t blank = rest.find(' ');
      sender.Addresses.emplace_back(rest.substr(0, blank));
      rest.remove_prefix(blank + 1);
    }
  } else if (!addresses.empty()) {
    sender.Addresses.emplace_back(addresses);
  }
  Line& origin = made.Text;
  origin.Clear();
  if (!sender.Addresses.empty()) {
    origin = sender.Addresses.front();
  }
  if (!host.empty()) {
    origin += origin.empty() ? "(" : " (";
    origin += host;
    origin += ")";
  }
  if (sender.PasswordProtected) {
    origin += ", ";
    origin += kProtectedText;
  }
  if (origin.empty()) {
    origin = kUnknownOrigin;
  }
}

}  // namespace kestrane::logscan
