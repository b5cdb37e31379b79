// The volume's layout from its boot sector, the runs that map an attribute's
// clusters, and the fixups that show whether a record was written whole:
// the encodings below a record's attributes.
#include <cstring>

#include "scan/file_table/little_endian.h"
#include "scan/file_table/ntfs_record.h"

namespace hsc::file_table {
namespace {

// Fixups protect every 512 bytes of a record, whatever the sector size.
constexpr std::uint32_t FIXUP_STRIDE = 512;
constexpr std::uint16_t RECORD_IN_USE = 0x0001;

bool is_power_of_two(std::uint64_t v) { return v != 0 && (v & (v - 1)) == 0; }

}  // namespace

std::optional<VolumeLayout> layout_from_boot_sector(std::span<const std::uint8_t> sector) {
  if (sector.size() < 512 || std::memcmp(sector.data() + 3, "NTFS    ", 8) != 0) return std::nullopt;
  if (sector[510] != 0x55 || sector[511] != 0xAA) return std::nullopt;
  VolumeLayout layout;
  layout.bytes_per_sector = u16(sector, 0x0B);
  // Sectors per cluster: a count up to 128, above that a negative power of two.
  std::uint8_t per_cluster = sector[0x0D];
  if (per_cluster > 0x80 && 256 - per_cluster > 12) return std::nullopt;
  std::uint64_t sectors = per_cluster <= 0x80 ? per_cluster : std::uint64_t{1} << (256 - per_cluster);
  std::uint64_t cluster = sectors * layout.bytes_per_sector;
  if (cluster > 0xFFFFFFFFull) return std::nullopt;
  layout.bytes_per_cluster = static_cast<std::uint32_t>(cluster);
  // Clusters per record: a count when positive, else the record size is 2^-n bytes.
  auto per_record = static_cast<std::int8_t>(sector[0x40]);
  std::uint64_t record = per_record > 0 ? cluster * static_cast<std::uint64_t>(per_record)
                                        : (per_record > -32 ? std::uint64_t{1} << -per_record : 0);
  if (record > 0xFFFFFFFFull) return std::nullopt;
  layout.bytes_per_record = static_cast<std::uint32_t>(record);
  std::uint64_t table_cluster = u64(sector, 0x30);
  if (cluster == 0 || table_cluster > (~std::uint64_t{0}) / cluster) return std::nullopt;
  layout.table_offset = table_cluster * cluster;
  // The sectors of the volume; the last, a copy of the boot sector, lies
  // beyond its last cluster.
  std::uint64_t sectors_in_volume = u64(sector, 0x28);
  if (sectors_in_volume > (~std::uint64_t{0} >> 1) / layout.bytes_per_sector) return std::nullopt;
  layout.volume_bytes = sectors_in_volume * layout.bytes_per_sector / cluster * cluster;
  if (!layout_is_sound(layout)) return std::nullopt;
  return layout;
}

bool layout_is_sound(const VolumeLayout& l) {
  return is_power_of_two(l.bytes_per_sector) && l.bytes_per_sector >= 256 && l.bytes_per_sector <= 4096 &&
         is_power_of_two(l.bytes_per_cluster) && l.bytes_per_cluster >= l.bytes_per_sector &&
         l.bytes_per_cluster <= 2 * 1024 * 1024 && is_power_of_two(l.bytes_per_record) &&
         l.bytes_per_record >= 1024 && l.bytes_per_record <= 65536 && l.bytes_per_record >= l.bytes_per_sector &&
         l.table_offset % l.bytes_per_cluster == 0 && l.table_offset < l.volume_bytes;
}

bool decode_runs(std::span<const std::uint8_t> pairs, std::uint64_t lowest_vcn, std::uint64_t highest_vcn,
                 std::vector<Run>& runs) {
  std::uint64_t vcn = lowest_vcn;
  std::int64_t lcn = 0;
  std::size_t pos = 0;
  while (pos < pairs.size() && pairs[pos] != 0) {
    unsigned length_size = pairs[pos] & 0x0F, offset_size = pairs[pos] >> 4;
    if (length_size == 0 || length_size > 8 || offset_size > 8) return false;
    if (pairs.size() - pos - 1 < length_size + offset_size) return false;
    ++pos;
    std::uint64_t length = 0;
    for (unsigned i = 0; i < length_size; ++i) length |= std::uint64_t{pairs[pos + i]} << (8 * i);
    pos += length_size;
    if (length == 0 || length > (std::uint64_t{1} << 48)) return false;
    Run run;
    run.vcn = vcn;
    run.length = length;
    if (offset_size == 0) {
      run.sparse = true;
    } else {
      std::uint64_t raw = 0;
      for (unsigned i = 0; i < offset_size; ++i) raw |= std::uint64_t{pairs[pos + i]} << (8 * i);
      if (offset_size < 8 && (raw >> (8 * offset_size - 1)) != 0) raw |= ~std::uint64_t{0} << (8 * offset_size);
      auto delta = static_cast<std::int64_t>(raw);
      // Cluster numbers stay far below 2^48; anything near the ends is damage.
      if (delta > (std::int64_t{1} << 48) || delta < -(std::int64_t{1} << 48)) return false;
      lcn += delta;
      if (lcn < 0 || lcn > (std::int64_t{1} << 48)) return false;
      run.lcn = static_cast<std::uint64_t>(lcn);
    }
    pos += offset_size;
    if (vcn > (std::uint64_t{1} << 50)) return false;
    vcn += length;
    runs.push_back(run);
  }
  // An empty attribute says its last cluster is -1, so the span is 0 clusters.
  return vcn == highest_vcn + 1;
}

RecordState apply_fixups(std::span<std::uint8_t> record, std::uint32_t) {
  std::span<const std::uint8_t> r = record;
  if (record.size() < FIXUP_STRIDE || record.size() % FIXUP_STRIDE != 0) return RecordState::Torn;
  if (std::memcmp(record.data(), "FILE", 4) != 0) {
    // A record never written is all zeros; anything else is damage.
    bool zero = u32(r, 0) == 0;
    return zero ? RecordState::Unused : RecordState::Torn;
  }
  if ((u16(r, 0x16) & RECORD_IN_USE) == 0) return RecordState::Unused;
  std::size_t usa = u16(r, 0x04), count = u16(r, 0x06);
  std::size_t blocks = record.size() / FIXUP_STRIDE;
  if (count != blocks + 1 || usa % 2 != 0 || usa < 0x28 || usa + 2 * count > FIXUP_STRIDE - 2) {
    return RecordState::Torn;
  }
  std::uint16_t check = u16(r, usa);
  for (std::size_t i = 1; i < count; ++i) {
    std::size_t end = i * FIXUP_STRIDE - 2;
    if (u16(r, end) != check) return RecordState::Torn;
    record[end] = record[usa + 2 * i];
    record[end + 1] = record[usa + 2 * i + 1];
  }
  return RecordState::InUse;
}

}  // namespace hsc::file_table
