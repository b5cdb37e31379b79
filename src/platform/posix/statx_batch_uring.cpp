// A batch of statx calls through one io_uring per reader. The ring is set
// up on first use; when it cannot be (an old kernel, io_uring switched off,
// no memory to lock), or the kernel refuses the operation, every entry gets
// its own statx instead, with the same results.
#include "platform/posix/statx_batch.h"

#include <fcntl.h>
#include <liburing.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace hsc::platform {
namespace {

void plain(int dir, const char* const* names, std::size_t count, int flags, unsigned mask, struct statx* results,
           int* errors) {
  for (std::size_t i = 0; i < count; ++i) {
    errors[i] = ::statx(dir, names[i], flags, mask, &results[i]) == 0 ? 0 : errno;
  }
}

// Lets the tests take the path of a machine without io_uring.
bool ring_refused_for_tests() {
  const char* value = std::getenv("HSC_TEST_NO_IO_URING");
  return value != nullptr && std::strcmp(value, "1") == 0;
}

}  // namespace

struct StatxBatch::Ring {
  io_uring ring;
};

StatxBatch::StatxBatch() = default;

StatxBatch::~StatxBatch() {
  if (ring_ != nullptr) {
    ::io_uring_queue_exit(&ring_->ring);
    delete ring_;
  }
}

void StatxBatch::run(int dir, const char* const* names, std::size_t count, int flags, unsigned mask,
                     struct statx* results, int* errors) {
  if (!tried_) {
    tried_ = true;
    if (!ring_refused_for_tests()) {
      auto* ring = new Ring;
      if (::io_uring_queue_init(static_cast<unsigned>(STATX_BATCH), &ring->ring, 0) == 0) {
        ring_ = ring;
      } else {
        delete ring;
      }
    }
  }
  // A single entry costs one system call either way.
  if (ring_ == nullptr || count < 2) {
    plain(dir, names, count, flags, mask, results, errors);
    return;
  }
  io_uring* ring = &ring_->ring;
  std::size_t queued = 0;
  for (; queued < count; ++queued) {
    io_uring_sqe* sqe = ::io_uring_get_sqe(ring);
    if (sqe == nullptr) break;
    ::io_uring_prep_statx(sqe, dir, names[queued], flags, mask, &results[queued]);
    ::io_uring_sqe_set_data64(sqe, queued);
  }
  int submitted = ::io_uring_submit_and_wait(ring, static_cast<unsigned>(queued));
  if (submitted < 0 || static_cast<std::size_t>(submitted) != queued) {
    // What was submitted must still complete before its buffers are reused.
    std::size_t pending = submitted > 0 ? static_cast<std::size_t>(submitted) : 0;
    for (std::size_t i = 0; i < pending; ++i) {
      io_uring_cqe* cqe = nullptr;
      if (::io_uring_wait_cqe(ring, &cqe) != 0) break;
      ::io_uring_cqe_seen(ring, cqe);
    }
    plain(dir, names, count, flags, mask, results, errors);
    return;
  }
  bool refused = false;
  for (std::size_t done = 0; done < queued; ++done) {
    io_uring_cqe* cqe = nullptr;
    if (::io_uring_wait_cqe(ring, &cqe) != 0) {
      // Nothing more will come; whatever is left is asked again one by one.
      refused = true;
      break;
    }
    std::size_t i = static_cast<std::size_t>(::io_uring_cqe_get_data64(cqe));
    int res = cqe->res;
    ::io_uring_cqe_seen(ring, cqe);
    if (i >= count) continue;
    // A kernel without the operation answers EINVAL (or EOPNOTSUPP), and
    // one that may not start its workers (a process limit) EAGAIN: the ring
    // is no use here.
    if (res == -EINVAL || res == -EOPNOTSUPP || res == -EAGAIN) refused = true;
    errors[i] = res < 0 ? -res : 0;
  }
  // Any other failure but a vanished entry is asked again plainly, whose
  // answer decides: a folder is marked unreadable only on the system's word.
  for (std::size_t i = 0; !refused && i < queued; ++i) {
    if (errors[i] != 0 && errors[i] != ENOENT) plain(dir, names + i, 1, flags, mask, results + i, errors + i);
  }
  if (refused) {
    ::io_uring_queue_exit(ring);
    delete ring_;
    ring_ = nullptr;
    plain(dir, names, count, flags, mask, results, errors);
    return;
  }
  if (queued < count) {
    plain(dir, names + queued, count - queued, flags, mask, results + queued, errors + queued);
  }
}

}  // namespace hsc::platform
