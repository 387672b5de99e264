// The file-level operations the logic needs: two existence tests, taking a DOS path apart,
// the search along PATH, and the two speaker signals that precede error messages.
//
// The path functions keep whole names and directories (a host name may be longer than 8.3):
// no 8-character stem and no 67-character directory part. None of them fails: a missing
// file, a bad drive or an unreadable directory gives false or an empty text.
#pragma once

#include <string>
#include <string_view>

#include "platform/dos.h"
#include "text/text.h"

namespace kestrane::run {

// A directory search for name with every attribute allowed finds at least one entry
// (a directory or a matching wildcard counts).
[[nodiscard]] bool EntryFound(platform::Dos& dos, std::string_view name);
// name is not empty and names something that is neither a directory nor a volume label.
[[nodiscard]] bool FilePresent(platform::Dos& dos, std::string_view name);

[[nodiscard]] Line PathDrive(std::string_view path);      // 'C' of 'c:\x\y.z'; '' without
[[nodiscard]] Line NameStem(std::string_view path);       // the name cut before its first "."
[[nodiscard]] Line NameExtension(std::string_view path);  // after the last "." of the name

// A path composed from a directory setting and a name. The separator follows the setting:
// "/" when it holds "/" and no "\" (a host path, so that the lines that show the result
// hold a path a shell can use), "\" otherwise. A setting that ends in a separator already
// ("C:\FD\BAD\", "/srv/fido/bad/") gets none more: the path shows in the log's "Moved" line
// and in the report, and a doubled one there reads as a mistake.
// Kept whole, as a std::string: a long setting and a long name must not make another name.
[[nodiscard]] std::string JoinSettingPath(std::string_view setting, std::string_view name);

// The file name itself (expanded to a full path, its case kept), then each directory of
// PATH, joined with the name as JoinSettingPath joins them. Only a regular file counts: a
// directory, a FIFO or a device of the name is passed over. When found, name becomes the path at
// which it was found; otherwise it is left alone.
[[nodiscard]] bool LocateOnPath(platform::Dos& dos, std::string& name);

}  // namespace kestrane::run
