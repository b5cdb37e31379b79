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

#include "common/windows/win32.h"
#include "platform/platform.h"

namespace hsc::platform {

// UTF-16 of a WTF-8 path or text, and back.
using common::wide;
NativePath native(const wchar_t* text, std::size_t length);

std::error_code windows_error(DWORD code);
using common::last_error;

bool has_nul(std::string_view path);

using common::is_console;
using common::long_form;
using common::std_handle;

// Seconds since 1970 of a file time; 0 before that.
std::int64_t unix_seconds(FILETIME time);

}  // namespace hsc::platform
