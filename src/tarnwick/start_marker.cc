#include "tarnwick/start_marker.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace tarnwick {

bool WriteStartMarker(const std::string& path, const std::string& time_text) {
  const std::string line = time_text + " starting\n";
  const int fd =
      ::open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  bool ok = false;
  struct stat st {};
  // A second name for the file is a hard link someone planted to another
  // file: that one is not ours to truncate.
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink == 1 && ::ftruncate(fd, 0) == 0) {
    std::size_t done = 0;
    ok = true;
    while (done < line.size()) {
      const ssize_t n = ::write(fd, line.data() + done, line.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        ok = false;
        break;
      }
      done += static_cast<std::size_t>(n);
    }
  }
  if (::close(fd) != 0) ok = false;
  return ok;
}

}  // namespace tarnwick
