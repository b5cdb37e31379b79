/*
 * Keeps the xxHash state behind a void pointer, so that users of the class do not need the
 * library's header.
 */
#include "dupes/xxh3.h"

// Which xxHash to use is the build's choice (see the two xxh3_backend.h).
#include "xxh3_backend.h"

#include "platform/fatal.h"

namespace hsc {

Xxh3Stream::Xxh3Stream() : state_(XXH3_createState()) {
  // The null test comes first, so a failed allocation never reaches the reset.
  if (state_ == nullptr || XXH3_128bits_reset(static_cast<XXH3_state_t*>(state_)) != XXH_OK) {
    fatal("cannot start a digest");
  }
}

Xxh3Stream::~Xxh3Stream() { XXH3_freeState(static_cast<XXH3_state_t*>(state_)); }

void Xxh3Stream::update(const void* data, std::size_t size) {
  XXH3_128bits_update(static_cast<XXH3_state_t*>(state_), data, size);
}

std::array<std::uint8_t, 16> Xxh3Stream::finish() {
  XXH128_canonical_t canonical;
  // The canonical form fixes the byte order, making the digest the same on little-endian and
  // big-endian processors.
  XXH128_canonicalFromHash(&canonical, XXH3_128bits_digest(static_cast<XXH3_state_t*>(state_)));
  std::array<std::uint8_t, 16> out;
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = canonical.digest[i];
  return out;
}

}  // namespace hsc
