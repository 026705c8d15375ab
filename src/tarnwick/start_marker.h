// The start marker: one line, the local time and " starting", rewritten at
// every start so that an operator can see when the plugin last started.
//
// The file sits in the world-writable /tmp, so it is opened without
// following a symbolic link at its last component, without blocking on a
// FIFO, and only a regular file with no other name is truncated and
// written: a symbolic or hard link or another kind of file planted at the
// path is left alone. Every failure is ignored.
#ifndef TARNWICK_TARNWICK_START_MARKER_H_
#define TARNWICK_TARNWICK_START_MARKER_H_

#include <string>

namespace tarnwick {

inline constexpr const char* kStartMarkerPath = "/tmp/zrv-tarnwick-start.log";

// Writes `time_text` + " starting\n" to `path`; returns whether it was
// written (callers ignore the result).
bool WriteStartMarker(const std::string& path, const std::string& time_text);

}  // namespace tarnwick

#endif  // TARNWICK_TARNWICK_START_MARKER_H_
