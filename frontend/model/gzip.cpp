/*
 * Packs a whole buffer in one call and unpacks one piece by piece, through zlib. The reader picks
 * its path once, from the first two bytes: plain input comes back whole as one piece, gzip through
 * one buffer that `next` overwrites, so a piece must be used up before the next is asked for. An
 * empty piece means the end or a failure, and only `error` tells which.
 */
#include "frontend/model/gzip.h"

#include <zlib.h>

#include <algorithm>
#include <limits>
#include <new>

namespace hsc::app {
namespace {

constexpr std::size_t CHUNK = 256 * 1024;
// zlib counts in 32-bit units; larger inputs are fed in slices.
constexpr std::size_t SLICE = std::numeric_limits<uInt>::max() / 2;

}  // namespace

std::string gzip_bytes(std::string_view bytes, int level) {
  z_stream z{};
  // 15 window bits, +16 for a gzip header and trailer.
  if (deflateInit2(&z, level, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) throw std::bad_alloc();
  std::string out;
  // The bound covers the first slice only; past it the loop doubles the buffer, which the 64 keeps
  // from starting empty.
  out.resize(deflateBound(&z, static_cast<uLong>(std::min(bytes.size(), SLICE))) + 64);
  std::size_t used = 0, fed = 0;
  int status = Z_OK;
  while (status != Z_STREAM_END) {
    if (z.avail_in == 0 && fed < bytes.size()) {
      std::size_t n = std::min(bytes.size() - fed, SLICE);
      z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data() + fed));
      z.avail_in = static_cast<uInt>(n);
      fed += n;
    }
    if (used == out.size()) out.resize(out.size() * 2);
    z.next_out = reinterpret_cast<Bytef*>(out.data() + used);
    z.avail_out = static_cast<uInt>(std::min(out.size() - used, SLICE));
    std::size_t room = z.avail_out;
    // Finishing waits until the last slice is used up. Empty input finishes at once and still
    // yields a whole gzip member.
    status = deflate(&z, fed == bytes.size() && z.avail_in == 0 ? Z_FINISH : Z_NO_FLUSH);
    used += room - z.avail_out;
    if (status == Z_STREAM_ERROR) {
      deflateEnd(&z);
      throw std::bad_alloc();
    }
  }
  deflateEnd(&z);
  out.resize(used);
  return out;
}

bool looks_gzipped(std::string_view bytes) {
  // Without the casts, a signed char holding 0x8b would be negative and never match.
  return bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0x1f &&
         static_cast<unsigned char>(bytes[1]) == 0x8b;
}

struct ChunkReader::Inflater {
  z_stream z{};
};

ChunkReader::ChunkReader(std::string_view input) : input_(input), plain_(!looks_gzipped(input)) {
  if (plain_) return;
  inflater_ = std::make_unique<Inflater>();
  if (inflateInit2(&inflater_->z, 15 + 16) != Z_OK) throw std::bad_alloc();
  buffer_.resize(CHUNK);
}

ChunkReader::~ChunkReader() {
  if (inflater_) inflateEnd(&inflater_->z);
}

std::string_view ChunkReader::next() {
  if (done_ || !error_.empty()) return {};
  if (plain_) {
    done_ = true;
    return input_;
  }
  z_stream& z = inflater_->z;
  while (true) {
    if (z.avail_in == 0 && !input_.empty()) {
      std::size_t n = std::min(input_.size(), SLICE);
      z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input_.data()));
      z.avail_in = static_cast<uInt>(n);
      input_.remove_prefix(n);
    }
    z.next_out = reinterpret_cast<Bytef*>(buffer_.data());
    z.avail_out = static_cast<uInt>(buffer_.size());
    int status = inflate(&z, Z_NO_FLUSH);
    std::size_t made = buffer_.size() - z.avail_out;
    if (status == Z_STREAM_END) {
      done_ = true;
      // Leftover bytes may lie in the current slice or past it. The last piece is withheld with
      // the error.
      if (z.avail_in != 0 || !input_.empty()) {
        error_ = "it holds more after its compressed data";
        return {};
      }
      return std::string_view(buffer_.data(), made);
    }
    // The output buffer is empty each round, so a lack of progress here means the input ran out
    // before the trailer.
    if (status == Z_BUF_ERROR && z.avail_in == 0 && input_.empty()) {
      error_ = "its compressed data ends early";
      return {};
    }
    if (status != Z_OK && status != Z_BUF_ERROR) {
      error_ = status == Z_MEM_ERROR ? "it needs more memory than there is" : "its compressed data is damaged";
      return {};
    }
    // A round may take in header bytes and make nothing; an empty piece would read as the end, so
    // the loop goes on.
    if (made > 0) return std::string_view(buffer_.data(), made);
  }
}

}  // namespace hsc::app
