#include "platform/windows/entry_rules.h"

#include "common/text.h"

namespace hsc::platform::windows_rules {
namespace {

constexpr std::uint32_t NOT_PRESENT = ATTRIBUTE_OFFLINE | ATTRIBUTE_RECALL_ON_DATA_ACCESS;

}  // namespace

EntryType classify_entry(std::uint32_t attributes, std::uint32_t reparse_tag) {
  if ((attributes & ATTRIBUTE_REPARSE_POINT) != 0 && (reparse_tag & TAG_NAME_SURROGATE) != 0) {
    return EntryType::Skip;
  }
  bool folder = (attributes & ATTRIBUTE_DIRECTORY) != 0;
  if (folder && (attributes & NOT_PRESENT) != 0) return EntryType::Skip;
  return folder ? EntryType::Folder : EntryType::File;
}

bool wants_allocated_size(std::uint32_t attributes) {
  if ((attributes & NOT_PRESENT) != 0) return false;
  return (attributes & (ATTRIBUTE_SPARSE_FILE | ATTRIBUTE_COMPRESSED | ATTRIBUTE_RECALL_ON_OPEN)) != 0;
}

std::uint64_t size_on_disk(std::uint32_t attributes, std::uint64_t nominal_size,
                           std::optional<std::uint64_t> allocated) {
  if ((attributes & NOT_PRESENT) != 0) return 0;
  if (wants_allocated_size(attributes)) return allocated.value_or(nominal_size);
  if (nominal_size <= 700) return 0;
  std::uint64_t rounded = (nominal_size + 4095) & ~std::uint64_t{4095};
  // The last 4095 bytes below 2^64 cannot round up; they keep their length.
  return rounded < nominal_size ? nominal_size : rounded;
}

std::string strip_extended_prefix(std::string path) {
  if (path.size() <= 3 || !is_valid_utf8(path) || path.compare(0, 4, "\\\\?\\") != 0) return path;
  if (path.size() >= 8 && path.compare(4, 4, "UNC\\") == 0) return "\\\\" + path.substr(8);
  return path.substr(4);
}

}  // namespace hsc::platform::windows_rules
