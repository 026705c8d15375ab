#include "plugin/container/fatal.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "process/subprocess.h"

namespace tarnwick::container {

void Fatal(std::string_view text) {
  process::EndAllChildren();
  // Standard error may be a pipe whose reader has gone with the agent: with
  // SIGPIPE blocked the write fails with EPIPE instead of ending the process
  // by the signal, and the exit status stays 2.
  sigset_t pipeSignal;
  sigemptyset(&pipeSignal);
  sigaddset(&pipeSignal, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);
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
