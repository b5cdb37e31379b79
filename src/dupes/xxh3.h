// Streaming XXH3, 128-bit variant, seed 0, default secret.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace hsc {

class Xxh3Stream {
 public:
  Xxh3Stream();
  ~Xxh3Stream();
  Xxh3Stream(const Xxh3Stream&) = delete;
  Xxh3Stream& operator=(const Xxh3Stream&) = delete;
  void update(const void* data, std::size_t size);
  // The canonical form: the high 64 bits big-endian, then the low 64 bits.
  std::array<std::uint8_t, 16> finish();

 private:
  void* state_;
};

}  // namespace hsc
