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

// Valid UTF-8 text as a terminal may be given it: each control character
// (C0, DEL, C1) becomes "?", so that a name can neither drive the terminal
// nor break its line.
std::string visible_controls(std::string_view text);

// The bytes of %XX escapes; a "%" not followed by two hexadecimal digits
// stays as it is. With `plus_is_space` (a URL's query), "+" is a space.
std::string percent_decode(std::string_view text, bool plus_is_space = false);

// WTF-8: UTF-8 that also encodes unpaired UTF-16 surrogates, so that any
// UTF-16 string (a Windows name or argument) converts to bytes and back
// unchanged.
std::string wide_to_wtf8(std::u16string_view wide);
std::u16string wtf8_to_wide(std::string_view wtf8);

// Text of WTF-8 bytes: each unpaired surrogate becomes one U+FFFD, and any
// other invalid sequence is replaced as `lossy_utf8` does.
std::string wtf8_to_text(std::string_view wtf8);

// True when WTF-8 bytes hold no unpaired surrogate (and are well-formed).
bool wtf8_is_text(std::string_view wtf8);

}  // namespace hsc
