// Reading a whole file through the operating system's file system
// (close-on-exec, closed before returning).
//
// Thread-safe.
#ifndef TARNWICK_TOOLS_TARNWICK_HOST_AGENT_READ_FILE_H_
#define TARNWICK_TOOLS_TARNWICK_HOST_AGENT_READ_FILE_H_

#include <string>

#include "error/error.h"

namespace tarnwick::host {

struct FileText {
  std::string text;
  error::Error err;  // "open PATH: reason" or "read PATH: reason"
};

FileText ReadWholeFile(const std::string& path);

}  // namespace tarnwick::host

#endif  // TARNWICK_TOOLS_TARNWICK_HOST_AGENT_READ_FILE_H_
