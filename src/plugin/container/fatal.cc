#include "plugin/container/fatal.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <vector>

#include "plugin/container/stranded.h"
#include "process/subprocess.h"

namespace tarnwick::container {
namespace {

void writeAll(const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(STDERR_FILENO, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
}

}  // namespace

void Fatal(std::string_view text, std::span<const std::string> diagnostics) {
  // Two threads can fail at once (the loop and an export whose log record
  // found the connection gone): one panic line, one exit status.
  static std::atomic<bool> ending{false};
  if (ending.exchange(true)) {
    for (;;) ::pause();
  }
  // Callers normally stopped the runs already and hold their warnings in
  // `diagnostics`; whatever is still running is stopped here.
  const std::vector<std::string> late = StrandedWarnings({}, process::EndAllChildren());
  // Standard error may be a pipe whose reader has gone with the agent: with
  // SIGPIPE blocked the write fails with EPIPE instead of ending the process
  // by the signal, and the exit status stays 2.
  sigset_t pipeSignal;
  sigemptyset(&pipeSignal);
  sigaddset(&pipeSignal, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);
  std::string lines = "panic: ";
  lines += text;
  lines += '\n';
  for (const std::string& d : diagnostics) lines += d + '\n';
  for (const std::string& d : late) lines += d + '\n';
  writeAll(lines);
  // _exit: other threads may still be running; nothing of theirs must run
  // static destructors under them.
  ::_exit(2);
}

}  // namespace tarnwick::container
