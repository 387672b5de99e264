// What every fuzz target shares: a broken rule is reported on standard error with the
// rule's text and then traps, so that libFuzzer keeps the input that broke it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string_view>

#define FUZZ_REQUIRE(condition)                                                         \
  do {                                                                                  \
    if (!(condition)) {                                                                 \
      std::fprintf(stderr, "%s:%d: rule broken: %s\n", __FILE__, __LINE__, #condition); \
      __builtin_trap();                                                                 \
    }                                                                                   \
  } while (false)

namespace kestrane::fuzz {

// Takes bytes off the front of the fuzzer's input; past its end every value is 0.
class Input {
 public:
  Input(const std::uint8_t* data, std::size_t size)
      : bytes_(reinterpret_cast<const char*>(data), size) {}

  std::uint8_t Byte() {
    if (bytes_.empty()) {
      return 0;
    }
    const auto byte = static_cast<std::uint8_t>(bytes_.front());
    bytes_.remove_prefix(1);
    return byte;
  }
  std::uint16_t Word() {
    const std::uint16_t low = Byte();
    return static_cast<std::uint16_t>(low | (Byte() << 8));
  }
  // The next `count` bytes, or what is left.
  std::string_view Take(std::size_t count) {
    const std::string_view taken = bytes_.substr(0, count);
    bytes_.remove_prefix(taken.size());
    return taken;
  }
  [[nodiscard]] std::string_view Rest() const { return bytes_; }

 private:
  std::string_view bytes_;
};

// The block size of a reader, from one byte: 1 to 64 bytes, so that lines cross blocks all
// the time, and now and then the program's 16,384.
inline std::size_t BufferSizeOf(std::uint8_t byte) {
  return byte >= 0xF0 ? 16384 : static_cast<std::size_t>(byte % 64) + 1;
}

}  // namespace kestrane::fuzz
