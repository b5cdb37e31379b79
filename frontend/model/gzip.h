// gzip with zlib: whole buffers out, and a reader that takes gzip or plain
// bytes alike and hands them on a chunk at a time, so that a large export is
// never held whole in memory twice.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace hsc::app {

// Compresses `bytes` into one gzip member. `level` is zlib's, 1 to 9.
std::string gzip_bytes(std::string_view bytes, int level);

// True when the bytes begin as a gzip member does.
bool looks_gzipped(std::string_view bytes);

// Reads `input` (gzip, or plain when it does not start as gzip) in pieces.
// A gzip stream must end with its trailer, whose check sum is verified;
// anything after the first member is refused. The input must outlive the
// reader.
class ChunkReader {
 public:
  explicit ChunkReader(std::string_view input);
  ~ChunkReader();
  ChunkReader(const ChunkReader&) = delete;
  ChunkReader& operator=(const ChunkReader&) = delete;

  // The next piece of the decompressed bytes; empty at the end or on an
  // error, which `error()` then tells.
  std::string_view next();
  const std::string& error() const { return error_; }

 private:
  struct Inflater;
  std::string_view input_;
  bool plain_;
  bool done_ = false;
  std::unique_ptr<Inflater> inflater_;
  std::string buffer_;
  std::string error_;
};

}  // namespace hsc::app
