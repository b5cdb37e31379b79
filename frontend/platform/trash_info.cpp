#include "frontend/platform/trash_info.h"

#include <algorithm>
#include <cstdio>

#include "common/text.h"

namespace hsc::app {
namespace {

constexpr char HEX[] = "0123456789ABCDEF";
// Names may hold 255 bytes; ".trashinfo" and a tail must fit beside them.
constexpr std::size_t NAME_KEPT = 200;

}  // namespace

std::string percent_encode_path(std::string_view path) {
  std::string out;
  out.reserve(path.size());
  for (char ch : path) {
    auto c = static_cast<unsigned char>(ch);
    bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                 c == '_' || c == '.' || c == '~' || c == '/';
    if (plain) {
      out.push_back(ch);
    } else {
      out.push_back('%');
      out.push_back(HEX[c >> 4]);
      out.push_back(HEX[c & 15]);
    }
  }
  return out;
}

std::string trash_info_text(std::string_view path, const LocalTime& t) {
  char date[64];
  std::snprintf(date, sizeof date, "%04d-%02d-%02dT%02d:%02d:%02d", t.year, t.month, t.day, t.hour, t.minute,
                t.second);
  return "[Trash Info]\nPath=" + percent_encode_path(path) + "\nDeletionDate=" + date + "\n";
}

std::string trash_info_path(std::string_view text) {
  std::size_t at = text.find("\nPath=");
  if (at == std::string_view::npos) return {};
  text.remove_prefix(at + 6);
  return percent_decode(text.substr(0, text.find('\n')));
}

std::string trash_name(std::string_view name, unsigned attempt, std::string_view tail) {
  // Cut between two characters: a byte that continues one (10xxxxxx) goes
  // with the character it belongs to. A UTF-8 character holds four bytes at
  // most, so a name that is not UTF-8 loses three more at most.
  std::size_t kept = std::min(name.size(), NAME_KEPT);
  auto continues = [&](std::size_t at) { return (static_cast<unsigned char>(name[at]) & 0xC0) == 0x80; };
  while (kept < name.size() && kept + 3 > NAME_KEPT && continues(kept)) --kept;
  std::string out(name.substr(0, kept));
  if (attempt == 0) return out;
  out.push_back('.');
  if (attempt >= RANDOM_FROM && !tail.empty()) {
    out.append(tail);
  } else {
    out.append(std::to_string(attempt + 1));
  }
  return out;
}

}  // namespace hsc::app
