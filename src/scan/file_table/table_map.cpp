#include "scan/file_table/table_map.h"

#include <algorithm>

namespace hsc::file_table {
namespace {

// An attribute list or a bitmap this large is damage, not a table.
constexpr std::uint64_t MAX_HELD = 16 * 1024 * 1024;
// More records than this is no table this reader will hold in memory.
constexpr std::uint64_t MAX_RECORDS = 0xFFFFFFF0u;
// A fragmented table lists each record that holds a part of its map;
// thousands of them is damage.
constexpr std::size_t MAX_MAP_RECORDS = 4096;

bool refuse(TableRefusal& refusal, Refusal reason, std::uint32_t record = NO_RECORD) {
  refusal = {reason, record};
  return false;
}

// The first record at or after `from` that the bitmap has in use; NO_RECORD
// when none.
std::uint64_t first_in_use(const std::vector<std::uint8_t>& bitmap, std::uint64_t from) {
  for (std::uint64_t byte = from / 8; byte < bitmap.size(); ++byte) {
    std::uint8_t bits = bitmap[byte];
    if (byte == from / 8) bits &= static_cast<std::uint8_t>(0xFF << (from % 8));
    for (unsigned bit = 0; bits != 0 && bit < 8; ++bit) {
      if ((bits >> bit) & 1) return byte * 8 + bit;
    }
  }
  return NO_RECORD;
}

// The table's copy of its first records must give its own record's sizes:
// a table whose record was cut would disagree with it. The copy is where
// record 1 says, and both are read at once, before a busy volume's table
// can grow.
bool matches_mirror(ByteSource& source, const VolumeLayout& layout, const RecordFacts& table, TableStats& stats,
                    TableRefusal& refusal) {
  std::vector<std::uint8_t> record(layout.bytes_per_record);
  RecordFacts facts;
  const Run* first = table.data_segments.front().runs.empty() ? nullptr : &table.data_segments.front().runs.front();
  if (first == nullptr || first->length * layout.bytes_per_cluster < 2 * std::uint64_t{layout.bytes_per_record}) {
    return refuse(refusal, Refusal::TableMap, RECORD_TABLE);
  }
  if (!source.read_at(layout.table_offset + layout.bytes_per_record, record.data(), record.size())) {
    return refuse(refusal, Refusal::Read, RECORD_MIRROR);
  }
  stats.bytes_read += record.size();
  if (apply_fixups(record, layout.bytes_per_sector) != RecordState::InUse || !parse_record(record, true, facts) ||
      facts.data_segments.empty() || facts.data_segments.front().runs.empty()) {
    return refuse(refusal, Refusal::Mirror, RECORD_MIRROR);
  }
  const Run copy = facts.data_segments.front().runs.front();
  if (copy.sparse || copy.length * layout.bytes_per_cluster < layout.bytes_per_record ||
      copy.lcn > (~std::uint64_t{0} >> 1) / layout.bytes_per_cluster) {
    return refuse(refusal, Refusal::Mirror, RECORD_MIRROR);
  }
  if (!source.read_at(copy.lcn * layout.bytes_per_cluster, record.data(), record.size())) {
    return refuse(refusal, Refusal::Read, RECORD_MIRROR);
  }
  stats.bytes_read += record.size();
  if (apply_fixups(record, layout.bytes_per_sector) != RecordState::InUse || !parse_record(record, false, facts) ||
      facts.base != 0 || !facts.has_data || facts.data_size != table.data_size ||
      facts.initialized_size != table.initialized_size || facts.allocated_size != table.allocated_size) {
    return refuse(refusal, Refusal::Mirror, RECORD_MIRROR);
  }
  return true;
}

}  // namespace

bool read_held(ByteSource& source, const VolumeLayout& layout, const HeldAttribute& held, std::uint64_t limit,
               std::vector<std::uint8_t>& out, TableStats& stats) {
  const std::uint64_t cluster = layout.bytes_per_cluster;
  if (held.size > limit) return false;
  std::uint64_t clusters = (held.size + cluster - 1) / cluster;
  out.assign(clusters * cluster, 0);
  std::uint64_t done = 0;
  for (const Run& run : held.runs) {
    if (done >= clusters) break;
    std::uint64_t take = std::min(run.length, clusters - done);
    if (!run.sparse) {
      if (run.lcn > (~std::uint64_t{0} >> 1) / cluster) return false;
      if (!source.read_at(run.lcn * cluster, out.data() + done * cluster, take * cluster)) return false;
      stats.bytes_read += take * cluster;
    }
    done += take;
  }
  if (done < clusters) return false;
  out.resize(held.size);
  return true;
}

bool map_table(ByteSource& source, const VolumeLayout& layout, TableMap& map, TableStats& stats,
               TableRefusal& refusal) {
  const std::uint32_t record_size = layout.bytes_per_record;
  const std::uint64_t cluster = layout.bytes_per_cluster;
  std::vector<std::uint8_t> record(record_size);
  RecordFacts facts;
  if (!source.read_at(layout.table_offset, record.data(), record_size)) return refuse(refusal, Refusal::Read);
  stats.bytes_read += record_size;
  if (apply_fixups(record, layout.bytes_per_sector) != RecordState::InUse ||
      !parse_record(record, true, facts) || facts.base != 0 || !facts.has_data || facts.data_segments.empty() ||
      !facts.has_bitmap) {
    return refuse(refusal, Refusal::TableRecord, RECORD_TABLE);
  }
  if (!matches_mirror(source, layout, facts, stats, refusal)) return false;
  std::vector<DataSegment> segments = std::move(facts.data_segments);
  const std::uint64_t table_size = std::min(facts.data_size, facts.initialized_size);
  const std::uint16_t table_sequence = facts.sequence;
  std::vector<std::uint8_t> bitmap = std::move(facts.bitmap);
  if (facts.bitmap_held.size != 0 && !read_held(source, layout, facts.bitmap_held, MAX_HELD, bitmap, stats)) {
    return refuse(refusal, Refusal::TableRecord, RECORD_TABLE);
  }

  // A fragmented table keeps the rest of its map in extension records, named
  // by its attribute list.
  if (facts.has_attribute_list) {
    std::vector<std::uint8_t> list = std::move(facts.attribute_list);
    if (!facts.attribute_list_runs.empty() &&
        !read_held(source, layout, {facts.attribute_list_runs, facts.attribute_list_size}, MAX_HELD, list, stats)) {
      return refuse(refusal, Refusal::AttributeList, RECORD_TABLE);
    }
    std::vector<AttributeListEntry> entries;
    if (!parse_attribute_list(list, entries)) return refuse(refusal, Refusal::AttributeList, RECORD_TABLE);
    std::vector<Run> known = segments.front().runs;
    std::vector<std::uint32_t> seen;
    for (const AttributeListEntry& e : entries) {
      if (e.type != ATTR_DATA || e.named || record_of(e.record) == RECORD_TABLE) continue;
      // Each extension record once.
      const std::uint32_t number = record_of(e.record);
      if (std::find(seen.begin(), seen.end(), number) != seen.end()) continue;
      if (seen.size() == MAX_MAP_RECORDS) return refuse(refusal, Refusal::TableMap, RECORD_TABLE);
      seen.push_back(number);
      // Where that record lies, by the part of the map known so far.
      std::uint64_t byte = std::uint64_t{number} * record_size;
      std::uint64_t vcn = byte / cluster, within = byte % cluster;
      const Run* run = nullptr;
      for (const Run& r : known) {
        if (vcn >= r.vcn && vcn - r.vcn < r.length) run = &r;
      }
      if (run == nullptr || run->sparse) return refuse(refusal, Refusal::TableMap, number);
      std::uint64_t offset = (run->lcn + (vcn - run->vcn)) * cluster + within;
      if (!source.read_at(offset, record.data(), record_size)) return refuse(refusal, Refusal::Read, number);
      stats.bytes_read += record_size;
      if (apply_fixups(record, layout.bytes_per_sector) != RecordState::InUse) {
        return refuse(refusal, Refusal::Torn, number);
      }
      if (!parse_record(record, true, facts) || record_of(facts.base) != RECORD_TABLE ||
          sequence_of(facts.base) != table_sequence) {
        return refuse(refusal, Refusal::TableMap, number);
      }
      for (auto& s : facts.data_segments) segments.push_back(std::move(s));
    }
  }

  // The segments must map the table from its first cluster on, without gaps.
  std::sort(segments.begin(), segments.end(),
            [](const DataSegment& a, const DataSegment& b) { return a.lowest_vcn < b.lowest_vcn; });
  std::uint64_t next_vcn = 0;
  for (const DataSegment& s : segments) {
    if (s.lowest_vcn != next_vcn) return refuse(refusal, Refusal::TableMap, RECORD_TABLE);
    for (const Run& r : s.runs) {
      if (r.sparse) return refuse(refusal, Refusal::TableMap, RECORD_TABLE);
      map.runs.push_back(r);
    }
    next_vcn = s.highest_vcn + 1;
  }
  if (next_vcn == 0 || next_vcn > (~std::uint64_t{0}) / cluster || table_size > next_vcn * cluster) {
    return refuse(refusal, Refusal::TableMap, RECORD_TABLE);
  }
  map.count = table_size / record_size;
  if (map.count <= RECORD_UPCASE) return refuse(refusal, Refusal::TableMap, RECORD_TABLE);
  if (map.count > MAX_RECORDS) return refuse(refusal, Refusal::TooManyRecords, RECORD_TABLE);
  // Records the bitmap has in use lie within the table: a table whose
  // sizes were cut short would leave them out unseen.
  std::uint64_t beyond = first_in_use(bitmap, map.count);
  if (beyond != NO_RECORD) {
    return refuse(refusal, Refusal::Bitmap, beyond > MAX_RECORDS ? NO_RECORD : static_cast<std::uint32_t>(beyond));
  }
  return true;
}

}  // namespace hsc::file_table
