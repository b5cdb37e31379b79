// UTF-8 checking and repair, shared by every platform.
#pragma once

#include <string>
#include <string_view>

namespace hsc {

// True when the bytes are well-formed UTF-8 (no surrogates, no overlongs).
bool is_valid_utf8(std::string_view bytes);

// The bytes with every maximal invalid subpart replaced by one U+FFFD, as the
// Unicode Standard recommends.
std::string lossy_utf8(std::string_view bytes);

// Appends `lossy_utf8(bytes)` to `out`.
void append_lossy_utf8(std::string& out, std::string_view bytes);

}  // namespace hsc
