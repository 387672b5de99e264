// What a test that touches the host holds for as long as it runs: a fresh folder under the
// system's temporary directory, and an environment variable set to a value of its own. Both
// leave the host as they found it.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace kestrane::testing {

// A fresh directory under the system's temporary directory, removed with its contents (also
// the read-only folders a test leaves behind). A directory that cannot be made throws: a test
// must never write where it did not mean to.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  [[nodiscard]] const std::filesystem::path& path() const { return path_; }
  [[nodiscard]] std::filesystem::path operator/(const std::string& name) const {
    return path_ / name;
  }

 private:
  std::filesystem::path path_;
};

// Sets an environment variable for the life of the object and gives it back its old value
// (or none) afterwards.
class ScopedVariable {
 public:
  ScopedVariable(const char* name, const std::string& value);
  ~ScopedVariable();
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

}  // namespace kestrane::testing
