// binkd's state and receipts as the log journal keeps them between runs.
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include "logscan/binkd_log.h"
#include "logscan/state_bytes.h"

namespace kestrane::logscan {

namespace {

// The fewest bytes a kept session and a stored file take: their numbers, flags and the
// lengths of their texts.
constexpr std::size_t kLeastSessionBytes = 8 + 1 + 8 + 8 + 1 + 8;
constexpr std::size_t kLeastFileBytes = 8 + 8 + 8;
constexpr std::size_t kAnyLength = std::numeric_limits<std::size_t>::max();

}  // namespace

// Writes the sessions in slot order, with no field names or marks between them, so RestoreState
// must read the same fields in the same order; a change to one needs the same change in the other.
void BinkdLog::SaveState(std::string& bytes) const {
  StateWriter writer(bytes);
  // RestoreState reads as many sessions as this number says, so it must equal the count of slots
  // the loop below does not skip.
  writer.Number(state_.UsedSlots);
  for (const Slot& slot : state_.Slots) {
    // A slot holds its session's index plus one: 3 means Sessions[2], and 0 marks a slot without a
    // session.
    if (slot.Session == 0) {
      continue;
    }
    const Session& session = state_.Sessions[slot.Session - 1];
    writer.Number(slot.Key);
    writer.Flag(session.Started);
    writer.Text(session.Host);
    writer.Text(session.Addresses);
    writer.Flag(session.Protected);
    writer.Number(session.Files.size());
    for (const Stored& file : session.Files) {
      writer.Text(file.Name);
      writer.Number(static_cast<std::uint64_t>(file.Where));
      writer.Text(file.InboundName);
    }
  }
}

// All or nothing: each return of false comes after StartOver, so sessions read before the bad
// bytes are not kept.
bool BinkdLog::RestoreState(std::string_view bytes) {
  StartOver();
  StateReader reader(bytes);
  const std::size_t sessions = reader.Count(kLeastSessionBytes);
  for (std::size_t i = 0; i < sessions && !reader.Failed(); ++i) {
    const std::uint64_t key = reader.Number();
    if (FindSession(key) != nullptr) {
      StartOver();
      return false;  // one PID kept twice: no state this program saved
    }
    Session& session = SessionOf(key);
    session.Started = reader.Flag();
    session.Host = reader.Text(kAnyLength);
    session.Addresses = reader.Text(kAnyLength);
    session.Protected = reader.Flag();
    const std::size_t files = reader.Count(kLeastFileBytes);
    for (std::size_t f = 0; f < files && !reader.Failed(); ++f) {
      Stored& file = session.Files.emplace_back();
      file.Name = reader.Text(kAnyLength);
      const std::uint64_t where = reader.Number();
      file.InboundName = reader.Text(kAnyLength);
      // Checked before the cast, so that no number above Elsewhere becomes a Place. A Place
      // numbered after Elsewhere would be refused here.
      if (where > static_cast<std::uint64_t>(Place::Elsewhere)) {
        StartOver();
        return false;
      }
      file.Where = static_cast<Place>(where);
    }
  }
  // A failed read only ends the loops above; the refusal comes here.
  if (!reader.Whole()) {
    StartOver();
    return false;
  }
  return true;
}

// Origin and time come from scan_, not from the sender, so the call must come while scan_ still
// holds the texts that belong to this sender.
platform::Receipt BinkdLog::ReceiptOf(const check::Sender& sender) const {
  platform::Receipt receipt;
  for (const std::string& address : sender.Addresses) {
    if (!receipt.Senders.empty()) {
      receipt.Senders += ' ';
    }
    receipt.Senders += address;
  }
  receipt.PasswordProtected = sender.PasswordProtected;
  receipt.Origin = scan_.OriginAsLogged.view();
  receipt.Time = scan_.TimeText.view();
  return receipt;
}

check::Sender BinkdLog::Recall(const platform::Receipt& receipt) {
  // An address holds no blank: the receipt's addresses are its words.
  check::Sender sender;
  for (std::string_view senders = receipt.Senders; !senders.empty();) {
    const std::size_t blank = senders.find(' ');
    const std::string_view address = senders.substr(0, blank);
    // Leading or doubled blanks give empty words, which are no addresses.
    if (!address.empty()) {
      sender.Addresses.emplace_back(address);
    }
    // "A B" loses two bytes, then "B" its last one. Without the npos case, npos + 1 would wrap to
    // 0 and the loop would never end.
    senders.remove_prefix(blank == std::string_view::npos ? senders.size() : blank + 1);
  }
  sender.PasswordProtected = receipt.PasswordProtected;
  LeaveTexts(receipt.Origin, receipt.Time, sender);
  return sender;
}

}  // namespace kestrane::logscan
