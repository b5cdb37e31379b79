/*
 * Turns the way a volume scan went into a short text for people, and into one 64-bit number and
 * back for the shared progress.
 */
#include "scan/scan_way.h"

namespace hsc {
namespace {

// The return after the switch serves values that match no enumerator, which `unpack_scan_way` can
// produce because it casts whatever byte it finds.
std::string_view volume_text(platform::WholeVolume why) {
  switch (why) {
    case platform::WholeVolume::Opened: return "the volume was opened";
    case platform::WholeVolume::NotHere: return "this system reads no file table";
    case platform::WholeVolume::NotLocal: return "not a local drive";
    case platform::WholeVolume::NotNtfs: return "not an NTFS volume";
    case platform::WholeVolume::NotAllowed: return "no right to read the volume whole";
    case platform::WholeVolume::NoLayout: return "the volume does not say where its file table is";
  }
  return "the volume cannot be read whole";
}

}  // namespace

std::string scan_way_text(const ScanWay& way) {
  if (!way.known) return {};
  if (way.table) return "read the file table";
  std::string text = "walked the folders: ";
  // The refusal counts only once the volume was opened; before that there was no table to refuse.
  if (way.volume != platform::WholeVolume::Opened) {
    text += volume_text(way.volume);
    return text;
  }
  text += file_table::refusal_text(way.refusal.reason);
  if (way.refusal.record != file_table::NO_RECORD) text += ", record " + std::to_string(way.refusal.record);
  return text;
}

// Bit 63 known, bit 62 the table, then a byte for each reason, and the
// record in the low 32 bits.
std::uint64_t pack_scan_way(const ScanWay& way) {
  if (!way.known) return 0;
  // Each field is widened before its shift, since shifting a 32-bit int that far is undefined. Bit
  // 63 keeps every known way distinct from 0: the top four bits are 0xC for a table read and 0x8
  // for a walk.
  return (std::uint64_t{1} << 63) | (std::uint64_t{way.table} << 62) |
         (std::uint64_t{static_cast<std::uint8_t>(way.volume)} << 48) |
         (std::uint64_t{static_cast<std::uint8_t>(way.refusal.reason)} << 40) | way.refusal.record;
}

ScanWay unpack_scan_way(std::uint64_t packed) {
  ScanWay way;
  if ((packed >> 63) == 0) return way;
  way.known = true;
  way.table = ((packed >> 62) & 1) != 0;
  way.volume = static_cast<platform::WholeVolume>((packed >> 48) & 0xFF);
  way.refusal.reason = static_cast<file_table::Refusal>((packed >> 40) & 0xFF);
  way.refusal.record = static_cast<std::uint32_t>(packed);
  return way;
}

}  // namespace hsc
