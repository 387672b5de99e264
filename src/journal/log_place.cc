#include "journal/log_place.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <array>

namespace kestrane::journal {

namespace {

// The SHA-256 of the bytes; empty when the library refused (no memory), which matches no
// place, so that no log is taken for the same one on a hash that was not computed.
std::string Sha256(std::string_view bytes) {
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int length = 0;
  // Every run with a journal hashes here: OpenSSL's configuration file, which its first use
  // reads, costs such a run a good part of its time and has nothing to say of SHA-256.
  (void)OPENSSL_init_crypto(OPENSSL_INIT_NO_LOAD_CONFIG, nullptr);
  if (EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_sha256(), nullptr) != 1) {
    return {};
  }
  return std::string(reinterpret_cast<const char*>(digest.data()), length);
}

// True when the source holds the place's offset and the bytes before it hash as the
// place's; the source then stands at the offset.
platform::DosError TailMatches(LogSource& source, const platform::JournalLog& place,
                               bool& matches) {
  matches = false;
  if (place.Offset < 0 || place.TailHash.empty()) {
    return platform::kNoError;
  }
  std::string hash;
  const platform::DosError error =
      TailHashAt(source, static_cast<std::uint64_t>(place.Offset), hash);
  matches = error == platform::kNoError && !hash.empty() && hash == place.TailHash;
  return error;
}

std::unique_ptr<LogSource> OpenSource(platform::Dos& dos, const std::string& path,
                                      bool compressed) {
  if (compressed) {
    return std::make_unique<GzipLogSource>(dos, path);
  }
  return std::make_unique<PlainLogSource>(dos, path);
}

}  // namespace

platform::DosError TailHashAt(LogSource& source, std::uint64_t offset, std::string& hash) {
  hash.clear();
  const std::uint64_t length = std::min(offset, kTailHashBytes);
  if (const platform::DosError error = source.Seek(offset - length); error != platform::kNoError) {
    return error;
  }
  std::array<char, kTailHashBytes> tail;
  std::uint64_t filled = 0;
  while (filled < length) {
    std::uint32_t done = 0;
    if (const platform::DosError error =
            source.Read(tail.data() + filled, static_cast<std::uint32_t>(length - filled), done);
        error != platform::kNoError) {
      return error;
    }
    if (done == 0) {
      return platform::kNoError;  // the source ends before the offset
    }
    filled += done;
  }
  hash = Sha256(std::string_view(tail.data(), length));
  return platform::kNoError;
}

platform::DosError PlaceIn(PlainLogSource& log, std::string_view log_file, std::uint64_t offset,
                           std::string_view time, platform::JournalLog& place) {
  return PlaceIn(log, log.Identity(), log.Size(), log_file, offset, time, place);
}

platform::DosError PlaceIn(LogSource& log, const platform::FileIdentity& identity,
                           std::uint64_t size, std::string_view log_file, std::uint64_t offset,
                           std::string_view time, platform::JournalLog& place) {
  place = {};
  place.LogFile = log_file;
  place.Offset = static_cast<std::int64_t>(offset);
  place.Device = identity.Device;
  place.Inode = identity.Inode;
  place.Size = static_cast<std::int64_t>(size);
  place.Time = time;
  return TailHashAt(log, offset, place.TailHash);
}

platform::DosError JudgeLog(PlainLogSource& log, const platform::JournalLog* place,
                            Standing& standing) {
  standing = Standing::New;
  if (place == nullptr) {
    return platform::kNoError;
  }
  standing = Standing::Replaced;
  const platform::FileIdentity identity{place->Device, place->Inode};
  if (log.Identity() != identity || place->Offset < 0 ||
      log.Size() < static_cast<std::uint64_t>(place->Offset)) {
    return platform::kNoError;
  }
  bool matches = false;
  const platform::DosError error = TailMatches(log, *place, matches);
  if (matches) {
    standing = Standing::Grown;
  }
  return error;
}

std::optional<OldLog> FindOldLog(platform::Dos& dos, std::string_view log_file,
                                 const platform::JournalLog& place) {
  const platform::FileIdentity identity{place.Device, place.Inode};
  for (const RotatedName& name : kRotatedNames) {
    OldLog old;
    old.Path = std::string(log_file) + std::string(name.Suffix);
    old.Compressed = name.Compressed;
    old.Source = OpenSource(dos, old.Path, name.Compressed);
    if (old.Source->Status() != platform::kNoError) {
      continue;
    }
    if (!name.Compressed) {
      old.SameFile = static_cast<const PlainLogSource&>(*old.Source).Identity() == identity;
    }
    bool matches = false;
    if (TailMatches(*old.Source, place, matches) == platform::kNoError && matches) {
      return old;
    }
  }
  return std::nullopt;
}

}  // namespace kestrane::journal
