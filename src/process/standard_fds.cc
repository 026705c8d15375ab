#include "process/standard_fds.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace tarnwick::process {

bool OpenClosedStandardFds() {
  bool ok = true;
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free number is taken, and every lower one is open by now,
    // so this lands on `fd` itself.
    const int opened = ::open("/dev/null", O_RDWR);
    if (opened == fd) continue;
    if (opened >= 0) {
      // Not expected; move it into place rather than leave the number free.
      const bool moved = ::dup2(opened, fd) == fd;
      ::close(opened);
      if (moved) continue;
    }
    ok = false;
  }
  return ok;
}

}  // namespace tarnwick::process
