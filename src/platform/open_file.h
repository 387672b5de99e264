// A file the platform opened, closed again on every way out. Close reports its result, so
// that the normal end can count a failure; the destructor is only the safety net for a run
// that ends on the way (a run-time error raised while the file is open).
#pragma once

#include "platform/dos.h"

namespace kestrane::platform {

class OpenFile {
 public:
  OpenFile(Dos& dos, FileHandle handle) : dos_(dos), handle_(handle) {}
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
  ~OpenFile() {
    if (open_) {
      (void)dos_.Close(handle_);
    }
  }

  [[nodiscard]] FileHandle handle() const { return handle_; }
  [[nodiscard]] DosError Close() {
    open_ = false;
    return dos_.Close(handle_);
  }

 private:
  Dos& dos_;
  FileHandle handle_;
  bool open_ = true;
};

}  // namespace kestrane::platform
