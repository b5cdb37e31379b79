/*
 * Changes one field of a small, well-formed file table as the input bytes direct, and checks what
 * the reader makes of it. A seed table is built and listed once; each run damages a copy, reads it
 * again and compares the two listings. The reader may refuse the table, but if it accepts it, only
 * entries that depend on a changed figure may differ. Fields are therefore sorted into figures and
 * structure, and a structural change that is accepted must leave the listing as it was. A
 * difference goes to found(), which aborts or, for a sweep, lets the run go on.
 */
#include "file_table_damage.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <set>
#include <string>
#include <tuple>

#include "scan/file_table/file_table.h"
#include "scan/table_scan.h"
#include "unit/scan/record_builder.h"

namespace hsc::file_table::damage {
namespace {

using namespace test;

constexpr std::size_t COUNT = 40;
// Handed to the reader as the volume's size, and also the most that one entry may count.
constexpr std::uint64_t VOLUME = 64 * 1024 * 1024;
constexpr std::uint32_t EXTEND = 11;

// The table as it lies on disk: records 0 to 39, the root 5, $Extend 11.
std::vector<std::vector<std::uint8_t>> seed_records() {
  // The records differ in shape on purpose: several names, data inside and outside the record,
  // sparse and packed files, a file split over two records, nested folders. Each gives the damage
  // other fields to hit.
  std::vector<std::vector<std::uint8_t>> r(COUNT);
  auto folder = [](std::uint64_t parent, std::u16string_view name, std::uint16_t sequence = 1) {
    return RecordBuilder(true, sequence).information(0x10).name(parent, name).index();
  };
  auto file = [](std::uint64_t parent, std::u16string_view name) {
    return RecordBuilder().information(0x20).name(parent, name);
  };
  // The root names itself as its parent.
  r[RECORD_ROOT] = folder(ref(5, 5), u".", 5).sealed();
  r[EXTEND] = folder(ref(5, 5), u"$Extend", 11).sealed();
  r[16] = folder(ref(5, 5), u"docs").sealed();
  r[17] = file(ref(16), u"a.txt").data(10000, 3, 40).sealed();
  r[18] = RecordBuilder().information(0x20).name(ref(16), u"Long Name.txt")
              .name(ref(16), u"LONGNA~1.TXT", NameSpace::Dos).data(9000, 3, 44).sealed();
  // One file with names in two folders, so it is listed twice, with different parents.
  r[19] = file(ref(5, 5), u"both").name(ref(16), u"both too").resident(ATTR_DATA, std::vector<std::uint8_t>(300, 7))
              .sealed();
  r[20] = RecordBuilder().information(0x220).name(ref(16), u"sparse.bin").data(3'000'000, 200, 0, 8192).sealed();
  r[21] = RecordBuilder().information(0xA20).name(ref(16), u"packed.txt").data(60000, 16, 50, 16384).sealed();
  // This file is split: its list sends the reader to record 23 for the data and the second name,
  // and record 23 names 22 as its base.
  r[22] = RecordBuilder().information(0x20).list({{ATTR_DATA, ref(23)}, {ATTR_FILE_NAME, ref(23)}})
              .name(ref(5, 5), u"many names").links(2).sealed();
  r[23] = RecordBuilder(false, 1, ref(22)).name(ref(16), u"many names 2").data(123456, 31, 60).sealed();
  r[24] = RecordBuilder().information(0x620).name(ref(5, 5), u"kernel.dll").held(ATTR_DATA, {300'000, 74, 0, 0, 0})
              .held(ATTR_DATA, {40'000, 10, 100, std::nullopt, 0}, OVERLAY_STREAM).overlay()
              .sealed();
  r[25] = RecordBuilder().information(0x1620).name(ref(5, 5), u"placeholder").held(ATTR_DATA, {123'456, 31, 0, 0, 0})
              .reparse(0x9000001A).sealed();
  r[26] = folder(ref(16), u"sub").sealed();
  r[27] = file(ref(26), u"in sub").data(5000, 2, 110).sealed();
  r[28] = folder(ref(26), u"deep").sealed();
  r[29] = file(ref(28), u"bottom").resident(ATTR_DATA, std::vector<std::uint8_t>(400, 1)).sealed();
  r[30] = folder(ref(EXTEND, 11), u"$Deleted").sealed();
  r[31] = file(ref(30), u"00000000000000000005000000001A2B").data(30000, 8, 120).sealed();
  r[32] = RecordBuilder(true).information(0x410).name(ref(5, 5), u"junction").index().reparse(0xA0000003).sealed();
  for (auto& record : r) {
    // Unused numbers are filled with zeros, so that record n still lies at n times RECORD once all
    // are joined.
    if (record.empty()) record.assign(RECORD, 0);
  }
  return r;
}

struct Entry {
  std::uint32_t parent, child;
  std::string name;
  std::uint64_t size, length;
  int type;
  // Ordering and equality use all the fields, so two listings match only when every name, size,
  // length and type does.
  auto key() const { return std::tie(parent, child, name, size, length, type); }
  bool operator<(const Entry& o) const { return key() < o.key(); }
  bool operator==(const Entry& o) const { return key() == o.key(); }
};

// Every name listed, folder by folder from the root, as a walk meets them;
// a folder met twice is listed once, and marks the listing `twice`.
std::vector<Entry> listing(const FileTable& table, bool* twice = nullptr) {
  std::vector<Entry> out;
  std::deque<std::uint32_t> queue{RECORD_ROOT};
  std::set<std::uint32_t> seen;
  std::string name;
  while (!queue.empty()) {
    std::uint32_t folder = queue.front();
    queue.pop_front();
    // Without this check, a damaged parent that makes a folder its own descendant would keep the
    // walk going for ever.
    if (!seen.insert(folder).second) {
      if (twice != nullptr) *twice = true;
      continue;
    }
    for (const TableEntry& e : table.children(folder)) {
      platform::FolderEntry entry = table_folder_entry(table, e, name);
      out.push_back({folder, e.record, name, entry.size_on_disk, entry.length, static_cast<int>(entry.type)});
      if (entry.type == platform::EntryType::Folder) queue.push_back(e.record);
    }
  }
  // Sorted so that the comparison does not depend on the order of the walk.
  std::sort(out.begin(), out.end());
  return out;
}

// Reads little-endian: the bytes 34 12 at width 2 give 0x1234. The caller keeps at + width inside
// the buffer.
std::uint64_t get(const std::vector<std::uint8_t>& b, std::size_t at, unsigned width) {
  std::uint64_t v = 0;
  for (unsigned i = 0; i < width; ++i) v |= std::uint64_t{b[at + i]} << (8 * i);
  return v;
}
// The counterpart of get; bits of the value beyond the width are dropped.
void set(std::vector<std::uint8_t>& b, std::size_t at, unsigned width, std::uint64_t v) {
  for (unsigned i = 0; i < width; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// One field a damage may change.
struct Site {
  std::size_t at;
  unsigned width;
  bool figure;  // it carries a figure, not the record's structure
};

// The fields of a record whose fixups were undone.
std::vector<Site> sites_of(const std::vector<std::uint8_t>& r) {
  std::vector<Site> s = {{0x10, 2, false}, {0x12, 2, false}, {0x14, 2, false}, {0x16, 2, true},
                         {0x18, 4, false}, {0x1C, 4, false}, {0x20, 8, false}};
  // The header says where the first attribute starts; from there each one's length leads to the
  // next.
  std::size_t pos = get(r, 0x14, 2);
  while (pos + 24 <= r.size()) {
    std::uint32_t type = static_cast<std::uint32_t>(get(r, pos, 4));
    std::size_t length = get(r, pos + 4, 4);
    // Ends at the closing mark, or at a length that would leave the record. The lower bound of 24
    // also keeps a length of 0 from looping for ever.
    if (type == 0xFFFFFFFF || length < 24 || pos + length > r.size()) break;
    // A stream's name, however it is placed, names a stream of the file's
    // own; so does the length of data held in the record.
    const bool named = r[pos + 9] != 0;
    for (Site h : {Site{0, 4, false}, Site{4, 4, false}, Site{8, 1, false}, Site{9, 1, named},
                   Site{10, 2, named}, Site{12, 2, true}}) {
      s.push_back({pos + h.at, h.width, h.figure});
    }
    // Zero in this byte means that the value lies inside the record, at the offset held at pos +
    // 20.
    if (r[pos + 8] == 0) {
      s.push_back({pos + 16, 4, type == ATTR_DATA});
      s.push_back({pos + 20, 2, false});
      std::size_t value = pos + get(r, pos + 20, 2);
      auto field = [&](std::size_t at, unsigned width, bool figure) {
        // A field that would reach past its attribute is left out, so a short value gives fewer
        // sites.
        if (value + at + width <= pos + length) s.push_back({value + at, width, figure});
      };
      if (type == ATTR_STANDARD_INFORMATION) field(0x20, 4, true);
      if (type == ATTR_FILE_NAME) {
        field(0, 8, true);
        field(0x38, 4, true);
        field(0x3C, 4, true);
        // A name's space: a short name may read as a link of its own.
        field(0x40, 1, true);
        field(0x41, 1, true);
        field(0x42, 2, true);
      }
      if (type == ATTR_REPARSE_POINT) field(0, 4, true);
      if (type == ATTR_ATTRIBUTE_LIST) {
        // Steps by whole entries of 0x20 bytes: a list of 64 bytes gives two entries, and a
        // shorter rest is skipped.
        for (std::size_t e = 0; e + 0x20 <= get(r, pos + 16, 4); e += 0x20) {
          field(e, 4, false);
          field(e + 4, 2, false);
          field(e + 6, 1, false);
          field(e + 8, 8, false);
          field(e + 16, 8, false);
        }
      }
    } else if (length >= 72) {
      for (Site h : {Site{16, 8, false}, Site{24, 8, false}, Site{32, 2, false}, Site{40, 8, true},
                     Site{48, 8, true}, Site{56, 8, true}}) {
        s.push_back({pos + h.at, h.width, h.figure});
      }
      // The field at 64 ends at byte 80, so only the longer form of the header has it.
      if (length >= 80) s.push_back({pos + 64, 8, true});
    }
    pos += length;
  }
  return s;
}

// Writes the fixups again, as a whole write of the record leaves them.
void seal(std::vector<std::uint8_t>& r) {
  // For sectors 1 and 2 the last two bytes, at 510 and 1022, are saved in the slots at usa + 2 and
  // usa + 4. Only then does the check number at usa take their place; in the other order the real
  // bytes would be lost.
  std::size_t usa = get(r, 0x04, 2);
  for (std::size_t i = 1; i <= 2; ++i) {
    std::size_t end = i * 512 - 2;
    r[usa + 2 * i] = r[end];
    r[usa + 2 * i + 1] = r[end + 1];
    set(r, end, 2, get(r, usa, 2));
  }
}

std::vector<std::uint8_t> joined(const std::vector<std::vector<std::uint8_t>>& records) {
  std::vector<std::uint8_t> all;
  for (const auto& r : records) all.insert(all.end(), r.begin(), r.end());
  return all;
}

struct Seed {
  std::vector<std::vector<std::uint8_t>> records = seed_records();
  std::vector<Entry> entries;
  // Which records each names its folder, listed or not.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> named_in;
  Seed() {
    for (std::uint32_t i = 0; i < COUNT; ++i) {
      // A copy, because apply_fixups changes the bytes and the seed must keep them as they lie on
      // disk.
      std::vector<std::uint8_t> r = records[i];
      RecordFacts facts;
      if (apply_fixups(r, 512) != RecordState::InUse || !parse_record(r, false, facts)) continue;
      // A record with a base speaks for that file: the name held in record 23 is noted as file 22
      // in folder 16.
      std::uint32_t owner = facts.base == 0 ? i : record_of(facts.base);
      for (const RecordName& n : facts.names) named_in.emplace_back(owner, record_of(n.parent));
    }
    std::vector<std::uint8_t> all = joined(records);
    TableRead read = file_table_from_records(all, RECORD, VOLUME);
    if (!read.table) {
      std::fprintf(stderr, "the seed table is refused: %s, record %u\n",
                   std::string(refusal_text(read.refusal.reason)).c_str(), read.refusal.record);
      // With no listing to compare against, no run could tell anything.
      std::abort();
    }
    entries = listing(*read.table);
  }
};

}  // namespace

// A finding stops the run; FILE_TABLE_DAMAGE_LIST set lists every one
// instead, for a sweep over a corpus of damages.
void found() {
  // Static, so the environment is read once for the whole process.
  static const bool list = std::getenv("FILE_TABLE_DAMAGE_LIST") != nullptr;
  if (!list) std::abort();
}

// Byte 0 picks the record, bytes 1 and 2 the field, byte 3 the kind of change, and the rest supply
// a value. Anything under four bytes is ignored.
void run(std::span<const std::uint8_t> input) {
  static const Seed seed;
  if (input.size() < 4) return;
  const std::uint32_t number = input[0] % COUNT;
  std::vector<std::vector<std::uint8_t>> records = seed.records;
  std::vector<std::uint8_t>& r = records[number];
  // Blank records stop here. For the others this puts the real bytes back at the sector ends, so
  // that fields can be read and changed in place.
  if (apply_fixups(r, 512) != RecordState::InUse) return;
  std::vector<Site> sites = sites_of(r);
  // The two bytes make a number up to 65535, cut to the count of sites: 5 and 1 give 261, which
  // with 30 sites picks site 21.
  const Site site = sites[(input[1] | (input[2] << 8)) % sites.size()];
  const std::uint64_t old = get(r, site.at, site.width);
  // Width 8 is handled apart because shifting a 64-bit value by 64 is undefined. Width 2 gives
  // 0xFFFF.
  const std::uint64_t mask = site.width == 8 ? ~std::uint64_t{0} : (std::uint64_t{1} << (8 * site.width)) - 1;
  std::uint64_t value = 0;
  const std::uint8_t pick = input.size() > 4 ? input[4] : 0;
  switch (input[3] % 8) {
    // Takes as many bytes as the input still has: two bytes for a field of four leave its upper
    // half zero, and none at all give 0.
    case 0: value = get(std::vector<std::uint8_t>(input.begin() + 4, input.end()), 0, std::min<unsigned>(site.width, input.size() - 4)); break;
    case 1: value = 0; break;
    case 2: value = mask; break;
    case 3: value = old + 1; break;
    case 4: value = old - 1; break;
    case 5: value = std::uint64_t{1} << 40; break;
    case 6: {
      // Another record, with the sequence number it has.
      std::uint32_t other = pick % COUNT;
      std::vector<std::uint8_t> o = seed.records[other];
      // The record number sits in the low 48 bits and the sequence above them: the root gives
      // 0x0005000000000005.
      value = other | (get(o, 0x10, 2) << 48);
      break;
    }
    default: value = old ^ (std::uint64_t{1} << (pick % (8 * site.width))); break;
  }
  // In a field of four bytes or fewer, the 1 << 40 of case 5 becomes 0 here.
  value &= mask;
  // Nothing was damaged, so there is nothing to check.
  if (value == old) return;
  // The file the record belongs to.
  const std::uint32_t base = get(r, 0x20, 6) != 0 ? static_cast<std::uint32_t>(get(r, 0x20, 6)) : number;
  set(r, site.at, site.width, value);
  // Without new fixups, a change at a sector's end would be undone when the reader applies the old
  // ones.
  seal(r);
  std::vector<std::uint8_t> all = joined(records);
  TableRead read = file_table_from_records(all, RECORD, VOLUME);
  // Refusing a damaged table is a right answer, whatever the field.
  if (!read.table) return;

  SharedTree shared("X:\\", "X:\\");
  ScanProgress progress;
  file_table_into_tree(*read.table, shared, progress, ScanParams{4096});
  // The progress count and the tree's own total are reached separately and must agree. This aborts
  // even when findings are only being listed.
  if (progress.files.load() != shared.tree.node(shared.tree.root()).files) std::abort();
  bool twice = false;
  std::vector<Entry> now = listing(*read.table, &twice);
  if (twice) {
    std::fprintf(stderr, "record %u, field at %zu changed from %llx to %llx: a folder is listed twice\n", number,
                 site.at, static_cast<unsigned long long>(old), static_cast<unsigned long long>(value));
    return found();
  }
  for (const Entry& e : now) {
    if (e.size > VOLUME) {
      std::fprintf(stderr, "record %u, field at %zu: %s counts %llu bytes\n", number, site.at, e.name.c_str(),
                   static_cast<unsigned long long>(e.size));
      return found();
    }
  }
  // What may change: for a figure, the file's own entries and those below it.
  std::set<std::uint32_t> free;
  if (site.figure) {
    // Both halves of a split file are freed: a figure changed in record 23 may change what is
    // listed for 22.
    free = {number, base};
    std::deque<std::uint32_t> below{number};
    while (!below.empty()) {
      std::uint32_t folder = below.front();
      below.pop_front();
      for (const auto& [child, parent] : seed.named_in) {
        // Follows the seed's parents downwards: a figure in folder 16 frees 17 to 22 and 26, then
        // 27 and 28, then 29. The insert fails for a record already freed, so the root naming
        // itself starts no loop.
        if (parent == folder && free.insert(child).second) below.push_back(child);
      }
    }
  }
  auto kept = [&](const std::vector<Entry>& list) {
    std::vector<Entry> out;
    for (const Entry& e : list) {
      if (free.count(e.child) == 0) out.push_back(e);
    }
    return out;
  };
  // For a structural field nothing was freed, so here the two listings must be equal in full.
  if (kept(now) != kept(seed.entries)) {
    std::fprintf(stderr, "record %u, field at %zu (width %u, %s) changed from %llx to %llx: the listing changed\n",
                 number, site.at, site.width, site.figure ? "a figure" : "structure",
                 static_cast<unsigned long long>(old), static_cast<unsigned long long>(value));
    return found();
  }
}

}  // namespace hsc::file_table::damage
