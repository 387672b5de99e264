#include "logscan/binkd_log.h"

#include <algorithm>
#include <cstdint>
#include <functional>

#include "logscan/binkd_line.h"

namespace kestrane::logscan {

namespace {

constexpr std::string_view kProtectedText = "password-protected";

// The directory and the last component of a stored path, at its last "/" or "\".
std::size_t LastSeparator(std::string_view path) {
  // A loop of its own: find_last_of searches its set once for every character.
  for (std::size_t at = path.size(); at > 0; --at) {
    if (path[at - 1] == '/' || path[at - 1] == '\\') {
      return at - 1;
    }
  }
  return std::string_view::npos;
}

// A PID of up to 18 digits is its number; another text (a threaded build's id) is hashed,
// and the top bit set keeps the two kinds apart.
std::uint64_t PidKey(std::string_view pid) {
  std::uint64_t number = 0;
  if (pid.size() <= 18) {
    for (const char c : pid) {
      if (c < '0' || c > '9') {
        return std::hash<std::string_view>{}(pid) | (std::uint64_t{1} << 63);
      }
      number = number * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return number;
  }
  return std::hash<std::string_view>{}(pid) | (std::uint64_t{1} << 63);
}

// A name as the inbound holds it: of a path, the part after its last "\\", "/" or ":", as
// the mailer's own received names are read.
std::string_view LastComponent(std::string_view path) {
  for (std::size_t at = path.size(); at > 0; --at) {
    if (path[at - 1] == '/' || path[at - 1] == '\\' || path[at - 1] == ':') {
      return path.substr(at);
    }
  }
  return path;
}

}  // namespace

BinkdLog::Session& BinkdLog::SessionOf(std::string_view pid) {
  return sessions_[PidKey(pid)];
}

bool BinkdLog::InInbound(std::string_view path) {
  const std::size_t separator = LastSeparator(path);
  if (separator == std::string_view::npos) {
    return false;
  }
  const std::string_view directory = path.substr(0, separator == 0 ? 1 : separator);
  const auto known = inbound_directories_.find(directory);
  if (known != inbound_directories_.end()) {
    return known->second;
  }
  const bool same = dos_.SameFile(directory, settings_.InboundDir);
  inbound_directories_.emplace(std::string(directory), same);
  return same;
}

std::string_view BinkdLog::Received(Session& session, std::string_view name,
                                    std::string_view address, std::string_view time) {
  // The last "->" line of the name tells where binkd stored it.
  const auto stored = std::find_if(session.Files.rbegin(), session.Files.rend(),
                                   [name](const Stored& file) { return file.Name == name; });
  if (stored != session.Files.rend()) {
    received_name_ = stored->InboundName;
    session.Files.erase(std::next(stored).base());
  } else {
    received_name_ = LastComponent(name);
  }
  if (received_name_.empty()) {
    return {};  // stored in another inbound
  }
  // The views point into the line, which the reader keeps until its next line.
  received_time_ = time;
  received_address_ = address;
  received_session_ = &session;
  received_started_ = session.Started;
  return received_name_;
}

std::string_view BinkdLog::ExamineSenderLine(std::string_view line, bool cut) {
  cut = cut || line.size() > kLineLength;
  const BinkdLine parsed = ParseBinkdLine(line.substr(0, kLineLength), cut);
  switch (parsed.Kind) {
    case BinkdLineKind::Other:
      return {};
    case BinkdLineKind::SessionStart: {
      Session& session = SessionOf(parsed.Pid);
      session = Session{};
      session.Started = true;
      session.Host = parsed.Host;
      return {};
    }
    case BinkdLineKind::Address: {
      Session& session = SessionOf(parsed.Pid);
      if (session.Started) {
        session.Addresses.emplace_back(parsed.Address);
      }
      return {};
    }
    case BinkdLineKind::Protected:
      SessionOf(parsed.Pid).Protected = true;
      return {};
    case BinkdLineKind::Stored: {
      // A cut line's path is unknown: its file must name nothing, not the name it was sent by.
      const bool here = !parsed.Path.empty() && InInbound(parsed.Path);
      SessionOf(parsed.Pid)
          .Files.push_back({std::string(parsed.Name),
                            here ? std::string(LastComponent(parsed.Path)) : std::string()});
      return {};
    }
    case BinkdLineKind::Received:
      return Received(SessionOf(parsed.Pid), parsed.Name, parsed.Address, parsed.Time);
    case BinkdLineKind::SessionEnd:
      sessions_.erase(PidKey(parsed.Pid));
      return {};
  }
  return {};
}

check::Sender BinkdLog::TakeSender() {
  check::Sender sender;
  std::string_view host;
  if (received_started_ && received_session_ != nullptr) {
    sender.Addresses = received_session_->Addresses;
    sender.PasswordProtected = received_session_->Protected;
    host = received_session_->Host;
  } else if (!received_address_.empty()) {
    sender.Addresses.emplace_back(received_address_);
  }
  Line origin;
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
  state_.OriginText = origin;
  state_.TimeText = received_time_;
  state_.SenderAddress.Clear();
  if (!sender.Addresses.empty()) {
    state_.SenderAddress = sender.Addresses.front();
  }
  return sender;
}

}  // namespace kestrane::logscan
