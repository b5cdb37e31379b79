// Live counters of a running scan, readable from any thread without a lock.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace hsc {

struct ScanProgress {
  std::atomic<std::uint64_t> files{0};        // file entries counted so far
  std::atomic<std::uint64_t> bytes{0};        // bytes of files and folder entries counted so far
  std::atomic<std::uint64_t> volume_used{0};  // set once when the scan is of a volume root
  // Stored with release after the tree's last change: a reader that loads it
  // with acquire and sees it set will find the tree complete.
  std::atomic<bool> finished{false};

  void mark_finished() {
    std::lock_guard lock(finish_mutex_);
    finished.store(true, std::memory_order_release);
    finish_signal_.notify_all();
  }

  // Sleeps for `period`, or less when the scan finishes meanwhile; gives
  // `finished`. Pollers use it so that a finished scan is never kept waiting.
  bool wait_finished_for(std::chrono::milliseconds period) {
    std::unique_lock lock(finish_mutex_);
    return finish_signal_.wait_for(lock, period,
                                   [this] { return finished.load(std::memory_order_acquire); });
  }

 private:
  std::mutex finish_mutex_;
  std::condition_variable finish_signal_;
};

}  // namespace hsc
