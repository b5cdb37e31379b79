// Each entry its own statx: the build without io_uring.
#include "platform/posix/statx_batch.h"

#include <fcntl.h>

#include <cerrno>

namespace hsc::platform {

struct StatxBatch::Ring {};

StatxBatch::StatxBatch() = default;
StatxBatch::~StatxBatch() = default;

void StatxBatch::run(int dir, const char* const* names, std::size_t count, int flags, unsigned mask,
                     struct statx* results, int* errors) {
  for (std::size_t i = 0; i < count; ++i) {
    errors[i] = ::statx(dir, names[i], flags, mask, &results[i]) == 0 ? 0 : errno;
  }
}

}  // namespace hsc::platform
