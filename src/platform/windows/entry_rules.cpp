/*
 * Turns attribute bits and a reparse tag into file, folder or skip, and shortens extended-length
 * paths for display, all without touching the system.
 */
#include "platform/windows/entry_rules.h"

#include "common/text.h"

namespace hsc::platform::windows_rules {
EntryType classify_entry(std::uint32_t attributes, std::uint32_t reparse_tag) {
  // The tag means something only when the reparse attribute is set, so both are tested.
  if ((attributes & ATTRIBUTE_REPARSE_POINT) != 0 && (reparse_tag & TAG_NAME_SURROGATE) != 0) {
    return EntryType::Skip;
  }
  bool folder = (attributes & ATTRIBUTE_DIRECTORY) != 0;
  if (folder && (attributes & NOT_PRESENT) != 0) return EntryType::Skip;
  return folder ? EntryType::Folder : EntryType::File;
}

std::string strip_extended_prefix(std::string path) {
  if (path.size() <= 3 || !is_valid_utf8(path) || path.compare(0, 4, "\\\\?\\") != 0) return path;
  // The longer prefix is tried first, since the plain cut would leave "UNC\host\share".
  if (path.size() >= 8 && path.compare(4, 4, "UNC\\") == 0) return "\\\\" + path.substr(8);
  return path.substr(4);
}

}  // namespace hsc::platform::windows_rules
