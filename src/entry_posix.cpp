// Process entry on POSIX: the arguments arrive as bytes and stay bytes.
#include <signal.h>

#include <vector>

#include "app.h"
#include "platform/platform.h"

int main(int argc, char** argv) {
  // A reader that goes away must not kill us: writes then fail and are ignored.
  ::signal(SIGPIPE, SIG_IGN);
  hsc::install_fatal_handlers();
  std::vector<hsc::platform::NativePath> args;
  args.reserve(argc > 0 ? static_cast<std::size_t>(argc - 1) : 0);
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  return static_cast<int>(hsc::run_program(args));
}
