// XXH3 built into the program from the xxHash header, where the library is
// not at hand (the Windows build).
#pragma once

#define XXH_INLINE_ALL
#include <xxhash.h>
