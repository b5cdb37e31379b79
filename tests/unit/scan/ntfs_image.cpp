/*
 * Serves disk images to the tests and damages them in memory, leaving the image file as it was. An
 * image is loaded once by name, together with the rows that say what the mount reported, and tests
 * look up a path there to get its record number. That number is turned into a byte offset through
 * the runs of the table's own record. A record read at that offset has its fixups undone, is
 * changed by the caller, and goes back as a patch laid over later reads.
 */
#include "ntfs_image.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace hsc::file_table::test {

bool PatchedSource::read_at(std::uint64_t offset, void* buffer, std::size_t size) {
  // Testing the offset first keeps end - offset from wrapping, and comparing sizes this way avoids
  // an overflow in offset + size.
  if (offset > end || size > end - offset) return false;
  if (!image_.read_at(offset, buffer, size)) return false;
  auto* out = static_cast<std::uint8_t*>(buffer);
  for (const auto& [at, bytes] : patches_) {
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      // A patch is clipped to the bytes asked for, so one that straddles two reads shows its part
      // in each.
      if (at + i >= offset && at + i < offset + size) out[at + i - offset] = bytes[i];
    }
  }
  return true;
}

namespace {

Image load(std::string_view name) {
  Image im;
  const char* folder = std::getenv("HSC_TEST_NTFS_IMAGE_DIR");
  if (folder == nullptr) {
    im.skipped = "HSC_TEST_NTFS_IMAGE_DIR is not set";
    return im;
  }
  im.folder = folder;
  im.file = im.folder + "/" + std::string(name) + ".img";
  std::ifstream skipped(im.folder + "/skipped.txt");
  if (skipped) {
    std::getline(skipped, im.skipped);
    return im;
  }
  std::string oracle = im.folder + (name == "volume" ? "/oracle.tsv" : "/" + std::string(name) + ".tsv");
  std::ifstream in(oracle, std::ios::binary);
  if (!in) {
    im.skipped = "no " + oracle;
    return im;
  }
  std::string line;
  while (std::getline(in, line)) {
    std::vector<std::string> f;
    std::stringstream fields(line);
    for (std::string field; std::getline(fields, field, '\t');) f.push_back(field);
    // One bad row drops the whole oracle and keeps the line as the reason. An empty last field
    // also counts as bad, since getline yields no field after a final tab.
    if (f.size() != 9) {
      im.oracle.clear();
      im.malformed = line;
      return im;
    }
    OracleEntry e;
    e.path = f[0];
    std::size_t slash = e.path.rfind('/');
    e.parent = slash == std::string::npos ? "" : e.path.substr(0, slash);
    e.name = slash == std::string::npos ? e.path : e.path.substr(slash + 1);
    e.kind = f[1][0];
    e.record = std::stoull(f[2]);
    e.links = std::stoll(f[3]);
    e.size = std::stoll(f[4]);
    e.blocks = std::stoll(f[5]);
    e.attributes = static_cast<std::uint32_t>(std::stoul(f[6], nullptr, 16));
    e.tag = static_cast<std::uint32_t>(std::stoul(f[7], nullptr, 16));
    e.short_name = f[8] == "1";
    im.oracle.push_back(e);
  }
  std::ifstream space(im.folder + "/space.tsv");
  std::string file;
  std::uint64_t used = 0;
  while (space >> file >> used) {
    if (file == std::string(name) + ".img") im.used = used;
  }
  return im;
}

std::uint16_t get16(const std::vector<std::uint8_t>& b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}

}  // namespace

// Map nodes do not move, so a returned reference stays good while other images load. A skipped or
// malformed result is kept too and not tried again.
const Image& image(std::string_view name) {
  static std::map<std::string, Image, std::less<>> loaded;
  auto found = loaded.find(name);
  if (found == loaded.end()) found = loaded.emplace(std::string(name), load(name)).first;
  return found->second;
}

std::optional<VolumeLayout> image_layout(ByteSource& source) {
  std::vector<std::uint8_t> boot(512);
  if (!source.read_at(0, boot.data(), boot.size())) return std::nullopt;
  return layout_from_boot_sector(boot);
}

TableRead read_image(ByteSource& source, std::uint64_t volume_used) {
  auto layout = image_layout(source);
  if (!layout) {
    TableRead none;
    none.refusal.reason = Refusal::Layout;
    return none;
  }
  return read_file_table(source, *layout, volume_used);
}

std::uint32_t record_at(const Image& im, const std::string& path) {
  for (const OracleEntry& e : im.oracle) {
    if (e.path == path) return static_cast<std::uint32_t>(e.record);
  }
  ADD_FAILURE() << "no " << path << " in the oracle";
  return 0;
}

// Finds the cluster that holds the record, then the place within it. With 1024-byte records and
// 4096-byte clusters, record 31 starts at byte 31744, which is cluster 7 of the table plus 3072; a
// run from vcn 0 at lcn 4 puts it at 11 * 4096 + 3072 = 48128.
std::uint64_t record_offset(ByteSource& source, const VolumeLayout& layout, std::uint32_t number) {
  std::vector<std::uint8_t> record(layout.bytes_per_record);
  RecordFacts facts;
  // The order matters: fixups are undone in the buffer before it is parsed, or the sector ends
  // would still hold check numbers.
  if (!source.read_at(layout.table_offset, record.data(), record.size()) ||
      apply_fixups(record, layout.bytes_per_sector) != RecordState::InUse || !parse_record(record, true, facts) ||
      facts.data_segments.empty()) {
    ADD_FAILURE() << "the table's record cannot be read";
    return 0;
  }
  std::uint64_t byte = std::uint64_t{number} * layout.bytes_per_record;
  std::uint64_t vcn = byte / layout.bytes_per_cluster;
  for (const DataSegment& s : facts.data_segments) {
    for (const Run& r : s.runs) {
      if (vcn >= r.vcn && vcn - r.vcn < r.length) {
        return (r.lcn + vcn - r.vcn) * layout.bytes_per_cluster + byte % layout.bytes_per_cluster;
      }
    }
  }
  ADD_FAILURE() << "record " << number << " is not in the table's first segment";
  return 0;
}

std::vector<std::uint8_t> record_bytes(ByteSource& source, const VolumeLayout& layout, std::uint64_t at) {
  std::vector<std::uint8_t> r(layout.bytes_per_record);
  EXPECT_TRUE(source.read_at(at, r.data(), r.size()));
  EXPECT_EQ(apply_fixups(r, layout.bytes_per_sector), RecordState::InUse);
  return r;
}

// With an empty name only unnamed attributes match. nth counts from 0.
std::size_t find_attribute(const std::vector<std::uint8_t>& r, std::uint32_t type, int nth, std::u16string_view name) {
  std::size_t pos = get16(r, 0x14);
  while (pos + 16 < r.size()) {
    std::uint32_t t = get16(r, pos) | (std::uint32_t{get16(r, pos + 2)} << 16);
    std::uint32_t length = get16(r, pos + 4) | (std::uint32_t{get16(r, pos + 6)} << 16);
    // A zero length would keep the loop at the same place for ever.
    if (t == 0xFFFFFFFF || length == 0) break;
    bool same_name = r[pos + 9] == name.size();
    for (std::size_t i = 0; same_name && i < name.size(); ++i) {
      same_name = get16(r, pos + get16(r, pos + 10) + 2 * i) == name[i];
    }
    // nth drops only when type and name both match, so other attributes are not counted.
    if (t == type && same_name && nth-- == 0) return pos;
    pos += length;
  }
  ADD_FAILURE() << "no attribute of type " << std::hex << type;
  return 0;
}

// The record is read from the image, not from the patched source, so a change patched in earlier
// is not seen here and the new patch carries the whole record.
void patch_record(PatchedSource& patched, ByteSource& image, const VolumeLayout& layout, std::uint64_t at,
                  const std::function<void(std::vector<std::uint8_t>&)>& change) {
  std::vector<std::uint8_t> r = record_bytes(image, layout, at);
  change(r);
  // Each 512 bytes end in the record's check number; what they held moves
  // into the fixup array.
  std::size_t usa = get16(r, 0x04), count = get16(r, 0x06);
  std::uint16_t check = get16(r, usa);
  // Entry 0 of the array is the check number itself, so sectors count from 1: a count of 3 covers
  // the ends at 510 and 1022.
  for (std::size_t i = 1; i < count; ++i) {
    std::size_t end = i * 512 - 2;
    r[usa + 2 * i] = r[end];
    r[usa + 2 * i + 1] = r[end + 1];
    put16(r, end, check);
  }
  patched.patch(at, std::move(r));
}

void put16(std::vector<std::uint8_t>& b, std::size_t at, std::uint16_t v) {
  b[at] = static_cast<std::uint8_t>(v);
  b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
void put32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
  put16(b, at, static_cast<std::uint16_t>(v));
  put16(b, at + 2, static_cast<std::uint16_t>(v >> 16));
}
void put64(std::vector<std::uint8_t>& b, std::size_t at, std::uint64_t v) {
  put32(b, at, static_cast<std::uint32_t>(v));
  put32(b, at + 4, static_cast<std::uint32_t>(v >> 32));
}
std::uint64_t get64(const std::vector<std::uint8_t>& b, std::size_t at) {
  std::uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | b[at + i];
  return v;
}

// The record number fills the low 48 bits and the sequence the top 16: record 5 with sequence 2
// gives the bytes 05 00 00 00 00 00 02 00.
std::vector<std::uint8_t> reference(std::uint64_t record, std::uint16_t sequence) {
  std::vector<std::uint8_t> b(8);
  put64(b, 0, record | (std::uint64_t{sequence} << 48));
  return b;
}

}  // namespace hsc::file_table::test
