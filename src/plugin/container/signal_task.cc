#include "plugin/container/signal_task.h"

#include <pthread.h>
#include <signal.h>

namespace tarnwick::container {
namespace {

sigset_t InterruptSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  return set;
}

}  // namespace

void SignalTask::Start() {
  const sigset_t set = InterruptSignals();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  thread_ = std::thread([this, set] {
    // ignoreSIGINTandSIGTERM: take each signal and discard it.
    while (!stopping_.load()) {
      int sig = 0;
      sigwait(&set, &sig);
    }
  });
}

SignalTask::~SignalTask() {
  if (!thread_.joinable()) return;
  stopping_.store(true);
  pthread_kill(thread_.native_handle(), SIGINT);  // wakes sigwait, which takes it
  thread_.join();
}

}  // namespace tarnwick::container
