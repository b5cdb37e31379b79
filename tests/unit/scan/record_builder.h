// NTFS records made in memory, attribute by attribute, for the tests of the
// record parser and of small tables.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>
#include <vector>

#include "scan/file_table/file_table.h"
#include "scan/file_table/ntfs_record.h"

namespace hsc::file_table::test {

constexpr std::size_t RECORD = 1024;

inline void put16(std::vector<std::uint8_t>& b, std::size_t at, std::uint16_t v) {
  b[at] = static_cast<std::uint8_t>(v);
  b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
inline void put32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
  put16(b, at, static_cast<std::uint16_t>(v));
  put16(b, at + 2, static_cast<std::uint16_t>(v >> 16));
}
inline void put64(std::vector<std::uint8_t>& b, std::size_t at, std::uint64_t v) {
  put32(b, at, static_cast<std::uint32_t>(v));
  put32(b, at + 4, static_cast<std::uint32_t>(v >> 32));
}

inline std::uint64_t ref(std::uint64_t record, std::uint16_t sequence = 1) {
  return record | (std::uint64_t{sequence} << 48);
}

// A non-resident attribute: `clusters` of 4096 bytes from `lowest` on, in
// one run at `lcn` (a hole when 0); `compressed` set gives it the sparse
// flag and that compressed size.
struct Held {
  std::uint64_t size = 0;
  std::uint64_t clusters = 1;
  std::uint8_t lcn = 0;
  std::optional<std::uint64_t> compressed;
  std::uint64_t lowest = 0;
};

// Builds one record attribute by attribute, then seals it with fixups.
class RecordBuilder {
 public:
  explicit RecordBuilder(bool directory = false, std::uint16_t sequence = 1, std::uint64_t base = 0)
      : bytes_(RECORD, 0) {
    std::memcpy(bytes_.data(), "FILE", 4);
    put16(bytes_, 0x04, 0x30);  // fixup array
    put16(bytes_, 0x06, 3);
    put16(bytes_, 0x10, sequence);
    put16(bytes_, 0x14, 0x38);  // first attribute
    put16(bytes_, 0x16, static_cast<std::uint16_t>(1 | (directory ? 2 : 0)));
    put32(bytes_, 0x1C, RECORD);
    put64(bytes_, 0x20, base);
  }
  RecordBuilder& resident(std::uint32_t type, const std::vector<std::uint8_t>& value, std::u16string_view name = {}) {
    std::size_t length = (24 + 2 * name.size() + value.size() + 7) / 8 * 8;
    std::size_t a = at_;
    put32(bytes_, a, type);
    put32(bytes_, a + 4, static_cast<std::uint32_t>(length));
    bytes_[a + 9] = static_cast<std::uint8_t>(name.size());
    put16(bytes_, a + 10, 24);
    for (std::size_t i = 0; i < name.size(); ++i) put16(bytes_, a + 24 + 2 * i, name[i]);
    put32(bytes_, a + 16, static_cast<std::uint32_t>(value.size()));
    put16(bytes_, a + 20, static_cast<std::uint16_t>(24 + 2 * name.size()));
    std::copy(value.begin(), value.end(), bytes_.begin() + static_cast<std::ptrdiff_t>(a + 24 + 2 * name.size()));
    at_ += length;
    return *this;
  }
  RecordBuilder& information(std::uint32_t attributes) {
    std::vector<std::uint8_t> v(0x48, 0);
    put32(v, 0x20, attributes);
    return resident(ATTR_STANDARD_INFORMATION, v);
  }
  // A name; the record counts it among its links.
  RecordBuilder& name(std::uint64_t parent, std::u16string_view text, NameSpace space = NameSpace::Win32) {
    put16(bytes_, 0x12, static_cast<std::uint16_t>(bytes_[0x12] + 1));
    std::vector<std::uint8_t> v(0x42 + 2 * text.size(), 0);
    put64(v, 0, parent);
    v[0x40] = static_cast<std::uint8_t>(text.size());
    v[0x41] = static_cast<std::uint8_t>(space);
    for (std::size_t i = 0; i < text.size(); ++i) put16(v, 0x42 + 2 * i, text[i]);
    return resident(ATTR_FILE_NAME, v);
  }
  // An attribute held outside the record, named or not.
  RecordBuilder& held(std::uint32_t type, const Held& h, std::u16string_view name = {}) {
    bool packed = h.compressed.has_value();
    std::size_t pairs = (packed ? 72 : 64) + (2 * name.size() + 7) / 8 * 8;
    std::size_t length = pairs + 8;
    std::size_t a = at_;
    put32(bytes_, a, type);
    put32(bytes_, a + 4, static_cast<std::uint32_t>(length));
    bytes_[a + 8] = 1;
    bytes_[a + 9] = static_cast<std::uint8_t>(name.size());
    put16(bytes_, a + 10, static_cast<std::uint16_t>(packed ? 72 : 64));
    for (std::size_t i = 0; i < name.size(); ++i) put16(bytes_, a + (packed ? 72 : 64) + 2 * i, name[i]);
    put16(bytes_, a + 12, packed ? 0x8000 : 0);
    put64(bytes_, a + 16, h.lowest);
    put64(bytes_, a + 24, h.lowest + h.clusters - 1);
    put16(bytes_, a + 32, static_cast<std::uint16_t>(pairs));
    if (h.lowest == 0) {
      put64(bytes_, a + 40, h.clusters * 4096);
      put64(bytes_, a + 48, h.size);
      put64(bytes_, a + 56, h.size);
      if (packed) put64(bytes_, a + 64, *h.compressed);
    }
    bytes_[a + pairs] = h.lcn == 0 ? 0x01 : 0x11;
    bytes_[a + pairs + 1] = static_cast<std::uint8_t>(h.clusters);
    if (h.lcn != 0) bytes_[a + pairs + 2] = h.lcn;
    at_ += length;
    return *this;
  }
  // Unnamed $DATA held elsewhere: one run, or a hole when `lcn` is 0.
  RecordBuilder& data(std::uint64_t size, std::uint64_t clusters, std::uint8_t lcn, std::uint64_t compressed = 0) {
    Held h{size, clusters, lcn, std::nullopt, 0};
    if (compressed != 0) h.compressed = compressed;
    return held(ATTR_DATA, h);
  }
  // A list of where the file's attributes are: (type, record) pairs.
  RecordBuilder& list(const std::vector<std::pair<std::uint32_t, std::uint64_t>>& entries) {
    std::vector<std::uint8_t> v;
    for (const auto& [type, record] : entries) {
      std::vector<std::uint8_t> e(0x20, 0);
      put32(e, 0, type);
      put16(e, 4, 0x20);
      e[7] = 0x1A;
      put64(e, 16, record);
      v.insert(v.end(), e.begin(), e.end());
    }
    return resident(ATTR_ATTRIBUTE_LIST, v);
  }
  // The count of names the record gives, for a file whose names are in
  // other records too.
  RecordBuilder& links(std::uint16_t count) {
    put16(bytes_, 0x12, count);
    return *this;
  }
  // The index of a folder's names, empty.
  RecordBuilder& index() { return resident(ATTR_INDEX_ROOT, std::vector<std::uint8_t>(48, 0), u"$I30"); }
  // The reparse data of a file the system compressed, held in the record:
  // provider 2 keeps it in a stream of its own, 1 in an image file.
  RecordBuilder& overlay(std::uint32_t provider = OVERLAY_PROVIDER_FILE) {
    std::vector<std::uint8_t> v(24, 0);
    put32(v, 0, TAG_OVERLAY);
    put16(v, 4, 16);
    put32(v, 8, 1);
    put32(v, 12, provider);
    put32(v, 16, 1);
    put32(v, 20, 1);
    return resident(ATTR_REPARSE_POINT, v);
  }
  // A reparse point of `tag`, held in the record.
  RecordBuilder& reparse(std::uint32_t tag) {
    std::vector<std::uint8_t> v(8, 0);
    put32(v, 0, tag);
    return resident(ATTR_REPARSE_POINT, v);
  }
  // The record as it lies on disk: ended, with its fixups in place.
  std::vector<std::uint8_t> sealed() const {
    std::vector<std::uint8_t> b = bytes_;
    put32(b, at_, 0xFFFFFFFF);
    put32(b, 0x18, static_cast<std::uint32_t>(at_ + 8));
    put16(b, 0x30, 0x0707);
    for (std::size_t i = 1; i <= 2; ++i) {
      std::size_t end = i * 512 - 2;
      b[0x30 + 2 * i] = b[end];
      b[0x30 + 2 * i + 1] = b[end + 1];
      put16(b, end, 0x0707);
    }
    return b;
  }

 private:
  std::vector<std::uint8_t> bytes_;
  std::size_t at_ = 0x38;
};

}  // namespace hsc::file_table::test
