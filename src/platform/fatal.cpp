/*
 * Ends the process with one line on standard error, whether called directly, from a failed `new`
 * or from `std::terminate`.
 */
#include "platform/fatal.h"

#include <exception>
#include <new>
#include <string>

#include "platform/platform.h"

namespace hsc {

void fatal(std::string_view message) {
  std::string text = "hoardscanner: internal error: ";
  text.append(message);
  text.push_back('\n');
  platform::write_stderr(text);
  platform::exit_now(FATAL_STATUS);
}

namespace {

[[noreturn]] void out_of_memory() {
  // No allocation here: the message is a constant.
  platform::write_stderr("hoardscanner: internal error: out of memory\n");
  platform::exit_now(FATAL_STATUS);
}

[[noreturn]] void on_terminate() {
  std::exception_ptr current = std::current_exception();
  if (current) {
    try {
      std::rethrow_exception(current);
    } catch (const std::bad_alloc&) {
      // `fatal` builds a string, an allocation that could fail again when memory has run out.
      out_of_memory();
    } catch (const std::exception& e) {
      fatal(e.what());
    } catch (...) {
    }
  }
  // Reached with no exception in flight, or with one not derived from std::exception.
  fatal("unexpected termination");
}

}  // namespace

void install_fatal_handlers() {
  std::set_new_handler(out_of_memory);
  std::set_terminate(on_terminate);
}

}  // namespace hsc
