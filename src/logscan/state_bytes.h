// The bytes in which the log journal keeps a format's scan state between runs: fields one
// after another, a number as eight bytes (the least significant first, on every machine), a
// flag as one, a text as its length (a number) and its bytes.
//
// The bytes come back from a file that anyone who could write the register could have
// written: a reader never reads past them, refuses a text longer than the field it goes
// into, and a count of entries larger than the bytes left could hold, and from its first
// refusal on reads nothing more (Failed). A state that does not come back whole is not used:
// the journal reads the log from its start again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kestrane::logscan {

class StateWriter {
 public:
  explicit StateWriter(std::string& bytes) : bytes_(bytes) {}

  void Number(std::uint64_t value) {
    for (int i = 0; i < 8; ++i) {
      bytes_ += static_cast<char>((value >> (8 * i)) & 0xFF);
    }
  }
  void Flag(bool value) { bytes_ += value ? '\1' : '\0'; }
  void Text(std::string_view text) {
    Number(text.size());
    bytes_ += text;
  }

 private:
  std::string& bytes_;
};

class StateReader {
 public:
  explicit StateReader(std::string_view bytes) : rest_(bytes) {}

  [[nodiscard]] std::uint64_t Number() {
    if (failed_ || rest_.size() < 8) {
      failed_ = true;
      return 0;
    }
    std::uint64_t value = 0;
    for (int i = 0; i < 8; ++i) {
      value |= std::uint64_t{static_cast<unsigned char>(rest_[static_cast<std::size_t>(i)])}
               << (8 * i);
    }
    rest_.remove_prefix(8);
    return value;
  }
  [[nodiscard]] bool Flag() {
    if (failed_ || rest_.empty() || static_cast<unsigned char>(rest_[0]) > 1) {
      failed_ = true;
      return false;
    }
    const bool value = rest_[0] == '\1';
    rest_.remove_prefix(1);
    return value;
  }
  // A text of at most `longest` bytes.
  [[nodiscard]] std::string_view Text(std::size_t longest) {
    const std::uint64_t size = Number();
    if (failed_ || size > longest || size > rest_.size()) {
      failed_ = true;
      return {};
    }
    const std::string_view text = rest_.substr(0, static_cast<std::size_t>(size));
    rest_.remove_prefix(static_cast<std::size_t>(size));
    return text;
  }
  // A count of entries, each of which takes at least `least_bytes` of what is left.
  [[nodiscard]] std::size_t Count(std::size_t least_bytes) {
    const std::uint64_t count = Number();
    if (failed_ || least_bytes == 0 || count > rest_.size() / least_bytes) {
      failed_ = true;
      return 0;
    }
    return static_cast<std::size_t>(count);
  }

  [[nodiscard]] bool Failed() const { return failed_; }
  // Every byte read, and none refused.
  [[nodiscard]] bool Whole() const { return !failed_ && rest_.empty(); }

 private:
  std::string_view rest_;
  bool failed_ = false;
};

}  // namespace kestrane::logscan
