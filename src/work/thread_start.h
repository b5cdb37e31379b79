// Starting the program's own threads: a thread that cannot start is an
// internal failure, reported with what it was for.
#pragma once

#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "platform/fatal.h"
#include "platform/platform.h"

namespace hsc {

// A thread running `body`, or nothing when the system refuses one (a limit on
// threads reached), for work that can go on without it.
template <typename F>
std::optional<std::thread> try_spawn_thread(F&& body) {
  try {
    return std::thread(std::forward<F>(body));
  } catch (const std::system_error&) {
    return std::nullopt;
  }
}

template <typename F>
std::thread spawn_thread(const char* what, F&& body) {
  try {
    return std::thread(std::forward<F>(body));
  } catch (const std::system_error& e) {
    fatal(std::string(what) + ": " + platform::error_text(e.code()));
  }
}

// Starts up to `count` threads (at least one) that each run `body`. Where the
// system refuses a thread, the work goes on with those already running; only
// a refusal of the first is an internal failure.
template <typename F>
std::vector<std::thread> spawn_threads(const char* what, std::size_t count, const F& body) {
  std::vector<std::thread> threads;
  threads.reserve(count == 0 ? 1 : count);
  threads.push_back(spawn_thread(what, body));
  while (threads.size() < count) {
    std::optional<std::thread> thread = try_spawn_thread(body);
    if (!thread) break;
    threads.push_back(std::move(*thread));
  }
  return threads;
}

}  // namespace hsc
