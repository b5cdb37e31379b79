// Reads `hoardscanner --agent entries <tree>` from standard input into the
// window's model, as the window does, and prints the time from the first
// byte to the finished model, the bytes it holds per node and the time to
// lay out a folder scanned again in its place (with --splice).
//   hoardscanner --agent entries TREE | hsc-model-bench [--splice]
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <string_view>

#include "frontend/agent_client/records.h"
#include "frontend/model/entry_reader.h"
#include "frontend/model/tree_splice.h"

int main(int argc, char** argv) {
  const bool splice = argc > 1 && std::string_view(argv[1]) == "--splice";
  using Clock = std::chrono::steady_clock;
  hsc::app::EntryReader reader;
  hsc::app::LineSplitter splitter;
  std::string stream;
  std::string buffer(1 << 20, '\0');
  Clock::time_point first{};
  for (;;) {
    ssize_t got = ::read(0, buffer.data(), buffer.size());
    if (got <= 0) break;
    if (first == Clock::time_point{}) first = Clock::now();
    stream.append(buffer.data(), static_cast<std::size_t>(got));
    splitter.take(stream, [&](std::string_view line) { reader.take(line); });
  }
  Clock::time_point read = Clock::now();
  std::optional<hsc::app::HeldTree> tree = reader.finish();
  Clock::time_point done = Clock::now();
  if (!tree) {
    std::fprintf(stderr, "model-bench: %s\n", reader.error().c_str());
    return 1;
  }
  auto ms = [](Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); };
  std::printf("nodes %u, held %.1f bytes per node (names included)\n", tree->count(),
              static_cast<double>(tree->held_bytes()) / tree->count());
  std::printf("stream read in %.0f ms from its first byte; laid out in %.0f ms after its end\n", ms(read - first),
              ms(done - read));
  if (!splice) return 0;
  // A folder below the root scanned again (here: found to hold the whole
  // tree once more), and the whole model laid out anew.
  const hsc::app::HeldTree fresh = *tree;
  std::string error;
  Clock::time_point start = Clock::now();
  std::optional<hsc::app::HeldTree> spliced = hsc::app::splice_subtree(*tree, 1, fresh, error);
  std::printf("a folder put in place again in %.0f ms\n", ms(Clock::now() - start));
  return spliced ? 0 : 1;
}
