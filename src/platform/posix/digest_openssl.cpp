// MD5 and SHA-1 from libcrypto, which uses the processor's SHA instructions
// where it has them.
#include <openssl/evp.h>

#include "platform/fatal.h"
#include "platform/platform.h"

namespace hsc::platform {

// `fatal` does not return, so a constructed object holds a context ready for `update`. The null
// test comes first to keep a failed allocation out of the init call.
CryptoDigest::CryptoDigest(CryptoAlgorithm algorithm) : state_(EVP_MD_CTX_new()) {
  auto* context = static_cast<EVP_MD_CTX*>(state_);
  const EVP_MD* md = algorithm == CryptoAlgorithm::Md5 ? EVP_md5() : EVP_sha1();
  if (context == nullptr || EVP_DigestInit_ex(context, md, nullptr) != 1) fatal("cannot start a digest");
}

CryptoDigest::~CryptoDigest() { EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(state_)); }

void CryptoDigest::update(const void* data, std::size_t size) {
  EVP_DigestUpdate(static_cast<EVP_MD_CTX*>(state_), data, size);
}

std::vector<std::uint8_t> CryptoDigest::finish() {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_DigestFinal_ex(static_cast<EVP_MD_CTX*>(state_), digest, &length);
  // `length` is 16 for MD5 and 20 for SHA-1, so only the filled part of the buffer is copied.
  return {digest, digest + length};
}

}  // namespace hsc::platform
