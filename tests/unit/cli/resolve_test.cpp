#include <gtest/gtest.h>

#include <string>

#include "cli/run_cli.h"

namespace hsc {
namespace {

TEST(ExtendedPrefix, RemovedFromDrivePathsAndShares) {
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
}  // namespace hsc
