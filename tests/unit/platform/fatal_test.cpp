/*
 * Runs failures in death-test child processes and checks that each exits with status 101 and
 * prints its cause after a common prefix.
 */
#include "platform/fatal.h"

#include <gtest/gtest.h>

#include <new>
#include <stdexcept>
#include <thread>
#include <vector>

namespace hsc {
namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool SANITIZED = true;
#else
constexpr bool SANITIZED = false;
#endif

TEST(FatalDeathTest, InternalFailuresEndWithStatus101FromAnyThread) {
  EXPECT_EXIT(fatal("broken invariant"), ::testing::ExitedWithCode(101),
              "^hoardscanner: internal error: broken invariant\n$");
  // The exception leaves the thread's function uncaught, so std::terminate runs on the worker and
  // join never returns normally.
  EXPECT_EXIT(
      {
        install_fatal_handlers();
        std::thread([] { throw std::runtime_error("a worker failed"); }).join();
      },
      ::testing::ExitedWithCode(101), "hoardscanner: internal error: a worker failed");
}

TEST(FatalDeathTest, RunningOutOfMemoryEndsTheSameWay) {
  // The sanitizers' allocators report such a request themselves.
  if (SANITIZED) GTEST_SKIP() << "the sanitizer's allocator answers first";
  // A request of 2^62 chars is still below the vector's max_size, so the allocator is asked and
  // fails, instead of the vector throwing length_error.
  EXPECT_EXIT(
      {
        install_fatal_handlers();
        volatile std::size_t huge = std::size_t{1} << 62;
        std::vector<char> v(huge);
        v[0] = 1;
      },
      ::testing::ExitedWithCode(101), "hoardscanner: internal error: out of memory");
}

}  // namespace
}  // namespace hsc
