// Process entry on POSIX: the arguments arrive as bytes and stay bytes.
#include <signal.h>

#include <string>
#include <vector>

#include "frontend/app.h"

int main(int argc, char** argv) {
  // A reader that goes away must not kill us: writes then fail quietly.
  ::signal(SIGPIPE, SIG_IGN);
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  return hsc::app::run_app(args);
}
