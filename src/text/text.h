// Text<N>: a run of 0 to N single-byte characters with an explicit length, held in place
// (no allocation). NUL is an ordinary character. Assigning or appending more than N
// characters keeps the first N and drops the rest without a word: the silent cut of a
// field of N characters lives here, in one tested place, and not at every call.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kestrane {

template <std::size_t N>
class Text {
  static_assert(N >= 1 && N <= 255, "a text holds at most 255 characters");

 public:
  static constexpr std::size_t kCapacity = N;

  constexpr Text() = default;
  constexpr Text(std::string_view value) { Assign(value); }             // NOLINT: cuts like a field
  constexpr Text(const char* value) : Text(std::string_view(value)) {}  // NOLINT
  template <std::size_t M>
  constexpr Text(const Text<M>& other) : Text(other.view()) {}  // NOLINT

  constexpr Text& operator=(std::string_view value) {
    Assign(value);
    return *this;
  }
  constexpr Text& operator=(const char* value) { return *this = std::string_view(value); }
  template <std::size_t M>
  constexpr Text& operator=(const Text<M>& other) {
    return *this = other.view();
  }

  constexpr void Assign(std::string_view value) {
    length_ = static_cast<std::uint8_t>(std::min(value.size(), N));
    std::copy_n(value.data(), length_, chars_.data());
  }
  // Appends what still fits; the rest is dropped.
  constexpr Text& Append(std::string_view value) {
    const std::size_t room = N - length_;
    const std::size_t taken = std::min(room, value.size());
    std::copy_n(value.data(), taken, chars_.data() + length_);
    length_ = static_cast<std::uint8_t>(length_ + taken);
    return *this;
  }
  constexpr Text& Append(char c) { return Append(std::string_view(&c, 1)); }
  constexpr Text& operator+=(std::string_view value) { return Append(value); }
  constexpr Text& operator+=(char c) { return Append(c); }

  constexpr void Clear() { length_ = 0; }
  [[nodiscard]] constexpr std::size_t size() const { return length_; }
  [[nodiscard]] constexpr bool empty() const { return length_ == 0; }
  [[nodiscard]] constexpr const char* data() const { return chars_.data(); }
  [[nodiscard]] constexpr char* data() { return chars_.data(); }
  [[nodiscard]] constexpr std::string_view view() const { return {chars_.data(), length_}; }
  constexpr operator std::string_view() const { return view(); }  // NOLINT
  [[nodiscard]] std::string str() const { return std::string(view()); }

  // 0-based access with the range checked by the caller's loop bounds (size()).
  [[nodiscard]] constexpr char operator[](std::size_t i) const { return chars_[i]; }
  [[nodiscard]] constexpr char& operator[](std::size_t i) { return chars_[i]; }
  // Sets the length after the characters were written through data(); cut to N.
  constexpr void Resize(std::size_t length) {
    length_ = static_cast<std::uint8_t>(std::min(length, N));
  }

  friend constexpr bool operator==(const Text& a, const Text& b) { return a.view() == b.view(); }
  friend constexpr bool operator==(const Text& a, std::string_view b) { return a.view() == b; }
  // A literal, or a text of another capacity, compares by its characters too: converting
  // either side to the other's type would be ambiguous, or would cut the longer one first.
  friend constexpr bool operator==(const Text& a, const char* b) {
    return a.view() == std::string_view(b);
  }
  template <std::size_t M>
  friend constexpr bool operator==(const Text& a, const Text<M>& b) {
    return a.view() == b.view();
  }

 private:
  std::uint8_t length_ = 0;
  std::array<char, N> chars_{};
};

// The full text of 255 characters that every text operation takes and returns.
using Line = Text<255>;

}  // namespace kestrane
