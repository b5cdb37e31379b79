// What the POSIX calls that act on files share: act_posix.cpp opens, reads
// and removes; replace_posix.cpp replaces a copy with a link or a clone;
// trash_posix.cpp moves into the trash and back.
#pragma once

#include <cerrno>
#include <string>
#include <string_view>
#include <system_error>

#include "frontend/platform/act.h"

namespace hsc::app::posix_act {

inline std::error_code last_error() { return {errno, std::generic_category()}; }
inline std::error_code error_of(std::errc e) { return std::make_error_code(e); }

inline int fd_of(const Handle& h) { return static_cast<int>(h.native()); }

// One name inside a folder: not empty, no separator, not "." or "..".
inline bool plain_name(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

// A random tail for a name of our own.
std::string random_tail();

}  // namespace hsc::app::posix_act
