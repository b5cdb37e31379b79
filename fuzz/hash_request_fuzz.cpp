// Request lines of dupes-hash: parsing never fails badly, and a parsed path
// is the unescaped field.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "agent/agent_dupes.h"
#include "agent/records.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string line(reinterpret_cast<const char*>(data), size);
  std::optional<hsc::HashRequest> request = hsc::parse_hash_request(line);
  if (!request) return 0;
  std::size_t second = line.find('\t', line.find('\t') + 1);
  if (second == std::string::npos || line[1] != '\t') std::abort();
  if (request->path != hsc::unescape_field(std::string_view(line).substr(second + 1))) std::abort();
  return 0;
}
