// The one place where a DOS path becomes a host path. Every path that the POSIX host hands
// to the operating system goes through ResolveHostPath:
// - "\" and "/" both separate components; "." and ".." are resolved by name, and ".." never
//   climbs above a drive's root or the host root;
// - "X:" starts at the host directory named by KESTRANE_DRIVE_X ("/" without it), a leading
//   separator is a host absolute path, anything else is relative to the working directory;
// - each component is taken as written when it exists, else as the safe alias of an entry
//   (below), else as the first entry in byte order that equals it ignoring ASCII case; a
//   component that exists in no form keeps its case;
// - with LastComponent::ExactCase the last component never ignores case (an alias still
//   stands for its entry): creating, deleting and renaming onto "FOO.ZIP" must not touch a
//   "foo.zip" beside it.
//
// Host names that no DOS name could hold (control characters, "\", ":", "*", "?", '"', "<",
// ">", "|") are shown by the directory search under a safe alias: each such character
// becomes "_", and "~" with four hexadecimal digits of a hash of the real name stands
// before the extension, so that masks still see the extension. An alias never equals a
// name in its directory, not even ignoring case: such a name would take its place in every
// lookup, and the aliased file would be checked and moved as that other file. The next hash
// is taken then.
#pragma once

#include <sys/types.h>
#include <time.h>

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/dos.h"

namespace kestrane::platform {

enum class LastComponent : std::uint8_t { AnyCase, ExactCase };

// The host directory that drive letter's root maps to, without a trailing "/" except for
// the host root itself.
[[nodiscard]] std::string DriveRoot(char letter);

// Resolves paths with an index of the names of the few directories it looked into last,
// so that asking about names that are absent costs one stat of the directory instead of a
// full read of it. An index stands while the directory's stat signature (device, inode,
// change and modification times, size, link count) does; any other change rebuilds it.
// The owner reports the names it adds and removes itself (PrepareChange before, NoteAdded
// or NoteRemoved after a call that succeeded), so that its own moves into a growing
// directory keep the index: it is updated and takes the directory's new signature.
//
// Trade-off: the signature taken after our own change also covers whatever another process
// changed in that directory between PrepareChange and that stat, and a change by another
// process within the same timestamp tick as the last signature leaves the times as they
// were. The first window is one system call long; the second is one tick, and the host's
// file systems keep times in nanoseconds (with size and link count caught besides), so the
// risk is small; the same holds for the kept directory listing of the directory search.
// When two real names share an alias, the first in byte order is taken, as for case.
class HostResolver {
 public:
  [[nodiscard]] std::string Resolve(std::string_view dos_path,
                                    LastComponent last = LastComponent::AnyCase);
  // Drops the index of host_path's directory when the directory changed since it was taken.
  void PrepareChange(const std::string& host_path);
  void NoteAdded(const std::string& host_path);
  void NoteRemoved(const std::string& host_path);

  struct Signature {
    dev_t Device = 0;
    ino_t Inode = 0;
    timespec Modified{};
    timespec Changed{};
    off_t Size = 0;
    nlink_t Links = 0;
  };
  struct DirectoryIndex {
    std::string Directory;  // host path as the resolver joins it, "" for the working one
    Signature Taken;
    // Upper-cased name -> real names with it, in byte order; the same for safe aliases.
    std::unordered_map<std::string, std::set<std::string>> Folded;
    std::unordered_map<std::string, std::set<std::string>> Aliases;
    // --- Aliases that a real name made take another hash ---
    std::unordered_map<std::string, std::string> AliasOf;  // real name -> its alias, folded
    std::set<std::string> Passed;  // upper-cased names that an alias had to pass over
  };

 private:
  DirectoryIndex* Current(const std::string& directory);
  DirectoryIndex* Kept(const std::string& directory);
  std::string FindInDirectory(const std::string& directory, std::string_view component,
                              bool any_case);

  std::vector<DirectoryIndex> indexes_;  // the most recently used first
};

// A one-time resolution without kept indexes.
[[nodiscard]] std::string ResolveHostPath(std::string_view dos_path,
                                          LastComponent last = LastComponent::AnyCase);

// True when the directory search must show the name under an alias.
[[nodiscard]] bool NeedsAlias(std::string_view name);
// --- Aliases that stand clear of the directory's names ---
// Answers whether the directory holds a name that, upper-cased, is `folded`.
using FoldedNameTaken = std::function<bool(const std::string& folded)>;
// The alias of a name that needs one: "~" and four hexadecimal digits of its hash, or of the
// first hash after it (one more each time, five digits past FFFF) whose alias `taken`
// denies, so the search ends within one try more than the directory has names. Without
// `taken` no name is in the way.
[[nodiscard]] std::string SafeAlias(std::string_view name, const FoldedNameTaken& taken = {});
// The name with its ASCII letters in upper case, as `taken` is asked.
[[nodiscard]] std::string FoldedName(std::string_view name);

// The DOS code for a host errno after a call on host_path: a missing entry is 2 when its
// directory exists and 3 when a directory on the way is missing.
[[nodiscard]] DosError DosErrorOf(int error, const std::string& host_path);

}  // namespace kestrane::platform
