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
// before the extension, so that masks still see the extension.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/dos.h"

namespace kestrane::platform {

enum class LastComponent : std::uint8_t { AnyCase, ExactCase };

// The host directory that drive letter's root maps to, without a trailing "/" except for
// the host root itself.
[[nodiscard]] std::string DriveRoot(char letter);

[[nodiscard]] std::string ResolveHostPath(std::string_view dos_path,
                                          LastComponent last = LastComponent::AnyCase);

// True when the directory search must show the name under an alias.
[[nodiscard]] bool NeedsAlias(std::string_view name);
// The alias of a name that needs one.
[[nodiscard]] std::string SafeAlias(std::string_view name);

// The DOS code for a host errno after a call on host_path: a missing entry is 2 when its
// directory exists and 3 when a directory on the way is missing.
[[nodiscard]] DosError DosErrorOf(int error, const std::string& host_path);

}  // namespace kestrane::platform
