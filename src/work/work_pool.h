// A pool of workers over a first-in-first-out queue whose items make more
// items: the scan's folders and the duplicate walk's folders. Each worker
// takes an item, handles it without the lock, then queues what it found.
// `busy` counts items taken whose findings are not yet queued, so an empty
// queue with nothing busy means all the work is done.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "work/thread_start.h"

namespace hsc {

// Runs `handle(state, item, found)` for `first` and every item found after
// it, on up to `workers` threads (at least one), and returns when all are
// done. Each thread has a `State` of its own, default-constructed, for the
// buffers it reuses from item to item; `found` is empty on every call.
template <typename State, typename Item, typename Handle>
void run_work_pool(Item first, std::size_t workers, const char* what, const Handle& handle) {
  std::mutex mutex;
  std::condition_variable wake;
  std::deque<Item> items;
  std::size_t busy = 0;
  items.push_back(std::move(first));

  auto worker = [&] {
    State state;
    std::vector<Item> found;
    std::unique_lock lock(mutex);
    for (;;) {
      wake.wait(lock, [&] { return !items.empty() || busy == 0; });
      if (items.empty()) return;
      Item item = std::move(items.front());
      items.pop_front();
      ++busy;
      lock.unlock();

      found.clear();
      handle(state, std::move(item), found);

      lock.lock();
      for (Item& more : found) items.push_back(std::move(more));
      --busy;
      // Wake as many idle workers as there is new work, or all of them when
      // the work is done; waking all of them for every item costs more
      // context switches than the items themselves on a small machine.
      if (items.empty() && busy == 0) {
        wake.notify_all();
      } else {
        for (std::size_t i = 0; i < found.size(); ++i) wake.notify_one();
      }
    }
  };
  std::vector<std::thread> threads = spawn_threads(what, workers, worker);
  for (std::thread& thread : threads) thread.join();
}

}  // namespace hsc
