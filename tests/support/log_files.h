// The log files that the tests of the journal and of the scans that read through it share:
// gzip members made by zlib, as gzip writes them, a log's lines of a given length, and a
// source read to its end.
#pragma once

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <string_view>
#include <vector>

#include "journal/log_source.h"

namespace kestrane::testing {

// One gzip member holding the bytes.
inline std::string Gzipped(std::string_view bytes) {
  z_stream z{};
  EXPECT_EQ(deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY), Z_OK);
  std::string out(deflateBound(&z, static_cast<uLong>(bytes.size())) + 32, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  z.avail_in = static_cast<uInt>(bytes.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// Lines of a log that never repeat, so that a dropped or doubled block shows: line i reads
// "+ 0000i text", LF-ended, until the bytes are `size` long.
inline std::string LogBytes(std::size_t size, std::string_view tag = "line") {
  std::string bytes;
  for (std::size_t i = 0; bytes.size() < size; ++i) {
    bytes += "+ " + std::to_string(i) + " " + std::string(tag) + " " +
             std::to_string(i * 2654435761u % 1000003) + "\n";
  }
  bytes.resize(size);
  return bytes;
}

// Everything the source gives from where it stands, read `piece` bytes at a time; a fault
// ends it, and `error` says which.
inline std::string ReadRest(journal::LogSource& source, std::uint32_t piece,
                            platform::DosError* error = nullptr) {
  std::string bytes;
  std::vector<char> buffer(piece);
  for (;;) {
    std::uint32_t done = 0;
    const platform::DosError code = source.Read(buffer.data(), piece, done);
    bytes.append(buffer.data(), done);
    if (code != platform::kNoError || done == 0) {
      if (error != nullptr) {
        *error = code;
      }
      return bytes;
    }
  }
}

}  // namespace kestrane::testing
