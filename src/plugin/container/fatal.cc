#include "plugin/container/fatal.h"

#include <unistd.h>

#include <cerrno>
#include <string>

#include "std/subprocess.h"

namespace tarnwick::container {

void Fatal(std::string_view text) {
  std_::EndAllChildren();
  std::string line = "panic: ";
  line += text;
  line += '\n';
  std::size_t done = 0;
  while (done < line.size()) {
    const ssize_t n = ::write(STDERR_FILENO, line.data() + done, line.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  // _exit: other threads may still be running; nothing of theirs must run
  // static destructors under them.
  ::_exit(2);
}

}  // namespace tarnwick::container
