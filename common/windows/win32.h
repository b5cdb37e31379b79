// What the Windows code of both programs shares: UTF-16 at the system's
// boundary, long paths, errors and standard handles.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <string>
#include <string_view>
#include <system_error>

namespace hsc::common {

// UTF-16 of WTF-8 text or a path.
std::wstring wide(std::string_view wtf8);

// Paths at or beyond the ordinary limit go to the system in the
// extended-length form, which also turns off the system's own path rewriting.
std::wstring long_form(std::string_view path);

std::error_code last_error();

// A standard handle, INVALID_HANDLE_VALUE when there is none.
HANDLE std_handle(DWORD which);
bool is_console(HANDLE h);

// Appends one argument to a command line, quoted so that the child's parser
// gives it back exactly: no argument can split in two or run into the next.
void append_quoted(std::wstring& line, std::wstring_view arg);

}  // namespace hsc::common
