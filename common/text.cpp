/*
 * Checks and converts text between UTF-8, WTF-8 (UTF-8 that may also hold lone surrogates) and
 * UTF-16, and makes strings fit for display or decodes percent escapes. Strict decoding rests on
 * one helper that measures the sequence at a position or says how many bad bytes to step over. The
 * validity check, the lossy copy and the way to UTF-16 advance by its answer, and the WTF-8
 * functions test for encoded surrogates separately, since the helper refuses them. No state is
 * kept between calls.
 */
#include "common/text.h"

#include <cstddef>
#include <cstdint>

namespace hsc {
namespace {

constexpr std::string_view REPLACEMENT = "\xEF\xBF\xBD";

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Length of the valid sequence that starts at `pos`, or 0 with `bad` set to the
// length of the maximal invalid subpart there.
std::size_t sequence_length(std::string_view s, std::size_t pos, std::size_t& bad) {
  // Through uint8_t, because a plain char may be signed and bytes from 0x80 up would then compare
  // as negative.
  auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(s[i]); };
  std::uint8_t lead = byte(pos);
  std::size_t need;
  // Bounds of the second byte only; later bytes always take 80..BF. Narrowing them refuses
  // overlong forms (E0, F0), surrogates (ED) and values above U+10FFFF (F4).
  std::uint8_t lo = 0x80, hi = 0xBF;
  if (lead < 0x80) return 1;
  // C0 and C1 could only start overlong forms of ASCII, so they fall through to the invalid case.
  if (lead >= 0xC2 && lead <= 0xDF) {
    need = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    need = 3;
    if (lead == 0xE0) lo = 0xA0;
    if (lead == 0xED) hi = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    need = 4;
    if (lead == 0xF0) lo = 0x90;
    if (lead == 0xF4) hi = 0x8F;
  } else {
    bad = 1;
    return 0;
  }
  std::size_t i = 1;
  for (; i < need; ++i) {
    if (pos + i >= s.size()) break;
    std::uint8_t b = byte(pos + i);
    std::uint8_t l = i == 1 ? lo : 0x80, h = i == 1 ? hi : 0xBF;
    if (b < l || b > h) break;
  }
  if (i == need) return need;
  // At least 1, so a caller that skips `bad` bytes always moves on. E2 82 at the end of the text
  // gives 2, and so one replacement character, not two.
  bad = i;
  return 0;
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
  std::size_t pos = 0, bad = 0;
  while (pos < bytes.size()) {
    if (static_cast<std::uint8_t>(bytes[pos]) < 0x80) {
      ++pos;
      continue;
    }
    std::size_t n = sequence_length(bytes, pos, bad);
    if (n == 0) return false;
    pos += n;
  }
  return true;
}

// Appends to `out` without clearing it. Valid bytes from `run` on are copied in one piece when a
// bad sequence or the end is reached.
void append_lossy_utf8(std::string& out, std::string_view bytes) {
  std::size_t pos = 0, run = 0, bad = 0;
  while (pos < bytes.size()) {
    if (static_cast<std::uint8_t>(bytes[pos]) < 0x80) {
      ++pos;
      continue;
    }
    std::size_t n = sequence_length(bytes, pos, bad);
    if (n != 0) {
      pos += n;
      continue;
    }
    out.append(bytes.substr(run, pos - run));
    out.append(REPLACEMENT);
    pos += bad;
    run = pos;
  }
  out.append(bytes.substr(run));
}

std::string lossy_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  append_lossy_utf8(out, bytes);
  return out;
}

namespace {

void append_code_point(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// An encoded surrogate: ED A0..BF 80..BF.
bool is_encoded_surrogate(std::string_view s, std::size_t pos) {
  return pos + 2 < s.size() && static_cast<std::uint8_t>(s[pos]) == 0xED &&
         (static_cast<std::uint8_t>(s[pos + 1]) & 0xE0) == 0xA0 &&
         (static_cast<std::uint8_t>(s[pos + 2]) & 0xC0) == 0x80;
}

}  // namespace

std::string wide_to_wtf8(std::u16string_view wide) {
  std::string out;
  out.reserve(wide.size());
  for (std::size_t i = 0; i < wide.size(); ++i) {
    std::uint32_t unit = wide[i];
    // A high surrogate joins only with a low one right after it: D83D DE00 gives 0x10000 + (0x3D
    // << 10) + 0x200 = U+1F600.
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < wide.size() && wide[i + 1] >= 0xDC00 && wide[i + 1] <= 0xDFFF) {
      append_code_point(out, 0x10000 + ((unit - 0xD800) << 10) + (wide[i + 1] - 0xDC00u));
      ++i;
    } else {
      append_code_point(out, unit);  // an unpaired surrogate is encoded as it is
    }
  }
  return out;
}

std::u16string wtf8_to_wide(std::string_view wtf8) {
  std::u16string out;
  out.reserve(wtf8.size());
  std::size_t pos = 0, bad = 0;
  while (pos < wtf8.size()) {
    auto lead = static_cast<std::uint8_t>(wtf8[pos]);
    std::size_t n = lead < 0x80 ? 1 : sequence_length(wtf8, pos, bad);
    // Lets a lone surrogate written by wide_to_wtf8 come back as the same unit.
    if (n == 0 && is_encoded_surrogate(wtf8, pos)) n = 3;
    if (n == 0) {
      out.push_back(0xFFFD);
      pos += bad;
      continue;
    }
    // The mask keeps the lead byte's payload: 0x1F, 0x0F or 0x07 for 2, 3 or 4 bytes.
    std::uint32_t cp = n == 1 ? lead : lead & (0xFF >> (n + 1));
    for (std::size_t k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<std::uint8_t>(wtf8[pos + k]) & 0x3F);
    if (cp >= 0x10000) {
      out.push_back(static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
    pos += n;
  }
  return out;
}

std::string wtf8_to_text(std::string_view wtf8) {
  std::string out;
  out.reserve(wtf8.size());
  std::size_t run = 0;
  for (std::size_t pos = 0; pos < wtf8.size();) {
    // Taken out before the lossy copy, which would turn ED A0 80 into three replacement characters
    // instead of one. Stepping bytewise is enough, as ED is never a continuation byte.
    if (is_encoded_surrogate(wtf8, pos)) {
      append_lossy_utf8(out, wtf8.substr(run, pos - run));
      out.append(REPLACEMENT);
      pos += 3;
      run = pos;
    } else {
      ++pos;
    }
  }
  append_lossy_utf8(out, wtf8.substr(run));
  return out;
}

bool wtf8_is_text(std::string_view wtf8) { return is_valid_utf8(wtf8); }

std::string visible_controls(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    auto byte = static_cast<unsigned char>(text[i]);
    // TAB and LF are replaced too, so the result stays on one line.
    if (byte < 0x20 || byte == 0x7F) {
      out.push_back('?');
    } else if (byte == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
      out.push_back('?');  // U+0080 to U+009F
      ++i;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

std::string percent_decode(std::string_view text, bool plus_is_space) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // An incomplete or non-hex escape stays as it stands. Decoding is a single pass: "%2541" gives
    // "%41", and "%2B" gives '+' even when plus_is_space is set.
    if (text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 && hex_value(text[i + 2]) >= 0) {
      out.push_back(static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2])));
      i += 2;
    } else {
      out.push_back(plus_is_space && text[i] == '+' ? ' ' : text[i]);
    }
  }
  return out;
}

}  // namespace hsc
