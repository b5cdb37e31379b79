/*
 * Pins down the rules that turn Windows attribute bits, reparse tags and path text into sizes,
 * entry types and plain paths. Each test runs a table of literal inputs through one rule, with the
 * failing row named by SCOPED_TRACE. The size rule works together with wants_allocated_size, which
 * tells a caller whether an allocated size has to be asked for first.
 */
#include "platform/windows/entry_rules.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace hsc::platform::windows_rules {
namespace {

TEST(WindowsEntryRules, SizeOnDisk) {
  struct Case {
    const char* label;
    std::uint32_t attributes;
    std::uint64_t nominal;
    std::optional<std::uint64_t> allocated;
    std::uint64_t expected;
  };
  // Without an allocated size a plain file is rounded up to 4096-byte units, so 4097 gives 8192,
  // but up to 700 bytes count as 0. A failed query falls back to the length unrounded: 10001 stays
  // 10001. Recall on data access outranks a given allocation and gives 0. UINT64_MAX must not wrap
  // when rounded.
  const Case cases[] = {
      {"empty file", 0x20, 0, std::nullopt, 0},
      {"700 bytes", 0x20, 700, std::nullopt, 0},
      {"701 bytes", 0x20, 701, std::nullopt, 4096},
      {"4096 bytes", 0x20, 4096, std::nullopt, 4096},
      {"4097 bytes", 0x20, 4097, std::nullopt, 8192},
      {"folder entry", ATTRIBUTE_DIRECTORY, 0, std::nullopt, 0},
      {"compressed", ATTRIBUTE_COMPRESSED, 10000, 3000, 3000},
      {"sparse", ATTRIBUTE_SPARSE_FILE, 1 << 30, 65536, 65536},
      {"recall on open", ATTRIBUTE_RECALL_ON_OPEN, 10000, 123, 123},
      {"allocation query failed", ATTRIBUTE_SPARSE_FILE, 10001, std::nullopt, 10001},
      {"offline", ATTRIBUTE_OFFLINE, 1 << 20, std::nullopt, 0},
      {"recall on data access", ATTRIBUTE_RECALL_ON_DATA_ACCESS | ATTRIBUTE_SPARSE_FILE, 5000, 4096, 0},
      {"largest length", 0x20, UINT64_MAX, std::nullopt, UINT64_MAX},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(size_on_disk(c.attributes, c.nominal, c.allocated), c.expected);
  }
  EXPECT_TRUE(wants_allocated_size(ATTRIBUTE_COMPRESSED));
  EXPECT_FALSE(wants_allocated_size(0x20));
  // An offline entry counts as 0 on disk, so asking for its allocation would be wasted even when
  // it is sparse.
  EXPECT_FALSE(wants_allocated_size(ATTRIBUTE_OFFLINE | ATTRIBUTE_SPARSE_FILE));
}

TEST(WindowsEntryRules, Classification) {
  struct Case {
    const char* label;
    std::uint32_t attributes;
    std::uint32_t tag;
    EntryType expected;
  };
  // The tag counts only together with the reparse attribute. Offline and recall-on-data-access
  // folders are skipped, yet an offline file stays a file.
  const Case cases[] = {
      {"file", 0x20, 0, EntryType::File},
      {"folder", ATTRIBUTE_DIRECTORY, 0, EntryType::Folder},
      {"symbolic link to a file", ATTRIBUTE_REPARSE_POINT, 0xA000000C, EntryType::Skip},
      {"junction", ATTRIBUTE_DIRECTORY | ATTRIBUTE_REPARSE_POINT, 0xA0000003, EntryType::Skip},
      {"other reparse point", ATTRIBUTE_REPARSE_POINT, 0x80000017, EntryType::File},
      {"tag without the attribute", 0x20, 0xA000000C, EntryType::File},
      {"offline folder", ATTRIBUTE_DIRECTORY | ATTRIBUTE_OFFLINE, 0, EntryType::Skip},
      {"recall-on-data-access folder", ATTRIBUTE_DIRECTORY | ATTRIBUTE_RECALL_ON_DATA_ACCESS, 0, EntryType::Skip},
      {"offline file", ATTRIBUTE_OFFLINE, 0, EntryType::File},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(classify_entry(c.attributes, c.tag), c.expected);
  }
}

TEST(WindowsPathRules, ExtendedPrefixRemovedFromDrivePathsAndShares) {
  const std::pair<std::string, std::string> cases[] = {
      {"\\\\?\\C:\\data", "C:\\data"},
      {"\\\\?\\D:\\x", "D:\\x"},
      {"\\\\?\\UNC\\server\\share\\x", "\\\\server\\share\\x"},
      {"\\\\?\\UNC\\host\\share", "\\\\host\\share"},
      {"\\\\?\\UNC\\", "\\\\"},
      {"\\\\?\\unc\\host\\share", "unc\\host\\share"},  // "UNC" is compared byte for byte
      {"\\\\?\\", ""},  // four bytes: the prefix alone
      {"\\\\?", "\\\\?"},
      {"C:\\data", "C:\\data"},
      {"/tmp/x", "/tmp/x"},
      {"", ""},
      {"\\\\?\\bad\xED\xA0\x80", "\\\\?\\bad\xED\xA0\x80"},  // not valid text: unchanged
  };
  for (const auto& [path, expected] : cases) {
    SCOPED_TRACE(path);
    EXPECT_EQ(strip_extended_prefix(path), expected);
  }
}

}  // namespace
}  // namespace hsc::platform::windows_rules
