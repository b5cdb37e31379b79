// Saved scans and exports from anywhere: any bytes, gzip-compressed or not,
// go through the reader, and whatever it accepts must be a sound tree (every
// folder's end within the tree, sizes that add up, each file of several
// names counted once) that writes out and reads back the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "frontend/model/export_format.h"
#include "frontend/model/gzip.h"

using namespace hsc::app;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  std::string error;
  read_export_facts(bytes, error);
  std::optional<LoadedScan> scan = read_export(bytes, error);
  if (!scan) {
    if (error.empty()) std::abort();
    return 0;
  }
  const HeldTree& t = scan->tree;
  for (std::uint32_t i = 0; i < t.count(); ++i) {
    const HeldTree::Node& n = t.node(i);
    if (n.end <= i || n.end > t.count()) std::abort();
    std::uint64_t children = 0;
    // A further name of a file adds nothing: the bytes are its first name's.
    for (std::uint32_t c = i + 1; c < n.end; c = t.node(c).end) {
      if ((t.node(c).flags & NODE_LINK) == 0) children += t.node(c).size;
    }
    if (children > n.size || n.size > EXPORT_MAX_SIZE) std::abort();
  }
  std::string again = export_json(t, scan->facts.time);
  std::optional<LoadedScan> back = read_export(gzip_bytes(again, 1), error);
  if (!back || back->tree.count() != t.count() || back->tree.node(0).size != t.node(0).size) std::abort();
  return 0;
}
