#include "dupes/hash.h"

#include <algorithm>
#include <array>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "dupes/xxh3.h"
#include "platform/platform.h"
#include "work/thread_start.h"

namespace hsc {
namespace {

constexpr std::string_view CHANGED = "changed while comparing";

HashResult failure(std::error_code error) { return {{}, platform::error_text(error)}; }

HashResult changed() { return {{}, std::string(CHANGED)}; }

void feed_size(Xxh3Stream& digest, std::uint64_t size) {
  std::uint8_t bytes[8];
  for (int i = 0; i < 8; ++i) bytes[i] = static_cast<std::uint8_t>(size >> (8 * i));
  digest.update(bytes, sizeof bytes);
}

// Reads a whole file of `expected` bytes, a buffer at a time. Asking for one
// byte more than should be left tells the end of the file from a file that
// grew: a short read of a regular file stops at its end.
class WholeRead {
 public:
  WholeRead(platform::InputFile& file, std::uint64_t expected) : file_(file), expected_(expected) {}

  // The next piece, of at most WHOLE_READ_BYTES; `got` 0 at the end.
  std::error_code next(char* buffer, std::size_t& got) {
    got = 0;
    if (ended_) return {};
    std::uint64_t left = total_ < expected_ ? expected_ - total_ : 0;
    std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(left + 1, WHOLE_READ_BYTES));
    if (std::error_code error = file_.read(buffer, want, got)) return error;
    total_ += got;
    if (got == 0 || (got < want && total_ == expected_)) ended_ = true;
    return {};
  }

  // Whether the content read is the whole file, as long as it was checked.
  bool complete() const { return ended_ && total_ == expected_; }

 private:
  platform::InputFile& file_;
  std::uint64_t expected_;
  std::uint64_t total_ = 0;
  bool ended_ = false;
};

template <typename Digest>
std::optional<HashResult> read_whole(platform::InputFile& file, std::uint64_t expected, Digest& digest) {
  auto buffer = std::make_unique_for_overwrite<char[]>(WHOLE_READ_BYTES);
  WholeRead reading(file, expected);
  for (;;) {
    std::size_t got = 0;
    if (std::error_code error = reading.next(buffer.get(), got)) return failure(error);
    if (got == 0) break;
    digest.update(buffer.get(), got);
  }
  if (!reading.complete()) return changed();
  return std::nullopt;
}

// MD5 and SHA-1 digest more slowly than a file is read, so for a large file
// a second thread reads the next buffer while this one digests the last.
// (XXH3 digests faster than the data moves between processors: it reads
// for itself.) Where no thread may be started, this one reads as well.
template <typename Digest>
std::optional<HashResult> read_whole_ahead(platform::InputFile& file, std::uint64_t expected, Digest& digest) {
  struct Slot {
    std::unique_ptr<char[]> data = std::make_unique_for_overwrite<char[]>(WHOLE_READ_BYTES);
    std::size_t got = 0;
    std::error_code error;
    bool full = false;
  };
  std::array<Slot, 2> slots;
  std::mutex mutex;
  std::condition_variable turned;
  bool quit = false;
  WholeRead reading(file, expected);

  std::optional<std::thread> reader = try_spawn_thread([&] {
    for (std::size_t i = 0;; ++i) {
      Slot& slot = slots[i % 2];
      {
        std::unique_lock lock(mutex);
        turned.wait(lock, [&] { return !slot.full || quit; });
        if (quit) return;
      }
      std::size_t got = 0;
      std::error_code error = reading.next(slot.data.get(), got);
      {
        std::lock_guard lock(mutex);
        slot.got = got;
        slot.error = error;
        slot.full = true;
      }
      turned.notify_all();
      if (error || got == 0) return;
    }
  });
  if (!reader) return read_whole(file, expected, digest);

  std::optional<HashResult> result;
  for (std::size_t i = 0;; ++i) {
    Slot& slot = slots[i % 2];
    {
      std::unique_lock lock(mutex);
      turned.wait(lock, [&] { return slot.full; });
    }
    if (slot.error) {
      result = failure(slot.error);
      break;
    }
    if (slot.got == 0) break;
    digest.update(slot.data.get(), slot.got);
    {
      std::lock_guard lock(mutex);
      slot.full = false;
    }
    turned.notify_all();
  }
  {
    std::lock_guard lock(mutex);
    quit = true;
  }
  turned.notify_all();
  reader->join();
  if (!result && !reading.complete()) result = changed();
  return result;
}

// Feeds the head, the samples (in the sampled form) and the tail, then the
// size, to the digest.
std::error_code read_shortened(platform::InputFile& file, std::uint64_t expected, bool sampled,
                               Xxh3Stream& digest) {
  auto buffer = std::make_unique_for_overwrite<char[]>(HEAD_TAIL_BYTES);
  auto read_and_feed = [&](std::uint64_t offset, std::size_t size) {
    std::error_code error = file.read_exact_at(offset, buffer.get(), size);
    if (!error) digest.update(buffer.get(), size);
    return error;
  };
  if (std::error_code error = read_and_feed(0, HEAD_TAIL_BYTES)) return error;
  if (sampled) {
    std::uint64_t n = sample_count(expected);
    for (std::uint64_t i = 1; i <= n; ++i) {
      if (std::error_code error = read_and_feed(sample_offset(expected, i, n), SAMPLE_BYTES)) return error;
    }
  }
  if (std::error_code error = read_and_feed(expected - HEAD_TAIL_BYTES, HEAD_TAIL_BYTES)) return error;
  feed_size(digest, expected);
  return {};
}

}  // namespace

std::optional<HashMode> hash_mode_from_letter(std::string_view letter) {
  if (letter.size() != 1) return std::nullopt;
  switch (letter[0]) {
    case 'p': return HashMode::Partial;
    case 'q': return HashMode::Sampled;
    case 'f': return HashMode::Full;
    case 'm': return HashMode::Md5;
    case 's': return HashMode::Sha1;
    default: return std::nullopt;
  }
}

std::uint64_t sample_count(std::uint64_t size) { return std::clamp<std::uint64_t>(size >> 25, 16, 64); }

std::uint64_t sample_offset(std::uint64_t size, std::uint64_t i, std::uint64_t n) {
  // i × (size − 32768) ÷ (n + 1), exactly and without overflow: with
  // span = q × (n + 1) + r it is i × q + i × r ÷ (n + 1), and i ≤ n.
  std::uint64_t span = size - SAMPLE_BYTES, d = n + 1;
  return i * (span / d) + i * (span % d) / d;
}

HashResult hash_file(std::string_view path, std::uint64_t expected, HashMode mode) {
  platform::InputFile file;
  if (std::error_code error = file.open(path)) {
    return error == platform::make_error(platform::FixedError::Replaced) ? changed() : failure(error);
  }
  std::uint64_t length = 0;
  if (std::error_code error = file.opened_length(length)) return failure(error);
  if (length != expected) return changed();

  if (mode == HashMode::Md5 || mode == HashMode::Sha1) {
    platform::CryptoDigest digest(mode == HashMode::Md5 ? platform::CryptoAlgorithm::Md5
                                                        : platform::CryptoAlgorithm::Sha1);
    // Reading ahead pays once there are a few buffers to read.
    auto result = expected > 4 * WHOLE_READ_BYTES ? read_whole_ahead(file, expected, digest)
                                                  : read_whole(file, expected, digest);
    if (result) return *result;
    return {digest.finish(), {}};
  }

  Xxh3Stream digest;
  bool head_and_tail = mode == HashMode::Partial && expected > PARTIAL_LIMIT;
  bool sampled = mode == HashMode::Sampled && expected > SAMPLED_LIMIT;
  if (!head_and_tail && !sampled) {
    if (auto result = read_whole(file, expected, digest)) return *result;
  } else {
    std::error_code error = read_shortened(file, expected, sampled, digest);
    // The shortened forms never reach the end of the file, so they look at
    // its length again: a file that grew or shrank meanwhile was compared
    // against parts of two different contents. A read that met the end of
    // the file early means it was shorter than its checked length: it
    // changed too.
    std::uint64_t now = 0;
    if (error == platform::make_error(platform::FixedError::UnexpectedEnd)) return changed();
    if (!file.length(now) && now != expected) return changed();
    if (error) return failure(error);
  }
  auto bytes = digest.finish();
  return {{bytes.begin(), bytes.end()}, {}};
}

}  // namespace hsc
