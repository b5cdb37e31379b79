// Reading the agent's record stream in the tests.
#pragma once

#include <string>
#include <vector>

namespace hsc::test {

// The records of a stream, each split at its TABs (fields stay escaped). A
// last line without its line feed fails the test.
std::vector<std::vector<std::string>> parse_records(const std::string& stream);

}  // namespace hsc::test
