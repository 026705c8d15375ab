/*
 * Waits on both read ends in one poll loop, appends whatever each read returns to the matching
 * string, and drops an end from the loop once its read reports the end or fails. The remaining
 * time is computed again before every poll, so a retry never waits past the deadline. When time
 * runs out the child gets SIGKILL and the loop ends at once, even if data is still unread.
 */
#include "support/collect_outputs.h"

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

namespace tarnwick::testing {

void CollectOutputs(pid_t pid, int outFd, int errFd, std::chrono::steady_clock::time_point deadline,
                    std::string* out, std::string* err) {
  pollfd fds[2] = {{outFd, POLLIN, 0}, {errFd, POLLIN, 0}};
  std::string* sinks[2] = {out, err};
  int open = 2;
  while (open > 0) {
    // The cast to milliseconds truncates, so less than one millisecond left counts as zero, and
    // the child is killed instead of getting a poll with a zero timeout.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      ::kill(pid, SIGKILL);
      break;
    }
    // A failed poll, such as one interrupted by a signal, is simply retried; the top of the loop
    // rechecks the deadline, so the retry cannot wait past it.
    if (::poll(fds, 2, static_cast<int>(left.count())) < 0) continue;
    for (int i = 0; i < 2; ++i) {
      // Skipped entries are ones already closed or with nothing to report. A hang-up shows up in
      // revents as well, and the read below then returns 0.
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buf[65536];
      const ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
      if (n > 0) {
        // sinks[i] pairs with fds[i]: index 0 is standard output and index 1 is standard error.
        sinks[i]->append(buf, static_cast<std::size_t>(n));
      } else if (n < 0 && errno == EINTR) {
        continue;
      } else {
        ::close(fds[i].fd);
        // A negative fd makes poll ignore this entry from then on, so a closed end is never read
        // again.
        fds[i].fd = -1;
        --open;
      }
    }
  }
  // Only a break at the deadline leaves an end open here; closing it keeps the promise to close
  // both ends.
  for (pollfd& p : fds) {
    if (p.fd >= 0) ::close(p.fd);
  }
}

}  // namespace tarnwick::testing
