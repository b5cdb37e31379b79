// The NTFS images tests/support/ntfs_image.py made and filled through
// ntfs-3g before the tests run (HSC_TEST_NTFS_IMAGE_DIR names their
// folder), what the mount said of them, and ways to change one field of a
// record as a write to the disk would, fixups and all.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"
#include "scan/file_table/file_table.h"

namespace hsc::file_table::test {

// An image file, read as a volume would be.
class ImageSource : public ByteSource {
 public:
  explicit ImageSource(const std::string& path) { ok_ = !file_.open(path); }
  bool ok() const { return ok_; }
  bool read_at(std::uint64_t offset, void* buffer, std::size_t size) override {
    ++reads;
    return !file_.read_exact_at(offset, buffer, size);
  }
  int reads = 0;

 private:
  platform::InputFile file_;
  bool ok_ = false;
};

// An image with some of its bytes changed, and perhaps cut short.
class PatchedSource : public ByteSource {
 public:
  explicit PatchedSource(ByteSource& image) : image_(image) {}
  void patch(std::uint64_t offset, std::vector<std::uint8_t> bytes) { patches_[offset] = std::move(bytes); }
  std::uint64_t end = ~std::uint64_t{0};
  bool read_at(std::uint64_t offset, void* buffer, std::size_t size) override;

 private:
  ByteSource& image_;
  std::map<std::uint64_t, std::vector<std::uint8_t>> patches_;
};

struct OracleEntry {
  std::string path, parent, name;
  char kind = 'f';
  std::uint64_t record = 0;
  long long links = 0, size = 0, blocks = 0;
  std::uint32_t attributes = 0, tag = 0;
  bool short_name = false;
};

struct Image {
  std::string folder;
  std::string file;  // the image's path
  std::string skipped;
  std::vector<OracleEntry> oracle;
  std::string malformed;  // a line of the oracle that could not be read
  std::uint64_t used = 0;  // bytes in use, as the mount said
};

// "volume": 10,000 files; "small": a few hundred and Windows' own kinds.
const Image& image(std::string_view name = "volume");

#define REQUIRE_IMAGE(name)                                               \
  do {                                                                    \
    if (!image(name).skipped.empty()) GTEST_SKIP() << image(name).skipped; \
    ASSERT_EQ(image(name).malformed, "");                                 \
    ASSERT_FALSE(image(name).oracle.empty());                             \
  } while (false)

std::optional<VolumeLayout> image_layout(ByteSource& source);
// The whole table of the image behind `source`.
TableRead read_image(ByteSource& source, std::uint64_t volume_used = 0);

// The record behind a path of an image's oracle.
std::uint32_t record_at(const Image& im, const std::string& path);

// Where record `number` lies in the image, by the table's own map.
std::uint64_t record_offset(ByteSource& source, const VolumeLayout& layout, std::uint32_t number);

// A record as it lies at `at`, its fixups undone.
std::vector<std::uint8_t> record_bytes(ByteSource& source, const VolumeLayout& layout, std::uint64_t at);

// Where an attribute of `type` (the nth of them, named as given) starts in
// a record; 0 when there is none.
std::size_t find_attribute(const std::vector<std::uint8_t>& record, std::uint32_t type, int nth = 0,
                           std::u16string_view name = {});

// Changes the record at `at` through `change`, its fixups written again as
// a whole write of the record leaves them.
void patch_record(PatchedSource& patched, ByteSource& image, const VolumeLayout& layout, std::uint64_t at,
                  const std::function<void(std::vector<std::uint8_t>&)>& change);

void put16(std::vector<std::uint8_t>& b, std::size_t at, std::uint16_t v);
void put32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v);
void put64(std::vector<std::uint8_t>& b, std::size_t at, std::uint64_t v);
std::uint64_t get64(const std::vector<std::uint8_t>& b, std::size_t at);
std::vector<std::uint8_t> reference(std::uint64_t record, std::uint16_t sequence);

}  // namespace hsc::file_table::test
