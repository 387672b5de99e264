#include "run/file_utils.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "text/text_ops.h"

namespace kestrane::run {
namespace {

// A path argument holds what a 255-character text would hold.
std::string_view Held(std::string_view path) {
  return path.substr(0, Line::kCapacity);
}

// The host takes "/" as a separator as well as "\", so both end a directory.
bool IsSeparator(char c) {
  return c == '\\' || c == '/';
}
bool EndsDirectory(char c) {
  return IsSeparator(c) || c == ':';
}

// The directory part: everything up to and including the last separator or ":". The name
// part follows it. Whole on the host: no cut to 67 characters.
std::size_t NameStart(std::string_view path) {
  std::size_t start = path.size();
  while (start > 0 && !EndsDirectory(path[start - 1])) {
    --start;
  }
  return start;
}

// True when the directory part begins with a drive letter and its colon ("C:").
bool HasDrive(std::string_view directory) {
  return directory.find(':') == 1;
}

// What the search may hand back: a directory, a FIFO or a device of the name is no file to
// read a configuration from or to run (reading /dev/zero would never end).
bool RegularFilePresent(platform::Dos& dos, std::string_view name) {
  return FilePresent(dos, name) && dos.IsRegularFile(name);
}

// A PATH holding ";" or beginning with a drive ("C:\DOS") is in DOS form, where ";"
// separates the directories and ":" belongs to a drive. Otherwise it is a host PATH, where
// ":" separates them. Each directory is then one word or more: a space splits a directory
// as it always has. The whole PATH is taken: a host PATH is often longer than 255
// characters, and directories past the cut would silently never be searched.
char PathListSeparator(std::string_view path_list) {
  const bool starts_with_drive = path_list.size() >= 2 && path_list[1] == ':' &&
                                 ((path_list[0] >= 'A' && path_list[0] <= 'Z') ||
                                  (path_list[0] >= 'a' && path_list[0] <= 'z'));
  return path_list.find(';') != std::string_view::npos || starts_with_drive ? ';' : ':';
}

}  // namespace

bool EntryFound(platform::Dos& dos, std::string_view name) {
  if (name.empty()) {
    return false;
  }
  platform::FoundEntry found;
  return dos.FindFirst(name, platform::kAnyAttribute, found) == platform::kNoError;
}

bool FilePresent(platform::Dos& dos, std::string_view name) {
  if (name.empty()) {
    return false;
  }
  std::uint8_t attributes = 0;
  if (dos.GetAttributes(name, attributes) != platform::kNoError) {
    return false;
  }
  return (attributes & (platform::kDirectory | platform::kVolumeLabel)) == 0;
}

Line PathDrive(std::string_view path) {
  path = Held(path);
  const std::string_view directory = path.substr(0, NameStart(path));
  if (!HasDrive(directory)) {
    return {};
  }
  return text::UpcaseText(directory.substr(0, 1));
}

Line NameStem(std::string_view path) {
  path = Held(path);
  // A NUL ends the directory here as well: a name never holds one.
  std::size_t start = path.size();
  while (start > 0 && !EndsDirectory(path[start - 1]) && path[start - 1] != '\0') {
    --start;
  }
  const std::string_view name = path.substr(start);
  return Line(name.substr(0, name.find('.')));
}

Line NameExtension(std::string_view path) {
  path = Held(path);
  const std::size_t dot = path.rfind('.');
  // A dot before the last separator belongs to a directory name ('C:\FD.OLD\README').
  if (dot == std::string_view::npos || dot < NameStart(path)) {
    return {};
  }
  return Line(path.substr(dot + 1));
}

std::string JoinSettingPath(std::string_view setting, std::string_view name) {
  std::string path(setting);
  if (setting.empty() || !IsSeparator(setting.back())) {
    const bool host_form =
        setting.find('/') != std::string_view::npos && setting.find('\\') == std::string_view::npos;
    path += host_form ? '/' : '\\';
  }
  path += name;
  return path;
}

bool LocateOnPath(platform::Dos& dos, std::string& name) {
  // The full path keeps the name's case: the host tells "kestrane.cfg" from "KESTRANE.CFG".
  const std::string expanded = dos.FullPath(name);
  if (RegularFilePresent(dos, expanded)) {
    name = expanded;
    return true;
  }
  const std::string path_list = dos.Environment("PATH");
  const char separator = PathListSeparator(path_list);
  std::size_t at = 0;
  while (at < path_list.size()) {
    std::size_t end = at;
    while (end < path_list.size() && path_list[end] != separator && path_list[end] != ' ') {
      ++end;
    }
    if (end > at) {
      // The directory as it stands and the name as the caller gave it, joined as a setting
      // and a name are: a relative entry stays relative, and a host entry ("/usr/local/bin")
      // gives a path a shell can use.
      const std::string candidate = JoinSettingPath(path_list.substr(at, end - at), name);
      if (RegularFilePresent(dos, candidate)) {
        name = candidate;
        return true;
      }
    }
    at = end + 1;
  }
  return false;
}

}  // namespace kestrane::run
