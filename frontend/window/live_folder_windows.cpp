/*
 * Lists a folder's files with a wildcard search and works out sizes from the search results alone.
 */
#include "frontend/window/live_folder.h"

#include <windows.h>

#include "common/text.h"
#include "common/windows_sizes.h"

namespace hsc::app {

char live_path_separator() { return '\\'; }

LiveFolder read_live_folder(const std::string& folder) {
  LiveFolder out;
  std::string pattern = folder;
  if (!pattern.empty() && pattern.back() != '\\') pattern.push_back('\\');
  pattern.push_back('*');
  // Long paths need the extended-length form.
  if (pattern.size() >= MAX_PATH && !pattern.starts_with("\\\\")) pattern = "\\\\?\\" + pattern;
  std::u16string wide = wtf8_to_wide(pattern);
  WIN32_FIND_DATAW found;
  HANDLE search = ::FindFirstFileExW(reinterpret_cast<const wchar_t*>(wide.c_str()), FindExInfoBasic, &found,
                                     FindExSearchNameMatch, nullptr, 0);
  if (search == INVALID_HANDLE_VALUE) {
    DWORD code = ::GetLastError();
    // The root of an empty drive has no "." entry and ends up here, which means no files, not a
    // failure.
    if (code != ERROR_FILE_NOT_FOUND) out.error = "the folder could not be listed (os error " + std::to_string(code) + ")";
    return out;
  }
  do {
    std::uint32_t attributes = found.dwFileAttributes;
    // Also drops "." and "..". In a do-while, `continue` still runs the condition, which fetches
    // the next entry.
    if ((attributes & (windows_rules::ATTRIBUTE_DIRECTORY | windows_rules::ATTRIBUTE_REPARSE_POINT)) != 0) {
      continue;
    }
    // The size comes in two 32-bit halves: high 1 and low 5 give 4294967301.
    std::uint64_t nominal = (static_cast<std::uint64_t>(found.nFileSizeHigh) << 32) | found.nFileSizeLow;
    std::u16string name(reinterpret_cast<const char16_t*>(found.cFileName));
    out.files.push_back({wtf8_to_text(wide_to_wtf8(name)),
                         windows_rules::size_on_disk(attributes, nominal, std::nullopt)});
  } while (::FindNextFileW(search, &found));
  // Read before `FindClose` can overwrite it. Files found before a break stay in the result beside
  // the error.
  DWORD code = ::GetLastError();
  if (code != ERROR_NO_MORE_FILES) out.error = "the listing stopped part way (os error " + std::to_string(code) + ")";
  ::FindClose(search);
  return out;
}

}  // namespace hsc::app
