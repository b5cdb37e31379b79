// XXH3 from the system's xxHash library, through the entry points that pick
// the widest vector unit of the processor at run time (AVX2 or AVX-512 run
// about twice as fast as the library's plain SSE2 entry). The dispatch
// header renames the streaming calls to those entry points.
#pragma once

#include <xxhash.h>
#include <xxh_x86dispatch.h>
