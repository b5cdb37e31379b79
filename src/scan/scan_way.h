// Which way the scan of a whole volume went: its file table read in one
// pass, or its folders walked, and why. The progress carries it packed in
// one number, so that any thread may read it without a lock.
#pragma once

#include <cstdint>
#include <string>

#include "platform/platform.h"
#include "scan/file_table/refusal.h"

namespace hsc {

struct ScanWay {
  bool known = false;  // false until a scan of a volume root has chosen
  bool table = false;  // the file table was read
  // Why not, when the folders were walked: the volume could not be opened
  // whole, or its table was refused.
  platform::WholeVolume volume = platform::WholeVolume::Opened;
  file_table::TableRefusal refusal;

  static ScanWay read_table() { return {true, true, platform::WholeVolume::Opened, {}}; }
  static ScanWay walked(platform::WholeVolume why) { return {true, false, why, {}}; }
  static ScanWay walked(file_table::TableRefusal why) { return {true, false, platform::WholeVolume::Opened, why}; }
};

// "read the file table", or "walked the folders: " and the reason, with the
// record that showed it when one did; empty when not known.
std::string scan_way_text(const ScanWay& way);

// The way in one number and back; 0 is not known.
std::uint64_t pack_scan_way(const ScanWay& way);
ScanWay unpack_scan_way(std::uint64_t packed);

}  // namespace hsc
