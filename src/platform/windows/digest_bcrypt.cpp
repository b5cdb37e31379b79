// MD5 and SHA-1 from the system's own cryptography (CNG): no library to ship.
#include "platform/windows/windows_common.h"

#include <bcrypt.h>

#include <vector>

#include "platform/fatal.h"
#include "platform/platform.h"

namespace hsc::platform {

// Kept behind the untyped `state_` pointer. The null handles tell the destructor what was never
// opened.
struct CngDigest {
  BCRYPT_ALG_HANDLE algorithm = nullptr;
  BCRYPT_HASH_HANDLE hash = nullptr;
  ULONG length = 0;
};

CryptoDigest::CryptoDigest(CryptoAlgorithm algorithm) : state_(new CngDigest) {
  auto* s = static_cast<CngDigest*>(state_);
  const wchar_t* id = algorithm == CryptoAlgorithm::Md5 ? BCRYPT_MD5_ALGORITHM : BCRYPT_SHA1_ALGORITHM;
  ULONG written = 0;
  // Each call needs the one before, and the chain stops at the first failure. The length comes
  // from the provider: 16 bytes for MD5, 20 for SHA-1.
  if (::BCryptOpenAlgorithmProvider(&s->algorithm, id, nullptr, 0) != 0 ||
      ::BCryptGetProperty(s->algorithm, BCRYPT_HASH_LENGTH, reinterpret_cast<PUCHAR>(&s->length),
                          sizeof s->length, &written, 0) != 0 ||
      ::BCryptCreateHash(s->algorithm, &s->hash, nullptr, 0, nullptr, 0, 0) != 0) {
    fatal("cannot start a digest");
  }
}

CryptoDigest::~CryptoDigest() {
  auto* s = static_cast<CngDigest*>(state_);
  // The hash goes before the provider it was created from.
  if (s->hash != nullptr) ::BCryptDestroyHash(s->hash);
  if (s->algorithm != nullptr) ::BCryptCloseAlgorithmProvider(s->algorithm, 0);
  delete s;
}

void CryptoDigest::update(const void* data, std::size_t size) {
  auto* s = static_cast<CngDigest*>(state_);
  const auto* bytes = static_cast<const UCHAR*>(data);
  while (size > 0) {
    // CNG takes a 32-bit length, so larger input goes in pieces of at most 1 GiB: 2.5 GiB becomes
    // 1, 1 and 0.5.
    ULONG chunk = static_cast<ULONG>(std::min<std::size_t>(size, 1u << 30));
    ::BCryptHashData(s->hash, const_cast<PUCHAR>(bytes), chunk, 0);
    bytes += chunk;
    size -= chunk;
  }
}

// Ends the digest: the hash was not created as reusable, so neither update() nor finish() may
// follow.
std::vector<std::uint8_t> CryptoDigest::finish() {
  auto* s = static_cast<CngDigest*>(state_);
  std::vector<std::uint8_t> digest(s->length);
  ::BCryptFinishHash(s->hash, digest.data(), s->length, 0);
  return digest;
}

}  // namespace hsc::platform
