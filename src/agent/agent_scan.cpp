#include "agent/agent_scan.h"

#include <chrono>
#include <shared_mutex>
#include <vector>

#include "agent/records.h"
#include "scan/scanner.h"

namespace hsc {
namespace {

constexpr auto PROGRESS_PERIOD = std::chrono::milliseconds(300);

}  // namespace

std::uint32_t agent_scan(const platform::NativePath& path) {
  ScanHandle scan = start_scan(path, platform::to_text(path));
  ScanProgress& progress = *scan.progress;
  RecordWriter out;

  // The flag is read before the counters, so the record written after the
  // scan was seen finished carries its final counts.
  for (;;) {
    bool finished = progress.finished.is_set();
    out.begin('P')
        .number(progress.files.load(std::memory_order_relaxed))
        .number(progress.bytes.load(std::memory_order_relaxed))
        .number(progress.volume_used.load(std::memory_order_relaxed))
        .end();
    out.flush();
    if (finished) break;
    progress.finished.wait_for(PROGRESS_PERIOD);
  }

  // Every node, parents before children, each folder's children in the order
  // the scan added them. The child chain runs newest first and the stack
  // gives back the last pushed first, so pushing in chain order does it.
  std::shared_lock lock(scan.tree->lock);
  const ScanTree& tree = scan.tree->tree;
  struct Pending {
    std::uint32_t index;
    std::uint64_t depth;
  };
  std::vector<Pending> stack{{tree.root(), 0}};
  while (!stack.empty()) {
    Pending item = stack.back();
    stack.pop_back();
    const ScanNode& node = tree.node(item.index);
    out.begin('N')
        .number(item.depth)
        .letter(kind_letter(node.kind))
        .number(static_cast<std::uint64_t>(node.size))
        .number(node.files)
        .number(node.flags)
        .text(tree.name(node))
        .end();
    for (std::uint32_t c = node.first_child; c != NO_NODE; c = tree.node(c).next_sibling) {
      stack.push_back({c, item.depth + 1});
    }
  }
  out.flush();
  return 0;
}

}  // namespace hsc
