// FrontDoor's log (LOG_FORMAT FRONTDOOR, the default): lines that end at a carriage return,
// read by the DOS rules up to 255 characters, by the rules of frontdoor_rules, behind its
// marks (frontdoor_marks), which tell the reader the only lines that a rule may meet. Every
// line that names a file has its whole sender before it, so no sender is ever unsure; no
// line tells of a password.
//
// The origin of a file reads "Harbour Light, Kiel  2:250/11@Fidonet (Jens Olsen)": the
// connect line's text and the sysop text, each word capitalized; its time is the day's and
// the connect line's.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "logscan/byte_search.h"
#include "logscan/frontdoor_marks.h"
#include "logscan/frontdoor_rules.h"
#include "logscan/line_reader.h"
#include "logscan/log_format.h"
#include "logscan/received_names.h"
#include "platform/state_store.h"
#include "run/log_formats.h"
#include "run/settings.h"
#include "text/text_ops.h"

namespace kestrane::logscan {

class FrontDoorLog final : public BlockObserver {
 public:
  static constexpr run::LogFormat kFormat = run::LogFormat::FrontDoor;
  static constexpr LineEnd kLineEnd = LineEnd::CarriageReturn;
  static constexpr std::size_t kLongestLine = logscan::kLongestLine;
  // The shape of its lines (log_shape), and how a finding says it.
  [[nodiscard]] static bool IsOwnLine(std::string_view line) { return IsFrontDoorLine(line); }
  static constexpr std::string_view kLineShape =
      "begins with a mark and the time (\"* 02:04:20  RCVD ...\")";

  // What the lines read so far leave (see FrontDoorState): a journal that saves it with the
  // offset where the reading stands can read on from there later with it.
  using State = FrontDoorState;

  explicit FrontDoorLog(const FormatContext& context)
      : scan_(context.state), settings_(context.settings), marks_(settings_, context.kernel) {}

  [[nodiscard]] State& state() { return state_; }
  // Before the log is read from its start once more: the connect line of the lines read so
  // far no longer counts; the date and sysop texts do, until later lines set them.
  void StartOver() {
    state_.ConnectLine.Clear();
    state_.ConnectLineCut = false;
    state_.ConnectLineAsLogged.Clear();
  }

  void NewBlock(std::string_view block) override { marks_.NewBlock(block); }
  // The marks' pass finds the reader's line ends too, and the lines a rule may meet.
  bool MarkBlock(std::string_view block, LineMarks marks) override {
    return marks_.MarkBlock(block, marks);
  }

  // Most lines meet no rule, and the marks tell so after a few comparisons, here, without
  // the cost of a call.
  [[nodiscard]] std::string_view ExamineLine(std::string_view line, bool cut) {
    LineTexts texts;
    if (!marks_.MayMeetRule(line.substr(0, kLongestLine), texts)) {
      return {};
    }
    return ApplyRules(state_, settings_, line, cut, texts);
  }

  // The scan's inbound names: the marks pass over the received-file lines that name none.
  void NameOnly(const ReceivedNames* names) { marks_.NameOnly(names); }

  // A session names file after file from one connect line, and a hub's links come back with
  // the same line day after day: the origin is taken apart, and the "*FROM* " text composed,
  // only when the texts they are made of change.
  [[nodiscard]] const check::Sender& TakeSender() {
    if (!origin_.Known || origin_.ConnectLine != state_.ConnectLine ||
        origin_.ConnectLineAsLogged != state_.ConnectLineAsLogged ||
        origin_.ConnectLineCut != state_.ConnectLineCut || origin_.DateText != state_.DateText) {
      // By their characters: a text's copy would copy its whole capacity.
      origin_.ConnectLine = state_.ConnectLine.view();
      origin_.ConnectLineAsLogged = state_.ConnectLineAsLogged.view();
      origin_.ConnectLineCut = state_.ConnectLineCut;
      origin_.DateText = state_.DateText.view();
      TakeOrigin();
      origin_.Known = true;
    }
    CopyTexts(origin_.Texts, scan_);
    return origin_.Sender;
  }
  // The lines of a session name file after file under one origin and sysop text: the place
  // of the last is asked first.
  [[nodiscard]] std::string_view FromText() {
    From* from = &froms_[last_from_];
    if (!from->Known || from->OriginText != scan_.OriginText ||
        from->SysopText != state_.SysopText) {
      last_from_ =
          PlaceOf(HashOfBytes(scan_.OriginText) ^ std::rotl(HashOfBytes(state_.SysopText), 17),
                  froms_.size());
      from = &froms_[last_from_];
    }
    ComposeFrom(*from);
    return from->Composed;
  }
  [[nodiscard]] std::string AnswerText() const {
    std::string answer(text::CapitalizeWords(scan_.OriginText).view());
    answer += ", ";
    answer += text::CapitalizeWords(scan_.TimeText).view();
    return answer;
  }
  // Every line's sender is whole before it.
  [[nodiscard]] static bool SenderUnsure() { return false; }

  // --- What the log journal keeps of it (frontdoor_journal.cc) ---
  static constexpr std::int64_t kStateVersion = 1;
  // Its rules are fixed: a received name depends on the log's bytes alone.
  [[nodiscard]] static std::string ReadingRules(const run::Settings& /*settings*/) { return {}; }
  // The date, sysop and connect texts, each as the lines left it.
  void SaveState(std::string& bytes) const;
  [[nodiscard]] bool RestoreState(std::string_view bytes);
  // The line's sender after TakeSender: the connect line's last word and origin as logged,
  // the sysop text and the time.
  [[nodiscard]] platform::Receipt ReceiptOf(const check::Sender& sender) const;
  // A receipt's sender, with the texts that TakeSender and the sysop line left for its line.
  [[nodiscard]] check::Sender Recall(const platform::Receipt& receipt);

 private:
  // The origin as TakeSender took it apart last, and the connect line and date it is of.
  struct Origin {
    bool Known = false;
    Line ConnectLine;
    Line ConnectLineAsLogged;
    bool ConnectLineCut = false;
    Text<80> DateText;
    ScanState Texts;  // the sender's texts of ExtractOrigin
    check::Sender Sender;
  };
  // The origins that the connect lines' own texts give (OriginOfOwnText), each in the place
  // that a hash of its text gives, with the texts and cut it is of; TimeText is the line's own.
  struct OwnText {
    bool Known = false;
    std::string Text;
    std::string AsLogged;
    bool Cut = false;
    ScanState Texts;
    check::Sender Sender;
  };
  // FromText's texts as it composed them, each of its origin and sysop texts, in the place
  // that a hash of their bytes gives.
  struct From {
    bool Known = false;
    Text<80> OriginText;
    Text<35> SysopText;
    std::string Composed;
  };
  // A hub's links call one after another, each with its own texts: enough places that a few
  // hundred links seldom share one.
  static constexpr std::size_t kOwnTextPlaces = 256;  // a power of two
  static constexpr std::size_t kFromPlaces = 512;     // a power of two
  [[nodiscard]] static std::size_t PlaceOf(std::uint64_t hash, std::size_t places) {
    return static_cast<std::size_t>(hash >> (64 - std::countr_zero(places)));
  }

  // The "*FROM* " text of the origin and sysop texts into `from`, unless it holds it.
  void ComposeFrom(From& from) const {
    if (!from.Known || from.OriginText != scan_.OriginText || from.SysopText != state_.SysopText) {
      from.Composed = text::CapitalizeWords(scan_.OriginText).view();
      from.Composed += ' ';
      from.Composed += text::CapitalizeWords(state_.SysopText).view();
      from.OriginText = scan_.OriginText.view();
      from.SysopText = state_.SysopText.view();
      from.Known = true;
    }
  }
  // The sender's texts of `from` into `to`.
  static void CopyTexts(const ScanState& from, ScanState& to) {
    to.OriginText = from.OriginText.view();
    to.TimeText = from.TimeText.view();
    to.SenderAddress = from.SenderAddress.view();
    to.OriginAsLogged = from.OriginAsLogged.view();
    to.SenderAsLogged = from.SenderAsLogged.view();
  }

  // The origin of the connect line: taken apart by ExtractOrigin, or, of a line whose own
  // text gives it, by the text's place, which ExtractOrigin fills when it holds another.
  void TakeOrigin() {
    if (!OriginOfOwnText(state_)) {
      ExtractOrigin(state_, origin_.Texts);
      origin_.Sender = ConnectLineSender(state_, origin_.Texts);
      return;
    }
    const std::string_view text = state_.ConnectLine.view().substr(kOriginTextStart);
    const std::string_view as_logged = state_.ConnectLineAsLogged.view().substr(kOriginTextStart);
    OwnText& own = own_texts_[PlaceOf(HashOfBytes(text), own_texts_.size())];
    if (!own.Known || own.Text != text || own.AsLogged != as_logged ||
        own.Cut != state_.ConnectLineCut) {
      ExtractOrigin(state_, own.Texts);
      own.Sender = ConnectLineSender(state_, own.Texts);
      own.Text = text;
      own.AsLogged = as_logged;
      own.Cut = state_.ConnectLineCut;
      own.Known = true;
    }
    CopyTexts(own.Texts, origin_.Texts);
    origin_.Texts.TimeText = TimeTextOf(state_).view();
    origin_.Sender = own.Sender;
  }

  ScanState& scan_;
  const run::Settings& settings_;
  FrontDoorMarks marks_;
  State state_;
  Origin origin_;
  std::vector<OwnText> own_texts_ = std::vector<OwnText>(kOwnTextPlaces);
  std::vector<From> froms_ = std::vector<From>(kFromPlaces);
  std::size_t last_from_ = 0;  // the place of FromText's last text
};

}  // namespace kestrane::logscan
