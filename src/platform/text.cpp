/*
 * Checks and repairs UTF-8 in one forward pass. ASCII bytes are stepped over directly; at any
 * other byte sequence_length either gives the length of a valid sequence or tells how many bytes
 * to give up on. The check stops at the first bad one, while the repair replaces it and carries
 * on.
 */
#include "platform/text.h"

#include <cstddef>
#include <cstdint>

namespace hsc {
namespace {

constexpr std::string_view REPLACEMENT = "\xEF\xBF\xBD";

// Length of the valid sequence that starts at `pos`, or 0 with `bad` set to the
// length of the maximal invalid subpart there.
std::size_t sequence_length(std::string_view s, std::size_t pos, std::size_t& bad) {
  auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(s[i]); };
  std::uint8_t lead = byte(pos);
  std::size_t need;
  // These bounds apply to the second byte alone. Narrowing them shuts out overlong forms (after E0
  // and F0), surrogates (after ED) and values above U+10FFFF (after F4).
  std::uint8_t lo = 0x80, hi = 0xBF;
  if (lead < 0x80) return 1;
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
  // For E2 82 41 the loop stops at i = 2, so two bytes become one replacement and the 41 is read
  // afresh as "A".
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
    // Valid bytes are copied a run at a time, from the end of the last bad part up to this one.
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

}  // namespace hsc
