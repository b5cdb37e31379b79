// Live counters of a running scan, readable from any thread without a lock.
#pragma once

#include <atomic>
#include <cstdint>

#include "work/finished.h"

namespace hsc {

struct ScanProgress {
  std::atomic<std::uint64_t> files{0};        // file entries counted so far
  std::atomic<std::uint64_t> bytes{0};        // bytes of files and folder entries counted so far
  std::atomic<std::uint64_t> volume_used{0};  // set once when the scan is of a volume root
  // Which way a scan of a volume root went (`pack_scan_way`), once chosen.
  std::atomic<std::uint64_t> way{0};
  // Set after the tree's last change: a reader that sees it set will find
  // the tree complete.
  Finished finished;
};

}  // namespace hsc
