// The SHA-256 of a file (OpenSSL's digest does the arithmetic): while it is copied, block by
// block, or read once through the platform in 64 KiB blocks. A file that cannot be opened or
// read gives its DOS error and no digest.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/dos.h"

struct evp_md_ctx_st;  // OpenSSL's EVP_MD_CTX

namespace kestrane::quarantine {

class Sha256Digest {
 public:
  Sha256Digest();
  void Update(std::string_view bytes);
  // 64 lower-case hexadecimal digits of what Update saw; empty when the library refused
  // (no memory), so that no digest is ever claimed that was not computed.
  [[nodiscard]] std::string Hex();

 private:
  struct Free {
    void operator()(evp_md_ctx_st* context) const;
  };
  std::unique_ptr<evp_md_ctx_st, Free> context_;
  bool ok_ = false;
};

[[nodiscard]] std::string Sha256Hex(std::string_view bytes);

[[nodiscard]] platform::DosError FileSha256(platform::Dos& dos, std::string_view path,
                                            std::string& hex);
// The same of an open file, from where its handle stands to its end; the handle stays open.
[[nodiscard]] platform::DosError HandleSha256(platform::Dos& dos, platform::FileHandle handle,
                                              std::string& hex);

}  // namespace kestrane::quarantine
