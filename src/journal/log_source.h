// The bytes of a mailer log, read on from a position: a plain file, or the decompressed
// bytes of a log that its rotation compressed with gzip. Both read through platform::Dos
// (zlib inflates the bytes read so, and never opens a file itself), so a scan reads either
// the same way, and the in-memory machine serves both to the tests.
//
// Each source is opened by its constructor and closed by its destructor; Status tells how
// the open went, and every later call answers with a DOS error code (0 for success). A read
// at the end gives no bytes and no error. A plain source reads up to the size the file had
// when it was opened: what the mailer appends meanwhile is read by the next run, from the
// place this one stops at. A gzip source reads every member of the file, and stops, as gzip
// does, at trailing bytes that begin no member; bytes that no member can hold (a file cut
// short, a corrupt one) give kReadFault (30) from the read that meets them, and Failure then
// says what zlib found.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos.h"

namespace kestrane::journal {

class LogSource {
 public:
  virtual ~LogSource() = default;

  // How the open went: 0, or the DOS error of the open.
  [[nodiscard]] virtual platform::DosError Status() const = 0;
  // Up to count bytes from Position on; done says how many, 0 at the end.
  [[nodiscard]] virtual platform::DosError Read(char* buffer, std::uint32_t count,
                                                std::uint32_t& done) = 0;
  // The next Read starts at byte `position` of the log's bytes (a gzip source's
  // decompressed ones). A position past the end leaves the source at its end.
  [[nodiscard]] virtual platform::DosError Seek(std::uint64_t position) = 0;
  [[nodiscard]] virtual std::uint64_t Position() const = 0;
  // The bytes read from the file itself so far (a gzip file's compressed ones), for the
  // run's account of what it read.
  [[nodiscard]] virtual std::uint64_t BytesRead() const = 0;
};

class PlainLogSource final : public LogSource {
 public:
  PlainLogSource(platform::Dos& dos, std::string_view path);
  ~PlainLogSource() override;
  PlainLogSource(const PlainLogSource&) = delete;
  PlainLogSource& operator=(const PlainLogSource&) = delete;

  [[nodiscard]] platform::DosError Status() const override { return status_; }
  [[nodiscard]] platform::DosError Read(char* buffer, std::uint32_t count,
                                        std::uint32_t& done) override;
  [[nodiscard]] platform::DosError Seek(std::uint64_t position) override;
  [[nodiscard]] std::uint64_t Position() const override { return position_; }
  [[nodiscard]] std::uint64_t BytesRead() const override { return bytes_read_; }

  // The file that is open, and its size when it was opened: all this source reads.
  [[nodiscard]] const platform::FileIdentity& Identity() const { return identity_; }
  [[nodiscard]] std::uint64_t Size() const { return size_; }

 private:
  platform::Dos& dos_;
  platform::FileHandle handle_ = 0;
  bool open_ = false;
  platform::DosError status_ = platform::kNoError;
  platform::FileIdentity identity_;
  std::uint64_t size_ = 0;
  std::uint64_t position_ = 0;
  std::uint64_t bytes_read_ = 0;
};

class GzipLogSource final : public LogSource {
 public:
  GzipLogSource(platform::Dos& dos, std::string_view path);
  ~GzipLogSource() override;
  GzipLogSource(const GzipLogSource&) = delete;
  GzipLogSource& operator=(const GzipLogSource&) = delete;

  [[nodiscard]] platform::DosError Status() const override { return status_; }
  [[nodiscard]] platform::DosError Read(char* buffer, std::uint32_t count,
                                        std::uint32_t& done) override;
  // Forward by inflating and dropping the bytes on the way; backward by starting again at
  // the file's first byte.
  [[nodiscard]] platform::DosError Seek(std::uint64_t position) override;
  [[nodiscard]] std::uint64_t Position() const override { return position_; }
  [[nodiscard]] std::uint64_t BytesRead() const override { return bytes_read_; }

  // What zlib said of the bytes it could not inflate; empty while it found none.
  [[nodiscard]] const std::string& Failure() const { return failure_; }

 private:
  // zlib's stream, ended with the source.
  struct Inflater;

  // Inflates into buffer until it holds count bytes, the file ends or a fault stops it.
  [[nodiscard]] platform::DosError Inflate(char* buffer, std::uint32_t count, std::uint32_t& done);
  // Reads the next compressed bytes into input_; false at the end of the file.
  [[nodiscard]] platform::DosError Refill(bool& more);
  // After a member's end: whether another member follows (the next bytes are gzip's magic).
  [[nodiscard]] platform::DosError AnotherMember(bool& another);
  [[nodiscard]] platform::DosError Restart();
  platform::DosError Fault(std::string_view why);

  platform::Dos& dos_;
  platform::FileHandle handle_ = 0;
  bool open_ = false;
  platform::DosError status_ = platform::kNoError;
  std::unique_ptr<Inflater> inflater_;
  std::vector<unsigned char> input_;
  std::uint64_t position_ = 0;
  std::uint64_t bytes_read_ = 0;
  bool ended_ = false;  // the last member ended, and no other follows
  std::string failure_;
};

}  // namespace kestrane::journal
