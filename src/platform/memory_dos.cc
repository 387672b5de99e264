/*
 * Simulates a DOS machine in memory: drives hold trees of nodes, and the file calls act on them
 * and answer with DOS error codes. A path goes through Parse, which resolves it to a drive and
 * components, and then Find, which walks the tree. Open files share ownership of their node, so a
 * handle goes on working after its name is deleted. Everything lives in one State, together with
 * the clock, keyboard, console, locks and planned faults. Calls that can be made to fail ask
 * Injected before they touch the tree, so a planned failure leaves the files as they were.
 */
#include "platform/memory_dos.h"

#include <algorithm>
#include <deque>
#include <iterator>
#include <optional>
#include <set>
#include <utility>

#include "platform/dos_wildcard.h"

namespace kestrane::platform {
namespace {

char UpperLetter(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

bool IsSeparator(char c) {
  return c == '\\' || c == '/';
}

// Every entry ever made gets a number of its own, which no later entry takes, as the
// identity of a file: unlike its address, it is not given again to a file made after the
// entry was deleted.
std::uint64_t NextEntryNumber() {
  // One counter serves all machines of the process, so numbers differ between machines too. The
  // increment comes first, so 0 is not handed out.
  static std::uint64_t last = 0;
  return ++last;
}

// One entry of a drive's tree. A file uses Content, whose length is its size, and a directory uses
// Children. Nodes are shared, so that an OpenFile keeps its node alive after RemoveChild has taken
// it out of the directory.
struct Node {
  std::uint64_t Number = NextEntryNumber();
  std::string Name;
  std::uint8_t Attributes = kArchive;
  std::string Content;
  bool Regular = true;                          // false for a device, a FIFO, a link
  std::vector<std::shared_ptr<Node>> Children;  // in creation order
  std::string HostName;     // the real name behind Name as a safe alias; empty for none
  bool OtherOwner = false;  // belongs to another user than the run's
  [[nodiscard]] bool IsDirectory() const { return (Attributes & kDirectory) != 0; }
};

// FreeBytes is a plain counter that Create, Write and Delete keep up to date. It is not derived
// from the files: AddFile puts content on the drive without taking space from it.
struct Drive {
  std::shared_ptr<Node> Root;
  std::int64_t FreeBytes = 0;
  // Starts with a separator and carries no drive letter. Parse relies on the separator: a relative
  // text here would make it call itself without end.
  std::string CurrentDirectory = "\\";
};

// A DOS path taken apart: the drive and the components from its root, "." and ".."
// already resolved.
struct ParsedPath {
  // No components at all mean the root. An empty last component means that the path ended in a
  // separator.
  char DriveLetter = 'C';
  std::vector<std::string> Components;
};

// Path is the text the caller gave, which planned faults are matched against. DriveLetter tells
// which drive pays for the bytes written. Position may lie past the end of the file after a Seek.
struct OpenFile {
  std::shared_ptr<Node> File;
  char DriveLetter = 'C';
  std::string Path;
  OpenMode Mode = OpenMode::Read;
  std::int64_t Position = 0;
  bool MailerLog = false;  // opened by OpenLogForAppend: its writes are in the record
};

// Without a Path the fault strikes whatever path the call names. Remaining counts down to 0, after
// which the record stays in the list but is passed over.
struct Fault {
  DosOp Op;
  std::optional<std::string> Path;  // full form
  DosError Code;
  int Remaining;
};

// Has no count, so it goes on failing reads from AfterBytes onward for as long as the machine
// lives.
struct ReadFault {
  std::string Path;  // full form
  std::int64_t AfterBytes;
  DosError Code;
};

// Where a path leads: the directory that holds (or would hold) its last component, and
// the entry itself when it exists.
struct Lookup {
  // Read the fields together: with Error set the rest is incomplete; Entry without Parent is a
  // drive's root; Parent without Entry is a name that is still free in an existing directory.
  // OnDrive points into the drive map, whose elements do not move when others are added.
  DosError Error = kNoError;
  Drive* OnDrive = nullptr;
  std::shared_ptr<Node> Parent;
  std::shared_ptr<Node> Entry;
  std::string LastName;
  ParsedPath Parsed;
};

// Letter case does not count, so "readme" finds "README"; null when the directory has no such
// entry.
std::shared_ptr<Node> ChildNamed(const Node& directory, std::string_view name) {
  for (const std::shared_ptr<Node>& child : directory.Children) {
    if (EqualIgnoringCase(child->Name, name)) {
      return child;
    }
  }
  return nullptr;
}

// Compares addresses and not names, so exactly this node goes; a node that is not in the directory
// changes nothing.
void RemoveChild(Node& directory, const Node* child) {
  auto& c = directory.Children;
  c.erase(std::remove_if(c.begin(), c.end(),
                         [child](const std::shared_ptr<Node>& n) { return n.get() == child; }),
          c.end());
}

// The names stand in the order of DosOp's enumerators: an operation added there needs its name at
// the same place here. An index past the table gives "Call".
const char* DosOpName(DosOp op) {
  constexpr const char* kNames[] = {"FindFirst",   "GetAttributes", "SetAttributes", "Open",
                                    "Create",      "Read",          "Write",         "Seek",
                                    "Flush",       "Close",         "Delete",        "Rename",
                                    "WriteOutput", "CommitName"};
  const auto index = static_cast<std::size_t>(op);
  return index < std::size(kNames) ? kNames[index] : "Call";
}

// Signed, so that subtracting a position past the end gives a negative number instead of a huge
// one.
std::int64_t Size(const Node& node) {
  return static_cast<std::int64_t>(node.Content.size());
}

}  // namespace

// All that the machine remembers, with the helpers that the public calls share. The helpers lock
// nothing and expect one thread at a time.
struct MemoryDos::State {
  std::map<char, Drive> Drives;
  char CurrentDriveLetter = 'C';
  std::map<FileHandle, OpenFile> Handles;
  // The entries that the last FindFirst collected, and the index of the next one to hand out.
  // There is one search per machine: a new FindFirst replaces the old one.
  std::vector<FoundEntry> Search;
  std::size_t SearchNext = 0;
  std::vector<Fault> Faults;
  std::vector<ReadFault> ReadFaults;
  std::vector<std::string> CallLog;
  ClockDate Date{1991, 5, 5, 0};
  ClockTime Time{2, 4, 9, 0};
  std::map<std::string, std::string> Variables;  // upper-case names
  std::deque<std::uint8_t> Keys;
  bool BreakPending = false;
  bool BreakAfterOutput = false;
  std::vector<Tone> ToneLog;
  std::string Console;
  bool OutputTerminal = true;
  std::vector<MemoryDos::ShownCall> ShownCalls;
  std::uint64_t FreeBlock = 1'000'000;
  // The rights refused per entry, by the upper-cased full form of its path.
  std::map<std::string, std::uint8_t> Denied;

  // One run at a time, setup mistakes, error detail: full forms, upper-cased.
  std::map<std::string, std::uint32_t> OtherRunLocks;  // -> when it lets go
  // The locks this machine's own run holds, from lock number to directory key. Those of the
  // simulated other run are in OtherRunLocks.
  std::map<FileHandle, std::string> Locks;
  std::uint32_t LockWait = 0;
  bool EmptyPathPlace = true;
  std::string LastFailure;
  std::string ErrorConsole;
  std::function<void()> BeforeIdentity;

  // Owners and other processes.
  std::set<std::uint32_t> OtherProcesses;
  std::vector<std::string> Committed;

  // Remembers a refused call, as the host remembers its last failed operation.
  DosError Refused(std::string_view call, DosError code) {
    // The text is the call, then the code: "Open C:\A.TXT" refused with 5 becomes "Open C:\A.TXT:
    // DOS error 5". The code is passed through, so callers can return the result directly.
    LastFailure = std::string(call) + ": DOS error " + std::to_string(code);
    return code;
  }

  // Gives each spelling of a directory the same key: "c:\in\" and "C:\IN" both become "C:\IN".
  // Separators are dropped only while more than three characters are left, so that a root stays
  // "C:\".
  std::string LockKey(std::string_view directory) const {
    std::string key = FullForm(directory);
    while (key.size() > 3 && IsSeparator(key.back())) {
      key.pop_back();
    }
    std::transform(key.begin(), key.end(), key.begin(), UpperLetter);
    return key;
  }

  // Works on the text alone and does not check that anything exists. With \BBS as the current
  // directory of C, "c:..\IN\" gives drive C and the components "IN" and "": the ".." removes BBS,
  // and the trailing separator adds the empty one.
  ParsedPath Parse(std::string_view path) const {
    ParsedPath parsed;
    parsed.DriveLetter = CurrentDriveLetter;
    if (path.size() >= 2 && path[1] == ':') {
      parsed.DriveLetter = UpperLetter(path[0]);
      path.remove_prefix(2);
    }
    std::vector<std::string>& out = parsed.Components;
    // A path without a leading separator starts from the current directory of its own drive, so
    // "D:NAME" depends on D's and not on the current drive's. For an unknown drive it starts at
    // the root, and Find reports the missing drive later.
    if (path.empty() || !IsSeparator(path[0])) {
      const auto drive = Drives.find(parsed.DriveLetter);
      if (drive != Drives.end()) {
        out = Parse(drive->second.CurrentDirectory).Components;
      }
    }
    std::size_t start = 0;
    // The limit is inclusive, so that one more pass with an empty part runs after a trailing
    // separator; that pass adds the empty component.
    while (start <= path.size()) {
      std::size_t end = start;
      while (end < path.size() && !IsSeparator(path[end])) {
        ++end;
      }
      const std::string_view part = path.substr(start, end - start);
      if (part == "..") {
        // A ".." at the root has nothing to remove and stays at the root.
        if (!out.empty()) {
          out.pop_back();
        }
      } else if (!part.empty() && part != ".") {
        out.emplace_back(part);
      } else if (part.empty() && end == path.size() && start > 0 && !out.empty() &&
                 start == path.size()) {
        // A trailing separator names the directory's contents: an empty last component.
        out.emplace_back();
      }
      start = end + 1;
    }
    return parsed;
  }

  // A missing last component is no error here: Entry is then null, and each caller decides what
  // that means. Error is set for an unknown drive, or for a missing directory on the way.
  Lookup Find(std::string_view path) {
    Lookup result;
    result.Parsed = Parse(path);
    const auto drive = Drives.find(result.Parsed.DriveLetter);
    if (drive == Drives.end()) {
      result.Error = kPathNotFound;
      return result;
    }
    result.OnDrive = &drive->second;
    std::shared_ptr<Node> directory = drive->second.Root;
    const std::vector<std::string>& parts = result.Parsed.Components;
    if (parts.empty()) {
      // Parent stays null, which is how callers tell the root from other entries.
      result.Entry = directory;  // the root itself
      return result;
    }
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
      std::shared_ptr<Node> next = ChildNamed(*directory, parts[i]);
      if (next == nullptr || !next->IsDirectory()) {
        result.Error = kPathNotFound;
        return result;
      }
      directory = next;
    }
    result.Parent = directory;
    result.LastName = parts.back();
    // After a trailing separator there is no name to look for, so Entry stays null even when the
    // directory itself exists.
    if (!result.LastName.empty()) {
      result.Entry = ChildNamed(*directory, result.LastName);
    }
    return result;
  }

  // An existing entry that is not a drive's root, else the DOS code.
  DosError FindEntry(std::string_view path, Lookup& lookup) {
    // A refusal is noted under the newest line of the call log, which is the call itself where the
    // caller logged first, or under the path when the log is empty.
    lookup = Find(path);
    if (lookup.Error != kNoError) {
      return Refused(CallLog.empty() ? path : CallLog.back(), lookup.Error);
    }
    if (lookup.Parent == nullptr || lookup.Entry == nullptr) {
      return Refused(CallLog.empty() ? path : CallLog.back(), kFileNotFound);
    }
    return kNoError;
  }

  std::string FullForm(std::string_view path) const {
    const ParsedPath parsed = Parse(path);
    // The braces make a string of the two characters; parentheses would read the letter as a
    // count.
    std::string full{parsed.DriveLetter, ':'};
    // The root gets its separator here, as the loop below adds one per component and has none to
    // visit.
    if (parsed.Components.empty()) {
      full += '\\';
    }
    for (const std::string& part : parsed.Components) {
      full += '\\';
      full += part;
    }
    return full;
  }

  // Callers log before they try anything, so refused calls appear as well. A rename gives one
  // line: "Rename A.TXT B.TXT".
  void Log(std::string_view op, std::string_view path, std::string_view second = {}) {
    std::string line{op};
    line += ' ';
    line += path;
    if (!second.empty()) {
      line += ' ';
      line += second;
    }
    CallLog.push_back(std::move(line));
  }

  // The code of an injected failure for this call, or 0. Counts the call against the fault.
  DosError Injected(DosOp op, std::string_view path = {}, std::string_view second = {}) {
    // Faults are tried in the order they were planned, and the first that fits strikes. A rename
    // fits when either of its names does. Both sides are compared in full form, so a relative path
    // meets a fault planned with an absolute one.
    for (Fault& fault : Faults) {
      if (fault.Op != op || fault.Remaining <= 0) {
        continue;
      }
      if (fault.Path.has_value()) {
        const bool named = (!path.empty() && EqualIgnoringCase(*fault.Path, FullForm(path))) ||
                           (!second.empty() && EqualIgnoringCase(*fault.Path, FullForm(second)));
        if (!named) {
          continue;
        }
      }
      // Counted before the failure is returned: a fault planned for 2 times fails two fitting
      // calls and lets the third through.
      --fault.Remaining;
      std::string call = DosOpName(op);
      for (const std::string_view named : {path, second}) {
        if (!named.empty()) {
          call += ' ';
          call += named;
        }
      }
      return Refused(call, fault.Code);
    }
    return kNoError;
  }

  OpenFile* Handle(FileHandle handle) {
    const auto it = Handles.find(handle);
    return it == Handles.end() ? nullptr : &it->second;
  }

  // Hands out the lowest free number, so the number of a closed file comes back with the next
  // open.
  DosError NewHandle(OpenFile file, FileHandle& handle) {
    FileHandle number = kFirstFileHandle;
    while (Handles.count(number) != 0) {
      // Checked before the increment, so the search ends at FFFFh instead of running past it.
      if (number == 0xFFFF) {
        return kTooManyOpenFiles;
      }
      ++number;
    }
    Handles.emplace(number, std::move(file));
    handle = number;
    return kNoError;
  }

  // Makes the directories of a helper path as needed and returns the entry's parent.
  std::shared_ptr<Node> MakeParents(const ParsedPath& parsed) {
    auto drive = Drives.find(parsed.DriveLetter);
    // A drive that is not there yet is added with 10,000,000 free bytes, so a test can place files
    // on it without AddDrive. The last component is left to the caller.
    if (drive == Drives.end()) {
      drive = Drives.emplace(parsed.DriveLetter, NewDrive(10'000'000)).first;
    }
    std::shared_ptr<Node> directory = drive->second.Root;
    for (std::size_t i = 0; i + 1 < parsed.Components.size(); ++i) {
      std::shared_ptr<Node> next = ChildNamed(*directory, parsed.Components[i]);
      if (next == nullptr) {
        next = std::make_shared<Node>();
        next->Name = parsed.Components[i];
        next->Attributes = kDirectory;
        directory->Children.push_back(next);
      }
      directory = next;
    }
    return directory;
  }

  // The root is a directory node with an empty name that stands in no parent's Children.
  static Drive NewDrive(std::int64_t free_bytes) {
    Drive drive;
    drive.Root = std::make_shared<Node>();
    drive.Root->Attributes = kDirectory;
    drive.FreeBytes = free_bytes;
    return drive;
  }

  // Serves Create and CreateNew, which differ in the log line and in what an existing file means.
  DosError CreateFile(std::string_view path, std::uint8_t attributes, bool must_be_new,
                      FileHandle& handle) {
    Log(must_be_new ? "CreateNew" : "Create", path);
    if (const DosError code = Injected(DosOp::Create, path)) {
      return code;
    }
    if ((attributes & (kDirectory | kVolumeLabel)) != 0) {
      return kAccessDenied;
    }
    const Lookup lookup = Find(path);
    if (lookup.Error != kNoError) {
      return lookup.Error;
    }
    if (lookup.Parent == nullptr || lookup.LastName.empty()) {
      return kAccessDenied;  // the root, or a directory's name with a trailing separator
    }
    std::shared_ptr<Node> file = lookup.Entry;
    if (file != nullptr) {
      // Comes before the checks on the existing entry, so CreateNew answers kFileExists for a
      // directory or a read-only file too.
      if (must_be_new) {
        return kFileExists;
      }
      if (file->IsDirectory() || (file->Attributes & kReadOnly) != 0) {
        return kAccessDenied;
      }
      // The old content's bytes go back to the drive before it is cleared: overwriting a file of
      // 300 bytes frees 300. The node is reused, so the file keeps its identity number, and other
      // handles on it see it empty.
      lookup.OnDrive->FreeBytes += Size(*file);
      file->Content.clear();
    } else {
      file = std::make_shared<Node>();
      file->Name = lookup.LastName;
      lookup.Parent->Children.push_back(file);
    }
    // Of the requested attributes only read-only, hidden and system are taken over. Read-only does
    // not hinder the handle given below, since Write looks at the handle's mode and not at the
    // attribute.
    file->Attributes =
        static_cast<std::uint8_t>((attributes & (kReadOnly | kHidden | kSystem)) | kArchive);
    return NewHandle({file, lookup.Parsed.DriveLetter, std::string(path), OpenMode::ReadWrite, 0},
                     handle);
  }
};

MemoryDos::MemoryDos() : state_(std::make_unique<State>()) {
  // Drive C must exist from the start, because the current drive is C.
  AddDrive('C');
}

// Defined here because unique_ptr can delete State only where the type is complete.
MemoryDos::~MemoryDos() = default;

// --- The machine's contents ---------------------------------------------------------------

void MemoryDos::AddDrive(char letter, std::int64_t free_bytes) {
  // A letter already in use gets a new, empty drive in place of the old one. Files open on the old
  // drive keep their nodes.
  state_->Drives.insert_or_assign(UpperLetter(letter), State::NewDrive(free_bytes));
}

// Missing parents are made on the way. For a directory that exists only the attributes change and
// its entries stay; the root is left alone.
void MemoryDos::AddDirectory(std::string_view path, std::uint8_t attributes) {
  const ParsedPath parsed = state_->Parse(path);
  if (parsed.Components.empty()) {
    return;
  }
  std::shared_ptr<Node> parent = state_->MakeParents(parsed);
  std::shared_ptr<Node> entry = ChildNamed(*parent, parsed.Components.back());
  if (entry == nullptr) {
    entry = std::make_shared<Node>();
    entry->Name = parsed.Components.back();
    parent->Children.push_back(entry);
  }
  entry->Attributes = static_cast<std::uint8_t>(attributes | kDirectory);
}

void MemoryDos::AddFile(std::string_view path, std::string_view content, std::uint8_t attributes) {
  const ParsedPath parsed = state_->Parse(path);
  if (parsed.Components.empty() || parsed.Components.back().empty()) {
    return;
  }
  std::shared_ptr<Node> parent = state_->MakeParents(parsed);
  std::shared_ptr<Node> entry = ChildNamed(*parent, parsed.Components.back());
  // An existing entry is refilled in place and so keeps its identity number. To make another file
  // under the same name, delete the old one first.
  if (entry == nullptr) {
    entry = std::make_shared<Node>();
    entry->Name = parsed.Components.back();
    parent->Children.push_back(entry);
  }
  // If the name was a directory, it becomes a file and loses what it held.
  entry->Children.clear();
  entry->Content = std::string(content);
  entry->Attributes = attributes;
  entry->Regular = true;
}

void MemoryDos::AddFile(std::string_view path, std::int64_t size, std::uint8_t attributes) {
  // A pattern that repeats every 26 bytes, so a copy that drops or repeats a block shows.
  std::string content(static_cast<std::size_t>(std::max<std::int64_t>(size, 0)), 'A');
  // Byte 25 is "Z" and byte 26 is "A" again. A power of two is no multiple of 26, so a lost block
  // of that size shifts the pattern: 512 bytes shift it by 512 - 19 * 26 = 18 letters.
  for (std::size_t i = 0; i < content.size(); ++i) {
    content[i] = static_cast<char>('A' + i % 26);
  }
  AddFile(path, content, attributes);
}

void MemoryDos::AddSpecialEntry(std::string_view path) {
  // No archive attribute: the host gives it to regular files only.
  AddFile(path, std::string_view{}, 0);
  // AddFile marks its entry as regular, so the flag can be lowered only after it.
  const Lookup lookup = state_->Find(path);
  if (lookup.Error == kNoError && lookup.Entry != nullptr) {
    lookup.Entry->Regular = false;
  }
}

void MemoryDos::SetHostName(std::string_view path, std::string_view host_name) {
  const Lookup lookup = state_->Find(path);
  if (lookup.Error == kNoError && lookup.Entry != nullptr) {
    lookup.Entry->HostName = std::string(host_name);
  }
}

// This and the three looks below go straight to Find: they leave no line in the call log and use
// up no planned fault, so checking a result does not disturb it. The root counts as existing.
bool MemoryDos::Exists(std::string_view path) const {
  const Lookup lookup = state_->Find(path);
  return lookup.Error == kNoError && lookup.Entry != nullptr;
}

// A missing file and an empty one both give an empty text; Exists tells them apart.
std::string MemoryDos::Content(std::string_view path) const {
  const Lookup lookup = state_->Find(path);
  if (lookup.Error != kNoError || lookup.Entry == nullptr) {
    return {};
  }
  return lookup.Entry->Content;
}

std::uint8_t MemoryDos::AttributesOf(std::string_view path) const {
  const Lookup lookup = state_->Find(path);
  if (lookup.Error != kNoError || lookup.Entry == nullptr) {
    return 0;
  }
  return lookup.Entry->Attributes;
}

// Names come in creation order; an entry renamed into this directory from another stands last. A
// file or a missing path gives an empty list.
std::vector<std::string> MemoryDos::Names(std::string_view directory) const {
  std::vector<std::string> names;
  const Lookup lookup = state_->Find(directory);
  if (lookup.Error == kNoError && lookup.Entry != nullptr) {
    for (const std::shared_ptr<Node>& child : lookup.Entry->Children) {
      names.push_back(child->Name);
    }
  }
  return names;
}

void MemoryDos::SetFreeSpace(char drive, std::int64_t bytes) {
  const auto it = state_->Drives.find(UpperLetter(drive));
  if (it != state_->Drives.end()) {
    it->second.FreeBytes = bytes;
  }
}

// Sets the directory of the drive that the path names and leaves the current drive as it is.
// Nothing checks that the directory exists; a later Find through a missing one gives
// kPathNotFound.
void MemoryDos::SetCurrentDirectory(std::string_view directory) {
  const ParsedPath parsed = state_->Parse(directory);
  std::string text;
  for (const std::string& part : parsed.Components) {
    text += '\\';
    text += part;
  }
  if (text.empty()) {
    text.push_back('\\');
  }
  const auto it = state_->Drives.find(parsed.DriveLetter);
  if (it != state_->Drives.end()) {
    it->second.CurrentDirectory = text;
  }
}

void MemoryDos::SetCurrentDrive(char letter) {
  state_->CurrentDriveLetter = UpperLetter(letter);
}

// --- Faults -------------------------------------------------------------------------------

void MemoryDos::FailNext(DosOp op, DosError code, int times) {
  state_->Faults.push_back({op, std::nullopt, code, times});
}

void MemoryDos::FailNext(DosOp op, std::string_view path, DosError code, int times) {
  // The full form is taken now, so a later change of the current directory does not move the fault
  // to another file.
  state_->Faults.push_back({op, state_->FullForm(path), code, times});
}

void MemoryDos::FailReadAfter(std::string_view path, std::int64_t after_bytes, DosError code) {
  state_->ReadFaults.push_back({state_->FullForm(path), after_bytes, code});
}

const std::vector<std::string>& MemoryDos::Calls() const {
  return state_->CallLog;
}

// --- Clock, environment, keyboard, speaker, console, memory --------------------------------

void MemoryDos::SetClock(ClockDate date, ClockTime time) {
  state_->Date = date;
  state_->Time = time;
}

void MemoryDos::SetEnvironment(std::string_view name, std::string_view value) {
  std::string key(name);
  std::transform(key.begin(), key.end(), key.begin(), UpperLetter);
  state_->Variables.insert_or_assign(std::move(key), std::string(value));
}

void MemoryDos::PressKey(std::uint8_t code) {
  state_->Keys.push_back(code);
}

void MemoryDos::RequestBreak() {
  state_->BreakPending = true;
}

// The break becomes pending with a later successful WriteOutput, which lets a test interrupt a run
// at a known point of its output.
void MemoryDos::RequestBreakAfterOutput() {
  state_->BreakAfterOutput = true;
}

const std::vector<Tone>& MemoryDos::Tones() const {
  return state_->ToneLog;
}

const std::string& MemoryDos::Output() const {
  return state_->Console;
}

void MemoryDos::ClearOutput() {
  state_->Console.clear();
}

void MemoryDos::SetOutputIsTerminal(bool terminal) {
  state_->OutputTerminal = terminal;
}

const std::vector<MemoryDos::ShownCall>& MemoryDos::Record() const {
  return state_->ShownCalls;
}

// Writes a call for a failed test's message, with CR and LF as visible escapes so that it stays on
// one line. The names follow the order of the Shown enumerators, and the remainder keeps the index
// inside the table.
std::ostream& operator<<(std::ostream& out, const MemoryDos::ShownCall& call) {
  constexpr const char* kNames[] = {"Output",   "Error", "Tone",    "KeyCheck",
                                    "LockWait", "Child", "LogWrite"};
  out << kNames[static_cast<std::size_t>(call.What) % std::size(kNames)] << " \"";
  for (const char c : call.Text) {
    if (c == '\r') {
      out << "\\r";
    } else if (c == '\n') {
      out << "\\n";
    } else {
      out << c;
    }
  }
  return out << '"';
}

// Puts the child into the same record as output, tones and key checks, so a test can see what was
// shown before it ran.
void MemoryDos::RecordChild(std::string_view program) {
  state_->ShownCalls.push_back({Shown::Child, std::string(program)});
}

void MemoryDos::SetLargestFreeBlock(std::uint64_t bytes) {
  state_->FreeBlock = bytes;
}

// --- Dos ----------------------------------------------------------------------------------

DosError MemoryDos::FindFirst(std::string_view pattern, std::uint8_t attributes,
                              FoundEntry& found) {
  State& s = *state_;
  s.Log("FindFirst", pattern);
  // The old search goes before anything can fail, so FindNext after a refused FindFirst answers
  // kNoMoreFiles instead of handing out stale entries.
  s.Search.clear();
  s.SearchNext = 0;
  if (const DosError code = s.Injected(DosOp::FindFirst, pattern)) {
    return code;
  }
  const Lookup lookup = s.Find(pattern);
  if (lookup.Error != kNoError) {
    return lookup.Error;
  }
  if (lookup.Parent == nullptr) {
    return kFileNotFound;  // the root has no entry of its own
  }
  // Collects all matches at once. Files deleted, renamed or made between two FindNext calls
  // therefore do not change the running search.
  for (const std::shared_ptr<Node>& child : lookup.Parent->Children) {
    if (AttributesMatch(child->Attributes, attributes) &&
        MatchesDosPattern(child->Name, lookup.LastName)) {
      s.Search.push_back({child->Name, child->Attributes, child->IsDirectory() ? 0 : Size(*child),
                          child->Regular && !child->IsDirectory(), child->HostName});
    }
  }
  if (s.Search.empty()) {
    return kFileNotFound;
  }
  // With three matches this hands out the first, two FindNext calls give the others, and the next
  // one answers kNoMoreFiles.
  found = s.Search[s.SearchNext++];
  return kNoError;
}

DosError MemoryDos::FindNext(FoundEntry& found) {
  State& s = *state_;
  if (s.SearchNext >= s.Search.size()) {
    return kNoMoreFiles;
  }
  found = s.Search[s.SearchNext++];
  return kNoError;
}

DosError MemoryDos::GetAttributes(std::string_view path, std::uint8_t& attributes) {
  State& s = *state_;
  s.Log("GetAttributes", path);
  if (const DosError code = s.Injected(DosOp::GetAttributes, path)) {
    return code;
  }
  // Uses Find and not FindEntry, so that the root, which has no Parent, has attributes here too.
  const Lookup lookup = s.Find(path);
  if (lookup.Error != kNoError) {
    return lookup.Error;
  }
  if (lookup.Entry == nullptr) {
    return kFileNotFound;
  }
  attributes = lookup.Entry->Attributes;
  return kNoError;
}

DosError MemoryDos::SetAttributes(std::string_view path, std::uint8_t attributes) {
  State& s = *state_;
  s.Log("SetAttributes", path);
  if (const DosError code = s.Injected(DosOp::SetAttributes, path)) {
    return code;
  }
  Lookup lookup;
  if (const DosError code = s.FindEntry(path, lookup)) {
    return code;
  }
  if ((attributes & (kDirectory | kVolumeLabel)) != 0) {
    return kAccessDenied;  // DOS does not turn a file into a directory or a label
  }
  // The old directory and label bits are kept and the other old bits dropped: a directory set to
  // hidden becomes a hidden directory, and its earlier archive bit is gone.
  lookup.Entry->Attributes = static_cast<std::uint8_t>(
      attributes | (lookup.Entry->Attributes & (kDirectory | kVolumeLabel)));
  return kNoError;
}

DosError MemoryDos::Open(std::string_view path, OpenMode mode, FileHandle& handle) {
  State& s = *state_;
  s.Log("Open", path);
  if (const DosError code = s.Injected(DosOp::Open, path)) {
    return code;
  }
  Lookup lookup;
  if (const DosError code = s.FindEntry(path, lookup)) {
    return code;
  }
  const Node& file = *lookup.Entry;
  if (file.IsDirectory() || (file.Attributes & kVolumeLabel) != 0) {
    return kAccessDenied;
  }
  // Read-only matters when the file is opened; a handle that exists already goes on writing if the
  // attribute is set later.
  if (mode != OpenMode::Read && (file.Attributes & kReadOnly) != 0) {
    return kAccessDenied;
  }
  // The position starts at 0 in each mode; for Append, Write moves it to the end.
  return s.NewHandle({lookup.Entry, lookup.Parsed.DriveLetter, std::string(path), mode, 0}, handle);
}

DosError MemoryDos::Create(std::string_view path, std::uint8_t attributes, FileHandle& handle) {
  return state_->CreateFile(path, attributes, false, handle);
}

DosError MemoryDos::CreateNew(std::string_view path, std::uint8_t attributes, FileHandle& handle) {
  return state_->CreateFile(path, attributes, true, handle);
}

DosError MemoryDos::Read(FileHandle handle, void* buffer, std::uint32_t count,
                         std::uint32_t& done) {
  State& s = *state_;
  // Set before the checks, so a refused call reports no bytes.
  done = 0;
  OpenFile* file = s.Handle(handle);
  if (file == nullptr) {
    return kInvalidHandle;
  }
  if (const DosError code = s.Injected(DosOp::Read, file->Path)) {
    return code;
  }
  if (file->Mode == OpenMode::Write) {
    return kAccessDenied;
  }
  // A position at or past the end leaves nothing to read, which gives kNoError with 0 bytes: the
  // end of the file.
  std::int64_t available = std::max<std::int64_t>(Size(*file->File) - file->Position, 0);
  for (const ReadFault& fault : s.ReadFaults) {
    if (EqualIgnoringCase(fault.Path, s.FullForm(file->Path))) {
      if (file->Position >= fault.AfterBytes && count > 0) {
        return fault.Code;
      }
      // The read stops short at the fault, and the next one fails. With a fault after 100 bytes, a
      // first read of 512 from a 1,000 byte file gives 100 bytes and kNoError; the second starts
      // at 100 and gets the code.
      available = std::min(available, fault.AfterBytes - file->Position);
    }
  }
  const std::int64_t n = std::min<std::int64_t>(available, count);
  if (n > 0) {
    std::copy_n(file->File->Content.data() + file->Position, n, static_cast<char*>(buffer));
    file->Position += n;
  }
  done = static_cast<std::uint32_t>(n);
  return kNoError;
}

DosError MemoryDos::Write(FileHandle handle, const void* buffer, std::uint32_t count,
                          std::uint32_t& done) {
  State& s = *state_;
  done = 0;
  OpenFile* file = s.Handle(handle);
  if (file == nullptr) {
    return kInvalidHandle;
  }
  if (const DosError code = s.Injected(DosOp::Write, file->Path)) {
    return code;
  }
  if (file->Mode == OpenMode::Read) {
    return kAccessDenied;
  }
  // Recorded with the whole buffer before free space is looked at, so the record shows what was to
  // be written even if only part of it fits.
  if (file->MailerLog && count > 0) {
    s.ShownCalls.push_back({Shown::LogWrite, std::string(static_cast<const char*>(buffer), count)});
  }
  const auto drive = s.Drives.find(file->DriveLetter);
  std::int64_t free_bytes = drive == s.Drives.end() ? 0 : drive->second.FreeBytes;
  std::string& content = file->File->Content;
  const std::int64_t size = Size(*file->File);
  // As in DOS, a write of no bytes sets the file's size to the position. At position 40 of 100
  // bytes the file is cut to 40 and 60 bytes become free; past the end it grows with zeros, if the
  // space is there.
  if (count == 0) {
    if (file->Position < size) {
      free_bytes += size - file->Position;
      content.resize(static_cast<std::size_t>(file->Position));
    } else if (file->Position > size && file->Position - size <= free_bytes) {
      free_bytes -= file->Position - size;
      content.resize(static_cast<std::size_t>(file->Position), '\0');
    }
  } else {
    // Moved at each write, so a Seek in between has no effect on where an appending handle writes.
    if (file->Mode == OpenMode::Append) {
      file->Position = size;
    }
    // Overwriting costs nothing; only the bytes past the end take free space.
    const std::int64_t fits =
        std::clamp<std::int64_t>(size + free_bytes - file->Position, 0, count);
    // With size 100, 20 bytes free, position 90 and count 50, fits is 100 + 20 - 90 = 30 and end
    // is 120: ten bytes are overwritten and twenty added. A full disk thus shows as done below
    // count with kNoError, and the caller has to compare the two.
    const std::int64_t end = file->Position + fits;
    if (fits > 0) {
      if (end > size) {
        free_bytes -= end - size;
        // After a Seek past the end this also fills the gap with zeros, and the gap costs free
        // space like written bytes.
        content.resize(static_cast<std::size_t>(end), '\0');
      }
      std::copy_n(static_cast<const char*>(buffer), fits, content.data() + file->Position);
      file->Position = end;
    }
    done = static_cast<std::uint32_t>(fits);
  }
  if (drive != s.Drives.end()) {
    drive->second.FreeBytes = free_bytes;
  }
  file->File->Attributes |= kArchive;
  return kNoError;
}

DosError MemoryDos::Seek(FileHandle handle, std::int64_t offset, SeekOrigin origin,
                         std::int64_t& position) {
  State& s = *state_;
  OpenFile* file = s.Handle(handle);
  if (file == nullptr) {
    return kInvalidHandle;
  }
  if (const DosError code = s.Injected(DosOp::Seek, file->Path)) {
    return code;
  }
  std::int64_t base = 0;
  if (origin == SeekOrigin::Current) {
    base = file->Position;
  } else if (origin == SeekOrigin::End) {
    base = Size(*file->File);
  }
  // Refuses a target before the start and leaves the position as it was. A target past the end is
  // allowed; the file grows only when something is written there.
  if (offset < 0 && base + offset < 0) {
    return kSeekError;
  }
  file->Position = base + offset;
  position = file->Position;
  return kNoError;
}

DosError MemoryDos::Flush(FileHandle handle) {
  State& s = *state_;
  OpenFile* file = s.Handle(handle);
  if (file == nullptr) {
    return kInvalidHandle;
  }
  // Written bytes are in the node at once, so there is nothing to carry out and only a planned
  // fault can make this fail.
  return s.Injected(DosOp::Flush, file->Path);
}

DosError MemoryDos::Close(FileHandle handle) {
  State& s = *state_;
  OpenFile* file = s.Handle(handle);
  if (file == nullptr) {
    return kInvalidHandle;
  }
  // A planned failure leaves the handle open, and its number stays taken.
  if (const DosError code = s.Injected(DosOp::Close, file->Path)) {
    return code;
  }
  s.Handles.erase(handle);
  return kNoError;
}

DosError MemoryDos::Delete(std::string_view path) {
  State& s = *state_;
  s.Log("Delete", path);
  if (const DosError code = s.Injected(DosOp::Delete, path)) {
    return code;
  }
  // A pattern is refused here instead of being expanded: one call deletes one named file.
  if (HasWildcard(path)) {
    return kFileNotFound;
  }
  Lookup lookup;
  if (const DosError code = s.FindEntry(path, lookup)) {
    return code;
  }
  const Node& file = *lookup.Entry;
  if (file.IsDirectory() || (file.Attributes & (kReadOnly | kVolumeLabel)) != 0) {
    return kAccessDenied;
  }
  // The space is free at once, even if a handle still uses the content. The reference stays good
  // after the removal, because lookup.Entry still owns the node.
  lookup.OnDrive->FreeBytes += Size(file);
  RemoveChild(*lookup.Parent, &file);
  return kNoError;
}

DosError MemoryDos::Rename(std::string_view from, std::string_view to) {
  State& s = *state_;
  s.Log("Rename", from, to);
  if (const DosError code = s.Injected(DosOp::Rename, from, to)) {
    return code;
  }
  Lookup source;
  if (const DosError code = s.FindEntry(from, source)) {
    return code;
  }
  const Lookup target = s.Find(to);
  // The drives are compared only when the target's directory was found; otherwise the target's own
  // error is returned below.
  if (target.Error == kNoError && target.Parsed.DriveLetter != source.Parsed.DriveLetter) {
    return kNotSameDevice;
  }
  if (target.Error != kNoError) {
    return target.Error;
  }
  if (target.Parent == nullptr || target.LastName.empty() || HasWildcard(target.LastName)) {
    return kAccessDenied;
  }
  if (target.Entry != nullptr) {
    if (target.Entry != source.Entry || target.LastName == source.Entry->Name) {
      return kAccessDenied;  // never replaces, not even the file itself
    }
    source.Entry->Name = target.LastName;  // the same entry in another letter case
    return kNoError;
  }
  // On the same drive a file may change its directory: the node moves to the end of the new one.
  // It keeps its number, so its identity survives the rename.
  if (target.Parent != source.Parent) {
    if (source.Entry->IsDirectory()) {
      return kAccessDenied;  // DOS renames a directory in place only
    }
    RemoveChild(*source.Parent, source.Entry.get());
    target.Parent->Children.push_back(source.Entry);
  }
  source.Entry->Name = target.LastName;
  source.Entry->HostName.clear();  // a name given by a rename is its real name
  return kNoError;
}

// Unlike Exists this is false for a root, which has no name in any directory. A directory's name
// counts as taken.
bool MemoryDos::NameTaken(std::string_view path) {
  const Lookup lookup = state_->Find(path);
  return lookup.Error == kNoError && lookup.Parent != nullptr && lookup.Entry != nullptr;
}

bool MemoryDos::SameFile(std::string_view a, std::string_view b) {
  const Lookup first = state_->Find(a);
  const Lookup second = state_->Find(b);
  return first.Error == kNoError && second.Error == kNoError && first.Entry != nullptr &&
         first.Entry == second.Entry;
}

char MemoryDos::CurrentDrive() {
  return state_->CurrentDriveLetter;
}

std::string MemoryDos::FullPath(std::string_view path) {
  return state_->FullForm(path);
}

DosError MemoryDos::FreeSpace(std::uint8_t drive, std::int64_t& bytes) {
  // 0 is the current drive, 1 is A and 3 is C. Numbers above 26 would lead past Z and are refused
  // below.
  const char letter = drive == 0 ? state_->CurrentDriveLetter : static_cast<char>('A' + drive - 1);
  const auto it = state_->Drives.find(letter);
  if (drive > 26 || it == state_->Drives.end()) {
    return kInvalidDrive;
  }
  bytes = it->second.FreeBytes;
  return kNoError;
}

ClockTime MemoryDos::GetTime() {
  return state_->Time;
}

ClockDate MemoryDos::GetDate() {
  return state_->Date;
}

// The name is matched in upper case, as SetEnvironment stores it. An unset variable and an empty
// one look the same.
std::string MemoryDos::Environment(std::string_view name) {
  std::string key(name);
  std::transform(key.begin(), key.end(), key.begin(), UpperLetter);
  const auto it = state_->Variables.find(key);
  return it == state_->Variables.end() ? std::string() : it->second;
}

DosError MemoryDos::WriteOutput(std::string_view bytes) {
  if (const DosError code = state_->Injected(DosOp::WriteOutput)) {
    return code;
  }
  state_->Console += bytes;
  state_->ShownCalls.push_back({Shown::Output, std::string(bytes)});
  // The request is used up by the output that triggers it. While a break is already pending the
  // exchange is not evaluated, so the request waits for a later output.
  state_->BreakPending = state_->BreakPending || std::exchange(state_->BreakAfterOutput, false);
  return kNoError;
}

bool MemoryDos::OutputIsTerminal() {
  return state_->OutputTerminal;
}

std::string MemoryDos::HostPath(std::string_view path) {
  return FullPath(path);
}

bool MemoryDos::KeyWaiting() {
  // Each check is recorded, so a test can see how often and at which points the program looked for
  // a key.
  state_->ShownCalls.push_back({Shown::KeyCheck, {}});
  return !state_->Keys.empty();
}

// Does not wait: with no key left it returns 0.
std::uint8_t MemoryDos::ReadKey() {
  if (state_->Keys.empty()) {
    return 0;
  }
  const std::uint8_t key = state_->Keys.front();
  state_->Keys.pop_front();
  return key;
}

// Clears the break as it reports it, so one request is seen once.
bool MemoryDos::TakeBreak() {
  return std::exchange(state_->BreakPending, false);
}

void MemoryDos::Sound(std::uint16_t hertz) {
  state_->ToneLog.push_back({hertz, 0});
  state_->ShownCalls.push_back({Shown::Tone, std::to_string(hertz)});
}

// Adds to the last entry of the tone log. Sound(440), Delay(100), Delay(50) and NoSound leave 440
// Hz for 150 ms, then a silent entry. A delay before any tone starts a silent entry of its own.
void MemoryDos::Delay(std::uint16_t milliseconds) {
  if (state_->ToneLog.empty()) {
    state_->ToneLog.push_back({0, milliseconds});
  } else {
    state_->ToneLog.back().Milliseconds =
        static_cast<std::uint16_t>(state_->ToneLog.back().Milliseconds + milliseconds);
  }
}

void MemoryDos::NoSound() {
  state_->ToneLog.push_back({0, 0});
}

std::uint64_t MemoryDos::LargestFreeBlock() {
  return state_->FreeBlock;
}

// --- The mailer's log ---------------------------------------------------------------------

DosError MemoryDos::OpenLogForAppend(std::string_view path, FileHandle& handle) {
  // Through the machine's own calls, so that their faults and their record apply.
  const DosError error =
      Exists(path) ? Open(path, OpenMode::Append, handle) : Create(path, kArchive, handle);
  if (error == kNoError) {
    // From here on Write records what goes through this handle. A new log comes from Create in
    // ReadWrite mode, where the position follows the writes and so stays at the end.
    state_->Handle(handle)->MailerLog = true;
  }
  return error;
}

// --- Rights and file systems, for the configuration check ----------------------------------

namespace {

std::string UpperForm(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), UpperLetter);
  return text;
}

}  // namespace

void MemoryDos::DenyAccess(std::string_view path, std::uint8_t rights) {
  // Rights add up over several calls for one path, and the path need not exist yet.
  std::uint8_t& denied = state_->Denied[UpperForm(state_->FullForm(path))];
  denied = static_cast<std::uint8_t>(denied | rights);
}

DosError MemoryDos::CheckAccess(std::string_view path, std::uint8_t rights) {
  State& s = *state_;
  const Lookup lookup = s.Find(path);
  if (lookup.Error != kNoError) {
    return lookup.Error;
  }
  if (lookup.Entry == nullptr) {
    return kFileNotFound;
  }
  const auto denied = s.Denied.find(UpperForm(s.FullForm(path)));
  // One refused right among those asked for is enough: with writing denied, a check for reading
  // and writing fails while one for reading alone passes.
  if (denied != s.Denied.end() && (denied->second & rights) != 0) {
    return kAccessDenied;
  }
  // The attribute blocks writing to a file only; new entries can still be made in a directory that
  // carries it.
  const bool read_only_file =
      !lookup.Entry->IsDirectory() && (lookup.Entry->Attributes & kReadOnly) != 0;
  if ((rights & kMayWrite) != 0 && read_only_file) {
    return kAccessDenied;
  }
  return kNoError;
}

DosError MemoryDos::FileSystemOf(std::string_view path, std::uint64_t& file_system) {
  const Lookup lookup = state_->Find(path);
  if (lookup.Error != kNoError) {
    return lookup.Error;
  }
  if (lookup.Entry == nullptr) {
    return kFileNotFound;
  }
  // Each drive counts as a file system of its own, numbered by the character code of its letter:
  // 67 for C.
  file_system = static_cast<unsigned char>(lookup.Parsed.DriveLetter);
  return kNoError;
}

DosError MemoryDos::DriveMapping(char letter, std::string& root) {
  const char drive = UpperLetter(letter);
  // Filled in even when the drive does not exist, so the returned code has to be checked.
  root = std::string{drive, ':', '\\'};
  return state_->Drives.count(drive) != 0 ? kNoError : kInvalidDrive;
}

// --- One run at a time, setup mistakes, error detail -----------------------------------------

void MemoryDos::HoldLockForAnotherRun(std::string_view directory,
                                      std::uint32_t release_after_milliseconds) {
  state_->OtherRunLocks[state_->LockKey(directory)] = release_after_milliseconds;
}

// Looks at this run's own locks only; one held for the other run does not count.
bool MemoryDos::Locked(std::string_view directory) const {
  const std::string key = state_->LockKey(directory);
  for (const auto& [handle, locked] : state_->Locks) {
    if (locked == key) {
      return true;
    }
  }
  return false;
}

std::uint32_t MemoryDos::LockWaited() const {
  return state_->LockWait;
}

void MemoryDos::SetEmptyPathIsAPlace(bool place) {
  state_->EmptyPathPlace = place;
}

const std::string& MemoryDos::ErrorOutput() const {
  return state_->ErrorConsole;
}

DosError MemoryDos::LockDirectory(std::string_view path, std::uint32_t wait_milliseconds,
                                  FileHandle& lock) {
  State& s = *state_;
  s.Log("LockDirectory", path);
  s.LockWait = 0;
  const std::string key = s.LockKey(path);
  // Searches by the key and not by the path: the key has lost its trailing separator, with which
  // Find would give no entry.
  const Lookup lookup = s.Find(key);
  if (lookup.Error != kNoError || lookup.Entry == nullptr || !lookup.Entry->IsDirectory()) {
    return s.Refused(s.CallLog.back(), kPathNotFound);
  }
  // A directory that this run has locked already is refused without a look at the other run's
  // lock, so a lock cannot be taken twice.
  bool held = Locked(key);
  const auto other = s.OtherRunLocks.find(key);
  if (!held && other != s.OtherRunLocks.end()) {
    held = true;
    if (wait_milliseconds > 0) {
      s.ShownCalls.push_back({Shown::LockWait, std::string(path)});
    }
    // A break ends the wait at once and stays pending for TakeBreak.
    if (!s.BreakPending && other->second <= wait_milliseconds) {
      s.LockWait = other->second;
      s.OtherRunLocks.erase(other);
      held = false;
    }
  }
  if (held) {
    s.LockWait = s.BreakPending ? 0 : wait_milliseconds;
    return kLockViolation;
  }
  // Lock numbers have a map of their own: UnlockDirectory takes them, while Close looks among the
  // open files.
  FileHandle number = 0x8000;
  while (s.Locks.count(number) != 0) {
    ++number;
  }
  s.Locks.emplace(number, key);
  lock = number;
  return kNoError;
}

void MemoryDos::UnlockDirectory(FileHandle lock) {
  state_->Locks.erase(lock);
}

// False for a device, a FIFO or a link made by AddSpecialEntry, as well as for directories, labels
// and missing paths.
bool MemoryDos::IsRegularFile(std::string_view path) {
  const Lookup lookup = state_->Find(path);
  return lookup.Error == kNoError && lookup.Parent != nullptr && lookup.Entry != nullptr &&
         !lookup.Entry->IsDirectory() && (lookup.Entry->Attributes & kVolumeLabel) == 0 &&
         lookup.Entry->Regular;
}

bool MemoryDos::EmptyPathIsAPlace() {
  return state_->EmptyPathPlace;
}

std::string MemoryDos::LastFailure() {
  return state_->LastFailure;
}

DosError MemoryDos::WriteError(std::string_view bytes) {
  // Kept apart from Output, but noted in the same record, so the order of the two streams can be
  // checked.
  state_->ErrorConsole += bytes;
  state_->ShownCalls.push_back({Shown::Error, std::string(bytes)});
  return kNoError;
}

// --- A file that stays the one that was read ------------------------------------------------

namespace {

// An entry's identity: the drive and the entry's own number, which no other file takes.
FileIdentity IdentityOfEntry(char drive, const Node& entry) {
  return {static_cast<std::uint64_t>(static_cast<unsigned char>(drive)), entry.Number};
}

}  // namespace

DosError MemoryDos::OpenUnfollowed(std::string_view path, FileHandle& handle,
                                   FileIdentity& identity) {
  State& s = *state_;
  // Logged as a plain Open and open to the same planned faults, so a test need not know which of
  // the two calls the program uses.
  s.Log("Open", path);
  if (const DosError code = s.Injected(DosOp::Open, path)) {
    return code;
  }
  Lookup lookup;
  if (const DosError code = s.FindEntry(path, lookup)) {
    return code;
  }
  const Node& file = *lookup.Entry;
  if (file.IsDirectory() || (file.Attributes & kVolumeLabel) != 0 || !file.Regular) {
    return kAccessDenied;
  }
  // Taken from the very entry being opened. A caller can compare it with a later IdentityOf to
  // learn whether the path still leads to this file.
  identity = IdentityOfEntry(lookup.Parsed.DriveLetter, file);
  return s.NewHandle(
      {lookup.Entry, lookup.Parsed.DriveLetter, std::string(path), OpenMode::Read, 0}, handle);
}

DosError MemoryDos::IdentityOf(std::string_view path, FileIdentity& identity) {
  State& s = *state_;
  if (s.BeforeIdentity) {
    // The action is taken out before it runs, so it happens once and may itself ask for an
    // identity. The path is looked up after it: if the action deletes the file and makes it anew,
    // the number found is another.
    std::exchange(s.BeforeIdentity, nullptr)();
  }
  Lookup lookup;
  if (const DosError code = s.FindEntry(path, lookup)) {
    return code;
  }
  identity = IdentityOfEntry(lookup.Parsed.DriveLetter, *lookup.Entry);
  return kNoError;
}

// Reads the node behind the handle, so the answer stays the same after the file's name was deleted
// or renamed.
DosError MemoryDos::IdentityOfOpen(FileHandle handle, FileIdentity& identity) {
  const OpenFile* file = state_->Handle(handle);
  if (file == nullptr) {
    return kInvalidHandle;
  }
  identity = IdentityOfEntry(file->DriveLetter, *file->File);
  return kNoError;
}

void MemoryDos::BeforeNextIdentity(std::function<void()> action) {
  state_->BeforeIdentity = std::move(action);
}

// --- A copy that is never seen half written ----------------------------------------------

void MemoryDos::SetOwnedByAnotherUser(std::string_view path) {
  const Lookup lookup = state_->Find(path);
  if (lookup.Error == kNoError && lookup.Entry != nullptr) {
    lookup.Entry->OtherOwner = true;
  }
}

void MemoryDos::StartProcess(std::uint32_t id) {
  state_->OtherProcesses.insert(id);
}

void MemoryDos::EndProcess(std::uint32_t id) {
  state_->OtherProcesses.erase(id);
}

const std::vector<std::string>& MemoryDos::CommittedNames() const {
  return state_->Committed;
}

DosError MemoryDos::CommitName(std::string_view path) {
  State& s = *state_;
  if (const DosError code = s.Injected(DosOp::CommitName, path)) {
    return code;
  }
  Lookup lookup;
  if (const DosError code = s.FindEntry(path, lookup)) {
    return code;
  }
  // Noted as the caller spelled it, and only once the entry was found; a refused commit leaves no
  // name in the list.
  s.Committed.emplace_back(path);
  return kNoError;
}

bool MemoryDos::ProcessRunning(std::uint32_t id) {
  // The run's own process counts as running without StartProcess.
  return id == process_id_ || state_->OtherProcesses.count(id) != 0;
}

// Other kinds of entry and missing paths answer false, so true means an existing regular file that
// SetOwnedByAnotherUser has not marked.
bool MemoryDos::OwnedByRunUser(std::string_view path) {
  const Lookup lookup = state_->Find(path);
  return lookup.Error == kNoError && lookup.Parent != nullptr && lookup.Entry != nullptr &&
         !lookup.Entry->IsDirectory() && lookup.Entry->Regular && !lookup.Entry->OtherOwner;
}

}  // namespace kestrane::platform
