// binkd's log (LOG_FORMAT BINKD): lines that end at a line feed (CR LF too; a lone CR ends
// no line), grouped into sessions by the PID in their brackets, since sessions run at the
// same time and their lines interleave.
//
// - A session starts at "incoming session with", "outgoing session with" or "call to"; its
//   PID's state starts afresh there, because PIDs are reused. It ends at "done (".
// - Its addresses are its "addr:" lines that hold nothing but the address (not those marked
//   "(n/a or busy)"); it is password-protected when it has a "pwd protected session" line.
// - A received file is a "NAME -> PATH" line and then, in the same session, its "rcvd: NAME"
//   line. The file's name in the inbound is PATH's last component, and the line names it
//   only when PATH's directory is INBOUND (the same directory, however spelt); a PATH
//   elsewhere is another inbound's file, and the line names nothing here. A "rcvd:" line
//   without a "->" line names NAME (of a path, its part after the last "\", "/" or ":").
// - A "rcvd:" line whose session start was not read (the express tail began after it, or the
//   log begins mid-session after a rotation) has the address in its own parentheses as its
//   only address, and counts as not password-protected; SenderUnsure tells the scan so.
// - A line longer than the reader delivers names no file and gives no address.
//
// The origin of a file reads "2:250/11@fidonet (hub.example.org), password-protected": the
// session's first address, its host as logged, and the protection when it had a password.
// Its time is that of the "rcvd:" line, "24 Mar 08:22:25".
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "check/safe_list.h"
#include "logscan/binkd_line.h"
#include "logscan/binkd_marks.h"
#include "logscan/binkd_name_filter.h"
#include "logscan/line_reader.h"
#include "logscan/log_format.h"
#include "logscan/received_names.h"
#include "logscan/scan_state.h"
#include "platform/dos.h"
#include "platform/state_store.h"
#include "run/log_formats.h"
#include "run/settings.h"

namespace kestrane::logscan {

class BinkdLog final : public BlockObserver {
 public:
  // Where binkd stored a file: in INBOUND under the very name it was sent by (as a rule, so
  // that nothing more is copied), in INBOUND under another name, or elsewhere.
  enum class Place : std::uint8_t { AsSent, Renamed, Elsewhere };
  struct Stored {
    std::string Name;  // as the remote sent it
    Place Where = Place::Elsewhere;
    std::string InboundName;  // Renamed: PATH's last component
  };
  // A session's state lives as long as the scan: a new session of the PID, or of another
  // one, takes over its strings and vectors, so that the lines of most sessions allocate
  // nothing.
  struct Session {
    bool Started = false;  // its start line was read
    std::string Host;
    std::string Addresses;  // each followed by a blank, which no address holds
    bool Protected = false;
    std::vector<Stored> Files;  // stored and not yet received

    void Clear();
  };
  // Where the session of a PID key stands in Sessions: an open-addressed table, keyed by
  // the PID's number, which a line that meets a rule asks once. A library map costs a
  // division for every question and an allocation for every session.
  struct Slot {
    std::uint64_t Key = 0;
    std::uint32_t Session = 0;  // its index in Sessions plus 1; 0 for a free slot
  };
  // What the lines read so far leave: the sessions of the PIDs whose start or a stored file
  // was read and whose end was not, with their addresses, protection and files stored and
  // not yet received. The state of the log at a place in it: a journal that saves it with
  // the offset where the reading stands can read on from there later with it.
  struct State {
    std::vector<Slot> Slots;          // a power of two of them, at most half in use
    std::vector<Session> Sessions;    // kept and free ones
    std::vector<std::uint32_t> Free;  // the indexes of free sessions
    std::size_t UsedSlots = 0;
  };

  static constexpr run::LogFormat kFormat = run::LogFormat::Binkd;
  static constexpr LineEnd kLineEnd = LineEnd::LineFeed;
  static constexpr std::size_t kLongestLine = binkd::kLongestLine;
  // The shape of its lines (log_shape), and how a finding says it.
  [[nodiscard]] static bool IsOwnLine(std::string_view line) { return binkd::IsOwnLine(line); }
  static constexpr std::string_view kLineShape =
      "begins with a mark, the date and time and the process id (\"+ 24 Mar 08:22:25 [2751] "
      "rcvd: ...\")";

  explicit BinkdLog(const FormatContext& context)
      : dos_(context.dos),
        scan_(context.state),
        settings_(context.settings),
        kernel_(context.kernel) {}

  [[nodiscard]] State& state() { return state_; }
  // Before the log is read from its start once more: no session of the lines read so far
  // counts.
  void StartOver();

  void NewBlock(std::string_view /*block*/) override { filter_.NewBlock(); }
  // One pass finds the line ends and the lines that may meet a rule (binkd_marks): the
  // reader delivers only those. Without a pass it delivers every line.
  bool MarkBlock(std::string_view block, LineMarks marks) override {
    if (kernel_ == Kernel::None) {
      return false;
    }
    MarkBinkdBlock(block, marks, kernel_);
    if (filter_.BlockMarked(block, marks)) {
      CountEntries();
    }
    return true;
  }
  // The scan's inbound names: the rules pass over the stored and received lines whose files
  // can name none of them (binkd_name_filter.h), counting the stored entries already held.
  // With the kernel None every line is applied: the plain reading that the tests compare
  // the filter with. The State that a filtered reading leaves lacks the entries it passed
  // over: the log journal, which saves it, gives no names.
  void NameOnly(const ReceivedNames* names);

  // The inbound name that the line received, empty when it received none here. While the
  // filter is active, the lines of a block after its first are tested ahead once that one
  // is read.
  [[nodiscard]] std::string_view ExamineLine(std::string_view line, bool cut) {
    if (!filter_.Active()) {
      return ExamineOwnLine(line, cut);
    }
    if (!filter_.Tested(line)) {
      filter_.LineRead();
    }
    const std::string_view received = ExamineOwnLine(line, cut);
    filter_.TestLines(line);
    return received;
  }
  // The sender of the line that ExamineLine last gave a name for, with OriginText, TimeText
  // and SenderAddress; it stays until the next TakeSender.
  [[nodiscard]] const check::Sender& TakeSender();
  // The addresses and host names as binkd logged them.
  [[nodiscard]] std::string_view FromText() const { return scan_.OriginText.view(); }
  [[nodiscard]] std::string AnswerText() const {
    return scan_.OriginText.str() + ", " + scan_.TimeText.str();
  }
  // True when that line's session start was not read: its sender is only what the line
  // itself says.
  [[nodiscard]] bool SenderUnsure() const { return !received_started_; }

  // --- What the log journal keeps of it (binkd_journal.cc) ---
  static constexpr std::int64_t kStateVersion = 1;
  // A stored file names a record only when binkd stored it in INBOUND: the received names
  // depend on INBOUND as much as on the log's bytes.
  [[nodiscard]] static std::string ReadingRules(const run::Settings& settings) {
    return settings.InboundDir.str();
  }
  // The sessions kept, each by its PID's key, with its start, host, addresses, protection
  // and the files stored and not yet received.
  void SaveState(std::string& bytes) const;
  [[nodiscard]] bool RestoreState(std::string_view bytes);
  // The line's sender after TakeSender: its addresses, protection, origin and time.
  [[nodiscard]] platform::Receipt ReceiptOf(const check::Sender& sender) const;
  // A receipt's sender, with the texts that TakeSender left for its line.
  [[nodiscard]] check::Sender Recall(const platform::Receipt& receipt);

 private:
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const {
      return std::hash<std::string_view>{}(text);
    }
  };

  // The visitor of a line's message (VisitBinkdMessage), which applies its kind's rule.
  struct Examiner;

  // The senders as TakeSender made them last, and what it made each of, by the index of the
  // line's session in Sessions (the last one for a line whose session start was not read): a
  // feed names hundreds of files from one session, whose addresses are split and whose
  // origin is composed once, whatever the sessions between its lines.
  struct Origin {
    bool Known = false;
    bool Started = false;
    std::string Addresses;  // the session's, or the line's own address when not started
    bool Protected = false;
    std::string Host;
    check::Sender Sender;
    Line Text;
  };

  // ExamineLine's rules. A line without binkd's prefix, or of another mark than binkd's own,
  // is told here, without the cost of a call. The bracket after a PID stands within the
  // line's kLongestPrefix bytes, so no search for it runs further.
  [[nodiscard]] std::string_view ExamineOwnLine(std::string_view line, bool cut) {
    if (line.empty() || line[0] != binkd::kOwnMark) {
      return {};
    }
    const std::size_t start = binkd::MessageStart(binkd::Head(line, binkd::kLongestPrefix));
    if (start == 0) {
      return {};
    }
    return ExamineMessage(line, start, cut);
  }
  [[nodiscard]] std::string_view ExamineMessage(std::string_view line, std::size_t start, bool cut);
  // PIDs go by their keys (PidKey), taken once for each line. The session of a PID; null
  // when none is kept (it was never started, stored nothing, or ended), whose state is a
  // fresh session's.
  [[nodiscard]] Session* FindSession(std::uint64_t pid);
  // The session of a PID, added fresh when none is kept.
  Session& SessionOf(std::uint64_t pid);
  // Forgets a PID's session: its state is a fresh one's again.
  void EndSession(std::uint64_t pid);
  // The slot where a key's search begins, its home.
  [[nodiscard]] std::size_t HomeSlot(std::uint64_t key) const;
  // The slot that holds the key, or the free one where its search ends.
  [[nodiscard]] std::size_t SlotOf(std::uint64_t key) const;
  void Grow();
  // Has the filter count every stored entry held, as the filter's start does.
  void CountEntries();
  // Whether PATH's directory is INBOUND; `name` is PATH's LastComponent.
  [[nodiscard]] bool InInbound(std::string_view path, std::string_view name);
  [[nodiscard]] std::string_view Received(Session* session, std::string_view name,
                                          std::string_view address, std::string_view time);
  // The ScanState's texts of a sender, its origin text and its line's time, as TakeSender and
  // Recall leave them.
  void LeaveTexts(std::string_view origin, std::string_view time, const check::Sender& sender);
  // Makes `origin` of these: the sender and the origin text that TakeSender gives.
  static void MakeOrigin(Origin& origin, bool started, std::string_view addresses, bool protection,
                         std::string_view host);

  platform::Dos& dos_;
  ScanState& scan_;
  const run::Settings& settings_;
  Kernel kernel_;
  BinkdNameFilter filter_;
  State state_;
  // Whether a directory of a PATH is INBOUND: asked of the system once for each spelling,
  // and the last spelling asked first, since one inbound takes most files.
  std::unordered_map<std::string, bool, Hash, std::equal_to<>> inbound_directories_;
  std::string last_directory_;
  bool last_directory_inbound_ = false;
  // The line that named a file last, and its session (null when none was kept), which
  // stays in sessions_ until the next line: only a named record's sender is
  // copied out of it, by TakeSender. A renamed file's inbound name is kept here.
  std::string received_name_;
  std::string_view received_time_;
  std::string_view received_address_;
  const Session* received_session_ = nullptr;
  bool received_started_ = false;
  static constexpr std::size_t kSessionOrigins = 16;
  std::array<Origin, kSessionOrigins + 1> origins_;
};

}  // namespace kestrane::logscan
