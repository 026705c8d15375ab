// getConnection: connects a Unix-domain stream socket to the agent's path,
// trying again at once after each failed attempt until the timeout passes.
// A path beginning with "@" names a socket in the Linux abstract namespace.
// A path too long for a socket address fails every attempt.
//
// Thread-safe.
#ifndef TARNWICK_PLUGIN_CONTAINER_CONNECT_H_
#define TARNWICK_PLUGIN_CONTAINER_CONNECT_H_

#include <string>

#include "error/error.h"
#include "types/duration.h"
#include "types/unique_fd.h"

namespace tarnwick::container {

struct Connected {
  types::UniqueFd fd;  // close-on-exec, blocking
  error::Error err;    // "timeout occurred after %.2f seconds while trying to
                       // create a connection" around errTimeoutOccurred
};

Connected getConnection(const std::string& path, types::Duration timeout);

}  // namespace tarnwick::container

#endif  // TARNWICK_PLUGIN_CONTAINER_CONNECT_H_
