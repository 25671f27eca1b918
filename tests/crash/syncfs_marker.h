// The extended-attribute name that stands for a completed syncfs.
//
// The kernel does not pass syncfs on to a FUSE file system, so the preloaded
// shim (syncfs_marker.cpp) asks for this attribute on the same descriptor
// after a successful syncfs; the recording file system (recording_fs.cpp)
// records the request as a syncfs and answers "no such attribute".
#pragma once

namespace talvoro::crash {

inline constexpr const char* kSyncfsMarker = "user.crash-test.syncfs";

}  // namespace talvoro::crash
