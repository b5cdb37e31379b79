// What the Windows files of the platform share: conversion between WTF-8
// and the system's UTF-16, long paths, errors and standard handles.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <system_error>

#include "platform/platform.h"

namespace hsc::platform {

// UTF-16 of a WTF-8 path or text, and back.
std::wstring wide(std::string_view wtf8);
NativePath native(const wchar_t* text, std::size_t length);

std::error_code windows_error(DWORD code);
std::error_code last_error();

bool has_nul(std::string_view path);

// Paths at or beyond the ordinary limit go to the system in the
// extended-length form, which also turns off the system's own path rewriting.
std::wstring long_form(const NativePath& path);

// A standard handle, INVALID_HANDLE_VALUE when there is none.
HANDLE std_handle(DWORD which);
bool is_console(HANDLE h);

// Seconds since 1970 of a file time; 0 before that.
std::int64_t unix_seconds(FILETIME time);

}  // namespace hsc::platform
