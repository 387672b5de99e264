// FrontDoor's state and receipts as the log journal keeps them between runs.
#include <string>
#include <string_view>

#include "logscan/frontdoor_log.h"
#include "logscan/state_bytes.h"
#include "text/text_ops.h"

namespace kestrane::logscan {

void FrontDoorLog::SaveState(std::string& bytes) const {
  StateWriter writer(bytes);
  writer.Text(state_.DateText);
  writer.Text(state_.SysopText);
  writer.Text(state_.ConnectLine);
  writer.Flag(state_.ConnectLineCut);
  writer.Text(state_.ConnectLineAsLogged);
}

bool FrontDoorLog::RestoreState(std::string_view bytes) {
  StateReader reader(bytes);
  State restored;
  restored.DateText = reader.Text(decltype(restored.DateText)::kCapacity);
  restored.SysopText = reader.Text(decltype(restored.SysopText)::kCapacity);
  restored.ConnectLine = reader.Text(Line::kCapacity);
  restored.ConnectLineCut = reader.Flag();
  restored.ConnectLineAsLogged = reader.Text(Line::kCapacity);
  if (!reader.Whole()) {
    return false;
  }
  state_ = restored;
  return true;
}

platform::Receipt FrontDoorLog::ReceiptOf(const check::Sender& /*sender*/) const {
  // The sender is the connect line's last word, which SenderAsLogged holds as logged.
  platform::Receipt receipt;
  receipt.Senders = scan_.SenderAsLogged.view();
  receipt.Origin = scan_.OriginAsLogged.view();
  receipt.Sysop = state_.SysopText.view();
  receipt.Time = scan_.TimeText.view();
  return receipt;
}

check::Sender FrontDoorLog::Recall(const platform::Receipt& receipt) {
  // As ExtractOrigin and ConnectLineSender make them from the connect line: the upper-cased
  // texts are those of the line as logged, upper-cased, and a last word that leaves no
  // address before its "@" names no sender.
  scan_.OriginAsLogged = receipt.Origin;
  scan_.OriginText = text::UpcaseText(receipt.Origin);
  scan_.TimeText = receipt.Time;
  scan_.SenderAsLogged = receipt.Senders;
  const Line upper = text::UpcaseText(receipt.Senders);
  scan_.SenderAddress = upper.view().substr(0, upper.view().find('@'));
  state_.SysopText = receipt.Sysop;
  check::Sender sender;
  if (!scan_.SenderAddress.empty()) {
    sender.Addresses.emplace_back(upper.view());
  }
  return sender;
}

}  // namespace kestrane::logscan
