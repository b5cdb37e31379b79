// What kind of volume a path lies on.
#pragma once

#include <string>

namespace hsc::common {

// True when the path (native bytes; WTF-8 on Windows) lies on a network or
// user-space file system (NFS, SMB, 9P, FUSE and the like; on Windows a
// remote drive or a share), where each request waits for a round trip.
// False when it cannot be told.
bool is_remote_volume(const std::string& path);

}  // namespace hsc::common
