// Examines a folder's entries many at a time. With io_uring a batch costs
// one system call instead of one per entry, which is most of a scan's time
// on machines where entering the kernel is dear; without it, or when a ring
// cannot be set up, each entry gets its own statx.
#pragma once

#include <sys/stat.h>

#include <cstddef>

namespace hsc::platform {

// Most entries examined at once.
inline constexpr std::size_t STATX_BATCH = 256;

// One per folder reader, and so one per scan worker.
class StatxBatch {
 public:
  StatxBatch();
  ~StatxBatch();
  StatxBatch(const StatxBatch&) = delete;
  StatxBatch& operator=(const StatxBatch&) = delete;

  // statx of each name relative to the folder `dir`, with `flags` and
  // `mask`; `errors[i]` is 0 or the errno of entry i. At most STATX_BATCH.
  void run(int dir, const char* const* names, std::size_t count, int flags, unsigned mask, struct statx* results,
           int* errors);

 private:
  struct Ring;
  Ring* ring_ = nullptr;
  bool tried_ = false;
};

}  // namespace hsc::platform
