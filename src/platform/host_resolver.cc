#include "platform/host_resolver.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <utility>
#include <vector>

#include "platform/dos_wildcard.h"

namespace kestrane::platform {
namespace {

bool IsSeparator(char c) {
  return c == '\\' || c == '/';
}

bool IsLetter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

char UpperLetter(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

bool IsUnsafe(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return byte < 0x20 || byte == 0x7F || c == '\\' || c == ':' || c == '*' || c == '?' || c == '"' ||
         c == '<' || c == '>' || c == '|';
}

std::string Join(const std::string& directory, std::string_view name) {
  if (directory.empty()) {
    return std::string(name);
  }
  std::string path = directory;
  if (path.back() != '/') {
    path += '/';
  }
  path += name;
  return path;
}

bool EntryExists(const std::string& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0;
}

// Closes the directory stream whatever way the search leaves.
struct DirectoryStream {
  explicit DirectoryStream(const std::string& path)
      : Stream(::opendir(path.empty() ? "." : path.c_str())) {}
  ~DirectoryStream() {
    if (Stream != nullptr) {
      ::closedir(Stream);
    }
  }
  DirectoryStream(const DirectoryStream&) = delete;
  DirectoryStream& operator=(const DirectoryStream&) = delete;
  DIR* Stream;
};

constexpr std::size_t kKeptIndexes = 4;

bool SameTime(const timespec& a, const timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

bool SameSignature(const HostResolver::Signature& a, const HostResolver::Signature& b) {
  return a.Device == b.Device && a.Inode == b.Inode && SameTime(a.Modified, b.Modified) &&
         SameTime(a.Changed, b.Changed) && a.Size == b.Size && a.Links == b.Links;
}

bool SignatureOf(const std::string& directory, HostResolver::Signature& out) {
  struct stat info {};
  if (::stat(directory.empty() ? "." : directory.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
    return false;
  }
  out = {info.st_dev, info.st_ino, info.st_mtim, info.st_ctim, info.st_size, info.st_nlink};
  return true;
}

// The alias of a real name in the index, clear of the index's names; the names it passes
// over are kept, so that their removal frees the hash it would rather have.
void AddAlias(HostResolver::DirectoryIndex& index, const std::string& name) {
  const std::string alias = FoldedName(SafeAlias(name, [&index](const std::string& folded) {
    if (!index.Folded.contains(folded)) {
      return false;
    }
    index.Passed.insert(folded);
    return true;
  }));
  index.Aliases[alias].insert(name);
  index.AliasOf[name] = alias;
}

// Every alias again: all names are known, or one that an alias passed over went.
void RebuildAliases(HostResolver::DirectoryIndex& index) {
  index.Aliases.clear();
  index.AliasOf.clear();
  index.Passed.clear();
  for (const auto& [folded, names] : index.Folded) {
    for (const std::string& name : names) {
      if (NeedsAlias(name)) {
        AddAlias(index, name);
      }
    }
  }
}

// A name our own call added. It never equals an alias of the directory, which would have
// led that call to the aliased entry instead.
void AddName(HostResolver::DirectoryIndex& index, std::string_view name) {
  index.Folded[FoldedName(name)].emplace(name);
  if (NeedsAlias(name)) {
    AddAlias(index, std::string(name));
  }
}

void RemoveFrom(std::unordered_map<std::string, std::set<std::string>>& names,
                const std::string& key, const std::string& name) {
  const auto it = names.find(key);
  if (it != names.end() && it->second.erase(name) != 0 && it->second.empty()) {
    names.erase(it);
  }
}

void RemoveName(HostResolver::DirectoryIndex& index, const std::string& name) {
  const std::string folded = FoldedName(name);
  RemoveFrom(index.Folded, folded, name);
  if (const auto alias = index.AliasOf.find(name); alias != index.AliasOf.end()) {
    RemoveFrom(index.Aliases, alias->second, name);
    index.AliasOf.erase(alias);
  }
  if (!index.Folded.contains(folded) && index.Passed.contains(folded)) {
    RebuildAliases(index);
  }
}

// The signature is taken before the names are read, so that a change made while they are
// read shows as a changed signature at the next lookup.
bool BuildIndex(HostResolver::DirectoryIndex& index) {
  index.Folded.clear();
  index.Aliases.clear();
  index.AliasOf.clear();
  index.Passed.clear();
  if (!SignatureOf(index.Directory, index.Taken)) {
    return false;
  }
  DirectoryStream dir(index.Directory);
  if (dir.Stream == nullptr) {
    return false;
  }
  while (const dirent* entry = ::readdir(dir.Stream)) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") {
      index.Folded[FoldedName(name)].emplace(name);
    }
  }
  RebuildAliases(index);  // once every name that an alias must pass over is known
  return true;
}

// The directory part and the last component of a host path the resolver produced.
std::pair<std::string, std::string> SplitHostPath(const std::string& host_path) {
  const std::size_t slash = host_path.rfind('/');
  if (slash == std::string::npos) {
    return {std::string(), host_path};
  }
  return {slash == 0 ? std::string("/") : host_path.substr(0, slash), host_path.substr(slash + 1)};
}

std::uint16_t NameHash(std::string_view name) {
  std::uint32_t hash = 2166136261u;  // FNV-1a
  for (const char c : name) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 16777619u;
  }
  return static_cast<std::uint16_t>((hash >> 16) ^ (hash & 0xFFFF));
}

}  // namespace

std::string DriveRoot(char letter) {
  const std::string variable = std::string("KESTRANE_DRIVE_") + UpperLetter(letter);
  const char* value = std::getenv(variable.c_str());
  std::string root = (value == nullptr || *value == '\0') ? "/" : value;
  while (root.size() > 1 && root.back() == '/') {
    root.pop_back();
  }
  return root;
}

HostResolver::DirectoryIndex* HostResolver::Kept(const std::string& directory) {
  for (std::size_t i = 0; i < indexes_.size(); ++i) {
    if (indexes_[i].Directory == directory) {
      std::rotate(indexes_.begin(), indexes_.begin() + static_cast<std::ptrdiff_t>(i),
                  indexes_.begin() + static_cast<std::ptrdiff_t>(i) + 1);
      return &indexes_.front();
    }
  }
  return nullptr;
}

// The index of directory as it stands now: the kept one while its signature holds, else
// read again. Null when the directory cannot be read.
HostResolver::DirectoryIndex* HostResolver::Current(const std::string& directory) {
  DirectoryIndex* index = Kept(directory);
  if (index != nullptr) {
    Signature now;
    if (SignatureOf(directory, now) && SameSignature(now, index->Taken)) {
      return index;
    }
  } else {
    if (indexes_.size() == kKeptIndexes) {
      indexes_.pop_back();
    }
    indexes_.insert(indexes_.begin(), DirectoryIndex{});
    index = &indexes_.front();
    index->Directory = directory;
  }
  if (!BuildIndex(*index)) {
    indexes_.erase(indexes_.begin());
    return nullptr;
  }
  return index;
}

// The real name that component stands for in directory: an entry whose alias it is, else
// (when any case will do) the first entry in byte order equal to it ignoring case. Empty
// when there is none.
std::string HostResolver::FindInDirectory(const std::string& directory, std::string_view component,
                                          bool any_case) {
  const bool may_be_alias = component.find('~') != std::string_view::npos;
  if (!may_be_alias && !any_case) {
    return {};
  }
  const DirectoryIndex* index = Current(directory);
  if (index == nullptr) {
    return {};
  }
  const std::string key = FoldedName(component);
  if (may_be_alias) {
    const auto alias = index->Aliases.find(key);
    if (alias != index->Aliases.end()) {
      return *alias->second.begin();
    }
  }
  if (any_case) {
    const auto name = index->Folded.find(key);
    if (name != index->Folded.end()) {
      return *name->second.begin();
    }
  }
  return {};
}

void HostResolver::PrepareChange(const std::string& host_path) {
  const std::string directory = SplitHostPath(host_path).first;
  for (auto it = indexes_.begin(); it != indexes_.end(); ++it) {
    if (it->Directory == directory) {
      Signature now;
      if (!SignatureOf(directory, now) || !SameSignature(now, it->Taken)) {
        indexes_.erase(it);
      }
      return;
    }
  }
}

void HostResolver::NoteAdded(const std::string& host_path) {
  const auto [directory, name] = SplitHostPath(host_path);
  DirectoryIndex* index = Kept(directory);
  if (index == nullptr) {
    return;
  }
  AddName(*index, name);
  if (!SignatureOf(directory, index->Taken)) {
    indexes_.erase(indexes_.begin());
  }
}

void HostResolver::NoteRemoved(const std::string& host_path) {
  const auto [directory, name] = SplitHostPath(host_path);
  DirectoryIndex* index = Kept(directory);
  if (index == nullptr) {
    return;
  }
  RemoveName(*index, name);
  if (!SignatureOf(directory, index->Taken)) {
    indexes_.erase(indexes_.begin());
  }
}

std::string ResolveHostPath(std::string_view dos_path, LastComponent last) {
  HostResolver resolver;
  return resolver.Resolve(dos_path, last);
}

std::string HostResolver::Resolve(std::string_view dos_path, LastComponent last) {
  std::string base;  // "" for the working directory
  bool rooted = true;
  if (dos_path.size() >= 2 && dos_path[1] == ':' && IsLetter(dos_path[0])) {
    base = DriveRoot(dos_path[0]);
    dos_path.remove_prefix(2);
  } else if (!dos_path.empty() && IsSeparator(dos_path[0])) {
    base = "/";
  } else {
    rooted = false;
  }

  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (start <= dos_path.size()) {
    std::size_t end = start;
    while (end < dos_path.size() && !IsSeparator(dos_path[end])) {
      ++end;
    }
    const std::string_view part = dos_path.substr(start, end - start);
    if (part == "..") {
      if (!parts.empty() && parts.back() != "..") {
        parts.pop_back();
      } else if (!rooted) {
        parts.push_back(part);  // above the working directory is still a host place
      }
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    start = end + 1;
  }

  std::string path = base;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const std::string candidate = Join(path, parts[i]);
    if (parts[i] == ".." || EntryExists(candidate)) {
      path = candidate;
      continue;
    }
    const bool any_case = i + 1 < parts.size() || last == LastComponent::AnyCase;
    const std::string real = FindInDirectory(path, parts[i], any_case);
    path = real.empty() ? candidate : Join(path, real);
  }
  return path.empty() ? std::string(".") : path;
}

bool NeedsAlias(std::string_view name) {
  for (const char c : name) {
    if (IsUnsafe(c)) {
      return true;
    }
  }
  return false;
}

std::string SafeAlias(std::string_view name, const FoldedNameTaken& taken) {
  std::string safe(name);
  for (char& c : safe) {
    if (IsUnsafe(c)) {
      c = '_';
    }
  }
  const std::size_t dot = std::min(safe.rfind('.'), safe.size());
  static constexpr char kHex[] = "0123456789ABCDEF";
  // Every try is another number, so as many tries as the directory has names always end.
  for (std::uint64_t value = NameHash(name);; ++value) {
    std::string tag;
    for (std::uint64_t rest = value; rest != 0 || tag.size() < 4; rest >>= 4) {
      tag.insert(tag.begin(), kHex[rest & 0xF]);
    }
    std::string alias = safe;
    alias.insert(dot, "~" + tag);
    if (!taken || !taken(FoldedName(alias))) {
      return alias;
    }
  }
}

std::string FoldedName(std::string_view name) {
  std::string folded(name);
  for (char& c : folded) {
    c = UpperLetter(c);
  }
  return folded;
}

DosError DosErrorOf(int error, const std::string& host_path) {
  switch (error) {
    case 0:
      return kGeneralFailure;  // a failure without a reason is still a failure
    case ENOENT: {
      const std::size_t slash = host_path.rfind('/');
      const std::string parent = slash == std::string::npos ? "."
                                 : slash == 0               ? "/"
                                                            : host_path.substr(0, slash);
      struct stat info {};
      const bool directory = ::stat(parent.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
      return directory ? kFileNotFound : kPathNotFound;
    }
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return kPathNotFound;
    case EMFILE:
    case ENFILE:
      return kTooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case EEXIST:
    case ENOTEMPTY:
    case EBUSY:
    case ETXTBSY:
      return kAccessDenied;
    case EBADF:
      return kInvalidHandle;
    case ENOMEM:
      return 8;  // insufficient memory
    case ENODEV:
    case ENXIO:
      return kInvalidDrive;
    case EXDEV:
      return kNotSameDevice;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return kDiskFull;
    case EINVAL:
      return 87;  // invalid parameter
    default:
      return kGeneralFailure;
  }
}

}  // namespace kestrane::platform
