#include "quarantine/sha256.h"

#include <openssl/evp.h>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace kestrane::quarantine {

namespace {

constexpr std::uint32_t kReadBlockSize = 64 * 1024;

struct FreeDigest {
  void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

class Digest {
 public:
  Digest() : context_(EVP_MD_CTX_new()) {
    ok_ = context_ && EVP_DigestInit_ex(context_.get(), EVP_sha256(), nullptr) == 1;
  }
  void Update(const void* bytes, std::size_t count) {
    ok_ = ok_ && EVP_DigestUpdate(context_.get(), bytes, count) == 1;
  }
  // Empty when the library refused (no memory): then no digest is claimed.
  std::string Hex() {
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int length = 0;
    if (!ok_ || EVP_DigestFinal_ex(context_.get(), digest.data(), &length) != 1) {
      return {};
    }
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string hex;
    for (unsigned int i = 0; i < length; ++i) {
      hex += kDigits[digest[i] >> 4];
      hex += kDigits[digest[i] & 0x0F];
    }
    return hex;
  }

 private:
  std::unique_ptr<EVP_MD_CTX, FreeDigest> context_;
  bool ok_ = false;
};

}  // namespace

std::string Sha256Hex(std::string_view bytes) {
  Digest digest;
  digest.Update(bytes.data(), bytes.size());
  return digest.Hex();
}

platform::DosError FileSha256(platform::Dos& dos, std::string_view path, std::string& hex) {
  hex.clear();
  platform::FileHandle handle = 0;
  if (const platform::DosError error = dos.Open(path, platform::OpenMode::Read, handle)) {
    return error;
  }
  Digest digest;
  std::vector<char> block(kReadBlockSize);
  platform::DosError error = platform::kNoError;
  for (;;) {
    std::uint32_t done = 0;
    error = dos.Read(handle, block.data(), kReadBlockSize, done);
    if (error != platform::kNoError || done == 0) {
      break;
    }
    digest.Update(block.data(), done);
  }
  (void)dos.Close(handle);
  if (error == platform::kNoError) {
    hex = digest.Hex();
  }
  return error;
}

}  // namespace kestrane::quarantine
