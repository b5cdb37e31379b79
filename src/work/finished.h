// The end of a job that runs in the background: set once by the job, polled
// by whoever shows its progress.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace hsc {

class Finished {
 public:
  // Stored with release after the job's last change to its result: a reader
  // that sees it set also sees the whole result.
  void set() {
    std::lock_guard lock(mutex_);
    done_.store(true, std::memory_order_release);
    signal_.notify_all();
  }

  bool is_set() const { return done_.load(std::memory_order_acquire); }

  // Sleeps for `period`, or less when the job finishes meanwhile; gives
  // `is_set()`. A poller is never kept waiting by a finished job.
  bool wait_for(std::chrono::milliseconds period) {
    std::unique_lock lock(mutex_);
    return signal_.wait_for(lock, period, [this] { return is_set(); });
  }

 private:
  std::atomic<bool> done_{false};
  std::mutex mutex_;
  std::condition_variable signal_;
};

}  // namespace hsc
