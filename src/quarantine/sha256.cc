/*
 * Carries library failure in one flag: when the constructor or an Update fails, ok_ stays false
 * and Hex returns an empty string. FileSha256 opens a path and leaves the reading to HandleSha256,
 * which feeds one Sha256Digest block by block; Sha256Hex does the same for bytes in memory. A
 * library failure during a file is not a DOS error, so kNoError can come with an empty hex.
 */
#include "quarantine/sha256.h"

#include <openssl/evp.h>

#include <array>
#include <cstdint>
#include <vector>

namespace kestrane::quarantine {

namespace {

constexpr std::uint32_t kReadBlockSize = 64 * 1024;

}  // namespace

void Sha256Digest::Free::operator()(evp_md_ctx_st* context) const {
  EVP_MD_CTX_free(context);
}

Sha256Digest::Sha256Digest() : context_(EVP_MD_CTX_new()) {
  ok_ = context_ && EVP_DigestInit_ex(context_.get(), EVP_sha256(), nullptr) == 1;
}

void Sha256Digest::Update(std::string_view bytes) {
  // ok_ is tested first, so a context that could not be allocated never reaches the library.
  ok_ = ok_ && EVP_DigestUpdate(context_.get(), bytes.data(), bytes.size()) == 1;
}

std::string Sha256Digest::Hex() {
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int length = 0;
  if (!ok_ || EVP_DigestFinal_ex(context_.get(), digest.data(), &length) != 1) {
    return {};
  }
  ok_ = false;  // finished: a second Hex claims nothing
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (unsigned int i = 0; i < length; ++i) {
    // High half first: the byte 0xA7 becomes "a7".
    hex += kDigits[digest[i] >> 4];
    hex += kDigits[digest[i] & 0x0F];
  }
  return hex;
}

std::string Sha256Hex(std::string_view bytes) {
  Sha256Digest digest;
  digest.Update(bytes);
  return digest.Hex();
}

platform::DosError FileSha256(platform::Dos& dos, std::string_view path, std::string& hex) {
  hex.clear();
  platform::FileHandle handle = 0;
  if (const platform::DosError error = dos.Open(path, platform::OpenMode::Read, handle)) {
    return error;
  }
  const platform::DosError error = HandleSha256(dos, handle, hex);
  (void)dos.Close(handle);
  return error;
}

platform::DosError HandleSha256(platform::Dos& dos, platform::FileHandle handle, std::string& hex) {
  hex.clear();
  Sha256Digest digest;
  std::vector<char> block(kReadBlockSize);
  platform::DosError error = platform::kNoError;
  for (;;) {
    std::uint32_t done = 0;
    error = dos.Read(handle, block.data(), kReadBlockSize, done);
    // Only a read of 0 bytes ends the file; a shorter block is hashed and the loop reads on.
    if (error != platform::kNoError || done == 0) {
      break;
    }
    digest.Update(std::string_view(block.data(), done));
  }
  if (error == platform::kNoError) {
    hex = digest.Hex();
  }
  return error;
}

}  // namespace kestrane::quarantine
