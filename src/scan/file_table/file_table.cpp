/*
 * Rebuilds a volume's folder tree from its file records. read_file_table decodes the table's own
 * record to learn where its clusters lie, reads them in order and hands each record to a
 * TableBuilder, which gathers sizes, attributes and names. Only finish, called once after the last
 * record, can join extension records to their files, check each name's parent and lay the names
 * out per folder, since a record may refer to one that comes later. file_table_from_records feeds
 * the same builder from memory. Damage found on the way yields no table at all.
 */
#include "scan/file_table/file_table.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace hsc::file_table {
namespace {

constexpr std::uint32_t RECORD_EXTEND = 11;
constexpr std::uint32_t ATTRIBUTE_DIRECTORY = 0x10;
constexpr std::uint32_t ATTRIBUTE_REPARSE_POINT = 0x400;
constexpr std::uint64_t UPCASE_BYTES = 65536 * 2;
// More records than this is no table this reader will hold in memory.
constexpr std::uint64_t MAX_RECORDS = 0xFFFFFFF0u;
// An attribute list this large is damage, not a table.
constexpr std::uint64_t MAX_ATTRIBUTE_LIST = 16 * 1024 * 1024;

// One name as its record gave it. The parent is only a claim here: its sequence is kept so that
// finish can tell whether that folder record has been reused since.
struct Name {
  std::uint32_t child = 0;
  std::uint32_t parent = 0;
  std::uint16_t parent_sequence = 0;
  std::uint16_t length = 0;
  std::uint32_t offset = 0;
};

// Reads clusters of a non-resident attribute into `out`, `size` bytes of them.
bool read_runs(ByteSource& source, const VolumeLayout& layout, const std::vector<Run>& runs, std::uint64_t size,
               std::vector<std::uint8_t>& out, TableStats& stats) {
  std::uint64_t cluster = layout.bytes_per_cluster;
  // Whole clusters are read and the surplus cut off at the end: 5000 bytes in 4096-byte clusters
  // take 2 clusters, 8192 bytes, then shrink to 5000.
  std::uint64_t clusters = (size + cluster - 1) / cluster;
  if (size > MAX_ATTRIBUTE_LIST) return false;
  // Filled with zeros first, because a sparse run has no clusters to read and must come out as
  // zeros.
  out.assign(clusters * cluster, 0);
  std::uint64_t done = 0;
  for (const Run& run : runs) {
    if (done >= clusters) break;
    std::uint64_t take = std::min(run.length, clusters - done);
    if (!run.sparse) {
      // Keeps the byte offset below 2^63, so the product cannot wrap round to some other place on
      // the volume.
      if (run.lcn > (~std::uint64_t{0} >> 1) / cluster) return false;
      if (!source.read_at(run.lcn * cluster, out.data() + done * cluster, take * cluster)) return false;
      stats.bytes_read += take * cluster;
    }
    done += take;
  }
  if (done < clusters) return false;
  out.resize(size);
  return true;
}

}  // namespace

// Slices entries_ by the two offsets around the folder. A record that is no folder has equal
// offsets and so an empty span. The sum is made in size_t, which on 64-bit builds keeps the
// largest 32-bit number from wrapping to 0 and passing the check.
std::span<const TableEntry> FileTable::children(std::uint32_t folder) const {
  if (folder + std::size_t{1} >= first_child_.size()) return {};
  return std::span<const TableEntry>(entries_).subspan(first_child_[folder],
                                                      first_child_[folder + 1] - first_child_[folder]);
}

// Gathers records one by one, then checks and indexes them.
class TableBuilder {
 public:
  // Memory grows with the records read, never with what a damaged table
  // claims to hold.
  explicit TableBuilder(std::uint64_t expected) {
    // A guess, not a limit: expected is capped at 1048576 here, and add grows the vector past that
    // as records really arrive.
    table_.files_.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(expected, 1u << 20)));
  }

  // False when the record is torn or does not hold together.
  bool add(std::uint32_t number, std::span<std::uint8_t> record) {
    // Every record gets a slot, even an unused one, whose state stays 0; record numbers therefore
    // index files_ directly.
    if (number >= table_.files_.size()) table_.files_.resize(std::size_t{number} + 1);
    RecordState state = apply_fixups(record, 512);
    if (state == RecordState::Unused) return true;
    if (state == RecordState::Torn) return false;
    bool want_layout = number == RECORD_UPCASE;
    if (!parse_record(record, want_layout, facts_)) return false;
    if (number == RECORD_UPCASE && !facts_.data_segments.empty()) upcase_runs_ = facts_.data_segments.front().runs;

    if (facts_.base == 0) {
      TableFile& own = table_.files_[number];
      own.sequence = facts_.sequence;
      own.state |= FILE_IN_USE | FILE_BASE;
      if (facts_.directory) own.state |= FILE_DIRECTORY;
      if (!merge(number, facts_.has_standard_information, facts_.attributes, facts_.has_data, facts_.data_size,
                 facts_.allocated_size, facts_.has_reparse_point, facts_.reparse_tag)) {
        return false;
      }
    } else {
      // Merged once every record is in, since the base may come later.
      extensions_.push_back({record_of(facts_.base), sequence_of(facts_.base), facts_.has_standard_information,
                             facts_.attributes, facts_.has_data, facts_.data_size, facts_.allocated_size,
                             facts_.has_reparse_point, facts_.reparse_tag});
    }
    // Names in an extension record belong to the base file, so the links of one file may be
    // gathered from several records.
    std::uint32_t owner = facts_.base == 0 ? number : record_of(facts_.base);
    for (const RecordName& n : facts_.names) {
      // Short names stand beside a long one and are never listed.
      if (n.space == NameSpace::Dos) continue;
      Name name;
      name.child = owner;
      name.parent = record_of(n.parent);
      name.parent_sequence = sequence_of(n.parent);
      name.length = n.length;
      // Offsets have 32 bits; a name that would push the pool beyond that ends the read instead of
      // wrapping to another name's text.
      if (table_.name_units_.size() > 0xFFFFFFFFu - n.length) return false;
      name.offset = static_cast<std::uint32_t>(table_.name_units_.size());
      table_.name_units_.insert(table_.name_units_.end(), facts_.name_units.begin() + n.offset,
                                facts_.name_units.begin() + n.offset + n.length);
      names_.push_back(name);
    }
    return true;
  }

  const std::vector<Run>& upcase_runs() const { return upcase_runs_; }

  // Checks that every listed name hangs from the root and indexes them.
  // `upcase` orders names as the folders' indexes do; empty for code unit order.
  std::optional<FileTable> finish(const std::vector<char16_t>& upcase) {
    auto& files = table_.files_;
    const std::uint32_t count = static_cast<std::uint32_t>(files.size());
    if (RECORD_ROOT >= count) return std::nullopt;
    const TableFile& root = files[RECORD_ROOT];
    if ((root.state & (FILE_IN_USE | FILE_BASE | FILE_DIRECTORY)) != (FILE_IN_USE | FILE_BASE | FILE_DIRECTORY)) {
      return std::nullopt;
    }
    for (const Extension& e : extensions_) {
      if (e.base >= count) return std::nullopt;
      const TableFile& f = files[e.base];
      // The sequence changes when a record is reused, so a mismatch means the extension was
      // written for another file that had the same number.
      if ((f.state & FILE_BASE) == 0 || f.sequence != e.base_sequence) return std::nullopt;
      if (!merge(e.base, e.has_information, e.attributes, e.has_data, e.data_size, e.allocated_size, e.has_reparse,
                 e.reparse_tag)) {
        return std::nullopt;
      }
    }
    for (TableFile& f : files) {
      if ((f.state & FILE_DIRECTORY) != 0) f.attributes |= ATTRIBUTE_DIRECTORY;
    }

    // The file system's own files and the folder that holds its newer ones
    // are not listed; nor is the root's name for itself.
    std::vector<std::uint32_t> parent_of(count, NONE);
    std::vector<Name> kept;
    kept.reserve(names_.size());
    for (const Name& n : names_) {
      if (n.child >= count) return std::nullopt;
      if (n.child < FIRST_USER_RECORD) continue;
      if (n.parent >= count) return std::nullopt;
      const TableFile& parent = files[n.parent];
      const std::uint8_t folder = FILE_IN_USE | FILE_BASE | FILE_DIRECTORY;
      if ((parent.state & folder) != folder || parent.sequence != n.parent_sequence) return std::nullopt;
      const TableFile& child = files[n.child];
      // The extensions are merged by now, so a file still without standard information is
      // incomplete and its attributes are unknown.
      if ((child.state & FILE_HAS_INFORMATION) == 0) return std::nullopt;
      if ((child.state & FILE_DIRECTORY) != 0) {
        // A folder has one place; a second would list it twice.
        if (parent_of[n.child] != NONE) return std::nullopt;
        parent_of[n.child] = n.parent;
      }
      kept.push_back(n);
    }

    // Every folder must lead to the root, or into the file system's own
    // folder, whose contents are not listed; never round in a circle.
    constexpr std::uint8_t UNKNOWN = 0, VISITING = 1, TO_ROOT = 2, TO_SYSTEM = 3;
    std::vector<std::uint8_t> lead(count, UNKNOWN);
    lead[RECORD_ROOT] = TO_ROOT;
    for (std::uint32_t r = 0; r < FIRST_USER_RECORD && r < count; ++r) {
      if (r != RECORD_ROOT) lead[r] = TO_SYSTEM;
    }
    std::vector<std::uint32_t> chain;
    // Climbs from start until it meets a settled folder, then gives all folders passed the same
    // answer. With C in B, B in A and A in the root, one call settles all three, and a later name
    // in B needs no climb. Meeting a VISITING folder means a circle, and NONE a folder for which
    // no name was kept; both give UNKNOWN.
    auto resolve = [&](std::uint32_t start) -> std::uint8_t {
      chain.clear();
      std::uint32_t at = start;
      while (lead[at] == UNKNOWN) {
        lead[at] = VISITING;
        chain.push_back(at);
        at = parent_of[at];
        if (at == NONE) break;
      }
      std::uint8_t result = at == NONE || lead[at] == VISITING ? UNKNOWN : lead[at];
      for (std::uint32_t c : chain) lead[c] = result;
      return result;
    };
    std::vector<std::uint32_t> counts(count + std::size_t{1}, 0);
    std::size_t listed = 0;
    for (Name& n : kept) {
      std::uint8_t where = n.parent == RECORD_ROOT ? TO_ROOT : lead[n.parent];
      if (where == UNKNOWN || where == VISITING) where = resolve(n.parent);
      if (where == UNKNOWN) return std::nullopt;
      if (where == TO_SYSTEM) {
        // Only marks the name as dropped; the placing pass below skips the mark. Counting it as
        // well would leave an entry that is never filled.
        n.child = NONE;
        continue;
      }
      ++counts[n.parent];
      ++listed;
    }

    auto& first = table_.first_child_;
    first.assign(count + std::size_t{1}, 0);
    std::uint32_t sum = 0;
    // Running sums turn counts into offsets: counts of 2, 0 and 3 give 0, 2, 2 and a final 5, so
    // the third folder owns entries 2 to 4.
    for (std::uint32_t r = 0; r < count; ++r) {
      first[r] = sum;
      sum += counts[r];
    }
    first[count] = sum;
    auto& entries = table_.entries_;
    entries.assign(listed, {});
    // A moving write position per folder, copied so that first keeps the starts. Each folder
    // receives as many names as were counted, so no position runs into the next folder's entries.
    std::vector<std::uint32_t> fill(first.begin(), first.end() - 1);
    for (const Name& n : kept) {
      if (n.child == NONE) continue;
      entries[fill[n.parent]++] = {n.child, n.offset, n.length};
    }

    const char16_t* units = table_.name_units_.data();
    auto upper = [&upcase](char16_t c) { return upcase.empty() ? c : upcase[c]; };
    // Compares folded units first, then length, then the units as stored. So "ab" comes before
    // "abc", and names equal but for case still get a fixed order: "A" (0x41) before "a" (0x61).
    auto before = [&](const TableEntry& a, const TableEntry& b) {
      std::size_t n = std::min(a.name_length, b.name_length);
      for (std::size_t i = 0; i < n; ++i) {
        char16_t x = upper(units[a.name_offset + i]), y = upper(units[b.name_offset + i]);
        if (x != y) return x < y;
      }
      if (a.name_length != b.name_length) return a.name_length < b.name_length;
      return std::lexicographical_compare(units + a.name_offset, units + a.name_offset + a.name_length,
                                          units + b.name_offset, units + b.name_offset + b.name_length);
    };
    for (std::uint32_t r = 0; r < count; ++r) {
      if (first[r + 1] - first[r] > 1) std::sort(entries.begin() + first[r], entries.begin() + first[r + 1], before);
    }
    // Hands the vectors over, which leaves the builder spent: add and finish must not be called
    // after this.
    return std::move(table_);
  }

 private:
  // Has two uses: in parent_of a folder with no name yet, in a kept name one that is not to be
  // listed.
  static constexpr std::uint32_t NONE = 0xFFFFFFFF;
  struct Extension {
    std::uint32_t base;
    std::uint16_t base_sequence;
    bool has_information;
    std::uint32_t attributes;
    bool has_data;
    std::uint64_t data_size, allocated_size;
    bool has_reparse;
    std::uint32_t reparse_tag;
  };

  // Adds what one record holds to its file; false when two records claim
  // the same attribute.
  bool merge(std::uint32_t owner, bool has_information, std::uint32_t attributes, bool has_data,
             std::uint64_t data_size, std::uint64_t allocated_size, bool has_reparse, std::uint32_t reparse_tag) {
    // Nothing is undone on failure, since a false result ends the whole build. The state bits also
    // serve as the memory of what an earlier record has claimed.
    TableFile& file = table_.files_[owner];
    if (has_information) {
      if ((file.state & FILE_HAS_INFORMATION) != 0) return false;
      file.state |= FILE_HAS_INFORMATION;
      file.attributes |= attributes;
    }
    if (has_data) {
      if ((file.state & FILE_HAS_DATA) != 0) return false;
      file.state |= FILE_HAS_DATA;
      file.data_size = data_size;
      file.allocated_size = allocated_size;
    }
    if (has_reparse) {
      if ((file.state & FILE_HAS_REPARSE) != 0) return false;
      file.state |= FILE_HAS_REPARSE;
      file.reparse_tag = reparse_tag;
    }
    return true;
  }

  FileTable table_;
  RecordFacts facts_;
  std::vector<Name> names_;
  std::vector<Extension> extensions_;
  std::vector<Run> upcase_runs_;
};

std::optional<FileTable> read_file_table(ByteSource& source, const VolumeLayout& layout, TableStats* stats_out) {
  TableStats stats;
  if (!layout_is_sound(layout)) return std::nullopt;
  const std::uint32_t record_size = layout.bytes_per_record;
  const std::uint64_t cluster = layout.bytes_per_cluster;

  // The table's own record says where the rest of the table is.
  std::vector<std::uint8_t> record(record_size);
  RecordFacts facts;
  if (!source.read_at(layout.table_offset, record.data(), record_size)) return std::nullopt;
  stats.bytes_read += record_size;
  if (apply_fixups(record, layout.bytes_per_sector) != RecordState::InUse) return std::nullopt;
  if (!parse_record(record, true, facts) || facts.base != 0 || !facts.has_data || facts.data_segments.empty()) {
    return std::nullopt;
  }
  std::vector<DataSegment> segments = std::move(facts.data_segments);
  // Bytes past the initialized size hold no written data, so records are looked for only before
  // it.
  const std::uint64_t table_size = std::min(facts.data_size, facts.initialized_size);
  const std::uint16_t table_sequence = facts.sequence;

  // A fragmented table keeps the rest of its map in extension records, named
  // by its attribute list.
  if (facts.has_attribute_list) {
    std::vector<std::uint8_t> list = std::move(facts.attribute_list);
    if (!facts.attribute_list_runs.empty() || list.empty()) {
      if (!read_runs(source, layout, facts.attribute_list_runs, facts.attribute_list_size, list, stats)) {
        return std::nullopt;
      }
    }
    std::vector<AttributeListEntry> entries;
    if (!parse_attribute_list(list, entries)) return std::nullopt;
    std::vector<Run> known = segments.front().runs;
    std::vector<std::uint32_t> seen;
    for (const AttributeListEntry& e : entries) {
      if (e.type != ATTR_DATA || e.named || record_of(e.record) == RECORD_TABLE) continue;
      // Each extension record once; a list naming thousands is damage.
      if (std::find(seen.begin(), seen.end(), record_of(e.record)) != seen.end()) continue;
      if (seen.size() == 4096) return std::nullopt;
      seen.push_back(record_of(e.record));
      // Where that record lies, by the part of the map known so far.
      std::uint64_t byte = std::uint64_t{record_of(e.record)} * record_size;
      // Record 5 of 1024 bytes in 4096-byte clusters starts at byte 5120: cluster 1 of the table,
      // 1024 bytes in. If the run covering it starts at vcn 0 and lcn 1000, it is read from 1001 *
      // 4096 + 1024 = 4101120.
      std::uint64_t vcn = byte / cluster, within = byte % cluster;
      const Run* run = nullptr;
      for (const Run& r : known) {
        if (vcn >= r.vcn && vcn - r.vcn < r.length) run = &r;
      }
      if (run == nullptr || run->sparse) return std::nullopt;
      std::uint64_t offset = (run->lcn + (vcn - run->vcn)) * cluster + within;
      if (!source.read_at(offset, record.data(), record_size)) {
        return std::nullopt;
      }
      stats.bytes_read += record_size;
      if (apply_fixups(record, layout.bytes_per_sector) != RecordState::InUse) return std::nullopt;
      // The record must name the table as its base, with the table's present sequence; otherwise
      // its runs describe some other file.
      if (!parse_record(record, true, facts) || record_of(facts.base) != RECORD_TABLE ||
          sequence_of(facts.base) != table_sequence) {
        return std::nullopt;
      }
      for (auto& s : facts.data_segments) segments.push_back(std::move(s));
    }
  }

  // The segments must map the table from its first cluster on, without gaps.
  std::sort(segments.begin(), segments.end(),
            [](const DataSegment& a, const DataSegment& b) { return a.lowest_vcn < b.lowest_vcn; });
  std::vector<Run> runs;
  std::uint64_t next_vcn = 0;
  for (const DataSegment& s : segments) {
    // Segments covering clusters 0 to 99 and 100 to 249 move next_vcn to 100 and then 250; a
    // second one starting at 90 or 101 overlaps or leaves a gap and is refused.
    if (s.lowest_vcn != next_vcn) return std::nullopt;
    for (const Run& r : s.runs) {
      if (r.sparse) return std::nullopt;
      runs.push_back(r);
    }
    next_vcn = s.highest_vcn + 1;
  }
  // next_vcn is now the sum of the run lengths, as decode_runs checks each segment's span.
  // Bounding it here keeps r.length * cluster below from wrapping.
  if (next_vcn == 0 || next_vcn > (~std::uint64_t{0}) / cluster) return std::nullopt;
  if (table_size > next_vcn * cluster) return std::nullopt;
  std::uint64_t count = table_size / record_size;
  if (count <= RECORD_UPCASE || count > MAX_RECORDS) return std::nullopt;

  // One sequential pass over the table through one buffer. A record may
  // straddle two runs, so bytes gather in `record` when they must.
  TableBuilder builder(count);
  // Made a multiple of the cluster, so that rounding a read up to whole clusters below cannot
  // outgrow the buffer.
  std::size_t chunk_size = std::max<std::size_t>(TABLE_READ_SIZE, record_size);
  chunk_size -= chunk_size % cluster == 0 ? 0 : chunk_size % cluster;
  if (chunk_size == 0) chunk_size = cluster;
  auto buffer = std::make_unique_for_overwrite<std::uint8_t[]>(chunk_size);
  std::uint64_t total = count * record_size, done = 0;
  std::size_t partial = 0;
  std::uint32_t number = 0;
  for (const Run& r : runs) {
    if (done >= total) break;
    if (r.lcn > (~std::uint64_t{0} >> 1) / cluster) return std::nullopt;
    std::uint64_t at = r.lcn * cluster;
    std::uint64_t left = std::min(r.length * cluster, total - done);
    // Reads stay whole clusters even when the table ends within one.
    while (left > 0) {
      std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(left, chunk_size));
      // A last piece of 5120 bytes in 4096-byte clusters is read as 8192; pos stops at want, so
      // the surplus is not parsed.
      std::size_t read = (want + cluster - 1) / cluster * cluster;
      if (read > chunk_size) read = chunk_size;
      if (!source.read_at(at, buffer.get(), read)) return std::nullopt;
      stats.bytes_read += read;
      std::size_t pos = 0;
      while (pos < want) {
        // A record whole in the buffer is parsed where it lies, without a copy; only one cut by
        // the end of a read goes through record.
        if (partial == 0 && want - pos >= record_size) {
          if (!builder.add(number++, std::span<std::uint8_t>(buffer.get() + pos, record_size))) return std::nullopt;
          pos += record_size;
          continue;
        }
        // With 1024-byte records and 512-byte clusters, a run of three clusters yields one record
        // and 512 bytes more; partial stays 512 until the next run brings the other half.
        std::size_t take = std::min<std::size_t>(record_size - partial, want - pos);
        std::memcpy(record.data() + partial, buffer.get() + pos, take);
        partial += take;
        pos += take;
        if (partial == record_size) {
          if (!builder.add(number++, record)) return std::nullopt;
          partial = 0;
        }
      }
      at += want;
      left -= want;
      done += want;
    }
  }
  if (number != count) return std::nullopt;

  // The folders' indexes order names by the volume's own upper case table.
  std::vector<std::uint8_t> upcase_bytes;
  // Fails as well when the builder found no runs for this table, since an empty list cannot cover
  // 131072 bytes.
  if (!read_runs(source, layout, builder.upcase_runs(), UPCASE_BYTES, upcase_bytes, stats)) return std::nullopt;
  std::vector<char16_t> upcase(65536);
  for (std::size_t i = 0; i < upcase.size(); ++i) {
    // Stored low byte first, so each unit is put together by hand, whatever the machine's own byte
    // order.
    upcase[i] = static_cast<char16_t>(upcase_bytes[2 * i] | (upcase_bytes[2 * i + 1] << 8));
  }
  stats.records = count;
  auto table = builder.finish(upcase);
  if (table && stats_out != nullptr) *stats_out = stats;
  return table;
}

// Changes the caller's records, as the fixups are undone in place. Bytes after the last whole
// record are ignored: 10752 bytes at 1024 each count as 10.
std::optional<FileTable> file_table_from_records(std::span<std::uint8_t> records, std::uint32_t bytes_per_record) {
  if (bytes_per_record < 1024 || bytes_per_record % 512 != 0) return std::nullopt;
  std::size_t count = records.size() / bytes_per_record;
  if (count <= RECORD_ROOT) return std::nullopt;
  TableBuilder builder(count);
  for (std::size_t i = 0; i < count; ++i) {
    if (!builder.add(static_cast<std::uint32_t>(i), records.subspan(i * bytes_per_record, bytes_per_record))) {
      return std::nullopt;
    }
  }
  return builder.finish({});
}

}  // namespace hsc::file_table
