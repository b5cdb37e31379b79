// The text of the trash's records, in the freedesktop.org layout that other
// trash tools read: one "<name>.trashinfo" file per trashed item.
#pragma once

#include <string>
#include <string_view>

namespace hsc::app {

// Every byte but letters, digits, "-", "_", ".", "~" and "/" as %XX;
// common/text's percent_decode reverses it.
std::string percent_encode_path(std::string_view path);

struct LocalTime {
  int year = 1970, month = 1, day = 1, hour = 0, minute = 0, second = 0;
};

// "[Trash Info]\nPath=...\nDeletionDate=YYYY-MM-DDThh:mm:ss\n"; `path` is
// absolute for the trash in the user's data folder, relative to the volume's
// top folder for a volume's own trash.
std::string trash_info_text(std::string_view path, const LocalTime& deleted);

// The Path of a .trashinfo text, decoded; empty when it has none.
std::string trash_info_path(std::string_view text);

// The name to store `name` under in the trash at the given attempt (0 is the
// name itself, then "name.2", "name.3"... and from `RANDOM_FROM` on, a
// random tail given in `tail`), short enough that "<it>.trashinfo" fits in
// a name; a long name is cut between two UTF-8 characters.
constexpr unsigned RANDOM_FROM = 4;
std::string trash_name(std::string_view name, unsigned attempt, std::string_view tail = {});

}  // namespace hsc::app
