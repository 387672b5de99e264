/*
 * Gives a log's bytes from a chosen position on, out of a plain file or a gzip file, with
 * positions counted in the log's own bytes in both. Opening happens in the constructors, which
 * keep a failure in status_; Read and Seek then return it and do nothing else. The plain source
 * moves the file pointer, while the gzip source can only inflate forward, so a seek back starts
 * again at the file's first byte. In both, a seek past the end stops at the end without an error,
 * and a read there gives 0 bytes.
 */
#include "journal/log_source.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstring>

namespace kestrane::journal {

namespace {

// The compressed bytes are read in blocks of this size.
constexpr std::size_t kInputBytes = 64 * 1024;
// The bytes a seek inflates and drops at a time.
constexpr std::size_t kDropBytes = 16 * 1024;
// gzip's window, and the bit that makes zlib read (only) gzip's header and trailer.
constexpr int kGzipWindowBits = 15 + 16;
// The DOS code of a memory request that could not be met.
constexpr platform::DosError kNotEnoughMemory = 8;

}  // namespace

// --- A plain file ----------------------------------------------------------------------------

PlainLogSource::PlainLogSource(platform::Dos& dos, std::string_view path) : dos_(dos) {
  status_ = dos_.Open(path, platform::OpenMode::Read, handle_);
  if (status_ != platform::kNoError) {
    return;
  }
  // Kept apart from status_, because a later step here may fail with the handle open, and the
  // destructor must still close it.
  open_ = true;
  std::int64_t end = 0;
  std::int64_t start = 0;
  status_ = dos_.IdentityOfOpen(handle_, identity_);
  if (status_ == platform::kNoError) {
    status_ = dos_.Seek(handle_, 0, platform::SeekOrigin::End, end);
  }
  if (status_ == platform::kNoError) {
    // Finding the size moved the file pointer to the end; reading has to begin at the first byte.
    status_ = dos_.Seek(handle_, 0, platform::SeekOrigin::Start, start);
  }
  size_ = static_cast<std::uint64_t>(std::max<std::int64_t>(end, 0));
}

PlainLogSource::~PlainLogSource() {
  if (open_) {
    (void)dos_.Close(handle_);
  }
}

// Reads no further than the size found on opening, so lines added meanwhile are left for a later
// source. With size 10,000 and position 9000, a request for 4096 bytes asks DOS for 1000.
platform::DosError PlainLogSource::Read(char* buffer, std::uint32_t count, std::uint32_t& done) {
  done = 0;
  if (status_ != platform::kNoError) {
    return status_;
  }
  // The inner min keeps the unsigned subtraction from wrapping should the position lie past the
  // size.
  const std::uint64_t left = size_ - std::min(position_, size_);
  const auto wanted = static_cast<std::uint32_t>(std::min<std::uint64_t>(count, left));
  if (wanted == 0) {
    return platform::kNoError;
  }
  const platform::DosError error = dos_.Read(handle_, buffer, wanted, done);
  position_ += done;
  bytes_read_ += done;
  return error;
}

platform::DosError PlainLogSource::Seek(std::uint64_t position) {
  if (status_ != platform::kNoError) {
    return status_;
  }
  // A caller learns that the log is too short from the next read, which gives 0 bytes, not from an
  // error here.
  const std::uint64_t target = std::min(position, size_);
  std::int64_t reached = 0;
  const platform::DosError error =
      dos_.Seek(handle_, static_cast<std::int64_t>(target), platform::SeekOrigin::Start, reached);
  if (error == platform::kNoError) {
    position_ = static_cast<std::uint64_t>(reached);
  }
  return error;
}

// --- A gzip file -----------------------------------------------------------------------------

struct GzipLogSource::Inflater {
  // Zeroed because inflateInit2 reads the input and allocator fields; null allocators make zlib
  // use its own.
  z_stream Stream{};
  // inflateEnd may only follow an inflateInit2 that succeeded.
  bool Started = false;
  ~Inflater() {
    if (Started) {
      inflateEnd(&Stream);
    }
  }
};

GzipLogSource::GzipLogSource(platform::Dos& dos, std::string_view path)
    : dos_(dos), input_(kInputBytes) {
  status_ = dos_.Open(path, platform::OpenMode::Read, handle_);
  if (status_ != platform::kNoError) {
    return;
  }
  open_ = true;
  inflater_ = std::make_unique<Inflater>();
  inflater_->Started = inflateInit2(&inflater_->Stream, kGzipWindowBits) == Z_OK;
  if (!inflater_->Started) {
    // With status_ set, Read and Seek return before they touch a stream that was not started.
    status_ = kNotEnoughMemory;
  }
}

GzipLogSource::~GzipLogSource() {
  if (open_) {
    (void)dos_.Close(handle_);
  }
}

platform::DosError GzipLogSource::Fault(std::string_view why) {
  // failure_ must not be empty after a fault, since Read knows a faulty stream by it; zlib may
  // give no message.
  failure_ = why.empty() ? std::string_view("bytes that are no gzip member") : why;
  return platform::kReadFault;
}

platform::DosError GzipLogSource::Refill(bool& more) {
  z_stream& z = inflater_->Stream;
  // The bytes not inflated yet move to the front; the block is read after them.
  if (z.avail_in > 0) {
    std::memmove(input_.data(), z.next_in, z.avail_in);
  }
  std::uint32_t done = 0;
  // Never 0 here: Refill is called with at most one byte left over.
  const auto room = static_cast<std::uint32_t>(input_.size() - z.avail_in);
  const platform::DosError error = dos_.Read(handle_, input_.data() + z.avail_in, room, done);
  z.next_in = input_.data();
  z.avail_in += done;
  bytes_read_ += done;
  more = done > 0;
  return error;
}

// Looks at the two bytes that open a gzip member without consuming them, as inflate must read them
// itself. Fewer than two before the file's end mean no further member.
platform::DosError GzipLogSource::AnotherMember(bool& another) {
  z_stream& z = inflater_->Stream;
  bool more = true;
  while (z.avail_in < 2 && more) {
    if (const platform::DosError error = Refill(more); error != platform::kNoError) {
      return error;
    }
  }
  another = z.avail_in >= 2 && z.next_in[0] == 0x1F && z.next_in[1] == 0x8B;
  return platform::kNoError;
}

// Fills the buffer across member boundaries, so that joined members read as one log. It comes back
// short only at the end of the data or with an error. An empty file is a fault, as no member ends
// in it.
platform::DosError GzipLogSource::Inflate(char* buffer, std::uint32_t count, std::uint32_t& done) {
  z_stream& z = inflater_->Stream;
  z.next_out = reinterpret_cast<Bytef*>(buffer);
  z.avail_out = count;
  platform::DosError error = platform::kNoError;
  while (z.avail_out > 0 && !ended_ && error == platform::kNoError) {
    if (z.avail_in == 0) {
      bool more = false;
      error = Refill(more);
      if (error == platform::kNoError && !more) {
        error = Fault("the file ends within a gzip member");
      }
      continue;
    }
    const int result = inflate(&z, Z_NO_FLUSH);
    if (result == Z_STREAM_END) {
      bool another = false;
      error = AnotherMember(another);
      if (error != platform::kNoError) {
        break;  // the next read asks again
      }
      if (another) {
        // Readies zlib for the next header and leaves next_in and avail_in alone, so the bytes
        // already read are not lost.
        inflateReset(&z);
      } else {
        ended_ = true;  // as gzip, trailing bytes that begin no member are not read
      }
    } else if (result != Z_OK) {
      error = Fault(z.msg == nullptr ? "" : z.msg);
    }
  }
  // Also on an error: the bytes inflated before it are handed over and counted.
  done = count - z.avail_out;
  position_ += done;
  return error;
}

platform::DosError GzipLogSource::Read(char* buffer, std::uint32_t count, std::uint32_t& done) {
  done = 0;
  if (status_ != platform::kNoError) {
    return status_;
  }
  // Bad data stays bad until Restart clears failure_. A DOS read error does not set it, so such a
  // read can be tried again.
  if (!failure_.empty()) {
    return platform::kReadFault;
  }
  return Inflate(buffer, count, done);
}

platform::DosError GzipLogSource::Restart() {
  std::int64_t start = 0;
  if (const platform::DosError error = dos_.Seek(handle_, 0, platform::SeekOrigin::Start, start);
      error != platform::kNoError) {
    return error;
  }
  z_stream& z = inflater_->Stream;
  inflateReset(&z);
  // Drops the input left from the old position, which would otherwise be inflated ahead of the
  // file's first bytes.
  z.avail_in = 0;
  z.next_in = nullptr;
  position_ = 0;
  ended_ = false;
  failure_.clear();
  return platform::kNoError;
}

platform::DosError GzipLogSource::Seek(std::uint64_t position) {
  if (status_ != platform::kNoError) {
    return status_;
  }
  // Only a seek back pays for a restart. From 0 to 40,000 the loop drops 16,384, 16,384 and 7232
  // bytes.
  if (position < position_) {
    if (const platform::DosError error = Restart(); error != platform::kNoError) {
      return error;
    }
  }
  std::array<char, kDropBytes> dropped;
  while (position_ < position && !ended_) {
    const auto count =
        static_cast<std::uint32_t>(std::min<std::uint64_t>(dropped.size(), position - position_));
    std::uint32_t done = 0;
    // The loop must end: a read without an error either gives all of count or sets ended_.
    if (const platform::DosError error = Read(dropped.data(), count, done);
        error != platform::kNoError) {
      return error;
    }
  }
  return platform::kNoError;
}

}  // namespace kestrane::journal
