// Starting the program's own threads: a thread that cannot start is an
// internal failure, reported with what it was for.
#pragma once

#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include "fatal.h"
#include "platform/platform.h"

namespace hsc {

template <typename F>
std::thread spawn_thread(const char* what, F&& body) {
  try {
    return std::thread(std::forward<F>(body));
  } catch (const std::system_error& e) {
    fatal(std::string(what) + ": " + platform::error_text(e.code()));
  }
}

}  // namespace hsc
