#include "logscan/binkd_log.h"

#include <algorithm>

#include "logscan/binkd_line.h"

namespace kestrane::logscan {

namespace {

constexpr std::string_view kProtectedText = "password-protected";

// The directory and the last component of a stored path, at its last "/" or "\".
std::size_t LastSeparator(std::string_view path) {
  return path.find_last_of("/\\");
}

}  // namespace

BinkdLog::Session& BinkdLog::SessionOf(std::string_view pid) {
  const auto found = sessions_.find(pid);
  if (found != sessions_.end()) {
    return found->second;
  }
  return sessions_.emplace(std::string(pid), Session{}).first->second;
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
    received_name_ = name;
  }
  if (received_name_.empty()) {
    return {};  // stored in another inbound
  }
  received_time_ = time;
  received_session_.Started = session.Started;
  received_session_.Host = session.Host;
  received_session_.Protected = session.Started && session.Protected;
  received_session_.Addresses = session.Addresses;
  if (!session.Started) {
    received_session_.Addresses.clear();
    if (!address.empty()) {
      received_session_.Addresses.emplace_back(address);
    }
  }
  return received_name_;
}

std::string_view BinkdLog::ExamineLine(std::string_view line, bool cut) {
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
      const std::size_t separator = LastSeparator(parsed.Path);
      const std::string_view last =
          separator == std::string_view::npos ? parsed.Path : parsed.Path.substr(separator + 1);
      SessionOf(parsed.Pid)
          .Files.push_back({std::string(parsed.Name), !parsed.Path.empty() && InInbound(parsed.Path)
                                                          ? std::string(last)
                                                          : std::string()});
      return {};
    }
    case BinkdLineKind::Received:
      return Received(SessionOf(parsed.Pid), parsed.Name, parsed.Address, parsed.Time);
    case BinkdLineKind::SessionEnd:
      if (const auto found = sessions_.find(parsed.Pid); found != sessions_.end()) {
        sessions_.erase(found);
      }
      return {};
  }
  return {};
}

check::Sender BinkdLog::TakeSender() {
  const Session& session = received_session_;
  Line origin;
  if (!session.Addresses.empty()) {
    origin = session.Addresses.front();
  }
  if (!session.Host.empty()) {
    origin += origin.empty() ? "(" : " (";
    origin += session.Host;
    origin += ")";
  }
  if (session.Protected) {
    origin += ", ";
    origin += kProtectedText;
  }
  state_.OriginText = origin;
  state_.TimeText = received_time_;
  state_.SenderAddress.Clear();
  if (!session.Addresses.empty()) {
    state_.SenderAddress = session.Addresses.front();
  }
  return {session.Addresses, session.Protected};
}

}  // namespace kestrane::logscan
