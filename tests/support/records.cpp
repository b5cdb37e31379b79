/*
 * Splits a stream into lines and each line into fields at its tabs, leaving escapes as they are.
 */
#include "support/records.h"

#include <gtest/gtest.h>

namespace hsc::test {

std::vector<std::vector<std::string>> parse_records(const std::string& stream) {
  std::vector<std::vector<std::string>> records;
  std::size_t pos = 0;
  while (pos < stream.size()) {
    std::size_t end = stream.find('\n', pos);
    EXPECT_NE(end, std::string::npos) << "a record without its line feed";
    if (end == std::string::npos) break;
    std::vector<std::string> fields;
    std::string line = stream.substr(pos, end - pos);
    for (std::size_t start = 0;;) {
      std::size_t tab = line.find('\t', start);
      // Without a further tab the length exceeds what is left, and substr stops at the line's end.
      // Two tabs in a row give an empty field.
      fields.push_back(line.substr(start, tab - start));
      if (tab == std::string::npos) break;
      start = tab + 1;
    }
    records.push_back(fields);
    pos = end + 1;
  }
  return records;
}

}  // namespace hsc::test
