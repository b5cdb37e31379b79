/*
 * Turns the records of a master file table into folder listings, or into a refusal that says why
 * not. A volume read finds the table's runs, feeds the records in number order to one
 * TableBuilder, and then reads the lists and tags kept outside them, which are known only once the
 * records are in. The builder carries the state between these steps, and its refusal is what the
 * caller gets when one fails. The totals are checked and the upper case table is loaded before
 * finish makes the table. Records given in memory take the same path without the outside reads.
 */
#include "scan/file_table/file_table.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "scan/file_table/little_endian.h"
#include "scan/file_table/table_builder.h"
#include "scan/file_table/table_map.h"

namespace hsc::file_table {
namespace {

constexpr std::uint64_t UPCASE_BYTES = 65536 * 2;
// The attribute lists held outside their records, all together: more is
// damage, not a table.
constexpr std::uint64_t MAX_OUTSIDE_LISTS = 256 * 1024 * 1024;

// Leaves the stats in place, so a refused read still tells how far it got. The refusal comes by
// value because a caller may pass the one inside `read`, and `read` is moved from afterwards.
TableRead refused(TableRead& read, TableRefusal refusal) {
  read.table.reset();
  read.refusal = refusal;
  return std::move(read);
}

// One sequential pass over the table through one buffer. A record may
// straddle two runs, so bytes gather in `record` when they must.
bool read_records(ByteSource& source, const VolumeLayout& layout, const TableMap& map, TableBuilder& builder,
                  TableStats& stats) {
  const std::uint32_t record_size = layout.bytes_per_record;
  const std::uint64_t cluster = layout.bytes_per_cluster;
  std::vector<std::uint8_t> record(record_size);
  std::size_t chunk_size = std::max<std::size_t>(TABLE_READ_SIZE, record_size);
  // The buffer is a whole number of clusters, so rounding a read up to clusters can never overrun
  // it.
  chunk_size -= chunk_size % cluster == 0 ? 0 : chunk_size % cluster;
  if (chunk_size == 0) chunk_size = cluster;
  auto buffer = std::make_unique_for_overwrite<std::uint8_t[]>(chunk_size);
  std::uint64_t total = map.count * record_size, done = 0;
  std::size_t partial = 0;
  std::uint32_t number = 0;
  for (const Run& r : map.runs) {
    if (done >= total) break;
    if (r.lcn > (~std::uint64_t{0} >> 1) / cluster) return builder.fail(Refusal::TableMap, RECORD_TABLE);
    std::uint64_t at = r.lcn * cluster;
    std::uint64_t left = std::min(r.length * cluster, total - done);
    // Reads stay whole clusters even when the table ends within one.
    while (left > 0) {
      std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(left, chunk_size));
      // With 4096-byte clusters and 5120 bytes left, 8192 are read, but only the first 5120 are
      // taken as records.
      std::size_t read = (want + cluster - 1) / cluster * cluster;
      if (read > chunk_size) read = chunk_size;
      if (!source.read_at(at, buffer.get(), read)) return builder.fail(Refusal::Read, number);
      stats.bytes_read += read;
      std::size_t pos = 0;
      while (pos < want) {
        // A whole record is passed in place without a copy, but only when no piece is waiting:
        // otherwise these bytes are the rest of that record.
        if (partial == 0 && want - pos >= record_size) {
          if (!builder.add(number++, std::span<std::uint8_t>(buffer.get() + pos, record_size))) return false;
          pos += record_size;
          continue;
        }
        // With 4096-byte records and 1024-byte clusters, a run of 3 clusters leaves 3072 bytes
        // here, and the next run gives the last 1024.
        std::size_t take = std::min<std::size_t>(record_size - partial, want - pos);
        std::memcpy(record.data() + partial, buffer.get() + pos, take);
        partial += take;
        pos += take;
        if (partial == record_size) {
          if (!builder.add(number++, record)) return false;
          partial = 0;
        }
      }
      at += want;
      left -= want;
      done += want;
    }
  }
  // Runs that end before the counted records do, even within one, leave the number short.
  if (number != map.count) return builder.fail(Refusal::TableMap, RECORD_TABLE);
  return true;
}

// What the records left to read elsewhere: attribute lists and the tags of
// reparse data held outside their records.
bool read_outside(ByteSource& source, const VolumeLayout& layout, TableBuilder& builder, TableStats& stats) {
  std::vector<std::uint8_t> bytes;
  std::uint64_t budget = MAX_OUTSIDE_LISTS;
  for (const TableBuilder::OutsideList& list : builder.outside_lists()) {
    if (!read_held(source, layout, list.held, budget, bytes, stats)) {
      return builder.fail(Refusal::AttributeList, list.base);
    }
    // Relies on read_held having refused a list larger than what is left; otherwise this would
    // wrap.
    budget -= list.held.size;
    if (!builder.add_list(list.base, bytes)) return false;
  }
  // In order on the disk, one sector each.
  auto& tags = builder.outside_tags();
  std::sort(tags.begin(), tags.end(), [](const auto& a, const auto& b) { return a.cluster < b.cluster; });
  bytes.resize(layout.bytes_per_sector);
  for (const TableBuilder::OutsideTag& t : tags) {
    if (t.cluster > (~std::uint64_t{0} >> 1) / layout.bytes_per_cluster ||
        !source.read_at(t.cluster * layout.bytes_per_cluster, bytes.data(), bytes.size())) {
      return builder.fail(Refusal::Read, t.owner);
    }
    stats.bytes_read += bytes.size();
    builder.set_reparse_tag(t.owner, u32(bytes, 0));
  }
  return true;
}

}  // namespace

// Entries of one folder lie together: with first_child_ {0, 2, 2, 5}, folder 0 has entries 0 and
// 1, folder 1 none, folder 2 entries 2 to 4. The sum is made in size_t so that the largest record
// number does not wrap to 0.
std::span<const TableEntry> FileTable::children(std::uint32_t folder) const {
  if (folder + std::size_t{1} >= first_child_.size()) return {};
  return std::span<const TableEntry>(entries_).subspan(first_child_[folder],
                                                      first_child_[folder + 1] - first_child_[folder]);
}

TableRead read_file_table(ByteSource& source, const VolumeLayout& layout, std::uint64_t volume_used) {
  TableRead read;
  // Must come first, as the later steps divide by the cluster size.
  if (!layout_is_sound(layout)) return refused(read, {Refusal::Layout, NO_RECORD});
  TableMap map;
  if (!map_table(source, layout, map, read.stats, read.refusal)) return refused(read, read.refusal);

  TableBuilder builder(map.count, layout.volume_bytes);
  if (!read_records(source, layout, map, builder, read.stats) || !read_outside(source, layout, builder, read.stats)) {
    return refused(read, builder.refusal());
  }
  // What the table holds must fit the volume, and explain most of what the
  // volume uses.
  const std::uint64_t held = builder.held_bytes();
  read.stats.held_bytes = held;
  if (held > layout.volume_bytes) return refused(read, {Refusal::MoreThanVolume, NO_RECORD});
  // Dividing first keeps the product from overflowing: for 1000 bytes used the least accepted is
  // 125 * 7 = 875.
  if (volume_used != 0 && held < volume_used / EXPLAINED_OF * EXPLAINED_PARTS) {
    return refused(read, {Refusal::ExplainsTooLittle, NO_RECORD});
  }

  // The folders' indexes order names by the volume's own upper case table.
  std::vector<std::uint8_t> upcase_bytes;
  if (!read_held(source, layout, {builder.upcase_runs(), UPCASE_BYTES}, UPCASE_BYTES, upcase_bytes, read.stats)) {
    return refused(read, {Refusal::UpperCase, RECORD_UPCASE});
  }
  std::vector<char16_t> upcase(65536);
  for (std::size_t i = 0; i < upcase.size(); ++i) {
    upcase[i] = static_cast<char16_t>(upcase_bytes[2 * i] | (upcase_bytes[2 * i + 1] << 8));
  }
  read.stats.records = map.count;
  read.table = builder.finish(upcase);
  if (!read.table) return refused(read, builder.refusal());
  return read;
}

TableRead file_table_from_records(std::span<std::uint8_t> records, std::uint32_t bytes_per_record,
                                  std::uint64_t volume_bytes) {
  TableRead read;
  if (bytes_per_record < 1024 || bytes_per_record % 512 != 0) return refused(read, {Refusal::Layout, NO_RECORD});
  // Bytes after the last whole record are ignored: 10500 bytes at 1024 each make 10 records.
  std::size_t count = records.size() / bytes_per_record;
  if (count <= RECORD_ROOT) return refused(read, {Refusal::TableMap, NO_RECORD});
  TableBuilder builder(count, volume_bytes);
  for (std::size_t i = 0; i < count; ++i) {
    if (!builder.add(static_cast<std::uint32_t>(i), records.subspan(i * bytes_per_record, bytes_per_record))) {
      return refused(read, builder.refusal());
    }
  }
  // With no volume, a list held outside its record cannot be read.
  if (!builder.outside_lists().empty()) return refused(read, {Refusal::AttributeList, builder.outside_lists()[0].base});
  read.stats.records = count;
  read.stats.held_bytes = builder.held_bytes();
  read.table = builder.finish({});
  if (!read.table) return refused(read, builder.refusal());
  return read;
}

}  // namespace hsc::file_table
